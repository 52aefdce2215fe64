#pragma once

namespace corvane {

// The title of the boxes that give none of their own.
inline constexpr char kApplicationTitle[] = "Register Corvane Software";

} // namespace corvane
