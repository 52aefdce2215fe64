// The transfer through a real proxy: Debian's squid, started by this test on 127.0.0.1 in the
// test's private network, for plain HTTP and for HTTPS through CONNECT, asking for no login or for
// the logins corporate proxies ask for: Basic, Digest, NTLM and Negotiate, the last against a
// Kerberos realm of the test's own (MIT krb5kdc), with the user's ticket from kinit. The proxy is
// reached by a name from a hosts file that this process alone sees.
// The registration server behind it is the scripted one, under a made-up name that only squid can
// resolve (a proxy setting never applies to loopback). The TLS server's certificate comes from a
// test authority that this process alone trusts, through a mount namespace of its own.
#include "environment.h"
#include "httpserver.h"
#include "kerberosrealm.h"
#include "privatehosts.h"
#include "squidproxy.h"
#include "testcertificates.h"
#include "uifixture.h"
#include "transferstates.h"

#include "net/internettransfer.h"
#include "net/requestbody.h"

#include <QApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace corvane;
using namespace corvane::test;
using Auth = SquidProxy::Auth;

Q_DECLARE_METATYPE(corvane::test::SquidProxy::Auth)

namespace {

const QList<TransferState> kAllStates = corvane::test::completeExchange();
// Names that exist nowhere; squid's hosts file leads both to 127.0.0.1, and the certificate names the second.
const QString kPlainName = QStringLiteral("corvane-origin.invalid");
const QString kTlsName = QStringLiteral("corvane-tls-test.invalid");
// The proxy's name, from the test's own hosts file.
const QString kProxyName = QStringLiteral("proxy.corvane.test");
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
    void everyLoginRefused_data();
    void everyLoginRefused();
    void serverAsksForLogin_data();
    void serverAsksForLogin();

private:
    void startSquid(SquidProxy &squid, const QList<Auth> &offered, const QStringList &acceptedUsers = {})
    {
        squid.name = kProxyName;
        squid.hostNames = {kPlainName, kTlsName};
        squid.auth = offered;
        squid.acceptedUsers = acceptedUsers;
        // Without a login squid asks for none.
        squid.login = offered.isEmpty() ? QByteArray() : "ann:" + m_password;
        squid.keytab = m_realm.keytab();
        squid.servicePrincipal = m_realm.servicePrincipal();
        squid.krb5Config = m_realm.config();
        QVERIFY2(squid.start(), qPrintable(squid.error()));
    }
    // Runs one request to its end and gives the states it reported.
    void exchange(InternetTransfer &transfer, const QString &url, QList<TransferState> &states);

    QString m_isolationError;
    TestCertificates m_certificates;
    PrivateHosts m_hosts;
    KerberosRealm m_realm;
    QTemporaryDir m_noTicket;
    QByteArray m_password;
};

