#include "danteproxy.h"
#include "peerprocess.h"
#include "testfiles.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <csignal>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace corvane::test {

namespace {

constexpr const char *kDanted = "/usr/sbin/danted";

} // namespace

QString DanteProxy::cannotStartReason()
{
    // Making the mount namespace takes CAP_SYS_ADMIN, which root has, and anyone in a user namespace
    // of their own (enterPrivateMountNamespace's, or private-network's with --keep-caps).
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read /proc/self/status");
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("CapEff:")) {
            constexpr int kSysAdmin = 21;
            if ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> kSysAdmin) & 1)
                return {};
            break;
        }
    }
    return QStringLiteral("danted's hosts file needs a mount namespace of its own, and this run may not make one "
                          "(no CAP_SYS_ADMIN)");
}

bool DanteProxy::fail(const QString &why)
{
    m_error = why;
    const QString text = log();
    if (!text.isEmpty())
        m_error += QStringLiteral("\ndanted.log:\n") + text.right(2000);
    stop();
    return false;
}

QString DanteProxy::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:") + QString::number(m_port);
}

bool DanteProxy::start()
{
    if (!QFile::exists(QLatin1String(kDanted)))
        return fail(QStringLiteral("%1 is missing (scripts/setup installs dante-server)").arg(QLatin1String(kDanted)));
    if (const QString why = cannotStartReason(); !why.isEmpty())
        return fail(why);
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    m_port = freePort();
    if (m_port == 0)
        return fail(QStringLiteral("no free port on 127.0.0.1"));

    const QString dir = m_dir.path();
    QByteArray hosts = "127.0.0.1 localhost\n::1 localhost ip6-localhost ip6-loopback\n";
    for (const QString &hostName : std::as_const(hostNames))
        hosts += "127.0.0.1 " + hostName.toLatin1() + '\n';
    if (!writeFile(dir + QStringLiteral("/hosts"), hosts))
        return fail(QStringLiteral("cannot write the hosts file"));
    // Nothing listens there in the test's private network: an unknown name fails at once, and the
    // machine's name server is never asked.
    if (!writeFile(dir + QStringLiteral("/resolv.conf"), kLoopbackResolvConf))
        return fail(QStringLiteral("cannot write resolv.conf"));

    const QByteArray d = dir.toLocal8Bit();
    // Only the connections danted makes for clients are logged ("tcp/connect"), not its accepts,
    // so that start()'s probe leaves no line.
    const QByteArray config = "logoutput: " + d + "/danted.log\n"
                              "internal: 127.0.0.1 port = " + QByteArray::number(m_port) + "\n"
                              "external: 127.0.0.1\n"
                              "clientmethod: none\n"
                              "socksmethod: none\n"
                              "client pass {\n"
                              "  from: 127.0.0.0/8 to: 0.0.0.0/0\n"
                              "  log: error\n"
                              "}\n"
                              "socks pass {\n"
                              "  from: 127.0.0.0/8 to: 0.0.0.0/0\n"
                              "  log: connect error\n"
                              "}\n";
    if (!writeFile(dir + QStringLiteral("/danted.conf"), config))
        return fail(QStringLiteral("cannot write danted.conf"));

    // danted in the foreground, ended when our end of the pipe closes: by stop(), or by the kernel
    // when this process dies however it dies. danted's children end with it.
    m_process.setProgram(QStringLiteral("/bin/sh"));
    m_process.setArguments({QStringLiteral("-c"),
                            QStringLiteral("\"$1\" -f \"$2\" -p \"$3\" </dev/null & danted=$!; read _; kill $danted; wait $danted"),
                            QStringLiteral("sh"), QLatin1String(kDanted), dir + QStringLiteral("/danted.conf"),
                            dir + QStringLiteral("/danted.pid")});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The hosts file and resolv.conf in /etc for the shell and danted alone, and a process group of their
    // own, which stop() waits to be empty: danted's children outlive it for a moment. Between fork
    // and exec: system calls only, on bytes made beforehand.
    const QByteArray hostsPath = QFile::encodeName(dir + QStringLiteral("/hosts"));
    const QByteArray resolverPath = QFile::encodeName(dir + QStringLiteral("/resolv.conf"));
    m_process.setChildProcessModifier([hostsPath, resolverPath] {
        if (::setsid() < 0 || ::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount(hostsPath.constData(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0
            || ::mount(resolverPath.constData(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
            static const char message[] = "danted: no hosts file of its own (unshare or mount failed)\n";
            [[maybe_unused]] const auto written = ::write(STDERR_FILENO, message, sizeof message - 1);
            ::_exit(127);
        }
    });
    const QString why = startPeer(m_process, m_port, QStringLiteral("danted"));
    return why.isEmpty() || fail(why);
}

void DanteProxy::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    const pid_t group = pid_t(m_process.processId());
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(15000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // The group's id is not given to a new process while the group has members.
    const QDeadlineTimer deadline(10000);
    while (::kill(-group, 0) == 0 && !deadline.hasExpired())
        QThread::msleep(20);
    ::kill(-group, SIGKILL);
}

QString DanteProxy::log() const
{
    QFile file(m_dir.filePath(QStringLiteral("danted.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

QStringList DanteProxy::connections() const
{
    // "... pass(1): tcp/connect [: <client> <internal> -> <external> <target>" when it opens; the
    // line at its end has "]:" instead. A line still being written has no end.
    static const QLatin1String kOpened("tcp/connect [: ");
    QStringList targets;
    const QStringList lines = log().split(u'\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const qsizetype at = lines[i].indexOf(kOpened);
        if (at < 0)
            continue;
        const QStringList fields = lines[i].mid(at + kOpened.size()).split(u' ', Qt::SkipEmptyParts);
        if (fields.size() >= 5 && fields[2] == QLatin1String("->"))
            targets << fields[4];
    }
    return targets;
}

int DanteProxy::connectionsTo(quint16 port) const
{
    return int(connections().count(QStringLiteral("127.0.0.1.") + QString::number(port)));
}

} // namespace corvane::test
