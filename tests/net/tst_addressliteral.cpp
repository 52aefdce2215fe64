// A server or proxy given as an address is connected to without asking a name server anything.
// The test runs in a private network (tests/net/CMakeLists.txt) and, through a mount namespace of
// its own, sees a resolver configuration whose only name server is a socket of this test that
// records every query and never answers, with no hosts file to answer first.
#include "environment.h"
#include "httpserver.h"
#include "peerprocess.h"
#include "privatehosts.h"
#include "testcertificates.h"
#include "testfiles.h"
#include "transferstates.h"

#include "net/internettransfer.h"
#include "net/requestbody.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <sys/mount.h>

using namespace corvane;
using namespace corvane::test;

namespace {

const QList<TransferState> kAllStates = corvane::test::completeExchange();

QString g_isolationError;
// A name only the test's own probe asks for.
constexpr char kProbeLabel[] = "corvane-probe";

// Shows `content` at `target` for this process alone (after enterPrivateMountNamespace).
bool showFile(const QTemporaryDir &dir, const char *name, const QByteArray &content, const char *target)
{
    const QString path = dir.filePath(QLatin1String(name));
    QString error;
    return writeFile(path, content) && showInPlaceOf(path, target, &error);
}

} // namespace

class TestAddressLiteral : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void noLookup_data();
    void noLookup();

private:
    QTemporaryDir m_dir;
    QUdpSocket m_nameServer;
    QList<QByteArray> m_queries;
    int m_probes = 0;
    bool m_probeEnded = false;
};

void TestAddressLiteral::initTestCase()
{
    clearProxyEnvironment();
    if (!g_isolationError.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no private mount namespace for a resolver of our own: ") + g_isolationError));
    QVERIFY(m_dir.isValid());
    // Port 53 on loopback of the test's own network: nobody else is there.
    QVERIFY2(m_nameServer.bind(QHostAddress::LocalHost, 53), qPrintable(m_nameServer.errorString()));
    connect(&m_nameServer, &QUdpSocket::readyRead, this, [this] {
        while (m_nameServer.hasPendingDatagrams()) {
            const QByteArray query = m_nameServer.receiveDatagram().data();
            // The probe below asks again after a while; only the transfer's queries count.
            if (query.contains(kProbeLabel))
                ++m_probes;
            else
                m_queries.append(query);
        }
    });
    // One short try: a lookup that is made ends soon, unanswered (a lookup still running at exit
    // would leave its callback behind).
    QVERIFY(showFile(m_dir, "resolv.conf", kLoopbackResolvConf, "/etc/resolv.conf"));
    QVERIFY(showFile(m_dir, "hosts", "", "/etc/hosts"));
    QVERIFY(showFile(m_dir, "nsswitch.conf", "hosts: files dns\n", "/etc/nsswitch.conf"));
    // A name service cache daemon would answer from outside with the machine's own name server.
    if (QFileInfo(QStringLiteral("/run/nscd")).isDir()) {
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("nscd")));
        QVERIFY(::mount(QFile::encodeName(m_dir.filePath(QStringLiteral("nscd"))).constData(), "/run/nscd", nullptr,
                        MS_BIND, nullptr) == 0);
    }

    // The trap itself works: a name is asked for, and nothing answers.
    QHostInfo::lookupHost(QString::fromLatin1(kProbeLabel) + QStringLiteral(".invalid"), this,
                          [this](const QHostInfo &) { m_probeEnded = true; });
    QTRY_VERIFY_WITH_TIMEOUT(m_probes > 0, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_probeEnded, 10000);
}

void TestAddressLiteral::noLookup_data()
{
    QTest::addColumn<QString>("listen");    // the server's address
    QTest::addColumn<QString>("host");      // as the URL or the proxy setting writes it
    QTest::addColumn<bool>("proxied");      // the server is a proxy, asked for a made-up name

    QTest::addRow("IPv4") << QStringLiteral("127.0.0.2") << QStringLiteral("127.0.0.2") << false;
    QTest::addRow("IPv6 in brackets") << QStringLiteral("::1") << QStringLiteral("[::1]") << false;
    QTest::addRow("a proxy at an IPv4 address") << QStringLiteral("127.0.0.3") << QStringLiteral("127.0.0.3") << true;
}

void TestAddressLiteral::noLookup()
{
    QFETCH(QString, listen);
    QFETCH(QString, host);
    QFETCH(bool, proxied);

    ScriptedHttpServer server;
    QVERIFY(server.listen(QHostAddress(listen)));
    const QString authority = host + u':' + QString::number(server.port());
    const EnvironmentGuard env("http_proxy", proxied ? "http://" + authority.toLatin1() : QByteArray());
    const QString url = proxied ? QStringLiteral("http://corvane-proxied.invalid/scripts/swreg.asp")
                                : QStringLiteral("http://") + authority + QLatin1String(kRequestPath);
    m_queries.clear();

    InternetTransfer transfer;
    QSignalSpy spy(&transfer, &InternetTransfer::StateChanged);
    QVERIFY(transfer.Execute(url, QStringLiteral("POST"), "Name=Ann+Lee", QLatin1String(kRequestHeader)));
    QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty() && isTransferEnd(corvane::test::stateOf(spy.last())), 30000);
    QList<TransferState> states;
    for (const QList<QVariant> &signal : std::as_const(spy))
        states << corvane::test::stateOf(signal);

    // Any lookup of the address would reach the trap (initTestCase proves it hears one).
    QVERIFY2(m_queries.isEmpty(), qPrintable(QStringLiteral("%1 queries to the name server").arg(m_queries.size())));
    QCOMPARE(states, kAllStates);
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(server.requests.first().body, QByteArray("Name=Ann+Lee"));
    QCOMPARE(transfer.GetChunk(1024), QStringLiteral("Thanks for registering, Ann Lee"));
}

int main(int argc, char *argv[])
{
    // While the process has a single thread: unshare refuses one with more.
    enterPrivateMountNamespace(&g_isolationError);
    QCoreApplication app(argc, argv);
    TestAddressLiteral test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_addressliteral.moc"
