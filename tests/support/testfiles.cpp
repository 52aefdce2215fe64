/*
 * Helpers that build and store test files, and guards that change something process-wide in their
 * constructor and put it back in their destructor. The guards save the old state before they touch
 * it, so nested ones must end in reverse order, as scopes do. ResourceLimit and PrivateMount can
 * fail to take effect, which active() tells.
 */
#include "testfiles.h"

#include <QFile>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace corvane::test {

// The last line gets its ending too: {"a", "b"} gives "a\r\nb\r\n", and an empty list gives no
// bytes.
QByteArray crlfLines(const QList<QByteArray> &lines, const QByteArray &end)
{
    QByteArray bytes;
    for (const QByteArray &line : lines)
        bytes += line + end;
    return bytes;
}

QByteArray crlfLinesUtf8(const QStringList &lines)
{
    QList<QByteArray> bytes;
    for (const QString &line : lines)
        bytes.append(line.toUtf8());
    return crlfLines(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

ResourceLimit::ResourceLimit(int resource, rlim_t current) : m_resource(resource)
{
    getrlimit(m_resource, &m_previous);
    if (m_resource == RLIMIT_FSIZE)
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without privilege.
    rlimit lowered = m_previous;
    lowered.rlim_cur = current;
    m_active = setrlimit(m_resource, &lowered) == 0;
}

ResourceLimit::~ResourceLimit()
{
    setrlimit(m_resource, &m_previous);
    if (m_resource == RLIMIT_FSIZE)
        std::signal(SIGXFSZ, m_previousHandler);
}

Environment::Environment(const char *name, const std::optional<QString> &value) : m_name(name)
{
    // A variable that was unset is told from one set to an empty value, so the destructor can
    // restore either.
    if (qEnvironmentVariableIsSet(name))
        m_previous = qgetenv(name);
    if (value)
        qputenv(name, QFile::encodeName(*value));
    else
        qunsetenv(name);
}

Environment::~Environment()
{
    if (m_previous)
        qputenv(m_name, *m_previous);
    else
        qunsetenv(m_name);
}

PrivateMount::PrivateMount(const QString &folder)
{
    // Both descriptors are opened before unshare, while they still refer to the machine's view.
    m_namespace = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
    m_workingFolder = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_namespace < 0 || m_workingFolder < 0 || ::unshare(CLONE_NEWNS) != 0)
        return;
    // Private first, so that the mount below never reaches the machine's own table.
    m_active = ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
               && ::mount("corvane-test", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                          "mode=0700,size=4m")
                      == 0;
}

PrivateMount::~PrivateMount()
{
    // Back to the machine's table; the private one and its mount end with the last user.
    if (m_namespace >= 0) {
        // Going on in the wrong mount table would mislead whatever runs next, so this ends the
        // process.
        if (::setns(m_namespace, CLONE_NEWNS) != 0)
            qFatal("could not return to the machine's mount table");
        ::close(m_namespace);
    }
    // setns() into a mount namespace moves the working folder to its root, hence the way back
    // through the saved descriptor.
    if (m_workingFolder >= 0) {
        if (::fchdir(m_workingFolder) != 0)
            qWarning("could not return to the working folder");
        ::close(m_workingFolder);
    }
}

} // namespace corvane::test
