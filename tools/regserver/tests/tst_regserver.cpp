#include "net/internettransfer.h"
#include "net/requestbody.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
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

const QString kRegserver = QStringLiteral(REGSERVER_PATH);
constexpr char kNotProcessed[] = "Unable to send registration info.";
constexpr char kPath[] = "/scripts/swreg.asp";

const QStringList kKeys = {
    QStringLiteral("Product"), QStringLiteral("Version"), QStringLiteral("Name"),    QStringLiteral("Company"),
    QStringLiteral("Address"), QStringLiteral("Address2"), QStringLiteral("City"),   QStringLiteral("State"),
    QStringLiteral("Zip"),     QStringLiteral("Country"), QStringLiteral("Email"),   QStringLiteral("Phone"),
    QStringLiteral("Fax"),     QStringLiteral("Serial"),  QStringLiteral("Vendor"),  QStringLiteral("Windows"),
    QStringLiteral("HMI"),     QStringLiteral("PLC"),     QStringLiteral("App"),
};

// A plain registration body with one name, every other field empty.
QByteArray plainBody(const QByteArray &name = "Ann+Lee")
{
    QByteArray body;
    for (const QString &key : kKeys)
        body += (body.isEmpty() ? "" : "&") + key.toLatin1() + '=' + (key == u"Name" ? name : QByteArray());
    return body;
}

QByteArray postRequest(const QByteArray &body, const QByteArray &extraHeaders = {})
{
    return "POST " + QByteArray(kPath) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
         + "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + QByteArray::number(body.size())
         + "\r\n" + extraHeaders + "\r\n" + body;
}

struct Reply
{
    int status = 0;
    QByteArray head;
    QByteArray body;
    bool closed = false;  // the server ended the connection
};

Reply parseReply(const QByteArray &bytes, bool closed)
{
    Reply reply;
    reply.closed = closed;
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0)
        return reply;
    reply.head = bytes.left(end);
    reply.body = bytes.mid(end + 4);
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
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < timeoutMs) {
        socket.waitForReadyRead(int(timeoutMs - clock.elapsed()));
        bytes += socket.readAll();
    }
    bytes += socket.readAll();
    return parseReply(bytes, socket.state() != QAbstractSocket::ConnectedState);
}

Reply exchange(quint16 port, const QByteArray &request, int timeoutMs = 5000)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(3000))
        return {};
    socket.write(request);
    socket.waitForBytesWritten(3000);
    return readReply(socket, timeoutMs);
}

// regserver on a free port, stopped when this goes.
class ServerProcess
{
public:
    ~ServerProcess()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }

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
    const QStringList entries = QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System);
    for (const QString &entry : entries)
        numbers << entry.toInt();
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// User and system CPU time that process pid has used so far.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // Fields 14 and 15, counted after the command name in parentheses (which may hold blanks).
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

int modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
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
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput())};
}

