#include "server.h"

#include "formdata.h"
#include "httprequest.h"
#include "store.h"

#include <QDateTime>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

#include <sys/socket.h>

namespace corvane::regserver {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

// Every refusal starts alike, so no refusal can be read as either answer the program knows.
HttpResponse refusal(int status, const QByteArray &reason, const QByteArray &extraHeaders = {})
{
    return {status, "Request refused: " + reason + ".", extraHeaders};
}

void log(const QString &line)
{
    QTextStream(stderr) << "regserver: " << line << Qt::endl;
}

} // namespace

QByteArray serializeResponse(const HttpResponse &response)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    out += "Content-Type: text/plain; charset=utf-8\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += response.extraHeaders;
    out += "Connection: close\r\n\r\n";
    out += response.body;
    return out;
}

// One connection: reads one request within the limits, answers it and closes.
class Exchange : public QObject
{
public:
    Exchange(RegistrationServer &server, QTcpSocket *socket)
        : QObject(&server), m_server(server), m_socket(socket), m_request(server.m_limits.maxRequestBytes)
    {
        m_socket->setParent(this);
        connect(m_socket, &QTcpSocket::readyRead, this, &Exchange::readRequest);
        connect(m_socket, &QTcpSocket::bytesWritten, this, &Exchange::replyWritten);
        connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        // The deadline covers a client that never finishes its request and one that never reads
        // the reply.
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, &Exchange::deadlinePassed);
        m_deadline.start(server.m_limits.readTimeoutMs);
    }

    void reply(const HttpResponse &response)
    {
        if (m_replied)
            return;
        m_replied = true;
        if (response.status >= 400)
            log(QStringLiteral("%1 %2").arg(response.status).arg(QString::fromUtf8(response.body)));
        m_socket->write(serializeResponse(response));
        m_deadline.start(kLingerMs);
    }

private:
    static constexpr int kLingerMs = 2000;

    void readRequest()
    {
        const QByteArray bytes = m_socket->readAll();
        if (m_replied)
            return;
        const bool headWasComplete = m_request.headComplete();
        const HttpRequestReader::Status status = m_request.feed(bytes);
        if (status == HttpRequestReader::Status::Failed) {
            reply(refusal(m_request.errorStatus(), m_request.errorText()));
            return;
        }
        if (m_request.headComplete() && !headWasComplete) {
            const HttpResponse early = m_server.checkHead(m_request);
            if (early.status != 0) {
                reply(early);
                return;
            }
            if (status == HttpRequestReader::Status::NeedMore
                && m_request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0) {
                m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            }
        }
        if (status == HttpRequestReader::Status::Complete)
            reply(m_server.handleBody(m_request.body()));
    }

    // Once the reply is out, only our side is closed: a client still sending a refused body
    // would otherwise get a reset that can destroy the reply before it is read. What it sends
    // is read and dropped until it closes or the linger time runs out.
    void replyWritten()
    {
        if (!m_replied || m_halfClosed || m_socket->bytesToWrite() > 0)
            return;
        m_halfClosed = true;
        ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    }

    void deadlinePassed()
    {
        if (m_replied) {
            m_socket->abort();
            deleteLater();
            return;
        }
        reply(refusal(408, "the request did not arrive in time"));
    }

    RegistrationServer &m_server;
    QTcpSocket *m_socket;
    HttpRequestReader m_request;
    QTimer m_deadline;
    bool m_replied = false;
    bool m_halfClosed = false;
};

RegistrationServer::RegistrationServer(RegistrationStore &store, ServerLimits limits, QObject *parent)
    : QObject(parent), m_store(store), m_limits(limits)
{
    connect(&m_server, &QTcpServer::newConnection, this, &RegistrationServer::acceptConnections);
}

bool RegistrationServer::listen(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}

void RegistrationServer::acceptConnections()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        const bool busy = m_open >= m_limits.maxConnections;
        auto *exchange = new Exchange(*this, socket);
        ++m_open;
        connect(exchange, &QObject::destroyed, this, [this] { --m_open; });
        if (busy)
            exchange->reply(refusal(503, "too many connections, try again"));
    }
}

HttpResponse RegistrationServer::checkHead(const HttpRequestReader &request) const
{
    if (request.target() != kRegistrationPath)
        return refusal(404, "no such path, registrations go to " + QByteArray(kRegistrationPath));
    if (request.method() != "POST")
        return refusal(405, "only POST is accepted", "Allow: POST\r\n");
    const QByteArray contentType = request.header("Content-Type");
    const QByteArray mediaType = contentType.split(';').constFirst().trimmed();
    if (mediaType.compare("application/x-www-form-urlencoded", Qt::CaseInsensitive) != 0)
        return refusal(415, "the body must be application/x-www-form-urlencoded");
    if (!request.hasContentLength())
        return refusal(411, "Content-Length is required");
    return {0, {}, {}};
}

HttpResponse RegistrationServer::handleBody(const QByteArray &body)
{
    Registration registration;
    QString error;
    if (!decodeRegistration(body, registration, error))
        return refusal(400, error.toUtf8());

    const qint64 id = m_store.add(registration, QDateTime::currentDateTimeUtc(), error);
    if (id == 0) {
        log(QStringLiteral("could not store a registration in %1: %2").arg(m_store.path(), error));
        return {500, kNotProcessedReply, {}};
    }
    const QString &name = registration.values[kNameField];
    log(QStringLiteral("stored registration %1 from \"%2\"").arg(id).arg(name));
    return {200, kThanksReply + name.toUtf8(), {}};
}

} // namespace corvane::regserver
