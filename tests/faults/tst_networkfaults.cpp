// Register via Internet on the real main window against servers that fail in every way we know:
// each exchange ends in exactly one of the states 11 and 12 with that outcome's exact message,
// the window keeps handling events, memory stays put, and user.dat holds the entries.
#include "faultsupport.h"
#include "uifixture.h"

#include "core/savedfile.h"
#include "httpserver.h"
#include "transferstates.h"
#include "net/internettransfer.h"
#include "net/requestbody.h"

#include <QTcpServer>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kFailureHead = QStringLiteral("An Error Occurred During Registration.  Please Try Again Later.\rError ");
const QString kThanks = QStringLiteral(
    "Thank you for registering your Corvane software.\rAn Email confirmation will be sent to ann@example.com.");
const QString kFailed = QStringLiteral(
    "Registration was not successful.  Please try again later, or use the 'Print Faxable Form' option.");
const QString kAborted = QStringLiteral("12030: The connection with the server was terminated abnormally.");
const QString kInvalid = QStringLiteral("12152: The server returned an invalid or unrecognized response.");

constexpr qint64 kHundredMegabytes = 100 * 1000 * 1000;

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort(); // nobody listens there once the probe is gone
}

QByteArray repeated(const QByteArray &pattern, qint64 offset, qint64 length)
{
    QByteArray out;
    out.reserve(length);
    for (qint64 i = 0; i < length; ++i)
        out += pattern.at((offset + i) % pattern.size());
    return out;
}

} // namespace

class TestNetworkFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { quietPlatformWarnings(); }
    void cleanup() { QTRY_VERIFY(QApplication::activeModalWidget() == nullptr); }
    void exchange_data();
    void exchange();
    void serverAddress_data();
    void serverAddress();
};

