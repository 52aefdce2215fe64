#pragma once

#include <QString>

namespace corvane {

inline constexpr int kBackspace = 8;
inline constexpr int kCopyKey = 3;
inline constexpr int kCutKey = 24;
inline constexpr int kPasteKey = 22;

// Judges one typed character (its 8-bit code) for field `index`. A refused key is set to 0
// and the function returns true: the caller beeps once and does not insert it.
bool filterKey(int index, int &keyAscii);

// What field `index` takes, in a few words, for the hint beside a refused key.
QString refusedKeyHint(int index);

} // namespace corvane
