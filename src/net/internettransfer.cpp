#include "net/internettransfer.h"

#include "core/cp1252.h"
#include "core/version.h"
#include "net/failures.h"
#include "net/pacplugin.h"
#include "net/proxyrelay.h"
#include "net/replybody.h"
#include "net/serveraddress.h"
#include "net/transfersequence.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QList>
#include <QMetaMethod>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSslError>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <cstring>
#include <limits>

namespace corvane {

namespace {

// Qt holds at most this much of the reply before it stops reading from the network.
constexpr qint64 kReplyReadBuffer = 16 * 1024;

// The request body, readable once until the server has answered. Qt sends a request again when
// its connection ends before a reply comes; a registration must never arrive twice, so a rewind is
// refused then, and the request fails instead. Once the reply's head is in, Qt may rewind when the
// connection closes or for a redirect, and the exchange ends there. A proxy's login requests never
// reach Qt (see ProxyRelay), so they cause no rewind.
class OneShotBody : public QIODevice
{
public:
    explicit OneShotBody(QByteArray bytes) : m_bytes(std::move(bytes)) { open(QIODevice::ReadOnly); }

    void answered() { m_answered = true; }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_bytes.size(); }
    bool seek(qint64 position) override
    {
        if (position != pos() && !m_answered)
            return false;
        return QIODevice::seek(position);
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin(maxSize, m_bytes.size() - pos());
        if (n <= 0)
            return 0;
        std::memcpy(data, m_bytes.constData() + pos(), size_t(n));
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    bool m_answered = false;
};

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

// Deleting a manager waits up to 5 s for its network thread, which may still be busy with what a
// hostile server sent (a header line that never ends). That wait happens on a thread of its own, so
// that neither the window nor the next press stands still for it; the program's exit waits for it.
QMutex retiredLock;
QList<QThread *> retiredThreads;

// Once: whichever of its end and the program's exit comes first.
void endRetired(QThread *thread)
{
    {
        const QMutexLocker lock(&retiredLock);
        if (!retiredThreads.removeOne(thread))
            return;
    }
    thread->wait();
    delete thread;
}

void waitForRetired()
{
    QList<QThread *> threads;
    {
        const QMutexLocker lock(&retiredLock);
        threads = retiredThreads;
    }
    for (QThread *thread : std::as_const(threads))
        endRetired(thread);
}

void retire(QNetworkAccessManager *manager)
{
    if (!manager)
        return;
    manager->disconnect();
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        delete manager;
        return;
    }
    static const bool atExit = (qAddPostRoutine(waitForRetired), true);
    Q_UNUSED(atExit);
    QThread *thread = QThread::create([manager] { delete manager; });
    thread->setObjectName(QStringLiteral("retired network"));
    manager->moveToThread(thread);
    {
        const QMutexLocker lock(&retiredLock);
        retiredThreads.append(thread);
    }
    QObject::connect(thread, &QThread::finished, app, [thread] { endRetired(thread); });
    thread->start();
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
        if (reply) {
            reply->disconnect(q);
            reply->abort();
        }
        retire(manager);
    }

    void start(const QString &urlText, const QString &method, const QByteArray &body, const QString &header);
    void choosePath();
    void onProxyLogin(QAuthenticator *authenticator);
    void onRelayLoginNeeded(const QString &realm, bool refused);
    void pauseTimers();
    void resumeTimers();
    void onLookedUp(const QHostInfo &info);
    void send();
    void onMetaData();
    void onReadyRead();
    void onFinished();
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
    bool serverAskedLogin = false;  // a 407 that came from the registration server, not the proxy
    int lookupId = -1;
    // One a press, so that no connection, login or busy network thread is carried to the next.
    QNetworkAccessManager *manager = nullptr;
    QNetworkReply *reply = nullptr;
    OneShotBody *device = nullptr;
    QList<QSslError::SslError> sslErrors;
    bool headReceived = false;
    QByteArray contentType;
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
    serverAskedLogin = false;
    proxyAddress.clear();
    awaitingLogin = false;
    loginsAsked = 0;
    sslErrors.clear();
    headReceived = false;
    contentType.clear();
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

