#pragma once

#include "core/fields.h"

#include <QString>
#include <optional>

namespace corvane {

struct ValidationInput
{
    FieldTexts fields;
    FieldTexts captions;    // the field labels as shown
    int softwareRow = -1;   // selected row of the product list
    QString app;
};

struct ValidationFailure
{
    enum class Target { Field, Software, App };
    Target target = Target::Field;
    int fieldIndex = -1;    // for Target::Field
    QString message;
    friend bool operator==(const ValidationFailure &, const ValidationFailure &) = default;
};

// Whether finish button `buttonIndex` needs `field` filled in.
bool fieldRequired(Field field, int buttonIndex);

// The four tests in order for finish button `buttonIndex` (0 Internet, 1 Print);
// nothing when all pass.
std::optional<ValidationFailure> validateForm(int buttonIndex, const ValidationInput &input);

} // namespace corvane
