// The desktop's proxy setting, as the program gets it: Qt asks libproxy, which reads GNOME's
// setting (through dconf, on a private session bus), KDE's (kioslaverc, through kreadconfig5) and
// runs PAC scripts (served on loopback, or found by WPAD at http://wpad/wpad.dat); http_proxy
// counts only where it knows no desktop or KDE's setting says so. Each setting is made in a home
// of its own and the form is posted by a driver process (libproxy picks the desktop once per
// process) to the scripted server, under a made-up name that only squid can resolve: the post
// arrives only if it went through the proxy the setting names. Squids of their own tell which
// setting won: the desktop's, the environment's, and one asking for the login GNOME's setting holds.
#include "environment.h"
#include "httpserver.h"
#include "privatehosts.h"
#include "squidproxy.h"
#include "testcertificates.h"
#include "transferstates.h"

#include "net/requestbody.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <glob.h>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kProxyName = QStringLiteral("proxy.corvane.test");
const QString kPlainName = QStringLiteral("corvane-origin.invalid");
const QString kTlsName = QStringLiteral("corvane-tls-test.invalid");

// Serves one PAC script to every request and remembers each request's line and Host header.
class PacServer : public QTcpServer
{
public:
    QByteArray script;
    QList<QByteArray> requests;     // "GET /path Host: name"

    PacServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
            }
        });
    }

private:
    void answer(QTcpSocket *socket)
    {
        QByteArray &head = m_heads[socket];
        head += socket->readAll();
        if (!head.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> lines = head.split('\n');
        QByteArray host;
        for (const QByteArray &line : lines) {
            if (line.toLower().startsWith("host:"))
                host = line.mid(5).trimmed();
        }
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        requests << requestLine.value(0) + ' ' + requestLine.value(1) + " Host: " + host;
        m_heads.remove(socket);
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\nContent-Length: "
                      + QByteArray::number(script.size()) + "\r\nConnection: close\r\n\r\n" + script);
        socket->disconnectFromHost();
    }
    QHash<QTcpSocket *, QByteArray> m_heads;
};

// A desktop session of the test's own: a home and XDG folders in a temporary folder, and for
// GNOME a D-Bus session bus on which dconf keeps the settings, under that home alone.
class Session
{
public:
    bool start(bool bus)
    {
        if (!m_dir.isValid())
            return fail(QStringLiteral("no temporary folder"));
        for (const char *folder : {"home", "config", "data", "cache", "runtime", "config-dirs"}) {
            if (!QDir(m_dir.path()).mkpath(QString::fromLatin1(folder)))
                return fail(QStringLiteral("cannot make the session's folders"));
        }
        QFile::setPermissions(path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        m_environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        // The sanitizer pass's settings (its leak suppressions among them) reach the driver too.
        for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (qEnvironmentVariableIsSet(name))
                m_environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
        }
        m_environment.insert(QStringLiteral("HOME"), path("home"));
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), path("cache"));
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
        // Neither /etc/xdg/kioslaverc nor the machine's dconf databases take part.
        m_environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), path("config-dirs"));
        m_environment.insert(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/share"));
        QFile profile(path("dconf-profile"));
        if (!profile.open(QIODevice::WriteOnly) || profile.write("user-db:user\n") <= 0)
            return fail(QStringLiteral("cannot write the dconf profile"));
        profile.close();
        m_environment.insert(QStringLiteral("DCONF_PROFILE"), profile.fileName());
        if (!bus)
            return true;

        // The bus ends when our end of the pipe closes, also when the test dies; dconf's service,
        // which the bus starts when asked, ends with it.
        m_bus.setProcessEnvironment(m_environment);
        m_bus.setProgram(QStringLiteral("/bin/sh"));
        m_bus.setArguments({QStringLiteral("-c"),
                            QStringLiteral("dbus-daemon --session --nofork --nopidfile --address=\"unix:path=$1\" "
                                           "--print-address=1 </dev/null 2>\"$2\" & bus=$!; read _; kill $bus; wait $bus"),
                            QStringLiteral("sh"), path("bus"), path("bus.log")});
        m_bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_bus.start();
        if (!m_bus.waitForStarted(10000))
            return fail(QStringLiteral("cannot start dbus-daemon: ") + m_bus.errorString());
        QByteArray address;
        while (!address.contains('\n') && m_bus.waitForReadyRead(30000))
            address += m_bus.readAllStandardOutput();
        if (!address.contains('\n'))
            return fail(QStringLiteral("dbus-daemon gave no address: ") + busLog());
        m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLocal8Bit(address.trimmed()));
        return true;
    }

    ~Session()
    {
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.closeWriteChannel();
            if (!m_bus.waitForFinished(15000)) {
                m_bus.kill();
                m_bus.waitForFinished(5000);
            }
        }
    }

    // `gsettings set SCHEMA KEY VALUE`, through dconf on the session's bus.
    bool gsettings(const QStringList &arguments)
    {
        QProcess tool;
        tool.setProcessEnvironment(m_environment);
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(QStringLiteral("gsettings"), QStringList{QStringLiteral("set")} + arguments);
        if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
            return fail(QStringLiteral("gsettings set ") + arguments.join(u' ') + QStringLiteral(": ")
                        + QString::fromLocal8Bit(tool.readAll()) + QStringLiteral("\ndbus-daemon: ") + busLog());
        // dconf wrote the user's database under this home, nowhere else.
        if (!QFile::exists(path("config/dconf/user")))
            return fail(QStringLiteral("dconf wrote no database under the session's home"));
        return true;
    }

    // `dconf load DIR` with `keyfile` on its stdin: for a value that must not be on a command line.
    bool dconfLoad(const QString &dir, const QByteArray &keyfile)
    {
        QProcess tool;
        tool.setProcessEnvironment(m_environment);
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(QStringLiteral("dconf"), {QStringLiteral("load"), dir});
        tool.write(keyfile);
        tool.closeWriteChannel();
        if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
            return fail(QStringLiteral("dconf load ") + dir + QStringLiteral(": ") + QString::fromLocal8Bit(tool.readAll())
                        + QStringLiteral("\ndbus-daemon: ") + busLog());
        return true;
    }

    bool writeConfig(const QString &file, const QByteArray &text)
    {
        QFile config(path("config/") + file);
        if (!config.open(QIODevice::WriteOnly) || config.write(text) != text.size())
            return fail(QStringLiteral("cannot write ") + config.fileName());
        return true;
    }

    QProcessEnvironment environment() const { return m_environment; }
    QString error() const { return m_error; }

