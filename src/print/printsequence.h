#pragma once

#include "platform/printer.h"

#include <QStringList>

namespace corvane {

// Prints the page: records the font, prints the first line in the current font, re-applies the
// font, picks the first family beginning with "Courier" at 12 points, prints the rest (fitted to the
// printer's line width, see fitFaxLines), ends the document and restores the font when a Courier
// was used. On the first failure returns false with
// the printer's reason in `error`; the font is then left as it is.
bool printFaxPage(Printer &printer, const QStringList &pageLines, QString *error);

} // namespace corvane
