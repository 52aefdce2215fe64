// HTTPS against a local TLS server whose certificates this run makes with openssl. The program
// trusts the test authority only because this process sees it in /etc/ssl/certs, the store that
// update-ca-certificates fills, through a mount namespace of its own: the machine's store is not
// touched.
#include "environment.h"
#include "httpserver.h"
#include "testcertificates.h"
#include "testfiles.h"
#include "tunnelproxy.h"
#include "uifixture.h"
#include "transferstates.h"

#include "net/internettransfer.h"
#include "net/requestbody.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

// QTest keeps column values by metatype, so addColumn and QFETCH can carry a certificate kind in
// the data tables below. The macro has to stand at global scope, hence the full name.
Q_DECLARE_METATYPE(corvane::test::TestCertificates::Kind)

namespace {

// Success is checked by comparing the whole list, so a state that is missing, repeated or out of
// order fails the test.
const QList<TransferState> kAllStates = corvane::test::completeExchange();
// A name that exists nowhere: only the tunnel can lead to it, and the certificate names it.
const QString kTunnelledName = QStringLiteral("corvane-tls-test.invalid");
// This text and the next share the number 12157, so the wording alone tells the two cases apart.
const QString kAnswerNotTls = QStringLiteral(
    "No secure connection could be made with \"127.0.0.1\": the server's answer is not TLS; it may speak only plain HTTP");
const QString kClosedInHandshake = QStringLiteral(
    "No secure connection could be made with \"127.0.0.1\": the server closed the connection without answering in "
    "TLS; it may speak only plain HTTP");

// Starts the local registration server on a free port of 127.0.0.1 with these arguments; its
// port, or empty when it did not say where it listens.
QString startRegserver(QProcess &server, const QStringList &arguments)
{
    // Port 0 lets the system pick a free port, so runs side by side do not collide. The real
    // number is then read from the server's first line of output.
    server.start(QStringLiteral(CORVANE_REGSERVER), QStringList{QStringLiteral("--port"), QStringLiteral("0")} + arguments);
    // Watches standard output only. What the server writes to standard error stays buffered, and
    // callers show it when the returned port is empty.
    if (!server.waitForReadyRead(15000))
        return {};
    const QRegularExpressionMatch listening =
        QRegularExpression(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)")).match(QString::fromLatin1(server.readLine()));
    return listening.hasMatch() ? listening.captured(1) : QString();
}

void stopRegserver(QProcess &server)
{
    // Asks the process to end and gives it five seconds; a QProcess destroyed while still running
    // would kill it. On a server that never started both calls return at once, so this may follow
    // a failed start.
    server.terminate();
    server.waitForFinished(5000);
}

} // namespace

// Each test puts up its own server and shares only m_certificates with the others. QTest runs
// initTestCase first, and a failure or skip there keeps the remaining tests from running.
class TestHttps : public QObject
{
    Q_OBJECT

public:
    // An empty string means the private mounts are in place; any other value is the reason they
    // are not, which initTestCase shows when it skips.
    explicit TestHttps(QString isolationError) : m_isolationError(std::move(isolationError)) {}

private slots:
    void initTestCase();
    void trustedServer();
    void certificateProblems_data();
    void certificateProblems();
    void plainServerOnTheHttpsPort_data();
    void plainServerOnTheHttpsPort();
    void plainRegserverOnTheHttpsPort();
    void throughTunnel_data();
    void throughTunnel();
    void realWindow_data();
    void realWindow();
    void realWindowAgainstRegserver();

private:
    // Runs one request to its end and gives the states it reported.
    void exchange(InternetTransfer &transfer, const QString &url, QList<TransferState> &states);
    // One key serves whichever kind is asked for; only the certificate changes. A QVERIFY that
    // fails here leaves this helper, not the calling test.
    void serve(ScriptedHttpServer &server, TestCertificates::Kind kind)
    {
        server.useTls(m_certificates.certificate(kind), m_certificates.key());
        QVERIFY(server.listen());
    }

