// Reading a reply off the connection: the reader, whatever bytes arrive and however they are split,
// then the charset parameter and the body's text.
//
// Input: a split point and the Content-Type value as two texts (fuzzinput.h), then the raw bytes,
// read once as a whole reply and once as a body. Bit 1 of the first byte says whether the body was
// cut at the keep limit.
#include "fuzzinput.h"
#include "net/httpreplyreader.h"
#include "net/replybody.h"

using namespace corvane;
using corvane::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const corvane::fuzz::Parts parts = corvane::fuzz::splitInput(data, size, 2);
    const qsizetype split = parts.texts.value(0).size();
    const QByteArray contentType = parts.texts.value(1).toLatin1();
    const QByteArray &body = parts.rest;
    const bool cut = size > 0 && (data[0] & 2);

    // Whole, and in two pieces: the same reading, and never more body than bytes.
    HttpReplyReader whole;
    QByteArray wholeBody;
    const HttpReplyReader::Status fed = whole.feed(body, &wholeBody);
    HttpReplyReader pieces;
    QByteArray piecesBody;
    pieces.feed(body.left(split), &piecesBody);
    check(pieces.feed(body.mid(split), &piecesBody) == fed, "a split changed the status");
    check(piecesBody == wholeBody, "a split changed the body");
    check(wholeBody.size() <= body.size(), "more body than bytes");
    const HttpReplyReader::Status end = whole.closed();
    check(end != HttpReplyReader::Status::NeedMore, "still reading after the close");
    check(fed == HttpReplyReader::Status::NeedMore || end == fed, "the close changed a settled reply");
    if (end == HttpReplyReader::Status::Done)
        check(whole.headComplete() && whole.statusCode() >= 200 && whole.statusCode() < 600, "done without a head");

    const QByteArray charset = charsetOf(contentType);
    check(charset.isEmpty() || contentType.contains(charset), "charset not from the header",
          QString::fromLatin1(contentType));

    const QString text = replyBodyText(body, contentType, cut);
    check(text.size() <= body.size(), "more characters than bytes", text);
    bool ascii = true;
    for (const char c : body)
        ascii = ascii && uchar(c) < 0x80;
    if (ascii)
        check(text == QString::fromLatin1(body), "plain ASCII changed", text);
    return 0;
}
