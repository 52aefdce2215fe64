/*
 * Makes control characters visible in text and writes it to stderr one line at a time. Qt's
 * messages and the tool's own meet in logLine(), which escapes the whole text, so a line feed
 * inside a message cannot start a second log line.
 */
#include "log.h"

#include <QChar>

#include <cstdio>

namespace corvane::regserver {

QString escapeForLog(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is judged as one code point; an unpaired half keeps its own value and
        // is escaped below as Other_Surrogate.
        const char32_t c = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()
                               ? QChar::surrogateToUcs4(text[i], text[i + 1])
                               : text[i].unicode();
        const qsizetype length = c > 0xFFFF ? 2 : 1;
        if (c < 0x20) {
            out += QChar(char16_t(0x2400 + c));
        } else if (c == 0x7F) {
            // DEL needs its own case: 0x2400 + 0x7F would be U+247F, not its picture U+2421.
            out += QChar(char16_t(0x2421));
        } else if (QChar::category(c) == QChar::Other_Control || QChar::category(c) == QChar::Other_Format
                   || QChar::category(c) == QChar::Other_Surrogate) {
            out += QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
        } else {
            out += text.sliced(i, length);
        }
        i += length - 1;
    }
    return out;
}

void logLine(const QString &line)
{
    const QByteArray bytes = "regserver: " + escapeForLog(line).toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void installLogHandler()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) { logLine(message); });
}

} // namespace corvane::regserver
