#include "net/internettransfer.h"

#include "core/cp1252.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QList>
#include <QNetworkProxy>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace corvane {

namespace {

// Failure numbers in the style the registration window has always shown.
constexpr int kErrorTimeout = 12002;
constexpr int kErrorInternal = 12004;
constexpr int kErrorNameNotResolved = 12007;
constexpr int kErrorCannotConnect = 12029;
constexpr int kErrorConnectionAborted = 12030;
constexpr int kErrorInvalidReply = 12152;

constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr qsizetype kMaxChunkLine = 1024;
// Qt buffers at most this much of the incoming stream; we take it in small pieces.
constexpr qint64 kSocketReadBuffer = 16 * 1024;
constexpr qint64 kReadPiece = 4 * 1024;

QString invalidReplyText()
{
    return QStringLiteral("The server returned an invalid or unrecognized response");
}

QString abortedText()
{
    return QStringLiteral("The connection with the server was terminated abnormally");
}

QString secondsText(qint64 milliseconds)
{
    const qint64 seconds = qMax<qint64>(1, (milliseconds + 999) / 1000);
    return seconds == 1 ? QStringLiteral("1 second") : QString::number(seconds) + QStringLiteral(" seconds");
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || host.endsWith(QLatin1String(".localhost"), Qt::CaseInsensitive))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// A reply cut at the keep limit may end inside a UTF-8 sequence; that tail must not make the
// whole text count as invalid UTF-8.
QByteArray withoutIncompleteUtf8Tail(const QByteArray &bytes)
{
    qsizetype start = bytes.size();
    int continuation = 0;
    while (start > 0 && continuation < 3 && (static_cast<unsigned char>(bytes.at(start - 1)) & 0xC0) == 0x80) {
        --start;
        ++continuation;
    }
    if (start == 0)
        return bytes;
    const auto lead = static_cast<unsigned char>(bytes.at(start - 1));
    int expected = 1;
    if ((lead & 0xE0) == 0xC0)
        expected = 2;
    else if ((lead & 0xF0) == 0xE0)
        expected = 3;
    else if ((lead & 0xF8) == 0xF0)
        expected = 4;
    if (expected > 1 && continuation + 1 < expected)
        return bytes.left(start - 1);
    return bytes;
}

QString decodeBody(const QByteArray &bytes, const QByteArray &charset, bool truncated)
{
    const QByteArray cs = charset.toLower();
    if (cs == "utf-8" || cs == "utf8") {
        QStringDecoder utf8(QStringDecoder::Utf8,
                            truncated ? QStringDecoder::Flag::Default : QStringDecoder::Flag::Stateless);
        return utf8.decode(bytes);
    }
    // Browsers read these three as Windows-1252, and so do we.
    if (cs == "iso-8859-1" || cs == "latin1" || cs == "iso_8859-1" || cs == "windows-1252" || cs == "cp1252"
        || cs == "us-ascii" || cs == "ascii")
        return fromWindows1252(bytes);
    return decodeUtf8OrWindows1252(truncated ? withoutIncompleteUtf8Tail(bytes) : bytes);
}

QByteArray charsetOf(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts.at(i).trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq < 0 || part.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = part.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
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
        kickoffTimer.setSingleShot(true);
        kickoffTimer.setInterval(0);
        retryTimer.setSingleShot(true);
        retryTimer.setInterval(0);
        QObject::connect(&kickoffTimer, &QTimer::timeout, q, [this] {
            if (!finished)
                beginLookup();
        });
        QObject::connect(&retryTimer, &QTimer::timeout, q, [this] {
            if (!finished && socket) {
                socket->abort();
                connectNext();
            }
        });
        QObject::connect(&idleTimer, &QTimer::timeout, q, [this] {
            if (closing) {
                // The reply is in; a connection that will not close is no reason to drop it.
                advance(InternetTransfer::Disconnected);
                succeed();
                return;
            }
            fail(kErrorTimeout,
                 QStringLiteral("The registration server did not answer within ") + secondsText(timeoutMs));
        });
        QObject::connect(&overallTimer, &QTimer::timeout, q, [this] {
            fail(kErrorTimeout, QStringLiteral("The registration server did not answer within ")
                                    + secondsText(qint64(timeoutMs) * 4));
        });
    }

    ~Private()
    {
        if (lookupId >= 0)
            QHostInfo::abortHostLookup(lookupId);
        dropSocket(false);
    }

