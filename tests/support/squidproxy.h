#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace corvane::test {

// Debian's squid on 127.0.0.1, started for one test with a configuration, cache, logs and pid file
// of its own in a temporary folder. The names in `hostNames` lead to 127.0.0.1 for squid alone, so
// that a request for a made-up name (which the program's proxy setting does not bypass) reaches a
// local server through it. Its only name server is 127.0.0.1, so run it in a private network.
// Stopped by stop(), by the destructor, and also when the test process dies: squid runs under a
// shell that ends it as soon as the test's end of a pipe closes.
class SquidProxy
{
public:
    SquidProxy() = default;
    ~SquidProxy() { stop(); }
    Q_DISABLE_COPY_MOVE(SquidProxy)

    QStringList hostNames;
    // "user:password": squid then asks every request for that Basic login (basic_ncsa_auth with an
    // htpasswd file made by openssl).
    QByteArray login;

    bool start();
    void stop();
    QString error() const { return m_error; }
    quint16 port() const { return m_port; }
    QString hostAndPort() const { return QStringLiteral("127.0.0.1:") + QString::number(m_port); }
    // squid's access log: one line per request it handled, with the result and the method.
    QString accessLog() const;

private:
    bool fail(const QString &why);
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace corvane::test