    // The caller's header lines; the framing of the request is Qt's alone.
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
        // The login is offered only when the proxy asks for one, so that we know when a request is
        // sent again for that reason (see OneShotBody).
        proxyUser = proxy.user();
        proxyPassword = proxy.password();
        proxy.setUser(QString());
        proxy.setPassword(QString());
        proxy.setRawHeader("User-Agent", userAgent());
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
    // No connection or login is carried from one press to the next: a cached proxy login would be
    // offered without onProxyLogin() hearing of it, and a kept connection could still hold one.
    retire(manager);
    manager = new QNetworkAccessManager;
    QObject::connect(manager, &QNetworkAccessManager::proxyAuthenticationRequired, q,
                     [this](const QNetworkProxy &, QAuthenticator *authenticator) { onProxyLogin(authenticator); });
    if (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::HttpCachingProxy) {
        ProxyRelay::Target target;
        target.proxyHost = proxy.hostName();
        target.proxyPort = proxy.port();
        target.proxyAddress = proxyAddress;
        target.host = url.host();
        target.port = quint16(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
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
        manager->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), relay->port()));
    } else {
        manager->setProxy(proxy);
    }

    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", userAgent());
    // Plain text is all we read; a compressed reply would only hide how much we take.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setRawHeader("Connection", "close");
    for (const auto &[name, value] : std::as_const(headerLines))
        request.setRawHeader(name, value);
    request.setHeader(QNetworkRequest::ContentLengthHeader, requestBody.size());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Nor a cookie.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);

    device = new OneShotBody(requestBody);
    reply = manager->post(request, device);
    device->setParent(reply);
    reply->setReadBufferSize(kReplyReadBuffer);

    QNetworkReply *r = reply;
    QObject::connect(r, &QNetworkReply::socketStartedConnecting, q, [this] {
        touch();
        report(TransferState::Connecting);
    });
    QObject::connect(r, &QNetworkReply::encrypted, q, [this] {
        encrypted = true;
        touch();
        report(TransferState::Connected);
    });
    QObject::connect(r, &QNetworkReply::sslErrors, q, [this](const QList<QSslError> &errors) {
        for (const QSslError &error : errors)
            sslErrors.append(error.error());
    });
    QObject::connect(r, &QNetworkReply::uploadProgress, q, [this](qint64 sent, qint64) {
        // Qt also reports (0, 0) once the exchange is over.
        if (sent <= 0)
            return;
        touch();
        report(TransferState::Requesting);
    });
    QObject::connect(r, &QNetworkReply::requestSent, q, [this] {
        touch();
        report(TransferState::RequestSent);
    });
    QObject::connect(r, &QNetworkReply::metaDataChanged, q, [this] { onMetaData(); });
    QObject::connect(r, &QNetworkReply::downloadProgress, q, [this](qint64 bytes, qint64) {
        received = qMax(received, bytes);
        touch();
    });
    QObject::connect(r, &QNetworkReply::readyRead, q, [this] { onReadyRead(); });
    QObject::connect(r, &QNetworkReply::finished, q, [this] { onFinished(); });
}

void InternetTransfer::Private::onProxyLogin(QAuthenticator *authenticator)
{
    // An HTTP proxy's login requests are answered by the relay and never reach Qt: a 407 that does
    // is the registration server's reply, judged like any other, and its request is never sent
    // again. A SOCKS proxy gets the setting's login, once.
    if (relay) {
        serverAskedLogin = true;
        return;
    }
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

void InternetTransfer::Private::onMetaData()
{
    if (!reply || sequence.ended())
        return;
    touch();
    headReceived = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (headReceived && device)
        device->answered();
    contentType = reply->rawHeader("Content-Type");
    // Qt takes a Content-Length it cannot read as "until the connection closes"; we do not.
    if (!contentLengthIsValid(reply->rawHeader("Content-Length"), reply->hasRawHeader("Content-Length"))) {
        fail({TransferFailure::InvalidReply});
        return;
    }
    report(TransferState::Receiving);
}

void InternetTransfer::Private::onReadyRead()
{
    if (!reply || sequence.ended())
        return;
    touch();
    report(TransferState::Receiving);
    const qint64 room = kKeptBodyBytes - kept.size();
    if (room > 0)
        kept += reply->read(room);
    received = qMax(received, qint64(kept.size()));
    if (kept.size() >= kKeptBodyBytes && !reply->isFinished()) {
        // More body may follow; it is never read.
        cut = true;
        complete();
    }
}

void InternetTransfer::Private::onFinished()
{
    if (!reply || sequence.ended())
        return;
    ReplyEnd end;
    end.error = reply->error();
    end.headReceived = headReceived || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    // A 407 from the registration server is judged like any other status.
    end.viaProxy = viaProxy() && !serverAskedLogin && !(relay && relay->passedOn());
    end.loginGiven = loginGiven;
    end.sslErrors = sslErrors;
    end.tlsPending = url.scheme() == QLatin1String("https") && !encrypted;
    // OpenSSL's words for a first record that is not TLS, such as "HTTP/1.1 400 Bad Request".
    end.answerNotTls = end.error == QNetworkReply::SslHandshakeFailedError
        && reply->errorString().contains(QLatin1String("wrong version number"), Qt::CaseInsensitive);
    const std::optional<TransferFailure::Kind> kind = failureKind(end);
    if (!kind) {
        const qint64 room = kKeptBodyBytes - kept.size();
        if (room > 0)
            kept += reply->read(room);
        received = qMax(received, qint64(kept.size()));
        cut = reply->bytesAvailable() > 0;
        complete();
        return;
    }

    TransferFailure failure{*kind};
    switch (*kind) {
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
    failure.reason = end.error == QNetworkReply::ConnectionRefusedError
            || end.error == QNetworkReply::ProxyConnectionRefusedError
        ? QStringLiteral("Connection refused")
        : reply->errorString();
    failure.seconds = secondsOf(timeoutMs);
    fail(failure);
}

void InternetTransfer::Private::complete()
{
    if (sequence.ended())
        return;
    text = replyBodyText(kept, contentType, cut);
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
    if (reply) {
        reply->disconnect(q);
        // Whatever the server still sends is never read: close at once rather than drain it.
        reply->abort();
        // We may be inside one of its signals.
        reply->deleteLater();
        reply = nullptr;
        device = nullptr;
    }
    // After the reply: a relay that closed first would have the reply fail on its own as well.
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

