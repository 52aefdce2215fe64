#pragma once

#include "platform/platform.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace corvane::test {

// Records beeps and message boxes in the order they happen and answers as told.
class RecordingDialogs final : public Dialogs
{
public:
    struct Event
    {
        enum Kind { Beep, Box } kind = Beep;
        QString text;
        QString title;
        Icon icon = Icon::None;
        Buttons buttons = Buttons::Ok;
    };

    void setOwner(QObject *window) override { owner = window; }
    void beep() override;
    Answer messageBox(const QString &text, const QString &title, Icon icon, Buttons buttons) override;

    QObject *owner = nullptr;
    QList<Event> events;
    Answer answer = Answer::Ok;     // what every box answers
    // Runs inside each box, as a modal box would let events run; the test inspects state there.
    std::function<void(const Event &)> onBox;
    std::function<void()> onBeep;

    int beeps() const;
    QList<Event> boxes() const;
    // "beep", "box:<text>" per event, for checking order at a glance.
    QStringList trace() const;
    void clear() { events.clear(); }
};

class FakeVolumeLabels final : public VolumeLabels
{
public:
    std::optional<QString> label(QChar driveLetter) override;
    QHash<QChar, QString> labels;   // by upper-case letter
    QList<QChar> queried;
};

class RecordingClipboard final : public Clipboard
{
public:
    void clear() override;
    void setText(const QString &text) override;
    QStringList calls;  // "clear", "text:<text>"
    QString text;
};

class FixedClock final : public Clock
{
public:
    explicit FixedClock(QDateTime at = QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9))) : at(std::move(at)) {}
    QDateTime now() const override { return at; }
    QDateTime at;
};

class FakeScreen final : public Screen
{
public:
    explicit FakeScreen(int widthPx = 1024, int heightPx = 768) : widthPx(widthPx), heightPx(heightPx) {}
    QSize sizeTwips() const override { return {widthPx * 15, heightPx * 15}; }
    int twipsPerPixelY() const override { return 15; }
    int widthPx;
    int heightPx;
};

// A printer that records every call; fails on the operation named in failOn.
class RecordingPrinter final : public Printer
{
public:
    QString fontName() const override { return m_fontName; }
    void setFontName(const QString &name) override;
    double fontSize() const override { return m_fontSize; }
    void setFontSize(double points) override;
    QString font() const override;
    void setFont(const QString &font) override;
    int fontCount() const override { return int(families.size()); }
    QString fonts(int index) const override { return families.value(index); }
    int lineWidth() const override { return columns; }
    int pageLines() const override { return rows; }
    bool printLine(const QString &text) override;
    bool endDoc() override;
    QString errorText() const override { return error; }

    QStringList families = {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Serif")};
    QStringList calls;      // "fontName=...", "fontSize=...", "font=...", "line:<font>@<size>:<text>", "endDoc"
    QStringList lines;      // printed texts only
    int columns = 0;        // 0: width unknown, nothing is fitted
    int rows = 0;
    int failAtLine = -1;    // printLine number (0-based) that fails
    bool failEndDoc = false;
    QString error = QStringLiteral("The printer is out of paper");
    QString m_fontName = QStringLiteral("DejaVu Sans Mono");
    double m_fontSize = 10;
};

// A Platform made of the doubles above, owned together.
struct TestPlatform
{
    RecordingDialogs dialogs;
    FakeVolumeLabels volumeLabels;
    RecordingClipboard clipboard;
    FixedClock clock;
    FakeScreen screen;
    RecordingPrinter printer;   // every print goes to this one
    int printersOpened = 0;

    Platform platform();
};

} // namespace corvane::test
