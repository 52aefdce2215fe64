#pragma once

#include <QString>
#include <array>

namespace corvane {

// The fourteen text fields of a registration, by index; the index is a field's identity everywhere.
inline constexpr int kFieldCount = 14;
inline constexpr int kVersionField = 11;
inline constexpr int kSerialField = 12;
inline constexpr int kAddress2Field = 3;
inline constexpr int kCountryField = 7;
inline constexpr int kEmailField = 8;
inline constexpr int kAppLimit = 250;

using FieldTexts = std::array<QString, kFieldCount>;

// Captions of the field labels as designed (the window's labels show them).
const FieldTexts &fieldCaptions();

// Most characters a field holds.
constexpr int fieldLimit(int index)
{
    return index == kVersionField || index == kSerialField ? 5 : 255;
}

// Leading and trailing blanks cut; tabs and line breaks belong to the value.
QString trimBlanks(const QString &text);

inline constexpr char kApplicationTitle[] = "Register Corvane Software";

} // namespace corvane
