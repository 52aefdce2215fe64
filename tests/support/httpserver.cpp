/*
 * Accepts connections, reads one request from each and answers in the way mode selects: a normal
 * reply, silence, an early close, a slow trickle, a reset or a generated body. The listener makes
 * plain or TLS sockets, onNewConnection() attaches the handlers, and onReadyRead() gathers bytes
 * until a request is complete and passes it to answer(). A generated body is then kept going by
 * the bytesWritten signal. All of this is driven by socket and timer signals, so the server's
 * thread must run an event loop.
 */
#include "httpserver.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

#include <sys/socket.h>

namespace corvane::test {

namespace {

// The generated body is written only while less than this waits in the socket.
constexpr qint64 kGeneratedBacklog = 64 * 1024;
// A piece may be added while the backlog is just under its limit, so nearly 80 KiB of generated
// body can wait at once.
constexpr qint64 kGeneratedPiece = 16 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 407: return "Proxy Authentication Required";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

// Hands out plain sockets, or TLS sockets whose handshake has begun.
class ScriptedHttpServer::Listener : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;
    bool tls = false;
    QSslCertificate certificate;
    QSslKey key;

protected:
    void incomingConnection(qintptr handle) override
    {
        if (!tls) {
            QTcpServer::incomingConnection(handle);
            return;
        }
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(handle)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(key);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        // The handshake goes on in the background; the socket is queued right away and reports
        // readyRead once decrypted data arrives.
        socket->startServerEncryption();
        addPendingConnection(socket);
    }
};

// Outlives its socket: the socket deletes itself after disconnecting, which nulls the QPointer,
// while this record stays in m_connections until the server is destroyed. Handlers can therefore
// keep a plain pointer to it but must check the socket.
struct ScriptedHttpServer::Connection
{
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    bool answered = false;
    qint64 generatedOffset = 0;
};

QByteArray ScriptedHttpServer::Request::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        // The first of several equal names wins. A missing header and an empty one both compare as
        // empty.
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

ScriptedHttpServer::ScriptedHttpServer(QObject *parent) : QObject(parent), m_server(new Listener(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::onNewConnection);
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    m_server->close();
    for (Connection *connection : std::as_const(m_connections)) {
        if (connection->socket) {
            // abort() can emit disconnected and other signals, which must not reach handlers of a
            // server being destroyed.
            connection->socket->disconnect(this);
            connection->socket->abort();
            delete connection->socket;
        }
        delete connection;
    }
}

bool ScriptedHttpServer::listen(const QHostAddress &address)
{
    // Port 0 lets the system choose a free port, which port() reports afterwards.
    return m_server->listen(address, 0);
}

void ScriptedHttpServer::useTls(const QSslCertificate &certificate, const QSslKey &key)
{
    m_server->tls = true;
    m_server->certificate = certificate;
    m_server->key = key;
}

quint16 ScriptedHttpServer::port() const
{
    return m_server->serverPort();
}

QString ScriptedHttpServer::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

QByteArray ScriptedHttpServer::httpReply(int status, const QByteArray &body, const QByteArray &contentType)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n"
        + "Content-Type: " + contentType + "\r\n"
        + "Content-Length: " + QByteArray::number(body.size()) + "\r\n"
        + "Connection: close\r\n"
        + "\r\n" + body;
}

