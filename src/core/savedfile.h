#pragma once

#include "core/registration.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace corvane {

// Reads as many of user.dat's 21 values as the bytes hold into `entries` (the survey lists' texts
// are not kept there); values after the end of a short file keep what they held. Values longer
// than their box are cut to its limit.
void parseSavedFile(const QByteArray &bytes, Registration &entries);

// The file's bytes: UTF-8, CR LF after every line.
QByteArray serializeSavedFile(const Registration &entries);

// The position line reading: leading blanks skipped, the longest leading number taken (none
// gives 0), taken to the nearest whole number; nothing when outside -32768..32767.
std::optional<int> readPosition(const QString &line);

} // namespace corvane
