#include "qt/qtprinter.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace corvane {

namespace {

// A printed line stays one line: tabs and line breaks inside it show as blanks.
QString oneLine(QString text)
{
    for (QChar &c : text) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    return text;
}

QString stateText(QPrinter::PrinterState state)
{
    switch (state) {
    case QPrinter::Idle:
        return QStringLiteral("idle");
    case QPrinter::Active:
        return QStringLiteral("active");
    case QPrinter::Aborted:
        return QStringLiteral("aborted");
    case QPrinter::Error:
        return QStringLiteral("error");
    }
    return QStringLiteral("unknown");
}

QString stateOf(const QString &printerName)
{
    return stateText(QPrinterInfo::printerInfo(printerName).state());
}

} // namespace

QtPrinter::QtPrinter()
    : m_font(QFontDatabase::systemFont(QFontDatabase::FixedFont))
{
    // The system's fixed font is a screen size (9 points here): too small once faxed.
    m_font.setPointSizeF(12);
}

QtPrinter::~QtPrinter() = default;

QString QtPrinter::fontName() const
{
    return m_font.family();
}

void QtPrinter::setFontName(const QString &name)
{
    m_font.setFamily(name);
}

double QtPrinter::fontSize() const
{
    // A font given in pixels has no point size of its own; ask what it resolves to.
    return m_font.pointSizeF() > 0 ? m_font.pointSizeF() : QFontInfo(m_font).pointSizeF();
}

void QtPrinter::setFontSize(double points)
{
    if (points > 0)
        m_font.setPointSizeF(points);
}

QString QtPrinter::font() const
{
    return m_font.toString();
}

void QtPrinter::setFont(const QString &font)
{
    if (font.isEmpty())
        return;
    QFont parsed;
    if (parsed.fromString(font))
        m_font = parsed;
}

int QtPrinter::fontCount() const
{
    if (m_families.isEmpty())
        m_families = QFontDatabase::families();
    return int(m_families.size());
}

QString QtPrinter::fonts(int index) const
{
    if (m_families.isEmpty())
        m_families = QFontDatabase::families();
    return m_families.value(index);
}

int QtPrinter::lineWidth() const
{
    if (!m_printer)
        return 0;
    // For a fixed-pitch font every character is this wide; for another, a wide one keeps it safe.
    const double width = QFontMetricsF(m_font, m_printer.get()).horizontalAdvance(QLatin1Char('M'));
    return width > 0 ? int(m_printer->width() / width) : 0;
}

int QtPrinter::pageLines() const
{
    if (!m_printer)
        return 0;
    const double spacing = QFontMetricsF(m_font, m_printer.get()).lineSpacing();
    return spacing > 0 ? int(m_printer->height() / spacing) : 0;
}

bool QtPrinter::printLine(const QString &text)
{
    if (!m_printer && !begin())
        return false;
    m_lines.append({m_font, oneLine(text)});
    return true;
}

bool QtPrinter::endDoc()
{
    // Nothing printed: there is no document to send.
    if (!m_printer)
        return true;
    const bool sent = paintHeldLines();
    m_lines.clear();
    m_painter.reset();
    m_printer.reset();
    return sent;
}

QString QtPrinter::errorText() const
{
    return m_error;
}

bool QtPrinter::begin()
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
        // Qt gives no reason of its own here, so the words are ours.
        m_error = QStringLiteral("No default printer is set up, or the printing service is not running. "
                                 "Set up a printer in the system settings, make it the default "
                                 "printer and print again.");
        return false;
    }
    auto printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    if (!printer->isValid()) {
        m_error = QStringLiteral("The default printer \"%1\" cannot be used (state: %2). "
                                 "Check the printer in the system settings and print again.")
                      .arg(info.printerName(), stateText(info.state()));
        return false;
    }
    // A PDF queue names its file after the document.
    printer->setDocName(QStringLiteral("Corvane registration form"));
    m_printer = std::move(printer);
    m_error.clear();
    return true;
}

bool QtPrinter::paintHeldLines()
{
    m_painter = std::make_unique<QPainter>();
    if (!m_painter->begin(m_printer.get())) {
        m_error = QStringLiteral("The printer \"%1\" could not start the document (state: %2). "
                                 "Check that the printer is ready and print again.")
                      .arg(printerName(), stateOf(printerName()));
        return false;
    }

    // The painter's origin is the top left of the printable area.
    const double pageHeight = m_printer->height();
    m_y = 0;
    for (const HeldLine &line : std::as_const(m_lines)) {
        const QFontMetricsF metrics(line.font, m_printer.get());
        if (m_y > 0 && m_y + metrics.height() > pageHeight) {
            if (!m_printer->newPage()) {
                m_error = QStringLiteral("The printer \"%1\" could not start a new page (state: %2).")
                              .arg(printerName(), stateOf(printerName()));
                // Cancels where the engine can; the PDF engine behind CUPS never fails here.
                m_printer->abort();
                return false;
            }
            m_y = 0;
        }
        m_painter->setFont(line.font);
        m_painter->drawText(QPointF(0, m_y + metrics.ascent()), line.text);
        m_y += metrics.lineSpacing();
    }

    if (!m_painter->end()) {
        m_error = QStringLiteral("The printer \"%1\" could not finish the document (state: %2). "
                                 "Check the printer's queue and print again.")
                      .arg(printerName(), stateOf(printerName()));
        return false;
    }
    return true;
}

QString QtPrinter::printerName() const
{
    return m_printer ? m_printer->printerName() : QString();
}

} // namespace corvane