    QString m_isolationError;
    // Made once in initTestCase and only read afterwards. The trusted store and the servers'
    // certificates must come from the same set, or even the Good one would be refused.
    TestCertificates m_certificates;
};

// The order matters: the skip comes before replaceSystemCertificates, because without a mount
// namespace of its own this process would be aiming at the machine's store.
void TestHttps::initTestCase()
{
    quietPlatformWarnings();
    // A proxy set in the developer's shell could otherwise divert the requests to 127.0.0.1.
    // throughTunnel sets its own proxy later.
    clearProxyEnvironment();
    if (!m_isolationError.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no private mount namespace for a test certificate store: ") + m_isolationError));
    QVERIFY2(m_certificates.create(kTunnelledName), qPrintable(m_certificates.error()));
    QVERIFY(!m_certificates.certificate(TestCertificates::Good).isNull());
    QVERIFY(!m_certificates.key().isNull());
    QString error;
    QVERIFY2(replaceSystemCertificates(m_certificates.trustedStore(), &error), qPrintable(error));
}

void TestHttps::exchange(InternetTransfer &transfer, const QString &url, QList<TransferState> &states)
{
    corvane::test::postToEnd(transfer, url, states, 15000);
}

void TestHttps::trustedServer()
{
    ScriptedHttpServer server;
    serve(server, TestCertificates::Good);
    InternetTransfer transfer;

    QList<TransferState> states;
    exchange(transfer, QStringLiteral("https://127.0.0.1:%1/scripts/swreg.asp").arg(server.port()), states);
    // A check that fails inside a helper returns from that helper only, so each caller of exchange
    // has to stop here itself. Going on would report follow-up failures, or call last() on an
    // empty list of states.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(states, kAllStates);
    // Also guards the next line, since first() must not be called on an empty list.
    QCOMPARE(server.requests.size(), 1);
    const ScriptedHttpServer::Request &request = server.requests.first();
    QCOMPARE(request.target, QByteArray("/scripts/swreg.asp"));
    // The port belongs in Host because it is not 443, the default for https.
    QCOMPARE(request.header("Host"), "127.0.0.1:" + QByteArray::number(server.port()));
    QCOMPARE(request.header("User-Agent"), InternetTransfer::userAgent());
    QCOMPARE(request.body, QByteArray("Name=Ann+Lee"));
    QCOMPARE(transfer.GetChunk(1024), QStringLiteral("Thanks for registering, Ann Lee"));
}

void TestHttps::certificateProblems_data()
{
    QTest::addColumn<TestCertificates::Kind>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("info");

    const QString untrusted = QStringLiteral(
        "The certificate of \"127.0.0.1\" comes from an authority this computer does not trust; an administrator can "
        "add a company authority with update-ca-certificates");
    QTest::addRow("made out to another name")
        << TestCertificates::WrongName << 12038
        << QStringLiteral("The server's certificate is not made out to \"127.0.0.1\"; check the registration server address");
    QTest::addRow("expired") << TestCertificates::Expired << 12037
                             << QStringLiteral("The certificate of \"127.0.0.1\" has expired or is not yet valid; check "
                                               "this computer's date and time");
    // This row and the next expect the same number and text: neither certificate leads back to an
    // authority in the store.
    QTest::addRow("from an authority nobody trusts") << TestCertificates::UnknownAuthority << 12045 << untrusted;
    QTest::addRow("self-signed") << TestCertificates::SelfSigned << 12045 << untrusted;
}

void TestHttps::certificateProblems()
{
    QFETCH(TestCertificates::Kind, kind);
    QFETCH(int, code);
    QFETCH(QString, info);

    ScriptedHttpServer server;
    serve(server, kind);
    InternetTransfer transfer;

    QList<TransferState> states;
    exchange(transfer, QStringLiteral("https://127.0.0.1:%1/scripts/swreg.asp").arg(server.port()), states);
    if (QTest::currentTestFailed())
        return;
    // Failed follows Connecting directly: the handshake counts as part of connecting, so a refused
    // certificate never lets a later state appear.
    QCOMPARE(states, (QList<TransferState>{TransferState::Resolving, TransferState::Resolved, TransferState::Connecting,
                                          TransferState::Failed}));
    QCOMPARE(transfer.ResponseCode(), code);
    QCOMPARE(transfer.ResponseInfo(), info);
    // The client reached the server and stopped at its certificate: nothing was sent, not even in clear.
    QCOMPARE(server.connections, 1);
    QVERIFY(server.requests.isEmpty());
}

void TestHttps::plainServerOnTheHttpsPort_data()
{
    QTest::addColumn<bool>("answers");      // answers in clear at once, or closes once the handshake is in

    QTest::addRow("answers in plain HTTP") << true;
    QTest::addRow("closes without a word") << false;
}

void TestHttps::plainServerOnTheHttpsPort()
{
    // A plain-HTTP server at an https:// address, as the two kinds of them meet a TLS handshake.
    QFETCH(bool, answers);

    QTcpServer plain;
    QVERIFY(plain.listen(QHostAddress::LocalHost, 0));
    // Collects the bytes of all connections, so the checks at the end would also catch a request
    // sent on a later one.
    QByteArray received;
    connect(&plain, &QTcpServer::newConnection, this, [&] {
        // One newConnection signal may stand for several waiting connections, so the loop takes
        // them until none is left.
        while (QTcpSocket *socket = plain.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [&received, socket, answers] {
                received += socket->readAll();
                // The first bytes to arrive are the client's handshake, so closing here means it
                // was received and left unanswered.
                if (!answers)
                    socket->disconnectFromHost();
            });
            // Written without waiting for the client to speak. disconnectFromHost sends what is
            // still buffered before it closes, so the answer is not lost.
            if (answers) {
                socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            }
        }
    });
    InternetTransfer transfer;

    QList<TransferState> states;
    exchange(transfer, QStringLiteral("https://127.0.0.1:%1/scripts/swreg.asp").arg(plain.serverPort()), states);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(states.last(), TransferState::Failed);
    QCOMPARE(transfer.ResponseCode(), 12157);
    QCOMPARE(transfer.ResponseInfo(), answers ? kAnswerNotTls : kClosedInHandshake);
    // Never a second try in clear.
    QVERIFY(!received.contains("POST"));
    QVERIFY(!received.contains("Name=Ann+Lee"));
}

