#include "connections.h"

#include "log.h"

#include <QSslSocket>
#include <QTcpSocket>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace corvane::regserver {

namespace {

// How long a refused sender must have sent nothing before a TLS connection is closed.
constexpr int kQuietMs = 200;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    default: return "Error";
    }
}

QString peerOf(const QTcpSocket *socket)
{
    return socket->peerAddress().toString();
}

} // namespace

QByteArray refusalBody(const QByteArray &reason)
{
    return "Request refused: " + reason + '.';
}

QByteArray refusalBytes(int status, const QByteArray &body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n"
         + "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size())
         + "\r\nConnection: close\r\n\r\n" + body;
}

Exchange::Exchange(QTcpSocket *socket, const ServerLimits &limits, QObject *library)
    : QObject(socket), m_socket(socket), m_limits(limits), m_library(library)
{
    m_age.start();
    // The library keeps a request's bytes until it is complete; no more than the limit (and one
    // byte to notice that the limit is passed) are taken from the kernel.
    m_socket->setReadBufferSize(m_limits.maxRequestBytes + 1);
    // Connected before the library's own handler, so this one sees the bytes first.
    connect(m_socket, &QTcpSocket::readyRead, this, &Exchange::bytesArrived);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &Exchange::replyWritten);
    connect(m_socket, &QTcpSocket::disconnected, m_socket, &QObject::deleteLater);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &Exchange::deadlinePassed);
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kQuietMs);
    connect(&m_quiet, &QTimer::timeout, m_socket, &QTcpSocket::disconnectFromHost);
    m_deadline.start(m_limits.readTimeoutMs);
}

Exchange *Exchange::of(QTcpSocket *socket)
{
    return socket ? socket->findChild<Exchange *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void Exchange::startReply()
{
    m_answered = true;
    // One request a connection: whatever else arrives is read and dropped, not parsed.
    disconnect(m_socket, &QTcpSocket::readyRead, m_library, nullptr);
}

void Exchange::refuse(int status, const QByteArray &reason)
{
    if (m_answered)
        return;
    startReply();
    m_refused = true;
    const QByteArray body = refusalBody(reason);
    logLine(QStringLiteral("%1 %2 (from %3)").arg(status).arg(QString::fromUtf8(body), peerOf(m_socket)));
    m_socket->write(refusalBytes(status, body));
}

void Exchange::drop()
{
    m_deadline.stop();
    m_socket->abort();
    m_socket->deleteLater();
}

void Exchange::bytesArrived()
{
    if (m_answered) {
        m_socket->readAll();
        if (m_quiet.isActive())
            m_quiet.start();
        return;
    }
    if (!m_headRead)
        readHead();
    if (m_answered)
        return;
    m_received += m_socket->bytesAvailable();
    if (m_received > m_limits.maxRequestBytes)
        refuse(413, "request too large");
}

// The library takes the last of two Content-Length lines that disagree; which body was meant
// cannot be known, so such a request is refused. Each time only bytes the library has not read
// yet are waiting, so the head is kept here as it arrives.
void Exchange::readHead()
{
    const qint64 room = m_limits.maxRequestBytes + 1 - m_head.size();
    m_head += m_socket->peek(qMin(room, m_socket->bytesAvailable()));
    const qsizetype end = m_head.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    m_headRead = true;
    QByteArray length;
    for (const QByteArray &line : m_head.left(end).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || line.left(colon).trimmed().toLower() != "content-length")
            continue;
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (!length.isNull() && value != length) {
            refuse(400, "two Content-Length lines that disagree");
            break;
        }
        length = value;
    }
    m_head.clear();
}

// Once the reply is out, only our side is closed: a client still sending a refused body
// would otherwise get a reset that can destroy the reply before it is read. What it sends
// is read and dropped until it closes or the linger time runs out.
void Exchange::replyWritten()
{
    if (!m_answered || m_closing || m_socket->bytesToWrite() > 0)
        return;
    m_closing = true;
    m_deadline.start(m_limits.lingerMs);
    if (!qobject_cast<QSslSocket *>(m_socket))
        ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    else if (m_refused)
        // TLS cannot close one direction alone: closing while the refused body still arrives
        // would reset the connection, and the reply with it. Closed once the sender pauses.
        m_quiet.start();
    else
        m_socket->disconnectFromHost();  // sends the TLS close alert, then closes
}

void Exchange::deadlinePassed()
{
    if (m_answered) {
        drop();
        return;
    }
    const auto *tls = qobject_cast<QSslSocket *>(m_socket);
    if (tls && !tls->isEncrypted()) {
        logLine(QStringLiteral("TLS handshake with %1 did not finish in time").arg(peerOf(m_socket)));
        drop();
        return;
    }
    refuse(408, "the request did not arrive in time");
    m_deadline.start(m_limits.lingerMs);
}

Listener::Listener(const ServerLimits &limits, std::optional<QSslConfiguration> tls, QObject *library)
    : QTcpServer(library), m_limits(limits), m_tls(std::move(tls))
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        m_notifier->setEnabled(true);
        acceptPending();
    });
}

