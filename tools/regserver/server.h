#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

namespace corvane::regserver {

class HttpRequestReader;
class RegistrationStore;

inline constexpr char kRegistrationPath[] = "/scripts/swreg.asp";
inline constexpr char kNotProcessedReply[] = "Unable to send registration info.";
inline constexpr char kThanksReply[] = "Thanks for registering, ";

struct ServerLimits
{
    qsizetype maxRequestBytes = 64 * 1024;  // head and body together
    int readTimeoutMs = 10'000;             // from accepting a connection to the end of its reply
    int maxConnections = 16;                // at the same time; more are turned away at once
};

struct HttpResponse
{
    int status = 200;
    QByteArray body;  // UTF-8
    QByteArray extraHeaders;  // complete header lines, each ending in CR LF
};

// Accepts registrations on one address: each connection carries one request and gets one reply.
class RegistrationServer : public QObject
{
    Q_OBJECT

public:
    RegistrationServer(RegistrationStore &store, ServerLimits limits, QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port);
    quint16 serverPort() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }

private:
    void acceptConnections();

    friend class Exchange;
    // A reply for a request whose head is known, or status 0 to read the body.
    HttpResponse checkHead(const class HttpRequestReader &request) const;
    HttpResponse handleBody(const QByteArray &body);

    RegistrationStore &m_store;
    ServerLimits m_limits;
    QTcpServer m_server;
    int m_open = 0;
};

QByteArray serializeResponse(const HttpResponse &response);

} // namespace corvane::regserver
