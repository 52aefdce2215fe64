/*
 * Decodes the bytes of a reply body into text. replyBodyText follows the charset named in the
 * content type if it knows it, and otherwise leaves the choice between UTF-8 and Windows-1252 to
 * the bytes. A cut body needs care on both UTF-8 paths, since its last character may be
 * incomplete.
 */
#include "net/replybody.h"

#include "core/cp1252.h"

#include <QList>
#include <QStringDecoder>

#include <algorithm>

namespace corvane {

namespace {

// A body cut at the keep limit may end inside a UTF-8 sequence; that tail must not make the whole
// text count as invalid UTF-8.
QByteArray withoutIncompleteUtf8Tail(const QByteArray &bytes)
{
    qsizetype start = bytes.size();
    int continuation = 0;
    // A UTF-8 sequence has at most three continuation bytes (10xxxxxx), so three steps back are
    // enough to reach its lead byte.
    while (start > 0 && continuation < 3 && (static_cast<unsigned char>(bytes.at(start - 1)) & 0xC0) == 0x80) {
        --start;
        ++continuation;
    }
    if (start == 0)
        return bytes;
    const auto lead = static_cast<unsigned char>(bytes.at(start - 1));
    int expected = 1;
    if ((lead & 0xE0) == 0xC0)
        expected = 2;
    else if ((lead & 0xF0) == 0xE0)
        expected = 3;
    else if ((lead & 0xF8) == 0xF0)
        expected = 4;
    // For 41 E2 82, one continuation byte follows a lead that expects three bytes in all: 2 < 3,
    // so only 41 is kept. E2 82 AC is complete and stays.
    if (expected > 1 && continuation + 1 < expected)
        return bytes.left(start - 1);
    return bytes;
}

} // namespace

QByteArray charsetOf(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    // Part 0 is the media type, so parameters start at 1.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts.at(i).trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq < 0 || part.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = part.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

QString replyBodyText(const QByteArray &bytes, const QByteArray &contentType, bool cut)
{
    const QByteArray cs = charsetOf(contentType).toLower();
    if (cs == "utf-8" || cs == "utf8") {
        // With Default the decoder holds back an unfinished last sequence; Stateless turns it into
        // a replacement character.
        QStringDecoder utf8(QStringDecoder::Utf8,
                            cut ? QStringDecoder::Flag::Default : QStringDecoder::Flag::Stateless);
        return utf8.decode(bytes);
    }
    if (cs == "iso-8859-1" || cs == "latin1" || cs == "iso_8859-1" || cs == "windows-1252" || cs == "cp1252"
        || cs == "us-ascii" || cs == "ascii")
        return fromWindows1252(bytes);
    return decodeUtf8OrWindows1252(cut ? withoutIncompleteUtf8Tail(bytes) : bytes);
}

} // namespace corvane
