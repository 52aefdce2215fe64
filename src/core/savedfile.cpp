#include "core/savedfile.h"

#include "core/cp1252.h"
#include "core/identity.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace corvane {

namespace {

constexpr int kLineCount = 21;
constexpr int kTextLimit = 255;
// The program writes at most about 13 KB; a file far beyond that is not ours and is read only this far.
constexpr qint64 kMaxReadBytes = 4 * 1024 * 1024;

// Lines end at CR (an LF right after it belongs to the line end), so the bare LFs of the
// application text stay inside their line. A file without any CR was not written by us:
// its lines end at LF.
QList<QByteArray> splitLines(const QByteArray &bytes)
{
    QList<QByteArray> lines;
    const char end = bytes.contains('\r') ? '\r' : '\n';
    qsizetype at = 0;
    while (at < bytes.size() && lines.size() < kLineCount) {
        qsizetype stop = bytes.indexOf(end, at);
        if (stop < 0)
            stop = bytes.size();
        lines.append(bytes.mid(at, stop - at));
        at = stop + 1;
        if (end == '\r' && at < bytes.size() && bytes.at(at) == '\n')
            ++at;
    }
    return lines;
}

QString lineText(const QByteArray &line, int limit)
{
    QString text = decodeUtf8OrWindows1252(line).left(limit);
    // A character that does not fit goes whole: half of a surrogate pair would be saved as "?".
    if (text.size() == limit && limit > 0 && text.back().isHighSurrogate())
        text.chop(1);
    return text;
}

void readPositionInto(const QByteArray &line, int &position)
{
    // A line that does not convert leaves the position as it was.
    if (const std::optional<int> value = readPosition(decodeUtf8OrWindows1252(line)))
        position = *value;
}

// A value must never break the 21-line layout: every line break inside it becomes a bare LF.
QByteArray valueBytes(QString value)
{
    value.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    value.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return value.toUtf8();
}

// A file descriptor that closes itself.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// A folder as held: the nearest existing folder on the path, and the names below it still to make.
struct HeldFolder
{
    std::shared_ptr<Descriptor> base;
    QByteArray basePath;
    QList<QByteArray> missing;
};

// Opens the folder without reading it (a folder the user may not list can still be held); links on
// the way are followed once, now, and never again for this path.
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

// The held folder and the path of its user.dat. The window keeps that path from start-up on; the
// hold makes it mean the folder found then. One program shows one window, so one hold is enough,
// and a new start-up's hold replaces the old one.
class HeldFolders
{
public:
    void hold(const QString &path, HeldFolder folder)
    {
        const QMutexLocker lock(&m_mutex);
        m_path = path;
        m_folder = std::move(folder);
    }
    std::optional<HeldFolder> find(const QString &path) const
    {
        const QMutexLocker lock(&m_mutex);
        return m_path == path && !path.isEmpty() ? std::optional<HeldFolder>(m_folder) : std::nullopt;
    }

private:
    mutable QMutex m_mutex;
    QString m_path;
    HeldFolder m_folder;
};

HeldFolders &heldFolders()
{
    static HeldFolders folders;
    return folders;
}

// The path split into its folder and file name; false when it names no file.
bool splitPath(const QString &path, QByteArray *folder, QByteArray *name)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || slash == path.size() - 1)
        return false;
    *folder = QFile::encodeName(slash == 0 ? QStringLiteral("/") : path.left(slash));
    *name = QFile::encodeName(path.mid(slash + 1));
    return true;
}

HeldFolder heldFolderOf(const QString &path, const QByteArray &folder)
{
    if (std::optional<HeldFolder> held = heldFolders().find(path))
        return *held;
    return openHeldFolder(folder);
}

QString ownedByOtherUser(const QByteArray &folder)
{
    return QStringLiteral("%1 belongs to another user; nothing is saved there.")
        .arg(QDir::toNativeSeparators(QFile::decodeName(folder)));
}

// Walks down from the held folder to the file's folder, never through a link. With `make`, missing
// folders are made private to the user, and only inside folders of the user's own: a root run must
// not leave root's folders in someone else's home.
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

