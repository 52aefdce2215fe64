#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace corvane::regserver {

// Reads one HTTP/1.x request as its bytes arrive, within a byte limit that covers the head and
// the body together. Only Content-Length framing is understood: the one client of this server
// never sends chunked bodies.
class HttpRequestReader
{
public:
    enum class Status { NeedMore, Complete, Failed };

    explicit HttpRequestReader(qsizetype maxBytes) : m_maxBytes(maxBytes) {}

    Status feed(const QByteArray &bytes);

    bool headComplete() const { return m_headComplete; }
    QByteArray method() const { return m_method; }
    QByteArray target() const { return m_target; }
    // The value of the first header of that name (case-insensitive), trimmed; empty when absent.
    QByteArray header(QByteArrayView name) const;
    bool hasContentLength() const { return m_contentLength >= 0; }
    QByteArray body() const { return m_body; }

    // Set when feed() answers Failed.
    int errorStatus() const { return m_errorStatus; }
    QByteArray errorText() const { return m_errorText; }

private:
    Status fail(int status, QByteArray text);
    Status parseHead(QByteArrayView head);

    qsizetype m_maxBytes;
    QByteArray m_buffer;
    bool m_headComplete = false;
    QByteArray m_method;
    QByteArray m_target;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    qsizetype m_contentLength = -1;
    qsizetype m_headBytes = 0;
    QByteArray m_body;
    Status m_status = Status::NeedMore;
    int m_errorStatus = 0;
    QByteArray m_errorText;
};

} // namespace corvane::regserver
