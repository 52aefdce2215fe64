#include "print/faxpage.h"

namespace corvane {

namespace {

constexpr int kSliceLength = 50;
constexpr int kSliceCount = 5;

// Every text line starts with twelve blanks, not a margin: the page is plain text.
QString indented(const QString &text)
{
    return QString(12, QLatin1Char(' ')) + text;
}

// A value as the page shows it: without the characters that only steer how text is laid out.
QString printable(const QString &value)
{
    QString shown;
    shown.reserve(value.size());
    for (const QChar c : value) {
        if (c.category() != QChar::Other_Format)
            shown.append(c);
    }
    return shown;
}

// Where the value of "            CAPTION: value" starts, or the line's own indent.
qsizetype valueColumn(const QString &line)
{
    const qsizetype colon = line.indexOf(QLatin1String(": "));
    if (colon >= 0)
        return colon + 2;
    qsizetype blanks = 0;
    while (blanks < line.size() && line.at(blanks) == QLatin1Char(' '))
        ++blanks;
    return blanks;
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QString faxDate(const QDate &date, const QLocale &locale)
{
    // Only the month name comes from the locale; the digits stay ASCII so the fax reads the same
    // everywhere.
    return locale.monthName(date.month(), QLocale::ShortFormat) + QLatin1Char(' ') + twoDigits(date.day())
        + QStringLiteral(", ") + QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'));
}

QString faxTime(const QTime &time)
{
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return twoDigits(hour) + QLatin1Char(':') + twoDigits(time.minute()) + QLatin1Char(':')
        + twoDigits(time.second()) + (time.hour() < 12 ? QStringLiteral(" am") : QStringLiteral(" pm"));
}

QStringList faxPageLines(const Registration &input, const QDateTime &printedAt, const QLocale &locale)
{
    QStringList lines;
    lines.reserve(34);

    // The first line goes out in the printer's own font, before the Courier search.
    for (int i = 0; i < 4; ++i)
        lines.append(QString());
    const QString swName = printable(input.swName);
    lines.append(indented(QStringLiteral("** Corvane ") + swName + QStringLiteral(" Registration")));
    lines.append(indented(QStringLiteral("** Fax to (555) 010-4477")));
    lines.append(indented(QStringLiteral("** Printed on ") + faxDate(printedAt.date(), locale)
                          + QStringLiteral(" at ") + faxTime(printedAt.time()) + QLatin1Char('.')));
    lines.append(QString());

    for (int i = 0; i < kFieldCount; ++i)
        lines.append(indented(fieldCaptions()[i].toUpper() + QStringLiteral(": ") + printable(input.fields[i])));
    lines.append(indented(QStringLiteral("PRODUCT: ") + swName));
    lines.append(QString());

    lines.append(indented(QStringLiteral("WINDOWS VERSION: ") + printable(input.windows)));
    lines.append(indented(QStringLiteral("HMI VERSION: ") + printable(input.hmi)));
    lines.append(indented(QStringLiteral("PLC / CONTROLLER: ") + printable(input.plc)));
    lines.append(QString());

    lines.append(indented(QStringLiteral("APPLICATION INFO:")));
    // Cut by position only: words split at the boundary and line breaks stay in their slice.
    const QString app = printable(input.app).leftJustified(kSliceLength * kSliceCount, QLatin1Char(' '), true);
    for (int i = 0; i < kSliceCount; ++i)
        lines.append(indented(app.mid(i * kSliceLength, kSliceLength)));

    return lines;
}

QStringList fitFaxLines(const QStringList &lines, int columns, int maxLines)
{
    if (columns <= 0)
        return lines;
    qsizetype spare = qMax<qsizetype>(0, maxLines - lines.size());
    QStringList fitted;
    for (const QString &line : lines) {
        if (line.size() <= columns) {
            fitted.append(line);
            continue;
        }
        qsizetype valueStart = valueColumn(line);
        // Under the value, unless that leaves too little room: then at the page's own indent.
        constexpr qsizetype kLeastRoom = 10;
        const qsizetype indent = columns - valueStart >= kLeastRoom ? valueStart : qMin<qsizetype>(12, columns / 2);
        const QString margin(indent, QLatin1Char(' '));
        QString rest = line;
        QString head;
        qsizetype width = columns;
        while (rest.size() > width && spare > 0) {
            // At the last blank inside the value, which goes; a value without one is cut at the width.
            const qsizetype blank = rest.lastIndexOf(QLatin1Char(' '), width);
            const bool atBlank = blank > valueStart;
            fitted.append(head + rest.left(atBlank ? blank : width));
            rest = rest.mid(atBlank ? blank + 1 : width);
            head = margin;
            width = columns - indent;
            valueStart = 0;
            --spare;
        }
        fitted.append(head + rest);
    }
    return fitted;
}

} // namespace corvane
