// The peers of the corporate-network tests, proven with curl rather than with the program: squid
// asking for Basic, Digest, NTLM (ntlm_fake_auth) and Negotiate logins, the last against a Kerberos
// realm of the test's own (MIT krb5kdc), one scheme or several at once, and letting through only
// the users it accepts. The proxy is reached by name, as Kerberos needs: the name leads to
// 127.0.0.1 through a hosts file that this process alone sees, in a mount namespace of its own.
#include "environment.h"
#include "httpserver.h"
#include "kerberosrealm.h"
#include "privatehosts.h"
#include "squidproxy.h"
#include "testcertificates.h"

#include "net/requestbody.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using namespace corvane::test;
using Auth = SquidProxy::Auth;

Q_DECLARE_METATYPE(corvane::test::SquidProxy::Auth)

namespace {

const QString kProxyName = QStringLiteral("proxy.corvane.test");
const QString kOriginName = QStringLiteral("corvane-origin.invalid");

} // namespace

class TestProxyPeers : public QObject
{
    Q_OBJECT

public:
    explicit TestProxyPeers(QString isolationError) : m_isolationError(std::move(isolationError)) {}

private slots:
    void initTestCase();
    void login_data();
    void login();
    void offeredInOrder_data();
    void offeredInOrder();

private:
    // Runs curl with `options` (curl's config syntax, read from its stdin so that no password is
    // on a command line) and the realm's ticket or none; gives the status it ended with.
    int curl(const QByteArray &options, bool ticket);

    QString m_isolationError;
    PrivateHosts m_hosts;
    KerberosRealm m_realm;
    QTemporaryDir m_home;
    QByteArray m_password;
};

void TestProxyPeers::initTestCase()
{
    clearProxyEnvironment();
    if (!m_isolationError.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no private mount namespace for a hosts file: ") + m_isolationError));
    if (const QString why = SquidProxy::cannotStartReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY2(QFile::exists(QStringLiteral("/usr/bin/curl")), "curl is missing");
    QVERIFY2(m_hosts.show({kProxyName}), qPrintable(m_hosts.error()));
    QVERIFY(m_home.isValid());
    m_realm.serviceHost = kProxyName;
    QVERIFY2(m_realm.start(), qPrintable(m_realm.error()));
    QVERIFY(m_realm.kdcLog().contains(QStringLiteral("AS_REQ")));
    m_password = QByteArray::number(QRandomGenerator::system()->generate64(), 36);
}

int TestProxyPeers::curl(const QByteArray &options, bool ticket)
{
    QProcess curl;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), m_home.path());
    environment.insert(QStringLiteral("KRB5_CONFIG"), m_realm.config());
    environment.insert(QStringLiteral("KRB5CCNAME"), ticket ? m_realm.credentialsCache()
                                                            : QStringLiteral("FILE:") + m_home.filePath(QStringLiteral("no-ticket")));
    curl.setProcessEnvironment(environment);
    curl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -q first: no ~/.curlrc. The status alone on stdout.
    curl.start(QStringLiteral("/usr/bin/curl"), {QStringLiteral("-q"), QStringLiteral("-sS"), QStringLiteral("-o"),
                                                 QStringLiteral("/dev/null"), QStringLiteral("-w"),
                                                 QStringLiteral("%{http_code}"), QStringLiteral("-K"), QStringLiteral("-")});
    curl.write(options);
    curl.closeWriteChannel();
    // The server behind squid is this process's: it answers while we wait.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(curl.state() == QProcess::NotRunning, 60000); }();
    if (curl.state() != QProcess::NotRunning) {
        curl.kill();
        curl.waitForFinished();
        return -1;
    }
    return curl.readAllStandardOutput().toInt();
}

