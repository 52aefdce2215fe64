#pragma once

#include <QByteArray>
#include <QString>

namespace corvane {

// A Negotiate answer for an HTTP proxy from the user's Kerberos ticket, through the system's
// GSSAPI: a token for the proxy's HTTP service (HTTP@<proxy host>). Nothing is typed or stored.
struct NegotiateAnswer
{
    QByteArray header;  // "Negotiate <base64>", empty on failure
    QString error;      // GSSAPI's words when there is no token, such as no ticket
};

// May wait on the Kerberos server: call it off the UI thread.
NegotiateAnswer negotiateAnswer(const QString &proxyHost);

} // namespace corvane
