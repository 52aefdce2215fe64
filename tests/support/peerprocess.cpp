/*
 * Finds a free loopback port and starts a peer process, retrying a TCP connection until the peer
 * accepts one.
 */
#include "peerprocess.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace corvane::test {

quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    // The probe closes on return, which frees the port for the peer to bind.
    return probe.serverPort();
}

QString startPeer(QProcess &process, quint16 port, const QString &name)
{
    process.start();
    if (!process.waitForStarted(10000))
        return QStringLiteral("cannot start %1: %2").arg(name, process.errorString());
    const QDeadlineTimer deadline(30000);
    for (;;) {
        if (process.state() == QProcess::NotRunning)
            return QStringLiteral("%1 ended at start (exit status %2)").arg(name).arg(process.exitCode());
        // A fresh socket for each attempt; the one that connects is dropped without sending a
        // byte.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(1000))
            return {};
        if (deadline.hasExpired())
            return name + QStringLiteral(" did not listen within 30 seconds");
        QThread::msleep(100);
    }
}

} // namespace corvane::test
