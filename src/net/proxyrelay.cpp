/*
 * Stands between the transfer and an HTTP proxy: it takes one local connection from this process,
 * reads its request, and repeats that request to the proxy with one login after another until the
 * proxy stops asking. onClientData stores the request, sendRound sends it, and onUpstreamData
 * passes a login request to handleChallenge, which picks the next login and sends again. Once a
 * reply is no login request, startPiping lets bytes run both ways. m_round is the login on trial,
 * m_response the reply head being worked on, and m_ended, once set, silences the handlers.
 * listen() must succeed before port() is useful.
 */
#include "net/proxyrelay.h"

#include "net/kerberos.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QRandomGenerator>
#include <QThread>
#include <QUrl>

namespace corvane {

namespace {

// Far more than any proxy's reply head or our own request.
constexpr qsizetype kMaxHead = 64 * 1024;
// Bounds a request body held for repeating, and in a login reply the Content-Length or a single
// chunk.
constexpr qsizetype kMaxBody = 1024 * 1024;

// The kernel's table writes ports as four upper-case hex digits: 80 is "0050" and 8080 is "1F90".
QByteArray hexPort(quint16 port)
{
    return QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
}

// Whether the TCP connection from 127.0.0.1:`peerPort` to 127.0.0.1:`ownPort` has its client end
// in this process: the kernel's table gives the socket's inode, and our descriptors show whether
// it is one of ours. Another local user must not borrow the proxy login through the relay.
bool connectedFromThisProcess(quint16 peerPort, quint16 ownPort)
{
    QFile table(QStringLiteral("/proc/self/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // The client's end is wanted, so its port is the local one; the relay's own end is listed with
    // the two swapped.
    const QByteArray local = "0100007F:" + hexPort(peerPort);
    const QByteArray remote = "0100007F:" + hexPort(ownPort);
    QByteArray inode;
    // The first line holds the column titles.
    table.readLine();
    while (!table.atEnd()) {
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        // Once the blanks are collapsed, field 1 is the local address, 2 the remote one and 9 the
        // inode.
        if (fields.size() > 9 && fields.at(1) == local && fields.at(2) == remote) {
            inode = fields.at(9);
            break;
        }
    }
    // Inode 0 means that no open descriptor stands behind the entry.
    if (inode.isEmpty() || inode == "0")
        return false;
    const QString wanted = QStringLiteral("socket:[%1]").arg(QString::fromLatin1(inode));
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // The links point to names such as "socket:[123]", which are no real paths; QDir lists such
    // links only with System.
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        // Qt may put the directory in front of a relative link target, so the end of the text is
        // compared.
        if (QFileInfo(fds.filePath(fd)).symLinkTarget().endsWith(wanted)
            || QFile::symLinkTarget(fds.filePath(fd)) == wanted)
            return true;
    }
    return false;
}

// Lower-cased for comparison; a line without a colon gives an empty name.
QByteArray headerName(const QByteArray &line)
{
    const qsizetype colon = line.indexOf(':');
    return colon < 0 ? QByteArray() : line.left(colon).trimmed().toLower();
}

} // namespace

QList<QByteArray> ProxyRelay::Response::values(const QByteArray &name) const
{
    QList<QByteArray> found;
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            found.append(value);
    }
    return found;
}

ProxyRelay::ProxyRelay(Target target, QObject *parent) : QObject(parent), m_target(std::move(target)) {}

// m_ended is set first so that closeAll aborts the client too. No failed() comes from here.
ProxyRelay::~ProxyRelay()
{
    m_ended = true;
    closeAll();
}

bool ProxyRelay::listen(QString *error)
{
    // Port 0 lets the system choose a free port, which port() then reports.
    m_server = new QTcpServer(this);
    m_server->setMaxPendingConnections(1);
    connect(m_server, &QTcpServer::newConnection, this, &ProxyRelay::onClientConnection);
    if (!m_server->listen(QHostAddress::LocalHost, 0)) {
        if (error)
            *error = m_server->errorString();
        return false;
    }
    return true;
}

quint16 ProxyRelay::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

QString ProxyRelay::proxyLabel() const
{
    return m_target.proxyHost + u':' + QString::number(m_target.proxyPort);
}

void ProxyRelay::setSettingLogin(const ProxyLogin &login)
{
    // An empty user means that no login is set, so none is offered before the user is asked.
    if (login.user.isEmpty())
        m_settingLogin.reset();
    else
        m_settingLogin = login;
}

void ProxyRelay::onClientConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // A stranger is dropped while the server goes on listening, so it cannot take the place of
        // the real client.
        if (m_client || !connectedFromThisProcess(socket->peerPort(), m_server->serverPort())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_client = socket;
        // The socket starts as the server's child; from here it belongs to the relay.
        socket->setParent(this);
        // The transfer opens one connection for the press; nobody else gets one.
        m_server->close();
        connect(socket, &QTcpSocket::readyRead, this, &ProxyRelay::onClientData);
        connect(socket, &QTcpSocket::disconnected, this, [this] {
            // The transfer is done (or aborted): nothing more goes to the proxy.
            if (!m_ended)
                closeAll();
        });
    }
}

