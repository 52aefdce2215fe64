#include "rules/validation.h"

#include "core/cp1252.h"

#include <QStringList>

#include <array>

namespace corvane {

bool fieldRequired(Field field, FinishButton button)
{
    if (field == Field::Address2 || field == Field::Fax)
        return false;
    // The fax form goes by fax, so it needs no e-mail address.
    if (field == Field::EmailAddress && button == FinishButton::Print)
        return false;
    return true;
}

std::optional<ValidationFailure> validateForm(FinishButton button, const Registration &input)
{
    using Target = ValidationFailure::Target;

    // Length only, no trimming: a field holding a blank counts as filled.
    for (int i = 0; i < kFieldCount; ++i) {
        if (fieldRequired(Field(i), button) && input.fields[i].isEmpty())
            return ValidationFailure{Target::Field, i, fieldCaptions()[i] + QStringLiteral(" is required.")};
    }

    // -1 (nothing selected) is not the placeholder row and passes.
    if (input.softwarePosition == 0)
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

    // The registration server reads Windows-1252: a letter it cannot carry would arrive as "?".
    // Stopped here rather than replaced on the way; the faxed form is printed as shown.
    if (button == FinishButton::Internet) {
        const auto unreadable = [](const QString &what, const QStringList &characters) {
            return what + QStringLiteral(" holds characters that cannot be sent to the registration server: ")
                + characters.join(QStringLiteral(" "))
                + QStringLiteral(". Please replace them, or use 'Print Faxable Form'.");
        };
        for (int i = 0; i < kFieldCount; ++i) {
            if (const QStringList outside = charactersOutsideWindows1252(input.fields[i]); !outside.isEmpty())
                return ValidationFailure{Target::Field, i, unreadable(fieldCaptions()[i], outside)};
        }
        if (const QStringList outside = charactersOutsideWindows1252(input.app); !outside.isEmpty())
            return ValidationFailure{Target::App, -1, unreadable(QStringLiteral("The application text"), outside)};
    }

    return std::nullopt;
}

} // namespace corvane
