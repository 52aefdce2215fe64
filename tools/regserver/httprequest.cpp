/*
 * Collects a request from chunks of any size and splits it into method, target, headers and body.
 * feed() appends to one buffer until the blank line that ends the head appears, has parseHead()
 * check and store the head, then waits for as many body bytes as Content-Length announced.
 * Failures go through fail(), and once the status is Complete or Failed it no longer changes.
 */
#include "httprequest.h"

namespace corvane::regserver {

namespace {

bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
        if (!ok)
            return false;
    }
    return true;
}

// Eighteen digits fit the signed 64-bit result of toLongLong() whatever they are, while nineteen
// might not; an empty value is no number.
bool isDigits(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

} // namespace

QByteArray HttpRequestReader::header(QByteArrayView name) const
{
    for (const auto &[key, value] : m_headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

HttpRequestReader::Status HttpRequestReader::fail(int status, QByteArray text)
{
    m_errorStatus = status;
    m_errorText = std::move(text);
    m_buffer.clear();
    m_status = Status::Failed;
    return m_status;
}

HttpRequestReader::Status HttpRequestReader::feed(const QByteArray &bytes)
{
    if (m_status != Status::NeedMore)
        return m_status;
    m_buffer.append(bytes);

    if (!m_headComplete) {
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_buffer.size() > m_maxBytes)
                return fail(413, "request too large");
            return Status::NeedMore;
        }
        m_headBytes = end + 4;
        // The end of the head may arrive in the same chunk that passes the limit. parseHead() also
        // relies on this check, since it subtracts m_headBytes from m_maxBytes.
        if (m_headBytes > m_maxBytes)
            return fail(413, "request too large");
        if (parseHead(QByteArrayView(m_buffer).first(end)) == Status::Failed)
            return m_status;
        m_buffer.remove(0, m_headBytes);
        m_headComplete = true;
    }

    // Without Content-Length the body is empty, and the request is complete as soon as its head
    // is.
    const qsizetype wanted = m_contentLength < 0 ? 0 : m_contentLength;
    if (m_buffer.size() < wanted)
        return Status::NeedMore;
    // Anything after the body is ignored: every reply closes the connection.
    m_body = m_buffer.left(wanted);
    m_buffer.clear();
    m_status = Status::Complete;
    return m_status;
}

// NeedMore here means the head is acceptable; feed() tests only for Failed.
HttpRequestReader::Status HttpRequestReader::parseHead(QByteArrayView head)
{
    QList<QByteArray> lines;
    for (qsizetype start = 0;;) {
        const qsizetype end = head.indexOf("\r\n", start);
        lines.append(head.sliced(start, (end < 0 ? head.size() : end) - start).toByteArray());
        if (end < 0)
            break;
        start = end + 2;
    }
    // Splitting took out the CR LF pairs, so a CR or LF still present stood alone.
    for (const QByteArray &line : std::as_const(lines)) {
        if (line.contains('\r') || line.contains('\n') || line.contains('\0'))
            return fail(400, "stray control character in the request head");
    }

    const QList<QByteArray> parts = lines.first().split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || parts[1].isEmpty()
        || (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0")) {
        return fail(400, "malformed request line");
    }
    m_method = parts[0];
    m_target = parts[1];

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // A name must be a token, which also refuses a space before the colon and continuation
        // lines that begin with a space.
        if (colon <= 0 || !isToken(QByteArrayView(line).first(colon)))
            return fail(400, "malformed header line");
        m_headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }

    if (!header("Transfer-Encoding").isEmpty())
        return fail(501, "Transfer-Encoding is not supported; send Content-Length");

    for (const auto &[key, value] : m_headers) {
        if (key.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        if (!isDigits(value))
            return fail(400, "malformed Content-Length");
        const qsizetype length = value.toLongLong();
        if (m_contentLength >= 0 && m_contentLength != length)
            return fail(400, "conflicting Content-Length headers");
        m_contentLength = length;
    }
    // With a limit of 1000 and a head of 200 bytes, 800 is accepted and 801 refused. Subtracting
    // keeps a huge length from overflowing a sum.
    if (m_contentLength >= 0 && m_contentLength > m_maxBytes - m_headBytes)
        return fail(413, "request too large");
    return Status::NeedMore;
}

} // namespace corvane::regserver