private:
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QString busLog() const
    {
        QFile log(path("bus.log"));
        return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
    }
    bool fail(const QString &why)
    {
        m_error = why;
        return false;
    }
    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcessEnvironment m_environment;
    QString m_error;
};

// A GNOME and a Plasma session's variables. libproxy 0.4.18 reads only DESKTOP_SESSION (or
// GNOME_DESKTOP_SESSION_ID) for GNOME and KDE_FULL_SESSION for KDE.
const QStringList kGnome = {QStringLiteral("XDG_CURRENT_DESKTOP=GNOME"), QStringLiteral("XDG_SESSION_DESKTOP=gnome"),
                            QStringLiteral("DESKTOP_SESSION=gnome")};
const QStringList kKde = {QStringLiteral("XDG_CURRENT_DESKTOP=KDE"), QStringLiteral("XDG_SESSION_DESKTOP=KDE"),
                          QStringLiteral("DESKTOP_SESSION=plasma"), QStringLiteral("KDE_FULL_SESSION=true"),
                          QStringLiteral("KDE_SESSION_VERSION=5")};

} // namespace

class TestDesktopProxy : public QObject
{
    Q_OBJECT

public:
    explicit TestDesktopProxy(QString isolationError) : m_isolationError(std::move(isolationError)) {}

private slots:
    void initTestCase();
    void setting_data();
    void setting();

private:
    QString m_isolationError;
    PrivateHosts m_hosts;
    TestCertificates m_certificates;
    SquidProxy m_desktopSquid;      // the proxy the desktop's setting names
    SquidProxy m_environmentSquid;  // the one http_proxy names
    SquidProxy m_loginSquid;        // the desktop's, asking for the login GNOME's setting holds
    QByteArray m_password;
    PacServer m_pac;                // on a free port, at the URL the setting names
    PacServer m_wpad;               // on port 80 of the name wpad
};