void ScriptedHttpServer::onNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is drained.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        ++connections;
        auto *connection = new Connection;
        connection->socket = socket;
        m_connections.append(connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { onReadyRead(connection); });
        // Space freed in the socket is what resumes a generated body after writeGenerated() has
        // stopped at the backlog limit.
        connect(socket, &QTcpSocket::bytesWritten, this, [this, connection](qint64 bytes) {
            sentBytes += bytes;
            if (mode == Mode::Generated && connection->answered)
                writeGenerated(connection);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void ScriptedHttpServer::onReadyRead(Connection *connection)
{
    QTcpSocket *socket = connection->socket;
    if (!socket)
        return;
    connection->buffer += socket->readAll();
    if (connection->answered)
        return;

    // The head may arrive in parts; until its blank line is there, the bytes just stay in the
    // buffer.
    const qsizetype headEnd = connection->buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    const QList<QByteArray> lines = connection->buffer.left(headEnd).split('\n');
    Request request;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).endsWith('\r') ? lines.at(i).chopped(1) : lines.at(i);
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // Without the header the length is 0 and the request ends at the blank line. With headEnd 100
    // and length 5, the body starts at 104 and the request is complete at 109 bytes.
    const qsizetype length = request.header("Content-Length").toLongLong();
    const qsizetype bodyStart = headEnd + 4;
    if (connection->buffer.size() - bodyStart < length)
        return;
    request.body = connection->buffer.mid(bodyStart, length);
    // Set before the signal and the answer, so later bytes on this connection never start a second
    // answer. The request is stored before the signal, so a directly connected handler can read it
    // and still change the mode for it.
    connection->answered = true;
    requests.append(request);
    emit requestReceived();

    // The whole header value must match. A refusal comes before any mode or delay applies and uses
    // up none of firstReplies.
    if (!proxyAuthorization.isEmpty() && request.header("Proxy-Authorization") != proxyAuthorization) {
        socket->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                      "Proxy-Authenticate: Basic realm=\"corvane-test\"\r\n"
                      "Content-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    // With the socket as its context, the delayed answer is dropped if the socket is destroyed
    // first.
    if (replyDelayMs > 0 && mode == Mode::Reply)
        QTimer::singleShot(replyDelayMs, socket, [this, connection] { answer(connection); });
    else
        answer(connection);
}

void ScriptedHttpServer::answer(Connection *connection)
{
    QTcpSocket *socket = connection->socket;
    if (!socket)
        return;
    switch (mode) {
    case Mode::Reply:
        // Each of firstReplies serves one request, then reply serves the rest.
        // disconnectFromHost() closes only after the written data has gone out.
        socket->write(firstReplies.isEmpty() ? reply : firstReplies.takeFirst());
        socket->disconnectFromHost();
        break;
    case Mode::Hang:
        break;
    case Mode::CloseAtOnce:
        socket->disconnectFromHost();
        break;
    case Mode::Slow:
    case Mode::SlowBody: {
        auto *timer = new QTimer(socket);
        // Shared, because the timer's handler goes on counting after this function has returned.
        auto position = std::make_shared<qsizetype>(0);
        if (mode == Mode::SlowBody) {
            // SlowBody sends the head at once and trickles the rest; a reply without a blank line
            // trickles from its first byte, as in Slow.
            const qsizetype headEnd = reply.indexOf("\r\n\r\n");
            *position = headEnd < 0 ? 0 : headEnd + 4;
            socket->write(reply.left(*position));
        }
        connect(timer, &QTimer::timeout, socket, [this, socket, timer, position] {
            if (*position >= reply.size()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(reply.mid((*position)++, 1));
        });
        timer->start(slowIntervalMs);
        break;
    }
    case Mode::ResetAfterReply: {
        socket->write(reply);
        // abort() discards what the socket still buffers, so the reply is handed to the system
        // first.
        socket->flush();
        // Zero linger turns the close into a reset.
        const linger option{1, 0};
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &option, sizeof option);
        socket->abort();
        break;
    }
    case Mode::Generated:
        socket->write(reply);
        writeGenerated(connection);
        break;
    }
}

void ScriptedHttpServer::writeGenerated(Connection *connection)
{
    QTcpSocket *socket = connection->socket;
    // A closing socket still reports bytesWritten while it drains; this check keeps generated
    // bytes from following a 407 reply.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    while (connection->generatedOffset < generatedSize && socket->bytesToWrite() < kGeneratedBacklog) {
        // A body of 40000 bytes goes out as 16384, 16384 and 7232.
        const qint64 length = qMin(kGeneratedPiece, generatedSize - connection->generatedOffset);
        const QByteArray piece = generator ? generator(connection->generatedOffset, length)
                                           : QByteArray(length, 'x');
        socket->write(piece);
        connection->generatedOffset += length;
    }
    // If bytes still wait, the bytesWritten signal for the last of them leads back here to close.
    if (connection->generatedOffset >= generatedSize && socket->bytesToWrite() == 0)
        socket->disconnectFromHost();
}

} // namespace corvane::test
