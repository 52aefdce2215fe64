/*
 * Checks how a registration server address is read and turned into the URL to post to, and where
 * the address comes from. Accepted values must give an exact URL and no problem text; refused ones
 * must give the exact message and an empty URL. Both forms of registrationUrl, from a parsed
 * address and from the plain string, have to agree. The last test covers the choice between the
 * environment variable and the built-in host.
 */
#include "net/serveraddress.h"

#include <QTest>

#include "environment.h"

using namespace corvane;

namespace {

// The argument is the address as the message shows it, which can differ from the value given:
// control characters are escaped and long values cut.
QString formProblem(const QString &shown)
{
    return QStringLiteral("The registration server address \"") + shown
        + QStringLiteral("\" is not valid: use host, host:port, http://host[:port] or https://host[:port]");
}

QString portProblem(const QString &shown)
{
    return QStringLiteral("The registration server address \"") + shown
        + QStringLiteral("\" is not valid: the port must be a number from 1 to 65535");
}

} // namespace

class TestServerAddress : public QObject
{
    Q_OBJECT

private slots:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void registrationHost_data();
    void registrationHost();
};

void TestServerAddress::accepted_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("secure");

    // addRow takes a printf format, so the name is passed through "%s" and a percent sign in it
    // would do no harm.
    const auto row = [](const char *name, const char *value, const char *url, bool secure) {
        QTest::addRow("%s", name) << QString::fromLatin1(value) << QString::fromLatin1(url) << secure;
    };
    row("host", "reg.example.com", "http://reg.example.com/scripts/swreg.asp", false);
    row("host and port", "127.0.0.1:8080", "http://127.0.0.1:8080/scripts/swreg.asp", false);
    row("http, host", "http://reg.example.com", "http://reg.example.com/scripts/swreg.asp", false);
    row("http, host and port", "http://127.0.0.1:8080", "http://127.0.0.1:8080/scripts/swreg.asp", false);
    row("https, host", "https://reg.example.com", "https://reg.example.com/scripts/swreg.asp", true);
    // A port that was given stays in the URL, even when it is the scheme's default.
    row("https, its own port given", "https://reg.example.com:443", "https://reg.example.com:443/scripts/swreg.asp", true);
    // The scheme is matched in any case and written in lower case, while the host keeps its
    // capitals.
    row("scheme in capitals", "HTTPS://Reg.Example.com:8443", "https://Reg.Example.com:8443/scripts/swreg.asp", true);
    // The brackets separate the address's own colons from the one before the port, and they stay
    // in the URL.
    row("IPv6 and port", "[::1]:8080", "http://[::1]:8080/scripts/swreg.asp", false);
    row("https, IPv6", "https://[2001:db8::1]", "https://[2001:db8::1]/scripts/swreg.asp", true);
    row("lowest port", "localhost:1", "http://localhost:1/scripts/swreg.asp", false);
    row("highest port", "localhost:65535", "http://localhost:65535/scripts/swreg.asp", false);
    // The URL is written from the port's number, not its digits as typed, so 08080 comes out as
    // 8080.
    row("port with a leading zero", "localhost:08080", "http://localhost:8080/scripts/swreg.asp", false);
    row("hyphen inside a label", "reg-1.example.com", "http://reg-1.example.com/scripts/swreg.asp", false);
}

void TestServerAddress::accepted()
{
    QFETCH(QString, value);
    QFETCH(QString, url);
    QFETCH(bool, secure);

    const ServerAddress address = parseServerAddress(value);
    // The problem text is the failure message, so a row refused by mistake says why.
    QVERIFY2(address.valid, qPrintable(address.problem));
    QCOMPARE(address.problem, QString());
    QCOMPARE(address.secure, secure);
    QCOMPARE(registrationUrl(address), url);
    QCOMPARE(registrationUrl(value), url);
}