void ProxyRelay::onClientData()
{
    if (!m_client || m_ended)
        return;
    // After the login the relay no longer reads the content, it only passes it on.
    if (m_piping) {
        const QByteArray bytes = m_client->readAll();
        if (m_upstream && !bytes.isEmpty()) {
            m_upstream->write(bytes);
            emit progress();
        }
        return;
    }
    // Data comes in pieces of whatever size, so it is gathered, and each call goes as far as the
    // buffer allows.
    m_clientBuffer += m_client->readAll();
    emit progress();
    if (m_mode == Mode::WaitingForRequest) {
        const qsizetype end = m_clientBuffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_clientBuffer.size() > kMaxHead)
                fail(TransferFailure::Internal, QStringLiteral("The request to the proxy is too large"));
            return;
        }
        m_requestHead = m_clientBuffer.left(end);
        // Drops the head with its blank line. What stays is the beginning of the body, or bytes
        // sent early into a tunnel.
        m_clientBuffer.remove(0, end + 4);
        const QList<QByteArray> requestLine = m_requestHead.left(m_requestHead.indexOf("\r\n")).split(' ');
        if (requestLine.size() != 3) {
            fail(TransferFailure::Internal, QStringLiteral("The request to the proxy cannot be read"));
            return;
        }
        m_requestTarget = requestLine.at(1);
        if (requestLine.at(0) == "CONNECT") {
            // Only the tunnel to the registration server is opened.
            const QByteArray expected = QUrl::toAce(m_target.host) + ':' + QByteArray::number(m_target.port);
            // The target must be the configured host in its ASCII form plus the port, for example
            // "example.org:443"; letter case does not matter.
            if (m_requestTarget.compare(expected, Qt::CaseInsensitive) != 0) {
                fail(TransferFailure::Internal, QStringLiteral("The tunnel asked for does not lead to the server"));
                return;
            }
            m_mode = Mode::Tunnel;
        } else {
            m_mode = Mode::Forward;
        }
    }
    // The whole body is needed before the first send, because each login round sends the request
    // again in full.
    if (m_mode == Mode::Forward) {
        qsizetype length = 0;
        for (const QByteArray &line : m_requestHead.split('\n')) {
            if (headerName(line) == "content-length")
                length = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
        if (length < 0 || length > kMaxBody) {
            fail(TransferFailure::Internal, QStringLiteral("The request to the proxy is too large"));
            return;
        }
        if (m_clientBuffer.size() < length)
            return;
        m_requestBody = m_clientBuffer.left(length);
        m_clientBuffer.remove(0, length);
    }
    // Only the first round starts here; later ones come from the login steps. In tunnel mode,
    // client bytes that arrive meanwhile wait in m_clientBuffer for startPiping.
    if (m_mode != Mode::WaitingForRequest && !m_upstream)
        sendRound();
}