void TestHttps::plainRegserverOnTheHttpsPort()
{
    // The local registration server in its plain-HTTP mode, given as an https:// address.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess server;
    // Runs on every way out, including a failed check. Being declared after dir and server, it
    // stops the process before the QProcess is destroyed and the database's directory is removed.
    const auto stop = qScopeGuard([&] { stopRegserver(server); });
    const QString port = startRegserver(server, {QStringLiteral("--db"), dir.filePath(QStringLiteral("registrations.sqlite"))});
    QVERIFY2(!port.isEmpty(), qPrintable(server.readAllStandardError()));
    InternetTransfer transfer;

    QList<TransferState> states;
    exchange(transfer, QStringLiteral("https://127.0.0.1:") + port + QLatin1String(kRequestPath), states);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(states.last(), TransferState::Failed);
    QCOMPARE(transfer.ResponseCode(), 12157);
    // QtHttpServer closes a connection whose first bytes are no HTTP request.
    QCOMPARE(transfer.ResponseInfo(), kClosedInHandshake);
}

void TestHttps::throughTunnel_data()
{
    QTest::addColumn<bool>("asksForLogin");
    QTest::addColumn<QByteArray>("login");      // user:password@ in the proxy setting
    QTest::addColumn<int>("code");              // 0: the registration goes through
    QTest::addColumn<QString>("info");          // %PROXY% stands for the proxy's host:port
    // CONNECT requests the proxy should see. The first goes without a login; a second follows only
    // if the proxy asks and the setting has one. So "ann:wrong@" gives 2, and an empty login gives
    // 1.
    QTest::addColumn<int>("connects");

    // The setting holds a login although this proxy wants none, which lets the test see that it is
    // not volunteered.
    QTest::addRow("a proxy that asks for nothing") << false << QByteArray("ann:secret@") << 0 << QString() << 1;
    QTest::addRow("the setting's login is accepted") << true << QByteArray("ann:secret@") << 0 << QString() << 2;
    QTest::addRow("the setting has no login")
        << true << QByteArray() << 12015
        << QStringLiteral("The proxy server %PROXY% asks for a user name and password, and none was given")
        << 1;
    QTest::addRow("the setting's login is refused")
        << true << QByteArray("ann:wrong@") << 12014
        << QStringLiteral("The proxy server %PROXY% did not accept the user name and password")
        << 2;
}

