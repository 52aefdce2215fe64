/*
 * Declares the HTTP side of the registration server and the fixed texts it exchanges with its
 * client. listen() has to succeed before requests can arrive; from then on the library calls the
 * protected overrides, which obtain an HttpReply from answer() and send it.
 */
#pragma once

#include "connections.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QSslConfiguration>

#include <optional>

namespace corvane::regserver {

class RegistrationStore;
class Listener;

inline constexpr char kRegistrationPath[] = "/scripts/swreg.asp";
inline constexpr char kNotProcessedReply[] = "Unable to send registration info.";
// The registrant's name follows directly, hence the trailing space.
inline constexpr char kThanksReply[] = "Thanks for registering, ";

struct HttpReply
{
    int status = 200;
    QByteArray body;  // UTF-8
    // Sent just before "Connection: close", for example Allow with a 405.
    QList<QPair<QByteArray, QByteArray>> extraHeaders;
};

// Accepts registrations on one address, over plain HTTP or over TLS: each connection carries
// one request and gets one reply.
class RegistrationServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    RegistrationServer(RegistrationStore &store, ServerLimits limits, std::optional<QSslConfiguration> tls,
                       QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port);
    quint16 serverPort() const;
    QString errorString() const;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    HttpReply answer(const QHttpServerRequest &request);

    // Not owned: the store must outlive the server.
    RegistrationStore &m_store;
    Listener *m_listener;
};

} // namespace corvane::regserver
