// Reading a reply strictly: where its body ends, what cannot be read, the limits on lines and the
// head, however the bytes are split as they arrive.
#include "net/httpreplyreader.h"

#include <QTest>

using namespace corvane;
using Status = HttpReplyReader::Status;

// Runs hand-written replies through HttpReplyReader and checks the status before and after the
// connection closes, and the body delivered. replies_data() holds the table, and replies() passes
// each row to read() with four piece sizes, so that parsing state lost between two feeds shows up
// as a difference. read() uses a new reader each time and keeps the order the checks rely on:
// every feed first, then closed(), then the status code and header.
Q_DECLARE_METATYPE(HttpReplyReader::Status)

namespace {

struct Outcome
{
    // The status from the last feed. An empty reply is never fed, so this stays NeedMore, as the
    // row "nothing at all" expects.
    Status beforeClose = Status::NeedMore;
    Status afterClose = Status::NeedMore;
    int code = 0;
    QByteArray body;
    QByteArray contentType;
};

// Feeds the reply in pieces of `piece` bytes (0: whole), then ends the connection.
Outcome read(const QByteArray &reply, qsizetype piece)
{
    HttpReplyReader reader;
    Outcome o;
    // A piece of 0 becomes the whole length, so a reply that is not empty is fed in one pass.
    if (piece <= 0)
        piece = qMax<qsizetype>(1, reply.size());
    // mid() stops at the end of the data: 10 bytes in pieces of 7 go in as 7 and 3. Feeding goes
    // on after Done or Invalid, and each pass overwrites beforeClose, so the reader has to hold
    // its final status. It also has to append to the body, not replace it.
    for (qsizetype at = 0; at < reply.size(); at += piece)
        o.beforeClose = reader.feed(reply.mid(at, piece), &o.body);
    // Must follow the last feed: the close settles a reply still at NeedMore as Done, Cut or
    // Invalid. A reply already Done or Invalid is expected to stay so.
    o.afterClose = reader.closed();
    o.code = reader.statusCode();
    o.contentType = reader.header("content-type");
    return o;
}

// Ends with the blank line that closes the head, so rows append chunk data directly.
const QByteArray kChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// The length is raw bytes, not a number, so that rows can pass "+5", "5, 6" or nothing, and it
// need not match the body.
QByteArray withLength(const QByteArray &length, const QByteArray &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + length + "\r\n\r\n" + body;
}

} // namespace

class TestHttpReplyReader : public QObject
{
    Q_OBJECT

private slots:
    void replies_data();
    void replies();
};