void TestDesktopProxy::initTestCase()
{
    clearProxyEnvironment();
    if (!m_isolationError.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no private mount namespace for a hosts file: ") + m_isolationError));
    if (const QString why = SquidProxy::cannotStartReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    // libproxy's plugins, in the folder of whatever architecture and version this machine has.
    for (const char *plugin : {"config_gnome3.so", "config_kde.so", "pacrunner_webkit.so"}) {
        glob_t found{};
        const QByteArray pattern = QByteArray("/usr/lib/*/libproxy/*/modules/") + plugin;
        const bool present = ::glob(pattern.constData(), 0, nullptr, &found) == 0 && found.gl_pathc > 0;
        globfree(&found);
        QVERIFY2(present, plugin);
    }
    for (const char *file : {"/usr/bin/kreadconfig5", "/usr/bin/gsettings", "/usr/bin/dbus-daemon", "/usr/libexec/dconf-service"})
        QVERIFY2(QFile::exists(QLatin1String(file)), file);

    QVERIFY2(m_hosts.show({kProxyName, QStringLiteral("wpad")}), qPrintable(m_hosts.error()));
    QVERIFY2(m_certificates.create(kTlsName), qPrintable(m_certificates.error()));
    QString error;
    QVERIFY2(replaceSystemCertificates(m_certificates.trustedStore(), &error), qPrintable(error));
    m_desktopSquid.name = kProxyName;
    m_loginSquid.name = kProxyName;
    m_password = QByteArray::number(QRandomGenerator::system()->generate64(), 36);
    m_loginSquid.login = "ann:" + m_password;
    for (SquidProxy *squid : {&m_desktopSquid, &m_environmentSquid, &m_loginSquid}) {
        squid->hostNames = {kPlainName, kTlsName};
        QVERIFY2(squid->start(), qPrintable(squid->error()));
    }
    const QByteArray script = "function FindProxyForURL(url, host) { return \"PROXY 127.0.0.1:"
                              + QByteArray::number(m_desktopSquid.port()) + "\"; }\n";
    m_pac.script = script;
    m_wpad.script = script;
    QVERIFY(m_pac.listen(QHostAddress::LocalHost, 0));
    QVERIFY2(m_wpad.listen(QHostAddress::LocalHost, 80), qPrintable(m_wpad.errorString()));
}

void TestDesktopProxy::setting_data()
{
    // Placeholders: %HOST% the proxies' name, %PORT% the desktop's squid, %ENVPORT% the
    // environment's, %LOGINPORT% the one that asks for a login, %PAC% the PAC script's URL and
    // %PACPORT% its port, %PASSWORD% the login's password (never on a command line).
    QTest::addColumn<QStringList>("session");       // NAME=value for the driver, besides the home
    QTest::addColumn<QStringList>("gsettings");     // "schema key value" each; needs the bus
    QTest::addColumn<QByteArray>("kioslaverc");     // KDE's proxy setting, when not empty
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("proxy");             // the first proxy Qt gives, or "direct"
    QTest::addColumn<QStringList>("exchanges");     // "method status" of what that squid took for the server
    QTest::addColumn<QByteArray>("pacRequest");     // what the PAC servers were asked, if anything

    const QStringList manual = {QStringLiteral("org.gnome.system.proxy mode 'manual'"),
                                QStringLiteral("org.gnome.system.proxy.http host '%HOST%'"),
                                QStringLiteral("org.gnome.system.proxy.http port %PORT%")};
    const QStringList manualBoth = manual + QStringList{QStringLiteral("org.gnome.system.proxy.https host '%HOST%'"),
                                                        QStringLiteral("org.gnome.system.proxy.https port %PORT%")};
    const QStringList automatic = {QStringLiteral("org.gnome.system.proxy mode 'auto'"),
                                   QStringLiteral("org.gnome.system.proxy autoconfig-url '%PAC%'")};
    const QString byName = QStringLiteral("http://%HOST%:%PORT%");
    const QString byScript = QStringLiteral("http://127.0.0.1:%PORT%");
    const QString fromEnvironment = QStringLiteral("http://127.0.0.1:%ENVPORT%");
    const QString direct = QStringLiteral("direct");
    const QString httpProxy = QStringLiteral("http_proxy=http://127.0.0.1:%ENVPORT%");
    const QString httpsProxy = QStringLiteral("https_proxy=http://127.0.0.1:%ENVPORT%");
    const QStringList post{QStringLiteral("POST 200")};
    const QStringList tunnel{QStringLiteral("CONNECT 200")};
    const QStringList nothing;
    const QByteArray noPac;
    const QByteArray pacRequest = "GET /proxy.pac Host: 127.0.0.1:%PACPORT%";
    const auto kde = [](const QByteArray &lines) { return "[Proxy Settings]\n" + lines; };

    QTest::addRow("GNOME manual") << kGnome << manual << QByteArray() << false << byName << post << noPac;
    QTest::addRow("GNOME manual, HTTPS through CONNECT")
        << kGnome << manualBoth << QByteArray() << true << byName << tunnel << noPac;
    // libproxy 0.4.18 reads GNOME's HTTPS proxy for https:// alone (use-same-proxy is not read),
    // and without one it answers "direct": https_proxy is not asked either.
    QTest::addRow("GNOME manual, HTTPS without an HTTPS proxy: direct, not https_proxy")
        << kGnome + QStringList{httpsProxy} << manual << QByteArray() << true << direct << nothing << noPac;
    // The login of GNOME's setting is the proxy's login, offered when squid asks for it.
    QTest::addRow("GNOME manual with a login")
        << kGnome
        << QStringList{QStringLiteral("org.gnome.system.proxy mode 'manual'"),
                       QStringLiteral("org.gnome.system.proxy.http host '%HOST%'"),
                       QStringLiteral("org.gnome.system.proxy.http port %LOGINPORT%"),
                       QStringLiteral("org.gnome.system.proxy.http use-authentication true"),
                       QStringLiteral("org.gnome.system.proxy.http authentication-user 'ann'"),
                       QStringLiteral("org.gnome.system.proxy.http authentication-password '%PASSWORD%'")}
        << QByteArray() << false << QStringLiteral("http://%HOST%:%LOGINPORT%")
        << QStringList{QStringLiteral("POST 407"), QStringLiteral("POST 200")} << noPac;
    QTest::addRow("GNOME automatic, PAC URL") << kGnome << automatic << QByteArray() << false << byScript << post
                                              << pacRequest;
    QTest::addRow("GNOME automatic, PAC URL, HTTPS through CONNECT")
        << kGnome << automatic << QByteArray() << true << byScript << tunnel << pacRequest;
    QTest::addRow("GNOME automatic without a URL: WPAD")
        << kGnome << QStringList{QStringLiteral("org.gnome.system.proxy mode 'auto'")} << QByteArray() << false
        << byScript << post << QByteArray("GET /wpad.dat Host: wpad");
    // "GNOME on Xorg" is a session libproxy does not know by name; GNOME_DESKTOP_SESSION_ID, which
    // gnome-session 43 still sets, makes it a GNOME session.
    QTest::addRow("GNOME on Xorg manual, known by GNOME_DESKTOP_SESSION_ID")
        << QStringList{QStringLiteral("XDG_CURRENT_DESKTOP=GNOME"), QStringLiteral("XDG_SESSION_DESKTOP=gnome-xorg"),
                       QStringLiteral("DESKTOP_SESSION=gnome-xorg"),
                       QStringLiteral("GNOME_DESKTOP_SESSION_ID=this-is-deprecated")}
        << manual << QByteArray() << false << byName << post << noPac;

    QTest::addRow("KDE manual, 'http://host port'")
        << kKde << QStringList() << kde("ProxyType=1\nhttpProxy=http://%HOST% %PORT%\n") << false << byName << post
        << noPac;
    QTest::addRow("KDE manual, 'http://host:port'")
        << kKde << QStringList() << kde("ProxyType=1\nhttpProxy=http://%HOST%:%PORT%\n") << false << byName << post
        << noPac;
    QTest::addRow("KDE manual, HTTPS through KDE's HTTPS proxy")
        << kKde << QStringList() << kde("ProxyType=1\nhttpsProxy=http://%HOST% %PORT%\n") << true << byName << tunnel
        << noPac;
    // Unlike GNOME's, KDE's HTTP proxy serves https:// when no HTTPS proxy is set.
    QTest::addRow("KDE manual, HTTPS through KDE's HTTP proxy")
        << kKde << QStringList() << kde("ProxyType=1\nhttpProxy=http://%HOST% %PORT%\n") << true << byName << tunnel
        << noPac;
    // Without "http://" libproxy takes the host for a URL scheme, and Qt takes no proxy from it;
    // KDE's setting still answered, so http_proxy is not asked.
    QTest::addRow("KDE manual without a scheme: no proxy, not http_proxy")
        << kKde + QStringList{httpProxy} << QStringList() << kde("ProxyType=1\nhttpProxy=%HOST% %PORT%\n") << false
        << direct << nothing << noPac;
    QTest::addRow("KDE automatic, PAC URL")
        << kKde << QStringList() << kde("ProxyType=2\nProxy Config Script=%PAC%\n") << false << byScript << post
        << pacRequest;
    QTest::addRow("KDE automatic detection: WPAD")
        << kKde << QStringList() << kde("ProxyType=3\n") << false << byScript << post
        << QByteArray("GET /wpad.dat Host: wpad");

    // Which wins: the desktop's setting whenever libproxy knows the desktop; the environment's
    // only where the desktop's setting says so, or where libproxy knows no desktop.
    QTest::addRow("http_proxy and GNOME manual: GNOME's")
        << kGnome + QStringList{httpProxy} << manual << QByteArray() << false << byName << post << noPac;
    QTest::addRow("http_proxy and GNOME 'none': no proxy at all")
        << kGnome + QStringList{httpProxy} << QStringList{QStringLiteral("org.gnome.system.proxy mode 'none'")}
        << QByteArray() << false << direct << nothing << noPac;
    // A PAC script that cannot be fetched (nothing listens on port 9 in this private network)
    // leaves no proxy: libproxy goes direct.
    QTest::addRow("http_proxy and GNOME automatic, PAC URL unreachable: no proxy at all")
        << kGnome + QStringList{httpProxy}
        << QStringList{QStringLiteral("org.gnome.system.proxy mode 'auto'"),
                       QStringLiteral("org.gnome.system.proxy autoconfig-url 'http://127.0.0.1:9/proxy.pac'")}
        << QByteArray() << false << direct << nothing << noPac;
    // KDE's setting when none was ever made is "no proxy" as well.
    QTest::addRow("http_proxy and KDE without a setting: no proxy at all")
        << kKde + QStringList{httpProxy} << QStringList() << QByteArray() << false << direct << nothing << noPac;
    QTest::addRow("http_proxy and KDE manual: KDE's")
        << kKde + QStringList{httpProxy} << QStringList() << kde("ProxyType=1\nhttpProxy=http://%HOST% %PORT%\n")
        << false << byName << post << noPac;
    QTest::addRow("https_proxy and KDE 'use the environment'")
        << kKde + QStringList{httpsProxy} << QStringList() << kde("ProxyType=4\n") << true << fromEnvironment
        << tunnel << noPac;
    // libproxy 0.4.18 does not read XDG_CURRENT_DESKTOP: without DESKTOP_SESSION gnome,
    // gnome-wayland or mate, or GNOME_DESKTOP_SESSION_ID, GNOME's setting is not read at all.
    QTest::addRow("http_proxy and GNOME manual, XDG_CURRENT_DESKTOP alone: the environment's")
        << QStringList{QStringLiteral("XDG_CURRENT_DESKTOP=GNOME"), httpProxy} << manual << QByteArray() << false
        << fromEnvironment << post << noPac;
}

void TestDesktopProxy::setting()
{
    QFETCH(QStringList, session);
    QFETCH(QStringList, gsettings);
    QFETCH(QByteArray, kioslaverc);
    QFETCH(bool, tls);
    QFETCH(QString, proxy);
    QFETCH(QStringList, exchanges);
    QFETCH(QByteArray, pacRequest);

    const auto fill = [&](QString text) {
        return text.replace(QLatin1String("%HOST%"), kProxyName)
            .replace(QLatin1String("%PORT%"), QString::number(m_desktopSquid.port()))
            .replace(QLatin1String("%ENVPORT%"), QString::number(m_environmentSquid.port()))
            .replace(QLatin1String("%LOGINPORT%"), QString::number(m_loginSquid.port()))
            .replace(QLatin1String("%PACPORT%"), QString::number(m_pac.serverPort()))
            .replace(QLatin1String("%PAC%"),
                     QStringLiteral("http://127.0.0.1:%1/proxy.pac").arg(m_pac.serverPort()));
    };
    m_pac.requests.clear();
    m_wpad.requests.clear();

    ScriptedHttpServer server;
    if (tls)
        server.useTls(m_certificates.certificate(TestCertificates::Good), m_certificates.key());
    QVERIFY(server.listen());
    const QString authority = (tls ? kTlsName : kPlainName) + u':' + QString::number(server.port());
    const QString url = (tls ? QStringLiteral("https://") : QStringLiteral("http://")) + authority
        + QLatin1String(kRequestPath);

    Session desktop;
    QVERIFY2(desktop.start(!gsettings.isEmpty()), qPrintable(desktop.error()));
    for (const QString &setting : std::as_const(gsettings)) {
        const QStringList words = fill(setting).split(u' ');
        const QString value = words.mid(2).join(u' ');
        // The password goes through a pipe, never on a command line.
        if (value.contains(QLatin1String("%PASSWORD%"))) {
            const QString dir = QLatin1Char('/') + words[0].mid(QStringLiteral("org.gnome.").size()).replace(u'.', u'/')
                + u'/';
            QVERIFY2(desktop.dconfLoad(dir, "[/]\n" + words[1].toLatin1() + '='
                                                + value.toLatin1().replace("%PASSWORD%", m_password) + '\n'),
                     qPrintable(desktop.error()));
            continue;
        }
        QVERIFY2(desktop.gsettings({words[0], words[1], value}), qPrintable(desktop.error()));
    }
    if (!kioslaverc.isEmpty())
        QVERIFY2(desktop.writeConfig(QStringLiteral("kioslaverc"), fill(QString::fromLatin1(kioslaverc)).toLatin1()),
                 qPrintable(desktop.error()));

    QProcess driver;
    QProcessEnvironment environment = desktop.environment();
    for (const QString &variable : std::as_const(session)) {
        const qsizetype equals = variable.indexOf(u'=');
        environment.insert(variable.left(equals), fill(variable.mid(equals + 1)));
    }
    driver.setProcessEnvironment(environment);
    driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    driver.start(QStringLiteral(CORVANE_DESKTOPPROXY_DRIVER), {url});
    // The servers are this process's: they answer while we wait.
    QTRY_VERIFY_WITH_TIMEOUT(driver.state() == QProcess::NotRunning, 150000);
    const QByteArray output = driver.readAllStandardOutput();
    QVERIFY2(driver.exitStatus() == QProcess::NormalExit && driver.exitCode() == 0,
             qPrintable(QStringLiteral("driver %1, status %2:\n%3")
                            .arg(driver.exitStatus() == QProcess::NormalExit ? QStringLiteral("ended")
                                                                            : QStringLiteral("crashed"))
                            .arg(driver.exitCode())
                            .arg(QString::fromLocal8Bit(output))));

    QStringList proxies;
    QList<int> states;
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith("proxy "))
            proxies << QString::fromLatin1(line.mid(6));
        else if (line.startsWith("state "))
            states << line.mid(6).toInt();
    }
    QVERIFY2(!proxies.isEmpty() && !states.isEmpty(), output.constData());
    QCOMPARE(proxies.first(), fill(proxy));

    // The PAC script came from where the setting said, once, and from nowhere else.
    QCOMPARE(m_pac.requests + m_wpad.requests,
             pacRequest.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{fill(QString::fromLatin1(pacRequest)).toLatin1()});

    // Where the post went: through the squid the setting names (CONNECT for HTTPS), or nowhere,
    // since only squid knows the server's name.
    const auto requestsFor = [&](const SquidProxy &squid) {
        QStringList seen;
        for (const SquidProxy::Request &request : squid.requests()) {
            if (request.url.contains(authority))
                seen << QString::fromLatin1(request.method) + u' ' + QString::number(request.status);
        }
        return seen;
    };
    SquidProxy *const squids[] = {&m_desktopSquid, &m_environmentSquid, &m_loginSquid};
    SquidProxy *chosen = nullptr;
    for (SquidProxy *squid : squids) {
        if (proxies.first().endsWith(u':' + QString::number(squid->port())))
            chosen = squid;
    }
    QCOMPARE(chosen != nullptr, !exchanges.isEmpty());
    if (chosen)
        QTRY_COMPARE(requestsFor(*chosen), exchanges);
    for (SquidProxy *squid : squids) {
        if (squid != chosen)
            QCOMPARE(requestsFor(*squid), QStringList());
    }
    if (!chosen) {
        QCOMPARE(states.last(), int(TransferState::Failed));
        QCOMPARE(server.connections, 0);
        return;
    }
    QList<int> complete;
    for (const TransferState state : completeExchange())
        complete << int(state);
    QCOMPARE(states, complete);
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(server.requests.first().body, QByteArray("Name=Ann+Lee"));
    QCOMPARE(server.requests.first().header("Host"), authority.toLatin1());
    QCOMPARE(server.requests.first().header("Proxy-Authorization"), QByteArray());
}

CORVANE_CORE_TEST_MAIN_WITH_PRIVATE_MOUNTS(TestDesktopProxy)

#include "tst_desktopproxy.moc"
