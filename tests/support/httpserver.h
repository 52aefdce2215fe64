#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <functional>

class QTcpSocket;

namespace corvane::test {

// A tiny HTTP server on 127.0.0.1 for tests: records each request and answers with canned bytes,
// or misbehaves on purpose (never answers, closes early, answers slowly). It can speak TLS, and it
// can play a proxy that asks for a login.
// A reply that stops short of its Content-Length or inside its headers is just a shorter `reply`.
class ScriptedHttpServer : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray method;
        QByteArray target;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray &name) const;
    };

    enum class Mode {
        Reply,          // send `reply` after the whole request arrived, then close
        Hang,           // accept, read, never answer
        CloseAtOnce,    // close as soon as the request arrived, without a byte
        Slow,           // send `reply` one byte every `slowIntervalMs`
        SlowBody,       // send the head of `reply` at once, then its body one byte every `slowIntervalMs`
        ResetAfterReply,// send `reply`, then reset the connection (RST) instead of closing it
        Generated,      // `reply` as the headers, then `generatedSize` body bytes from `generator`,
                        // written only as fast as the client takes them
    };

    explicit ScriptedHttpServer(QObject *parent = nullptr);
    ~ScriptedHttpServer() override;

    bool listen(const QHostAddress &address = QHostAddress::LocalHost);   // on a free port
    // From now on every connection is TLS with this certificate (PEM) and its key.
    void useTls(const QSslCertificate &certificate, const QSslKey &key);
    quint16 port() const;
    QString hostAndPort() const;    // "127.0.0.1:<port>", as CORVANE_REGISTRATION_HOST takes it

    // A complete HTTP/1.1 reply with Content-Length and Connection: close.
    static QByteArray httpReply(int status, const QByteArray &body,
                                const QByteArray &contentType = "text/html");

    Mode mode = Mode::Reply;
    QByteArray reply = httpReply(200, "Thanks for registering, Ann Lee");
    // In Reply mode the first requests get these, one each in order, and the later ones `reply`.
    QList<QByteArray> firstReplies;
    int slowIntervalMs = 1000;
    int replyDelayMs = 0;           // wait this long after the request before answering (Reply mode)
    // When set, a request without exactly this Proxy-Authorization value gets a 407 asking for a
    // Basic login instead of `reply`.
    QByteArray proxyAuthorization;
    qint64 generatedSize = 0;
    // Bytes [offset, offset + length) of the generated body.
    std::function<QByteArray(qint64 offset, qint64 length)> generator;
    QList<Request> requests;
    qint64 sentBytes = 0;           // bytes handed to the network so far, over all connections
    int connections = 0;            // connections accepted, whether a request came or not

signals:
    void requestReceived();

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(Connection *connection);
    void answer(Connection *connection);
    void writeGenerated(Connection *connection);
    class Listener;
    Listener *m_server;
    QList<Connection *> m_connections;
};

} // namespace corvane::test
