#pragma once

// Turns one fuzz input into several texts, so that seeds stay readable files.
//
// The first byte picks the decoding. Even: the rest is split at NUL bytes and each part read as
// UTF-8 (what a command line or a file gives). Odd: the rest is read as UTF-16LE code units and
// split at U+FFFF, so any QChar, lone surrogates and NUL included, can reach the code. After
// `count` texts the remaining bytes are handed over raw (a file's contents).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>

namespace corvane::fuzz {

struct Parts
{
    bool utf16 = false;
    QStringList texts;  // always `count` of them, empty when the input ends sooner
    QByteArray rest;    // the raw bytes after the last separator
};

inline QString decode(const QByteArray &bytes, bool utf16)
{
    if (!utf16)
        return QString::fromUtf8(bytes);
    QString text;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text.append(QChar(char16_t(uint8_t(bytes.at(i)) | (uint8_t(bytes.at(i + 1)) << 8))));
    return text;
}

inline Parts splitInput(const uint8_t *data, size_t size, int count)
{
    Parts parts;
    if (size == 0) {
        for (int i = 0; i < count; ++i)
            parts.texts.append(QString());
        return parts;
    }
    parts.utf16 = data[0] & 1;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const qsizetype step = parts.utf16 ? 2 : 1;
    qsizetype start = 0;
    qsizetype at = 0;
    while (parts.texts.size() < count && at + step <= bytes.size()) {
        const bool separator = parts.utf16 ? (uint8_t(bytes.at(at)) == 0xFF && uint8_t(bytes.at(at + 1)) == 0xFF)
                                           : bytes.at(at) == '\0';
        if (separator) {
            parts.texts.append(decode(bytes.mid(start, at - start), parts.utf16));
            start = at + step;
        }
        at += step;
    }
    if (parts.texts.size() < count) {
        // No more separators: the remaining bytes are the next text, the others stay empty.
        parts.texts.append(decode(bytes.mid(start), parts.utf16));
        start = bytes.size();
        while (parts.texts.size() < count)
            parts.texts.append(QString());
    }
    parts.rest = bytes.mid(start);
    return parts;
}

// A finding: say what broke and stop, so libFuzzer keeps the input.
[[noreturn]] inline void fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "FUZZ INVARIANT BROKEN: %s %s\n", what, qPrintable(detail.left(400)));
    std::abort();
}

inline void check(bool condition, const char *what, const QString &detail = QString())
{
    if (!condition)
        fail(what, detail);
}

} // namespace corvane::fuzz