    bool start(const QUrl &url, const QByteArray &body, const QString &header);

    // Emission: states go through a queue and reach the receiver from the event loop, one at a time,
    // even when a receiver runs a modal loop inside its slot.
    void post(int state);
    void dispatch();
    void advance(int state);

    void beginLookup();
    void onLookedUp(const QHostInfo &info);
    void connectNext();
    void onConnected();
    void onBytesWritten(qint64 bytes);
    void onReadyRead();
    void onSocketError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void onPeerClosed();

    void feed(const QByteArray &data);
    bool parseHead();
    void feedBody(QByteArray data);
    void keep(const QByteArray &data);
    void replyComplete(bool unreadLeft);
    void succeed();
    void fail(int code, const QString &info);
    void dropSocket(bool later);
    void touch() { idleTimer.start(timeoutMs); }
    void stopTimers()
    {
        idleTimer.stop();
        overallTimer.stop();
        kickoffTimer.stop();
        retryTimer.stop();
    }

    InternetTransfer *q;

    int accessType = 0;
    int protocol = 4;
    int timeoutMs = kDefaultTimeoutMs;

    // The current request.
    bool busy = false;
    bool finished = true;
    quint64 generation = 0;
    QUrl url;
    QByteArray requestBody;
    QByteArray extraHeaders;
    QByteArray request;
    QString lookupName;
    quint16 connectPort = 0;
    bool socksProxy = false;
    QNetworkProxy proxy;
    QList<QHostAddress> addresses;
    qsizetype addressIndex = 0;
    int lookupId = -1;
    QTcpSocket *socket = nullptr;
    bool connected = false;
    bool closing = false;
    qint64 written = 0;
    qint64 received = 0;
    int lastState = 0;
    QTimer idleTimer;
    QTimer overallTimer;
    QTimer kickoffTimer;
    QTimer retryTimer;
    QTimer dispatchTimer;

    // The reply.
    enum class Phase { Head, Body, Done } phase = Phase::Head;
    enum class Framing { Length, Chunked, UntilClose } framing = Framing::UntilClose;
    enum class ChunkStep { Size, Data, DataEnd } chunkStep = ChunkStep::Size;
    QByteArray head;
    QByteArray line;            // chunk-size line or CR LF after a chunk, as it comes in
    qint64 remaining = 0;       // of the Content-Length body or of the current chunk
    QByteArray charset;
    QByteArray body;            // at most kKeptBodyBytes
    bool bodyCut = false;       // the body goes on beyond what was kept
    QString text;

    int code = 0;
    QString info;

    QList<int> pending;
    bool emitting = false;
};

bool InternetTransfer::Private::start(const QUrl &target, const QByteArray &bodyBytes, const QString &header)
{
    url = target;
    requestBody = bodyBytes;

    // The caller's header lines; framing headers are ours alone.
    extraHeaders.clear();
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    for (const QString &lineText : header.split(lineBreak, Qt::SkipEmptyParts)) {
        const QString name = lineText.section(u':', 0, 0).trimmed().toLower();
        if (name == u"host" || name == u"content-length" || name == u"connection" || name == u"transfer-encoding")
            continue;
        extraHeaders += toWindows1252(lineText) + "\r\n";
    }

    ++generation;
    busy = true;
    finished = false;
    lastState = 0;
    connected = false;
    closing = false;
    written = 0;
    received = 0;
    addresses.clear();
    addressIndex = 0;
    socksProxy = false;
    phase = Phase::Head;
    framing = Framing::UntilClose;
    chunkStep = ChunkStep::Size;
    head.clear();
    line.clear();
    remaining = 0;
    charset.clear();
    body.clear();
    bodyCut = false;
    text.clear();
    code = 0;
    info.clear();

    touch();
    overallTimer.start(int(qMin<qint64>(qint64(timeoutMs) * 4, std::numeric_limits<int>::max())));
    advance(InternetTransfer::Resolving);
    kickoffTimer.start();
    return true;
}

void InternetTransfer::Private::post(int state)
{
    pending.append(state);
    // While a state is being delivered the loop in dispatch() picks this one up after it.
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
        const int state = pending.takeFirst();
        // The request is over for the caller once it hears so; it may start the next one right there.
        if (state == InternetTransfer::Failed || state == InternetTransfer::ResponseCompleted)
            busy = false;
        emit q->StateChanged(state);
        if (!alive)
            return;
    }
    emitting = false;
}

