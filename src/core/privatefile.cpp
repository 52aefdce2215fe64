#include "core/privatefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

QString ownedByOtherUser(const QByteArray &folder)
{
    return QStringLiteral("%1 belongs to another user; nothing is saved there.")
        .arg(QDir::toNativeSeparators(QFile::decodeName(folder)));
}

// The writer's temporary copies are named '.' + name + '.' + 13 base-36 digits. Earlier versions
// wrote the same 64-bit number without leading zeros: 10 to 13 digits for all but about one in
// 180,000 of them, and fewer digits would take names a person might choose (".user.dat.bak").
constexpr int kTemporaryDigits = 13;
constexpr int kFewestTemporaryDigits = 10;

QByteArray temporaryName(const QByteArray &name)
{
    const QByteArray digits = QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    return '.' + name + '.' + digits.rightJustified(kTemporaryDigits, '0');
}

bool isTemporaryName(const char *entry, const QByteArray &name)
{
    const QByteArray prefix = '.' + name + '.';
    const size_t length = std::strlen(entry);
    if (length < size_t(prefix.size() + kFewestTemporaryDigits) || length > size_t(prefix.size() + kTemporaryDigits)
        || std::strncmp(entry, prefix.constData(), size_t(prefix.size())) != 0)
        return false;
    for (const char *c = entry + prefix.size(); *c; ++c) {
        if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'z')))
            return false;
    }
    return true;
}

// A replace killed before its rename leaves a full copy of the personal data behind. Only the
// user's own regular files of that name are removed: never a link, nor what it points to, nor
// someone else's file, nor a copy whose replace still runs: that one holds a lock on its copy until
// the rename, and a killed one's lock ended with it.
void removeLeftovers(int dir, const QByteArray &name)
{
    const int listing = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    DIR *entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return;
    }
    while (const dirent *entry = ::readdir(entries)) {
        if (!isTemporaryName(entry->d_name, name))
            continue;
        struct stat status = {};
        if (::fstatat(dir, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)
            || status.st_uid != ::geteuid())
            continue;
        const Descriptor copy(::openat(dir, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened = {};
        if (copy.valid() && ::fstat(copy.get(), &opened) == 0 && opened.st_ino == status.st_ino
            && opened.st_dev == status.st_dev && ::flock(copy.get(), LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(dir, entry->d_name, 0);
    }
    ::closedir(entries);
}

// Every byte, or the reason why not: a short write (file-size limit, disk filling up) reports no
// error of its own, the next write does.
int writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? errno : EIO;
        done += written;
    }
    return 0;
}

} // namespace

Descriptor::~Descriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void Descriptor::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

bool splitPath(const QString &path, QByteArray *folder, QByteArray *name)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || slash == path.size() - 1)
        return false;
    *folder = QFile::encodeName(slash == 0 ? QStringLiteral("/") : path.left(slash));
    *name = QFile::encodeName(path.mid(slash + 1));
    return true;
}

HeldFolder openHeldFolder(const QByteArray &folder)
{
    HeldFolder held;
    QList<QByteArray> names = folder.split('/');
    names.removeAll(QByteArray());
    const QByteArray top = folder.startsWith('/') ? QByteArray("/") : QByteArray(".");
    while (true) {
        const QByteArray path = top == "/" ? top + names.join('/') : (names.isEmpty() ? top : names.join('/'));
        const int fd = ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            held.base = std::make_shared<Descriptor>(fd);
            held.basePath = path;
            return held;
        }
        if (names.isEmpty())
            return held;
        held.missing.prepend(names.takeLast());
    }
}

