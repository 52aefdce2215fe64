#pragma once

#include "platform/printer.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class QPainter;
class QPrinter;

namespace corvane {

// The system's default printer through Qt, without a dialog. The document starts with the first
// printed line, which takes the default printer; the initial font is the system's fixed-pitch font
// at 12 points, Courier's pitch, so a page without any Courier family still reads like the Courier one.
// The lines are held until endDoc() and only then painted and spooled: Qt cannot cancel a CUPS
// job once its painter has begun (QPrinter::abort() does nothing there), so a print that fails
// half-way must never have reached the spooler.
class QtPrinter final : public Printer
{
public:
    QtPrinter();
    ~QtPrinter() override;

    QString fontName() const override;
    void setFontName(const QString &name) override;
    double fontSize() const override;
    void setFontSize(double points) override;
    QString font() const override;
    void setFont(const QString &font) override;
    int fontCount() const override;
    QString fonts(int index) const override;
    int lineWidth() const override;
    int pageLines() const override;
    bool printLine(const QString &text) override;
    bool endDoc() override;
    QString errorText() const override;

private:
    struct HeldLine
    {
        QFont font;
        QString text;
    };

    bool begin();
    bool paintHeldLines();
    QString printerName() const;

    QFont m_font;
    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<QPainter> m_painter;
    double m_y = 0;
    QString m_error;
    QList<HeldLine> m_lines;
    mutable QStringList m_families;     // filled on first use
};

} // namespace corvane
