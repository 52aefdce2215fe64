#include "qt/qtplatform.h"

#include "layout/twips.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QSpacerItem>
#include <QStorageInfo>
#include <QTextLayout>
#include <QTimer>
#include <QtMath>

#include <algorithm>

namespace corvane {

namespace {

// Room the window manager's title bar needs besides the title: its icon and buttons.
constexpr int kTitleBarExtraPx = 120;
// A run of text without a break opportunity wider than this cannot be wrapped by the box's label.
constexpr int kWidestUnbrokenRunPx = 480;

// Height in pixels the text takes when wrapped anywhere at `width` pixels, line by line as a plain
// text editor lays it out: fractional line heights add up, which whole-pixel metrics would lose.
qreal wrappedHeight(const QString &text, const QFont &font, qreal width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    qreal height = 0;
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            line.setLeadingIncluded(true);
            height += line.height();
        }
        layout.endLayout();
    }
    return height;
}

bool hasUnbreakableRun(const QString &text, const QFontMetrics &metrics)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList runs = text.split(blanks, Qt::SkipEmptyParts);
    return std::any_of(runs.cbegin(), runs.cend(),
                       [&](const QString &run) { return metrics.horizontalAdvance(run) > kWidestUnbrokenRunPx; });
}

// Shows the text in a read-only editor that wraps anywhere instead of the box's label, which wraps
// only at blanks: a request body has none and would run off the screen. The editor lets support
// select and copy the exact text.
void showWrappedAnywhere(QMessageBox &box, const QString &text)
{
    auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!label || !grid)
        return;
    int row = 0, column = 0, rows = 1, columns = 1;
    grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);

    auto *editor = new QPlainTextEdit(&box);
    editor->setObjectName(QStringLiteral("messageText"));
    editor->setPlainText(text);
    editor->setReadOnly(true);
    editor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    editor->setWordWrapMode(QTextOption::WrapAnywhere);
    editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    editor->setAccessibleName(box.windowTitle());

    const QScreen *screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
    const QSize available = screen ? screen->availableGeometry().size() : QSize(1024, 768);
    const QFontMetrics metrics(editor->font());
    const int width = qMin(available.width() * 3 / 5, 80 * metrics.averageCharWidth());
    // Tall enough for the whole text where the screen allows; the editor scrolls beyond that.
    const int border = 2 * (editor->frameWidth() + int(editor->document()->documentMargin()));
    const qreal textHeight = wrappedHeight(text, editor->font(), width - border - 2);
    const int height = qMin(available.height() * 2 / 5, qCeil(textHeight) + border + 2);
    editor->setMinimumSize(width, height);

    label->hide();
    grid->addWidget(editor, row, column, rows, columns);
}

} // namespace

void QtDialogs::setOwner(QObject *window)
{
    m_owner = window;
}

void QtDialogs::beep()
{
    QApplication::beep();
}

Dialogs::Answer QtDialogs::messageBox(const QString &text, const QString &title, Icon icon, Buttons buttons)
{
    // Over the program's window, even when another application has the focus; before that window
    // is shown (start-up's diagnostic boxes) on its own, in the middle of the screen. The parent
    // makes the box a transient of that window (xdg_toplevel.set_parent on Wayland), which KWin and
    // weston centre over it; mutter centres it once WaylandDialogs has marked it a dialog.
    auto *owner = qobject_cast<QWidget *>(m_owner.data());
    QMessageBox box(owner && owner->isVisible() ? owner : nullptr);
    // A window takes no palette or font from the window it belongs to: the box would wear the
    // desktop's (a dark theme's colours, its larger font) beside the program's own windows.
    if (owner) {
        box.setPalette(owner->palette());
        box.setFont(owner->font());
    }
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

    if (hasUnbreakableRun(shown, QFontMetrics(box.font())))
        showWrappedAnywhere(box, shown);
    // However short the text, the box is wide enough for its whole title.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout())) {
        const QFontMetrics titleMetrics(QFontDatabase::systemFont(QFontDatabase::TitleFont));
        const int titleWidth = titleMetrics.horizontalAdvance(title) + kTitleBarExtraPx;
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    // Once mapped, the box goes to the top of the program's windows: a raise of the progress window
    // the window manager handles late must not end up above it.
    QTimer::singleShot(0, &box, [&box] { box.raise(); });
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

int QtScreen::twipsPerPixelY() const
{
    return kTwipsPerPixel;
}

QByteArray preferredPlatform(const std::function<QByteArray(const char *)> &environment)
{
    if (!environment("QT_QPA_PLATFORM").isEmpty())
        return {};
    if (environment("XDG_SESSION_TYPE") != "wayland" || environment("DISPLAY").isEmpty())
        return {};
    const QByteArray desktops = environment("XDG_CURRENT_DESKTOP").toLower() + ':'
                                + environment("XDG_SESSION_DESKTOP").toLower();
    for (const QByteArray &desktop : desktops.split(':')) {
        if (desktop == "gnome" || desktop.startsWith("gnome-"))
            return QByteArrayLiteral("xcb");
    }
    return {};
}

} // namespace corvane
