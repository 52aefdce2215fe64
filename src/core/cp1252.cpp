/*
 * Converts between QString and Windows-1252 bytes, and decodes bytes whose encoding is not known.
 * ASCII and 0xA0 to 0xFF have the same number in both sets, so only 0x80 to 0x9F go through the
 * kHigh table, by index when reading and by search when writing.
 */
#include "core/cp1252.h"

#include <QStringDecoder>
#include <QStringList>

namespace corvane {

namespace {

// 0x80..0x9F; 0 marks the five bytes Windows-1252 leaves undefined.
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

} // namespace

QString fromWindows1252(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Undefined bytes keep their Latin-1 meaning, as the common decoders do.
        text.append(b >= 0x80 && b <= 0x9F && kHigh[b - 0x80] ? QChar(kHigh[b - 0x80]) : QChar(b));
    }
    return text;
}

namespace {

// U+0080 to U+009F count as outside, since the table holds none of them.
bool inWindows1252(char16_t u)
{
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return true;
    for (const char16_t mapped : kHigh) {
        if (mapped && mapped == u)
            return true;
    }
    return false;
}

} // namespace

QStringList charactersOutsideWindows1252(const QString &text)
{
    QStringList found;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (inWindows1252(text.at(i).unicode()))
            continue;
        // A complete surrogate pair is taken as one character of two units; a lone surrogate is
        // reported by itself.
        const qsizetype length =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        const QString character = text.mid(i, length);
        if (!found.contains(character))
            found.append(character);
        // The loop's own increment covers the first unit, so only a pair needs the extra step.
        i += length - 1;
    }
    return found;
}

QByteArray toWindows1252(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            bytes.append(char(u));
            continue;
        }
        // Stays '?' unless the table has the character: U+20AC is found at k = 0 and becomes 0x80.
        char mapped = '?';
        for (int k = 0; k < 32; ++k) {
            if (kHigh[k] && kHigh[k] == u) {
                mapped = char(0x80 + k);
                break;
            }
        }
        // A surrogate pair is one character: one '?'.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        bytes.append(mapped);
    }
    return bytes;
}

QString decodeUtf8OrWindows1252(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder does its work in this conversion to QString, so hasError() means something only
    // afterwards.
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // A lone byte 0xE9 is not valid UTF-8 and is read here as U+00E9, while the pair 0xC3 0xA9
    // already gave that character above.
    return fromWindows1252(bytes);
}

} // namespace corvane
