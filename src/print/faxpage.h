#pragma once

#include "core/registration.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

namespace corvane {

// "mmm dd, yyyy" with the locale's abbreviated month name.
QString faxDate(const QDate &date, const QLocale &locale = QLocale::system());
// "hh:nn:ss am/pm" on the 12-hour clock.
QString faxTime(const QTime &time);

// The 34 lines of the page; line 1 (index 0) is the empty line printed before the font is chosen.
// Invisible format characters (bidi overrides, zero-width marks) are left out of every value: they
// would reorder or hide what the page shows.
// The captions are the window's (fieldCaptions()), printed in capitals; the values exactly as entered.
QStringList faxPageLines(const Registration &input, const QDateTime &printedAt,
                         const QLocale &locale = QLocale::system());

// The lines fitted to `columns` characters: a longer line goes on over the next lines, indented
// under its value (after the "CAPTION: " it starts with), broken at the last blank of the value
// that fits (the blank goes) or, with none, at the width. Only as many lines are added as keep the total within `maxLines`; what still does not
// fit stays at the end of its last line, to be cut by the page edge. Columns of 0: unchanged.
QStringList fitFaxLines(const QStringList &lines, int columns, int maxLines);

} // namespace corvane
