#include "net/internettransfer.h"

#include "core/cp1252.h"
#include "core/version.h"
#include "net/failures.h"
#include "net/httpreplyreader.h"
#include "net/pacplugin.h"
#include "net/proxyrelay.h"
#include "net/replybody.h"
#include "net/serveraddress.h"
#include "net/transfersequence.h"

#include <QAuthenticator>
#include <QHostAddress>
#include <QHostInfo>
#include <QList>
#include <QMetaMethod>
#include <QNetworkProxy>
#include <QPointer>
#include <QRegularExpression>
#include <QSslError>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <limits>

namespace corvane {

namespace {

// At most this much of the reply waits in the socket; the rest stays in the network until read.
constexpr qint64 kReadBuffer = 16 * 1024;

// An absolute http:// or https:// URL with a host and a path, and nothing a request cannot carry.
bool isUsable(const QUrl &url)
{
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        && !url.host().isEmpty() && url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment()
        && url.path().startsWith(u'/') && url.port() != 0;
}

int secondsOf(qint64 milliseconds)
{
    return int(qMax<qint64>(1, (milliseconds + 999) / 1000));
}

} // namespace

class InternetTransfer::Private
{
public:
    explicit Private(InternetTransfer *owner) : q(owner)
    {
        idleTimer.setSingleShot(true);
        overallTimer.setSingleShot(true);
        // Real zero timers rather than posted calls: a modal loop that a receiver runs inside a state
        // handler still fires them (the GLib dispatcher does not redeliver events posted before it).
        dispatchTimer.setSingleShot(true);
        dispatchTimer.setInterval(0);
        QObject::connect(&dispatchTimer, &QTimer::timeout, q, [this] { dispatch(); });
        QObject::connect(&idleTimer, &QTimer::timeout, q, [this] {
            fail({TransferFailure::TimedOut, {}, {}, secondsOf(timeoutMs)});
        });
        QObject::connect(&overallTimer, &QTimer::timeout, q, [this] {
            fail({TransferFailure::TimedOut, {}, {}, secondsOf(qint64(timeoutMs) * 4)});
        });
    }

    ~Private()
    {
        if (lookupId >= 0)
            QHostInfo::abortHostLookup(lookupId);
        if (socket) {
            socket->disconnect(q);
            socket->abort();
            delete socket;
        }
    }

    void start(const QString &urlText, const QString &method, const QByteArray &body, const QString &header);
    void choosePath();
    void onProxyLogin(QAuthenticator *authenticator);
    void onRelayLoginNeeded(const QString &realm, bool refused);
    void pauseTimers();
    void resumeTimers();
    void onLookedUp(const QHostInfo &info);
    void send();
    QByteArray requestBytes() const;
    void writeRequest();
    void onBytesWritten(qint64 count);
    void onReadyRead();
    void onSocketError(QAbstractSocket::SocketError error);
    void complete();
    void fail(const TransferFailure &failure);
    void report(TransferState step) { post(sequence.advance(step)); }
    void touch() { idleTimer.start(timeoutMs); }
    void dropNetwork();

    // States go through a queue and reach the receiver from the event loop, one at a time, even when
    // a receiver runs a modal loop inside its slot.
    void post(const QList<TransferState> &states);
    void dispatch();

    InternetTransfer *q;

    int timeoutMs = kDefaultTimeoutMs;

    // The current request.
    bool busy = false;
    quint64 generation = 0;
    TransferSequence sequence;
    QUrl url;
    QByteArray requestBody;
    QList<QPair<QByteArray, QByteArray>> headerLines;
    QNetworkProxy proxy = QNetworkProxy(QNetworkProxy::NoProxy);
    QString proxyUser;
    QString proxyPassword;
    bool loginGiven = false;        // SOCKS only: the setting's login was offered
    QHostAddress proxyAddress;
    // Between Qt and an HTTP proxy for the press; deleted later, as we may be inside its signal.
    QPointer<ProxyRelay> relay;
    bool awaitingLogin = false;
    int loginsAsked = 0;            // "Proxy login" dialogs this press
    static constexpr int kLoginTries = 3;
    bool encrypted = false;         // TLS is up: through a proxy, the tunnel was set up before it
    int lookupId = -1;
    // One a press, so that no connection or login is carried to the next; a QSslSocket for HTTPS.
    QTcpSocket *socket = nullptr;
    QByteArray outgoing;            // the request, head and body, written once
    qint64 written = 0;
    HttpReplyReader reader;
    QList<QSslError::SslError> sslErrors;
    QByteArray kept;          // at most kKeptBodyBytes of the body
    bool cut = false;         // the body goes on beyond what was kept
    qint64 received = 0;
    QString text;
    QTimer idleTimer;
    QTimer overallTimer;
    QTimer dispatchTimer;