HeldFolder holdOpenFolder(int fd, const QByteArray &path)
{
    HeldFolder held;
    held.base = std::make_shared<Descriptor>(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    held.basePath = path;
    return held;
}

HeldFolder openFolderByOwnLinks(const QByteArray &folder, bool *foreignLink)
{
    *foreignLink = false;
    HeldFolder held;
    if (!folder.startsWith('/'))
        return held;
    // Links are resolved by hand, one name at a time, so that each one's owner is seen before it is
    // followed; the kernel's own limit on links in one path holds here too.
    constexpr int kMostLinks = 40;
    int links = 0;
    QList<QByteArray> names = folder.split('/');
    Descriptor current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    QByteArray path = "/";
    while (current.valid() && !names.isEmpty()) {
        const QByteArray name = names.takeFirst();
        if (name.isEmpty() || name == ".")
            continue;
        const int next = ::openat(current.get(), name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next >= 0) {
            current.reset(next);
            if (name == "..")
                path = QFile::encodeName(QFileInfo(QFile::decodeName(path)).path());
            else
                path += (path.endsWith('/') ? "" : "/") + name;
            continue;
        }
        struct stat status = {};
        if ((errno == ENOTDIR || errno == ELOOP) && ::fstatat(current.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISLNK(status.st_mode) && ++links <= kMostLinks) {
            if (status.st_uid != ::geteuid() && status.st_uid != 0) {
                *foreignLink = true;
            } else {
                QByteArray target(PATH_MAX, Qt::Uninitialized);
                const ssize_t length = ::readlinkat(current.get(), name.constData(), target.data(), size_t(target.size()));
                if (length > 0 && length < target.size()) {
                    target.truncate(length);
                    if (target.startsWith('/')) {
                        current.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                        path = "/";
                    }
                    names = target.split('/') + names;
                    continue;
                }
            }
        }
        names.prepend(name);
        break;
    }
    if (!current.valid())
        return held;
    held.base = std::make_shared<Descriptor>(current.release());
    held.basePath = path;
    for (const QByteArray &name : std::as_const(names)) {
        if (!name.isEmpty() && name != ".")
            held.missing.append(name);
    }
    return held;
}

Descriptor reachFolder(const HeldFolder &held, bool make, QString *reason)
{
    if (!held.base || !held.base->valid()) {
        *reason = systemError(ENOENT);
        return Descriptor();
    }
    Descriptor current(::fcntl(held.base->get(), F_DUPFD_CLOEXEC, 0));
    if (!current.valid()) {
        *reason = systemError(errno);
        return Descriptor();
    }
    QByteArray path = held.basePath;
    for (const QByteArray &name : held.missing) {
        if (make) {
            struct stat parent = {};
            if (::fstat(current.get(), &parent) != 0) {
                *reason = systemError(errno);
                return Descriptor();
            }
            if (parent.st_uid != ::geteuid()) {
                *reason = ownedByOtherUser(path);
                return Descriptor();
            }
            if (::mkdirat(current.get(), name.constData(), S_IRWXU) != 0 && errno != EEXIST) {
                *reason = systemError(errno);
                return Descriptor();
            }
        }
        const int next = ::openat(current.get(), name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // A link where a folder should be is no folder of ours.
            *reason = systemError(errno == ELOOP ? ENOTDIR : errno);
            return Descriptor();
        }
        current.reset(next);
        path += (path.endsWith('/') ? "" : "/") + name;
    }
    return Descriptor(current.release());
}

std::optional<QByteArray> readPrivateFile(int dir, const QByteArray &name, qint64 maxBytes)
{
    // Only a regular file and never through a link: a pipe or a device would block the reader or
    // never end, and a link may lead to any file of the user's.
    struct stat status = {};
    if (::fstatat(dir, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    const Descriptor file(::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;

    QByteArray bytes;
    char buffer[64 * 1024];
    while (bytes.size() < maxBytes) {
        const ssize_t got = ::read(file.get(), buffer, size_t(qMin<qint64>(sizeof buffer, maxBytes - bytes.size())));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    return bytes;
}

bool replacePrivateFile(const HeldFolder &heldFolder, const QString &path, const QByteArray &bytes, QString *error)
{
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    QByteArray folder, name;
    if (!splitPath(path, &folder, &name))
        return fail(systemError(ENOENT));

    QString reason;
    const Descriptor held = reachFolder(heldFolder, true, &reason);
    if (!held.valid())
        return fail(reason);
    // Everything below happens inside this one folder, whatever its path comes to point at. A
    // readable handle lists, locks and syncs it; a folder the user may not list is still written.
    Descriptor readable(::openat(held.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int dir = readable.valid() ? readable.get() : held.get();
    struct stat folderStatus = {};
    if (::fstat(dir, &folderStatus) != 0)
        return fail(systemError(errno));
    if (folderStatus.st_uid != ::geteuid())
        return fail(ownedByOtherUser(folder));
    // Whatever now has its name is not the folder chosen at start.
    if (folderStatus.st_nlink == 0)
        return fail(QStringLiteral("%1 was removed after the program started; nothing is saved.")
                        .arg(QDir::toNativeSeparators(QFile::decodeName(folder))));
    // One replace at a time in this folder, from the clean-up to the rename: another instance's
    // save waits here for this one's, which takes as long as writing a small file. The lock ends with
    // its process, so a killed replace never blocks the next. Where no lock can be had (a folder the
    // user may not list, a file system without locks) nothing is cleaned up, so no copy is lost.
    int locked = -1;
    if (readable.valid()) {
        do
            locked = ::flock(readable.get(), LOCK_EX);
        while (locked != 0 && errno == EINTR);
    }
    if (locked == 0)
        removeLeftovers(dir, name);

    // The old file is never written to, so its owner and read-only mark do not matter: it is
    // replaced whole. Its readers are kept (others' read rights), but nobody else may write, and
    // the owner always may. A link in its place is replaced itself; nothing behind it is touched.
    mode_t mode = S_IRUSR | S_IWUSR;
    struct stat old = {};
    if (::fstatat(dir, name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        // Someone else's file says nothing about who may read the user's data.
        if (S_ISREG(old.st_mode) && old.st_uid == ::geteuid())
            mode |= old.st_mode & (S_IRGRP | S_IROTH);
        else if (!S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode))
            // The replace would put a plain file in place of a folder, a pipe or a device.
            return fail(QStringLiteral("%1 is not a regular file.").arg(QDir::toNativeSeparators(path)));
    } else if (errno != ENOENT) {
        return fail(systemError(errno));
    }

    Descriptor file;
    QByteArray temporary;
    for (int attempt = 0; attempt < 16 && !file.valid(); ++attempt) {
        temporary = temporaryName(name);
        file.reset(::openat(dir, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            S_IRUSR | S_IWUSR));
        if (!file.valid() && errno != EEXIST)
            return fail(systemError(errno));
    }
    if (!file.valid())
        return fail(systemError(EEXIST));
    // The copy is locked until it is renamed, so that no clean-up takes it for a leftover; a second
    // handle keeps the lock once the first is closed.
    ::flock(file.get(), LOCK_EX | LOCK_NB);
    const Descriptor copyLock(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));

    // fchmod sets the mode exactly, whatever the umask; fsync before the rename, so that a crash
    // leaves the old file or the new one, never an empty one.
    int code = writeAll(file.get(), bytes);
    if (code == 0 && (::fchmod(file.get(), mode) != 0 || ::fsync(file.get()) != 0))
        code = errno;
    if (code == 0 && ::close(file.release()) != 0)
        code = errno;
    if (code == 0 && ::renameat(dir, temporary.constData(), dir, name.constData()) != 0)
        code = errno;
    if (code != 0) {
        ::unlinkat(dir, temporary.constData(), 0);
        return fail(systemError(code));
    }
    // The new name on disk as well; a file system that cannot sync a folder has nothing to lose.
    if (readable.valid())
        ::fsync(readable.get());
    return true;
}

bool createPrivateFile(const QString &path, QString *error)
{
    const auto fail = [error, &path](const QString &reason) {
        if (error)
            *error = QStringLiteral("cannot make %1: %2").arg(path, reason);
        return false;
    };
    QByteArray folder, name;
    if (!splitPath(QFileInfo(path).absoluteFilePath(), &folder, &name))
        return fail(systemError(ENOENT));
    QString reason;
    const Descriptor dir = reachFolder(openHeldFolder(folder), true, &reason);
    if (!dir.valid())
        return fail(reason);
    // Exclusive, so that a file made meanwhile by someone else, or a link, is never taken over.
    const Descriptor file(::openat(dir.get(), name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                   S_IRUSR | S_IWUSR));
    if (!file.valid() && errno != EEXIST)
        return fail(systemError(errno));
    // A link to a file is used as it is; a dangling one would have the file made wherever it points.
    struct stat status = {};
    if (!file.valid() && ::fstatat(dir.get(), name.constData(), &status, 0) != 0)
        return fail(systemError(errno));
    return true;
}

} // namespace corvane