// A save killed before its rename leaves a full copy of the personal data behind. Only the user's
// own regular files of that name are removed: never a link, nor what it points to, nor someone
// else's file. The caller holds the folder's lock, so no save in progress loses its copy.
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
        if (::fstatat(dir, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode)
            && status.st_uid == ::geteuid())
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

void parseSavedFile(const QByteArray &bytes, SavedEntries &entries)
{
    const QList<QByteArray> lines = splitLines(bytes);
    int *positions[] = {&entries.softwarePosition, &entries.osPosition, &entries.modelPosition,
                        &entries.plcPosition};
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        if (i < kFieldCount)
            entries.fields[i] = lineText(line, fieldLimit(i));
        else if (i < kFieldCount + 4)
            readPositionInto(line, *positions[i - kFieldCount]);
        else if (i == kFieldCount + 4)
            entries.app = lineText(line, kAppLimit);
        else if (i == kFieldCount + 5)
            entries.swVersion = lineText(line, kTextLimit);
        else
            entries.swName = lineText(line, kTextLimit);
    }
}

QByteArray serializeSavedFile(const SavedEntries &entries)
{
    QByteArray bytes;
    const auto line = [&bytes](const QByteArray &value) {
        bytes += value;
        bytes += "\r\n";
    };
    for (const QString &field : entries.fields)
        line(valueBytes(field));
    for (const int position :
         {entries.softwarePosition, entries.osPosition, entries.modelPosition, entries.plcPosition})
        line(QByteArray::number(position));
    line(valueBytes(entries.app));
    line(valueBytes(entries.swVersion));
    line(valueBytes(entries.swName));
    return bytes;
}

std::optional<int> readPosition(const QString &line)
{
    qsizetype start = 0;
    while (start < line.size() && (line.at(start) == u' ' || line.at(start) == u'\t'))
        ++start;
    const LeadingNumber number = readLeadingNumber(QStringView(line).mid(start), true);
    if (number.length == 0)
        return 0;
    if (!number.value || *number.value < -32768 || *number.value > 32767)
        return std::nullopt;
    return int(*number.value);
}

void holdSavedFileFolder(const QString &path)
{
    QByteArray folder, name;
    if (splitPath(path, &folder, &name))
        heldFolders().hold(path, openHeldFolder(folder));
}

void holdSavedFileFolder(const QString &path, int folder)
{
    QByteArray folderPath, name;
    if (!splitPath(path, &folderPath, &name))
        return;
    HeldFolder held;
    held.base = std::make_shared<Descriptor>(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    held.basePath = folderPath;
    heldFolders().hold(path, std::move(held));
}

std::optional<QByteArray> readSavedFileBytes(const QString &path)
{
    QByteArray folder, name;
    if (!splitPath(path, &folder, &name))
        return std::nullopt;
    QString reason;
    const Descriptor dir = reachFolder(heldFolderOf(path, folder), false, &reason);
    if (!dir.valid())
        return std::nullopt;
    // Only a regular file and never through a link: a pipe or a device would block start-up or
    // never end, and a link may lead to any file of the user's.
    struct stat status = {};
    if (::fstatat(dir.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    const Descriptor file(::openat(dir.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;

    QByteArray bytes;
    char buffer[64 * 1024];
    while (bytes.size() < kMaxReadBytes) {
        const ssize_t got = ::read(file.get(), buffer, size_t(qMin<qint64>(sizeof buffer, kMaxReadBytes - bytes.size())));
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

bool writeSavedFileBytes(const QString &path, const QByteArray &bytes, QString *error)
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
    const Descriptor held = reachFolder(heldFolderOf(path, folder), true, &reason);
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
    // A copy is only a leftover when no save is running: the lock is the folder's and ends with its
    // process, so a killed save's copy is free to go. While another save runs, the clean-up waits
    // for a later save rather than stall this one.
    if (readable.valid() && ::flock(readable.get(), LOCK_EX | LOCK_NB) == 0)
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

} // namespace corvane
