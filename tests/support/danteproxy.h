#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace corvane::test {

// Debian's SOCKS5 proxy, danted, on 127.0.0.1, started for one test with a configuration, log and
// pid file of its own in a temporary folder. It asks for no login and lets 127.0.0.0/8 connect
// anywhere. The names in `hostNames` lead to 127.0.0.1 for danted alone: it runs in a mount
// namespace of its own with its own hosts file at /etc/hosts, so that a made-up name (which the
// program's proxy setting does not bypass) reaches a local server through it and no other way.
// Run it in a private network: a name it does not know goes nowhere.
// Stopped by stop(), by the destructor, and also when the test process dies: danted runs under a
// shell that ends it as soon as the test's end of a pipe closes.
//
//     DanteProxy dante;
//     dante.hostNames = {QStringLiteral("corvane-origin.invalid")};
//     QVERIFY2(dante.start(), qPrintable(dante.error()));
//     ... "socks5://" + dante.hostAndPort() is the proxy setting ...
//     QTRY_COMPARE(dante.connectionsTo(server.port()), 1);
class DanteProxy
{
public:
    DanteProxy() = default;
    ~DanteProxy() { stop(); }
    Q_DISABLE_COPY_MOVE(DanteProxy)

    QStringList hostNames;

    // Why danted cannot be started in this run, or empty. Its hosts file needs a mount namespace
    // of its own, which root may make, and anyone else in a user namespace of their own; danted
    // then runs as the test's user.
    static QString cannotStartReason();

    bool start();
    void stop();
    QString error() const { return m_error; }
    quint16 port() const { return m_port; }
    QString hostAndPort() const;    // "127.0.0.1:<port>"
    QString log() const;
    // The address ("127.0.0.1.8080", as danted writes it) of every connection danted opened for a
    // client so far, in order. A line is written when the connection is made: wait with QTRY_*.
    QStringList connections() const;
    // How many of them went to 127.0.0.1:<port>.
    int connectionsTo(quint16 port) const;

private:
    bool fail(const QString &why);
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace corvane::test
