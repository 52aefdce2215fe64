#pragma once

// Files for the tests: user.dat laid out by lines, whole-file reads and writes, a process limit
// that makes writes fail the way a full disk does, and the environment that decides where user.dat is.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <csignal>
#include <optional>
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

// Sets an environment variable (nothing: unsets it) while alive.
class Environment
{
public:
    Environment(const char *name, const std::optional<QString> &value);
    ~Environment();
    Environment(const Environment &) = delete;
    Environment &operator=(const Environment &) = delete;

private:
    const char *m_name;
    std::optional<QByteArray> m_previous;
};

// Runs the rest of a scope in a private copy of the mount table with an empty private folder mounted
// over `folder`: what the code under test writes there is gone when the scope ends, and nobody else
// sees it. Needs root; the calling thread alone changes its view.
class PrivateMount
{
public:
    explicit PrivateMount(const QString &folder);
    ~PrivateMount();
    PrivateMount(const PrivateMount &) = delete;
    PrivateMount &operator=(const PrivateMount &) = delete;
    bool active() const { return m_active; }

private:
    int m_namespace = -1;
    int m_workingFolder = -1;
    bool m_active = false;
};

} // namespace corvane::test
