#pragma once

#include "platform/platform.h"

#include <QPointer>

namespace corvane {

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
    int twipsPerPixelX() const override;
    int twipsPerPixelY() const override;
};

} // namespace corvane
