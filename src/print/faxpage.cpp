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

QStringList faxPageLines(const FaxInput &input, const QDateTime &printedAt, const QLocale &locale)
{
    QStringList lines;
    lines.reserve(34);

    // The first line goes out in the printer's own font, before the Courier search.
    for (int i = 0; i < 4; ++i)
        lines.append(QString());
    lines.append(indented(QStringLiteral("** Corvane ") + input.swName + QStringLiteral(" Registration")));
    lines.append(indented(QStringLiteral("** Fax to (555) 010-4477")));
    lines.append(indented(QStringLiteral("** Printed on ") + faxDate(printedAt.date(), locale)
                          + QStringLiteral(" at ") + faxTime(printedAt.time()) + QLatin1Char('.')));
    lines.append(QString());

    for (int i = 0; i < kFieldCount; ++i)
        lines.append(indented(input.captions[i].toUpper() + QStringLiteral(": ") + input.fields[i]));
    lines.append(indented(QStringLiteral("PRODUCT: ") + input.swName));
    lines.append(QString());

    lines.append(indented(QStringLiteral("WINDOWS VERSION: ") + input.windows));
    lines.append(indented(QStringLiteral("HMI VERSION: ") + input.hmi));
    lines.append(indented(QStringLiteral("PLC / CONTROLLER: ") + input.plc));
    lines.append(QString());

    lines.append(indented(QStringLiteral("APPLICATION INFO:")));
    // Cut by position only: words split at the boundary and line breaks stay in their slice.
    const QString app = input.app.leftJustified(kSliceLength * kSliceCount, QLatin1Char(' '), true);
    for (int i = 0; i < kSliceCount; ++i)
        lines.append(indented(app.mid(i * kSliceLength, kSliceLength)));

    return lines;
}

} // namespace corvane
