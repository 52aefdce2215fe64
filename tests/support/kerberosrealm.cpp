/*
 * Builds a throwaway Kerberos realm by driving the krb5 command line tools. start() writes the
 * configuration, creates the database and principals, launches the KDC and fetches a ticket, in
 * that order, since each step reads what the one before left in the temporary folder. Tools go
 * through run(), which feeds their passwords by pipe and leaves the reason of a failure in
 * m_error; fail() adds the end of the KDC's log and stops the KDC. The user's password stays in
 * m_password, so obtainTicket() works again after destroyTicket().
 */
#include "kerberosrealm.h"
#include "peerprocess.h"
#include "testfiles.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QUdpSocket>

#include <unistd.h>

namespace corvane::test {

namespace {

// A port free for TCP and UDP on 127.0.0.1: the KDC takes both.
quint16 freeKdcPort()
{
    // The kernel picks the TCP port and UDP must then get the same number; when it is taken there,
    // both sockets close and the next round asks for another. Returning closes them too, so that
    // the KDC can bind the port.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QTcpServer tcp;
        if (!tcp.listen(QHostAddress::LocalHost, 0))
            return 0;
        QUdpSocket udp;
        if (udp.bind(QHostAddress::LocalHost, tcp.serverPort()))
            return tcp.serverPort();
    }
    return 0;
}

QByteArray randomSecret()
{
    QByteArray bytes(24, Qt::Uninitialized);
    // fillRange() counts 32-bit words: 24 bytes are 6 words, and give 32 base64 characters without
    // padding. None of them is a newline, so the secret is one line of a tool's input.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

bool KerberosRealm::fail(const QString &why)
{
    // start() also passes m_error itself as `why`; that is fine because `why` is not read again
    // after this assignment.
    m_error = why;
    const QString log = kdcLog();
    if (!log.isEmpty())
        m_error += QStringLiteral("\nkdc.log:\n") + log.right(2000);
    stop();
    return false;
}

QProcessEnvironment KerberosRealm::clientEnvironment() const
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("KRB5_CONFIG"), config());
    environment.insert(QStringLiteral("KRB5CCNAME"), credentialsCache());
    return environment;
}

bool KerberosRealm::run(const QString &program, const QStringList &arguments, const QByteArray &input)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Laid over the inherited environment, so the realm's values replace any the caller had set
    // under the same names.
    environment.insert(clientEnvironment());
    environment.insert(QStringLiteral("KRB5_KDC_PROFILE"), path("kdc.conf"));
    environment.insert(QStringLiteral("KRB5RCACHEDIR"), m_dir.path());
    tool.setProcessEnvironment(environment);
    tool.setProcessChannelMode(QProcess::MergedChannels);
    // No controlling terminal: the tools then read their passwords from the pipe.
    tool.setChildProcessModifier([] { ::setsid(); });
    tool.start(program, arguments);
    tool.write(input);
    tool.closeWriteChannel();
    // waitForFinished() is false both when the tool could not start and after 60 seconds; a tool
    // still running then is killed as `tool` goes out of scope. stderr is merged into the output,
    // so the message carries the tool's own complaint.
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        m_error = program + u' ' + arguments.join(u' ') + QStringLiteral(" failed: ") + tool.errorString() + u'\n'
            + QString::fromLocal8Bit(tool.readAll().right(2000));
        return false;
    }
    return true;
}