void TestHttpReplyReader::replies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<Status>("beforeClose");
    QTest::addColumn<Status>("afterClose");
    // Compared for Cut and Invalid rows too, where it holds the bytes delivered before the reply
    // went wrong.
    QTest::addColumn<QByteArray>("body");

    const Status more = Status::NeedMore;
    const Status done = Status::Done;
    const Status invalid = Status::Invalid;
    const Status cut = Status::Cut;

    // Complete replies.
    QTest::addRow("Content-Length") << withLength("5", "Hello") << done << done << QByteArray("Hello");
    QTest::addRow("bytes after the body are not read") << withLength("5", "HelloGARBAGE") << done << done
                                                       << QByteArray("Hello");
    QTest::addRow("blanks around the length") << withLength(" 5 ", "Hello") << done << done << QByteArray("Hello");
    // A repeated length is accepted because both agree; "lengths that disagree" below is the
    // refused counterpart.
    QTest::addRow("the same length twice")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nHello") << done << done
        << QByteArray("Hello");
    QTest::addRow("length zero") << withLength("0", "") << done << done << QByteArray();
    // Eighteen nines still fit a signed 64-bit integer, so the length is accepted and the close
    // merely cuts the body. Nineteen nines would not fit, and that row expects Invalid.
    QTest::addRow("eighteen digits, cut") << withLength(QByteArray(18, '9'), "abc") << more << cut << QByteArray("abc");
    QTest::addRow("until the close") << QByteArray("HTTP/1.0 200 OK\r\n\r\nUnable") << more << done
                                     << QByteArray("Unable");
    // Chunk sizes are hexadecimal: b is the 11 bytes of "Thanks for " and 14 is the 20 bytes of
    // "registering, Ann Lee".
    QTest::addRow("chunked, an extension and a trailer")
        << kChunked + "b;name=value\r\nThanks for \r\n14\r\nregistering, Ann Lee\r\n0\r\nX-Trailer: y\r\n\r\n" << done
        << done << QByteArray("Thanks for registering, Ann Lee");
    // Leading zeros must not count towards an overflow check: this size is just 10. The final "00"
    // is still a zero size and ends the body.
    QTest::addRow("chunk sizes with leading zeros and capitals")
        << kChunked + "0000000000000000000A\r\n0123456789\r\n00\r\n\r\n" << done << done << QByteArray("0123456789");
    // If the length of 99 were used, the close would cut this reply short.
    QTest::addRow("chunked wins over Content-Length")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n")
        << done << done << QByteArray("ok");
    // Chunked is not the last coding, so no chunk sizes are looked for: the bytes are passed on as
    // they came, and the close is the normal end.
    QTest::addRow("a coding after chunked: until the close")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\nzz") << more << done
        << QByteArray("zz");
    // The zero-size chunk has already ended the body, so an unfinished trailer gives Done and not
    // Cut.
    QTest::addRow("close inside the trailers: the body is whole") << kChunked + "2\r\nok\r\n0\r\nX-T" << more << done
                                                                  << QByteArray("ok");
    // The 100 reply is skipped along with its blank line, and reading starts again at the next
    // status line. The status check in replies() would fail if 100 were reported as the code.
    QTest::addRow("an interim reply first")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok") << done << done
        << QByteArray("ok");
    // Done as soon as the head ends, although no length is given; without the rule for 204 the
    // body would run until the close.
    QTest::addRow("204 has no body") << QByteArray("HTTP/1.1 204 No Content\r\n\r\nstray") << done << done << QByteArray();
    QTest::addRow("bare line feeds") << QByteArray("HTTP/1.1 200 OK\nContent-Length: 2\n\nOK") << done << done
                                     << QByteArray("OK");
    QTest::addRow("a status line without a reason") << QByteArray("HTTP/1.1 500\r\nContent-Length: 1\r\n\r\nx") << done
                                                    << done << QByteArray("x");
    QTest::addRow("a folded header value")
        << QByteArray("HTTP/1.1 200 OK\r\nX-Long: a\r\n b\r\nContent-Length: 1\r\n\r\nx") << done << done
        << QByteArray("x");
    // "X-Filler: " takes 10 bytes, so the line is exactly kLineLimit long without its line end.
    const QByteArray eightKiB = "X-Filler: " + QByteArray(HttpReplyReader::kLineLimit - 10, 'a');
    QTest::addRow("a header line of exactly 8 KiB")
        << QByteArray("HTTP/1.1 200 OK\r\n" + eightKiB + "\r\nContent-Length: 1\r\n\r\nx") << done << done
        << QByteArray("x");

    // Cut off by the close.
    QTest::addRow("inside a Content-Length body") << withLength("100", "Thanks") << more << cut << QByteArray("Thanks");
    QTest::addRow("inside a chunk") << kChunked + "20\r\nThanks" << more << cut << QByteArray("Thanks");
    // The chunk is complete, but without a zero-size chunk the body's end was never announced.
    QTest::addRow("before the last chunk") << kChunked + "3\r\nabc\r\n" << more << cut << QByteArray("abc");
    QTest::addRow("before a chunk's line end") << kChunked + "3\r\nabc" << more << cut << QByteArray("abc");

    // Nothing that can be read.
    QTest::addRow("nothing at all") << QByteArray() << more << invalid << QByteArray();
    // A close before the head is complete gives Invalid; the rows that expect Cut all have a whole
    // head.
    QTest::addRow("closed inside the status line") << QByteArray("HTTP/1.1 20") << more << invalid << QByteArray();
    QTest::addRow("closed inside the head") << QByteArray("HTTP/1.1 200 OK\r\nContent-Le") << more << invalid
                                            << QByteArray();
    QTest::addRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n") << invalid << invalid << QByteArray();
    QTest::addRow("no status code") << QByteArray("HTTP/1.1 OK\r\n\r\n") << invalid << invalid << QByteArray();
    QTest::addRow("HTTP/2's status line") << QByteArray("HTTP/2 200\r\n\r\n") << invalid << invalid << QByteArray();
    QTest::addRow("a status of 600") << QByteArray("HTTP/1.1 600 Odd\r\n\r\n") << invalid << invalid << QByteArray();
    // Unlike 100, this 1xx status is not skipped as an interim reply.
    QTest::addRow("a switch of protocol") << QByteArray("HTTP/1.1 101 Switching\r\n\r\n") << invalid << invalid
                                          << QByteArray();
    QTest::addRow("a header without a colon") << QByteArray("HTTP/1.1 200 OK\r\nBroken\r\n\r\n") << invalid << invalid
                                              << QByteArray();
    QTest::addRow("a blank before the colon") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length : 1\r\n\r\nx")
                                              << invalid << invalid << QByteArray();
    QTest::addRow("a fold with nothing before it") << QByteArray("HTTP/1.1 200 OK\r\n folded\r\n\r\n") << invalid
                                                   << invalid << QByteArray();
    QTest::addRow("lengths that disagree")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nHello!") << invalid << invalid
        << QByteArray();
    QTest::addRow("two lengths in one line") << withLength("5, 6", "Hello!") << invalid << invalid << QByteArray();
    QTest::addRow("a length with letters") << withLength("12abc", "x") << invalid << invalid << QByteArray();
    QTest::addRow("a negative length") << withLength("-1", "x") << invalid << invalid << QByteArray();
    QTest::addRow("a signed length") << withLength("+5", "Hello") << invalid << invalid << QByteArray();
    QTest::addRow("an empty length") << withLength("", "x") << invalid << invalid << QByteArray();
    QTest::addRow("a length of nineteen digits") << withLength(QByteArray(19, '9'), "x") << invalid << invalid
                                                 << QByteArray();
    // The first chunk was delivered before the bad size line was met, so its bytes remain in the
    // expected body.
    QTest::addRow("a chunk size that is no number") << kChunked + "2\r\nok\r\nzz\r\nab\r\n0\r\n\r\n" << invalid
                                                    << invalid << QByteArray("ok");
    QTest::addRow("a negative chunk size") << kChunked + "-5\r\nab\r\n0\r\n\r\n" << invalid << invalid << QByteArray();
    // The size is 16^18, which is 2^72. Cut down to 64 bits it would become 0 and pass for the
    // last chunk.
    QTest::addRow("a chunk size of 2^72") << kChunked + "1000000000000000000\r\nab\r\n0\r\n\r\n" << invalid << invalid
                                          << QByteArray();
    QTest::addRow("an empty chunk size") << kChunked + "\r\nab\r\n0\r\n\r\n" << invalid << invalid << QByteArray();
    // After two bytes the reader needs a line end and finds "c"; "ab" has been delivered by then.
    QTest::addRow("a chunk longer than its size") << kChunked + "2\r\nabc\r\n0\r\n\r\n" << invalid << invalid
                                                  << QByteArray("ab");
    QTest::addRow("a header line one byte over 8 KiB")
        << QByteArray("HTTP/1.1 200 OK\r\n" + eightKiB + "a\r\nContent-Length: 1\r\n\r\nx") << invalid << invalid
        << QByteArray();
    // Invalid is expected before the close, so the limit has to apply to a line still waiting for
    // its end. Otherwise the reader would go on buffering.
    QTest::addRow("a header line that never ends")
        << QByteArray("HTTP/1.1 200 OK\r\nX-Filler: " + QByteArray(20 * 1024, 'a')) << invalid << invalid
        << QByteArray();
    QTest::addRow("a status line that never ends") << QByteArray("HTTP/1.1 200 " + QByteArray(20 * 1024, 'a'))
                                                   << invalid << invalid << QByteArray();
    QTest::addRow("a chunk size line that never ends") << kChunked + "1;" + QByteArray(20 * 1024, 'a') << invalid
                                                       << invalid << QByteArray();
    QByteArray bigHead = "HTTP/1.1 200 OK\r\n";
    // Each line is 112 bytes, far below the line limit, so only the limit on the whole head can
    // refuse this reply.
    while (bigHead.size() <= HttpReplyReader::kHeadLimit)
        bigHead += "X-Filler: " + QByteArray(100, 'a') + "\r\n";
    QTest::addRow("a head over 64 KiB") << bigHead + "\r\nx" << invalid << invalid << QByteArray();
    QByteArray interims;
    // Each interim head is small by itself: a count started afresh for every 100 reply would never
    // reach the limit.
    while (interims.size() <= HttpReplyReader::kHeadLimit)
        interims += "HTTP/1.1 100 Continue\r\nX-Filler: " + QByteArray(100, 'a') + "\r\n\r\n";
    QTest::addRow("interim replies over 64 KiB") << interims + withLength("1", "x") << invalid << invalid
                                                 << QByteArray();
    QByteArray trailers = kChunked + "2\r\nok\r\n0\r\n";
    // The head and the chunks before the trailers take 57 bytes of this size. The extra 100 makes
    // sure the trailer lines alone exceed kHeadLimit.
    while (trailers.size() <= HttpReplyReader::kHeadLimit + 100)
        trailers += "X-Trailer: " + QByteArray(100, 'a') + "\r\n";
    QTest::addRow("trailers over 64 KiB") << trailers + "\r\n" << invalid << invalid << QByteArray("ok");
}

void TestHttpReplyReader::replies()
{
    QFETCH(QByteArray, reply);
    QFETCH(Status, beforeClose);
    QFETCH(Status, afterClose);
    QFETCH(QByteArray, body);

    // However the connection splits the bytes, the reading is the same.
    for (const qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(7), reply.size() / 2 + 1}) {
        // The pieces are the whole reply, single bytes, sevens, and two parts split just past the
        // middle. Single bytes put a break inside every line end and chunk size.
        const Outcome o = read(reply, piece);
        const QByteArray where = "in pieces of " + QByteArray::number(piece);
        QVERIFY2(o.beforeClose == beforeClose, where.constData());
        QVERIFY2(o.afterClose == afterClose, where.constData());
        QVERIFY2(o.body == body, (where + ": " + o.body.left(80)).constData());
        // An invalid reply may have failed before any status was read, so its code is not checked.
        // The lower bound of 200 also rules out an interim status.
        if (afterClose != Status::Invalid)
            QVERIFY2(o.code >= 200 && o.code < 600, where.constData());
    }
}

QTEST_GUILESS_MAIN(TestHttpReplyReader)
#include "tst_httpreplyreader.moc"