void TestNetworkFaults::exchange_data()
{
    QTest::addColumn<QString>("target");      // "server", "closed port" or "unknown host"
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("reply");    // headers only when a body is generated
    QTest::addColumn<QByteArray>("pattern");  // the generated 100 MB repeat this
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<TransferState>("lastState");
    QTest::addColumn<QStringList>("messages"); // the one that fits the outcome (a resolver may time out)
    QTest::addColumn<QString>("replyText");   // the text handed to the window; null: not checked

    const int reply = int(ScriptedHttpServer::Mode::Reply);
    const int reset = int(ScriptedHttpServer::Mode::ResetAfterReply);
    const int generated = int(ScriptedHttpServer::Mode::Generated);
    const QString none;
    const auto failure = [](const QString &rest) { return QStringList{kFailureHead + rest}; };

    QTest::addRow("connection refused")
        << "closed port" << reply << QByteArray() << QByteArray() << 5000 << TransferState::Failed
        << failure(QStringLiteral("12029: Cannot connect to the registration server: Connection refused.")) << none;
    QTest::addRow("unknown host")
        << "unknown host" << reply << QByteArray() << QByteArray() << 3000 << TransferState::Failed
        // In the suite's private network the lookup fails at once (tests/faults/CMakeLists.txt).
        << QStringList{kFailureHead + QStringLiteral("12007: The server name \"corvane-faults.invalid\" could not be resolved.")}
        << none;
    QTest::addRow("accepts and never answers")
        << "server" << int(ScriptedHttpServer::Mode::Hang) << QByteArray() << QByteArray() << 1000 << TransferState::Failed
        << failure(QStringLiteral("12002: The registration server did not answer within 1 second.")) << none;
    // Each body byte keeps the 2 s idle time-out away; the limit on the whole exchange (4 x) ends it.
    QTest::addRow("one byte a second")
        << "server" << int(ScriptedHttpServer::Mode::SlowBody) << ScriptedHttpServer::httpReply(200, QByteArray(100, 'x'))
        << QByteArray() << 2000 << TransferState::Failed
        << failure(QStringLiteral("12002: The registration server did not answer within 8 seconds.")) << none;
    // A head cut short reads like one that is not HTTP: no valid reply came.
    QTest::addRow("reset inside the headers")
        << "server" << reset << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: te") << QByteArray() << 5000 << TransferState::Failed
        << failure(kInvalid) << none;
    QTest::addRow("reset inside the body")
        << "server" << reset << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 200\r\n\r\nThanks for registering, Ann")
        << QByteArray() << 5000 << TransferState::Failed << failure(kAborted) << none;
    QTest::addRow("100 MB reply")
        << "server" << generated
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(kHundredMegabytes) + "\r\n\r\n")
        << QByteArray("Thanks for registering, a very long reply. ") << 5000 << TransferState::ResponseCompleted << QStringList{kThanks}
        << QString(QStringLiteral("Thanks for registering, a very long reply. ").repeated(24)).left(1024);
    // A head is refused once it passes 64 KiB, long before the time-out, and the memory bound
    // below holds.
    QTest::addRow("100 MB of headers")
        << "server" << generated << QByteArray("HTTP/1.1 200 OK\r\n") << QByteArray("X-Filler: abcdefgh\r\n") << 5000
        << TransferState::Failed << failure(kInvalid) << none;
    QTest::addRow("headers, then the body never comes")
        << "server" << reply << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n") << QByteArray() << 5000
        << TransferState::Failed << failure(kAborted) << none;
    QTest::addRow("headers without a length, then close")
        << "server" << reply << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n") << QByteArray()
        << 5000 << TransferState::ResponseCompleted << QStringList{kFailed} << QStringLiteral("");
    QTest::addRow("invalid status line")
        << "server" << reply << QByteArray("HTTP/1.1 2OO OK\r\n\r\nThanks for registering, Ann") << QByteArray()
        << 5000 << TransferState::Failed << failure(kInvalid) << none;
    QTest::addRow("not HTTP at all")
        << "server" << reply << QByteArray("ICY 200 OK\r\n\r\nThanks for registering, Ann") << QByteArray() << 5000
        << TransferState::Failed << failure(kInvalid) << none;
    QTest::addRow("Windows-1252, declared")
        << "server" << reply
        << ScriptedHttpServer::httpReply(200, "Thanks for registering, Jos\xe9", "text/plain; charset=windows-1252")
        << QByteArray() << 5000 << TransferState::ResponseCompleted << QStringList{kThanks} << QStringLiteral("Thanks for registering, Jos\u00e9");
    QTest::addRow("Windows-1252, undeclared")
        << "server" << reply << ScriptedHttpServer::httpReply(200, "Thanks for registering, Jos\xe9", "text/plain")
        << QByteArray() << 5000 << TransferState::ResponseCompleted << QStringList{kThanks} << QStringLiteral("Thanks for registering, Jos\u00e9");
    QTest::addRow("redirect with an empty body")
        << "server" << reply
        << QByteArray("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:%REDIRECT%/scripts/swreg.asp\r\n"
                      "Content-Length: 0\r\n\r\n")
        << QByteArray() << 5000 << TransferState::ResponseCompleted << QStringList{kFailed} << QStringLiteral("");
    QTest::addRow("redirect with a thank-you body")
        << "server" << reply
        << QByteArray("HTTP/1.1 301 Moved\r\nLocation: http://127.0.0.1:%REDIRECT%/\r\nContent-Length: 27\r\n\r\n"
                      "Thanks for registering, Ann")
        << QByteArray() << 5000 << TransferState::ResponseCompleted << QStringList{kThanks} << QStringLiteral("Thanks for registering, Ann");
}