    QList<TransferState> pending;
    bool emitting = false;

    bool viaProxy() const { return proxy.type() != QNetworkProxy::NoProxy; }
    QString proxyLabel() const { return proxy.hostName() + u':' + QString::number(proxy.port()); }
};

void InternetTransfer::Private::start(const QString &urlText, const QString &method, const QByteArray &body,
                                      const QString &header)
{
    ++generation;
    busy = true;
    sequence.reset();
    url = QUrl(urlText, QUrl::StrictMode);
    requestBody = body;
    headerLines.clear();
    proxy = QNetworkProxy(QNetworkProxy::NoProxy);
    proxyUser.clear();
    proxyPassword.clear();
    loginGiven = false;
    encrypted = false;
    proxyAddress.clear();
    awaitingLogin = false;
    loginsAsked = 0;
    sslErrors.clear();
    outgoing.clear();
    written = 0;
    reader = HttpReplyReader();
    kept.clear();
    cut = false;
    received = 0;
    text.clear();

    if (method.compare(QLatin1String("POST"), Qt::CaseInsensitive) != 0) {
        fail({TransferFailure::Internal, {}, QStringLiteral("The request method \"%1\" is not supported")
                                                 .arg(shownValue(method))});
        return;
    }
    if (!isUsable(url)) {
        fail({TransferFailure::InvalidRequest, {},
              QStringLiteral("The request address \"%1\" cannot be used").arg(shownValue(urlText))});
        return;
    }

    // The caller's header lines; the framing of the request is ours alone.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    for (const QString &line : header.split(lineBreak, Qt::SkipEmptyParts)) {
        const qsizetype colon = line.indexOf(u':');
        if (colon <= 0)
            continue;
        const QByteArray name = toWindows1252(line.left(colon).trimmed());
        const QByteArray lower = name.toLower();
        if (lower == "host" || lower == "content-length" || lower == "connection" || lower == "transfer-encoding")
            continue;
        headerLines.append({name, toWindows1252(line.mid(colon + 1).trimmed())});
    }

    touch();
    overallTimer.start(int(qMin<qint64>(qint64(timeoutMs) * 4, std::numeric_limits<int>::max())));
    choosePath();
}

void InternetTransfer::Private::choosePath()
{
    // The system's proxy setting (http_proxy, https_proxy, no_proxy); loopback always goes direct.
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    // The query loaded libproxy's plugins; a PAC runner unloaded at exit crashes the process.
    keepPacRunnersLoaded();
    if (!proxies.isEmpty()) {
        const QNetworkProxy &candidate = proxies.first();
        const auto type = candidate.type();
        if ((type == QNetworkProxy::HttpProxy || type == QNetworkProxy::HttpCachingProxy
             || type == QNetworkProxy::Socks5Proxy)
            && !candidate.hostName().isEmpty())
            proxy = candidate;
    }
    if (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::HttpCachingProxy) {
        // The relay offers the setting's login, and only when the proxy asks for one.
        proxyUser = proxy.user();
        proxyPassword = proxy.password();
        proxy.setUser(QString());
        proxy.setPassword(QString());
    }

    // The lookup is ours so that "name found" is a real step; through a proxy it is the proxy's name.
    const QString name = viaProxy() ? proxy.hostName() : url.host();
    report(TransferState::Resolving);
    // An address is its own answer. Looking it up would ask the name server for its reverse name,
    // telling it where we connect and waiting on it for nothing; Qt connects to an address directly.
    if (QHostAddress literal; literal.setAddress(name)) {
        proxyAddress = literal;
        report(TransferState::Resolved);
        send();
        return;
    }
    const quint64 gen = generation;
    lookupId = QHostInfo::lookupHost(name, q, [this, gen](const QHostInfo &info) {
        if (gen != generation || sequence.ended())
            return;
        lookupId = -1;
        onLookedUp(info);
    });
}

void InternetTransfer::Private::onLookedUp(const QHostInfo &info)
{
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        if (viaProxy())
            fail({TransferFailure::ProxyNameNotFound, proxy.hostName()});
        else
            fail({TransferFailure::NameNotFound, url.host()});
        return;
    }
    touch();
    proxyAddress = info.addresses().first();
    report(TransferState::Resolved);
    send();
}

