// What we still read of a reply ourselves, after Qt has parsed it: the Content-Length check, the
// charset parameter and the body's text, for any header values and any body bytes.
//
// Input: the Content-Length value and the Content-Type value as two texts (fuzzinput.h), then the
// body's raw bytes. Bit 1 of the first byte says whether the body was cut at the keep limit.
#include "fuzzinput.h"
#include "net/replybody.h"

using namespace corvane;
using corvane::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const corvane::fuzz::Parts parts = corvane::fuzz::splitInput(data, size, 2);
    const QByteArray contentLength = parts.texts.value(0).toLatin1();
    const QByteArray contentType = parts.texts.value(1).toLatin1();
    const QByteArray &body = parts.rest;
    const bool cut = size > 0 && (data[0] & 2);

    if (contentLengthIsValid(contentLength, true)) {
        bool ok = false;
        const qint64 length = contentLength.trimmed().toLongLong(&ok);
        check(ok && length >= 0, "a length accepted that is no length", QString::fromLatin1(contentLength));
    }
    check(contentLengthIsValid(contentLength, false), "an absent length refused");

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
