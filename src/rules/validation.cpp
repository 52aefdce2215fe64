#include "rules/validation.h"

#include "rules/finishbuttons.h"

#include <array>

namespace corvane {

namespace {

bool fieldRequired(Field field, int buttonIndex)
{
    if (field == Field::Address2 || field == Field::Fax)
        return false;
    // The fax form goes by fax, so it needs no e-mail address.
    if (field == Field::EmailAddress && buttonIndex == kPrintButton)
        return false;
    return true;
}

} // namespace

std::optional<ValidationFailure> validateForm(int buttonIndex, const ValidationInput &input)
{
    using Target = ValidationFailure::Target;

    // Length only, no trimming: a field holding a blank counts as filled.
    for (int i = 0; i < kFieldCount; ++i) {
        if (fieldRequired(Field(i), buttonIndex) && input.fields[i].isEmpty())
            return ValidationFailure{Target::Field, i, input.captions[i] + QStringLiteral(" is required.")};
    }

    // -1 (nothing selected) is not the placeholder row and passes.
    if (input.softwareRow == 0)
        return ValidationFailure{Target::Software, -1, QStringLiteral("Please select a Software Product.")};

    const QString &version = input.fields[Field::Version];
    if (!version.contains(QLatin1Char('.')) || version.size() < 4)
        return ValidationFailure{Target::Field, int(Field::Version), QStringLiteral("Please specify the version as 'n.nn'.")};

    if (!input.app.isEmpty()) {
        static const std::array<QLatin1String, 3> badWords = {
            QLatin1String("FUCK"), QLatin1String("SHIT"), QLatin1String("DAMN")};
        const QString app = input.app.toUpper();
        for (const QLatin1String word : badWords) {
            if (app.contains(word))
                return ValidationFailure{Target::App, -1, QStringLiteral("Please use more appropriate language.")};
        }
    }

    return std::nullopt;
}

} // namespace corvane
