#pragma once

#include "core/registration.h"
#include "rules/finishbuttons.h"

#include <QString>
#include <optional>

namespace corvane {

struct ValidationFailure
{
    enum class Target { Field, Software, App };
    Target target = Target::Field;
    int fieldIndex = -1;    // for Target::Field
    QString message;
    friend bool operator==(const ValidationFailure &, const ValidationFailure &) = default;
};

// Whether finish button `button` needs `field` filled in.
bool fieldRequired(Field field, FinishButton button);

// The four tests in order for the Internet or the Print button; nothing when all pass. A field
// is named by its caption in the window (fieldCaptions()).
std::optional<ValidationFailure> validateForm(FinishButton button, const Registration &input);

} // namespace corvane