void TestSquid::initTestCase()
{
    quietPlatformWarnings();
    clearProxyEnvironment();
    if (!m_isolationError.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no private mount namespace for a test certificate store: ") + m_isolationError));
    if (const QString why = SquidProxy::cannotStartReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY2(m_certificates.create(kTlsName), qPrintable(m_certificates.error()));
    QString error;
    QVERIFY2(replaceSystemCertificates(m_certificates.trustedStore(), &error), qPrintable(error));
    // Kerberos needs the proxy by a name: the service's principal is HTTP/<name>.
    QVERIFY2(m_hosts.show({kProxyName}), qPrintable(m_hosts.error()));
    m_realm.serviceHost = kProxyName;
    QVERIFY2(m_realm.start(), qPrintable(m_realm.error()));
    QVERIFY(m_noTicket.isValid());
    m_password = QByteArray::number(QRandomGenerator::system()->generate64(), 36);
}

void TestSquid::exchange(InternetTransfer &transfer, const QString &url, QList<TransferState> &states)
{
    corvane::test::postToEnd(transfer, url, states, 20000);
}

void TestSquid::login_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QList<Auth>>("offered");       // what squid asks for, in its order; empty: nothing
    QTest::addColumn<QStringList>("acceptedUsers"); // empty: anyone who logged in
    QTest::addColumn<QByteArray>("setting");        // user:password@ in the proxy setting; %P: the realm's password
    QTest::addColumn<bool>("ticket");               // the user has a Kerberos ticket
    QTest::addColumn<QByteArray>("scheme");         // the login squid took in the end
    QTest::addColumn<int>("code");                  // 0: the registration goes through
    QTest::addColumn<QString>("info");              // how the text begins; %PROXY% is squid's host:port

    const QString needed = QStringLiteral("The proxy server %PROXY% asks for a user name and password, and none was given");
    const QString refused = QStringLiteral("The proxy server %PROXY% did not accept the user name and password");
    const QString noTicket =
        QStringLiteral("The proxy server %PROXY% asks for a Kerberos login, and there is no ticket it accepts: ");
    const QList<Auth> none;
    const QList<Auth> basic{Auth::Basic};
    const QList<Auth> ntlm{Auth::Ntlm};
    const QList<Auth> negotiate{Auth::Negotiate};
    const QList<Auth> corporate{Auth::Negotiate, Auth::Ntlm, Auth::Basic};
    const QStringList anyone;
    const QStringList nobody{QStringLiteral("nobody-at-all")};
    for (const bool tls : {false, true}) {
        const char *kind = tls ? "HTTPS through CONNECT" : "plain HTTP";
        QTest::addRow("%s, no login asked", kind) << tls << none << anyone << QByteArray("ann:%P@") << false
                                                  << QByteArray() << 0 << QString();
        QTest::addRow("%s, Basic", kind) << tls << basic << anyone << QByteArray("ann:%P@") << false
                                         << QByteArray("Basic") << 0 << QString();
        QTest::addRow("%s, Digest", kind) << tls << QList<Auth>{Auth::Digest} << anyone << QByteArray("ann:%P@")
                                          << false << QByteArray("Digest") << 0 << QString();
        // The strongest password login offered: NTLM before Basic, which sends the password as it is.
        QTest::addRow("%s, NTLM", kind) << tls << QList<Auth>{Auth::Basic, Auth::Ntlm} << anyone
                                        << QByteArray("ann:%P@") << false << QByteArray("NTLM") << 0 << QString();
        QTest::addRow("%s, Kerberos, nothing in the setting", kind)
            << tls << negotiate << anyone << QByteArray() << true << QByteArray("Negotiate") << 0 << QString();
        QTest::addRow("%s, Kerberos first of all offered", kind)
            << tls << corporate << anyone << QByteArray("ann:%P@") << true << QByteArray("Negotiate") << 0 << QString();
        QTest::addRow("%s, no ticket, the setting's login instead", kind)
            << tls << corporate << anyone << QByteArray("ann:%P@") << false << QByteArray("NTLM") << 0 << QString();
        QTest::addRow("%s, the setting has no login", kind)
            << tls << basic << anyone << QByteArray() << false << QByteArray() << 12015 << needed;
        QTest::addRow("%s, the setting's password refused", kind)
            << tls << basic << anyone << QByteArray("ann:wrong@") << false << QByteArray() << 12014 << refused;
        QTest::addRow("%s, NTLM, the user refused", kind)
            << tls << ntlm << nobody << QByteArray("ann:%P@") << false << QByteArray() << 12014 << refused;
        QTest::addRow("%s, Kerberos only, no ticket", kind)
            << tls << negotiate << anyone << QByteArray("ann:%P@") << false << QByteArray() << 12015 << noTicket;
        QTest::addRow("%s, Kerberos only, the ticket refused", kind)
            << tls << negotiate << nobody << QByteArray() << true << QByteArray() << 12015
            << noTicket + QLatin1String("the proxy refused the Kerberos ticket");
    }
}

void TestSquid::login()
{
    QFETCH(bool, tls);
    QFETCH(QList<Auth>, offered);
    QFETCH(QStringList, acceptedUsers);
    QFETCH(QByteArray, setting);
    QFETCH(bool, ticket);
    QFETCH(QByteArray, scheme);
    QFETCH(int, code);
    QFETCH(QString, info);

    ScriptedHttpServer server;
    if (tls)
        server.useTls(m_certificates.certificate(TestCertificates::Good), m_certificates.key());
    QVERIFY(server.listen());
    SquidProxy squid;
    startSquid(squid, offered, acceptedUsers);
    if (QTest::currentTestFailed())
        return;
    const QByteArray login = QByteArray(setting).replace("%P", m_password);
    const EnvironmentGuard env(tls ? "https_proxy" : "http_proxy", "http://" + login + squid.hostAndPort().toLatin1());
    const KerberosRealm::ClientEnvironment krb5(m_realm);
    const EnvironmentGuard cache("KRB5CCNAME", ticket ? QFile::encodeName(m_realm.credentialsCache())
                                                      : "FILE:" + QFile::encodeName(m_noTicket.path()) + "/none");
    InternetTransfer transfer;

    const QString authority = (tls ? kTlsName : kPlainName) + u':' + QString::number(server.port());
    const QString url = (tls ? QStringLiteral("https://") : QStringLiteral("http://")) + authority
        + QLatin1String(kRequestPath);
    QList<TransferState> states;
    exchange(transfer, url, states);
    if (QTest::currentTestFailed())
        return;
    const QByteArray method = tls ? "CONNECT" : "POST";
    QTRY_VERIFY2(squid.requestCount(method) > 0, qPrintable(squid.exchanges()));

    if (code == 0) {
        QVERIFY2(states == kAllStates, qPrintable(squid.exchanges()));
        QCOMPARE(server.requests.size(), 1);
        const ScriptedHttpServer::Request &request = server.requests.first();
        QCOMPARE(request.header("Host"), authority.toLatin1());
        QCOMPARE(request.header("User-Agent"), InternetTransfer::userAgent());
        // The proxy's login is the proxy's: the registration server never sees it.
        QCOMPARE(request.header("Proxy-Authorization"), QByteArray());
        QCOMPARE(request.body, QByteArray("Name=Ann+Lee"));
        QCOMPARE(transfer.GetChunk(1024), QString::fromLatin1(kThanks));
        QTRY_VERIFY2(squid.requestCount(method, 200) == 1, qPrintable(squid.exchanges()));
        QCOMPARE(squid.requests().last().scheme, scheme);
        // Each login offered once: a challenge for the first request, and for NTLM's first message.
        const qsizetype firstChallenges = squid.requestCount(method, 407);
        QVERIFY2(firstChallenges <= (scheme == "NTLM" ? 2 : 1), qPrintable(squid.exchanges()));

        // The next press on the same transfer goes the same way: nothing is carried over.
        states.clear();
        exchange(transfer, url, states);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(states == kAllStates, qPrintable(squid.exchanges()));
        QCOMPARE(server.requests.size(), 2);
        QCOMPARE(server.requests.last().header("Proxy-Authorization"), QByteArray());
        QTRY_COMPARE(squid.requestCount(method, 407), 2 * firstChallenges);
        return;
    }
    QCOMPARE(states.last(), TransferState::Failed);
    QCOMPARE(transfer.ResponseCode(), code);
    const QString text = QString(info).replace(QLatin1String("%PROXY%"), squid.hostAndPort());
    QVERIFY2(transfer.ResponseInfo().startsWith(text), qPrintable(transfer.ResponseInfo()));
    QVERIFY(!transfer.ResponseInfo().contains(QString::fromLatin1(m_password)));
    QCOMPARE(server.connections, 0);
    // A refused login is not offered again: a handful of requests, and none after the failure.
    const int sent = squid.requests().size();
    QVERIFY2(sent <= 3, qPrintable(squid.exchanges()));
    QTest::qWait(1000);
    QCOMPARE(squid.requests().size(), sent);
}

void TestSquid::everyLoginRefused_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<Auth>("offered");
    QTest::addColumn<int>("perLogin");      // requests each login costs at squid

    for (const bool tls : {false, true}) {
        const char *kind = tls ? "HTTPS" : "plain HTTP";
        QTest::addRow("%s, Basic", kind) << tls << Auth::Basic << 1;
        QTest::addRow("%s, Digest", kind) << tls << Auth::Digest << 1;
        QTest::addRow("%s, NTLM", kind) << tls << Auth::Ntlm << 2;
    }
}

