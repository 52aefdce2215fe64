#include "squidproxy.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <cerrno>

#include <pwd.h>
#include <unistd.h>

namespace corvane::test {

namespace {

constexpr const char *kSquid = "/usr/sbin/squid";
constexpr const char *kBasicAuth = "/usr/lib/squid/basic_ncsa_auth";

bool writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace

bool SquidProxy::fail(const QString &why)
{
    m_error = why;
    QFile cacheLog(m_dir.filePath(QStringLiteral("cache.log")));
    if (cacheLog.open(QIODevice::ReadOnly))
        m_error += QStringLiteral("\ncache.log:\n") + QString::fromLocal8Bit(cacheLog.readAll().right(2000));
    stop();
    return false;
}

bool SquidProxy::start()
{
    if (!QFile::exists(QLatin1String(kSquid)))
        return fail(QStringLiteral("%1 is missing (scripts/setup installs squid)").arg(QLatin1String(kSquid)));
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    m_port = freePort();
    if (m_port == 0)
        return fail(QStringLiteral("no free port on 127.0.0.1"));

    const QString dir = m_dir.path();
    QByteArray hosts;
    for (const QString &name : std::as_const(hostNames))
        hosts += "127.0.0.1 " + name.toLatin1() + '\n';
    if (!writeText(dir + QStringLiteral("/hosts"), hosts))
        return fail(QStringLiteral("cannot write the hosts file"));

    QByteArray config = "http_port 127.0.0.1:" + QByteArray::number(m_port) + "\n";
    const QByteArray d = dir.toLocal8Bit();
    config += "pid_filename " + d + "/squid.pid\n"
              "cache_log " + d + "/cache.log\n"
              "access_log stdio:" + d + "/access.log\n"
              "coredump_dir " + d + "\n"
              "hosts_file " + d + "/hosts\n"
              // Nothing listens there in the test's private network: an unknown name fails at once.
              "dns_nameservers 127.0.0.1\n"
              "cache deny all\n"
              "shutdown_lifetime 0 seconds\n"
              "pinger_enable off\n"
              "netdb_filename none\n";

    // As root squid works as another user, who must be able to use the folder and its files.
    const bool asRoot = ::geteuid() == 0;
    uid_t uid = 0;
    gid_t gid = 0;
    if (asRoot) {
        const passwd *user = ::getpwnam("proxy");
        if (!user)
            user = ::getpwnam("nobody");
        if (!user)
            return fail(QStringLiteral("neither the user proxy nor nobody exists"));
        uid = user->pw_uid;
        gid = user->pw_gid;
        config += "cache_effective_user " + QByteArray(user->pw_name) + "\n";
    }

    if (!login.isEmpty()) {
        const qsizetype colon = login.indexOf(':');
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"), {QStringLiteral("passwd"), QStringLiteral("-apr1"), QStringLiteral("-stdin")});
        openssl.write(login.mid(colon + 1) + '\n');
        openssl.closeWriteChannel();
        if (!openssl.waitForFinished(15000) || openssl.exitCode() != 0)
            return fail(QStringLiteral("openssl passwd failed"));
        const QByteArray hash = openssl.readAllStandardOutput().trimmed();
        if (!writeText(dir + QStringLiteral("/htpasswd"), login.left(colon) + ':' + hash + '\n'))
            return fail(QStringLiteral("cannot write the password file"));
        config += "auth_param basic program " + QByteArray(kBasicAuth) + ' ' + d + "/htpasswd\n"
                  "auth_param basic realm corvane-test\n"
                  "acl login proxy_auth REQUIRED\n"
                  "http_access allow login\n"
                  "http_access deny all\n";
    } else {
        config += "http_access allow all\n";
    }
    if (!writeText(dir + QStringLiteral("/squid.conf"), config))
        return fail(QStringLiteral("cannot write squid.conf"));
    if (asRoot) {
        for (const QByteArray &path : {d, d + "/hosts", d + "/htpasswd", d + "/squid.conf"}) {
            if (::chown(path.constData(), uid, gid) != 0 && errno != ENOENT)
                return fail(QStringLiteral("cannot give %1 to squid's user").arg(QString::fromLocal8Bit(path)));
        }
    }

    // squid in the foreground, ended when our end of the pipe closes: by stop(), or by the kernel
    // when this process dies however it dies.
    m_process.setProgram(QStringLiteral("/bin/sh"));
    m_process.setArguments({QStringLiteral("-c"),
                            QStringLiteral("\"$1\" -N -f \"$2\" </dev/null & squid=$!; read _; kill $squid; wait $squid"),
                            QStringLiteral("sh"), QLatin1String(kSquid), dir + QStringLiteral("/squid.conf")});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(10000))
        return fail(QStringLiteral("cannot start squid: ") + m_process.errorString());

    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (m_process.state() == QProcess::NotRunning)
            return fail(QStringLiteral("squid ended at start"));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (socket.waitForConnected(1000))
            return true;
        QThread::msleep(100);
    }
    return fail(QStringLiteral("squid did not listen within 30 seconds"));
}

void SquidProxy::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(15000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString SquidProxy::accessLog() const
{
    QFile file(m_dir.filePath(QStringLiteral("access.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

} // namespace corvane::test
