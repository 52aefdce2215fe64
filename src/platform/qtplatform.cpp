#include "platform/qtplatform.h"

#include "platform/twips.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStorageInfo>

namespace corvane {

void QtDialogs::beep()
{
    QApplication::beep();
}

Dialogs::Answer QtDialogs::messageBox(const QString &text, const QString &title, Icon icon, Buttons buttons)
{
    // Over the program's window even when another application has the focus.
    QWidget *parent = QApplication::activeWindow();
    if (!parent) {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->objectName() == QLatin1String("frmRegister"))
                parent = w;
        }
    }
    QMessageBox box(parent);
    box.setWindowTitle(title);
    // Texts can carry a server's reply or a saved entry: never let them become markup.
    box.setTextFormat(Qt::PlainText);
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    box.setText(shown);
    box.setIcon(icon == Icon::Information ? QMessageBox::Information : QMessageBox::NoIcon);
    if (buttons == Buttons::OkCancel) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
}

MountVolumeLabels::MountVolumeLabels(QString mountBase)
    : m_mountBase(std::move(mountBase))
{
}

std::optional<QString> MountVolumeLabels::label(QChar driveLetter)
{
    // Only a plain letter names a drive; anything else must not become part of a path.
    const char16_t c = driveLetter.toLower().unicode();
    if (c < u'a' || c > u'z')
        return std::nullopt;
    const QString path = QDir(m_mountBase).filePath(QString(QChar(c)));
    QStorageInfo storage(path);
    if (!storage.isValid() || !storage.isReady())
        return std::nullopt;
    // A folder that is not itself a mount point reports the volume that contains it.
    if (QDir::cleanPath(storage.rootPath()) != QDir::cleanPath(path))
        return std::nullopt;
    const QString name = storage.name();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

void QtClipboard::clear()
{
    QGuiApplication::clipboard()->clear();
}

void QtClipboard::setText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

QSize QtScreen::sizeTwips() const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QSize px = screen ? screen->geometry().size() : QSize(640, 480);
    return {px.width() * kTwipsPerPixel, px.height() * kTwipsPerPixel};
}

int QtScreen::twipsPerPixelX() const
{
    return kTwipsPerPixel;
}

int QtScreen::twipsPerPixelY() const
{
    return kTwipsPerPixel;
}

} // namespace corvane
