// The transfer through a real SOCKS5 proxy: Debian's danted, started by this test on 127.0.0.1 in
// the test's private network and named by http_proxy or https_proxy=socks5://..., for plain HTTP
// and for HTTPS.
// The registration server behind it is the scripted one, under a made-up name that only danted
// can resolve (a proxy setting never applies to loopback): the socket hands the name to the proxy.
// The TLS server's certificate comes from a test authority that this process alone trusts, through
// a mount namespace of its own.
#include "danteproxy.h"
#include "environment.h"
#include "httpserver.h"
#include "peerprocess.h"
#include "testfiles.h"
#include "privatehosts.h"
#include "testcertificates.h"
#include "transferstates.h"

#include "net/internettransfer.h"
#include "net/requestbody.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>



using namespace corvane;
using namespace corvane::test;

namespace {

enum class Setting {
    Dante,          // the setting names danted
    NobodyThere,    // the setting names a port on 127.0.0.1 where nobody listens
    None,           // no proxy setting: the made-up name must lead nowhere
};

} // namespace

Q_DECLARE_METATYPE(Setting)

namespace {

const QList<TransferState> kAllStates = corvane::test::completeExchange();
// Names that exist nowhere; danted's hosts file leads the first two to 127.0.0.1, and the
// certificate names the second.
const QString kPlainName = QStringLiteral("corvane-origin.invalid");
const QString kTlsName = QStringLiteral("corvane-tls-test.invalid");
const QString kUnknownName = QStringLiteral("corvane-nowhere.invalid");
const QByteArray kThanks = "Thanks for registering, Ann Lee";

} // namespace

class TestSocks : public QObject
{
    Q_OBJECT

public:
    explicit TestSocks(QString isolationError) : m_isolationError(std::move(isolationError)) {}

private slots:
    void initTestCase();
    void transfer_data();
    void transfer();

private:
    QString m_isolationError;
    TestCertificates m_certificates;
    QTemporaryDir m_resolver;
};