void TestProxyPeers::login_data()
{
    QTest::addColumn<QList<Auth>>("offered");
    QTest::addColumn<QStringList>("acceptedUsers");
    QTest::addColumn<QByteArray>("curlScheme");     // curl's option for the proxy's login
    QTest::addColumn<QByteArray>("curlLogin");      // %P stands for the realm user's password
    QTest::addColumn<bool>("ticket");               // the realm's ticket in the credentials cache
    QTest::addColumn<int>("status");                // what curl got in the end
    QTest::addColumn<QStringList>("exchanges");     // "scheme status" of each request squid took
    QTest::addColumn<QString>("user");              // the login squid took for the last one

    const QList<Auth> basic{Auth::Basic};
    const QList<Auth> digest{Auth::Digest};
    const QList<Auth> ntlm{Auth::Ntlm};
    const QList<Auth> negotiate{Auth::Negotiate};
    const QStringList anyone;
    const QStringList nobody{QStringLiteral("nobody-at-all")};
    const QStringList ann{QStringLiteral("ann")};
    // curl sends Basic, NTLM's first message and Negotiate's token unasked; Digest needs a nonce first.
    QTest::addRow("Basic") << basic << anyone << QByteArray("proxy-basic") << QByteArray("ann:%P") << false << 200
                           << QStringList{"Basic 200"} << "ann";
    QTest::addRow("Basic, wrong password") << basic << anyone << QByteArray("proxy-basic") << QByteArray("ann:x%P")
                                           << false << 407 << QStringList{"Basic 407"} << "ann";
    QTest::addRow("Basic, the user accepted") << basic << ann << QByteArray("proxy-basic") << QByteArray("ann:%P")
                                              << false << 200 << QStringList{"Basic 200"} << "ann";
    QTest::addRow("Basic, the user refused") << basic << nobody << QByteArray("proxy-basic") << QByteArray("ann:%P")
                                             << false << 407 << QStringList{"Basic 407"} << "ann";
    QTest::addRow("Digest") << digest << anyone << QByteArray("proxy-digest") << QByteArray("ann:%P") << false << 200
                            << QStringList{"- 407", "Digest 200"} << "ann";
    QTest::addRow("Digest, wrong password") << digest << anyone << QByteArray("proxy-digest") << QByteArray("ann:x%P")
                                            << false << 407 << QStringList{"- 407", "Digest 407"} << "ann";
    QTest::addRow("Digest, the user refused") << digest << nobody << QByteArray("proxy-digest") << QByteArray("ann:%P")
                                              << false << 407 << QStringList{"- 407", "Digest 407"} << "ann";
    QTest::addRow("NTLM, any password") << ntlm << anyone << QByteArray("proxy-ntlm") << QByteArray("ann:any")
                                        << false << 200 << QStringList{"NTLM 407", "NTLM 200"} << "?";
    QTest::addRow("NTLM, the user refused") << ntlm << nobody << QByteArray("proxy-ntlm") << QByteArray("ann:any")
                                            << false << 407 << QStringList{"NTLM 407", "NTLM 407"} << "?";
    QTest::addRow("Negotiate") << negotiate << anyone << QByteArray("proxy-negotiate") << QByteArray(":") << true
                               << 200 << QStringList{"Negotiate 200"} << "ann";
    QTest::addRow("Negotiate, the user accepted") << negotiate << ann << QByteArray("proxy-negotiate") << QByteArray(":")
                                                  << true << 200 << QStringList{"Negotiate 200"} << "ann";
    QTest::addRow("Negotiate, the user refused") << negotiate << nobody << QByteArray("proxy-negotiate")
                                                 << QByteArray(":") << true << 407 << QStringList{"Negotiate 407"}
                                                 << "?";
    QTest::addRow("Negotiate, no ticket") << negotiate << anyone << QByteArray("proxy-negotiate") << QByteArray(":")
                                          << false << 407 << QStringList{"- 407"} << "";
    // What corporate proxies offer; curl takes the strongest it can use.
    QTest::addRow("Negotiate, NTLM and Basic offered, a ticket")
        << QList<Auth>{Auth::Negotiate, Auth::Ntlm, Auth::Basic} << anyone << QByteArray("proxy-anyauth")
        << QByteArray("ann:%P") << true << 200 << QStringList{"- 407", "Negotiate 200"} << "ann";
}

