#pragma once

#include "platform/platform.h"

#include <QByteArray>
#include <QPointer>

#include <functional>

namespace corvane {

// Boxes wear their owner's palette, as the program's windows keep theirs whatever the desktop's
// theme.
class QtDialogs final : public Dialogs
{
public:
    void setOwner(QObject *window) override;
    void beep() override;
    Answer messageBox(const QString &text, const QString &title, Icon icon, Buttons buttons) override;

private:
    QPointer<QObject> m_owner;
};

// Drive letter X is the volume mounted at /mnt/x.
class MountVolumeLabels final : public VolumeLabels
{
public:
    explicit MountVolumeLabels(QString mountBase = QStringLiteral("/mnt"));
    std::optional<QString> label(QChar driveLetter) override;

private:
    QString m_mountBase;
};

class QtClipboard final : public Clipboard
{
public:
    void clear() override;
    void setText(const QString &text) override;
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
};

class QtScreen final : public Screen
{
public:
    QSize sizeTwips() const override;
    int twipsPerPixelY() const override;
};

// The Qt platform to ask for before QApplication starts, or empty for Qt's own choice. On a GNOME
// Wayland session the program runs on Xwayland, as it was drawn for X11 (a native Wayland client
// of mutter draws its own title bar, and its boxes are over the main window only through
// WaylandDialogs); a platform the user names in QT_QPA_PLATFORM is always kept. `environment` reads
// one variable.
QByteArray preferredPlatform(const std::function<QByteArray(const char *)> &environment);

} // namespace corvane
