/*
 * Answers HTTP requests with plain text replies and has valid registrations stored. Once the
 * listener is bound, the library parses what arrives and calls handleRequest(), which lets
 * answer() decide on status and body and then writes the reply. answer() checks path, method,
 * media type and form body in that order, and reaches the store only when all of them pass.
 */
#include "server.h"

#include "formdata.h"
#include "log.h"
#include "store.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>

namespace corvane::regserver {

namespace {

HttpReply refusal(int status, const QByteArray &reason, QList<QPair<QByteArray, QByteArray>> extraHeaders = {})
{
    return {status, refusalBody(reason), std::move(extraHeaders)};
}

} // namespace

RegistrationServer::RegistrationServer(RegistrationStore &store, ServerLimits limits,
                                       std::optional<QSslConfiguration> tls, QObject *parent)
    : QAbstractHttpServer(parent), m_store(store), m_listener(new Listener(limits, std::move(tls), this))
{
}

bool RegistrationServer::listen(const QHostAddress &address, quint16 port)
{
    if (!m_listener->listenOn(address, port))
        return false;
    // bind() expects a server that is already listening, so it comes after listenOn() has
    // succeeded.
    bind(m_listener);
    return true;
}

quint16 RegistrationServer::serverPort() const
{
    return m_listener->serverPort();
}

QString RegistrationServer::errorString() const
{
    return m_listener->errorString();
}

// Returns true on every path: false would make the library call missingHandler(), which leads back
// here.
bool RegistrationServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    Exchange *exchange = Exchange::of(socket);
    if (!exchange || exchange->answered())
        return true;  // one request a connection; the library may hand over a pipelined second one
    exchange->startReply();

    const HttpReply reply = answer(request);
    if (reply.status >= 400) {
        // Body and address are filled in by one arg() call, so a "%3" that a client puts into an
        // unknown field name is not taken for a placeholder. A failed store gives two log lines:
        // the cause from answer() and this one.
        logLine(QStringLiteral("%1 %2 (from %3)")
                    .arg(reply.status)
                    .arg(QString::fromUtf8(reply.body), socket->peerAddress().toString()));
    }
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
    responder.writeHeader("Content-Type", "text/plain; charset=utf-8");
    // The size counts UTF-8 bytes, not characters, so a name with accents still gets the right
    // length.
    responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    for (const auto &[name, value] : reply.extraHeaders)
        responder.writeHeader(name, value);
    responder.writeHeader("Connection", "close");
    responder.writeBody(reply.body);
    return true;
}

void RegistrationServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // handleRequest() takes every request; this is here because the library requires it.
    handleRequest(request, socket);
}

HttpReply RegistrationServer::answer(const QHttpServerRequest &request)
{
    const QUrl url = request.url();
    // A query or fragment makes it a different address: "/scripts/swreg.asp?x=1" also gets 404.
    if (url.path() != QLatin1String(kRegistrationPath) || url.hasQuery() || url.hasFragment())
        return refusal(404, "no such path, registrations go to " + QByteArray(kRegistrationPath));
    if (request.method() != QHttpServerRequest::Method::Post)
        return refusal(405, "only POST is accepted", {{"Allow", "POST"}});
    // Drops parameters such as "; charset=utf-8". A missing header leaves an empty type, which is
    // refused too.
    const QByteArray mediaType = request.value("Content-Type").split(';').constFirst().trimmed();
    if (mediaType.compare("application/x-www-form-urlencoded", Qt::CaseInsensitive) != 0)
        return refusal(415, "the body must be application/x-www-form-urlencoded");

    Registration registration;
    QString error;
    if (!decodeRegistration(request.body(), registration, error))
        return refusal(400, error.toUtf8());

    const qint64 id = m_store.add(registration, QDateTime::currentDateTimeUtc(), error);
    // The detailed cause goes to the log only; the client gets the fixed text.
    if (id == 0) {
        logLine(QStringLiteral("could not store a registration in %1: %2").arg(m_store.path(), error));
        return {500, kNotProcessedReply, {}};
    }
    const QString &name = registration.values[kNameField];
    logLine(QStringLiteral("stored registration %1 from \"%2\"").arg(id).arg(name));
    return {200, kThanksReply + name.toUtf8(), {}};
}

} // namespace corvane::regserver
