#pragma once

// Reads one HTTP/1.x reply as its bytes arrive, strictly: what cannot be read is a fault, never a
// guess. Qt's own reader takes an unreadable chunk size for the end of the body and reads a header
// line of any length; a registration must not be judged on such a reply.

#include <QByteArray>
#include <QList>
#include <QPair>

namespace corvane {

class HttpReplyReader
{
public:
    enum class Status {
        NeedMore,   // the reply goes on
        Done,       // the reply is complete; anything after it is not read
        Invalid,    // not a reply we can read
        Cut,        // the connection ended inside the body
    };

    // One line of the head (the status line, a header, a chunk size or a trailer).
    static constexpr qsizetype kLineLimit = 8 * 1024;
    // The whole head, interim replies included.
    static constexpr qsizetype kHeadLimit = 64 * 1024;

    // Takes the next bytes off the connection; the body's bytes, without chunk framing, are
    // appended to `body`. Once the status is no longer NeedMore, further bytes change nothing.
    Status feed(const QByteArray &bytes, QByteArray *body);
    // The connection has ended.
    Status closed();

    bool headComplete() const { return m_state > State::Headers; }
    int statusCode() const { return m_code; }
    // The value of the first header of this name (compared without case); empty when absent.
    QByteArray header(const QByteArray &name) const;

private:
    enum class State { StatusLine, Headers, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Finished };
    enum class Framing { None, Length, Chunked, UntilClose };

    // One whole line from m_buffer, without its CR LF (or bare LF); false while the line is still
    // arriving.
    bool takeLine(QByteArray *line);
    void statusLine(const QByteArray &line);
    void headerLine(const QByteArray &line);
    void endOfHead();
    void chunkSize(const QByteArray &line);
    void invalid();

    Status m_status = Status::NeedMore;
    State m_state = State::StatusLine;
    Framing m_framing = Framing::None;
    QByteArray m_buffer;
    qsizetype m_headBytes = 0;
    int m_code = 0;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    qint64 m_remaining = 0;     // of the Content-Length body or of the current chunk
};

} // namespace corvane
