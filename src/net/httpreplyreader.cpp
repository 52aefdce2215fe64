#include "net/httpreplyreader.h"

#include <algorithm>

namespace corvane {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The values of every header of this name, comma-separated lists split, blanks trimmed.
QList<QByteArray> listValues(const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &name)
{
    QList<QByteArray> values;
    for (const auto &[n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &part : v.split(','))
            values.append(part.trimmed());
    }
    return values;
}

} // namespace

QByteArray HttpReplyReader::header(const QByteArray &name) const
{
    for (const auto &[n, v] : m_headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

void HttpReplyReader::invalid()
{
    m_status = Status::Invalid;
    m_buffer.clear();
}

bool HttpReplyReader::takeLine(QByteArray *line)
{
    const qsizetype end = m_buffer.indexOf('\n');
    if (end < 0) {
        if (m_buffer.size() > kLineLimit + 1)
            invalid(); // a line longer than 8 KiB
        return false;
    }
    qsizetype length = end;
    if (length > 0 && m_buffer.at(length - 1) == '\r')
        --length;
    if (length > kLineLimit) {
        invalid(); // a line longer than 8 KiB
        return false;
    }
    if (m_state == State::StatusLine || m_state == State::Headers || m_state == State::Trailers) {
        m_headBytes += end + 1;
        if (m_headBytes > kHeadLimit) {
            invalid(); // a head longer than 64 KiB
            return false;
        }
    }
    *line = m_buffer.left(length);
    m_buffer.remove(0, end + 1);
    return true;
}

void HttpReplyReader::statusLine(const QByteArray &line)
{
    // HTTP/1.x, a blank, three digits, then a blank and the reason or nothing.
    const bool ok = line.size() >= 12 && line.startsWith("HTTP/1.") && isDigit(line.at(7)) && line.at(8) == ' '
        && line.at(9) >= '1' && line.at(9) <= '5' && isDigit(line.at(10)) && isDigit(line.at(11))
        && (line.size() == 12 || line.at(12) == ' ');
    if (!ok) {
        invalid(); // no HTTP/1 status line
        return;
    }
    m_code = line.mid(9, 3).toInt();
    m_state = State::Headers;
}

void HttpReplyReader::headerLine(const QByteArray &line)
{
    if (line.startsWith(' ') || line.startsWith('\t')) {
        // A value folded onto the next line.
        if (m_headers.isEmpty()) {
            invalid(); // a folded line with no header before it
            return;
        }
        m_headers.last().second += ' ' + line.trimmed();
        return;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) {
        invalid(); // a header line without a name
        return;
    }
    const QByteArray name = line.left(colon);
    if (name.contains(' ') || name.contains('\t')) {
        invalid(); // a header name with a blank in it
        return;
    }
    m_headers.append({name, line.mid(colon + 1).trimmed()});
}

void HttpReplyReader::endOfHead()
{
    if (m_code >= 100 && m_code < 200) {
        if (m_code == 101) {
            invalid(); // a switch of protocol nobody asked for
            return;
        }
        // An interim reply; the real one follows.
        m_headers.clear();
        m_code = 0;
        m_state = State::StatusLine;
        return;
    }
    if (m_code == 204 || m_code == 304) {
        m_state = State::Finished;
        m_status = Status::Done;
        return;
    }

    const QList<QByteArray> codings = listValues(m_headers, "Transfer-Encoding");
    if (!codings.isEmpty()) {
        // Only a final "chunked" says where the body ends; otherwise the close does.
        if (codings.last().compare("chunked", Qt::CaseInsensitive) == 0) {
            m_framing = Framing::Chunked;
            m_state = State::ChunkSize;
        } else {
            m_framing = Framing::UntilClose;
            m_state = State::Body;
        }
        return;
    }

    const QList<QByteArray> lengths = listValues(m_headers, "Content-Length");
    if (lengths.isEmpty()) {
        m_framing = Framing::UntilClose;
        m_state = State::Body;
        return;
    }
    const QByteArray &first = lengths.first();
    const bool readable = std::all_of(lengths.cbegin(), lengths.cend(), [&first](const QByteArray &value) {
        return value == first && !value.isEmpty() && value.size() <= 18
            && std::all_of(value.cbegin(), value.cend(), isDigit);
    });
    if (!readable) {
        invalid(); // a Content-Length that cannot be read
        return;
    }
    m_framing = Framing::Length;
    m_remaining = first.toLongLong();
    if (m_remaining == 0) {
        m_state = State::Finished;
        m_status = Status::Done;
    } else {
        m_state = State::Body;
    }
}

void HttpReplyReader::chunkSize(const QByteArray &line)
{
    const qsizetype semicolon = line.indexOf(';');
    const QByteArray digits = (semicolon < 0 ? line : line.left(semicolon)).trimmed();
    // 15 hex digits at most, leading zeros aside: a size that fits in 60 bits.
    const qsizetype zeros = std::find_if(digits.cbegin(), digits.cend(), [](char c) { return c != '0'; }) - digits.cbegin();
    if (digits.isEmpty() || !std::all_of(digits.cbegin(), digits.cend(), isHexDigit)) {
        invalid(); // a chunk size that is not a hexadecimal number
        return;
    }
    if (digits.size() - zeros > 15) {
        invalid(); // a chunk size too large to be real
        return;
    }
    m_remaining = digits.toLongLong(nullptr, 16);
    m_state = m_remaining == 0 ? State::Trailers : State::ChunkData;
}

HttpReplyReader::Status HttpReplyReader::feed(const QByteArray &bytes, QByteArray *body)
{
    if (m_status != Status::NeedMore)
        return m_status;
    m_buffer += bytes;
    QByteArray line;
    while (m_status == Status::NeedMore) {
        switch (m_state) {
        case State::StatusLine:
            if (!takeLine(&line))
                return m_status;
            statusLine(line);
            break;
        case State::Headers:
            if (!takeLine(&line))
                return m_status;
            if (line.isEmpty())
                endOfHead();
            else
                headerLine(line);
            break;
        case State::Body:
        case State::ChunkData: {
            if (m_buffer.isEmpty())
                return m_status;
            if (m_framing == Framing::UntilClose) {
                body->append(m_buffer);
                m_buffer.clear();
                return m_status;
            }
            const qsizetype n = qsizetype(qMin<qint64>(m_remaining, m_buffer.size()));
            body->append(m_buffer.constData(), n);
            m_buffer.remove(0, n);
            m_remaining -= n;
            if (m_remaining > 0)
                return m_status;
            if (m_framing == Framing::Chunked) {
                m_state = State::ChunkEnd;
            } else {
                m_state = State::Finished;
                m_status = Status::Done;
            }
            break;
        }
        case State::ChunkEnd:
            if (!takeLine(&line))
                return m_status;
            if (!line.isEmpty())
                invalid(); // a chunk longer than its size
            else
                m_state = State::ChunkSize;
            break;
        case State::ChunkSize:
            if (!takeLine(&line))
                return m_status;
            chunkSize(line);
            break;
        case State::Trailers:
            if (!takeLine(&line))
                return m_status;
            if (line.isEmpty()) {
                m_state = State::Finished;
                m_status = Status::Done;
            }
            break;
        case State::Finished:
            m_status = Status::Done;
            break;
        }
    }
    return m_status;
}

HttpReplyReader::Status HttpReplyReader::closed()
{
    if (m_status != Status::NeedMore)
        return m_status;
    switch (m_state) {
    case State::StatusLine:
    case State::Headers:
        invalid(); // the connection ended inside the head
        break;
    case State::Body:
        m_status = m_framing == Framing::UntilClose ? Status::Done : Status::Cut;
        break;
    case State::Trailers:
        // The whole body is in; only the trailers, which nobody reads, were cut.
        m_status = Status::Done;
        break;
    case State::ChunkSize:
    case State::ChunkData:
    case State::ChunkEnd:
        m_status = Status::Cut;
        break;
    case State::Finished:
        m_status = Status::Done;
        break;
    }
    return m_status;
}

} // namespace corvane
