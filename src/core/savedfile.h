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

// Holds the folder that `path` lies in as it is now (or the nearest folder above it that exists, when
// the save is still to make the rest): later reads and saves of `path` happen in that folder, even
// when it is renamed or replaced by a link afterwards. Holding the same path again replaces the hold.
void holdSavedFileFolder(const QString &path);
// The same with the folder already open as `folder` (a copy of the handle is kept).
void holdSavedFileFolder(const QString &path, int folder);

// Nothing when no regular file is there (a symbolic link counts as none) or it cannot be read.
// Only the first 4 MiB are read: the program writes far less, and a bigger file must not stall start-up.
std::optional<QByteArray> readSavedFileBytes(const QString &path);

// Replaces the file atomically inside its folder (made, private, when missing): on failure the
// previous file stays whole. A new file is 0600; a replaced one of the user's own keeps its read
// rights for group and others, nothing more. A symbolic link in its place is replaced by the file,
// never followed. Nothing is made inside a folder that belongs to another user. Copies that an
// interrupted save left in the folder are removed.
bool writeSavedFileBytes(const QString &path, const QByteArray &bytes, QString *error);

} // namespace corvane
