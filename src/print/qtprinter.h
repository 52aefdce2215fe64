#pragma once

#include "platform/printer.h"

#include <QFont>
#include <QString>
#include <memory>

class QPainter;
class QPrinter;

namespace corvane {

// The system's default printer through Qt, without a dialog. The document starts with the first
// printed line; its initial font is the system's fixed-pitch font.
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
    bool printLine(const QString &text) override;
    bool endDoc() override;
    QString errorText() const override;

private:
    bool begin();

    QFont m_font;
    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<QPainter> m_painter;
    double m_y = 0;
    QString m_error;
};

} // namespace corvane
