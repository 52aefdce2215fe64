#include "print/printsequence.h"

#include "print/faxpage.h"

#include <QtMath>

namespace corvane {

bool printFaxPage(Printer &printer, const QStringList &pageLines, QString *error)
{
    const auto fail = [&] {
        if (error)
            *error = printer.errorText();
        return false;
    };

    bool fontFound = false;
    const QString savedFontName = printer.fontName();
    const int savedFontSize = qRound(printer.fontSize());

    // The first line goes out in whatever font the printer has.
    if (!printer.printLine(pageLines.value(0)))
        return fail();

    const QString currentFont = printer.font();
    printer.setFont(QString());
    printer.setFont(currentFont);

    const int count = printer.fontCount();
    for (int i = 0; i < count; ++i) {
        const QString family = printer.fonts(i);
        // Case matters: "courier new" is some other family.
        if (family.left(7) == QLatin1String("Courier")) {
            printer.setFontName(family);
            printer.setFontSize(12);
            fontFound = true;
            break;
        }
    }

    // A value wider than the page goes on over the next lines, as long as the page has room.
    const QStringList body = fitFaxLines(pageLines.mid(1), printer.lineWidth(), printer.pageLines() - 1);
    for (const QString &line : body) {
        if (!printer.printLine(line))
            return fail();
    }
    if (!printer.endDoc())
        return fail();

    if (fontFound) {
        printer.setFontName(savedFontName);
        printer.setFontSize(savedFontSize);
    }
    return true;
}

} // namespace corvane
