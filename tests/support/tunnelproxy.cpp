/*
 * A small HTTP proxy on a free local port that accepts CONNECT only and leads each tunnel to one
 * local port, whatever host was asked for. A client's bytes are gathered until the request head is
 * complete; then the request is recorded and either refused or given an upstream socket, after
 * which bytes are passed on in both directions. It all runs on signals, so the owner's event loop
 * must be running, and upstreamPort must be set before a client connects through it.
 */
#include "tunnelproxy.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>

#include <memory>

namespace corvane::test {

namespace {

// The first header of that name wins, and an absent one gives an empty value. Trimming also
// removes the CR that splitting at LF leaves behind.
QByteArray headerValue(const QList<QByteArray> &lines, const QByteArray &name)
{
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

} // namespace

TunnelProxy::TunnelProxy(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TunnelProxy::onNewConnection);
}

TunnelProxy::~TunnelProxy()
{
    m_server.close();
}

bool TunnelProxy::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

quint16 TunnelProxy::port() const
{
    return m_server.serverPort();
}

void TunnelProxy::onNewConnection()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        client->setParent(this);
        auto head = std::make_shared<QByteArray>();
        // Shared by both handlers, so each sees the socket once it is set, and the QPointer turns
        // null if that socket is deleted.
        auto upstream = std::make_shared<QPointer<QTcpSocket>>();
        connect(client, &QTcpSocket::disconnected, client, [client, upstream] {
            if (*upstream)
                (*upstream)->disconnectFromHost();
            client->deleteLater();
        });
        connect(client, &QTcpSocket::readyRead, this, [this, client, head, upstream] {
            if (*upstream) {
                (*upstream)->write(client->readAll());
                return;
            }
            *head += client->readAll();
            // The head may arrive in pieces; until the blank line is there, the next readyRead
            // adds to it.
            const qsizetype end = head->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = head->left(end).split('\n');
            // A client may send its first tunnel bytes together with the head. They are kept and
            // written once the upstream is connected.
            const QByteArray early = head->mid(end + 4);
            head->clear();
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            Connect request{requestLine.value(1), headerValue(lines, "Proxy-Authorization"),
                            headerValue(lines, "User-Agent")};
            // Recorded before the checks, so refused requests are listed as well.
            connects.append(request);
            if (requestLine.value(0) != "CONNECT") {
                client->write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                // disconnectFromHost() first sends what is still buffered, so the reply goes out
                // before the close.
                client->disconnectFromHost();
                return;
            }
            // The whole header value is compared, scheme included. With no authorization set,
            // everyone is let in.
            if (!authorization.isEmpty() && request.authorization != authorization) {
                client->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                              "Proxy-Authenticate: Basic realm=\"corvane-test\"\r\n"
                              "Content-Length: 0\r\nConnection: close\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            // A child of the client, so it is deleted along with it.
            auto *server = new QTcpSocket(client);
            *upstream = server;
            connect(server, &QTcpSocket::connected, client, [this, client, server, early] {
                // Counts only tunnels whose upstream connection came about, so it can be lower
                // than the number of recorded requests.
                ++tunnels;
                client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                if (!early.isEmpty())
                    server->write(early);
            });
            connect(server, &QTcpSocket::readyRead, client, [client, server] { client->write(server->readAll()); });
            connect(server, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
            // A failed upstream connection gets no HTTP reply; the client just sees the connection
            // close.
            connect(server, &QTcpSocket::errorOccurred, client, [client](QAbstractSocket::SocketError) {
                client->disconnectFromHost();
            });
            server->connectToHost(QHostAddress::LocalHost, upstreamPort);
        });
    }
}

} // namespace corvane::test