void ProxyRelay::sendRound()
{
    if (m_ended)
        return;
    // The open connection is used again only when the last reply has been dealt with, which
    // handleChallenge marks by clearing m_response. NTLM depends on this, as its two messages must
    // share a connection.
    if (m_upstream && m_upstream->state() == QAbstractSocket::ConnectedState && !m_response) {
        writeRequest();
        return;
    }
    dropUpstream();
    m_upstream = new QTcpSocket(this);
    // Leftovers of the old connection would otherwise be read as the start of the new one's reply.
    m_upstreamBuffer.clear();
    m_response.reset();
    m_upstreamSawReply = false;
    connect(m_upstream, &QTcpSocket::connected, this, &ProxyRelay::onUpstreamConnected);
    connect(m_upstream, &QTcpSocket::readyRead, this, &ProxyRelay::onUpstreamData);
    connect(m_upstream, &QTcpSocket::disconnected, this, &ProxyRelay::onUpstreamClosed);
    connect(m_upstream, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A close by the proxy is also reported by disconnected, and onUpstreamClosed handles it
        // there.
        if (m_ended || error == QAbstractSocket::RemoteHostClosedError)
            return;
        if (m_piping) {
            closeAll();
            return;
        }
        // No reply and no connection means that the proxy was not reached. Other errors before
        // piping count as a close.
        if (!m_upstreamSawReply && m_upstream && m_upstream->state() != QAbstractSocket::ConnectedState) {
            fail(TransferFailure::ProxyCannotConnect, error == QAbstractSocket::ConnectionRefusedError
                     ? QStringLiteral("Connection refused")
                     : m_upstream->errorString());
            return;
        }
        onUpstreamClosed();
    });
    // The connection goes to proxyAddress, while messages and the Kerberos service name use
    // proxyHost.
    m_upstream->connectToHost(m_target.proxyAddress, m_target.proxyPort);
}

void ProxyRelay::onUpstreamConnected()
{
    emit progress();
    writeRequest();
}

// Builds the request afresh from the stored head and body in each round, so only the authorization
// and NTLM's connection headers differ.
void ProxyRelay::writeRequest()
{
    const QByteArray authorization = m_authorization.isEmpty()
        ? QByteArray()
        : "Proxy-Authorization: " + m_authorization + "\r\n";
    // NTLM's first message must leave the connection open for the answer to its challenge.
    const bool keepOpen = m_round.scheme == ProxyScheme::Ntlm && m_round.step == 1;
    QByteArray request;
    if (m_mode == Mode::Tunnel) {
        // The tunnel request is the relay's own; of the client's head only the target is used.
        request = "CONNECT " + m_requestTarget + " HTTP/1.1\r\nHost: " + m_requestTarget + "\r\nUser-Agent: "
            + m_target.userAgent + "\r\nProxy-Connection: keep-alive\r\n" + authorization + "\r\n";
    } else {
        const QList<QByteArray> lines = m_requestHead.split('\n');
        const auto line = [&lines](qsizetype i) {
            QByteArray l = lines.at(i);
            // The head was split at "\n", so the "\r" is removed here and each line gets exactly
            // one "\r\n".
            if (l.endsWith('\r'))
                l.chop(1);
            return l + "\r\n";
        };
        request = line(0);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray name = headerName(lines.at(i));
            // The relay sets these two itself; a copy from the client could contradict them.
            if (name == "proxy-authorization" || name == "proxy-connection")
                continue;
            // A "Connection: close" from the client would end the connection between NTLM's two
            // messages.
            if (keepOpen && name == "connection")
                continue;
            request += line(i);
        }
        if (keepOpen)
            request += "Connection: keep-alive\r\nProxy-Connection: keep-alive\r\n";
        request += authorization + "\r\n" + m_requestBody;
    }
    m_upstream->write(request);
}