void TestNetworkFaults::exchange()
{
    QFETCH(QString, target);
    QFETCH(int, mode);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, pattern);
    QFETCH(int, timeoutMs);
    QFETCH(TransferState, lastState);
    QFETCH(QStringList, messages);
    QFETCH(QString, replyText);

    ScriptedHttpServer server;
    QVERIFY(server.listen());
    // Where redirects point: it must never be asked.
    ScriptedHttpServer elsewhere;
    QVERIFY(elsewhere.listen());
    server.mode = ScriptedHttpServer::Mode(mode);
    server.reply = reply.replace("%REDIRECT%", QByteArray::number(elsewhere.port()));
    if (!pattern.isEmpty()) {
        server.generatedSize = kHundredMegabytes;
        server.generator = [pattern](qint64 offset, qint64 length) { return repeated(pattern, offset, length); };
    }

    WindowFixture f;
    f.options.transferTimeoutMs = timeoutMs;
    if (target == QLatin1String("server"))
        f.options.registrationHost = server.hostAndPort();
    else if (target == QLatin1String("closed port"))
        f.options.registrationHost = QStringLiteral("127.0.0.1:%1").arg(closedPort());
    else
        f.options.registrationHost = QStringLiteral("corvane-faults.invalid");
    RegisterProbe &w = f.open(QStringLiteral("/sw:L /ve:200 "));
    f.fillValid();
    QSignalSpy states(w.netRegister, &InternetTransfer::StateChanged);

    StallWatch watch;
    const qint64 residentBefore = residentKiB();
    QVERIFY(residentBefore > 0);
    watch.start();
    w.cmdRegister[0]->click();

    // The entries are on disk right after the press, whatever the server does afterwards.
    QTRY_VERIFY(QFile::exists(f.savedPath()));
    Registration saved;
    parseSavedFile(f.readSaved(), saved);
    for (int i = 0; i < kFieldCount; ++i)
        QCOMPARE(saved.fields[size_t(i)], w.txtRegInfo[size_t(i)]->text());
    QCOMPARE(saved.swName, QStringLiteral("Lumora-10"));
    QCOMPARE(saved.app, QStringLiteral(" "));

    QTRY_VERIFY_WITH_TIMEOUT(!states.isEmpty() && isTransferEnd(stateOf(states.last())), 4 * timeoutMs + 5000);
    const qint64 busy = watch.longestBusyMs();
    watch.stop();
    const qint64 grownKiB = residentKiB() - residentBefore;
    // Nothing follows the end state.
    QTest::qWait(200);

    QList<TransferState> seen;
    for (const QList<QVariant> &s : std::as_const(states))
        seen << stateOf(s);
    QCOMPARE(seen.last(), lastState);
    QCOMPARE(seen.count(TransferState::Failed) + seen.count(TransferState::ResponseCompleted), 1);
    for (qsizetype i = 0; i + 1 < seen.size(); ++i)
        QCOMPARE(int(seen.at(i)), int(i) + 1);

    const QList<RecordingDialogs::Event> boxes = f.doubles.dialogs.boxes();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(messages.contains(boxes.first().text), qPrintable(boxes.first().text));
    QCOMPARE(boxes.first().title, QStringLiteral("Lumora-10 Registration"));
    QCOMPARE(f.doubles.dialogs.trace().first(), QStringLiteral("beep"));
    if (!replyText.isNull())
        QCOMPARE(w.netRegister->GetChunk(1024), replyText);

    // Success ends the program; any other outcome leaves the window for another try.
    const bool success = boxes.first().text == kThanks;
    QCOMPARE(f.ended->size(), success ? 1 : 0);
    QCOMPARE(w.window.isVisible(), !success);
    QTRY_VERIFY(!w.progressWindow());

    QVERIFY2(busy < 200, qPrintable(QStringLiteral("the window's thread worked %1 ms without a break").arg(busy)));
#ifndef __SANITIZE_ADDRESS__
    // Under AddressSanitizer resident memory measures its redzones and quarantine, not the program:
    // the normal build checks the bound.
    QVERIFY2(grownKiB < 50 * 1024, qPrintable(QStringLiteral("memory grew by %1 KiB").arg(grownKiB)));
#else
    Q_UNUSED(grownKiB)
#endif
    QVERIFY2(w.netRegister->bytesReceived() < 1024 * 1024, qPrintable(QString::number(w.netRegister->bytesReceived())));
    QVERIFY(elsewhere.requests.isEmpty());
    if (target == QLatin1String("server"))
        QCOMPARE(server.requests.size(), 1);
}