void TestHttps::throughTunnel()
{
    QFETCH(bool, asksForLogin);
    QFETCH(QByteArray, login);
    QFETCH(int, code);
    QFETCH(QString, info);
    QFETCH(int, connects);

    ScriptedHttpServer server;
    serve(server, TestCertificates::Good);
    TunnelProxy proxy;
    QVERIFY(proxy.listen());
    // The tunnelled name cannot be resolved, so the proxy is told which local port its tunnels
    // lead to.
    proxy.upstreamPort = server.port();
    if (asksForLogin)
        proxy.authorization = "Basic " + QByteArray("ann:secret").toBase64();
    const QString proxyName = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
    const EnvironmentGuard env("https_proxy", "http://" + login + proxyName.toLatin1());
    InternetTransfer transfer;

    const QString authority = kTunnelledName + u':' + QString::number(server.port());
    QList<TransferState> states;
    exchange(transfer, QStringLiteral("https://") + authority + QLatin1String(kRequestPath), states);
    if (QTest::currentTestFailed())
        return;

    // Comes before first() below, which needs at least one entry; every row expects one or more.
    QCOMPARE(proxy.connects.size(), connects);
    const TunnelProxy::Connect &first = proxy.connects.first();
    QCOMPARE(first.target, authority.toLatin1());
    QCOMPARE(first.userAgent, InternetTransfer::userAgent());
    // The login goes only to a proxy that asks for it.
    QCOMPARE(first.authorization, QByteArray());
    if (code == 0) {
        QCOMPARE(states, kAllStates);
        QCOMPARE(proxy.tunnels, 1);
        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(server.requests.first().header("Host"), authority.toLatin1());
        QCOMPARE(server.requests.first().body, QByteArray("Name=Ann+Lee"));
        QCOMPARE(transfer.GetChunk(1024), QStringLiteral("Thanks for registering, Ann Lee"));
        return;
    }
    QCOMPARE(states.last(), TransferState::Failed);
    QCOMPARE(transfer.ResponseCode(), code);
    QCOMPARE(transfer.ResponseInfo(), QString(info).replace(QLatin1String("%PROXY%"), proxyName));
    // With no tunnel opened, the refusal came from the proxy alone and the server behind it saw no
    // request.
    QCOMPARE(proxy.tunnels, 0);
    QVERIFY(server.requests.isEmpty());
}

void TestHttps::realWindow_data()
{
    QTest::addColumn<TestCertificates::Kind>("kind");
    QTest::addColumn<QString>("message");

    QTest::addRow("trusted: registered")
        << TestCertificates::Good
        << QStringLiteral("Thank you for registering your Corvane software.\rAn Email confirmation will be sent to "
                          "ann@example.com.");
    // The window wraps the transfer's number and text: certificateProblems expects the same 12037
    // wording without the "Error 12037: " in front and the full stop at the end.
    QTest::addRow("expired: refused")
        << TestCertificates::Expired
        << QStringLiteral("An Error Occurred During Registration.  Please Try Again Later.\rError 12037: The "
                          "certificate of \"127.0.0.1\" has expired or is not yet valid; check this computer's date "
                          "and time.");
}

