#pragma once

// Files for the tests: user.dat laid out by lines, whole-file reads and writes, and a process limit
// that makes writes fail the way a full disk does.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/resource.h>

namespace corvane::test {

// Each line followed by `end`: CR LF, as the writer lays user.dat out. Texts go as UTF-8.
QByteArray crlfLines(const QList<QByteArray> &lines, const QByteArray &end = "\r\n");
QByteArray crlfLinesUtf8(const QStringList &lines);

// The whole file, or "(unreadable)".
QByteArray readFile(const QString &path);
bool writeFile(const QString &path, const QByteArray &bytes);

// Lowers one resource limit of this process while alive. For RLIMIT_FSIZE the signal that would
// kill the process is ignored, so a write past the limit fails with EFBIG instead.
class ResourceLimit
{
public:
    ResourceLimit(int resource, rlim_t current);
    ~ResourceLimit();
    ResourceLimit(const ResourceLimit &) = delete;
    ResourceLimit &operator=(const ResourceLimit &) = delete;
    bool active() const { return m_active; }

private:
    int m_resource;
    rlimit m_previous{};
    void (*m_previousHandler)(int) = SIG_DFL;
    bool m_active = false;
};

} // namespace corvane::test
