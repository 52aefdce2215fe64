#pragma once

#include "core/privatefile.h"

#include <QString>
#include <QStringList>

namespace corvane {

// What the location rule needs to know about the folder the program runs from.
struct ProgramFolderFacts
{
    QString path;                    // links resolved; empty when there is no such folder
    bool isFolder = false;
    bool writable = false;           // the running user may create files in it
    uint owner = 0;
    uint permissions = 0;            // permission bits of its mode, e.g. 0755
    bool holdsInstallation = false;  // the install step put the program here
};

// Folders that belong to the system; a program inside one of them was installed, not copied.
QStringList defaultSystemFolders();

// The file that the install step puts into the prefix, relative to the program's folder.
QString installMarkerPath();

// True when user.dat is kept beside the program: a private, portable copy in a folder that the
// running user owns and alone can write to, which is neither the installation's folder nor a
// system folder nor inside one. Paths are compared as given (with links already resolved).
bool keepsSavedFileBesideProgram(const ProgramFolderFacts &folder, uint runningUid, const QStringList &systemFolders);

// Reads those facts from the file system.
ProgramFolderFacts programFolderFacts(const QString &programFolder);

// Where user.dat lives: beside the program for a private, portable copy, else in the per-user data
// folder: an absolute XDG_DATA_HOME, else ~/.local/share, with the organisation and application names
// below it. A relative XDG_DATA_HOME is ignored; a missing or relative HOME means the password
// database's home. When the folder lies inside another user's folder, or is reached through a link
// of another user's (root run with that user's environment), the running user's own home from the
// password database is used. The folder judged is the folder held; no path when no folder is known.
struct SavedFileLocation
{
    QString path;
    HeldFolder folder;
};
SavedFileLocation locateSavedFile(const QString &programFolder, const QStringList &systemFolders);

} // namespace corvane
