/*
 * Works out which product, version and serial number a volume label names, and holds the product
 * table and number reading this rests on. A label is first cut into its parts by cutVolumeLabel,
 * then judged by labelUsable, which looks up the code and checks the version and serial number.
 * Numbers are read as decimal digits and rounded to whole ones without passing through floating
 * point; versions are handled as hundredths.
 */
#include "core/identity.h"

#include "core/rounding.h"

#include <algorithm>

namespace corvane {

// Positions start at 1 because productPosition returns 0 for an unknown code.
const std::array<Product, 5> &productTable()
{
    static const std::array<Product, 5> table = {{
        {QStringLiteral("L"), QStringLiteral("Lumora-10"), 1},
        {QStringLiteral("V"), QStringLiteral("Vantik-20"), 2},
        {QStringLiteral("N"), QStringLiteral("Nextra-30"), 3},
        {QStringLiteral("Q"), QStringLiteral("Quillon-40"), 4},
        {QStringLiteral("B"), QStringLiteral("Brevia-50"), 5},
    }};
    return table;
}

namespace {

const Product *findProduct(const QString &code)
{
    for (const Product &product : productTable()) {
        // The comparison is case-sensitive; cutVolumeLabel raises its code to upper case
        // beforehand.
        if (product.code == code)
            return &product;
    }
    return nullptr;
}

} // namespace

QString productName(const QString &code)
{
    const Product *product = findProduct(code);
    return product ? product->name : QStringLiteral("Software");
}

int productPosition(const QString &code)
{
    const Product *product = findProduct(code);
    return product ? product->position : 0;
}

std::optional<QString> switchValue(const QString &arguments, const QString &name, int length)
{
    const qsizetype at = arguments.indexOf(name, 0, Qt::CaseSensitive);
    // An empty optional means the switch is absent, which differs from a switch with nothing after
    // it.
    if (at < 0 || name.isEmpty())
        return std::nullopt;
    // Gives fewer than length characters, or none, when the text ends sooner.
    return arguments.mid(at + name.size(), length);
}

QString versionText(qint64 value)
{
    // Through unsigned arithmetic so that the most negative value has a magnitude too.
    const quint64 magnitude = value < 0 ? 0 - quint64(value) : quint64(value);
    const quint64 whole = magnitude / 100;
    const quint64 hundredths = magnitude % 100;
    QString text;
    if (value < 0)
        text += QLatin1Char('-');
    // A zero whole part is left out: 310 gives "3.10", 99 gives ".99" and -5 gives "-.05".
    if (whole != 0)
        text += QString::number(whole);
    text += QLatin1Char('.');
    text += QStringLiteral("%1").arg(hundredths, 2, 10, QLatin1Char('0'));
    return text;
}

namespace {

// ASCII digits only, since the callers subtract u'0' to get a digit's value.
bool isDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

qsizetype skipDigits(QStringView text, qsizetype from)
{
    while (from < text.size() && isDigit(text.at(from)))
        ++from;
    return from;
}

// Exact decimal rounding on the digits, so that no binary fraction shifts a half.
std::optional<qint64> roundDigits(bool negative, QStringView intDigits, QStringView fracDigits,
                                  qint64 exponent)
{
    QString digits = intDigits.toString() + fracDigits.toString();
    // The number of digits before the decimal point once the exponent is applied: "12.5" gives
    // digits "125" and point 2.
    qint64 point = intDigits.size() + exponent;
    qsizetype zeros = 0;
    while (zeros < digits.size() && digits.at(zeros) == u'0')
        ++zeros;
    // Tested before the size limit, so a zero with a huge exponent is still 0.
    if (zeros == digits.size())
        return 0;
    digits.remove(0, zeros);
    point -= zeros;
    // Eighteen digits always fit in qint64, so neither the loop below nor rounding up can
    // overflow.
    if (point > 18)
        return std::nullopt;
    if (point < 0)
        return 0; // below 0.1

    // Places past the last digit count as zeros: "12e3" has point 5 and gives 12000.
    qint64 whole = 0;
    for (qint64 i = 0; i < point; ++i)
        whole = whole * 10 + (i < digits.size() ? digits.at(i).unicode() - u'0' : 0);
    // The fraction's digits against one half: its first digit against 5, then anything beyond.
    const QStringView rest = QStringView(digits).mid(qMin<qint64>(point, digits.size()));
    std::strong_ordering fractionToHalf = std::strong_ordering::less;
    if (!rest.isEmpty()) {
        // "2.5" and "2.50" are exactly half, "2.501" is more; roundHalfEven gets the whole part
        // and this comparison.
        fractionToHalf = rest.at(0).unicode() - u'0' <=> 5;
        if (fractionToHalf == std::strong_ordering::equal
            && std::any_of(rest.begin() + 1, rest.end(), [](QChar c) { return c != u'0'; }))
            fractionToHalf = std::strong_ordering::greater;
    }
    whole = roundHalfEven(whole, fractionToHalf);
    return negative ? -whole : whole;
}

} // namespace

// The length counts the characters used, sign included, and is 0 when there is no digit. A length
// without a value means the number was too large.
LeadingNumber readLeadingNumber(QStringView text, bool exponent)
{
    qsizetype at = 0;
    bool negative = false;
    if (at < text.size() && (text.at(at) == u'+' || text.at(at) == u'-')) {
        negative = text.at(at) == u'-';
        ++at;
    }
    const qsizetype intStart = at;
    at = skipDigits(text, at);
    const QStringView intDigits = text.mid(intStart, at - intStart);
    QStringView fracDigits;
    if (at < text.size() && text.at(at) == u'.') {
        const qsizetype fracEnd = skipDigits(text, at + 1);
        fracDigits = text.mid(at + 1, fracEnd - at - 1);
        // A point is taken only with a digit on at least one side, so "5." and ".5" are read whole
        // and "." is not a number.
        if (!intDigits.isEmpty() || !fracDigits.isEmpty())
            at = fracEnd;
    }
    if (intDigits.isEmpty() && fracDigits.isEmpty())
        return {};

    qint64 power = 0;
    if (exponent && at < text.size() && (text.at(at) == u'e' || text.at(at) == u'E')) {
        qsizetype e = at + 1;
        bool negativePower = false;
        if (e < text.size() && (text.at(e) == u'+' || text.at(e) == u'-')) {
            negativePower = text.at(e) == u'-';
            ++e;
        }
        const qsizetype powerEnd = skipDigits(text, e);
        // An "e" without digits after it is not part of the number: "12e+" ends after "12".
        if (powerEnd > e) {
            // Anything this far out is zero or too big anyway; the cap keeps the sum in range.
            for (qsizetype i = e; i < powerEnd && power < 1'000'000'000; ++i)
                power = power * 10 + (text.at(i).unicode() - u'0');
            if (negativePower)
                power = -power;
            at = powerEnd;
        }
    }
    return {at, roundDigits(negative, intDigits, fracDigits, power)};
}

std::optional<qint64> readWholeNumber(const QString &text)
{
    const QString trimmed = text.trimmed();
    const LeadingNumber number = readLeadingNumber(trimmed, false);
    // The zero test is needed for an empty text, where both lengths are 0. Anything left over
    // refuses the text, so "12a" fails, while "3.5" is accepted and rounded.
    if (number.length == 0 || number.length != trimmed.size())
        return std::nullopt;
    return number.value;
}

// For example, "L3.10_12345" becomes "L310_12345" and yields code "L", version "3.10" and serial
// "12345".
LabelIdentity cutVolumeLabel(const QString &label)
{
    LabelIdentity identity;
    identity.label = label;
    const qsizetype dot = identity.label.indexOf(QLatin1Char('.'));
    // Only the first dot goes, and its place carries no meaning: "L3.1_" leaves 31, which reads as
    // ".31".
    if (dot >= 0)
        identity.label.remove(dot, 1);
    const QString &text = identity.label;

    if (!text.isEmpty())
        identity.code = QString(text.at(0).toUpper());

    const qsizetype separator = text.indexOf(QLatin1Char('_'));
    identity.hasSeparator = separator >= 0;
    // Without a separator only the label and code are set; version and serial stay empty.
    if (!identity.hasSeparator)
        return identity;

    // A "_" as the first character leaves no room for a version value.
    const QString versionValue = separator >= 1 ? text.mid(1, separator - 1) : QString();
    // An unreadable or too large value leaves the version unset, which labelUsable refuses.
    if (const std::optional<qint64> value = readWholeNumber(versionValue))
        identity.version = versionText(*value);
    // At most five characters; a label ending in "_" gives an empty serial, refused later as no
    // number.
    identity.serial = text.mid(separator + 1, 5);
    return identity;
}

bool labelUsable(const LabelIdentity &identity)
{
    if (productPosition(identity.code) == 0)
        return false;
    if (!identity.version)
        return false;
    // The version text itself, not its whole number: ".99" is below 1.
    bool ok = false;
    const double version = identity.version->toDouble(&ok);
    if (!ok || version < 1)
        return false;
    if (!identity.hasSeparator || !identity.serial)
        return false;
    const std::optional<qint64> serial = readWholeNumber(*identity.serial);
    // The serial must be a number that was read in full and is at least 1, so "00000" and "12a45"
    // are refused.
    return serial && *serial >= 1;
}

} // namespace corvane
