#pragma once

#include <QSslConfiguration>
#include <QString>

namespace corvane::regserver {

// A server configuration from a PEM certificate file (the server's certificate first, then
// any intermediate ones) and a PEM private key file (RSA, EC or DSA, not encrypted). The
// certificate's dates are not checked: serving an expired one on purpose is how a client's
// handling of it is tested. On failure returns false and a reason in error.
bool loadTlsConfiguration(const QString &certificatePath, const QString &keyPath, QSslConfiguration &out,
                          QString &error);

// Proves with one handshake over loopback that the key belongs to the certificate and that
// this machine's TLS library takes both; a mismatch would otherwise only show when a client
// connects. Runs an event loop for at most timeoutMs.
bool checkTlsConfiguration(const QSslConfiguration &configuration, QString &error, int timeoutMs = 10'000);

// One line about the certificate for the log: subject, expiry, and a warning when it is not
// valid today.
QString describeCertificate(const QSslConfiguration &configuration);

} // namespace corvane::regserver
