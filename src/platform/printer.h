#pragma once

#include <QString>

namespace corvane {

// The default printer as the fax form needs it: fonts, one line after another, end of document.
// Operations that can fail return false; errorText() then says why in words a user can act on.
class Printer
{
public:
    virtual ~Printer() = default;

    virtual QString fontName() const = 0;
    virtual void setFontName(const QString &name) = 0;
    virtual double fontSize() const = 0;
    virtual void setFontSize(double points) = 0;
    // The whole current font as text; setting it from such a text restores it.
    virtual QString font() const = 0;
    virtual void setFont(const QString &font) = 0;
    virtual int fontCount() const = 0;
    virtual QString fonts(int index) const = 0;
    // How many characters of the current font fit across the printable width, and how many of its
    // lines down one page; 0 while not known (before the document has begun).
    virtual int lineWidth() const = 0;
    virtual int pageLines() const = 0;

    // Prints one line at the left edge and moves down one line of the current font.
    // An empty text prints an empty line.
    virtual bool printLine(const QString &text) = 0;
    virtual bool endDoc() = 0;
    virtual QString errorText() const = 0;
};

} // namespace corvane
