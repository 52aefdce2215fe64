#pragma once

#include <QString>

namespace corvane {

// The registration server as configured: host, host:port, http://host[:port] or https://host[:port].
struct ServerAddress
{
    bool valid = false;
    bool secure = false;    // https: TLS with the certificate checked
    QString host;           // as given; an IPv6 address keeps its brackets
    int port = 0;           // 0: the scheme's own port
    QString problem;        // why the value is refused, naming it (a request that cannot be made,
                            // TransferFailure::InvalidRequest); empty when valid
};

ServerAddress parseServerAddress(const QString &value);

// A value as a message quotes it: control characters spelled out (\x0D), so that the message keeps
// its lines, and cut after 100 characters.
QString shownValue(const QString &value);

// "http://" or "https://", the host, ":port" when one is given, and the request path.
// Empty for an address that is not valid.
QString registrationUrl(const ServerAddress &address);
QString registrationUrl(const QString &value);

// CORVANE_REGISTRATION_HOST from the environment when set (even to nothing), else the address
// built in, as given: it is judged when Register via Internet is pressed.
QString registrationHost();

} // namespace corvane