void InternetTransfer::Private::send()
{
    const bool secure = url.scheme() == QLatin1String("https");
    // Plain HTTP never loads the TLS library, which costs a fresh process milliseconds.
    QSslSocket *tls = secure ? new QSslSocket : nullptr;
    socket = tls ? tls : new QTcpSocket;
    socket->setReadBufferSize(kReadBuffer);
    QObject::connect(socket, &QAbstractSocket::stateChanged, q, [this](QAbstractSocket::SocketState state) {
        if (state != QAbstractSocket::ConnectingState)
            return;
        touch();
        report(TransferState::Connecting);
    });
    QObject::connect(socket, &QAbstractSocket::connected, q, [this, secure] {
        touch();
        if (!secure)
            writeRequest();
    });
    if (tls) {
        tls->setPeerVerifyName(url.host());
        QObject::connect(tls, &QSslSocket::encrypted, q, [this] {
            encrypted = true;
            touch();
            report(TransferState::Connected);
            writeRequest();
        });
        QObject::connect(tls, &QSslSocket::sslErrors, q, [this](const QList<QSslError> &errors) {
            for (const QSslError &error : errors)
                sslErrors.append(error.error());
        });
    }
    QObject::connect(socket, &QAbstractSocket::bytesWritten, q, [this](qint64 count) { onBytesWritten(count); });
    QObject::connect(socket, &QAbstractSocket::readyRead, q, [this] { onReadyRead(); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, q,
                     [this](QAbstractSocket::SocketError error) { onSocketError(error); });
    // An end without an error (a TLS close_notify) is still the end.
    QObject::connect(socket, &QAbstractSocket::disconnected, q,
                     [this] { onSocketError(QAbstractSocket::RemoteHostClosedError); });
    QObject::connect(socket, &QAbstractSocket::proxyAuthenticationRequired, q,
                     [this](const QNetworkProxy &, QAuthenticator *authenticator) { onProxyLogin(authenticator); });

    const auto port = quint16(url.port(secure ? 443 : 80));
    if (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::HttpCachingProxy) {
        ProxyRelay::Target target;
        target.proxyHost = proxy.hostName();
        target.proxyPort = proxy.port();
        target.proxyAddress = proxyAddress;
        target.host = url.host();
        target.port = port;
        target.userAgent = userAgent();
        relay = new ProxyRelay(target, q);
        relay->setSettingLogin({proxyUser, proxyPassword});
        QObject::connect(relay, &ProxyRelay::progress, q, [this] {
            if (!awaitingLogin)
                touch();
        });
        QObject::connect(relay, &ProxyRelay::loginNeeded, q,
                         [this](const QString &realm, bool refused) { onRelayLoginNeeded(realm, refused); });
        QObject::connect(relay, &ProxyRelay::failed, q, [this](const TransferFailure &failure) {
            TransferFailure f = failure;
            f.seconds = secondsOf(timeoutMs);
            fail(f);
        });
        QString error;
        if (!relay->listen(&error)) {
            fail({TransferFailure::Internal, {}, QStringLiteral("No local connection for the proxy: ") + error});
            return;
        }
        outgoing = requestBytes();
        if (secure) {
            // Through a tunnel the relay has the proxy open.
            socket->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), relay->port()));
            tls->connectToHostEncrypted(url.host(), port);
        } else {
            // To the relay as to a proxy: the request names the whole URL.
            socket->setProxy(QNetworkProxy::NoProxy);
            socket->connectToHost(QHostAddress(QHostAddress::LocalHost), relay->port());
        }
        return;
    }

    // Directly or through SOCKS. A name is looked up again from Qt's cache of the lookup above, and
    // every address it gives is tried in turn.
    socket->setProxy(proxy);
    outgoing = requestBytes();
    if (tls)
        tls->connectToHostEncrypted(url.host(), port);
    else
        socket->connectToHost(url.host(), port);
}

