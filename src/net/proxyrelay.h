#pragma once

#include "net/failures.h"
#include "net/proxyauth.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QTcpServer;
class QTcpSocket;

namespace corvane {

// Stands between the transfer and an HTTP proxy for one press. Qt's network code answers a proxy's
// login requests by itself, with faults we cannot reach: over CONNECT it retries a refused NTLM
// login without end, its Negotiate asks Kerberos for the wrong service, and a login cannot be asked
// for while a request waits. So the transfer's socket talks to this relay on 127.0.0.1, as to a
// proxy that asks for nothing (for HTTPS, Qt's socket sends it the CONNECT), and the relay speaks to
// the real proxy: it answers the proxy's login requests (Basic, Digest, NTLM, Negotiate), offering
// each login at most once, and then passes the bytes on as they are. Only a connection from this
// process is served, and only one.
class ProxyRelay : public QObject
{
    Q_OBJECT

public:
    struct Target
    {
        QString proxyHost;          // as the setting names it: Kerberos asks for HTTP@proxyHost
        quint16 proxyPort = 0;
        QHostAddress proxyAddress;  // already looked up
        QString host;               // the registration server, as the URL names it
        quint16 port = 0;
        QByteArray userAgent;
    };

    explicit ProxyRelay(Target target, QObject *parent = nullptr);
    ~ProxyRelay() override;

    // Listens on 127.0.0.1 for Qt's one connection. False with the reason in `error`.
    bool listen(QString *error);
    quint16 port() const;

    // The proxy setting's login, offered once when the proxy asks for one.
    void setSettingLogin(const ProxyLogin &login);
    // The answer to loginNeeded.
    void useLogin(const ProxyLogin &login);

    // Closes every connection at once; nothing more is sent.
    void shutDown();

    // The proxy's part in the exchange is over: a tunnel is up, or a reply not asking for a login
    // is on its way to Qt. A 407 that reaches Qt after this is the registration server's.
    bool passedOn() const { return m_piping; }
    QString proxyLabel() const;

signals:
    void progress();
    // The proxy asks for a login this press has not offered yet; `refused`: it refused the last.
    void loginNeeded(const QString &realm, bool refused);
    // The proxy made the request fail; the relay has closed its connections.
    void failed(const corvane::TransferFailure &failure);

private:
    enum class Mode { WaitingForRequest, Tunnel, Forward };
    struct Round
    {
        std::optional<ProxyScheme> scheme;  // empty: no login sent
        int step = 0;                       // NTLM: 1 after the first message, 2 after the answer
        ProxyLogin login;
    };
    struct Response
    {
        int status = 0;
        QByteArray statusLine;
        QList<QPair<QByteArray, QByteArray>> headers;
        qsizetype headSize = 0;
        QList<QByteArray> values(const QByteArray &name) const;
        bool closes = false;
    };

    void onClientConnection();
    void onClientData();
    void onUpstreamConnected();
    void onUpstreamData();
    void onUpstreamClosed();
    void sendRound();
    void writeRequest();
    void handleChallenge();
    void chooseNextLogin();
    void startPasswordRound(const ProxyLogin &login);
    void startPiping();
    // Closes the connection to the proxy, if any; the next round opens a new one.
    void dropUpstream();
    void fail(TransferFailure::Kind kind, const QString &reason = {});
    void closeAll();
    std::optional<Response> parseHead(const QByteArray &bytes) const;
    // How many body bytes of `response` follow its head in the buffer; -1 while not all are in.
    qsizetype bodyEnd(const Response &response) const;

    Target m_target;
    QTcpServer *m_server = nullptr;
    QPointer<QTcpSocket> m_client;
    QPointer<QTcpSocket> m_upstream;
    Mode m_mode = Mode::WaitingForRequest;
    bool m_piping = false;
    bool m_waitingForLogin = false;
    bool m_ended = false;

    QByteArray m_clientBuffer;
    QByteArray m_requestHead;           // Qt's request head, without its final empty line
    QByteArray m_requestTarget;
    QByteArray m_requestBody;
    QByteArray m_upstreamBuffer;
    std::optional<Response> m_response;
    bool m_upstreamSawReply = false;

    Round m_round;
    QByteArray m_authorization;         // the Proxy-Authorization of the next request
    QList<ProxyChallenge> m_challenges;
    QString m_realm;
    std::optional<ProxyLogin> m_settingLogin;
    bool m_settingOffered = false;
    bool m_kerberosTried = false;
    bool m_kerberosPending = false;
    QString m_kerberosError;
    bool m_lastRefused = false;
};

} // namespace corvane