void TestSocks::initTestCase()
{
    clearProxyEnvironment();
    if (!m_isolationError.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no private mount namespace for a test certificate store: ") + m_isolationError));
    if (const QString why = DanteProxy::cannotStartReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY2(m_certificates.create(kTlsName), qPrintable(m_certificates.error()));
    QString error;
    QVERIFY2(replaceSystemCertificates(m_certificates.trustedStore(), &error), qPrintable(error));
    // The transfer's own lookups of made-up names (without the proxy) fail at once in the private
    // network, and never ask the machine's name server.
    QVERIFY(m_resolver.isValid());
    const QString resolvConf = m_resolver.filePath(QStringLiteral("resolv.conf"));
    QVERIFY(writeFile(resolvConf, kLoopbackResolvConf));
    QVERIFY2(showInPlaceOf(resolvConf, "/etc/resolv.conf", &error), qPrintable(error));
}

void TestSocks::transfer_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<Setting>("setting");
    QTest::addColumn<QByteArray>("variable");   // the environment variable that holds the setting
    QTest::addColumn<QString>("host");          // the name in the URL
    QTest::addColumn<bool>("serverListens");
    QTest::addColumn<int>("code");              // 0: the registration goes through
    // The whole text; %PROXY% is the proxy's host:port, %HOST% the name in the URL.
    QTest::addColumn<QString>("info");

    const QString proxyRefused = QStringLiteral("Cannot connect to the proxy server %PROXY%: Connection refused");
    const QString notFound = QStringLiteral("The server name \"%HOST%\" could not be resolved");
    for (const bool tls : {false, true}) {
        const char *kind = tls ? "HTTPS" : "plain HTTP";
        const QString name = tls ? kTlsName : kPlainName;
        const QByteArray variable = tls ? "https_proxy" : "http_proxy";
        QTest::addRow("%s through danted", kind) << tls << Setting::Dante << variable << name << true << 0 << QString();
        // Through the http_proxy that every scheme falls back to.
        if (tls) {
            QTest::addRow("%s through danted, http_proxy", kind)
                << tls << Setting::Dante << QByteArray("http_proxy") << name << true << 0 << QString();
        }
        QTest::addRow("%s, nobody at the proxy's port", kind)
            << tls << Setting::NobodyThere << variable << name << true << 12029 << proxyRefused;
        // The proxy's own failures, told as the server's: it could not find or reach it.
        QTest::addRow("%s, a name danted does not know", kind)
            << tls << Setting::Dante << variable << kUnknownName << true << 12007 << notFound;
        QTest::addRow("%s, nobody at the server's port", kind)
            << tls << Setting::Dante << variable << name << false << 12029
            << QStringLiteral("Cannot connect to the registration server: Connection refused");
        // Without the proxy the made-up name leads nowhere: what went through, went through danted.
        QTest::addRow("%s, no proxy setting", kind)
            << tls << Setting::None << variable << name << true << 12007 << notFound;
    }
}

void TestSocks::transfer()
{
    QFETCH(bool, tls);
    QFETCH(Setting, setting);
    QFETCH(QByteArray, variable);
    QFETCH(QString, host);
    QFETCH(bool, serverListens);
    QFETCH(int, code);
    QFETCH(QString, info);

    ScriptedHttpServer server;
    if (tls)
        server.useTls(m_certificates.certificate(TestCertificates::Good), m_certificates.key());
    quint16 serverPort = 0;
    if (serverListens) {
        QVERIFY(server.listen());
        serverPort = server.port();
    } else {
        serverPort = freePort();
        QVERIFY(serverPort != 0);
    }

    DanteProxy dante;
    dante.hostNames = {kPlainName, kTlsName};
    QString proxy;
    if (setting == Setting::Dante) {
        QVERIFY2(dante.start(), qPrintable(dante.error()));
        proxy = dante.hostAndPort();
    } else if (setting == Setting::NobodyThere) {
        const quint16 port = freePort();
        QVERIFY(port != 0);
        proxy = QStringLiteral("127.0.0.1:") + QString::number(port);
    }
    // Read again by every query of Qt's proxy factory (libproxy's environment module).
    const EnvironmentGuard env(variable.constData(), proxy.isEmpty() ? QByteArray() : "socks5://" + proxy.toLatin1());

    InternetTransfer transfer;
    const QString authority = host + u':' + QString::number(serverPort);
    const QString url = (tls ? QStringLiteral("https://") : QStringLiteral("http://")) + authority
        + QLatin1String(kRequestPath);
    QList<TransferState> states;
    corvane::test::postToEnd(transfer, url, states, 20000);
    if (QTest::currentTestFailed())
        return;

    if (code == 0) {
        QVERIFY2(states == kAllStates,
                 qPrintable(QStringLiteral("%1: %2").arg(transfer.ResponseCode()).arg(transfer.ResponseInfo())));
        QCOMPARE(transfer.GetChunk(1024), QString::fromLatin1(kThanks));
        QCOMPARE(server.requests.size(), 1);
        const ScriptedHttpServer::Request &request = server.requests.first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray(kRequestPath));
        QCOMPARE(request.header("Host"), authority.toLatin1());
        QCOMPARE(request.body, QByteArray("Name=Ann+Lee"));
        // danted made the one connection to the server, for this request.
        QTRY_VERIFY2(dante.connectionsTo(serverPort) == 1, qPrintable(dante.log()));
        QCOMPARE(server.connections, 1);
        return;
    }
    QCOMPARE(states.last(), TransferState::Failed);
    QCOMPARE(transfer.ResponseCode(), code);
    const QString text = QString(info).replace(QLatin1String("%PROXY%"), proxy).replace(QLatin1String("%HOST%"), host);
    QCOMPARE(transfer.ResponseInfo(), text);
    QCOMPARE(server.connections, 0);
    QCOMPARE(server.requests.size(), 0);
    if (setting == Setting::Dante) {
        // The client's request reached danted, which failed to go on: no connection was opened.
        QVERIFY2(dante.connections().isEmpty(), qPrintable(dante.log()));
        const QString target = host == kUnknownName ? host : QStringLiteral("127.0.0.1.") + QString::number(serverPort);
        QTRY_VERIFY2(dante.log().contains(target), qPrintable(dante.log()));
    }
}

CORVANE_CORE_TEST_MAIN_WITH_PRIVATE_MOUNTS(TestSocks)

#include "tst_socks.moc"