void TestSquid::everyLoginRefused()
{
    // A proxy that refuses every login, and a user who answers every question with a login: the
    // setting's login once, then the three asked for, then the press ends. Nothing is hammered.
    QFETCH(bool, tls);
    QFETCH(Auth, offered);
    QFETCH(int, perLogin);

    ScriptedHttpServer server;
    if (tls)
        server.useTls(m_certificates.certificate(TestCertificates::Good), m_certificates.key());
    QVERIFY(server.listen());
    SquidProxy squid;
    startSquid(squid, {offered}, {QStringLiteral("nobody-at-all")});
    if (QTest::currentTestFailed())
        return;
    const EnvironmentGuard env(tls ? "https_proxy" : "http_proxy",
                               "http://ann:" + m_password + '@' + squid.hostAndPort().toLatin1());
    InternetTransfer transfer;
    QList<bool> asked;      // `refused` of each question
    connect(&transfer, &InternetTransfer::ProxyLoginRequired, this,
            [&](const QString &proxy, const QString &, bool refused) {
                QCOMPARE(proxy, squid.hostAndPort());
                asked << refused;
                // As a dialog would: later, from the event loop.
                QTimer::singleShot(0, &transfer, [&] {
                    transfer.provideProxyLogin(QStringLiteral("ann"), QString::fromLatin1(m_password));
                });
            });
    QList<TransferState> states;
    exchange(transfer, (tls ? QStringLiteral("https://") : QStringLiteral("http://")) + (tls ? kTlsName : kPlainName)
                           + u':' + QString::number(server.port()) + QLatin1String(kRequestPath),
             states);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(states.last(), TransferState::Failed);
    QVERIFY2(transfer.ResponseCode() == 12014, qPrintable(transfer.ResponseInfo()));
    QCOMPARE(asked, (QList<bool>{true, true, true}));
    QCOMPARE(server.connections, 0);
    // The first request without a login, then four logins (the setting's and three typed), each
    // refused once; nothing after the end.
    const int expected = 1 + 4 * perLogin;
    QTRY_COMPARE(squid.requests().size(), expected);
    QTest::qWait(1000);
    QCOMPARE(squid.requests().size(), expected);
    QCOMPARE(squid.requestCount({}, 407), expected);
}

