#pragma once

#include "environment.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace corvane::test {

// A Kerberos realm of one test with Debian's MIT krb5: its own krb5.conf and kdc.conf, database,
// stash and logs in a temporary folder, a KDC (krb5kdc) on 127.0.0.1 at a free port, a user with
// a random password and a proxy service (HTTP/<serviceHost>) whose key is in a keytab, and the
// user's ticket in a credentials cache of the realm's own. Nothing reads or writes /etc/krb5.conf,
// /etc/krb5kdc or the machine's credentials caches, and no name is looked up in DNS. Run it in a
// private network (every CTest test is). The KDC stops with stop(), the destructor, or when the
// test process dies (its shell ends it when the test's end of a pipe closes).
//
//     KerberosRealm realm;                                     // CORVANE.TEST, ann, HTTP/proxy.corvane.test
//     QVERIFY2(realm.start(), qPrintable(realm.error()));
//     const KerberosRealm::ClientEnvironment krb5(realm);     // KRB5_CONFIG, KRB5CCNAME for this process
//     squid.keytab = realm.keytab(); squid.servicePrincipal = realm.servicePrincipal();
//     squid.krb5Config = realm.config();
class KerberosRealm
{
public:
    KerberosRealm() = default;
    ~KerberosRealm() { stop(); }
    Q_DISABLE_COPY_MOVE(KerberosRealm)

    // Set before start().
    QString realm = QStringLiteral("CORVANE.TEST");
    QString serviceHost = QStringLiteral("proxy.corvane.test");
    QString userName = QStringLiteral("ann");

    // Creates the realm, starts the KDC and gets the user's ticket.
    bool start();
    void stop();
    QString error() const { return m_error; }

    // kinit again (the password goes through a pipe, never on a command line), or kdestroy.
    bool obtainTicket();
    bool destroyTicket();

    QString config() const { return path("krb5.conf"); }               // for KRB5_CONFIG
    QString credentialsCache() const { return QStringLiteral("FILE:") + path("ccache"); }  // for KRB5CCNAME
    QString keytab() const { return path("http.keytab"); }             // the service's key, root's file
    QString servicePrincipal() const { return QStringLiteral("HTTP/%1@%2").arg(serviceHost, realm); }
    QString userPrincipal() const { return userName + u'@' + realm; }
    quint16 kdcPort() const { return m_port; }
    // The KDC's log: one line per ticket asked for (AS_REQ, TGS_REQ), with the principals.
    QString kdcLog() const;
    // What a client of the realm needs: KRB5_CONFIG and KRB5CCNAME.
    QProcessEnvironment clientEnvironment() const;

    // Sets KRB5_CONFIG and KRB5CCNAME for this process for a scope, and puts the old values back.
    class ClientEnvironment
    {
    public:
        explicit ClientEnvironment(const KerberosRealm &realm)
            : m_config("KRB5_CONFIG", QFile::encodeName(realm.config())),
              m_cache("KRB5CCNAME", QFile::encodeName(realm.credentialsCache()))
        {
        }

    private:
        EnvironmentGuard m_config;
        EnvironmentGuard m_cache;
    };

private:
    QString path(const char *file) const { return m_dir.filePath(QString::fromLatin1(file)); }
    bool fail(const QString &why);
    // Runs a krb5 tool with the realm's environment, `input` on its stdin.
    bool run(const QString &program, const QStringList &arguments, const QByteArray &input = {});
    QTemporaryDir m_dir;
    QProcess m_kdc;
    QByteArray m_password;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace corvane::test
