#include "rules/keyfilter.h"

#include "core/fields.h"

#include <string_view>

namespace corvane {

namespace {

constexpr int kAmpersand = 38;  // would split the request into another pair
constexpr int kPlus = 43;       // stands for a blank in the request
constexpr int kLastPlain = 126;

// Characters a box takes; empty when the box takes anything not refused everywhere.
std::string_view allowedSet(int index)
{
    if (Field(index) == Field::SerialNumber)
        return "0123456789";
    if (Field(index) == Field::Version)
        return "0123456789.";
    return {};
}

bool inSet(std::string_view set, int keyAscii)
{
    return keyAscii > 0 && keyAscii <= kLastPlain
           && set.find(static_cast<char>(keyAscii)) != std::string_view::npos;
}

} // namespace

bool filterKey(int index, int &keyAscii)
{
    bool refused = false;

    const std::string_view set = allowedSet(index);
    if (!set.empty() && keyAscii != kBackspace && !inSet(set, keyAscii)) {
        keyAscii = 0;
        refused = true;
    }

    // A negative code is no character of the 8-bit set at all, so it is refused with the rest.
    if (keyAscii == kAmpersand || keyAscii == kPlus || keyAscii > kLastPlain || keyAscii < 0) {
        keyAscii = 0;
        refused = true;
    }

    return refused;
}

QString refusedKeyHint(int index)
{
    if (Field(index) == Field::SerialNumber)
        return QStringLiteral("Digits only");
    if (Field(index) == Field::Version)
        return QStringLiteral("Digits and a dot only");
    return QStringLiteral("No &, + or accented letters");
}

} // namespace corvane