void InternetTransfer::Private::advance(int state)
{
    // States only rise and none is skipped: a reply that starts before the last request byte is
    // confirmed still reports "sent" first.
    while (!finished && lastState < state) {
        ++lastState;
        post(lastState);
    }
}

void InternetTransfer::Private::beginLookup()
{
    const QString host = url.host(QUrl::FullyEncoded);
    const quint16 port = quint16(url.port(80));
    const QString authority = url.authority(QUrl::FullyEncoded);
    const QString path = url.path(QUrl::FullyEncoded);

    proxy = QNetworkProxy(QNetworkProxy::NoProxy);
    // A proxy cannot reach this machine's loopback, so loopback always goes direct.
    if (!isLoopbackHost(host)) {
        const QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url));
        for (const QNetworkProxy &candidate : proxies) {
            const auto type = candidate.type();
            if (type == QNetworkProxy::NoProxy || type == QNetworkProxy::DefaultProxy)
                break;
            if (type == QNetworkProxy::HttpProxy || type == QNetworkProxy::HttpCachingProxy
                || type == QNetworkProxy::Socks5Proxy) {
                if (!candidate.hostName().isEmpty()) {
                    proxy = candidate;
                    break;
                }
            }
        }
    }

    QByteArray target = path.toLatin1();
    QByteArray proxyAuthorization;
    const auto type = proxy.type();
    if (type == QNetworkProxy::HttpProxy || type == QNetworkProxy::HttpCachingProxy) {
        // An HTTP proxy is told the whole URL and we talk to it directly.
        target = QByteArrayLiteral("http://") + authority.toLatin1() + path.toLatin1();
        if (!proxy.user().isEmpty()) {
            proxyAuthorization = QByteArrayLiteral("Proxy-Authorization: Basic ")
                + (proxy.user() + u':' + proxy.password()).toUtf8().toBase64() + "\r\n";
        }
        lookupName = proxy.hostName();
        connectPort = proxy.port() ? proxy.port() : 8080;
    } else if (type == QNetworkProxy::Socks5Proxy) {
        socksProxy = true;
        lookupName = proxy.hostName();
        connectPort = port;
    } else {
        lookupName = host;
        connectPort = port;
    }

    request = QByteArrayLiteral("POST ") + target + " HTTP/1.1\r\n"
        + "Host: " + authority.toLatin1() + "\r\n"
        + extraHeaders
        + proxyAuthorization
        + "Content-Length: " + QByteArray::number(requestBody.size()) + "\r\n"
        + "Connection: close\r\n"
        + "User-Agent: corvane-register\r\n"
        + "\r\n"
        + requestBody;

    const quint64 gen = generation;
    lookupId = QHostInfo::lookupHost(lookupName, q, [this, gen](const QHostInfo &result) {
        if (gen != generation || finished)
            return;
        lookupId = -1;
        onLookedUp(result);
    });
}

void InternetTransfer::Private::onLookedUp(const QHostInfo &result)
{
    if (result.error() != QHostInfo::NoError || result.addresses().isEmpty()) {
        fail(kErrorNameNotResolved, QStringLiteral("The server name \"%1\" could not be resolved").arg(lookupName));
        return;
    }
    addresses = result.addresses();
    addressIndex = 0;
    touch();
    advance(InternetTransfer::Resolved);

    socket = new QTcpSocket(q);
    socket->setReadBufferSize(kSocketReadBuffer);
    QObject::connect(socket, &QTcpSocket::connected, socket, [this] { onConnected(); });
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this](qint64 bytes) { onBytesWritten(bytes); });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this] { onReadyRead(); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket,
                     [this](QAbstractSocket::SocketError error) { onSocketError(error); });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { onDisconnected(); });
    connectNext();
}

void InternetTransfer::Private::connectNext()
{
    if (finished || !socket)
        return;
    const QHostAddress address = addresses.at(addressIndex);
    advance(InternetTransfer::Connecting);
    touch();
    if (socksProxy) {
        QNetworkProxy viaAddress = proxy;
        viaAddress.setHostName(address.toString());
        socket->setProxy(viaAddress);
        socket->connectToHost(url.host(QUrl::FullyEncoded), connectPort);
    } else {
        socket->setProxy(QNetworkProxy::NoProxy);
        socket->connectToHost(address, connectPort);
    }
}

