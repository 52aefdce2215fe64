/*
 * Runs the regserver program as a child process and checks it from outside: by its replies over
 * plain TCP and TLS, its log, its exit codes and the SQLite file it leaves. Requests are built as
 * raw bytes so that a test can break them at a chosen place, and replies are split just into
 * status, head and body. The openssl tool makes one set of certificates before the first test,
 * while each test and data row gets a new folder and database path. A typical test starts a server
 * on that path, exchanges a request, then reads the rows through a connection of its own. It needs
 * Linux for /proc and prlimit().
 */
#include "log.h"
#include "net/internettransfer.h"
#include "net/requestbody.h"
#include "requests.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::test {

namespace {

// REGSERVER_PATH has to come from the build as a string literal, since QStringLiteral accepts
// nothing else.
const QString kRegserver = QStringLiteral(REGSERVER_PATH);
// The answer to a request that was good but could not be stored. A request refused for its own
// faults must carry another text, which refusals() checks.
constexpr char kNotProcessed[] = "Unable to send registration info.";
// Tests for other targets replace this text in a finished request, so it must not occur in a body
// built by plainBody().
constexpr char kPath[] = "/scripts/swreg.asp";

// This order is used both to build bodies and to select columns. A stored row has the time at
// index 0, so the value of kKeys[i] is at i + 1: "Name" is kKeys[2], and the tests look for it at
// rows[0][3].
const QStringList &kKeys = expectedRequestKeys();

// A plain registration body with one name, every other field empty.
QByteArray plainBody(const QByteArray &name = "Ann+Lee")
{
    // The name goes in as it is, without escaping. Callers pass it already form-encoded, as
    // "Ann+Lee" for "Ann Lee", or broken by intent, as "Ann&Bob".
    QByteArray body;
    for (const QString &key : kKeys)
        body += (body.isEmpty() ? "" : "&") + key.toLatin1() + '=' + (key == u"Name" ? name : QByteArray());
    return body;
}

// The blank line that ends the head follows extraHeaders directly, so each extra header must bring
// its own "\r\n". Content-Length is counted from the body given here: a test that changes the body
// has to do so before this call, or the length no longer fits.
QByteArray postRequest(const QByteArray &body, const QByteArray &extraHeaders = {})
{
    return "POST " + QByteArray(kPath) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
         + "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + QByteArray::number(body.size())
         + "\r\n" + extraHeaders + "\r\n" + body;
}

// What came back on one connection. The defaults are those of a failed connect: no status, no
// bytes, and closed false, so a test that wants the server to close fails on them.
struct Reply
{
    // Stays 0 when no complete head with an HTTP/1.1 status line arrived, which is how a dropped
    // connection is told from a refusal.
    int status = 0;
    // Ends before the blank line, so the last header stands here without its "\r\n".
    QByteArray head;
    QByteArray body;
    bool closed = false;  // the server ended the connection
};

Reply parseReply(const QByteArray &bytes, bool closed)
{
    Reply reply;
    reply.closed = closed;
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    // An incomplete head leaves status, head and body at their defaults even if some bytes came,
    // but closed is already set. A dropped connection thus reads as closed with status 0.
    if (end < 0)
        return reply;
    reply.head = bytes.left(end);
    reply.body = bytes.mid(end + 4);
    // "HTTP/1.1 200 OK" splits into "HTTP/1.1", "200" and "OK". The protocol is compared too, so a
    // reply that names another version counts as status 0.
    const QList<QByteArray> statusLine = reply.head.split('\r').constFirst().split(' ');
    if (statusLine.size() >= 2 && statusLine[0] == "HTTP/1.1")
        reply.status = statusLine[1].toInt();
    return reply;
}

// Reads until the server closes the connection or the time is up.
Reply readReply(QTcpSocket &socket, int timeoutMs = 5000)
{
    QByteArray bytes;
    QElapsedTimer clock;
    clock.start();
    // A complete reply does not end the loop, just the close or the time limit does. That is what
    // makes the closed flag a statement about the server, and why a connection left open costs a
    // test the whole timeoutMs.
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < timeoutMs) {
        socket.waitForReadyRead(int(timeoutMs - clock.elapsed()));
        bytes += socket.readAll();
    }
    // The reply and the close may both have arrived while the request was still being written. The
    // loop is then not entered at all, and the bytes are waiting in the socket's buffer.
    bytes += socket.readAll();
    return parseReply(bytes, socket.state() != QAbstractSocket::ConnectedState);
}

Reply exchange(quint16 port, const QByteArray &request, int timeoutMs = 5000)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // The default reply has closed false and status 0, so a failed connect cannot pass for a
    // connection that the server dropped.
    if (!socket.waitForConnected(3000))
        return {};
    socket.write(request);
    // The result is left unchecked because a server that refuses early may close before it has
    // taken the whole request, and the reply is wanted in that case too. What is still buffered
    // goes out while readReply() waits.
    socket.waitForBytesWritten(3000);
    return readReply(socket, timeoutMs);
}

// regserver on a free port, stopped when this goes.
class ServerProcess
{
public:
    // Asks with SIGTERM first and kills after three seconds. The last wait is for the killed
    // process, since a QProcess destroyed while its process runs prints a warning and has to end
    // it itself. Tests use the end of a scope to be sure that one server is gone before the next
    // starts.
    ~ServerProcess()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }

    // Passes port 0 and learns the real port from the first line on standard output, so servers
    // started side by side do not collide. True means that this line has come and a test may
    // connect; a server that exits early or prints something else gives false.
    bool start(const QString &dbPath, const QStringList &extra = {})
    {
        // A usual umask, so that the modes the server gives its files are its own choice.
        m_process.setChildProcessModifier([] { ::umask(022); });
        m_process.start(kRegserver, QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--db"), dbPath} + extra);
        if (!m_process.waitForStarted(5000))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (!m_process.canReadLine() && clock.elapsed() < 5000)
            m_process.waitForReadyRead(100);
        const QByteArray line = m_process.readLine();
        const QByteArray prefix = "listening on 127.0.0.1:";
        // Without the check for the line end, a line cut off by the time limit would give a wrong
        // but plausible port.
        if (!line.startsWith(prefix) || !line.endsWith('\n'))
            return false;
        bool ok = false;
        m_port = quint16(line.mid(prefix.size()).trimmed().toUInt(&ok));
        return ok && m_port != 0;
    }

    quint16 port() const { return m_port; }
    bool running() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }
    // What the server has logged so far.
    QByteArray log()
    {
        // Each read returns just what is new, so the pieces are gathered in m_log. QProcess
        // collects output while events run or one of its wait functions does; a test that expects
        // a line later on has to poll with a QTRY macro.
        m_log += m_process.readAllStandardError();
        return m_log;
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_log;
};

// Opens count connections to port and keeps them open without sending anything.
std::vector<std::unique_ptr<QTcpSocket>> silentClients(quint16 port, int count)
{
    // A successful connect needs the kernel's backlog alone, not an accept by the server. The
    // sockets stay open as long as the caller keeps the vector, and a failed connect returns an
    // empty one, which the caller notices by its size.
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < count; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        if (!socket->waitForConnected(3000))
            return {};
        sockets.push_back(std::move(socket));
    }
    return sockets;
}