// No value means that the head is incomplete and more data is needed. A default Response means
// that it cannot be read, which the caller tells by status 0.
std::optional<ProxyRelay::Response> ProxyRelay::parseHead(const QByteArray &bytes) const
{
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    Response response;
    response.headSize = end + 4;
    const QList<QByteArray> lines = bytes.left(end).split('\n');
    response.statusLine = lines.first().trimmed();
    const QList<QByteArray> parts = response.statusLine.split(' ');
    if (parts.size() < 2 || !parts.first().startsWith("HTTP/1."))
        return Response{};
    bool ok = false;
    response.status = parts.at(1).toInt(&ok);
    if (!ok || response.status < 100 || response.status > 999)
        return Response{};
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            response.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    const QList<QByteArray> connection = response.values("Proxy-Connection") + response.values("Connection");
    const bool http10 = parts.first() == "HTTP/1.0";
    const auto says = [&](const char *word) {
        return std::any_of(connection.cbegin(), connection.cend(),
                           [word](const QByteArray &v) { return v.toLower().contains(word); });
    };
    // HTTP/1.0 closes unless keep-alive is said; HTTP/1.1 stays open unless close is said.
    response.closes = says("close") || (http10 && !says("keep-alive"));
    return response;
}

// Returns the offset just past the reply's body in m_upstreamBuffer, -1 while it is incomplete, or
// -2 when its framing is unreadable or too large. Chunked encoding is looked at before
// Content-Length.
qsizetype ProxyRelay::bodyEnd(const Response &response) const
{
    const QByteArray &b = m_upstreamBuffer;
    for (const QByteArray &encoding : response.values("Transfer-Encoding")) {
        if (!encoding.toLower().contains("chunked"))
            continue;
        // With a head of 100 bytes and the body "5\r\nhello\r\n0\r\n\r\n", the first data starts
        // at 103, the next size line at 110, the empty line at 113, and the result is 115.
        qsizetype at = response.headSize;
        for (;;) {
            const qsizetype lineEnd = b.indexOf("\r\n", at);
            if (lineEnd < 0)
                return -1;
            bool ok = false;
            // A chunk size is hexadecimal, and extensions may follow it after a semicolon.
            const qsizetype size = b.mid(at, lineEnd - at).split(';').first().trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0 || size > kMaxBody)
                return -2;
            at = lineEnd + 2;
            if (size == 0) {
                // Trailers end with an empty line.
                const qsizetype trailersEnd = b.indexOf("\r\n", at);
                if (trailersEnd < 0)
                    return -1;
                if (trailersEnd == at)
                    return at + 2;
                at = trailersEnd + 2;
                continue;
            }
            // The 2 is for the line end that follows each chunk's data.
            if (b.size() < at + size + 2)
                return -1;
            at += size + 2;
        }
    }
    const QList<QByteArray> lengths = response.values("Content-Length");
    if (!lengths.isEmpty()) {
        bool ok = false;
        const qsizetype length = lengths.first().toLongLong(&ok);
        if (!ok || length < 0 || length > kMaxBody)
            return -2;
        return b.size() >= response.headSize + length ? response.headSize + length : -1;
    }
    // No framing: the body runs to the close, if the proxy closes; otherwise there is none.
    return response.closes ? -1 : response.headSize;
}

