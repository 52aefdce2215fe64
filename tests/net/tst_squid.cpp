// The transfer through a real proxy: Debian's squid, started by this test on 127.0.0.1 in the
// test's private network, with and without a login, for plain HTTP and for HTTPS through CONNECT.
// The registration server behind it is the scripted one, under a made-up name that only squid can
// resolve (a proxy setting never applies to loopback). The TLS server's certificate comes from a
// test authority that this process alone trusts, through a mount namespace of its own.
#include "environment.h"
#include "httpserver.h"
#include "squidproxy.h"
#include "testcertificates.h"
#include "uifixture.h"
#include "transferstates.h"

#include "net/internettransfer.h"
#include "net/requestbody.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

const QList<TransferState> kAllStates = corvane::test::completeExchange();
// Names that exist nowhere; squid's hosts file leads both to 127.0.0.1, and the certificate names the second.
const QString kPlainName = QStringLiteral("corvane-origin.invalid");
const QString kTlsName = QStringLiteral("corvane-tls-test.invalid");
const QByteArray kThanks = "Thanks for registering, Ann Lee";
const QString kThankYouBox = QStringLiteral(
    "Thank you for registering your Corvane software.\rAn Email confirmation will be sent to ann@example.com.");

} // namespace

class TestSquid : public QObject
{
    Q_OBJECT

public:
    explicit TestSquid(QString isolationError) : m_isolationError(std::move(isolationError)) {}

private slots:
    void initTestCase();
    void login_data();
    void login();
    void serverAsksForLogin_data();
    void serverAsksForLogin();

private:
    void startSquid(SquidProxy &squid, const QByteArray &login)
    {
        squid.hostNames = {kPlainName, kTlsName};
        squid.login = login;
        QVERIFY2(squid.start(), qPrintable(squid.error()));
    }
    // Runs one request to its end and gives the states it reported.
    void exchange(InternetTransfer &transfer, const QString &url, QList<TransferState> &states);

    QString m_isolationError;
    TestCertificates m_certificates;
};

void TestSquid::initTestCase()
{
    quietPlatformWarnings();
    clearProxyEnvironment();
    if (!m_isolationError.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no private mount namespace for a test certificate store: ") + m_isolationError));
    // Root in a user namespace of our own (see main) is not root to squid's change to its own user.
    QFile uidMap(QStringLiteral("/proc/self/uid_map"));
    QVERIFY(uidMap.open(QIODevice::ReadOnly));
    if (uidMap.readAll().simplified() != "0 0 4294967295")
        QSKIP("squid is started as root only; this run is not root");
    QVERIFY2(m_certificates.create(kTlsName), qPrintable(m_certificates.error()));
    QString error;
    QVERIFY2(replaceSystemCertificates(m_certificates.trustedStore(), &error), qPrintable(error));
}

void TestSquid::exchange(InternetTransfer &transfer, const QString &url, QList<TransferState> &states)
{
    corvane::test::postToEnd(transfer, url, states, 20000);
}

void TestSquid::login_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QByteArray>("squidLogin");     // empty: squid asks for nothing
    QTest::addColumn<QByteArray>("setting");        // user:password@ in the proxy setting
    QTest::addColumn<int>("code");                  // 0: the registration goes through
    QTest::addColumn<QString>("info");              // %PROXY% stands for squid's host:port

    const QString needed = QStringLiteral("The proxy server %PROXY% asks for a login: put the user name and password "
                                          "into the proxy setting, as in http://user:password@%PROXY%");
    const QString refused =
        QStringLiteral("The proxy server %PROXY% did not accept the user name and password of the proxy setting");
    for (const bool tls : {false, true}) {
        const char *kind = tls ? "HTTPS through CONNECT" : "plain HTTP";
        QTest::addRow("%s, no login asked", kind) << tls << QByteArray() << QByteArray("ann:secret@") << 0 << QString();
        QTest::addRow("%s, the setting's login accepted", kind)
            << tls << QByteArray("ann:secret") << QByteArray("ann:secret@") << 0 << QString();
        QTest::addRow("%s, the setting has no login", kind)
            << tls << QByteArray("ann:secret") << QByteArray() << 12015 << needed;
        QTest::addRow("%s, the setting's login refused", kind)
            << tls << QByteArray("ann:secret") << QByteArray("ann:wrong@") << 12014 << refused;
    }
}