void TestNetworkFaults::serverAddress_data()
{
    // CORVANE_REGISTRATION_HOST as a user or an installer sets it; %PORT% is the local server's port.
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("problem");   // empty: the request goes to the local server

    const QString forms = QStringLiteral(
        "is not valid: use host, host:port, http://host[:port] or https://host[:port]");
    const QString port = QStringLiteral("is not valid: the port must be a number from 1 to 65535");
    const auto refused = [](const QByteArray &shown, const QString &why) {
        return QStringLiteral("The registration server address \"%1\" ").arg(QString::fromLatin1(shown)) + why;
    };

    QTest::addRow("host and port") << QByteArray("127.0.0.1:%PORT%") << QString();
    QTest::addRow("http scheme") << QByteArray("http://127.0.0.1:%PORT%") << QString();
    QTest::addRow("a path") << QByteArray("127.0.0.1:%PORT%/x") << refused("127.0.0.1:%PORT%/x", forms);
    QTest::addRow("http scheme and a path")
        << QByteArray("http://127.0.0.1:%PORT%/scripts/swreg.asp")
        << refused("http://127.0.0.1:%PORT%/scripts/swreg.asp", forms);
    QTest::addRow("another scheme") << QByteArray("ftp://127.0.0.1:%PORT%") << refused("ftp://127.0.0.1:%PORT%", forms);
    QTest::addRow("a space") << QByteArray("127.0.0.1 :%PORT%") << refused("127.0.0.1 :%PORT%", forms);
    QTest::addRow("port 0") << QByteArray("127.0.0.1:0") << refused("127.0.0.1:0", port);
    QTest::addRow("port 65536") << QByteArray("127.0.0.1:65536") << refused("127.0.0.1:65536", port);
    // Set but empty is a mistake like any other, not a way back to the built-in host.
    QTest::addRow("set but empty")
        << QByteArray("")
        << QStringLiteral("The registration server address is empty: use host, host:port, http://host[:port] or "
                          "https://host[:port]");
}

void TestNetworkFaults::serverAddress()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, problem);

    ScriptedHttpServer server;
    QVERIFY(server.listen());
    const QByteArray portText = QByteArray::number(server.port());
    value.replace("%PORT%", portText);
    problem.replace(QLatin1String("%PORT%"), QLatin1String(portText));

    // The value reaches the window the way main() hands it over.
    const QByteArray previous = qgetenv("CORVANE_REGISTRATION_HOST");
    const bool wasSet = qEnvironmentVariableIsSet("CORVANE_REGISTRATION_HOST");
    qputenv("CORVANE_REGISTRATION_HOST", value);
    const QString host = registrationHost();
    if (wasSet)
        qputenv("CORVANE_REGISTRATION_HOST", previous);
    else
        qunsetenv("CORVANE_REGISTRATION_HOST");

    WindowFixture f;
    f.options.registrationHost = host;
    f.options.transferTimeoutMs = 3000;
    RegisterProbe &w = f.open(QStringLiteral("/sw:L /ve:200 "));
    f.fillValid();
    QSignalSpy states(w.netRegister, &InternetTransfer::StateChanged);
    w.cmdRegister[0]->click();

    if (problem.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(!states.isEmpty() && isTransferEnd(stateOf(states.last())), 10000);
        QCOMPARE(stateOf(states.last()), TransferState::ResponseCompleted);
        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(server.requests.first().header("Host"), "127.0.0.1:" + portText);
        QCOMPARE(f.ended->size(), 1);
        return;
    }

    // Refused at the press: a message that names the value, no request anywhere, no other host.
    QTRY_VERIFY_WITH_TIMEOUT(!f.doubles.dialogs.boxes().isEmpty(), 5000);
    QTest::qWait(300);
    const QList<RecordingDialogs::Event> boxes = f.doubles.dialogs.boxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().text, kFailureHead + QStringLiteral("12005: ") + problem + u'.');
    QCOMPARE(boxes.first().title, QStringLiteral("Lumora-10 Registration"));
    QCOMPARE(f.doubles.dialogs.trace().first(), QStringLiteral("beep"));
    QCOMPARE(states.size(), 0);
    QVERIFY(server.requests.isEmpty());
    QVERIFY(!w.progressWindow());
    QCOMPARE(f.ended->size(), 0);
    // The entries are kept all the same.
    Registration saved;
    parseSavedFile(f.readSaved(), saved);
    QCOMPARE(saved.fields[0], QStringLiteral("Ann Lee"));
}

QTEST_MAIN(TestNetworkFaults)
#include "tst_networkfaults.moc"
