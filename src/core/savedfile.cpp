#include "core/savedfile.h"

#include "core/cp1252.h"
#include "core/identity.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

// Makes every missing folder on the way, each private to the user (the per-user data folder
// usually does not exist before the first save).
bool makeFolders(const QByteArray &folder, int *code)
{
    struct stat existing = {};
    if (::stat(folder.constData(), &existing) == 0 && S_ISDIR(existing.st_mode))
        return true;
    for (qsizetype end = 1; end <= folder.size(); ++end) {
        if (end < folder.size() && folder.at(end) != '/')
            continue;
        const QByteArray part = folder.left(end);
        if (::mkdir(part.constData(), S_IRWXU) == 0)
            continue;
        const int mkdirError = errno;
        struct stat status = {};
        if (::stat(part.constData(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            *code = mkdirError == EEXIST ? ENOTDIR : mkdirError;
            return false;
        }
    }
    return true;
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

std::optional<QByteArray> readSavedFileBytes(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QByteArray native = QFile::encodeName(path);
    // Only a regular file and never through a link: a pipe or a device would block start-up or
    // never end, and a link may lead to any file of the user's.
    struct stat status = {};
    if (::lstat(native.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    const Descriptor file(::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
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
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || slash == path.size() - 1)
        return fail(systemError(ENOENT));
    const QByteArray folder = QFile::encodeName(slash == 0 ? QStringLiteral("/") : path.left(slash));
    const QByteArray name = QFile::encodeName(path.mid(slash + 1));

    int code = 0;
    if (!makeFolders(folder, &code))
        return fail(systemError(code));
    // Everything below happens inside this one folder, whatever its path comes to point at.
    const Descriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return fail(systemError(errno));

    // The old file is never written to, so its owner and read-only mark do not matter: it is
    // replaced whole. Its readers are kept (others' read rights), but nobody else may write, and
    // the owner always may. A link in its place is replaced itself; nothing behind it is touched.
    mode_t mode = S_IRUSR | S_IWUSR;
    struct stat old = {};
    if (::fstatat(dir.get(), name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISREG(old.st_mode))
            mode |= old.st_mode & (S_IRGRP | S_IROTH);
        else if (!S_ISLNK(old.st_mode))
            // The replace would put a plain file in place of a folder, a pipe or a device.
            return fail(QStringLiteral("%1 is not a regular file.").arg(QDir::toNativeSeparators(path)));
    } else if (errno != ENOENT) {
        return fail(systemError(errno));
    }

    Descriptor file;
    QByteArray temporary;
    for (int attempt = 0; attempt < 16 && !file.valid(); ++attempt) {
        temporary = '.' + name + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        file.reset(::openat(dir.get(), temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            S_IRUSR | S_IWUSR));
        if (!file.valid() && errno != EEXIST)
            return fail(systemError(errno));
    }
    if (!file.valid())
        return fail(systemError(EEXIST));

    // fchmod sets the mode exactly, whatever the umask; fsync before the rename, so that a crash
    // leaves the old file or the new one, never an empty one.
    code = writeAll(file.get(), bytes);
    if (code == 0 && (::fchmod(file.get(), mode) != 0 || ::fsync(file.get()) != 0))
        code = errno;
    if (code == 0 && ::close(file.release()) != 0)
        code = errno;
    if (code == 0 && ::renameat(dir.get(), temporary.constData(), dir.get(), name.constData()) != 0)
        code = errno;
    if (code != 0) {
        ::unlinkat(dir.get(), temporary.constData(), 0);
        return fail(systemError(code));
    }
    // The new name on disk as well; a file system that cannot sync a folder has nothing to lose.
    ::fsync(dir.get());
    return true;
}

} // namespace corvane
