#pragma once

namespace corvane {

// The finish buttons, cmdRegister(0) to cmdRegister(2).
inline constexpr int kInternetButton = 0;
inline constexpr int kPrintButton = 1;
inline constexpr int kLaterButton = 2;

} // namespace corvane
