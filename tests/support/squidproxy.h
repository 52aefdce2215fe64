#pragma once

#include <QByteArray>
#include <QList>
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
// As root squid and its login helpers work as the user proxy (or nobody); it is started as root only.
//
//     SquidProxy squid;
//     squid.name = QStringLiteral("proxy.corvane.test");      // in PrivateHosts, for Kerberos
//     squid.hostNames = {QStringLiteral("corvane-origin.invalid")};
//     squid.auth = {SquidProxy::Auth::Negotiate, SquidProxy::Auth::Ntlm, SquidProxy::Auth::Basic};
//     squid.login = "ann:" + password;                         // Basic's and Digest's only user
//     squid.keytab = realm.keytab();                           // Negotiate, from a KerberosRealm
//     squid.servicePrincipal = realm.servicePrincipal();
//     squid.krb5Config = realm.config();
//     QVERIFY2(squid.start(), qPrintable(squid.error()));
//     ... "http://" + squid.hostAndPort() is the proxy setting ...
//     QTRY_COMPARE(squid.requestCount("POST", 407), 1);
class SquidProxy
{
public:
    enum class Auth { None, Basic, Digest, Ntlm, Negotiate };
    // One request squid finished, as its logs tell it.
    struct Request
    {
        QByteArray method;      // GET, POST, CONNECT
        int status = 0;         // 200, 407, ...; 0 when squid sent no reply
        QString url;            // host:port for CONNECT
        QString user;           // the login squid took, empty when none
        // The scheme of the Proxy-Authorization header the request carried: "Basic", "Digest",
        // "NTLM", "Negotiate", "other", or empty without one. Only the scheme is ever logged.
        QByteArray scheme;
    };

    SquidProxy() = default;
    ~SquidProxy() { stop(); }
    Q_DISABLE_COPY_MOVE(SquidProxy)

    QStringList hostNames;
    // The name clients reach the proxy by; it must lead to 127.0.0.1 in the test's hosts file
    // (PrivateHosts). Negotiate needs one: its service principal names it. Empty: 127.0.0.1.
    QString name;
    // The logins squid asks for, offered in this order (Proxy-Authenticate headers of a 407).
    // Empty: Basic when `login` is set, else none.
    QList<Auth> auth;
    // "user:password": Basic's (basic_ncsa_auth, htpasswd file made by openssl) and Digest's
    // (digest_file_auth, a file of user:realm:HA1) one user. NTLM (ntlm_fake_auth) takes any user
    // and any password; Negotiate (negotiate_kerberos_auth) any ticket for `servicePrincipal`.
    QByteArray login;
    // Who is let through once logged in: squid asks again (407) for anyone else, so {"nobody-at-all"}
    // makes a proxy that refuses every login, whatever the scheme. Empty: any user who logged in.
    // Names as squid gives them: Negotiate's without the realm.
    QStringList acceptedUsers;
    // Negotiate: the keytab with the service's key, its principal (HTTP/<name>@REALM) and the
    // realm's krb5.conf; start() copies the files into squid's folder, for squid's user alone.
    QString keytab;
    QString servicePrincipal;
    QString krb5Config;

    static constexpr const char *kRealm = "corvane-test";     // Basic's and Digest's realm

    // Why squid cannot be started in this run, or empty: it is started as root only, and root in a
    // user namespace of a test's own is not root to squid's change to its own user.
    static QString cannotStartReason();

    bool start();
    void stop();
    QString error() const { return m_error; }
    quint16 port() const { return m_port; }
    // "<name or 127.0.0.1>:<port>", as the proxy setting names the proxy.
    QString hostAndPort() const;
    // squid's access log: one line per request it handled, with the result and the method.
    QString accessLog() const;
    // Every request squid has finished so far, in the order it took them. A request is logged
    // when squid is done with it: wait for what a test expects with QTRY_*.
    QList<Request> requests() const;
    // How many of them had this method (any when empty) and this status (any when 0).
    int requestCount(const QByteArray &method = {}, int status = 0) const;
    // "scheme status" of each request finished so far, in order and joined by ", " ("-" without a
    // login): what a failed check prints, and what some compare.
    QString exchanges() const;
    // The Proxy-Authorization schemes squid was sent, each once, in the order first seen.
    QList<QByteArray> schemesSeen() const;

private:
    bool fail(const QString &why);
    QByteArray authConfig(const QByteArray &dir);
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace corvane::test
