#pragma once

#include "core/fields.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace corvane {

// The 21 values of user.dat.
struct SavedEntries
{
    FieldTexts fields;          // lines 1 to 14
    int softwarePosition = 0;   // line 15, read but not used by start-up
    int osPosition = 0;         // line 16
    int modelPosition = 0;      // line 17
    int plcPosition = 0;        // line 18
    QString app;                // line 19; its line breaks are stored as bare LF
    QString swVersion;          // line 20
    QString swName;             // line 21
};

// Reads as many of the 21 values as the bytes hold into `entries`; values after the end
// of a short file keep what they held. Values longer than their box are cut to its limit.
void parseSavedFile(const QByteArray &bytes, SavedEntries &entries);

// The file's bytes: UTF-8, CR LF after every line.
QByteArray serializeSavedFile(const SavedEntries &entries);

// The position line reading: leading blanks skipped, the longest leading number taken (none
// gives 0), taken to the nearest whole number; nothing when outside -32768..32767.
std::optional<int> readPosition(const QString &line);

} // namespace corvane