void TestProxyPeers::login()
{
    QFETCH(QList<Auth>, offered);
    QFETCH(QStringList, acceptedUsers);
    QFETCH(QByteArray, curlScheme);
    QFETCH(QByteArray, curlLogin);
    QFETCH(bool, ticket);
    QFETCH(int, status);
    QFETCH(QStringList, exchanges);
    QFETCH(QString, user);

    ScriptedHttpServer server;
    QVERIFY(server.listen());
    SquidProxy squid;
    squid.name = kProxyName;
    squid.hostNames = {kOriginName};
    squid.auth = offered;
    squid.acceptedUsers = acceptedUsers;
    squid.login = "ann:" + m_password;
    squid.keytab = m_realm.keytab();
    squid.servicePrincipal = m_realm.servicePrincipal();
    squid.krb5Config = m_realm.config();
    QVERIFY2(squid.start(), qPrintable(squid.error()));

    const QByteArray options = "proxy = \"http://" + squid.hostAndPort().toLatin1() + "\"\n"
                               + "url = \"http://" + kOriginName.toLatin1() + ':' + QByteArray::number(server.port())
                               + kRequestPath + "\"\n" + "data = \"Name=Ann+Lee\"\n" + curlScheme + "\n"
                               + "proxy-user = \"" + QByteArray(curlLogin).replace("%P", m_password) + "\"\n";
    QCOMPARE(curl(options, ticket), status);
    QTRY_COMPARE(squid.exchanges(), exchanges.join(QStringLiteral(", ")));
    const QList<SquidProxy::Request> requests = squid.requests();
    for (const SquidProxy::Request &request : requests)
        QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(squid.requestCount("POST", 407), int(exchanges.filter(QStringLiteral(" 407")).size()));
    if (user != u'?')
        QCOMPARE(requests.last().user, user);
    // Only what squid let through reached the server, once, and without the proxy's login.
    QCOMPARE(server.requests.size(), status == 200 ? 1 : 0);
    if (status == 200) {
        QCOMPARE(server.requests.first().body, QByteArray("Name=Ann+Lee"));
        QCOMPARE(server.requests.first().header("Proxy-Authorization"), QByteArray());
    }
    QVERIFY(!squid.accessLog().contains(QString::fromLatin1(m_password)));
}

void TestProxyPeers::offeredInOrder_data()
{
    QTest::addColumn<QList<Auth>>("offered");
    QTest::addColumn<QByteArrayList>("challenges");  // the first word of each Proxy-Authenticate

    QTest::addRow("Negotiate, NTLM, Basic") << QList<Auth>{Auth::Negotiate, Auth::Ntlm, Auth::Basic}
                                            << QByteArrayList{"Negotiate", "NTLM", "Basic"};
    QTest::addRow("Basic, Digest") << QList<Auth>{Auth::Basic, Auth::Digest} << QByteArrayList{"Basic", "Digest"};
    QTest::addRow("Digest, Negotiate, NTLM") << QList<Auth>{Auth::Digest, Auth::Negotiate, Auth::Ntlm}
                                             << QByteArrayList{"Digest", "Negotiate", "NTLM"};
}

void TestProxyPeers::offeredInOrder()
{
    QFETCH(QList<Auth>, offered);
    QFETCH(QByteArrayList, challenges);

    SquidProxy squid;
    squid.name = kProxyName;
    squid.hostNames = {kOriginName};
    squid.auth = offered;
    squid.login = "ann:" + m_password;
    squid.keytab = m_realm.keytab();
    squid.servicePrincipal = m_realm.servicePrincipal();
    squid.krb5Config = m_realm.config();
    QVERIFY2(squid.start(), qPrintable(squid.error()));

    QTcpSocket socket;
    socket.connectToHost(kProxyName, squid.port());
    QVERIFY(socket.waitForConnected(10000));
    socket.write("GET http://" + kOriginName.toLatin1() + ":9/ HTTP/1.1\r\nHost: " + kOriginName.toLatin1()
                 + ":9\r\n\r\n");
    QByteArray head;
    while (!head.contains("\r\n\r\n") && socket.waitForReadyRead(10000))
        head += socket.readAll();
    QVERIFY2(head.startsWith("HTTP/1.1 407 "), head.constData());
    QByteArrayList offeredWords;
    for (const QByteArray &line : head.split('\n')) {
        if (line.toLower().startsWith("proxy-authenticate:"))
            offeredWords << line.mid(line.indexOf(':') + 1).trimmed().split(' ').first();
    }
    QCOMPARE(offeredWords, challenges);
    QTRY_COMPARE(squid.requestCount("GET", 407), 1);
}

CORVANE_CORE_TEST_MAIN_WITH_PRIVATE_MOUNTS(TestProxyPeers)

#include "tst_proxypeers.moc"