void InternetTransfer::Private::onConnected()
{
    if (finished)
        return;
    connected = true;
    touch();
    advance(InternetTransfer::Connected);
    advance(InternetTransfer::Requesting);
    if (socket->write(request) != request.size())
        fail(kErrorConnectionAborted, QStringLiteral("The connection with the server was reset"));
}

void InternetTransfer::Private::onBytesWritten(qint64 bytes)
{
    if (finished)
        return;
    written += bytes;
    touch();
    if (written >= request.size())
        advance(InternetTransfer::RequestSent);
}

void InternetTransfer::Private::onReadyRead()
{
    while (!finished && socket && phase != Phase::Done && socket->bytesAvailable() > 0) {
        const QByteArray piece = socket->read(kReadPiece);
        if (piece.isEmpty())
            break;
        received += piece.size();
        touch();
        advance(InternetTransfer::Receiving);
        feed(piece);
    }
}

void InternetTransfer::Private::onSocketError(QAbstractSocket::SocketError error)
{
    if (finished)
        return;
    if (closing) {
        // The reply is complete; how the connection ends no longer matters.
        advance(InternetTransfer::Disconnected);
        succeed();
        return;
    }
    if (error == QAbstractSocket::RemoteHostClosedError && connected) {
        onPeerClosed();
        return;
    }
    if (!connected) {
        if (error == QAbstractSocket::HostNotFoundError) {
            // Only a SOCKS proxy reports this: it could not find the server's name.
            fail(kErrorNameNotResolved,
                 QStringLiteral("The server name \"%1\" could not be resolved").arg(url.host()));
            return;
        }
        if (addressIndex + 1 < addresses.size()) {
            ++addressIndex;
            // The socket is not ready for a new attempt inside its own error signal.
            retryTimer.start();
            return;
        }
        fail(kErrorCannotConnect,
             QStringLiteral("Cannot connect to the registration server: ") + socket->errorString());
        return;
    }
    if (error == QAbstractSocket::NetworkError || error == QAbstractSocket::SocketTimeoutError)
        fail(kErrorConnectionAborted, QStringLiteral("The connection with the server was reset"));
    else
        fail(kErrorInternal, socket->errorString());
}

void InternetTransfer::Private::onDisconnected()
{
    if (finished)
        return;
    if (closing) {
        advance(InternetTransfer::Disconnected);
        succeed();
        return;
    }
    if (connected)
        onPeerClosed();
}

void InternetTransfer::Private::onPeerClosed()
{
    if (finished || closing)
        return;
    // What the server sent before it closed still counts.
    onReadyRead();
    if (finished || closing)
        return;
    if (phase == Phase::Body && framing == Framing::UntilClose) {
        replyComplete(false);
        return;
    }
    fail(kErrorConnectionAborted, abortedText());
}

void InternetTransfer::Private::feed(const QByteArray &data)
{
    if (phase == Phase::Head) {
        head += data;
        if (!parseHead())
            return;
        // parseHead left the bytes after the headers in `head`.
        QByteArray rest;
        rest.swap(head);
        if (phase == Phase::Body && !rest.isEmpty())
            feedBody(rest);
        return;
    }
    if (phase == Phase::Body)
        feedBody(data);
}

