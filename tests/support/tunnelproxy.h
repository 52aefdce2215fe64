#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

namespace corvane::test {

// A CONNECT proxy on 127.0.0.1 for tests: whatever host a client names, the tunnel leads to
// `upstreamPort` on 127.0.0.1, so that a name that exists nowhere can still be reached through it.
// With `authorization` set, a CONNECT without exactly that Proxy-Authorization value gets a 407
// that asks for a Basic login.
class TunnelProxy : public QObject
{
    Q_OBJECT

public:
    struct Connect
    {
        QByteArray target;          // host:port as the client asked for it
        QByteArray authorization;   // its Proxy-Authorization, if any
        QByteArray userAgent;
    };

    explicit TunnelProxy(QObject *parent = nullptr);
    ~TunnelProxy() override;

    bool listen();
    quint16 port() const;

    quint16 upstreamPort = 0;
    QByteArray authorization;
    QList<Connect> connects;    // every CONNECT, refused ones included
    int tunnels = 0;            // tunnels opened

private:
    void onNewConnection();
    QTcpServer m_server;
};

} // namespace corvane::test
