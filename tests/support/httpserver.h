#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <functional>

class QTcpSocket;

namespace corvane::test {

// A tiny HTTP server on 127.0.0.1 for tests: records each request and answers with canned bytes,
// or misbehaves on purpose (never answers, closes early, answers slowly).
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
    };

    explicit ScriptedHttpServer(QObject *parent = nullptr);
    ~ScriptedHttpServer() override;

    bool listen();          // a free port on 127.0.0.1
    quint16 port() const;
    QString hostAndPort() const;    // "127.0.0.1:<port>", as CORVANE_REGISTRATION_HOST takes it

    // A complete HTTP/1.1 reply with Content-Length and Connection: close.
    static QByteArray httpReply(int status, const QByteArray &body,
                                const QByteArray &contentType = "text/html");

    Mode mode = Mode::Reply;
    QByteArray reply = httpReply(200, "Thanks for registering, Ann Lee");
    int slowIntervalMs = 1000;
    QList<Request> requests;

signals:
    void requestReceived();

private:
    void onNewConnection();
    QTcpServer m_server;
};

} // namespace corvane::test
