#pragma once

#include "core/privatefile.h"
#include "core/savedlocation.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

// user.dat of one run: its folder found once and held from then on, so a folder renamed or replaced
// by a link later never redirects a read or a save. The window owns the one it reads and writes;
// nothing finds it again by its path.
class SavedFile
{
public:
    // No file known: nothing is read, a save fails.
    SavedFile() = default;
    // The file at `path`, its folder held as it is now (or the nearest folder above it that exists,
    // when the save is still to make the rest).
    explicit SavedFile(const QString &path);

    // user.dat where the location rule puts it (savedlocation.h), its folder held.
    static SavedFile find(const QString &programFolder, const QStringList &systemFolders = defaultSystemFolders());

    SavedFile(SavedFile &&) = default;
    SavedFile &operator=(SavedFile &&) = default;
    SavedFile(const SavedFile &) = delete;
    SavedFile &operator=(const SavedFile &) = delete;

    // Empty when no folder is known.
    const QString &path() const { return m_path; }

    // Nothing when no regular file is there (a symbolic link counts as none) or it cannot be read.
    // Only the first 4 MiB are read: the program writes far less, and a bigger file must not stall
    // start-up.
    std::optional<QByteArray> read() const;

    // Replaces the file atomically inside the held folder (made, private, when missing): on failure
    // the previous file stays whole. See replacePrivateFile for modes, links and leftovers.
    bool write(const QByteArray &bytes, QString *error) const;

private:
    SavedFile(QString path, HeldFolder folder);

    QString m_path;
    HeldFolder m_folder;
};

} // namespace corvane