void TestSquid::login()
{
    QFETCH(bool, tls);
    QFETCH(QByteArray, squidLogin);
    QFETCH(QByteArray, setting);
    QFETCH(int, code);
    QFETCH(QString, info);

    ScriptedHttpServer server;
    if (tls)
        server.useTls(m_certificates.certificate(TestCertificates::Good), m_certificates.key());
    QVERIFY(server.listen());
    SquidProxy squid;
    startSquid(squid, squidLogin);
    if (QTest::currentTestFailed())
        return;
    const EnvironmentGuard env(tls ? "https_proxy" : "http_proxy", "http://" + setting + squid.hostAndPort().toLatin1());
    InternetTransfer transfer;

    const QString authority = (tls ? kTlsName : kPlainName) + u':' + QString::number(server.port());
    QList<TransferState> states;
    exchange(transfer, (tls ? QStringLiteral("https://") : QStringLiteral("http://")) + authority
                           + QLatin1String(kRequestPath),
             states);
    if (QTest::currentTestFailed())
        return;
    const QString log = squid.accessLog();
    QVERIFY2(log.contains(tls ? QLatin1String(" CONNECT ") : QLatin1String(" POST ")), qPrintable(log));

    if (code == 0) {
        QVERIFY2(states == kAllStates, qPrintable(log));
        QCOMPARE(server.requests.size(), 1);
        const ScriptedHttpServer::Request &request = server.requests.first();
        QCOMPARE(request.header("Host"), authority.toLatin1());
        QCOMPARE(request.header("User-Agent"), InternetTransfer::userAgent());
        // The proxy's login is the proxy's: the registration server never sees it.
        QCOMPARE(request.header("Proxy-Authorization"), QByteArray());
        QCOMPARE(request.body, QByteArray("Name=Ann+Lee"));
        QCOMPARE(transfer.GetChunk(1024), QString::fromLatin1(kThanks));

        // The next press on the same transfer goes the same way: squid asks for the login again,
        // since none is carried over from the press before.
        const auto challenges = [&] { return squid.accessLog().count(QLatin1String("/407 ")); };
        const qsizetype firstChallenges = challenges();
        QCOMPARE(firstChallenges, squidLogin.isEmpty() ? 0 : 1);
        states.clear();
        exchange(transfer, (tls ? QStringLiteral("https://") : QStringLiteral("http://")) + authority
                               + QLatin1String(kRequestPath),
                 states);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(states == kAllStates, qPrintable(squid.accessLog()));
        QCOMPARE(server.requests.size(), 2);
        QCOMPARE(server.requests.last().header("Proxy-Authorization"), QByteArray());
        QTRY_COMPARE(challenges(), 2 * firstChallenges);
        return;
    }
    QCOMPARE(states.last(), TransferState::Failed);
    QCOMPARE(transfer.ResponseCode(), code);
    QCOMPARE(transfer.ResponseInfo(), QString(info).replace(QLatin1String("%PROXY%"), squid.hostAndPort()));
    QVERIFY(!transfer.ResponseInfo().contains(QLatin1String("secret")));
    QVERIFY(!transfer.ResponseInfo().contains(QLatin1String("wrong")));
    QCOMPARE(server.connections, 0);
}

void TestSquid::serverAsksForLogin_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QByteArray>("squidLogin");     // empty: squid asks for nothing
    QTest::addColumn<QByteArray>("challenge");      // the registration server's first reply
    QTest::addColumn<int>("code");                  // 0: the reply is judged like any other (state 12)

    const QByteArray proxyChallenge = "HTTP/1.1 407 Proxy Authentication Required\r\n"
                                      "Proxy-Authenticate: Basic realm=\"registration\"\r\n"
                                      "Content-Length: 22\r\nConnection: close\r\n\r\n"
                                      "Log in to the proxy...";
    const QByteArray serverChallenge = "HTTP/1.1 401 Unauthorized\r\n"
                                       "WWW-Authenticate: Basic realm=\"registration\"\r\n"
                                       "Content-Length: 22\r\nConnection: close\r\n\r\n"
                                       "Log in to the server..";
    QTest::addRow("HTTPS, 407, squid asks for nothing") << true << QByteArray() << proxyChallenge << 0;
    QTest::addRow("HTTPS, 407, squid took the setting's login")
        << true << QByteArray("ann:secret") << proxyChallenge << 0;
    QTest::addRow("HTTPS, 401, squid asks for nothing") << true << QByteArray() << serverChallenge << 0;
    // Without a tunnel a 407 is the proxy's by the rules of HTTP: squid drops the server's
    // Proxy-Authenticate (a hop-by-hop header), so the program sees a proxy that wants a login
    // (none offered yet) or refused the one it got, and asks nothing more.
    QTest::addRow("plain HTTP, 407, squid asks for nothing") << false << QByteArray() << proxyChallenge << 12015;
    QTest::addRow("plain HTTP, 407, squid took the setting's login")
        << false << QByteArray("ann:secret") << proxyChallenge << 12014;
}

