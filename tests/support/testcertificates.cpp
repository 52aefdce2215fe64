/*
 * Drives the openssl command line tool to make two authorities and a set of server certificates in
 * a temporary folder, and rearranges the process's mounts so that a folder can stand in for the
 * system's certificate store. create() runs one openssl command after another through run() and
 * has to succeed before certificate(), key() or trustedStore() give anything useful. The mount
 * functions are independent of the class and report through an error string: first
 * enterPrivateMountNamespace(), then replaceSystemCertificates() with the store folder that
 * create() filled.
 */
#include "testcertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace corvane::test {

namespace {

// Indexed by TestCertificates::Kind, so the order must follow the enum: Expired is 2 and picks
// "expired.pem". A new kind needs its file name at the same position.
const char *const kCertificateFiles[] = {"good.pem", "wrongname.pem", "expired.pem", "unknown.pem", "self.pem"};

// A file that cannot be opened reads as empty, from which certificate() and key() build null
// objects.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// For the existing control files under /proc: there is no O_CREAT, so a missing file is an error
// and is not made.
bool writeFile(const char *path, const QByteArray &bytes)
{
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0)
        return false;
    // All bytes go in a single write, since the kernel takes an id map in one write only and
    // refuses a second.
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return ok;
}

// Reads errno, so call it right after the system call that failed, before another call can change
// it.
QString systemError(const char *what)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

// Runs in the temporary folder, which is why create() can pass bare file names such as
// "server.csr". On failure m_error holds the full command line and what openssl printed.
bool TestCertificates::run(const QStringList &arguments)
{
    QProcess openssl;
    openssl.setWorkingDirectory(m_dir.path());
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    // waitForFinished() is also false when openssl could not be started, so a machine without it
    // ends up here too.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        m_error = QStringLiteral("openssl ") + arguments.join(u' ') + QStringLiteral(": ") + openssl.errorString()
            + u' ' + QString::fromLocal8Bit(openssl.readAll());
        return false;
    }
    return true;
}

// The steps at the end are chained with &&, so the first failure stops the rest. Their order
// matters: both authorities and server.csr must exist before sign() uses them, and the store
// folder before the authority is copied in and rehash makes the hash link that OpenSSL looks it up
// by.
bool TestCertificates::create(const QString &extraName)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString dir = m_dir.path() + u'/';
    // Without -nodes openssl would ask for a passphrase to encrypt the key, and nobody is there to
    // type one.
    const QStringList ecKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                               QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // Makes <name>.key and a self-signed <name>.pem. CA:TRUE and keyCertSign are what allow a
    // client to accept it as the issuer of another certificate.
    const auto authority = [&](const QString &name, const QString &subject) {
        return run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                   + QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
                                 name + QStringLiteral(".pem"), QStringLiteral("-days"), QStringLiteral("2"),
                                 QStringLiteral("-subj"), subject, QStringLiteral("-addext"),
                                 QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                                 QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
    };
    // Used twice: in good.cnf for the signed certificates and directly as an extension of the
    // self-signed one. With the extra name "a.test" it reads
    // subjectAltName=DNS:localhost,DNS:a.test,IP:127.0.0.1.
    const QString names = QStringLiteral("subjectAltName=DNS:localhost,DNS:%1,IP:127.0.0.1").arg(extraName);
    QFile good(dir + QStringLiteral("good.cnf"));
    QFile other(dir + QStringLiteral("other.cnf"));
    if (!good.open(QIODevice::WriteOnly) || !other.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write the extension files");
        return false;
    }
    good.write(names.toLatin1() + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    other.write("subjectAltName=DNS:other.example\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    // Closing flushes the buffered text to disk; openssl, another process, would otherwise find
    // the files empty.
    good.close();
    other.close();

    // Signs the same server.csr each time, so the results differ in issuer, names or validity but
    // share the key in server.key. That is why key() needs no kind.
    const auto sign = [&](const QString &out, const QString &ca, const QString &extensions, const QString &days) {
        return run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                    QStringLiteral("-CA"), ca + QStringLiteral(".pem"), QStringLiteral("-CAkey"),
                    ca + QStringLiteral(".key"), QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), out,
                    QStringLiteral("-days"), days, QStringLiteral("-extfile"), extensions});
    };
    // A negative validity ends the certificate a day before it begins: expired from the start.
    return authority(QStringLiteral("ca"), QStringLiteral("/CN=Corvane Test Authority"))
        && authority(QStringLiteral("stranger"), QStringLiteral("/CN=Nobody Trusts This Authority"))
        && run(QStringList{QStringLiteral("req")} + ecKey
               + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                             QStringLiteral("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost")})
        && sign(QStringLiteral("good.pem"), QStringLiteral("ca"), QStringLiteral("good.cnf"), QStringLiteral("2"))
        && sign(QStringLiteral("wrongname.pem"), QStringLiteral("ca"), QStringLiteral("other.cnf"), QStringLiteral("2"))
        && sign(QStringLiteral("expired.pem"), QStringLiteral("ca"), QStringLiteral("good.cnf"), QStringLiteral("-1"))
        && sign(QStringLiteral("unknown.pem"), QStringLiteral("stranger"), QStringLiteral("good.cnf"),
                QStringLiteral("2"))
        && run({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-key"), QStringLiteral("server.key"),
                QStringLiteral("-out"), QStringLiteral("self.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"), names})
        && QDir(dir).mkdir(QStringLiteral("store"))
        && QFile::copy(dir + QStringLiteral("ca.pem"), dir + QStringLiteral("store/corvane-test-authority.pem"))
        && run({QStringLiteral("rehash"), QStringLiteral("store")});
}

QSslCertificate TestCertificates::certificate(Kind kind) const
{
    return QSslCertificate(readAll(m_dir.filePath(QString::fromLatin1(kCertificateFiles[kind]))));
}

// The algorithm has to be named and must match ecKey in create(): with another one the key would
// load as null.
QSslKey TestCertificates::key() const
{
    return QSslKey(readAll(m_dir.filePath(QStringLiteral("server.key"))), QSsl::Ec);
}

bool enterPrivateMountNamespace(QString *error)
{
    if (::unshare(CLONE_NEWNS) != 0) {
        // Only a lack of privilege leads to the detour through a user namespace; other errors are
        // reported as they are.
        if (errno != EPERM) {
            *error = systemError("unshare(CLONE_NEWNS)");
            return false;
        }
        // Not root: become root of a user namespace of our own, which may have its own mounts.
        const uid_t uid = ::getuid();
        // Both ids are taken before unshare: inside the new user namespace they read as the
        // overflow id until the maps are written.
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            *error = systemError("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
            return false;
        }
        // The order counts: without privilege the kernel accepts gid_map only after setgroups is
        // denied. For user 1000 the map is "0 1000 1": id 0 inside is id 1000 outside, for a range
        // of one id.
        if (!writeFile("/proc/self/setgroups", "deny")
            || !writeFile("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1")
            || !writeFile("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1")) {
            *error = systemError("user namespace mapping");
            return false;
        }
    }
    // Nothing mounted from here on may reach the rest of the machine.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *error = systemError("making / private");
        return false;
    }
    return true;
}

bool replaceSystemCertificates(const QString &folder, QString *error)
{
    // The bind mount covers the machine's store and adds nothing to it: while it lasts, only the
    // authorities in the folder are found there.
    if (::mount(QFile::encodeName(folder).constData(), "/etc/ssl/certs", nullptr, MS_BIND, nullptr) != 0) {
        *error = systemError("bind-mounting the test store on /etc/ssl/certs");
        return false;
    }
    return true;
}

} // namespace corvane::test