// Reads the head once, then decides: a login request is read to its end and answered, a refused
// tunnel fails, and anything else starts piping.
void ProxyRelay::onUpstreamData()
{
    if (!m_upstream || m_ended)
        return;
    const QByteArray bytes = m_upstream->readAll();
    emit progress();
    if (m_piping) {
        if (m_client)
            m_client->write(bytes);
        return;
    }
    m_upstreamBuffer += bytes;
    m_upstreamSawReply = true;
    if (!m_response) {
        m_response = parseHead(m_upstreamBuffer);
        if (!m_response) {
            if (m_upstreamBuffer.size() > kMaxHead)
                fail(TransferFailure::ProxyInvalidReply);
            return;
        }
        if (m_response->status == 0) {
            fail(TransferFailure::ProxyInvalidReply);
            return;
        }
    }
    const Response &response = *m_response;
    // A 407 that names no scheme cannot be answered with a login. It fails a tunnel, and in
    // forward mode goes to the client like other replies.
    const bool challenge = response.status == 407 && !response.values("Proxy-Authenticate").isEmpty();
    if (!challenge) {
        if (m_mode == Mode::Tunnel && response.status / 100 != 2) {
            // Keeps what follows the HTTP version: "HTTP/1.1 503 Service Unavailable" gives "503
            // Service Unavailable".
            fail(TransferFailure::ProxyRefusedTunnel, QString::fromLatin1(response.statusLine.mid(
                                                          response.statusLine.indexOf(' ') + 1)));
            return;
        }
        startPiping();
        return;
    }
    // The login page must be consumed fully, or its rest would be taken for the head of the next
    // reply on this connection.
    const qsizetype end = bodyEnd(response);
    if (end == -2) {
        fail(TransferFailure::ProxyInvalidReply);
        return;
    }
    if (end < 0)
        return;     // the rest of the login request's body, or the close, is still to come
    m_upstreamBuffer.remove(0, end);
    handleChallenge();
}

// What a close means depends on the stage: the end of the reply while piping, the end of an
// unframed login page, nothing while the user is asked, and otherwise a failure.
void ProxyRelay::onUpstreamClosed()
{
    if (m_ended)
        return;
    if (m_piping) {
        // Whatever is still buffered for the transfer goes before the close.
        if (m_client)
            m_client->disconnectFromHost();
        return;
    }
    if (m_response && m_response->status == 407 && !m_response->values("Proxy-Authenticate").isEmpty()) {
        // A login request whose body ran to the close.
        m_upstreamBuffer.clear();
        handleChallenge();
        return;
    }
    if (m_waitingForLogin)
        return;     // a new connection is made for the next login
    fail(m_upstreamSawReply ? TransferFailure::ProxyInvalidReply : TransferFailure::ProxyClosed);
}

void ProxyRelay::handleChallenge()
{
    // Copied because m_response is cleared next, which sendRound requires for using the connection
    // again.
    const Response response = *m_response;
    m_response.reset();
    m_challenges = parseProxyChallenges(response.values("Proxy-Authenticate"));
    const bool reuse = !response.closes && m_upstream && m_upstream->state() == QAbstractSocket::ConnectedState;
    if (!reuse)
        dropUpstream();
    for (const ProxyChallenge &c : std::as_const(m_challenges)) {
        const std::optional<ProxyScheme> scheme = schemeOf(c);
        // The first realm found is kept for the login prompt, also over later rounds.
        if ((scheme == ProxyScheme::Basic || scheme == ProxyScheme::Digest) && m_realm.isEmpty())
            m_realm = QString::fromUtf8(challengeParameter(c.data, "realm"));
    }

    // Must come before the refusal logic below: this 407 is the middle of the NTLM exchange, not a
    // rejected login.
    if (m_round.scheme == ProxyScheme::Ntlm && m_round.step == 1) {
        // The answer to NTLM's first message: the challenge, on the same connection.
        QByteArray answer;
        for (const ProxyChallenge &c : std::as_const(m_challenges)) {
            // An entry without data only offers NTLM and holds no token to answer.
            if (schemeOf(c) == ProxyScheme::Ntlm && !c.data.isEmpty())
                answer = ntlmAuthenticateAnswer(m_round.login, c.data, freshNtlmClientInput());
        }
        if (answer.isEmpty()) {
            fail(TransferFailure::ProxyLoginUnreadable);
            return;
        }
        m_round.step = 2;
        m_authorization = answer;
        sendRound();
        return;
    }
    // A login was offered and the proxy asks again: it refused it.
    const bool kerberosRefused = m_round.scheme == ProxyScheme::Negotiate;
    // The first 407 comes with no login on trial and refuses nothing. A refused ticket does not
    // count either, as the user typed no password yet.
    m_lastRefused = m_round.scheme.has_value() && !kerberosRefused;
    m_round = Round{};
    m_authorization.clear();
    if (kerberosRefused)
        m_kerberosError = QStringLiteral("the proxy refused the Kerberos ticket");
    chooseNextLogin();
}