void TestSquid::serverAsksForLogin()
{
    // The registration server, not the proxy, asks for a login; a second POST would be thanked.
    // The proxy's login must not go there, and the registration must not be sent again: the window
    // reports the server's reply (or, without a tunnel, the proxy's), and nobody is thanked.
    QFETCH(bool, tls);
    QFETCH(QByteArray, squidLogin);
    QFETCH(QByteArray, challenge);
    QFETCH(int, code);

    ScriptedHttpServer server;
    if (tls)
        server.useTls(m_certificates.certificate(TestCertificates::Good), m_certificates.key());
    server.firstReplies = {challenge};
    server.reply = ScriptedHttpServer::httpReply(200, kThanks);
    QVERIFY(server.listen());
    SquidProxy squid;
    startSquid(squid, squidLogin);
    if (QTest::currentTestFailed())
        return;
    const EnvironmentGuard env(tls ? "https_proxy" : "http_proxy", "http://ann:secret@" + squid.hostAndPort().toLatin1());

    WindowFixture f;
    f.options.registrationHost =
        QStringLiteral("%1://%2:%3").arg(tls ? "https" : "http", tls ? kTlsName : kPlainName).arg(server.port());
    RegisterProbe &w = f.open(QStringLiteral("/sw:L /ve:200 "));
    f.fillValid();
    QSignalSpy states(w.netRegister, &InternetTransfer::StateChanged);
    w.cmdRegister[0]->click();

    QTRY_VERIFY_WITH_TIMEOUT(!f.doubles.dialogs.boxes().isEmpty(), 20000);
    // Anything that would still come in, a second POST included.
    QTest::qWait(500);
    const QString box = f.doubles.dialogs.boxes().first().text;
    qInfo("The window said: %s", qPrintable(QString(box).replace(u'\r', u'|')));
    QVERIFY2(squid.accessLog().contains(tls ? QLatin1String(" CONNECT ") : QLatin1String(" POST ")),
             qPrintable(squid.accessLog()));
    // Not one request carries a login: the proxy's stays with the proxy, and none is made up.
    for (const ScriptedHttpServer::Request &request : std::as_const(server.requests)) {
        QCOMPARE(request.header("Proxy-Authorization"), QByteArray());
        QCOMPARE(request.header("Authorization"), QByteArray());
    }
    QCOMPARE(server.requests.size(), 1);
    QVERIFY(server.requests.first().body.startsWith("Product=Lumora-10&Version=2.00&Name=Ann+Lee&"));
    QVERIFY2(box != kThankYouBox, qPrintable(box));
    QCOMPARE(f.ended->size(), 0);
    QVERIFY(!states.isEmpty());
    QTRY_VERIFY(!w.progressWindow());
    if (code != 0) {
        QCOMPARE(corvane::test::stateOf(states.last()), TransferState::Failed);
        QVERIFY2(box.contains(QStringLiteral("Error %1: ").arg(code)), qPrintable(box));
        return;
    }
    // The server's reply was read and judged like any other (state 12), not taken for the proxy's.
    QCOMPARE(corvane::test::stateOf(states.last()), TransferState::ResponseCompleted);
    QCOMPARE(w.netRegister->GetChunk(1024), QString::fromLatin1(challenge.mid(challenge.indexOf("\r\n\r\n") + 4)));
}

CORVANE_TEST_MAIN_WITH_PRIVATE_MOUNTS(TestSquid)

#include "tst_squid.moc"