bool KerberosRealm::start()
{
    for (const char *tool : {"/usr/sbin/krb5kdc", "/usr/sbin/kdb5_util", "/usr/sbin/kadmin.local", "/usr/bin/kinit"}) {
        if (!QFile::exists(QLatin1String(tool)))
            return fail(QStringLiteral("%1 is missing (scripts/setup installs krb5-kdc, krb5-admin-server and krb5-user)")
                            .arg(QLatin1String(tool)));
    }
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    m_port = freeKdcPort();
    if (m_port == 0)
        return fail(QStringLiteral("no free port on 127.0.0.1"));

    const QByteArray d = m_dir.path().toLocal8Bit();
    const QByteArray r = realm.toLatin1();
    const QByteArray kdc = "127.0.0.1:" + QByteArray::number(m_port);
    const QByteArray logging = "[logging]\n"
                               "    kdc = FILE:" + d + "/kdc.log\n"
                               "    admin_server = FILE:" + d + "/kadmin.log\n"
                               "    default = FILE:" + d + "/krb5.log\n";
    // No name is looked up: the KDC by address, the service by the name the client was given.
    const QByteArray krb5 = "[libdefaults]\n"
                            "    default_realm = " + r + "\n"
                            "    dns_lookup_kdc = false\n"
                            "    dns_lookup_realm = false\n"
                            "    dns_canonicalize_hostname = false\n"
                            "    rdns = false\n"
                            "    default_ccache_name = FILE:" + d + "/ccache\n"
                            "[realms]\n"
                            "    " + r + " = {\n"
                            "        kdc = " + kdc + "\n"
                            "    }\n"
                            "[domain_realm]\n"
                            "    " + serviceHost.toLatin1() + " = " + r + "\n" + logging;
    // Both listeners use the one port, which is why freeKdcPort() tries TCP and UDP.
    const QByteArray kdcConf = "[kdcdefaults]\n"
                               "    kdc_listen = " + kdc + "\n"
                               "    kdc_tcp_listen = " + kdc + "\n"
                               "[realms]\n"
                               "    " + r + " = {\n"
                               "        database_name = " + d + "/principal\n"
                               "        key_stash_file = " + d + "/stash\n"
                               "        acl_file = " + d + "/kadm5.acl\n"
                               "    }\n" + logging;
    if (!writeFile(config(), krb5) || !writeFile(path("kdc.conf"), kdcConf) || !writeFile(path("kadm5.acl"), {}))
        return fail(QStringLiteral("cannot write the realm's configuration"));
    // Programs running as another user (squid's helper) may be given the client configuration.
    QFile::setPermissions(config(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    // Needed only while the database is created: `create -s` stashes the key in key_stash_file,
    // from which krb5kdc reads it without a prompt.
    const QByteArray masterKey = randomSecret();
    m_password = randomSecret();
    const QString principal = servicePrincipal();
    // Stops at the first tool that fails, with its reason in m_error. Each password is sent twice,
    // for the prompt and its confirmation; the service gets a random key instead, which ktadd
    // exports to the keytab.
    if (!run(QStringLiteral("kdb5_util"), {QStringLiteral("create"), QStringLiteral("-s"), QStringLiteral("-r"), realm},
             masterKey + '\n' + masterKey + '\n')
        || !run(QStringLiteral("kadmin.local"),
                {QStringLiteral("-r"), realm, QStringLiteral("-q"), QStringLiteral("addprinc ") + userPrincipal()},
                m_password + '\n' + m_password + '\n')
        || !run(QStringLiteral("kadmin.local"),
                {QStringLiteral("-r"), realm, QStringLiteral("-q"), QStringLiteral("addprinc -randkey ") + principal})
        || !run(QStringLiteral("kadmin.local"), {QStringLiteral("-r"), realm, QStringLiteral("-q"),
                                                 QStringLiteral("ktadd -k %1 %2").arg(keytab(), principal)}))
        return fail(m_error);

    // krb5kdc in the foreground, ended when our end of the pipe closes: by stop(), or by the
    // kernel when this process dies however it dies.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(clientEnvironment());
    environment.insert(QStringLiteral("KRB5_KDC_PROFILE"), path("kdc.conf"));
    environment.insert(QStringLiteral("KRB5RCACHEDIR"), m_dir.path());
    m_kdc.setProcessEnvironment(environment);
    m_kdc.setProgram(QStringLiteral("/bin/sh"));
    // The KDC gets /dev/null as stdin, so the shell alone reads the pipe. `read` returns when the
    // pipe closes, and the shell then kills the KDC and waits for it. The realm travels as $1, not
    // as script text.
    m_kdc.setArguments({QStringLiteral("-c"),
                        QStringLiteral("/usr/sbin/krb5kdc -n -r \"$1\" </dev/null & kdc=$!; read _; kill $kdc; wait $kdc"),
                        QStringLiteral("sh"), realm});
    m_kdc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (const QString why = startPeer(m_kdc, m_port, QStringLiteral("krb5kdc")); !why.isEmpty())
        return fail(why);
    // Beyond giving the user a ticket, this shows that the KDC answers for the new principal.
    if (!obtainTicket())
        return fail(m_error);
    return true;
}

bool KerberosRealm::obtainTicket()
{
    return run(QStringLiteral("kinit"), {userPrincipal()}, m_password + '\n');
}

bool KerberosRealm::destroyTicket()
{
    return run(QStringLiteral("kdestroy"), {});
}

void KerberosRealm::stop()
{
    // Makes stop() harmless before start() and when repeated, as when fail() and then the
    // destructor call it.
    if (m_kdc.state() == QProcess::NotRunning)
        return;
    m_kdc.closeWriteChannel();
    if (!m_kdc.waitForFinished(15000)) {
        m_kdc.kill();
        m_kdc.waitForFinished(5000);
    }
}

QString KerberosRealm::kdcLog() const
{
    QFile file(path("kdc.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

} // namespace corvane::test
