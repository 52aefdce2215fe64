/*
 * Runs a real squid on a generated configuration and reads back from its logs what clients did.
 * start() writes the hosts file and squid.conf, takes the login rules and helper files from
 * authConfig(), gives everything to squid's user when run as root, and launches squid through a
 * shell that ends it when a pipe closes. requests() merges the per-scheme logs into one list, from
 * which exchanges(), requestCount() and schemesSeen() are worked out; each call reads the files
 * anew, so results follow the running proxy.
 */
#include "squidproxy.h"
#include "peerprocess.h"
#include "testfiles.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <map>

#include <pwd.h>
#include <unistd.h>

namespace corvane::test {

namespace {

constexpr const char *kSquid = "/usr/sbin/squid";
constexpr const char *kBasicAuth = "/usr/lib/squid/basic_ncsa_auth";
constexpr const char *kDigestAuth = "/usr/lib/squid/digest_file_auth";
constexpr const char *kNtlmAuth = "/usr/lib/squid/ntlm_fake_auth";
constexpr const char *kNegotiateAuth = "/usr/lib/squid/negotiate_kerberos_auth";

// One log per Proxy-Authorization scheme, chosen by acls on the header: squid cannot log a part of
// a header, and the whole one is a secret. The file names the scheme of every line in it.
struct SchemeLog
{
    // Relative to the proxy's folder: start() puts the name into squid.conf and requests() opens
    // it.
    const char *file;
    const char *scheme;   // as Request::scheme gives it
    const char *acls;     // the access_log line's acls
};
// All acls of a row must match. A header "Bearer x" matches corvane_has_auth but none of the four
// schemes, so it lands in requests-other.log. A new scheme needs a row here, its acl in start()
// and an exclusion in the last row.
const SchemeLog kSchemeLogs[] = {
    {"requests-none.log", "", "!corvane_has_auth"},
    {"requests-basic.log", "Basic", "corvane_basic"},
    {"requests-digest.log", "Digest", "corvane_digest"},
    {"requests-ntlm.log", "NTLM", "corvane_ntlm"},
    {"requests-negotiate.log", "Negotiate", "corvane_negotiate"},
    {"requests-other.log", "other",
     "corvane_has_auth !corvane_basic !corvane_digest !corvane_ntlm !corvane_negotiate"},
};

// For the helper's wrapper script: one word to sh, whatever it holds.
QByteArray shellQuoted(const QByteArray &word)
{
    // Inside single quotes sh takes everything literally except the quote itself, so each one
    // closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    QByteArray quoted = word;
    quoted.replace('\'', "'\\''");
    return '\'' + quoted + '\'';
}

} // namespace

QString SquidProxy::exchanges() const
{
    QStringList lines;
    // A login that is first challenged and then accepted reads "- 407, Basic 200".
    for (const Request &request : requests())
        lines << (request.scheme.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(request.scheme)) + u' '
                     + QString::number(request.status);
    return lines.join(QStringLiteral(", "));
}

QString SquidProxy::cannotStartReason()
{
    QFile uidMap(QStringLiteral("/proc/self/uid_map"));
    if (!uidMap.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read /proc/self/uid_map");
    // This is the mapping of the initial user namespace, where every uid stands for itself. A
    // namespace that maps only its root to user 1000 reads "0 1000 1" and gets the reason below.
    // simplified() removes the padding between the columns.
    if (uidMap.readAll().simplified() != "0 0 4294967295")
        return QStringLiteral("squid is started as root only; this run is not root");
    return {};
}

bool SquidProxy::fail(const QString &why)
{
    m_error = why;
    // squid writes its complaints about the configuration and its helpers here, so the tail
    // usually explains why it did not come up. Without the file the reason stands alone.
    QFile cacheLog(m_dir.filePath(QStringLiteral("cache.log")));
    if (cacheLog.open(QIODevice::ReadOnly))
        m_error += QStringLiteral("\ncache.log:\n") + QString::fromLocal8Bit(cacheLog.readAll().right(2000));
    stop();
    return false;
}

QString SquidProxy::hostAndPort() const
{
    return (name.isEmpty() ? QStringLiteral("127.0.0.1") : name) + u':' + QString::number(m_port);
}

// The auth_param lines, in the order squid offers them, and the files their helpers read.
QByteArray SquidProxy::authConfig(const QByteArray &d)
{
    // Keeps the caller's order and drops None and repeats: {Negotiate, None, Basic, Basic} becomes
    // Negotiate, Basic. From here on an empty result means failure, with the reason in m_error;
    // every successful path returns at least one http_access line.
    QList<Auth> schemes;
    for (const Auth scheme : std::as_const(auth)) {
        if (scheme != Auth::None && !schemes.contains(scheme))
            schemes << scheme;
    }
    // A login alone implies Basic. A list holding just None is not empty, so it leaves the proxy
    // open even when a login is set.
    if (auth.isEmpty() && !login.isEmpty())
        schemes << Auth::Basic;
    if (schemes.isEmpty())
        return "http_access allow all\n";

    // Splits at the first colon, so "ann:a:b" is user ann with password a:b. Basic and Digest
    // insist on colon > 0, which refuses both a missing colon (-1) and an empty user name (0).
    const qsizetype colon = login.indexOf(':');
    const QByteArray user = login.left(colon);
    const QByteArray password = colon < 0 ? QByteArray() : login.mid(colon + 1);
    QByteArray config;
    for (const Auth scheme : std::as_const(schemes)) {
        switch (scheme) {
        case Auth::Basic: {
            if (colon <= 0) {
                m_error = QStringLiteral("Basic needs a login user:password");
                return {};
            }
            // The password goes through stdin, so it does not show up in the process list; only
            // its salted hash reaches the file.
            QProcess openssl;
            openssl.start(QStringLiteral("openssl"), {QStringLiteral("passwd"), QStringLiteral("-apr1"), QStringLiteral("-stdin")});
            openssl.write(password + '\n');
            openssl.closeWriteChannel();
            if (!openssl.waitForFinished(15000) || openssl.exitCode() != 0) {
                m_error = QStringLiteral("openssl passwd failed");
                return {};
            }
            const QByteArray hash = openssl.readAllStandardOutput().trimmed();
            if (!writeFile(d + "/htpasswd", user + ':' + hash + '\n')) {
                m_error = QStringLiteral("cannot write the password file");
                return {};
            }
            config += "auth_param basic program " + QByteArray(kBasicAuth) + ' ' + d + "/htpasswd\n"
                      "auth_param basic realm " + kRealm + "\n";
            break;
        }
        case Auth::Digest: {
            if (colon <= 0) {
                m_error = QStringLiteral("Digest needs a login user:password");
                return {};
            }
            // user:realm:HA1 (digest_file_auth -c), so that the password itself is stored nowhere.
            const QByteArray ha1 = QCryptographicHash::hash(user + ':' + kRealm + ':' + password,
                                                            QCryptographicHash::Md5).toHex();
            // The realm is part of the hash, so the one stored here must equal the `auth_param
            // digest realm` below, or no response of a client would match.
            if (!writeFile(d + "/digest-passwords", user + ':' + kRealm + ':' + ha1 + '\n')) {
                m_error = QStringLiteral("cannot write the digest password file");
                return {};
            }
            config += "auth_param digest program " + QByteArray(kDigestAuth) + " -c " + d + "/digest-passwords\n"
                      "auth_param digest realm " + kRealm + "\n";
            break;
        }
        case Auth::Ntlm:
            // This helper gets no password file, so `login` plays no part in NTLM.
            config += "auth_param ntlm program " + QByteArray(kNtlmAuth) + "\n";
            break;
        case Auth::Negotiate: {
            if (keytab.isEmpty() || servicePrincipal.isEmpty() || krb5Config.isEmpty()) {
                m_error = QStringLiteral("Negotiate needs a keytab, a service principal and a krb5.conf");
                return {};
            }
            // Copies that squid's user may read; the helper learns them from its environment.
            QFile::remove(QString::fromLocal8Bit(d + "/squid.keytab"));
            QFile::remove(QString::fromLocal8Bit(d + "/krb5.conf"));
            // QFile::copy() refuses to overwrite, so without the removals above a second start()
            // in the same folder would fail here.
            if (!QFile::copy(keytab, QString::fromLocal8Bit(d + "/squid.keytab"))
                || !QFile::copy(krb5Config, QString::fromLocal8Bit(d + "/krb5.conf"))) {
                m_error = QStringLiteral("cannot copy the keytab and krb5.conf into squid's folder");
                return {};
            }
            // The helper takes its Kerberos settings from the environment, so a script sets them
            // first. `exec` then replaces the shell, leaving squid to talk to the helper directly.
            const QByteArray script = "#!/bin/sh\n"
                                      "export KRB5_CONFIG=" + shellQuoted(d + "/krb5.conf") + "\n"
                                      "export KRB5_KTNAME=" + shellQuoted("FILE:" + d + "/squid.keytab") + "\n"
                                      // The replay cache, which would otherwise go to /var/tmp.
                                      "export KRB5RCACHEDIR=" + shellQuoted(d) + "\n"
                                      // -r: the user without the realm, as the other schemes name users.
                                      "exec " + kNegotiateAuth + " -r -s " + shellQuoted(servicePrincipal.toUtf8()) + "\n";
            const QString wrapper = QString::fromLocal8Bit(d + "/negotiate-helper");
            // Only the owner may run the script; as root, start() later makes squid's user that
            // owner.
            if (!writeFile(wrapper, script)
                || !QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
                m_error = QStringLiteral("cannot write the Negotiate helper's wrapper");
                return {};
            }
            config += "auth_param negotiate program " + d + "/negotiate-helper\n";
            break;
        }
        case Auth::None:
            break;
        }
    }

    // With no accepted users listed, anyone whose login the helper confirms may pass.
    if (acceptedUsers.isEmpty()) {
        config += "acl corvane_login proxy_auth REQUIRED\n"
                  "http_access allow corvane_login\n";
    } else {
        // A deny line whose last acl is a login acl asks again (407) instead of refusing (403).
        config += "acl corvane_accepted proxy_auth";
        // For ann and bob the line ends up as "acl corvane_accepted proxy_auth ann bob".
        for (const QString &accepted : std::as_const(acceptedUsers))
            config += ' ' + accepted.toUtf8();
        config += "\nhttp_access deny !corvane_accepted\n"
                  "http_access allow corvane_accepted\n";
    }
    // squid applies the first rule that matches, so this last one catches what the lines above let
    // fall through.
    config += "http_access deny all\n";
    return config;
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
    for (const QString &hostName : std::as_const(hostNames))
        hosts += "127.0.0.1 " + hostName.toLatin1() + '\n';
    // Written even without names, because squid.conf points to it in any case.
    if (!writeFile(dir + QStringLiteral("/hosts"), hosts))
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
    // The acls come before the access_log lines that use them, as squid reads its configuration
    // from top to bottom. The trailing ([[:space:]]|$) demands a whole word, so "Basically x" is
    // not taken for Basic, and -i ignores case.
    config += "acl corvane_has_auth req_header Proxy-Authorization .\n"
              "acl corvane_basic req_header Proxy-Authorization -i ^Basic([[:space:]]|$)\n"
              "acl corvane_digest req_header Proxy-Authorization -i ^Digest([[:space:]]|$)\n"
              "acl corvane_ntlm req_header Proxy-Authorization -i ^NTLM([[:space:]]|$)\n"
              "acl corvane_negotiate req_header Proxy-Authorization -i ^Negotiate([[:space:]]|$)\n"
              // The transaction number first, so that the logs merge in squid's order.
              "logformat corvane_request %master_xaction %>Hs %rm %ru %un\n";
    // The format yields five fields separated by spaces, and requests() depends on their number
    // and order. The plain access.log above keeps squid's default format.
    for (const SchemeLog &log : kSchemeLogs)
        config += "access_log stdio:" + d + '/' + log.file + " corvane_request " + log.acls + '\n';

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
        // Copied at once because getpwnam() returns static storage that a later call may
        // overwrite.
        uid = user->pw_uid;
        gid = user->pw_gid;
        config += "cache_effective_user " + QByteArray(user->pw_name) + "\n";
    }

    // Drops the reason of an earlier attempt, so that whatever is reported next comes from
    // authConfig().
    m_error.clear();
    const QByteArray access = authConfig(d);
    if (access.isEmpty())
        return fail(m_error);
    config += access;
    if (!writeFile(dir + QStringLiteral("/squid.conf"), config))
        return fail(QStringLiteral("cannot write squid.conf"));
    // Has to follow the last write, since files created afterwards would still belong to root. The
    // empty name is the folder itself, where squid creates its logs. ENOENT is expected: with
    // Digest alone, for example, there is no htpasswd.
    if (asRoot) {
        for (const char *file : {"", "/hosts", "/htpasswd", "/digest-passwords", "/squid.keytab", "/krb5.conf",
                                 "/negotiate-helper", "/squid.conf"}) {
            const QByteArray path = d + file;
            if (::chown(path.constData(), uid, gid) != 0 && errno != ENOENT)
                return fail(QStringLiteral("cannot give %1 to squid's user").arg(QString::fromLocal8Bit(path)));
        }
    }

    // squid in the foreground, ended when our end of the pipe closes: by stop(), or by the kernel
    // when this process dies however it dies.
    m_process.setProgram(QStringLiteral("/bin/sh"));
    // -N keeps squid from becoming a daemon, so $! is the process that `kill` must reach. squid
    // itself reads /dev/null, leaving the pipe to `read`. The paths are passed as $1 and $2 and
    // need no quoting of their own.
    m_process.setArguments({QStringLiteral("-c"),
                            QStringLiteral("\"$1\" -N -f \"$2\" </dev/null & squid=$!; read _; kill $squid; wait $squid"),
                            QStringLiteral("sh"), QLatin1String(kSquid), dir + QStringLiteral("/squid.conf")});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString why = startPeer(m_process, m_port, QStringLiteral("squid"));
    return why.isEmpty() || fail(why);
}

void SquidProxy::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The end of input lets the shell's `read` return and squid be killed; shutdown_lifetime 0
    // keeps squid from lingering over open connections. The shell is killed only if this takes
    // more than 15 seconds.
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

QList<SquidProxy::Request> SquidProxy::requests() const
{
    // Sorted by transaction number, which restores the order across files: number 7 from the Basic
    // log comes after number 6 from the log without a scheme. A multimap keeps entries that share
    // a number.
    std::multimap<qulonglong, Request> byTransaction;
    for (const SchemeLog &log : kSchemeLogs) {
        QFile file(m_dir.filePath(QString::fromLatin1(log.file)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // "<transaction> <status> <method> <url> <user or ->"; a line still being written has no end.
        const QList<QByteArray> lines = file.readAll().split('\n');
        // The piece after the last newline is skipped: "a\nb" yields only a, and "a\n" yields a
        // without the empty rest.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            const QList<QByteArray> fields = lines[i].split(' ');
            // A connection that closed before a request line (as start()'s probe does) is no request.
            if (fields.size() != 5 || fields[2] == "-")
                continue;
            Request request;
            request.status = fields[1].toInt();
            request.method = fields[2];
            request.url = QString::fromUtf8(fields[3]);
            // squid logs "-" when it knows no user, which leaves `user` empty here.
            if (fields[4] != "-")
                request.user = QString::fromUtf8(fields[4]);
            request.scheme = log.scheme;
            byTransaction.emplace(fields[0].toULongLong(), request);
        }
    }
    QList<Request> all;
    for (const auto &[transaction, request] : byTransaction)
        all << request;
    return all;
}

int SquidProxy::requestCount(const QByteArray &method, int status) const
{
    const QList<Request> all = requests();
    return int(std::count_if(all.cbegin(), all.cend(), [&](const Request &request) {
        // An empty method and a status of 0 each match everything, so an empty method with 407
        // counts all challenges.
        return (method.isEmpty() || request.method == method) && (status == 0 || request.status == status);
    }));
}

QList<QByteArray> SquidProxy::schemesSeen() const
{
    QList<QByteArray> schemes;
    // In order of first use: Negotiate, Negotiate, Basic gives Negotiate, Basic. Requests without
    // the header are left out, while unknown schemes show up as "other".
    for (const Request &request : requests()) {
        if (!request.scheme.isEmpty() && !schemes.contains(request.scheme))
            schemes << request.scheme;
    }
    return schemes;
}

} // namespace corvane::test
