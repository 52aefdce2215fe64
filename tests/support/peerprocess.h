#pragma once

// What the tests' real peers (squid, danted, krb5kdc) need to be started: a free port on 127.0.0.1,
// and the wait until the peer listens there.

#include <QByteArray>
#include <QString>

class QProcess;

namespace corvane::test {

// 0 when none is free.
quint16 freePort();

// Starts `process` and waits until it accepts connections on 127.0.0.1:`port`, at most 30 seconds.
// Empty when it does; otherwise why not, naming the peer `name`.
QString startPeer(QProcess &process, quint16 port, const QString &name);

// A resolv.conf whose name server is 127.0.0.1, where nothing answers: a lookup fails at once and
// never reaches the machine's name server.
inline constexpr char kLoopbackResolvConf[] = "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";

} // namespace corvane::test
