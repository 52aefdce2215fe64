#pragma once

namespace corvane {

// The finish buttons, cmdRegister(0) to cmdRegister(2): the value is the button's index.
enum class FinishButton { Internet = 0, Print = 1, Later = 2 };

} // namespace corvane
