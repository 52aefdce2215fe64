#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace corvane {

// One HTTP or HTTPS request in the background, reporting each step as a state:
// 1 looking up the name, 2 name found, 3 connecting, 4 connected, 5 sending, 6 sent,
// 7 receiving, 8 received, 9 disconnecting, 10 disconnected, 11 failed, 12 reply complete.
// States arrive on the thread that owns the object, in rising order, with exactly one of 11 or 12 last.
class InternetTransfer : public QObject
{
    Q_OBJECT

public:
    enum State {
        Resolving = 1, Resolved, Connecting, Connected, Requesting, RequestSent,
        Receiving, ResponseReceived, Disconnecting, Disconnected, Failed, ResponseCompleted
    };

    explicit InternetTransfer(QObject *parent = nullptr);
    ~InternetTransfer() override;

    // 0: use the system's proxy settings (the only choice there is).
    void setAccessType(int accessType);
    // 4: HTTP; the URL's scheme decides between plain HTTP and HTTPS.
    void setProtocol(int protocol);
    // No progress for this long ends the request in state 11; the whole exchange may take four times it.
    void setTimeout(int milliseconds);

    // Starts the request and returns at once. False only while a request runs: then nothing
    // happens and no state follows. A request that cannot be made (not POST, a URL that is not
    // http:// or https://host[:port]/path) ends in state 11.
    bool Execute(const QString &url, const QString &method, const QByteArray &body, const QString &header);

    bool isBusy() const;

    // Body bytes taken from the connection by the current request. The reply is read only as far
    // as its first kKeptBodyBytes, so this stays small however long the reply is.
    qint64 bytesReceived() const;
    static constexpr int kKeptBodyBytes = 8 * 1024;
    static constexpr int kDefaultTimeoutMs = 30000;

    // "corvane-register/<version>", sent to the server and to a proxy.
    static QByteArray userAgent();

    // Why the request failed (valid in state 11).
    int ResponseCode() const;
    QString ResponseInfo() const;
    // The beginning of the reply body as text, at most `size` characters (valid in state 12).
    QString GetChunk(int size) const;

signals:
    void StateChanged(int state);

private:
    class Private;
    Private *d;
};

} // namespace corvane
