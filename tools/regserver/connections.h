#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTimer>

#include <optional>

class QTcpSocket;

namespace corvane::regserver {

struct ServerLimits
{
    qsizetype maxRequestBytes = 64 * 1024;  // head and body together, as received
    int readTimeoutMs = 10'000;             // from accepting a connection (TLS handshake included) to the end of its reply
    int maxConnections = 16;                // at the same time; a newcomer beyond this drops the oldest unanswered one
    int lingerMs = 2'000;                   // after the reply, for the client to read it and close
    int acceptRetryMs = 200;                // after accepting failed, for example for want of file descriptors
    int graceMs = 200;                      // an unanswered connection is dropped for a newcomer only after this
};

// One connection: its deadline, the bytes it has sent, and whether it has been answered. Each
// connection carries one request; the HTTP library reads it, and this object keeps it within
// the limits. It lives as a child of its socket.
class Exchange : public QObject
{
    Q_OBJECT

public:
    // library: the object whose handlers read the socket's requests.
    Exchange(QTcpSocket *socket, const ServerLimits &limits, QObject *library);

    static Exchange *of(QTcpSocket *socket);

    bool answered() const { return m_answered; }
    qint64 age() const { return m_age.elapsed(); }
    QTcpSocket *socket() const { return m_socket; }

    // Call before writing the reply: the library reads nothing more from this connection.
    void startReply();
    // A reply the library cannot give, since it has no request to answer: the request was
    // too large or too slow.
    void refuse(int status, const QByteArray &reason);
    // Ends the connection at once.
    void drop();

private:
    void bytesArrived();
    void readHead();
    void replyWritten();
    void deadlinePassed();

    QTcpSocket *m_socket;
    const ServerLimits &m_limits;
    QObject *m_library;
    QElapsedTimer m_age;
    QTimer m_deadline;
    QTimer m_quiet;             // a refused request's sender has paused: its body is in
    qint64 m_received = 0;
    QByteArray m_head;          // the request's head as it arrives, until its end is seen
    bool m_headRead = false;
    bool m_answered = false;
    bool m_closing = false;
    bool m_refused = false;     // answered before the whole request was read
};

// Accepts connections on one address for the HTTP library, plain or over TLS, and hands each
// over as a QTcpSocket that an Exchange watches. It accepts by itself rather than through
// QTcpServer's loop: on Qt 6.4 that loop either stops for good or spins at full speed when
// accept fails for want of file descriptors. Here a failure pauses accepting for a moment.
class Listener : public QTcpServer
{
    Q_OBJECT

public:
    // library: the HTTP library's server object, which takes the connections from here.
    Listener(const ServerLimits &limits, std::optional<QSslConfiguration> tls, QObject *library);

    bool listenOn(const QHostAddress &address, quint16 port);

    QTcpSocket *nextPendingConnection() override;

protected:
    // Should QTcpServer's own loop accept after all, its connections are kept the same way.
    void incomingConnection(qintptr descriptor) override;

private:
    void acceptPending();
    // The connection a newcomer would replace: the oldest unanswered one past its grace time, or
    // the oldest when every one is answered; null while every unanswered one is still in its grace
    // time (then `waitMs` says for how long).
    Exchange *victim(qint64 *waitMs);
    void makeRoom();
    void ready(QTcpSocket *socket);

    ServerLimits m_limits;
    std::optional<QSslConfiguration> m_tls;
    std::optional<QSocketNotifier> m_notifier;
    QTimer m_retry;     // accepting again after a pause: for want of descriptors, or of room
    bool m_failing = false;
    QList<QPointer<Exchange>> m_open;  // oldest first
};

// Every refusal starts alike, so that none can be read as either answer the program knows.
QByteArray refusalBody(const QByteArray &reason);

// A complete reply that refuses a request, for the connections the library cannot answer.
QByteArray refusalBytes(int status, const QByteArray &body);

} // namespace corvane::regserver
