#pragma once

// What the tests' real peers (squid, danted, krb5kdc) need to be started: a configuration file, a
// free port on 127.0.0.1, and the wait until the peer listens there.

#include <QByteArray>
#include <QString>

class QProcess;

namespace corvane::test {

bool writeText(const QString &path, const QByteArray &text);

// 0 when none is free.
quint16 freePort();

// Waits until `process` accepts connections on 127.0.0.1:`port`, at most 30 seconds. Empty when it
// does; otherwise why not, naming the peer `name`.
QString waitUntilListening(const QProcess &process, quint16 port, const QString &name);

} // namespace corvane::test