// True once the headers are complete and the body framing is known; false while more bytes are
// needed, and when the reply is refused (the request has then failed).
bool InternetTransfer::Private::parseHead()
{
    for (;;) {
        // Refuse a reply that is not HTTP as soon as its first bytes show it.
        const QByteArray prefix = head.left(5);
        if (!QByteArrayLiteral("HTTP/").startsWith(prefix)) {
            fail(kErrorInvalidReply, invalidReplyText());
            return false;
        }
        qsizetype end = head.indexOf("\r\n\r\n");
        qsizetype terminatorLength = 4;
        const qsizetype bareEnd = head.indexOf("\n\n");
        if (bareEnd >= 0 && (end < 0 || bareEnd < end)) {
            end = bareEnd;
            terminatorLength = 2;
        }
        if (end < 0) {
            if (head.size() > kMaxHeaderBytes) {
                fail(kErrorInvalidReply, invalidReplyText());
                return false;
            }
            return false;
        }
        if (end > kMaxHeaderBytes) {
            fail(kErrorInvalidReply, invalidReplyText());
            return false;
        }

        const QByteArray block = head.left(end);
        head.remove(0, end + terminatorLength);

        QList<QByteArray> lines = block.split('\n');
        for (QByteArray &l : lines) {
            if (l.endsWith('\r'))
                l.chop(1);
        }
        static const QRegularExpression statusLine(QStringLiteral("^HTTP/1\\.[0-9] ([0-9]{3})( .*)?$"));
        const QRegularExpressionMatch match = statusLine.match(QString::fromLatin1(lines.value(0)));
        if (!match.hasMatch()) {
            fail(kErrorInvalidReply, invalidReplyText());
            return false;
        }
        const int status = match.captured(1).toInt();

        QList<QPair<QByteArray, QByteArray>> headers;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray &l = lines.at(i);
            if ((l.startsWith(' ') || l.startsWith('\t')) && !headers.isEmpty()) {
                headers.last().second += ' ' + l.trimmed();
                continue;
            }
            const qsizetype colon = l.indexOf(':');
            if (colon <= 0)
                continue;
            headers.append({l.left(colon).trimmed().toLower(), l.mid(colon + 1).trimmed()});
        }

        // An interim reply ("100 Continue") is followed by the real one.
        if (status >= 100 && status < 200 && status != 101)
            continue;

        qint64 length = -1;
        bool chunked = false;
        for (const auto &[name, value] : headers) {
            if (name == "content-type") {
                charset = charsetOf(value);
            } else if (name == "transfer-encoding") {
                chunked = value.toLower().split(',').last().trimmed() == "chunked";
            } else if (name == "content-length") {
                bool ok = false;
                const qint64 n = value.toLongLong(&ok);
                const bool digitsOnly = !value.isEmpty()
                    && std::all_of(value.cbegin(), value.cend(), [](char c) { return c >= '0' && c <= '9'; });
                if (!ok || !digitsOnly || (length >= 0 && n != length)) {
                    fail(kErrorInvalidReply, invalidReplyText());
                    return false;
                }
                length = n;
            }
        }

        phase = Phase::Body;
        if (status == 204 || status == 304) {
            replyComplete(false);
        } else if (chunked) {
            framing = Framing::Chunked;
        } else if (length >= 0) {
            framing = Framing::Length;
            remaining = length;
            if (length == 0)
                replyComplete(false);
        } else {
            framing = Framing::UntilClose;
        }
        return true;
    }
}

void InternetTransfer::Private::keep(const QByteArray &data)
{
    const qsizetype room = kKeptBodyBytes - body.size();
    if (data.size() > room)
        bodyCut = true;
    body += data.left(room);
}

void InternetTransfer::Private::feedBody(QByteArray data)
{
    switch (framing) {
    case Framing::UntilClose:
        keep(data);
        if (body.size() >= kKeptBodyBytes) {
            bodyCut = true;
            replyComplete(true);
        }
        return;
    case Framing::Length: {
        const qint64 take = qMin<qint64>(remaining, data.size());
        keep(data.left(take));
        remaining -= take;
        if (remaining == 0) {
            replyComplete(take < data.size());
        } else if (body.size() >= kKeptBodyBytes) {
            bodyCut = true;
            replyComplete(true);
        }
        return;
    }
    case Framing::Chunked:
        break;
    }

    qsizetype pos = 0;
    while (!finished && phase == Phase::Body && pos < data.size()) {
        if (chunkStep == ChunkStep::Data) {
            const qint64 take = qMin<qint64>(remaining, data.size() - pos);
            keep(data.mid(pos, take));
            pos += take;
            remaining -= take;
            if (remaining == 0)
                chunkStep = ChunkStep::DataEnd;
            if (body.size() >= kKeptBodyBytes) {
                // More body may follow; it is not read.
                bodyCut = true;
                replyComplete(true);
                return;
            }
            continue;
        }
        // A chunk-size line, or the line break that ends a chunk's data.
        const qsizetype newline = data.indexOf('\n', pos);
        const qsizetype upto = newline < 0 ? data.size() : newline;
        line += data.mid(pos, upto - pos);
        pos = newline < 0 ? data.size() : newline + 1;
        if (line.size() > kMaxChunkLine) {
            fail(kErrorInvalidReply, invalidReplyText());
            return;
        }
        if (newline < 0)
            return;
        QByteArray complete;
        complete.swap(line);
        if (complete.endsWith('\r'))
            complete.chop(1);
        if (chunkStep == ChunkStep::DataEnd) {
            if (!complete.isEmpty()) {
                fail(kErrorInvalidReply, invalidReplyText());
                return;
            }
            chunkStep = ChunkStep::Size;
            continue;
        }
        const QByteArray sizeText = complete.left(complete.indexOf(';') < 0 ? complete.size()
                                                                              : complete.indexOf(';')).trimmed();
        bool ok = false;
        const qint64 size = sizeText.toLongLong(&ok, 16);
        if (!ok || size < 0 || sizeText.startsWith('+') || sizeText.startsWith('-')) {
            fail(kErrorInvalidReply, invalidReplyText());
            return;
        }
        if (size == 0) {
            // Trailers may follow; nothing in them matters to us.
            replyComplete(true);
            return;
        }
        remaining = size;
        chunkStep = ChunkStep::Data;
    }
}