void TestHttps::realWindow()
{
    // Register via Internet on the main window, with the server address as a user would set it.
    QFETCH(TestCertificates::Kind, kind);
    QFETCH(QString, message);

    ScriptedHttpServer server;
    serve(server, kind);
    WindowFixture f;
    f.options.registrationHost = QStringLiteral("https://127.0.0.1:%1").arg(server.port());
    // These switches come back in the request checked below: L is sent as Product=Lumora-10 and
    // 200 as Version=2.00.
    RegisterProbe &w = f.open(QStringLiteral("/sw:L /ve:200 "));
    f.fillValid();
    w.cmdRegister[0]->click();

    // The click only starts the exchange; its result arrives through the event loop, so the test
    // has to wait for the message box.
    QTRY_VERIFY_WITH_TIMEOUT(!f.doubles.dialogs.boxes().isEmpty(), 15000);
    QCOMPARE(f.doubles.dialogs.boxes().first().text, message);
    const bool registered = kind == TestCertificates::Good;
    QCOMPARE(f.ended->size(), registered ? 1 : 0);
    QCOMPARE(server.requests.size(), registered ? 1 : 0);
    if (registered)
        QVERIFY(server.requests.first().body.startsWith("Product=Lumora-10&Version=2.00&Name=Ann+Lee&"));
    // The progress window may still be closing when the message box is recorded, so this waits
    // instead of checking once.
    QTRY_VERIFY(!w.progressWindow());
}

void TestHttps::realWindowAgainstRegserver()
{
    // The local registration server in its HTTPS mode, with the test authority's certificate.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString certificate = dir.filePath(QStringLiteral("server.pem"));
    const QString key = dir.filePath(QStringLiteral("server.key"));
    // The server is a separate process and cannot use the objects in memory, so certificate and
    // key are handed over as PEM files.
    QVERIFY(writeFile(certificate, m_certificates.certificate(TestCertificates::Good).toPem()));
    QVERIFY(writeFile(key, m_certificates.key().toPem()));
    const QString database = dir.filePath(QStringLiteral("registrations.sqlite"));
    QProcess server;
    const auto stop = qScopeGuard([&] { stopRegserver(server); });
    const QString port = startRegserver(server, {QStringLiteral("--db"), database, QStringLiteral("--tls-cert"), certificate,
                                                 QStringLiteral("--tls-key"), key});
    QVERIFY2(!port.isEmpty(), qPrintable(server.readAllStandardError()));

    WindowFixture f;
    f.options.registrationHost = QStringLiteral("https://127.0.0.1:") + port;
    RegisterProbe &w = f.open(QStringLiteral("/sw:L /ve:200 "));
    f.fillValid();
    w.cmdRegister[0]->click();

    QTRY_VERIFY_WITH_TIMEOUT(!f.doubles.dialogs.boxes().isEmpty(), 15000);
    QCOMPARE(f.doubles.dialogs.boxes().first().text,
             QStringLiteral("Thank you for registering your Corvane software.\rAn Email confirmation will be sent to "
                            "ann@example.com."));
    QCOMPARE(f.ended->size(), 1);

    // What the server keeps is what was entered.
    QProcess list;
    // A second run of the same program reads the database while the first is still serving, so the
    // record must already be stored when the user sees the thanks.
    list.start(QStringLiteral(CORVANE_REGSERVER), {QStringLiteral("--list"), QStringLiteral("--db"), database});
    QVERIFY(list.waitForFinished(15000));
    const QString stored = QString::fromUtf8(list.readAllStandardOutput());
    // The quotes are part of the search, so a longer value that merely contains the name or
    // product does not pass.
    QVERIFY2(stored.contains(QStringLiteral("\"Ann Lee\"")) && stored.contains(QStringLiteral("\"Lumora-10\"")),
             qPrintable(stored));
}

// QTEST_MAIN would not do here: it creates the test object without arguments, and this constructor
// needs the outcome of the isolation.
CORVANE_TEST_MAIN_WITH_PRIVATE_MOUNTS(TestHttps)

#include "tst_https.moc"
