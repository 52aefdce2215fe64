#pragma once

#include "net/transferstate.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

namespace corvane {

// One HTTP or HTTPS request in the background, reporting each step as a TransferState.
// States arrive on the thread that owns the object, in rising order, with exactly one of Failed or
// ResponseCompleted last.
class InternetTransfer : public QObject
{
    Q_OBJECT

public:
    explicit InternetTransfer(QObject *parent = nullptr);
    ~InternetTransfer() override;

    // No progress for this long ends the request in Failed; the whole exchange may take four times it.
    void setTimeout(int milliseconds);

    // Starts the request and returns at once. False only while a request runs: then nothing
    // happens and no state follows. A request that cannot be made (not POST, a URL that is not
    // http:// or https://host[:port]/path) ends in Failed.
    bool Execute(const QString &url, const QString &method, const QByteArray &body, const QString &header);

    bool isBusy() const;

    // Body bytes taken from the connection by the current request. The reply is read only as far
    // as its first kKeptBodyBytes, so this stays small however long the reply is.
    qint64 bytesReceived() const;
    static constexpr int kKeptBodyBytes = 8 * 1024;
    static constexpr int kDefaultTimeoutMs = 30000;

    // "corvane-register/<version>", sent to the server and to a proxy.
    static QByteArray userAgent();

    // Why the request failed (valid in Failed).
    int ResponseCode() const;
    QString ResponseInfo() const;
    // The beginning of the reply body as text, at most `size` characters (valid in ResponseCompleted).
    QString GetChunk(int size) const;

    // The answer to ProxyLoginRequired: the request goes on with this login, or, cancelled, ends in
    // Failed with 12015. Ignored when no login is awaited.
    void provideProxyLogin(const QString &user, const QString &password);
    void cancelProxyLogin();
    bool awaitsProxyLogin() const;

signals:
    void StateChanged(corvane::TransferState state);
    // The proxy asks for a login that this press has not yet offered (`refused`: it refused the
    // last one). The request waits, its time-outs stopped, until provideProxyLogin() or
    // cancelProxyLogin(). Without a receiver the request fails at once instead.
    // `proxy` is host:port; `realm` may be empty (NTLM and Negotiate have none).
    void ProxyLoginRequired(const QString &proxy, const QString &realm, bool refused);

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace corvane