// `unreadLeft`: the server may still be sending; those bytes are never read.
void InternetTransfer::Private::replyComplete(bool unreadLeft)
{
    if (finished || phase == Phase::Done)
        return;
    phase = Phase::Done;
    advance(InternetTransfer::ResponseReceived);
    advance(InternetTransfer::Disconnecting);
    closing = true;
    touch();
    text = decodeBody(body, charset, bodyCut);
    if (!socket || socket->state() == QAbstractSocket::UnconnectedState) {
        advance(InternetTransfer::Disconnected);
        succeed();
        return;
    }
    // Whatever the server still sends is never read: close at once rather than drain it.
    if (unreadLeft || socket->bytesAvailable() > 0)
        socket->abort();
    else
        socket->disconnectFromHost();
    if (!finished && socket && socket->state() == QAbstractSocket::UnconnectedState) {
        advance(InternetTransfer::Disconnected);
        succeed();
    }
}

void InternetTransfer::Private::succeed()
{
    if (finished)
        return;
    finished = true;
    stopTimers();
    dropSocket(true);
    post(InternetTransfer::ResponseCompleted);
}

void InternetTransfer::Private::fail(int failureCode, const QString &failureInfo)
{
    if (finished)
        return;
    finished = true;
    code = failureCode;
    info = failureInfo;
    text.clear();
    body.clear();
    stopTimers();
    if (lookupId >= 0) {
        QHostInfo::abortHostLookup(lookupId);
        lookupId = -1;
    }
    dropSocket(true);
    post(InternetTransfer::Failed);
}

void InternetTransfer::Private::dropSocket(bool later)
{
    if (!socket)
        return;
    QTcpSocket *old = socket;
    socket = nullptr;
    old->disconnect();
    old->abort();
    // We may be inside one of its signals.
    if (later)
        old->deleteLater();
    else
        delete old;
}

InternetTransfer::InternetTransfer(QObject *parent) : QObject(parent), d(new Private(this)) {}

InternetTransfer::~InternetTransfer()
{
    delete d;
}

void InternetTransfer::setAccessType(int accessType)
{
    d->accessType = accessType;
}

void InternetTransfer::setProtocol(int protocol)
{
    d->protocol = protocol;
}

void InternetTransfer::setTimeout(int milliseconds)
{
    d->timeoutMs = milliseconds > 0 ? milliseconds : kDefaultTimeoutMs;
}

bool InternetTransfer::Execute(const QString &url, const QString &method, const QByteArray &body,
                               const QString &header)
{
    if (d->busy)
        return false;
    if (method.compare(QLatin1String("POST"), Qt::CaseInsensitive) != 0)
        return false;
    const QUrl target(url, QUrl::StrictMode);
    if (!target.isValid() || target.scheme() != QLatin1String("http") || target.host().isEmpty()
        || !target.userInfo().isEmpty() || target.hasQuery() || target.hasFragment()
        || !target.path().startsWith(u'/') || target.port(80) <= 0)
        return false;
    return d->start(target, body, header);
}

bool InternetTransfer::isBusy() const
{
    return d->busy;
}

qint64 InternetTransfer::bytesReceived() const
{
    return d->received;
}

int InternetTransfer::ResponseCode() const
{
    return d->code;
}

QString InternetTransfer::ResponseInfo() const
{
    return d->info;
}

QString InternetTransfer::GetChunk(int size) const
{
    if (size <= 0)
        return {};
    return d->text.left(size);
}

} // namespace corvane
