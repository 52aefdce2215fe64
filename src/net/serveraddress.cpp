/*
 * Turns the configured registration host into a checked ServerAddress and then into the request
 * URL. registrationHost supplies the raw text, parseServerAddress strips the scheme, splits off
 * the port and checks both parts, and registrationUrl adds kRequestPath. A refused value comes
 * back with `valid` false and a message quoting it through shownValue, and it yields an empty URL.
 */
#include "net/serveraddress.h"

#include "net/requestbody.h"

#include <QHostAddress>
#include <QtGlobal>

#ifndef CORVANE_DEFAULT_REGISTRATION_HOST
#error "CORVANE_DEFAULT_REGISTRATION_HOST must be defined by the build"
#endif

namespace corvane {

QString shownValue(const QString &value)
{
    // Counts characters of the value, not of the output: each escaped one takes four places, so
    // the result can be longer than this.
    constexpr qsizetype kShownLength = 100;
    QString out;
    for (const QChar c : value.left(kShownLength)) {
        const char16_t u = c.unicode();
        // A carriage return is "d" in hex, upper-cased and padded to \x0D. The second range covers
        // DEL and the C1 controls.
        if (u < 0x20 || (u >= 0x7F && u < 0xA0))
            out += QStringLiteral("\\x") + QString::number(u, 16).toUpper().rightJustified(2, u'0');
        else
            out += c;
    }
    if (value.size() > kShownLength)
        out += QStringLiteral("...");
    return out;
}

namespace {

ServerAddress refused(const QString &value, const char *why)
{
    ServerAddress address;
    address.problem = QStringLiteral("The registration server address \"") + shownValue(value)
        + QStringLiteral("\" is not valid: ") + QLatin1String(why);
    return address;
}

ServerAddress refusedForm(const QString &value)
{
    return refused(value, "use host, host:port, http://host[:port] or https://host[:port]");
}

// ASCII only, unlike QChar::isLetterOrNumber, which also accepts letters and digits of other
// scripts.
bool isLetterOrDigit(char16_t u)
{
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

// A DNS name or an IPv4 address: dot-separated labels of letters, digits and inner hyphens.
bool isHostName(QStringView host)
{
    // 253 for the name and 63 for a label are the DNS length limits.
    if (host.isEmpty() || host.size() > 253)
        return false;
    // split keeps empty parts, so "a..b" and a name with a trailing dot are refused as having an
    // empty label.
    for (const QStringView label : host.split(u'.')) {
        if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
            return false;
        for (const QChar c : label) {
            if (!isLetterOrDigit(c.unicode()) && c != u'-')
                return false;
        }
    }
    return true;
}

bool isBracketedIpv6(QStringView host)
{
    // The shortest address is "[::]", four characters.
    if (host.size() < 4 || host.front() != u'[' || host.back() != u']')
        return false;
    const QStringView inner = host.mid(1, host.size() - 2);
    // Keeps out a zone such as "%eth0", which QHostAddress would accept.
    for (const QChar c : inner) {
        const char16_t u = c.unicode();
        const bool hex = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        if (!hex && u != u':' && u != u'.')
            return false;
    }
    const QHostAddress address(inner.toString());
    return address.protocol() == QAbstractSocket::IPv6Protocol;
}

} // namespace

ServerAddress parseServerAddress(const QString &value)
{
    if (value.isEmpty()) {
        // Quoting "" would read like a value that went missing on the way; say it outright.
        ServerAddress address;
        address.problem = QStringLiteral("The registration server address is empty: use host, host:port, "
                                         "http://host[:port] or https://host[:port]");
        return address;
    }
    // `rest`, `host` and `port` are views into `value`; only toString() at the end makes a copy.
    QStringView rest(value);
    bool secure = false;
    // Another scheme is not stripped, so its slashes get it refused by the character check below.
    if (rest.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        secure = true;
        rest = rest.mid(8);
    } else if (rest.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
        rest = rest.mid(7);
    }

    // Only what a host and a port are written with; a path, user, query or blank is never a port.
    for (const QChar c : rest) {
        const char16_t u = c.unicode();
        // '+' passes here although no host or port may hold it: "host:+80" then gets the message
        // about the port rather than the one about the form.
        if (!isLetterOrDigit(u) && u != u'.' && u != u'-' && u != u':' && u != u'[' && u != u']'
            && u != u'+')
            return refusedForm(value);
    }

    QStringView host = rest;
    QStringView port;
    bool hasPort = false;
    const qsizetype colon = rest.lastIndexOf(u':');
    // A colon inside brackets belongs to the address. In "[::1]" the last colon is before the ']',
    // so there is no port; in "[::1]:8080" it comes after and splits off 8080.
    if (colon >= 0 && (!rest.startsWith(u'[') || rest.lastIndexOf(u']') < colon)) {
        host = rest.left(colon);
        port = rest.mid(colon + 1);
        hasPort = true;
    }
    if (!isHostName(host) && !isBracketedIpv6(host))
        return refusedForm(value);

    ServerAddress address;
    if (hasPort) {
        // Five digits at most keep toInt in range. An empty port, as in "host:", or one with other
        // characters becomes 0 and fails the range check below.
        bool digits = !port.isEmpty() && port.size() <= 5;
        for (const QChar c : port)
            digits = digits && c >= u'0' && c <= u'9';
        const int number = digits ? port.toInt() : 0;
        if (number < 1 || number > 65535)
            return refused(value, "the port must be a number from 1 to 65535");
        address.port = number;
    }
    address.valid = true;
    address.secure = secure;
    address.host = host.toString();
    return address;
}

QString registrationUrl(const ServerAddress &address)
{
    if (!address.valid)
        return {};
    QString url = (address.secure ? QStringLiteral("https://") : QStringLiteral("http://")) + address.host;
    if (address.port > 0)
        url += u':' + QString::number(address.port);
    return url + QLatin1String(kRequestPath);
}

// The reason for a refusal is lost here; call parseServerAddress to get `problem`.
QString registrationUrl(const QString &value)
{
    return registrationUrl(parseServerAddress(value));
}

// Returns the text unchecked; parseServerAddress has its own message for an empty one.
QString registrationHost()
{
    // Set but empty is a mistake to report, not a request for the built-in host.
    if (qEnvironmentVariableIsSet("CORVANE_REGISTRATION_HOST"))
        return qEnvironmentVariable("CORVANE_REGISTRATION_HOST");
    // The macro must expand to a string literal, quotes included.
    return QStringLiteral(CORVANE_DEFAULT_REGISTRATION_HOST);
}

} // namespace corvane