// Tries the sources in a fixed order: the Kerberos ticket once, the login from the settings once,
// then the user as often as the proxy refuses. The flags for the first two outlast the rounds,
// which keeps the sequence from looping.
void ProxyRelay::chooseNextLogin()
{
    bool negotiate = false;
    bool password = false;
    QStringList offered;
    for (const ProxyChallenge &c : std::as_const(m_challenges)) {
        offered.append(QString::fromLatin1(c.scheme));
        const std::optional<ProxyScheme> scheme = schemeOf(c);
        if (scheme == ProxyScheme::Negotiate)
            negotiate = true;
        else if (scheme)
            password = true;
    }
    // Nothing offered can be answered; the names go into the failure so that the user sees what
    // the proxy wants.
    if (!negotiate && !password) {
        if (offered.isEmpty())
            fail(TransferFailure::ProxyLoginUnreadable);
        else
            fail(TransferFailure::ProxyLoginUnsupported, offered.join(QStringLiteral(", ")));
        return;
    }
    // Kerberos first: the user's ticket, nothing to type.
    if (negotiate && !m_kerberosTried) {
        m_kerberosTried = true;
        m_kerberosPending = true;
        const QString host = m_target.proxyHost;
        // The relay may be gone before the worker ends. The guarded pointer turns null then, and
        // it is looked at only in the call posted back, not on the worker thread.
        QPointer<ProxyRelay> self(this);
        // GSSAPI may wait on the Kerberos server; the window must not.
        QThread *worker = QThread::create([self, host] {
            const NegotiateAnswer answer = negotiateAnswer(host);
            QMetaObject::invokeMethod(
                qApp, [self, answer] {
                    if (!self || self->m_ended)
                        return;
                    self->m_kerberosPending = false;
                    // Without a token the choice is made again. m_kerberosTried is set by now, so
                    // it goes on to a password, or fails with this error if the proxy takes none.
                    if (answer.header.isEmpty()) {
                        self->m_kerberosError = answer.error;
                        self->chooseNextLogin();
                        return;
                    }
                    self->m_round = Round{ProxyScheme::Negotiate, 1, {}};
                    self->m_authorization = answer.header;
                    self->sendRound();
                },
                Qt::QueuedConnection);
        });
        connect(worker, &QThread::finished, worker, &QObject::deleteLater);
        worker->start();
        return;
    }
    if (!password) {
        fail(TransferFailure::ProxyKerberosFailed, m_kerberosError);
        return;
    }
    if (m_settingLogin && !m_settingOffered) {
        m_settingOffered = true;
        startPasswordRound(*m_settingLogin);
        return;
    }
    // Set before the signal, because useLogin ignores a login that is not awaited and a receiver
    // may answer from within its slot.
    m_waitingForLogin = true;
    emit loginNeeded(m_realm, m_lastRefused);
}

void ProxyRelay::useLogin(const ProxyLogin &login)
{
    // A late or repeated answer has no effect.
    if (!m_waitingForLogin || m_ended)
        return;
    m_waitingForLogin = false;
    startPasswordRound(login);
}

