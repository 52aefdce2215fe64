/*
 * Stands in for the platform's services in tests: calls are logged in lists, and the answers come
 * from fields the test sets. platform() hands out pointers to the members of its TestPlatform,
 * which must therefore outlive the Platform and the printers opened through it. Each opened
 * printer forwards to the one shared recording.
 */
#include "doubles.h"

#include <algorithm>
#include <memory>

namespace corvane::test {

void RecordingDialogs::beep()
{
    events.append({Event::Beep, {}, {}, Icon::None, Buttons::Ok});
    if (onBeep)
        onBeep();
}

Dialogs::Answer RecordingDialogs::messageBox(const QString &text, const QString &title, Icon icon, Buttons buttons)
{
    events.append({Event::Box, text, title, icon, buttons});
    // The event is appended first, so the callback already finds it in events.
    if (onBox)
        onBox(events.last());
    // A box with nothing but an Ok button can only return Ok; the preset answer serves boxes that
    // offer a choice.
    return buttons == Buttons::Ok ? Answer::Ok : answer;
}

int RecordingDialogs::beeps() const
{
    return int(std::count_if(events.begin(), events.end(), [](const Event &e) { return e.kind == Event::Beep; }));
}

QList<RecordingDialogs::Event> RecordingDialogs::boxes() const
{
    QList<Event> result;
    for (const Event &e : events)
        if (e.kind == Event::Box)
            result.append(e);
    return result;
}

QStringList RecordingDialogs::trace() const
{
    QStringList result;
    for (const Event &e : events)
        result.append(e.kind == Event::Beep ? QStringLiteral("beep") : QStringLiteral("box:") + e.text);
    return result;
}

std::optional<QString> FakeVolumeLabels::label(QChar driveLetter)
{
    // The letter is logged as it was asked for, while the lookup ignores case: 'c' is recorded as
    // 'c' and finds the label stored under 'C'.
    queried.append(driveLetter);
    const auto it = labels.constFind(driveLetter.toUpper());
    if (it == labels.constEnd())
        return std::nullopt;
    return *it;
}

void RecordingClipboard::clear()
{
    calls.append(QStringLiteral("clear"));
    text.clear();
}

void RecordingClipboard::setText(const QString &t)
{
    calls.append(QStringLiteral("text:") + t);
    text = t;
}

void RecordingPrinter::setFontName(const QString &name)
{
    calls.append(QStringLiteral("fontName=") + name);
    m_fontName = name;
}

void RecordingPrinter::setFontSize(double points)
{
    calls.append(QStringLiteral("fontSize=") + QString::number(points));
    m_fontSize = points;
}

QString RecordingPrinter::font() const
{
    // With the defaults this gives "DejaVu Sans Mono,10", the form that setFont() takes apart
    // again.
    return m_fontName + QLatin1Char(',') + QString::number(m_fontSize);
}

void RecordingPrinter::setFont(const QString &font)
{
    calls.append(QStringLiteral("font=") + font);
    // An empty string is logged but leaves the font as it was.
    if (font.isEmpty())
        return;
    // Splitting at the last comma keeps commas within the name: "A,B,12" gives "A,B" and 12.
    const int comma = font.lastIndexOf(QLatin1Char(','));
    m_fontName = font.left(comma);
    m_fontSize = font.mid(comma + 1).toDouble();
}

bool RecordingPrinter::printLine(const QString &text)
{
    // The count of printed lines is the index of the next one: failAtLine 2 lets two lines through
    // and refuses the third. A refused line is not recorded, so trying again fails too, and -1
    // never matches.
    if (failAtLine == int(lines.size()))
        return false;
    calls.append(QStringLiteral("line:%1@%2:%3").arg(m_fontName).arg(m_fontSize).arg(text));
    lines.append(text);
    return true;
}

bool RecordingPrinter::endDoc()
{
    if (failEndDoc)
        return false;
    calls.append(QStringLiteral("endDoc"));
    return true;
}

namespace {

// Hands the window a printer it may destroy while the test keeps the recording.
class ForwardingPrinter final : public Printer
{
public:
    explicit ForwardingPrinter(RecordingPrinter &target) : t(target) {}
    QString fontName() const override { return t.fontName(); }
    void setFontName(const QString &name) override { t.setFontName(name); }
    double fontSize() const override { return t.fontSize(); }
    void setFontSize(double points) override { t.setFontSize(points); }
    QString font() const override { return t.font(); }
    void setFont(const QString &font) override { t.setFont(font); }
    int fontCount() const override { return t.fontCount(); }
    QString fonts(int index) const override { return t.fonts(index); }
    int lineWidth() const override { return t.lineWidth(); }
    int pageLines() const override { return t.pageLines(); }
    bool printLine(const QString &text) override { return t.printLine(text); }
    bool endDoc() override { return t.endDoc(); }
    QString errorText() const override { return t.errorText(); }

private:
    RecordingPrinter &t;
};

} // namespace

Platform TestPlatform::platform()
{
    Platform p;
    p.dialogs = &dialogs;
    p.volumeLabels = &volumeLabels;
    p.clipboard = &clipboard;
    p.clock = &clock;
    p.screen = &screen;
    // The caller owns the forwarder and may destroy it at will; calls from several print runs end
    // up in the same lists, and printersOpened tells how many printers were asked for.
    p.openPrinter = [this]() -> std::unique_ptr<Printer> {
        ++printersOpened;
        return std::make_unique<ForwardingPrinter>(printer);
    };
    return p;
}

} // namespace corvane::test