bool Listener::listenOn(const QHostAddress &address, quint16 port)
{
    if (!listen(address, port))
        return false;
    // QTcpServer made the socket; accepting is ours. Its own accepting stays paused: its
    // nextPendingConnection(), which the library calls, resumes it, so the override pauses it again.
    pauseAccepting();
    m_notifier.emplace(socketDescriptor(), QSocketNotifier::Read);
    connect(&*m_notifier, &QSocketNotifier::activated, this, &Listener::acceptPending);
    return true;
}

QTcpSocket *Listener::nextPendingConnection()
{
    QTcpSocket *socket = QTcpServer::nextPendingConnection();
    // QTcpServer turns its own accepting back on here; the accepting stays ours.
    pauseAccepting();
    return socket;
}

void Listener::acceptPending()
{
    for (;;) {
        // A burst of clients that all send at once: the newest wait in the kernel until those
        // before them have had their turn to be read.
        m_open.removeAll(nullptr);
        qint64 waitMs = 0;
        if (m_open.size() >= m_limits.maxConnections && !victim(&waitMs)) {
            // Looked at again soon: those waiting are usually read and answered within milliseconds.
            m_notifier->setEnabled(false);
            m_retry.start(int(qBound(qint64(1), waitMs, qint64(10))));
            return;
        }
        const int descriptor = ::accept4(int(socketDescriptor()), nullptr, nullptr, SOCK_CLOEXEC);
        if (descriptor >= 0) {
            if (m_failing) {
                m_failing = false;
                logLine(QStringLiteral("accepting connections again"));
            }
            incomingConnection(descriptor);
            continue;
        }
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK)
            return;
        if (error == EINTR || error == ECONNABORTED)
            continue;
        // Out of descriptors or memory, or something stranger: waiting is all that helps, and
        // the pending connections wait in the kernel meanwhile.
        if (!m_failing) {
            m_failing = true;
            logLine(QStringLiteral("cannot accept connections: %1; trying again every %2 ms")
                        .arg(QString::fromLocal8Bit(std::strerror(error)))
                        .arg(m_limits.acceptRetryMs));
        }
        m_notifier->setEnabled(false);
        m_retry.start(m_limits.acceptRetryMs);
        return;
    }
}

void Listener::incomingConnection(qintptr descriptor)
{
    makeRoom();
    QTcpSocket *socket = m_tls ? new QSslSocket(this) : new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        logLine(QStringLiteral("cannot use an accepted connection: %1").arg(socket->errorString()));
        ::close(int(descriptor));
        delete socket;
        return;
    }
    auto *exchange = new Exchange(socket, m_limits, parent());
    m_open.append(exchange);
    connect(exchange, &QObject::destroyed, this, [this] { m_open.removeAll(nullptr); });

    if (!m_tls) {
        ready(socket);
        return;
    }
    auto *tlsSocket = static_cast<QSslSocket *>(socket);
    tlsSocket->setSslConfiguration(*m_tls);
    connect(tlsSocket, &QSslSocket::encrypted, this, [this, tlsSocket] { ready(tlsSocket); });
    connect(tlsSocket, &QSslSocket::errorOccurred, exchange, [tlsSocket, exchange](QAbstractSocket::SocketError) {
        if (tlsSocket->isEncrypted() || exchange->answered())
            return;
        logLine(QStringLiteral("TLS handshake with %1 failed: %2").arg(peerOf(tlsSocket), tlsSocket->errorString()));
        exchange->drop();
    });
    tlsSocket->startServerEncryption();
}

Exchange *Listener::victim(qint64 *waitMs)
{
    Exchange *oldestWaiting = nullptr;
    for (const QPointer<Exchange> &exchange : std::as_const(m_open)) {
        if (!exchange || exchange->answered())
            continue;
        if (exchange->age() >= m_limits.graceMs)
            return exchange;
        if (!oldestWaiting)
            oldestWaiting = exchange;
    }
    if (!oldestWaiting)
        return m_open.isEmpty() ? nullptr : m_open.constFirst().data();
    if (waitMs)
        *waitMs = m_limits.graceMs - oldestWaiting->age();
    return nullptr;
}

// A newcomer gets a place: the oldest connection that has not sent its request within its grace
// time (a slow client, since a working one is answered within milliseconds) makes room for it.
void Listener::makeRoom()
{
    m_open.removeAll(nullptr);
    if (m_open.size() < m_limits.maxConnections)
        return;
    Exchange *out = victim(nullptr);
    if (!out)
        return;  // only when QTcpServer's own loop accepted: then the limit is passed by one
    m_open.removeOne(out);
    if (!out->answered()) {
        logLine(QStringLiteral("dropped a connection from %1 that sent no complete request in %2 ms, to make room")
                    .arg(peerOf(out->socket()))
                    .arg(out->age()));
    }
    out->drop();
}

void Listener::ready(QTcpSocket *socket)
{
    addPendingConnection(socket);
}

} // namespace corvane::regserver