// Picks a scheme from the latest challenges, prepares its authorization and sends. Callers come
// here only when Basic, Digest or NTLM was offered, so `best` has a value.
void ProxyRelay::startPasswordRound(const ProxyLogin &login)
{
    // The strongest the proxy offers: Digest and NTLM send no password in the clear.
    std::optional<ProxyScheme> best;
    QByteArray digestData;
    // The order of the offers does not matter: Basic, NTLM, Digest ends at Digest, and so does
    // Digest, NTLM, Basic.
    for (const ProxyChallenge &c : std::as_const(m_challenges)) {
        const std::optional<ProxyScheme> scheme = schemeOf(c);
        if (scheme == ProxyScheme::Digest) {
            best = scheme;
            digestData = c.data;
        } else if (scheme == ProxyScheme::Ntlm && best != ProxyScheme::Digest) {
            best = scheme;
        } else if (scheme == ProxyScheme::Basic && !best) {
            best = scheme;
        }
    }
    m_round = Round{best, 1, login};
    switch (*best) {
    case ProxyScheme::Basic:
        m_authorization = basicAnswer(login);
        break;
    case ProxyScheme::Digest: {
        // 16 random bytes, sent as 32 hex digits, which need no escaping in the header.
        QByteArray nonce(16, '\0');
        for (char &c : nonce)
            c = char(QRandomGenerator::system()->bounded(256));
        // Method and target are part of the hash, so they have to match the request line that
        // writeRequest sends.
        m_authorization = digestAnswer(login, digestData, m_mode == Mode::Tunnel ? "CONNECT" : "POST",
                                       m_requestTarget, nonce.toHex());
        break;
    }
    case ProxyScheme::Ntlm:
        // NTLM logs in a connection, not a request: a connection that has refused one login
        // answers the next first message without a challenge (squid does).
        dropUpstream();
        m_authorization = ntlmNegotiateAnswer();
        break;
    // Not reached from the choice above, which leaves Negotiate out.
    case ProxyScheme::Negotiate:
        break;
    }
    sendRound();
}

// Ends the login phase. What has been gathered on both sides is handed over first, and later data
// goes straight through, so the order of the bytes is kept.
void ProxyRelay::startPiping()
{
    m_piping = true;
    m_authorization.clear();
    if (!m_client) {
        closeAll();
        return;
    }
    if (m_mode == Mode::Tunnel) {
        // Our own answer: the transfer needs to know only that the tunnel is up.
        m_client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        // The proxy's own CONNECT reply head is cut off, since the client got one above; bytes
        // behind it already belong to the tunnel. In forward mode the head stays, as it is the
        // reply.
        m_upstreamBuffer.remove(0, m_response->headSize);
    }
    m_response.reset();
    m_client->write(m_upstreamBuffer);
    m_upstreamBuffer.clear();
    if (!m_clientBuffer.isEmpty() && m_upstream) {
        m_upstream->write(m_clientBuffer);
        m_clientBuffer.clear();
    }
    // The proxy may have sent its reply and closed at once. disconnectFromHost still sends what
    // was written above.
    if (m_upstream && m_upstream->state() != QAbstractSocket::ConnectedState)
        m_client->disconnectFromHost();
}

void ProxyRelay::dropUpstream()
{
    // Deleted later: we may be inside one of its signals.
    if (!m_upstream)
        return;
    // Signals are cut before the abort, which would otherwise call onUpstreamClosed and end the
    // relay in the middle of a login.
    m_upstream->disconnect(this);
    m_upstream->abort();
    m_upstream->deleteLater();
    m_upstream = nullptr;
}

// m_ended lets only the first failure through. The signal comes last, when the sockets are already
// closed, so a receiver finds the relay at rest.
void ProxyRelay::fail(TransferFailure::Kind kind, const QString &reason)
{
    if (m_ended)
        return;
    m_ended = true;
    closeAll();
    emit failed(TransferFailure{kind, proxyLabel(), reason});
}

// Ends the relay quietly: unlike fail(), it emits nothing.
void ProxyRelay::shutDown()
{
    m_ended = true;
    closeAll();
}

void ProxyRelay::closeAll()
{
    m_waitingForLogin = false;
    if (m_server)
        m_server->close();
    for (QTcpSocket *socket : {m_upstream.data(), m_client.data()}) {
        if (!socket)
            continue;
        // Without this, closing a socket would run the relay's own handlers and come back into
        // closeAll.
        socket->disconnect(this);
        // When piping ends normally the client gets an orderly close; abort would throw away its
        // unsent bytes at once.
        if (m_piping && socket == m_client.data() && !m_ended)
            socket->disconnectFromHost();
        else
            socket->abort();
        socket->deleteLater();
    }
    m_upstream = nullptr;
    m_client = nullptr;
}

} // namespace corvane