void TestServerAddress::refused_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("problem");

    const auto form = [](const char *name, const QString &value, const QString &shown) {
        QTest::addRow("%s", name) << value << formProblem(shown);
    };
    const auto same = [&form](const char *name, const char *value) {
        form(name, QString::fromUtf8(value), QString::fromUtf8(value));
    };
    // An empty value has a message of its own, with no quoted address in it.
    QTest::addRow("empty") << QString()
                           << QStringLiteral("The registration server address is empty: use host, host:port, "
                                             "http://host[:port] or https://host[:port]");
    same("a path", "reg.example.com/x");
    // Even the path that registrationUrl appends itself is refused: an address ends after its host
    // or port.
    same("http and a path", "http://127.0.0.1:8080/scripts/swreg.asp");
    same("a trailing slash", "https://reg.example.com/");
    same("a query", "reg.example.com?x=1");
    same("a fragment", "reg.example.com#x");
    same("user info", "user@reg.example.com");
    same("http and user info", "http://user:pw@reg.example.com");
    same("a space before the port", "127.0.0.1 :8080");
    same("a leading space", " reg.example.com");
    same("another scheme", "ftp://reg.example.com");
    same("a scheme and nothing else", "https://");
    same("non-ASCII letters", "b\u00FCcher.example");
    same("a label that starts with a hyphen", "-reg.example.com");
    same("an empty label", "reg..example.com");
    // Without brackets, the last colon could belong to the address or introduce a port.
    same("IPv6 without brackets", "::1");
    same("not IPv6 in brackets", "[zz::1]");
    same("IPv6 with a zone", "[fe80::1%eth0]:8080");
    same("two ports", "reg.example.com:80:81");
    // CR and LF are shown as the visible text \x0D and \x0A, which keeps the message on one line.
    form("a line break", QStringLiteral("reg.example.com\r\nX: y"), QStringLiteral("reg.example.com\\x0D\\x0AX: y"));
    // The value has 121 characters; the message shows the first 100 and then three dots.
    form("a long value is cut", QString(120, u'a') + u'/', QString(100, u'a') + QStringLiteral("..."));

    const auto port = [](const char *name, const char *value) {
        QTest::addRow("%s", name) << QString::fromLatin1(value) << portProblem(QString::fromLatin1(value));
    };
    port("port 0", "127.0.0.1:0");
    port("port 65536", "127.0.0.1:65536");
    port("http, port 0", "http://127.0.0.1:0");
    port("an empty port", "reg.example.com:");
    port("a port that is not a number", "reg.example.com:http");
    port("a negative port", "reg.example.com:-1");
    // QString's number conversion accepts a leading plus sign, so a successful conversion alone is
    // not enough to accept a port.
    port("a signed port", "reg.example.com:+80");
    // Twenty nines do not fit in 64 bits. The value must end in the port message, not wrap round
    // to some usable number.
    port("a port too long for any integer", "https://reg.example.com:99999999999999999999");
}

void TestServerAddress::refused()
{
    QFETCH(QString, value);
    QFETCH(QString, problem);

    const ServerAddress address = parseServerAddress(value);
    QVERIFY(!address.valid);
    QCOMPARE(address.problem, problem);
    // Comparing with QString() accepts a null or an empty string, since QString treats the two as
    // equal.
    QCOMPARE(registrationUrl(address), QString());
    QCOMPARE(registrationUrl(value), QString());
}

void TestServerAddress::registrationHost_data()
{
    QTest::addColumn<QByteArray>("environment");   // null: unset
    QTest::addColumn<QString>("host");

    const QString builtIn = QStringLiteral(CORVANE_DEFAULT_REGISTRATION_HOST);
    // QByteArray() is null and QByteArray("") is empty but not null. They compare equal, so the
    // difference between unset and set but empty rests on isNull().
    QTest::addRow("unset") << QByteArray() << builtIn;
    // Set but empty is kept, so that the press refuses it rather than quietly using the built-in host.
    QTest::addRow("set but empty") << QByteArray("") << QString();
    QTest::addRow("host and port") << QByteArray("127.0.0.1:8080") << QStringLiteral("127.0.0.1:8080");
    QTest::addRow("https") << QByteArray("https://reg.example.com") << QStringLiteral("https://reg.example.com");
    // A bad value is kept, not replaced by the built-in host: the press refuses it and says why.
    QTest::addRow("a path") << QByteArray("evil.example/x") << QStringLiteral("evil.example/x");
}

void TestServerAddress::registrationHost()
{
    QFETCH(QByteArray, environment);
    QFETCH(QString, host);

    QString actual;
    {
        // The guard lives only for this block, so the host is read inside it and compared after
        // the guard is gone.
        const corvane::test::EnvironmentGuard env("CORVANE_REGISTRATION_HOST", environment);
        // The qualified name is needed: within this class, plain registrationHost() would find the
        // test slot and call itself.
        actual = corvane::registrationHost();
    }
    QCOMPARE(actual, host);
    // The address built in must itself be one the press accepts.
    QVERIFY(parseServerAddress(QStringLiteral(CORVANE_DEFAULT_REGISTRATION_HOST)).valid);
}

QTEST_GUILESS_MAIN(TestServerAddress)
#include "tst_serveraddress.moc"
