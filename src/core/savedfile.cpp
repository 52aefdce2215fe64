#include "core/savedfile.h"

#include "core/cp1252.h"
#include "core/identity.h"

#include <QList>

namespace corvane {

namespace {

constexpr int kLineCount = 21;
constexpr int kTextLimit = 255;

// Lines end at CR (an LF right after it belongs to the line end), so the bare LFs of the
// application text stay inside their line. A file without any CR was not written by us:
// its lines end at LF.
QList<QByteArray> splitLines(const QByteArray &bytes)
{
    QList<QByteArray> lines;
    const char end = bytes.contains('\r') ? '\r' : '\n';
    qsizetype at = 0;
    while (at < bytes.size() && lines.size() < kLineCount) {
        qsizetype stop = bytes.indexOf(end, at);
        if (stop < 0)
            stop = bytes.size();
        lines.append(bytes.mid(at, stop - at));
        at = stop + 1;
        if (end == '\r' && at < bytes.size() && bytes.at(at) == '\n')
            ++at;
    }
    return lines;
}

QString lineText(const QByteArray &line, int limit)
{
    QString text = decodeUtf8OrWindows1252(line).left(limit);
    // A character that does not fit goes whole: half of a surrogate pair would be saved as "?".
    if (text.size() == limit && limit > 0 && text.back().isHighSurrogate())
        text.chop(1);
    return text;
}

void readPositionInto(const QByteArray &line, int &position)
{
    // A line that does not convert leaves the position as it was.
    if (const std::optional<int> value = readPosition(decodeUtf8OrWindows1252(line)))
        position = *value;
}

// A value must never break the 21-line layout: every line break inside it becomes a bare LF.
QByteArray valueBytes(QString value)
{
    value.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    value.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return value.toUtf8();
}

} // namespace

void parseSavedFile(const QByteArray &bytes, Registration &entries)
{
    const QList<QByteArray> lines = splitLines(bytes);
    int *positions[] = {&entries.softwarePosition, &entries.osPosition, &entries.modelPosition,
                        &entries.plcPosition};
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        if (i < kFieldCount)
            entries.fields[i] = lineText(line, fieldLimit(i));
        else if (i < kFieldCount + 4)
            readPositionInto(line, *positions[i - kFieldCount]);
        else if (i == kFieldCount + 4)
            entries.app = lineText(line, kAppLimit);
        else if (i == kFieldCount + 5)
            entries.swVersion = lineText(line, kTextLimit);
        else
            entries.swName = lineText(line, kTextLimit);
    }
}

QByteArray serializeSavedFile(const Registration &entries)
{
    QByteArray bytes;
    const auto line = [&bytes](const QByteArray &value) {
        bytes += value;
        bytes += "\r\n";
    };
    for (const QString &field : entries.fields)
        line(valueBytes(field));
    for (const int position :
         {entries.softwarePosition, entries.osPosition, entries.modelPosition, entries.plcPosition})
        line(QByteArray::number(position));
    line(valueBytes(entries.app));
    line(valueBytes(entries.swVersion));
    line(valueBytes(entries.swName));
    return bytes;
}

std::optional<int> readPosition(const QString &line)
{
    qsizetype start = 0;
    while (start < line.size() && (line.at(start) == u' ' || line.at(start) == u'\t'))
        ++start;
    const LeadingNumber number = readLeadingNumber(QStringView(line).mid(start), true);
    if (number.length == 0)
        return 0;
    if (!number.value || *number.value < -32768 || *number.value > 32767)
        return std::nullopt;
    return int(*number.value);
}

} // namespace corvane