// The stored rows, each as its time followed by the nineteen values in the order of kKeys.
QList<QStringList> storedRows(const QString &dbPath)
{
    QList<QStringList> rows;
    if (!QFile::exists(dbPath))
        return rows;
    const QString connection = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(dbPath);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT received_utc, %1 FROM registrations ORDER BY id").arg(kKeys.join(u','))))
                while (query.next()) {
                    QStringList row;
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

class TestRegserver : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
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
        QCOMPARE(QString::fromUtf8(reply.body), QStringLiteral("Thanks for registering, Zoë & Co"));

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
        QVERIFY2(received.isValid() && received.timeSpec() == Qt::UTC, qPrintable(rows[0][0]));
        QVERIFY(qAbs(received.secsTo(QDateTime::currentDateTimeUtc())) < 60);

        const Listing listing = list(m_db);
        QCOMPARE(listing.exitCode, 0);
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

        RequestValues values;
        values.product = QStringLiteral("Nextra-30");
        values.fields = {QStringLiteral("Ann & Bob = 100% + €"), QStringLiteral("Acme"), QStringLiteral("1 Main St"),
                         QStringLiteral(" "), QStringLiteral("Springfield"), QStringLiteral("IL"), QStringLiteral("62701"),
                         QStringLiteral("USA"), QStringLiteral("ann@example.com"), QStringLiteral("555-0100"), QString(),
                         QStringLiteral("3.10"), QStringLiteral("N-77"), QStringLiteral("Dealer")};
        values.windows = QStringLiteral("Windows 11");
        values.hmi = QStringLiteral("{Choose One}");
        values.plc = QStringLiteral("Ctrl©");
        values.app = QStringLiteral("Two lines\r\nwith tab\there");

        InternetTransfer transfer;
        QSignalSpy states(&transfer, &InternetTransfer::StateChanged);
        QVERIFY(transfer.Execute(registrationUrl(QStringLiteral("127.0.0.1:%1").arg(server.port())), QStringLiteral("POST"),
                                 encodeRequestBody(values), QString::fromLatin1(kRequestHeader)));
        QTRY_VERIFY_WITH_TIMEOUT(!states.isEmpty() && states.last().at(0).toInt() >= InternetTransfer::Failed, 10000);
        QCOMPARE(states.last().at(0).toInt(), int(InternetTransfer::ResponseCompleted));
        QCOMPARE(transfer.GetChunk(1024), QStringLiteral("Thanks for registering, Ann & Bob = 100% + €"));

        const QStringList expected = {values.product, values.fields[11], values.fields[0], values.fields[1],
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
        QTest::addRow("other path") << QByteArray(postRequest(body).replace(kPath, "/scripts/other.asp")) << 404;
        QTest::addRow("query string") << QByteArray(postRequest(body).replace(kPath, "/scripts/swreg.asp?x=1")) << 404;
        QTest::addRow("GET") << QByteArray("GET /scripts/swreg.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << 405;
        QTest::addRow("text body")
            << QByteArray(postRequest(body).replace("application/x-www-form-urlencoded", "text/plain")) << 415;
        QTest::addRow("no content type")
            << QByteArray(postRequest(body).replace("Content-Type: application/x-www-form-urlencoded\r\n", "")) << 415;
        QTest::addRow("no length")
            << QByteArray("POST /scripts/swreg.asp HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n" + body)
            << 411;
        QTest::addRow("chunked")
            << QByteArray("POST /scripts/swreg.asp HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n5\r\nName=\r\n0\r\n\r\n")
            << 501;
        QTest::addRow("bad request line") << QByteArray("POST /scripts/swreg.asp\r\n\r\n") << 400;
        QTest::addRow("bad length") << QByteArray(postRequest(body).replace("Content-Length: ", "Content-Length: -")) << 400;
        QTest::addRow("bad escape") << postRequest(plainBody("Ann%G0")) << 400;
        QTest::addRow("cut escape") << postRequest(plainBody() + "%4") << 400;
        QTest::addRow("missing field") << postRequest(QByteArray(body).replace("&Fax=", "")) << 400;
        QTest::addRow("unescaped ampersand") << postRequest(plainBody("Ann&Bob")) << 400;
        QTest::addRow("field twice") << postRequest(body + "&Name=Bob") << 400;
        QTest::addRow("pair without =") << postRequest(body + "&Note") << 400;
        QTest::addRow("empty body") << postRequest(QByteArray()) << 400;
        QTest::addRow("length beyond limit")
            << QByteArray("POST /scripts/swreg.asp HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                          "Content-Length: 100000\r\n\r\n")
            << 413;
        QTest::addRow("head beyond limit")
            << QByteArray("POST /scripts/swreg.asp HTTP/1.1\r\nX-Filler: " + QByteArray(70 * 1024, 'x')) << 413;
        // Sent whole: the refusal still reaches a client that is busy writing.
        QTest::addRow("body beyond limit") << postRequest(plainBody(QByteArray(200 * 1024, 'a'))) << 413;
    }

    void refusals()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);

        ServerProcess server;
        QVERIFY(server.start(m_db, {QStringLiteral("--read-timeout-ms"), QStringLiteral("3000")}));
        const Reply reply = exchange(server.port(), request);
        QCOMPARE(reply.status, status);
        QVERIFY(reply.closed);
        QVERIFY(!reply.body.isEmpty());
        QVERIFY(reply.body != kNotProcessed);
        QVERIFY(!reply.body.startsWith("Thanks for registering,"));
        QVERIFY(reply.head.contains("\r\nContent-Length: " + QByteArray::number(reply.body.size()) + "\r\n"));
        QVERIFY(storedRows(m_db).isEmpty());

        // Still serving.
        QCOMPARE(exchange(server.port(), postRequest(plainBody())).status, 200);
    }

    // The database cannot take the row: the program must hear the not-processed answer, and the
    // server must store again once the database is usable.
    void unwritableDatabase_data()
    {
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
            QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("dir/inner"))));
        } else {
            QFile file(obstaclePath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'x'));
        }
        const QString dbPath = m_dir->filePath(db);

        ServerProcess server;
        QVERIFY(server.start(dbPath));
        const Reply refused = exchange(server.port(), postRequest(plainBody()));
        QVERIFY(refused.closed);
        QCOMPARE(refused.body, QByteArray(kNotProcessed));

        if (obstacle == u"dir")
            QVERIFY(QDir(obstaclePath).removeRecursively());
        else
            QVERIFY(QFile::remove(obstaclePath));
        const Reply stored = exchange(server.port(), postRequest(plainBody("Bob")));
        QCOMPARE(stored.status, 200);
        QCOMPARE(stored.body, QByteArray("Thanks for registering, Bob"));
        const QList<QStringList> rows = storedRows(dbPath);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][3], QStringLiteral("Bob"));
    }

    void listingAnUnreadableDatabaseFails()
    {
        QFile file(m_db);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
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
        QTest::addRow("half a body") << postRequest(plainBody()).chopped(5);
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
        socket.waitForBytesWritten(1000);
        const Reply reply = readReply(socket, 5000);
        QVERIFY(reply.closed);
        QCOMPARE(reply.status, 408);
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
        QTest::addRow("sixteen") << 16;
        QTest::addRow("sixty") << 60;
    }

    void slowClientsDoNotLockOthersOut()
    {
        QFETCH(int, slow);

        ServerProcess server;
        QVERIFY(server.start(m_db, {QStringLiteral("--read-timeout-ms"), QStringLiteral("30000")}));
        const auto sockets = silentClients(server.port(), slow);
        QCOMPARE(int(sockets.size()), slow);

        QElapsedTimer clock;
        clock.start();
        const Reply reply = exchange(server.port(), postRequest(plainBody()), 10000);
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

        ServerProcess server;
        QVERIFY(server.start(m_db));
        if (servedBefore)
            QCOMPARE(exchange(server.port(), postRequest(plainBody("First"))).status, 200);

        // The kernel hands out the lowest free number: a limit at that number leaves none.
        const QList<int> open = openDescriptors(server.pid());
        QVERIFY(!open.isEmpty());
        int lowestFree = 0;
        while (open.contains(lowestFree))
            ++lowestFree;
        struct rlimit files {};
        QCOMPARE(::prlimit(pid_t(server.pid()), RLIMIT_NOFILE, nullptr, &files), 0);
        const struct rlimit normal = files;
        files.rlim_cur = rlim_t(lowestFree);
        QCOMPARE(::prlimit(pid_t(server.pid()), RLIMIT_NOFILE, &files, nullptr), 0);

        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(socket.waitForConnected(3000));  // the kernel's backlog takes it
        const double cpuBefore = cpuSeconds(server.pid());
        QTest::qWait(1000);
        const double cpuUsed = cpuSeconds(server.pid()) - cpuBefore;
        QVERIFY2(cpuUsed < 0.3, qPrintable(QStringLiteral("%1 s of CPU in 1 s").arg(cpuUsed)));

        QCOMPARE(::prlimit(pid_t(server.pid()), RLIMIT_NOFILE, &normal, nullptr), 0);
        QElapsedTimer clock;
        clock.start();
        socket.write(postRequest(plainBody("Second")));
        const Reply reply = readReply(socket, 10000);
        QCOMPARE(reply.status, 200);
        QVERIFY2(clock.elapsed() < 5000, QByteArray::number(clock.elapsed()));
        QCOMPARE(storedRows(m_db).size(), servedBefore ? 2 : 1);
    }

    // What a client sends must not reach the terminal as control sequences: a log line shows
    // each control character escaped, on one line.
    void logLinesEscapeControlCharacters_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("logged");

        QTest::addRow("stored name") << postRequest(plainBody("Ann%1B%5B2J%1B%5D0;owned%07%0D%0ALee%7F%81%9D")) << 200
                                     << QByteArray("\"Ann\u241B[2J\u241B]0;owned\u2407\u240D\u240ALee\u2421<U+0081><U+009D>\"");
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
        QTRY_VERIFY2_WITH_TIMEOUT(server.log().contains(logged), server.log().constData(), 5000);
        const QByteArray log = server.log();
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
        QCOMPARE(modeOf(db), 0600);
        QCOMPARE(modeOf(folder + QStringLiteral("/inner")), 0700);
        QCOMPARE(modeOf(folder), 0700);

        // A database that is already there keeps its mode.
        const QString shared = m_dir->filePath(QStringLiteral("shared.sqlite"));
        {
            ServerProcess first;
            QVERIFY(first.start(shared));
            QCOMPARE(exchange(first.port(), postRequest(plainBody())).status, 200);
        }
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 0640) == 0);
        ServerProcess second;
        QVERIFY(second.start(shared));
        QCOMPARE(exchange(second.port(), postRequest(plainBody())).status, 200);
        QCOMPARE(modeOf(shared), 0640);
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
            sockets[i]->write(requests[i].left(requests[i].size() / 2));
            QVERIFY(sockets[i]->waitForBytesWritten(3000));
        }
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
        QCOMPARE(rows[0][3], QStringLiteral("Open 4"));
        QCOMPARE(rows.last()[3], QStringLiteral("Next 39"));
    }

    void expectContinue()
    {
        ServerProcess server;
        QVERIFY(server.start(m_db));
        const QByteArray request = postRequest(plainBody(), "Expect: 100-continue\r\n");
        const qsizetype headEnd = request.indexOf("\r\n\r\n") + 4;

        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(socket.waitForConnected(3000));
        socket.write(request.left(headEnd));
        const QByteArray interim = "HTTP/1.1 100 Continue\r\n\r\n";
        QByteArray received;
        while (received.size() < interim.size() && socket.waitForReadyRead(3000))
            received += socket.readAll();
        QCOMPARE(received, interim);
        socket.write(request.mid(headEnd));
        const Reply reply = readReply(socket);
        QCOMPARE(reply.status, 200);
        QCOMPARE(storedRows(m_db).size(), 1);
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addRow("nothing") << QStringList() << 2;
        QTest::addRow("port not a number") << QStringList{QStringLiteral("--port"), QStringLiteral("http")} << 2;
        QTest::addRow("port too big") << QStringList{QStringLiteral("--port"), QStringLiteral("65536")} << 2;
        QTest::addRow("no read time") << QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                                     QStringLiteral("--read-timeout-ms"), QStringLiteral("0")} << 2;
        QTest::addRow("list with port") << QStringList{QStringLiteral("--list"), QStringLiteral("--port"), QStringLiteral("0")} << 2;
        QTest::addRow("stray argument") << QStringList{QStringLiteral("--list"), QStringLiteral("extra")} << 2;
        QTest::addRow("help") << QStringList{QStringLiteral("--help")} << 0;
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QProcess process;
        process.start(kRegserver, arguments);
        QVERIFY(process.waitForFinished(5000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exitCode);
        if (exitCode == 0)
            QVERIFY(process.readAllStandardOutput().contains("--read-timeout-ms"));
        else
            QVERIFY(!process.readAllStandardError().isEmpty());
    }

    void listingAMissingDatabase()
    {
        const Listing listing = list(m_db);
        QCOMPARE(listing.exitCode, 0);
        QVERIFY(listing.out.contains(QStringLiteral("No registrations")));
        QVERIFY(!QFile::exists(m_db));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_db;
};

} // namespace corvane::test

QTEST_GUILESS_MAIN(corvane::test::TestRegserver)
#include "tst_regserver.moc"
