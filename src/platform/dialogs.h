#pragma once

#include <QObject>
#include <QString>

namespace corvane {

// Beeps and modal message boxes: the only way the program talks to the user besides its windows.
class Dialogs
{
public:
    enum class Icon { None, Information };
    enum class Buttons { Ok, OkCancel };
    enum class Answer { Ok, Cancel };

    virtual ~Dialogs() = default;
    // The window the boxes belong to: they open over it once it is shown.
    virtual void setOwner(QObject *window) = 0;
    virtual void beep() = 0;
    // Text may hold a lone carriage return as a line separator.
    virtual Answer messageBox(const QString &text, const QString &title, Icon icon, Buttons buttons) = 0;
};

} // namespace corvane
