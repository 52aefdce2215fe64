#pragma once

#include "core/record.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

namespace corvane {

struct FaxInput
{
    QString swName;
    FieldTexts captions;    // the field labels as shown; printed in capitals
    FieldTexts fields;      // printed exactly as entered
    QString windows;        // selected entries; empty when nothing is selected
    QString hmi;
    QString plc;
    QString app;
};

// "mmm dd, yyyy" with the locale's abbreviated month name.
QString faxDate(const QDate &date, const QLocale &locale = QLocale::system());
// "hh:nn:ss am/pm" on the 12-hour clock.
QString faxTime(const QTime &time);

// The 34 lines of the page; line 1 (index 0) is the empty line printed before the font is chosen.
QStringList faxPageLines(const FaxInput &input, const QDateTime &printedAt,
                         const QLocale &locale = QLocale::system());

} // namespace corvane