void TestSquid::serverAsksForLogin_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QList<Auth>>("offered");       // empty: squid asks for nothing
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
    const QList<Auth> none;
    const QList<Auth> basic{Auth::Basic};
    QTest::addRow("HTTPS, 407, squid asks for nothing") << true << none << proxyChallenge << 0;
    QTest::addRow("HTTPS, 407, squid took the setting's login") << true << basic << proxyChallenge << 0;
    QTest::addRow("HTTPS, 401, squid asks for nothing") << true << none << serverChallenge << 0;
    // Without a tunnel squid passes the server's 407 on without its Proxy-Authenticate (a
    // hop-by-hop header): not a login request of the proxy's, but the server's reply.
    QTest::addRow("plain HTTP, 407, squid asks for nothing") << false << none << proxyChallenge << 0;
    QTest::addRow("plain HTTP, 407, squid took the setting's login") << false << basic << proxyChallenge << 0;
}

void TestSquid::serverAsksForLogin()
{
    // The registration server, not the proxy, asks for a login; a second POST would be thanked.
    // The proxy's login must not go there, and the registration must not be sent again: the window
    // reports the server's reply, and nobody is thanked.
    QFETCH(bool, tls);
    QFETCH(QList<Auth>, offered);
    QFETCH(QByteArray, challenge);
    QFETCH(int, code);

    ScriptedHttpServer server;
    if (tls)
        server.useTls(m_certificates.certificate(TestCertificates::Good), m_certificates.key());
    server.firstReplies = {challenge};
    server.reply = ScriptedHttpServer::httpReply(200, kThanks);
    QVERIFY(server.listen());
    SquidProxy squid;
    startSquid(squid, offered);
    if (QTest::currentTestFailed())
        return;
    const EnvironmentGuard env(tls ? "https_proxy" : "http_proxy",
                               "http://ann:" + m_password + '@' + squid.hostAndPort().toLatin1());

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