// The numbers of the file descriptors that process pid has open.
QList<int> openDescriptors(qint64 pid)
{
    QList<int> numbers;
    // The entries are symbolic links, and those of sockets and pipes point to no path that exists.
    // QDir leaves such links out unless QDir::System is given.
    const QStringList entries = QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System);
    for (const QString &entry : entries)
        numbers << entry.toInt();
    // QDir sorts by name, which puts "10" before "2".
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// Runs openssl in folder; false with its messages in error.
bool openssl(const QString &folder, const QStringList &arguments, QString &error)
{
    QProcess process;
    // The steps name their files without a folder, so they are read and written where the process
    // runs.
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // This also catches an openssl that cannot be started: the wait fails, and errorString() gives
    // the reason while the output is empty.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error = QStringLiteral("openssl %1: %2 %3").arg(arguments.join(u' '), process.errorString(),
                                                        QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

// A root CA, an intermediate CA under it, and server certificates from the intermediate for
// "localhost" and 127.0.0.1: server.pem (leaf and intermediate) with server.key, expired.pem
// with the same key, and other.key, a key of no certificate. EC keys, since they are quick to make.
// Two that OpenSSL refuses here: short.pem with short.key, a 1024-bit RSA key; sha1.pem, the leaf
// signed with SHA-1, with server.key.
bool makeCertificates(const QString &folder, QString &error)
{
    // "-nodes" writes the keys without a passphrase, so neither the later openssl steps nor the
    // server stops to ask for one.
    const QStringList ecKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                               QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // Comparing the size makes a short write count as a failure, instead of leaving a cut file for
    // openssl to stumble over.
    const auto write = [&](const QString &name, const QByteArray &text) {
        QFile file(folder + u'/' + name);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    const auto concatenate = [&](const QString &name, const QStringList &parts) {
        QByteArray text;
        for (const QString &part : parts) {
            QFile file(folder + u'/' + part);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            text += file.readAll();
        }
        return write(name, text);
    };
    // "x509 -req" takes its extensions from these files. Without CA:TRUE and keyCertSign the
    // intermediate would not be accepted as an issuer, and the subjectAltName must hold both the
    // name and the address, since https() checks the certificate against each of them.
    if (!write(QStringLiteral("ca.ext"), "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n")
        || !write(QStringLiteral("server.ext"), "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                                                "subjectAltName=DNS:localhost,IP:127.0.0.1\n")) {
        error = QStringLiteral("cannot write the extension files");
        return false;
    }
    // The order matters, since steps read what earlier ones wrote: the root signs inter.csr, and
    // the intermediate then signs server.csr three times, for leaf.pem, expired-leaf.pem and
    // sha1-leaf.pem. All three hold the same public key, which is why server.key fits each.
    const QList<QStringList> steps = {
        QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
            + QStringList{QStringLiteral("-keyout"), QStringLiteral("root.key"), QStringLiteral("-out"), QStringLiteral("root.pem"),
                          QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-subj"), QStringLiteral("/CN=Regserver Test Root"),
                          QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                          QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
        QStringList{QStringLiteral("req")} + ecKey
            + QStringList{QStringLiteral("-keyout"), QStringLiteral("inter.key"), QStringLiteral("-out"), QStringLiteral("inter.csr"),
                          QStringLiteral("-subj"), QStringLiteral("/CN=Regserver Test Intermediate")},
        QStringList{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("inter.csr"),
                    QStringLiteral("-CA"), QStringLiteral("root.pem"), QStringLiteral("-CAkey"), QStringLiteral("root.key"),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("30"),
                    QStringLiteral("-extfile"), QStringLiteral("ca.ext"), QStringLiteral("-out"), QStringLiteral("inter.pem")},
        QStringList{QStringLiteral("req")} + ecKey
            + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"), QStringLiteral("server.csr"),
                          QStringLiteral("-subj"), QStringLiteral("/CN=localhost")},
        QStringList{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                    QStringLiteral("-CA"), QStringLiteral("inter.pem"), QStringLiteral("-CAkey"), QStringLiteral("inter.key"),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("30"),
                    QStringLiteral("-extfile"), QStringLiteral("server.ext"), QStringLiteral("-out"), QStringLiteral("leaf.pem")},
        // Valid until a day before it was made.
        QStringList{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                    QStringLiteral("-CA"), QStringLiteral("inter.pem"), QStringLiteral("-CAkey"), QStringLiteral("inter.key"),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("-1"),
                    QStringLiteral("-extfile"), QStringLiteral("server.ext"), QStringLiteral("-out"), QStringLiteral("expired-leaf.pem")},
        QStringList{QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"), QStringLiteral("-pkeyopt"),
                    QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-out"), QStringLiteral("other.key")},
        // What OpenSSL's default security level refuses: a 1024-bit RSA key, a SHA-1 signature.
        QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:1024"),
                    QStringLiteral("-nodes"), QStringLiteral("-keyout"), QStringLiteral("short.key"), QStringLiteral("-out"),
                    QStringLiteral("short.pem"), QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=localhost")},
        QStringList{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-sha1"), QStringLiteral("-in"),
                    QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("inter.pem"), QStringLiteral("-CAkey"),
                    QStringLiteral("inter.key"), QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("30"),
                    QStringLiteral("-extfile"), QStringLiteral("server.ext"), QStringLiteral("-out"), QStringLiteral("sha1-leaf.pem")},
    };
    for (const QStringList &step : steps) {
        if (!openssl(folder, step, error))
            return false;
    }
    // The leaf has to come first, because a server presents the first certificate of such a file
    // as its own and the rest as its chain. The root is left out: the client must have it already,
    // as the one it trusts.
    if (!concatenate(QStringLiteral("server.pem"), {QStringLiteral("leaf.pem"), QStringLiteral("inter.pem")})
        || !concatenate(QStringLiteral("expired.pem"), {QStringLiteral("expired-leaf.pem"), QStringLiteral("inter.pem")})
        || !concatenate(QStringLiteral("sha1.pem"), {QStringLiteral("sha1-leaf.pem"), QStringLiteral("inter.pem")})) {
        error = QStringLiteral("cannot join the certificate files");
        return false;
    }
    return true;
}

// The result of one TLS attempt. When encrypted is false, no request was sent and reply holds its
// defaults, so errors is the place to look for the cause.
struct TlsReply
{
    bool encrypted = false;
    QList<QSslError> errors;
    Reply reply;
};

// One request over TLS to 127.0.0.1:port, trusting only the given certificates and checking
// the certificate against peerName.
TlsReply tlsExchange(quint16 port, const QByteArray &request, const QList<QSslCertificate> &trusted,
                     const QString &peerName = QStringLiteral("localhost"))
{
    TlsReply result;
    QSslSocket socket;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Replaces the system's list of authorities, so the outcome does not depend on what the
    // machine trusts.
    configuration.setCaCertificates(trusted);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket.setSslConfiguration(configuration);
    // The handler records the errors and does not call ignoreSslErrors(), so a certificate error
    // still ends the handshake and encrypted stays false. It writes into result, which is declared
    // before the socket and therefore outlives it.
    QObject::connect(&socket, &QSslSocket::sslErrors, [&](const QList<QSslError> &errors) { result.errors = errors; });
    // The address is fixed and peerName serves the certificate check, so "localhost" can be
    // checked without looking the name up.
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port, peerName);
    result.encrypted = socket.waitForEncrypted(5000);
    if (result.encrypted) {
        socket.write(request);
        result.reply = readReply(socket);
    }
    return result;
}

QString describe(const QList<QSslError> &errors)
{
    QStringList texts;
    for (const QSslError &error : errors)
        texts << error.errorString();
    return texts.join(QStringLiteral("; "));
}

// User and system CPU time that process pid has used so far.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // Fields 14 and 15, counted after the command name in parentheses (which may hold blanks).
    const QByteArray line = stat.readAll();
    // For "42 (reg) S 1 ..." the text after ") " starts at the state, which is field 3. Fields 14
    // and 15 are thus at indexes 11 and 12. The last parenthesis is searched for, because the
    // command name may hold one itself.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // The values are in clock ticks: with 100 ticks a second, 150 user and 50 system ticks make
    // 2.0 seconds.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

int modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Keeps the permission bits together with setuid, setgid and sticky, and drops the file type:
    // 0100600 becomes 0600. The -1 for a failed stat() equals no mode, so a missing file fails the
    // comparison.
    return int(st.st_mode & 07777);
}

struct Listing
{
    int exitCode = -1;
    QString out;
};

Listing list(const QString &dbPath)
{
    QProcess process;
    process.start(kRegserver, {QStringLiteral("--list"), QStringLiteral("--db"), dbPath});
    process.waitForFinished(10000);
    // A crash becomes -1, so it cannot be mistaken for the exit codes 0 and 1 that the tests
    // compare with.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput())};
}

// The stored rows, each as its time followed by the nineteen values in the order of kKeys.
QList<QStringList> storedRows(const QString &dbPath)
{
    QList<QStringList> rows;
    // A missing file counts as no rows. Tests that nothing was stored therefore hold whether or
    // not the server got as far as making the database.
    if (!QFile::exists(dbPath))
        return rows;
    // Connection names are shared by the whole process, so each call takes a fresh one.
    const QString connection = QUuid::createUuid().toString();
    {
        // The database object and the query live in this inner block because both must be gone
        // before removeDatabase(), which otherwise warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(dbPath);
        // Read-only, so that looking cannot create or change what is being tested. The timeout
        // lets the query wait for up to five seconds while the server holds a lock.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery query(db);
            // Ordering by id makes the rows comparable by position, which
            // concurrentAndSequentialClients() depends on. The column names are the request keys
            // themselves.
            if (query.exec(QStringLiteral("SELECT received_utc, %1 FROM registrations ORDER BY id").arg(kKeys.join(u','))))
                while (query.next()) {
                    QStringList row;
                    // Runs up to and including kKeys.size(), because the time comes before the
                    // values: 19 keys give the columns 0 to 19.
                    for (int i = 0; i <= kKeys.size(); ++i)
                        row << query.value(i).toString();
                    rows << row;
                }
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return rows;
}

} // namespace

// Qt Test runs initTestCase() once and init() before each test function and again before each data
// row. A slot ending in _data fills the table for the function named like it. QVERIFY and QCOMPARE
// return from the function they stand in, so the helpers above report failures by their return
// values instead.
class TestRegserver : public QObject
{
    Q_OBJECT

private slots:
    // If this fails, Qt Test runs none of the tests, so a missing or unsuitable openssl tool stops
    // the plain HTTP tests as well.
    void initTestCase()
    {
        m_certificates = std::make_unique<QTemporaryDir>();
        QVERIFY(m_certificates->isValid());
        QString error;
        QVERIFY2(makeCertificates(m_certificates->path(), error), qPrintable(error));
        m_root = QSslCertificate::fromPath(m_certificates->filePath(QStringLiteral("root.pem")));
        // fromPath() returns an empty list when it can read nothing. Caught here, that does not
        // turn up later as a puzzling handshake error.
        QCOMPARE(m_root.size(), 1);
    }

    void init()
    {
        // Replacing the pointer removes the folder of the test before.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // Just a path: the file does not exist until a server or a test makes it.
        m_db = m_dir->filePath(QStringLiteral("registrations.sqlite"));
    }

    void roundTrip()
    {
        ServerProcess server;
        QVERIFY(server.start(m_db));

        // Everything a form decoder can get wrong: escaped separators, "+" for a blank, a
        // Windows-1252 byte, a line break, and an empty value.
        const QByteArray body =
            "Product=Lumora-10&Version=2.00&Name=Zo%EB+%26+Co&Company=A%2BB%3DC+100%25&Address=&Address2=+"
            "&City=K%F6ln&State=NRW&Zip=50667&Country=Germany&Email=zoe%40example.com&Phone=%2B49+221"
            "&Fax=&Serial=12345&Vendor=Direct&Windows={Choose+One}&HMI=V-20&PLC=Fix%A9+7.0"
            "&App=first+line%0D%0Asecond+line+%A9%0D%0A+indented";
        const Reply reply = exchange(server.port(), postRequest(body));
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.closed);
        QVERIFY(reply.head.contains("\r\nContent-Type: text/plain; charset=utf-8"));
        // The name came in as the single byte %EB and goes back as the two bytes C3 AB, since the
        // reply is declared as UTF-8.
        QCOMPARE(QString::fromUtf8(reply.body), QStringLiteral("Thanks for registering, Zoë & Co"));

        // "A%2BB%3DC+100%25" must become "A+B=C 100%", which works just when "+" is turned into a
        // blank before the escapes are decoded. The other order would turn the escaped plus into a
        // blank too. Address2 shows that a value of one blank is not trimmed to an empty one.
        const QStringList expected = {
            QStringLiteral("Lumora-10"), QStringLiteral("2.00"), QStringLiteral("Zoë & Co"), QStringLiteral("A+B=C 100%"),
            QString(), QStringLiteral(" "), QStringLiteral("Köln"), QStringLiteral("NRW"), QStringLiteral("50667"),
            QStringLiteral("Germany"), QStringLiteral("zoe@example.com"), QStringLiteral("+49 221"), QString(),
            QStringLiteral("12345"), QStringLiteral("Direct"), QStringLiteral("{Choose One}"), QStringLiteral("V-20"),
            QStringLiteral("Fix© 7.0"), QStringLiteral("first line\r\nsecond line ©\r\n indented"),
        };
        const QList<QStringList> rows = storedRows(m_db);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].mid(1), expected);
        const QDateTime received = QDateTime::fromString(rows[0][0], Qt::ISODateWithMs);
        // A time written without a zone would parse as local time, so the check for UTC also
        // covers how the server writes it.
        QVERIFY2(received.isValid() && received.timeSpec() == Qt::UTC, qPrintable(rows[0][0]));
        QVERIFY(qAbs(received.secsTo(QDateTime::currentDateTimeUtc())) < 60);

        const Listing listing = list(m_db);
        QCOMPARE(listing.exitCode, 0);
        // Later lines of a value start under its first character: two blanks, the padded key and
        // the opening quote take 13 columns. " indented" keeps its own blank and so starts after
        // 14. The stored "\r\n" is listed as a plain line break.
        QCOMPARE(listing.out, QStringLiteral("Registration 1, received ") + rows[0][0] + QStringLiteral("\n") + QStringLiteral(
            "  Product:  \"Lumora-10\"\n"
            "  Version:  \"2.00\"\n"
            "  Name:     \"Zoë & Co\"\n"
            "  Company:  \"A+B=C 100%\"\n"
            "  Address:  \"\"\n"
            "  Address2: \" \"\n"
            "  City:     \"Köln\"\n"
            "  State:    \"NRW\"\n"
            "  Zip:      \"50667\"\n"
            "  Country:  \"Germany\"\n"
            "  Email:    \"zoe@example.com\"\n"
            "  Phone:    \"+49 221\"\n"
            "  Fax:      \"\"\n"
            "  Serial:   \"12345\"\n"
            "  Vendor:   \"Direct\"\n"
            "  Windows:  \"{Choose One}\"\n"
            "  HMI:      \"V-20\"\n"
            "  PLC:      \"Fix© 7.0\"\n"
            "  App:      \"first line\n"
            "             second line ©\n"
            "              indented\"\n"));
    }

    // The program's own encoder and transfer against the server: what the user typed is what
    // is stored, and the reply is the one the program takes for success.
    void programRegistersThroughServer()
    {
        ServerProcess server;
        QVERIFY(server.start(m_db));

        Registration values;
        values.swName = QStringLiteral("Nextra-30");
        // The euro sign is in Windows-1252 but not in Latin-1, so a Latin-1 conversion on either
        // side would lose it.
        values.fields = {QStringLiteral("Ann & Bob = 100% + €"), QStringLiteral("Acme"), QStringLiteral("1 Main St"),
                         QStringLiteral(" "), QStringLiteral("Springfield"), QStringLiteral("IL"), QStringLiteral("62701"),
                         QStringLiteral("USA"), QStringLiteral("ann@example.com"), QStringLiteral("555-0100"), QString(),
                         QStringLiteral("3.10"), QStringLiteral("N-77"), QStringLiteral("Dealer")};
        values.windows = QStringLiteral("Windows 11");
        values.hmi = QStringLiteral("{Choose One}");
        values.plc = QStringLiteral("Ctrl©");
        values.app = QStringLiteral("Two lines\r\nwith tab\there");

        InternetTransfer transfer;
        // The spy has to be connected before Execute(), or an early state change could be missed.
        QSignalSpy states(&transfer, &InternetTransfer::StateChanged);
        QVERIFY(transfer.Execute(registrationUrl(QStringLiteral("127.0.0.1:%1").arg(server.port())), QStringLiteral("POST"),
                                 encodeRequestBody(values), QString::fromLatin1(kRequestHeader)));
        // Waits for an end of any kind and compares it afterwards, so a failed transfer is
        // reported when it happens and not after ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!states.isEmpty() && isTransferEnd(states.last().at(0).value<TransferState>()), 10000);
        QCOMPARE(states.last().at(0).value<TransferState>(), TransferState::ResponseCompleted);
        QCOMPARE(transfer.GetChunk(1024), QStringLiteral("Thanks for registering, Ann & Bob = 100% + €"));

        // Registration::fields has another order than the request. Index 11, "3.10", is stored
        // second as Version, while 12 and 13 come after the fax number at index 10, as Serial and
        // Vendor.
        const QStringList expected = {values.swName, values.fields[11], values.fields[0], values.fields[1],
                                      values.fields[2], values.fields[3], values.fields[4], values.fields[5],
                                      values.fields[6], values.fields[7], values.fields[8], values.fields[9],
                                      values.fields[10], values.fields[12], values.fields[13], values.windows,
                                      values.hmi, values.plc, values.app};
        const QList<QStringList> rows = storedRows(m_db);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].mid(1), expected);
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");

        const QByteArray body = plainBody();
        // Replacements in a finished request touch the head alone, so the Content-Length that
        // postRequest() counted still fits the body.
        QTest::addRow("other path") << QByteArray(postRequest(body).replace(kPath, "/scripts/other.asp")) << 404;
        QTest::addRow("query string") << QByteArray(postRequest(body).replace(kPath, "/scripts/swreg.asp?x=1")) << 404;
        QTest::addRow("GET") << QByteArray("GET /scripts/swreg.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << 405;
        QTest::addRow("text body")
            << QByteArray(postRequest(body).replace("application/x-www-form-urlencoded", "text/plain")) << 415;
        QTest::addRow("no content type")
            << QByteArray(postRequest(body).replace("Content-Type: application/x-www-form-urlencoded\r\n", "")) << 415;
        // Without a length there is no body, whatever follows the head.
        QTest::addRow("no length")
            << QByteArray("POST /scripts/swreg.asp HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n" + body)
            << 400;
        // The true length is already in the head, and this adds a 5. The two would end the body at
        // different places, so the server has to refuse instead of picking one.
        QTest::addRow("two lengths that disagree")
            << postRequest(body, "Content-Length: 5\r\n") << 400;
        QTest::addRow("bad escape") << postRequest(plainBody("Ann%G0")) << 400;
        // The body ends with "App=", so this gives App the value "%4", an escape that lacks its
        // second digit.
        QTest::addRow("cut escape") << postRequest(plainBody() + "%4") << 400;
        // The field is taken out before the length is counted, so the request is well formed as
        // HTTP and fails for the missing key.
        QTest::addRow("missing field") << postRequest(QByteArray(body).replace("&Fax=", "")) << 400;
        // The body becomes "Name=Ann&Bob&Company=", in which "Bob" is a pair without "=". This is
        // what a client sends that forgets to escape the name.
        QTest::addRow("unescaped ampersand") << postRequest(plainBody("Ann&Bob")) << 400;
        QTest::addRow("field twice") << postRequest(body + "&Name=Bob") << 400;
        QTest::addRow("pair without =") << postRequest(body + "&Note") << 400;
        QTest::addRow("empty body") << postRequest(QByteArray()) << 400;
        // The head has no end, so the server must refuse on the bytes received so far instead of
        // waiting for the blank line.
        QTest::addRow("head beyond limit")
            << QByteArray("POST /scripts/swreg.asp HTTP/1.1\r\nX-Filler: " + QByteArray(70 * 1024, 'x')) << 413;
        // Sent whole: the refusal still reaches a client that is busy writing.
        QTest::addRow("body beyond limit") << postRequest(plainBody(QByteArray(200 * 1024, 'a'))) << 413;
        // Twenty chunks of 0x1000 bytes make 81920 bytes. No length is announced up front, so the
        // server has to add up the chunks as they come.
        QTest::addRow("chunked body beyond limit")
            << QByteArray("POST /scripts/swreg.asp HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n" + QByteArray("1000\r\n" + QByteArray(0x1000, 'a') + "\r\n").repeated(20)
                          + "0\r\n\r\n")
            << 413;
    }

    void refusals()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);

        ServerProcess server;
        // Shorter than the five seconds that exchange() waits. If the server wrongly waits for
        // more input, its own time limit strikes first and the test shows an unexpected status
        // instead of a silent client timeout.
        QVERIFY(server.start(m_db, {QStringLiteral("--read-timeout-ms"), QStringLiteral("3000")}));
        const Reply reply = exchange(server.port(), request);
        QCOMPARE(reply.status, status);
        QVERIFY(reply.closed);
        QVERIFY(!reply.body.isEmpty());
        QVERIFY(reply.body != kNotProcessed);
        QVERIFY(!reply.body.startsWith("Thanks for registering,"));
        // The head is cut before the final "\r\n", so this also needs another header to follow
        // Content-Length.
        QVERIFY(reply.head.contains("\r\nContent-Length: " + QByteArray::number(reply.body.size()) + "\r\n"));
        // Has to come before the request below, which stores a row.
        QVERIFY(storedRows(m_db).isEmpty());

        // Still serving.
        QCOMPARE(exchange(server.port(), postRequest(plainBody())).status, 200);
    }

    // Requests that are not HTTP: the connection ends at once, with no reply.
    void malformedRequestsAreDropped_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addRow("request line without version") << QByteArray("POST /scripts/swreg.asp\r\n\r\n");
        // One line and no blank line after it. The server has to decide on the request line alone,
        // or it would go on waiting for headers.
        QTest::addRow("HTTP/0.9") << QByteArray("GET /\r\n");
        QTest::addRow("blank in the method") << QByteArray("PO ST /scripts/swreg.asp HTTP/1.1\r\n\r\n");
    }

    void malformedRequestsAreDropped()
    {
        QFETCH(QByteArray, request);

        ServerProcess server;
        QVERIFY(server.start(m_db));
        QElapsedTimer clock;
        clock.start();
        const Reply reply = exchange(server.port(), request);
        QVERIFY(reply.closed);
        QCOMPARE(reply.status, 0);
        QVERIFY2(clock.elapsed() < 3000, QByteArray::number(clock.elapsed()));
        QVERIFY(storedRows(m_db).isEmpty());
        QCOMPARE(exchange(server.port(), postRequest(plainBody())).status, 200);
    }

    // Forms of a good request that clients other than the program use.
    void otherFormsOfARequest_data()
    {
        QTest::addColumn<QByteArray>("request");
        const QByteArray body = plainBody();
        // The chunk size is hexadecimal: a body of 200 bytes would be announced as "c8".
        QTest::addRow("chunked body")
            << QByteArray("POST /scripts/swreg.asp HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n" + QByteArray::number(body.size(), 16) + "\r\n" + body
                          + "\r\n0\r\n\r\n");
        QTest::addRow("absolute target")
            << QByteArray(postRequest(body).replace(kPath, "http://127.0.0.1/scripts/swreg.asp"));
        // The reply must still say HTTP/1.1, because parseReply() reads a status from no other
        // version.
        QTest::addRow("HTTP/1.0") << QByteArray(postRequest(body).replace("HTTP/1.1", "HTTP/1.0"));
        // Nothing answers 100 Continue: a client sends its body after its own short wait.
        QTest::addRow("expect continue") << postRequest(body, "Expect: 100-continue\r\n");
        // One request a connection: a second one on it is not read.
        QTest::addRow("two requests") << postRequest(body) + postRequest(plainBody("Other"));
    }

    void otherFormsOfARequest()
    {
        QFETCH(QByteArray, request);

        ServerProcess server;
        QVERIFY(server.start(m_db));
        const Reply reply = exchange(server.port(), request);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, QByteArray("Thanks for registering, Ann Lee"));
        QVERIFY(reply.closed);
        const QList<QStringList> rows = storedRows(m_db);
        // For "two requests" this shows that the second registration, for "Other", was not stored.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][3], QStringLiteral("Ann Lee"));
    }

    // The database cannot take the row: the program must hear the not-processed answer, and the
    // server must store again once the database is usable.
    void unwritableDatabase_data()
    {
        // The obstacle is what stands in the way and db is the path given to the server, both
        // relative to the test's folder. In the first row the obstacle is the parent of the
        // database, in the other two it is the database path itself.
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QString>("db");
        QTest::addRow("folder under a file") << QStringLiteral("file") << QStringLiteral("file/registrations.sqlite");
        QTest::addRow("path is a folder") << QStringLiteral("dir") << QStringLiteral("dir");
        QTest::addRow("not a database") << QStringLiteral("junk.sqlite") << QStringLiteral("junk.sqlite");
    }

    void unwritableDatabase()
    {
        QFETCH(QString, obstacle);
        QFETCH(QString, db);

        const QString obstaclePath = m_dir->filePath(obstacle);
        if (obstacle == u"dir") {
            // The inner folder keeps "dir" from being empty, so a plain removal of the path cannot
            // clear the way for a database file.
            QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("dir/inner"))));
        } else {
            QFile file(obstaclePath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The content matters: SQLite takes an empty file for a new, empty database, but not
            // one whose header is wrong.
            file.write(QByteArray(4096, 'x'));
        }
        const QString dbPath = m_dir->filePath(db);

        ServerProcess server;
        // Starting has to succeed although the database is unusable. The trouble shows first in
        // the answer to a request.
        QVERIFY(server.start(dbPath));
        const Reply refused = exchange(server.port(), postRequest(plainBody()));
        QVERIFY(refused.closed);
        QCOMPARE(refused.body, QByteArray(kNotProcessed));

        // The obstacle goes while the server is running, so the next request works just if the
        // server tries the database again instead of remembering the failure.
        if (obstacle == u"dir")
            QVERIFY(QDir(obstaclePath).removeRecursively());
        else
            QVERIFY(QFile::remove(obstaclePath));
        const Reply stored = exchange(server.port(), postRequest(plainBody("Bob")));
        QCOMPARE(stored.status, 200);
        QCOMPARE(stored.body, QByteArray("Thanks for registering, Bob"));
        const QList<QStringList> rows = storedRows(dbPath);
        // One row and not two: the refused registration was not kept back and stored later. The
        // client was told that it failed and may send it again.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][3], QStringLiteral("Bob"));
    }

    void listingAnUnreadableDatabaseFails()
    {
        QFile file(m_db);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
        // Closing writes out the buffer, so the listing process sees the full content.
        file.close();
        QCOMPARE(list(m_db).exitCode, 1);
    }

    // A client that stops sending is answered and dropped after the read time, and the server
    // goes on serving.
    void slowClients_data()
    {
        QTest::addColumn<QByteArray>("partial");
        QTest::addRow("silent") << QByteArray();
        QTest::addRow("half a head") << QByteArray("POST /scripts/swreg.asp HTTP/1.1\r\nContent-");
        // The five missing bytes are still counted in Content-Length, so the server keeps waiting
        // for them.
        QTest::addRow("half a body") << postRequest(plainBody()).chopped(5);
        // The expected answer is 408 here too. The announced length alone brings no 413, since not
        // one byte of the body has arrived.
        QTest::addRow("body promised beyond the limit")
            << QByteArray("POST /scripts/swreg.asp HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                          "Content-Length: 100000\r\n\r\n");
    }

    void slowClients()
    {
        QFETCH(QByteArray, partial);

        ServerProcess server;
        QVERIFY(server.start(m_db, {QStringLiteral("--read-timeout-ms"), QStringLiteral("300")}));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(socket.waitForConnected(3000));
        QElapsedTimer clock;
        clock.start();
        socket.write(partial);
        // Returns false at once for the silent client, which has nothing to write, so the result
        // is not checked.
        socket.waitForBytesWritten(1000);
        const Reply reply = readReply(socket, 5000);
        QVERIFY(reply.closed);
        QCOMPARE(reply.status, 408);
        // A little less than the 300 ms of the limit, because the server may have started its time
        // at the connect, before the clock here was started.
        QVERIFY(clock.elapsed() >= 250);
        QVERIFY(storedRows(m_db).isEmpty());

        QVERIFY(server.running());
        QCOMPARE(exchange(server.port(), postRequest(plainBody())).status, 200);
    }

    // Clients that connect and send nothing hold a slot each; a newcomer must still be served
    // at once, long before their time runs out.
    void slowClientsDoNotLockOthersOut_data()
    {
        QTest::addColumn<int>("slow");
        QTest::addColumn<bool>("tls");
        QTest::addRow("sixteen") << 16 << false;
        QTest::addRow("sixty") << 60 << false;
        // These clients do not even begin the handshake, so they hold their places before any HTTP
        // is read.
        QTest::addRow("sixteen over TLS") << 16 << true;
    }

    void slowClientsDoNotLockOthersOut()
    {
        QFETCH(int, slow);
        QFETCH(bool, tls);

        ServerProcess server;
        // With 30 seconds of read time, no silent client can time out within the five seconds
        // allowed below. A newcomer served in that time was therefore not helped by an expiry.
        QVERIFY(server.start(m_db, QStringList{QStringLiteral("--read-timeout-ms"), QStringLiteral("30000")}
                                       + (tls ? tlsArguments() : QStringList())));
        // The vector must stay alive to the end of the test, since destroying it closes the
        // connections.
        const auto sockets = silentClients(server.port(), slow);
        QCOMPARE(int(sockets.size()), slow);

        QElapsedTimer clock;
        clock.start();
        const Reply reply = tls ? tlsExchange(server.port(), postRequest(plainBody()), m_root).reply
                                : exchange(server.port(), postRequest(plainBody()), 10000);
        QCOMPARE(reply.status, 200);
        QVERIFY2(clock.elapsed() < 5000, QByteArray::number(clock.elapsed()));
        QCOMPARE(storedRows(m_db).size(), 1);
    }

    // Out of file descriptors, accepting fails until some are free again; the server must
    // neither give up accepting nor spin on the failure meanwhile.
    void acceptsAgainAfterRunningOutOfDescriptors_data()
    {
        QTest::addColumn<bool>("servedBefore");
        QTest::addRow("from the start") << false;
        QTest::addRow("after serving") << true;
    }

    void acceptsAgainAfterRunningOutOfDescriptors()
    {
        QFETCH(bool, servedBefore);
#ifdef REGSERVER_SANITIZED
        // UBSan checks an object it has not seen before through a pipe, and out of descriptors
        // it takes that object for corrupt and stops the process.
        QSKIP("the sanitizers' runtime needs file descriptors of its own");
#endif

        ServerProcess server;
        QVERIFY(server.start(m_db));
        if (servedBefore)
            QCOMPARE(exchange(server.port(), postRequest(plainBody("First"))).status, 200);

        // The kernel hands out the lowest free number: a limit at that number leaves none.
        const QList<int> open = openDescriptors(server.pid());
        // An empty list means that /proc could not be read, and the limit worked out from it would
        // be meaningless.
        QVERIFY(!open.isEmpty());
        // With 0, 1, 2, 3 and 5 open this gives 4. A soft limit of 4 allows new descriptors just
        // below 4, and those are taken. Descriptor 5 stays usable, as the limit applies to new
        // ones.
        int lowestFree = 0;
        while (open.contains(lowestFree))
            ++lowestFree;
        struct rlimit files {};
        QCOMPARE(::prlimit(pid_t(server.pid()), RLIMIT_NOFILE, nullptr, &files), 0);
        const struct rlimit normal = files;
        // The hard limit is left alone, so the soft one can be raised again below without special
        // rights.
        files.rlim_cur = rlim_t(lowestFree);
        QCOMPARE(::prlimit(pid_t(server.pid()), RLIMIT_NOFILE, &files, nullptr), 0);

        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(socket.waitForConnected(3000));  // the kernel's backlog takes it
        const double cpuBefore = cpuSeconds(server.pid());
        // Throughout this second the connection sits in the backlog and the server cannot accept
        // it. A loop that retried without a pause would use close to a full second of CPU, well
        // above the 0.3 allowed.
        QTest::qWait(1000);
        const double cpuUsed = cpuSeconds(server.pid()) - cpuBefore;
        QVERIFY2(cpuUsed < 0.3, qPrintable(QStringLiteral("%1 s of CPU in 1 s").arg(cpuUsed)));

        // No new connection is made after this. The server has to return by itself to the one that
        // is still waiting.
        QCOMPARE(::prlimit(pid_t(server.pid()), RLIMIT_NOFILE, &normal, nullptr), 0);
        QElapsedTimer clock;
        clock.start();
        socket.write(postRequest(plainBody("Second")));
        const Reply reply = readReply(socket, 10000);
        QCOMPARE(reply.status, 200);
        QVERIFY2(clock.elapsed() < 5000, QByteArray::number(clock.elapsed()));
        QCOMPARE(storedRows(m_db).size(), servedBefore ? 2 : 1);
    }

    void escapeForLog_data()
    {
        // The C0 controls and DEL turn into the Unicode control pictures: code 0x1B becomes
        // U+241B, 0x07 becomes U+2407, and DEL has U+2421. Other unwanted characters have no
        // picture and are written as their code point in angle brackets.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        QTest::addRow("plain") << QStringLiteral("Zoë & Co, Köln ©") << QStringLiteral("Zoë & Co, Köln ©");
        QTest::addRow("escape sequence") << QStringLiteral("\x1b[2J\x1b]0;title\x07") << QStringLiteral("␛[2J␛]0;title␇");
        QTest::addRow("line breaks and tab") << QStringLiteral("a\r\nb\tc") << QStringLiteral("a␍␊b␉c");
        QTest::addRow("NUL and DEL") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b\x7f"))
                                     << QStringLiteral("a␀b␡");
        QTest::addRow("C1 controls") << QStringLiteral("\u0081\u009b31m") << QStringLiteral("<U+0081><U+009B>31m");
        QTest::addRow("direction override") << QStringLiteral("abc\u202Efed") << QStringLiteral("abc<U+202E>fed");
        // Both characters are surrogate pairs in a QString and have to be judged as one code
        // point. Taken unit by unit, the second would come out as <U+DB40><U+DC01>.
        QTest::addRow("beyond the BMP") << QStringLiteral("\U0001F600 and \U000E0001")
                                        << QStringLiteral("\U0001F600 and <U+E0001>");
        QTest::addRow("lone surrogate") << QString(QChar(0xD800)) << QStringLiteral("<U+D800>");
    }

    void escapeForLog()
    {
        QFETCH(QString, text);
        QFETCH(QString, logged);
        QCOMPARE(regserver::escapeForLog(text), logged);
    }

    // What a client sends must not reach the terminal as control sequences: a log line shows
    // each control character escaped, on one line.
    void logLinesEscapeControlCharacters_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("logged");

        // The bytes 0x81 and 0x9D have no character assigned in Windows-1252. They are expected as
        // the controls U+0081 and U+009D, which the log must then escape.
        QTest::addRow("stored name") << postRequest(plainBody("Ann%1B%5B2J%1B%5D0;owned%07%0D%0ALee%7F%81%9D")) << 200
                                     << QByteArray("\"Ann\u241B[2J\u241B]0;owned\u2407\u240D\u240ALee\u2421<U+0081><U+009D>\"");
        // Here the hostile text is in a field's name. The message that refuses an unknown field
        // quotes that name, so it needs the same escaping as a value.
        QTest::addRow("refused field") << postRequest(plainBody() + "&X%1B%5B31m=1") << 400
                                       << QByteArray("X\u241B[31m");
    }

    void logLinesEscapeControlCharacters()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, logged);

        ServerProcess server;
        QVERIFY(server.start(m_db));
        QCOMPARE(exchange(server.port(), request).status, status);
        // The log line and the reply travel by different ways and may arrive in either order, so
        // the log is polled.
        QTRY_VERIFY2_WITH_TIMEOUT(server.log().contains(logged), server.log().constData(), 5000);
        const QByteArray log = server.log();
        // Of the bytes below 0x20 just the line feed that ends a log line may occur, so a tab or
        // carriage return fails as well.
        for (const char c : log)
            QVERIFY2(uchar(c) >= 0x20 ? c != 0x7F : c == '\n', log.toPercentEncoding(" \n").constData());
        // UTF-8 of the C1 controls U+0080 to U+009F.
        for (qsizetype i = log.indexOf('\xC2'); i >= 0; i = log.indexOf('\xC2', i + 1))
            QVERIFY2(i + 1 >= log.size() || uchar(log[i + 1]) >= 0xA0, log.toPercentEncoding(" \n").constData());
    }

    // Registrations are personal data: the database is the user's alone, and so is a folder
    // made for it.
    void databaseIsPrivate()
    {
        const QString folder = m_dir->filePath(QStringLiteral("new"));
        const QString db = folder + QStringLiteral("/inner/registrations.sqlite");
        ServerProcess server;
        QVERIFY(server.start(db));
        QCOMPARE(exchange(server.port(), postRequest(plainBody())).status, 200);
        // Under the umask 022 that start() sets, a file made with the usual modes would get 0644
        // and a folder 0755. These stricter modes must therefore come from the server, and for
        // both folder levels that it had to make.
        QCOMPARE(modeOf(db), 0600);
        QCOMPARE(modeOf(folder + QStringLiteral("/inner")), 0700);
        QCOMPARE(modeOf(folder), 0700);

        // A database that is already there keeps its mode.
        const QString shared = m_dir->filePath(QStringLiteral("shared.sqlite"));
        {
            // The inner block stops this server, so that the second one, in a new process, finds a
            // finished database.
            ServerProcess first;
            QVERIFY(first.start(shared));
            QCOMPARE(exchange(first.port(), postRequest(plainBody())).status, 200);
        }
        // 0640 is neither what the umask would leave (0644) nor what the server gives a new file
        // (0600), so a mode that was reset would show.
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 0640) == 0);
        ServerProcess second;
        QVERIFY(second.start(shared));
        QCOMPARE(exchange(second.port(), postRequest(plainBody())).status, 200);
        QCOMPARE(modeOf(shared), 0640);
    }

    // The database's folders are made as the program's own private folders are: only inside
    // folders of the user's own, so that a root run leaves no root-owned folder in another home.
    void noFolderMadeInAnotherUsersFolder()
    {
        if (::geteuid() != 0)
            QSKIP("giving a folder to another user needs root");
        const QString other = m_dir->filePath(QStringLiteral("other"));
        QVERIFY(QDir().mkdir(other));
        // Any id but root's would serve, and chown() does not ask for an account to exist. Root
        // could still make folders in there, so the refusal below has to be the server's own
        // decision.
        QVERIFY(::chown(QFile::encodeName(other).constData(), 65534, 65534) == 0);
        ServerProcess server;
        QVERIFY(server.start(other + QStringLiteral("/new/registrations.sqlite")));
        const Reply refused = exchange(server.port(), postRequest(plainBody()));
        QVERIFY(refused.closed);
        QCOMPARE(refused.body, QByteArray(kNotProcessed));
        QVERIFY(!QFileInfo::exists(other + QStringLiteral("/new")));
    }

    // With a certificate, the same server speaks HTTPS: the chain it sends leads to the root
    // that the client trusts, for the name "localhost" and for 127.0.0.1.
    void https_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("peerName");
        QTest::addColumn<int>("status");
        QTest::addRow("registration") << postRequest(plainBody()) << QStringLiteral("localhost") << 200;
        QTest::addRow("by address") << postRequest(plainBody()) << QStringLiteral("127.0.0.1") << 200;
        QTest::addRow("refused") << QByteArray(postRequest(plainBody()).replace(kPath, "/other")) << QStringLiteral("localhost") << 404;
        QTest::addRow("too large") << postRequest(plainBody(QByteArray(100 * 1024, 'a'))) << QStringLiteral("localhost") << 413;
    }

    void https()
    {
        QFETCH(QByteArray, request);
        QFETCH(QString, peerName);
        QFETCH(int, status);

        ServerProcess server;
        QVERIFY(server.start(m_db, tlsArguments()));
        // Read once without waiting, so the server has to log this before it says that it is
        // listening.
        QVERIFY2(server.log().contains("serving HTTPS with the certificate for \"localhost\""), server.log().constData());
        // The client knows the root alone, so the check succeeds just if the server also sends the
        // intermediate from server.pem.
        const TlsReply tls = tlsExchange(server.port(), request, m_root, peerName);
        QVERIFY2(tls.encrypted, qPrintable(describe(tls.errors)));
        QVERIFY2(tls.errors.isEmpty(), qPrintable(describe(tls.errors)));
        QCOMPARE(tls.reply.status, status);
        QVERIFY(tls.reply.closed);
        // Refusals over TLS must leave the database as empty as they do over plain HTTP.
        QCOMPARE(storedRows(m_db).size(), status == 200 ? 1 : 0);
        if (status == 200)
            QCOMPARE(tls.reply.body, QByteArray("Thanks for registering, Ann Lee"));
    }

    // Plain HTTP to the HTTPS port is not answered in the clear.
    void plainRequestToHttps()
    {
        ServerProcess server;
        QVERIFY(server.start(m_db, tlsArguments()));
        QElapsedTimer clock;
        clock.start();
        const Reply reply = exchange(server.port(), postRequest(plainBody()));
        QVERIFY(reply.closed);
        // parseReply() fills the head just when a complete one arrived, so the bytes of a TLS
        // alert would not fail this check.
        QVERIFY(reply.head.isEmpty());
        QVERIFY2(clock.elapsed() < 3000, QByteArray::number(clock.elapsed()));
        QVERIFY(storedRows(m_db).isEmpty());
        QTRY_VERIFY2_WITH_TIMEOUT(server.log().contains("TLS handshake with 127.0.0.1 failed"), server.log().constData(), 5000);
    }

    // An expired certificate is served as it is, since clients are tested against it, and the
    // log says so.
    void expiredCertificateIsServed()
    {
        ServerProcess server;
        // expired.pem was issued for the same key as server.pem, so the expiry is the one thing
        // that differs from https().
        QVERIFY(server.start(m_db, tlsArguments(QStringLiteral("expired.pem"))));
        QVERIFY2(server.log().contains("(expired: clients that check it will refuse it)"), server.log().constData());
        const TlsReply tls = tlsExchange(server.port(), postRequest(plainBody()), m_root);
        // tlsExchange() does not ignore errors, so the client breaks off the handshake and no
        // request is sent.
        QVERIFY(!tls.encrypted);
        // Searched for among all the errors, since others may be reported beside it.
        QVERIFY2(std::any_of(tls.errors.begin(), tls.errors.end(),
                             [](const QSslError &error) { return error.error() == QSslError::CertificateExpired; }),
                 qPrintable(describe(tls.errors)));
        QVERIFY(storedRows(m_db).isEmpty());
    }

    void concurrentAndSequentialClients()
    {
        ServerProcess server;
        QVERIFY(server.start(m_db));

        // Five requests open at once, finished in the reverse order of their start.
        constexpr int kOpen = 5;
        std::array<std::unique_ptr<QTcpSocket>, kOpen> sockets;
        std::array<QByteArray, kOpen> requests;
        for (int i = 0; i < kOpen; ++i) {
            requests[i] = postRequest(plainBody("Open+" + QByteArray::number(i)));
            sockets[i] = std::make_unique<QTcpSocket>();
            sockets[i]->connectToHost(QHostAddress::LocalHost, server.port());
            QVERIFY(sockets[i]->waitForConnected(3000));
            // The second half starts at the same size / 2, so an odd length loses nothing: 301
            // bytes go out as 150 and 151.
            sockets[i]->write(requests[i].left(requests[i].size() / 2));
            QVERIFY(sockets[i]->waitForBytesWritten(3000));
        }
        // The last client finishes first. A server that worked through its connections in the
        // order of their arrival would still be waiting for client 0, and the reply to client 4
        // would not come.
        for (int i = kOpen - 1; i >= 0; --i) {
            sockets[i]->write(requests[i].mid(requests[i].size() / 2));
            const Reply reply = readReply(*sockets[i]);
            QCOMPARE(reply.status, 200);
            QCOMPARE(reply.body, "Thanks for registering, Open " + QByteArray::number(i));
        }

        constexpr int kSequential = 40;
        for (int i = 0; i < kSequential; ++i)
            QCOMPARE(exchange(server.port(), postRequest(plainBody("Next+" + QByteArray::number(i)))).status, 200);

        const QList<QStringList> rows = storedRows(m_db);
        QCOMPARE(rows.size(), kOpen + kSequential);
        // Ids follow the order in which requests were completed, not that in which connections
        // were opened, so the first row is that of the last client.
        QCOMPARE(rows[0][3], QStringLiteral("Open 4"));
        QCOMPARE(rows.last()[3], QStringLiteral("Next 39"));
    }

    // Bursts of clients that connect and send all at once, more than the connections the server
    // keeps open: each is read and answered, none pushed out by those behind it.
    void burstsOfClients()
    {
        ServerProcess server;
        QVERIFY(server.start(m_db));
        constexpr int kBursts = 5;
        constexpr int kBurst = 60;
        for (int burst = 0; burst < kBursts; ++burst) {
            std::vector<std::unique_ptr<QTcpSocket>> sockets;
            for (int i = 0; i < kBurst; ++i) {
                sockets.push_back(std::make_unique<QTcpSocket>());
                // connectToHost() just starts the connection, so all sixty are under way before
                // the loop below waits for the first.
                sockets.back()->connectToHost(QHostAddress::LocalHost, server.port());
            }
            for (int i = 0; i < kBurst; ++i) {
                QVERIFY(sockets[i]->waitForConnected(10000));
                // The number runs on across the bursts, from 0 to 299, so each client has a name
                // of its own.
                sockets[i]->write(postRequest(plainBody("Burst+" + QByteArray::number(burst * kBurst + i))));
                QVERIFY(sockets[i]->waitForBytesWritten(10000));
            }
            for (int i = 0; i < kBurst; ++i) {
                const Reply reply = readReply(*sockets[i]);
                QVERIFY2(reply.status == 200, qPrintable(QStringLiteral("client %1 of burst %2: status %3")
                                                             .arg(i).arg(burst).arg(reply.status)));
            }
        }
        // 5 bursts of 60 make 300 rows. The replies alone would not show a registration that was
        // confirmed but not stored, or one stored twice.
        QCOMPARE(storedRows(m_db).size(), kBursts * kBurst);
    }

    // Arguments "@name" stand for that file of the test: "@db" the database, any other a file
    // of the certificate folder.
    void commandLine_data()
    {
        // The expected code follows the kind of mistake: 2 for arguments that are wrong in
        // themselves or do not go together, 1 for files that cannot be used, 0 for help.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("message");
        const QString port = QStringLiteral("--port");
        const QString db = QStringLiteral("--db");
        const QString certificate = QStringLiteral("--tls-cert");
        const QString key = QStringLiteral("--tls-key");
        QTest::addRow("nothing") << QStringList() << 2 << QByteArray("--port or --list is required");
        QTest::addRow("port not a number") << QStringList{port, QStringLiteral("http")} << 2 << QByteArray("--port wants a number");
        // One more than 65535, the highest port; cut to 16 bits it would silently become 0.
        QTest::addRow("port too big") << QStringList{port, QStringLiteral("65536")} << 2 << QByteArray("--port wants a number");
        QTest::addRow("no read time") << QStringList{port, QStringLiteral("0"), QStringLiteral("--read-timeout-ms"), QStringLiteral("0")}
                                      << 2 << QByteArray("--read-timeout-ms wants a positive number");
        QTest::addRow("list with port") << QStringList{QStringLiteral("--list"), port, QStringLiteral("0")} << 2
                                        << QByteArray("--list and --port do not go together");
        QTest::addRow("stray argument") << QStringList{QStringLiteral("--list"), QStringLiteral("extra")} << 2
                                        << QByteArray("unexpected argument \"extra\"");
        QTest::addRow("certificate without key")
            << QStringList{port, QStringLiteral("0"), db, QStringLiteral("@db"), certificate, QStringLiteral("@server.pem")} << 2
            << QByteArray("--tls-cert and --tls-key go together");
        QTest::addRow("key without certificate")
            << QStringList{port, QStringLiteral("0"), db, QStringLiteral("@db"), key, QStringLiteral("@server.key")} << 2
            << QByteArray("--tls-cert and --tls-key go together");
        QTest::addRow("list with certificate")
            << QStringList{QStringLiteral("--list"), db, QStringLiteral("@db"), certificate, QStringLiteral("@server.pem"), key,
                           QStringLiteral("@server.key")}
            << 2 << QByteArray("--list serves nothing");
        QTest::addRow("missing certificate")
            << QStringList{port, QStringLiteral("0"), db, QStringLiteral("@db"), certificate, QStringLiteral("@none.pem"), key,
                           QStringLiteral("@server.key")}
            << 1 << QByteArray("cannot read");
        QTest::addRow("key as certificate")
            << QStringList{port, QStringLiteral("0"), db, QStringLiteral("@db"), certificate, QStringLiteral("@server.key"), key,
                           QStringLiteral("@server.key")}
            << 1 << QByteArray("holds no PEM certificate");
        QTest::addRow("certificate as key")
            << QStringList{port, QStringLiteral("0"), db, QStringLiteral("@db"), certificate, QStringLiteral("@server.pem"), key,
                           QStringLiteral("@server.pem")}
            << 1 << QByteArray("holds no PEM private key");
        // Both files are good by themselves, so the fault shows just when the pair is compared.
        QTest::addRow("key of another certificate")
            << QStringList{port, QStringLiteral("0"), db, QStringLiteral("@db"), certificate, QStringLiteral("@server.pem"), key,
                           QStringLiteral("@other.key")}
            << 1 << QByteArray("the certificate and key do not work together");
        QTest::addRow("1024-bit key")
            << QStringList{port, QStringLiteral("0"), db, QStringLiteral("@db"), certificate, QStringLiteral("@short.pem"), key,
                           QStringLiteral("@short.key")}
            << 1 << QByteArray("the key has 1024 bits");
        QTest::addRow("SHA-1 signature")
            << QStringList{port, QStringLiteral("0"), db, QStringLiteral("@db"), certificate, QStringLiteral("@sha1.pem"), key,
                           QStringLiteral("@server.key")}
            << 1 << QByteArray("is signed with ecdsa-with-SHA1");
        QTest::addRow("help") << QStringList{QStringLiteral("--help")} << 0 << QByteArray("--tls-cert <file>");
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, message);
        for (QString &argument : arguments) {
            // "@db" is tested before the general "@" rule, which would otherwise look for a file
            // named "db" among the certificates.
            if (argument == u"@db")
                argument = m_db;
            else if (argument.startsWith(u'@'))
                argument = m_certificates->filePath(argument.mid(1));
        }
        QProcess process;
        process.start(kRegserver, arguments);
        // Also fails for arguments that are wrongly accepted, because a server that starts serving
        // does not end within the time.
        QVERIFY(process.waitForFinished(15000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exitCode);
        const QByteArray out = process.readAllStandardOutput();
        const QByteArray error = process.readAllStandardError();
        // Help belongs on standard output and complaints on standard error, so the message is
        // looked for in just one of them.
        QVERIFY2((exitCode == 0 ? out : error).contains(message), (out + error).constData());
        if (exitCode != 0)
            QVERIFY(!out.contains("listening on"));
        // Neither a refusal nor the help text may leave a database behind.
        QVERIFY(!QFile::exists(m_db));
    }

    void relativeDataHomeIsIgnored_data()
    {
        // A value starting with "@" stands for a path in the test's folder, which is not known
        // until the test runs.
        QTest::addColumn<QString>("dataHome");
        QTest::addColumn<QString>("folder");    // under the test's folder
        // A relative value would mean another place for each working directory, so the server has
        // to fall back to the folder under HOME.
        QTest::addRow("relative") << QStringLiteral("data") << QStringLiteral("home/.local/share");
        QTest::addRow("absolute") << QStringLiteral("@/elsewhere") << QStringLiteral("elsewhere");
    }

    void relativeDataHomeIsIgnored()
    {
        QFETCH(QString, dataHome);
        QFETCH(QString, folder);
        if (dataHome.startsWith(u'@'))
            dataHome = m_dir->path() + dataHome.mid(1);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // HOME points into the test's folder too, which makes the fallback predictable and keeps
        // the test away from the data of the user who runs it.
        environment.insert(QStringLiteral("HOME"), m_dir->filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        process.setProcessEnvironment(environment);
        // If the relative path were used after all, it would now resolve to "data" in this folder
        // and not match the expected text.
        process.setWorkingDirectory(m_dir->path());
        // Help names the default path and ends, so no server and no database are needed to check
        // it.
        process.start(kRegserver, {QStringLiteral("--help")});
        QVERIFY(process.waitForFinished(15000));
        QCOMPARE(process.exitCode(), 0);
        const QByteArray expected = "Default database: " + QFile::encodeName(m_dir->filePath(folder))
                                  + "/Corvane/corvane-regserver/registrations.sqlite";
        const QByteArray out = process.readAllStandardOutput();
        QVERIFY2(out.contains(expected), out.constData());
    }

    void listingAMissingDatabase()
    {
        const Listing listing = list(m_db);
        // A database that does not exist yet is an empty list and no error, unlike the unreadable
        // one above, which gives 1.
        QCOMPARE(listing.exitCode, 0);
        QVERIFY(listing.out.contains(QStringLiteral("No registrations")));
        // Listing must not create the file that it was asked to read.
        QVERIFY(!QFile::exists(m_db));
    }

private:
    // The key is fixed, so the certificate given must be one issued for server.key, as server.pem
    // and expired.pem are.
    QStringList tlsArguments(const QString &certificate = QStringLiteral("server.pem")) const
    {
        return {QStringLiteral("--tls-cert"), m_certificates->filePath(certificate), QStringLiteral("--tls-key"),
                m_certificates->filePath(QStringLiteral("server.key"))};
    }

    // Made once and shared by all tests, which read its files and do not change them.
    std::unique_ptr<QTemporaryDir> m_certificates;
    // The root certificate alone, which is what the TLS clients trust.
    QList<QSslCertificate> m_root;
    // Belongs to the current test or data row; init() replaces it together with m_db, which points
    // into it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_db;
};

} // namespace corvane::test

// Supplies main() with a QCoreApplication, whose event loop the sockets, QProcess and the QTRY
// macros need, and asks for no display. The .moc file has to be included after it because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(corvane::test::TestRegserver)
#include "tst_regserver.moc"