QByteArray InternetTransfer::Private::requestBytes() const
{
    const bool toProxy = relay && url.scheme() == QLatin1String("http");
    QByteArray head = "POST " + (toProxy ? url.toEncoded() : url.path(QUrl::FullyEncoded).toLatin1())
        + " HTTP/1.1\r\nHost: " + url.authority(QUrl::FullyEncoded).toLatin1() + "\r\nUser-Agent: " + userAgent()
        // Plain text is all we read; a compressed reply would only hide how much we take.
        + "\r\nAccept-Encoding: identity\r\nConnection: close\r\n";
    bool typed = false;
    for (const auto &[name, value] : headerLines) {
        head += name + ": " + value + "\r\n";
        typed = typed || name.compare("Content-Type", Qt::CaseInsensitive) == 0;
    }
    if (!typed)
        head += "Content-Type: application/x-www-form-urlencoded\r\n";
    return head + "Content-Length: " + QByteArray::number(requestBody.size()) + "\r\n\r\n" + requestBody;
}

void InternetTransfer::Private::writeRequest()
{
    socket->write(outgoing);
    // Out now rather than on the next turn of the event loop, which first runs whatever else is due
    // (the progress window is built there).
    socket->flush();
}

void InternetTransfer::Private::onBytesWritten(qint64 count)
{
    if (!socket || sequence.ended())
        return;
    written += count;
    touch();
    report(TransferState::Requesting);
    if (written >= outgoing.size())
        report(TransferState::RequestSent);
}

void InternetTransfer::Private::onProxyLogin(QAuthenticator *authenticator)
{
    // Only a SOCKS proxy asks here (an HTTP proxy's login requests are the relay's): it gets the
    // setting's login, once.
    if (loginGiven || proxyUser.isEmpty())
        return;
    loginGiven = true;
    authenticator->setUser(proxyUser);
    authenticator->setPassword(proxyPassword);
}

void InternetTransfer::Private::onRelayLoginNeeded(const QString &realm, bool refused)
{
    const bool canAsk = q->isSignalConnected(QMetaMethod::fromSignal(&InternetTransfer::ProxyLoginRequired));
    if (!canAsk || loginsAsked >= kLoginTries) {
        fail({refused ? TransferFailure::ProxyLoginRefused : TransferFailure::ProxyLoginNeeded, proxyLabel()});
        return;
    }
    ++loginsAsked;
    awaitingLogin = true;
    // The user may take their time; the request waits for them.
    pauseTimers();
    emit q->ProxyLoginRequired(proxyLabel(), realm, refused);
}

void InternetTransfer::Private::pauseTimers()
{
    idleTimer.stop();
    overallTimer.stop();
}

void InternetTransfer::Private::resumeTimers()
{
    touch();
    overallTimer.start(int(qMin<qint64>(qint64(timeoutMs) * 4, std::numeric_limits<int>::max())));
}

void InternetTransfer::Private::onReadyRead()
{
    if (!socket || sequence.ended())
        return;
    const QByteArray bytes = socket->readAll();
    if (bytes.isEmpty())
        return;
    const bool hadHead = reader.headComplete();
    QByteArray body;
    const HttpReplyReader::Status status = reader.feed(bytes, &body);
    if (status == HttpReplyReader::Status::Invalid) {
        fail({TransferFailure::InvalidReply});
        return;
    }
    // A head that arrives a byte at a time is no progress until it is whole.
    if (!reader.headComplete())
        return;
    touch();
    if (!hadHead || !body.isEmpty())
        report(TransferState::Receiving);
    received += body.size();
    const qsizetype room = kKeptBodyBytes - kept.size();
    kept += body.left(room);
    // Beyond what is kept, the body is never read.
    cut = body.size() > room || (kept.size() >= kKeptBodyBytes && status != HttpReplyReader::Status::Done);
    if (cut || status == HttpReplyReader::Status::Done)
        complete();
}

void InternetTransfer::Private::onSocketError(QAbstractSocket::SocketError error)
{
    if (!socket || sequence.ended())
        return;
    if (error == QAbstractSocket::RemoteHostClosedError) {
        // What came with the close is read first.
        onReadyRead();
        if (!socket || sequence.ended())
            return;
        if (reader.closed() == HttpReplyReader::Status::Done) {
            complete();
            return;
        }
    }
    ReplyEnd end;
    end.error = error;
    end.headReceived = reader.headComplete();
    end.loginGiven = loginGiven;
    end.sslErrors = sslErrors;
    end.tlsPending = url.scheme() == QLatin1String("https") && !encrypted;
    // OpenSSL's words for a first record that is not TLS, such as "HTTP/1.1 400 Bad Request".
    end.answerNotTls = error == QAbstractSocket::SslHandshakeFailedError
        && socket->errorString().contains(QLatin1String("wrong version number"), Qt::CaseInsensitive);
    TransferFailure failure{failureKind(end)};
    switch (failure.kind) {
    case TransferFailure::ProxyNameNotFound:
    case TransferFailure::ProxyCannotConnect:
    case TransferFailure::ProxyLoginNeeded:
    case TransferFailure::ProxyLoginRefused:
        failure.subject = proxyLabel();
        break;
    default:
        failure.subject = url.host();
        break;
    }
    failure.reason = error == QAbstractSocket::ConnectionRefusedError
            || error == QAbstractSocket::ProxyConnectionRefusedError
        ? QStringLiteral("Connection refused")
        : socket->errorString();
    failure.seconds = secondsOf(timeoutMs);
    fail(failure);
}

