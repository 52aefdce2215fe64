#pragma once

// Files that hold personal data, read and written inside a folder held open: never through a
// link, made for their owner alone, replaced whole or not at all.

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <utility>

namespace corvane {

// A file descriptor that closes itself.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor();
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd);
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// The text of an errno value.
QString systemError(int code);

// A folder as held: the nearest existing folder on the path, and the names below it still to make.
struct HeldFolder
{
    std::shared_ptr<Descriptor> base;
    QByteArray basePath;
    QList<QByteArray> missing;
};

// The path split into its folder and file name; false when it names no file.
bool splitPath(const QString &path, QByteArray *folder, QByteArray *name);

// Opens the folder without reading it (a folder the user may not list can still be held); links on
// the way are followed once, now, and never again for this hold.
HeldFolder openHeldFolder(const QByteArray &folder);
// The folder already open as `fd`, known as `path` (a copy of the handle is kept).
HeldFolder holdOpenFolder(int fd, const QByteArray &path);
// Opens the absolute `folder` name by name from the root, following only links that belong to the
// running user or to root: a link another user planted never decides where this user's data goes.
// The walk stops at the first name that is missing, no folder, or such a link (`foreignLink` set);
// that name and the rest are left to make.
HeldFolder openFolderByOwnLinks(const QByteArray &folder, bool *foreignLink);

// Walks down from the held folder to the file's folder, never through a link. With `make`, missing
// folders are made private to the user, and only inside folders of the user's own: a root run must
// not leave root's folders in someone else's home.
Descriptor reachFolder(const HeldFolder &held, bool make, QString *reason);

// The first `maxBytes` of the regular file `name` in `dir`; nothing when there is none (a symbolic
// link counts as none) or it cannot be read.
std::optional<QByteArray> readPrivateFile(int dir, const QByteArray &name, qint64 maxBytes);

// Replaces `path`, inside the held folder (the missing folders made), atomically: on failure the
// previous file stays whole. A new file is 0600; a replaced one of the user's own keeps its read
// rights for group and others, nothing more. A symbolic link in its place is replaced by the file,
// never followed. Nothing is made inside a folder that belongs to another user. One replace at a
// time per folder: the next waits for the folder's lock. Copies that an interrupted replace left in
// the folder are removed, never one that a replace still running holds.
bool replacePrivateFile(const HeldFolder &held, const QString &path, const QByteArray &bytes, QString *error);

// Makes `path` an empty file for its owner alone, and its missing folders as reachFolder does; a
// file already there is kept as it is. For files that another library fills in place.
bool createPrivateFile(const QString &path, QString *error);

} // namespace corvane