void InternetTransfer::Private::complete()
{
    if (sequence.ended())
        return;
    text = replyBodyText(kept, reader.header("Content-Type"), cut);
    report(TransferState::ResponseReceived);
    report(TransferState::Disconnecting);
    dropNetwork();
    report(TransferState::Disconnected);
}

void InternetTransfer::Private::fail(const TransferFailure &failure)
{
    if (sequence.ended())
        return;
    text.clear();
    kept.clear();
    post(sequence.fail(failure));
    dropNetwork();
}

void InternetTransfer::Private::dropNetwork()
{
    idleTimer.stop();
    overallTimer.stop();
    awaitingLogin = false;
    if (lookupId >= 0) {
        QHostInfo::abortHostLookup(lookupId);
        lookupId = -1;
    }
    if (socket) {
        socket->disconnect(q);
        // Whatever the server still sends is never read: close at once rather than drain it.
        socket->abort();
        // We may be inside one of its signals.
        socket->deleteLater();
        socket = nullptr;
    }
    // After the socket: a relay that closed first would have the socket fail on its own as well.
    if (relay) {
        // Closes its connections now; the object goes later, as we may be inside its signal.
        relay->disconnect(q);
        relay->shutDown();
        relay->deleteLater();
        relay = nullptr;
    }
}

void InternetTransfer::Private::post(const QList<TransferState> &states)
{
    if (states.isEmpty())
        return;
    pending.append(states);
    // While a state is being delivered the loop in dispatch() picks these up after it.
    if (!emitting && !dispatchTimer.isActive())
        dispatchTimer.start();
}

void InternetTransfer::Private::dispatch()
{
    if (emitting)
        return;
    emitting = true;
    const QPointer<InternetTransfer> alive(q);
    while (!pending.isEmpty()) {
        const TransferState state = pending.takeFirst();
        // The request is over for the caller once it hears so; it may start the next one right there.
        if (isTransferEnd(state))
            busy = false;
        emit q->StateChanged(state);
        if (!alive)
            return;
    }
    emitting = false;
}

InternetTransfer::InternetTransfer(QObject *parent) : QObject(parent), d(std::make_unique<Private>(this)) {}

InternetTransfer::~InternetTransfer() = default;

void InternetTransfer::setTimeout(int milliseconds)
{
    d->timeoutMs = milliseconds > 0 ? milliseconds : kDefaultTimeoutMs;
}

bool InternetTransfer::Execute(const QString &url, const QString &method, const QByteArray &body,
                               const QString &header)
{
    if (d->busy)
        return false;
    d->start(url, method, body, header);
    return true;
}

void InternetTransfer::provideProxyLogin(const QString &user, const QString &password)
{
    if (!d->awaitingLogin || !d->relay)
        return;
    d->awaitingLogin = false;
    d->resumeTimers();
    d->relay->useLogin({user, password});
}

void InternetTransfer::cancelProxyLogin()
{
    if (!d->awaitingLogin)
        return;
    d->awaitingLogin = false;
    d->fail({TransferFailure::ProxyLoginNeeded, d->proxyLabel()});
}

bool InternetTransfer::awaitsProxyLogin() const
{
    return d->awaitingLogin;
}

bool InternetTransfer::isBusy() const
{
    return d->busy;
}

qint64 InternetTransfer::bytesReceived() const
{
    return d->received;
}

QByteArray InternetTransfer::userAgent()
{
    return "corvane-register/" + programVersion().toLatin1();
}

int InternetTransfer::ResponseCode() const
{
    return d->sequence.code();
}

QString InternetTransfer::ResponseInfo() const
{
    return d->sequence.info();
}

QString InternetTransfer::GetChunk(int size) const
{
    if (size <= 0)
        return {};
    return d->text.left(size);
}

} // namespace corvane

