#include "ui/windowhelpers.h"

#include "layout/twips.h"
#include "layout/layout.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QWidget>

// The resources live in this static library; the linker keeps them only when asked by name.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace corvane {

QIcon applicationIcon()
{
    initResources();
    // Named as PNG, so no image plugin is loaded to guess the format.
    QIcon icon;
    for (const char *size : {"16", "32", "48"})
        icon.addPixmap(QPixmap(QStringLiteral(":/icons/corvane-register-%1.png").arg(QLatin1String(size)), "PNG"));
    return icon;
}

QFont sansSerif(double points, bool bold)
{
    // Liberation Sans keeps the narrow metrics the layout was drawn for where MS Sans Serif is missing;
    // asking for a missing family first costs a fallback search for every font.
    static const bool haveMsSansSerif = QFontDatabase::hasFamily(QStringLiteral("MS Sans Serif"));
    QFont font;
    font.setFamilies(haveMsSansSerif ? QStringList{QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans")}
                                     : QStringList{QStringLiteral("Liberation Sans")});
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::Text, colour);
    widget->setPalette(p);
}

void setBackground(QWidget *widget, const QColor &colour)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, colour);
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QSize clientSizeForOuter(int widthTwips, int heightTwips)
{
    return {px(widthTwips - kNominalFrameWidthTwips), px(heightTwips - kNominalFrameHeightTwips)};
}

void setFixedOuterSize(QWidget *window, int widthTwips, int heightTwips)
{
    window->setFixedSize(clientSizeForOuter(widthTwips, heightTwips));
}

QMargins realFrame(const QWidget *window)
{
    if (!window->isVisible())
        return {};
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

QRect availableArea(const QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 640, 480);
}

QPoint centredOver(const QWidget *owner, const QSize &outer)
{
    const QRect o = owner->frameGeometry();
    const QPointF at = centredTwips(QRectF(twipsFromPx(o.x()), twipsFromPx(o.y()), twipsFromPx(o.width()),
                                           twipsFromPx(o.height())),
                                    QSizeF(twipsFromPx(outer.width()), twipsFromPx(outer.height())));
    return {px(at.x()), px(at.y())};
}

QMargins frameEstimate(const QWidget *owner)
{
    const QMargins frame = owner ? realFrame(owner) : QMargins();
    return frame.isNull() ? kNominalFrame : frame;
}

namespace {

// Places a window with an estimated frame, and once more with the real one when the window
// manager has framed it. Lives as the window's child until then.
class FramePlacer final : public QObject
{
public:
    FramePlacer(QWidget *window, Placement where, QMargins estimate, bool mayShrink)
        : QObject(window)
        , m_window(window)
        , m_where(std::move(where))
        , m_estimate(estimate)
        , m_mayShrink(mayShrink)
    {
        apply(m_estimate);
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (watched == m_window && !m_pending
            && (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize)) {
            m_pending = true;
            QTimer::singleShot(0, this, &FramePlacer::check);
        }
        return false;
    }

private:
    void check()
    {
        m_pending = false;
        const QMargins frame = realFrame(m_window);
        if (frame.isNull())
            return; // not framed yet, or never (no window manager, no frame)
        m_window->removeEventFilter(this);
        if (frame != m_estimate)
            apply(frame);
        deleteLater();
    }

    void apply(const QMargins &frame)
    {
        const QSize outer = m_window->size().grownBy(frame);
        const int vertical = frame.top() + frame.bottom();
        const int minimum = m_mayShrink ? m_window->minimumHeight() + vertical : -1;
        const QRect placed = keepOnScreen(QRect(m_where(outer), outer), availableArea(m_window), minimum);
        if (placed.height() != outer.height())
            m_window->resize(m_window->width(), placed.height() - vertical);
        m_window->move(placed.topLeft());
    }

    QWidget *m_window;
    Placement m_where;
    QMargins m_estimate;
    bool m_mayShrink;
    bool m_pending = false;
};

// A tool tip of our own: Qt's hides at the key release that follows the refused key press.
class HintLabel final : public QLabel
{
public:
    explicit HintLabel(QWidget *owner)
        : QLabel(owner, Qt::ToolTip | Qt::FramelessWindowHint)
    {
        setObjectName(QStringLiteral("lblHint"));
        setTextFormat(Qt::PlainText);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setMargin(3);
        setPalette(lightPalette());
        setForegroundRole(QPalette::ToolTipText);
        setBackgroundRole(QPalette::ToolTipBase);
        setAutoFillBackground(true);
        m_timer.setParent(this);
        m_timer.setObjectName(QStringLiteral("hintTimer"));
        m_timer.setSingleShot(true);
        m_timer.setInterval(2500);
        connect(&m_timer, &QTimer::timeout, this, &QWidget::hide);
    }

    void showAt(QWidget *field, const QString &text)
    {
        setFont(field->font());
        setText(text);
        adjustSize();
        move(field->mapToGlobal(QPoint(0, field->height() + 2)));
        show();
        raise();
        m_timer.start();
    }

private:
    QTimer m_timer;
};

// Puts the light palette back on a list's drop-down as it opens.
class LightPopupKeeper final : public QObject
{
public:
    explicit LightPopupKeeper(QWidget *popup)
        : QObject(popup)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            static_cast<QWidget *>(watched)->setPalette(lightPalette());
        return false;
    }
};

} // namespace

void placeWindow(QWidget *window, Placement where, QMargins estimate, bool mayShrink)
{
    new FramePlacer(window, std::move(where), estimate, mayShrink);
}

QPalette lightPalette()
{
    // Black on light grey windows and white fields, as the classic scheme the colours were chosen on.
    const QColor face(240, 240, 240);
    QPalette p(Qt::black, face, Qt::white, QColor(160, 160, 160), QColor(200, 200, 200), Qt::black, Qt::white,
               Qt::white, face);
    p.setColor(QPalette::ButtonText, Qt::black);
    p.setColor(QPalette::Shadow, QColor(105, 105, 105));
    p.setColor(QPalette::AlternateBase, QColor(245, 245, 245));
    p.setColor(QPalette::Highlight, QColor(0, 90, 170));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(255, 255, 225));
    p.setColor(QPalette::ToolTipText, Qt::black);
    p.setColor(QPalette::PlaceholderText, QColor(100, 100, 100));
    p.setColor(QPalette::Link, kDarkBlue);
    p.setColor(QPalette::LinkVisited, kPurple);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(110, 110, 110));
    return p;
}

void keepLightPopup(QComboBox *list)
{
    // view() makes the drop-down's container. The list gives that window the desktop's menu
    // palette again whenever its own palette or style changes, and a style that draws the rows as
    // menu items fills in every colour the view does not set itself from the menu palette: so the
    // view gets the light palette of its own, and the container gets it back each time it opens.
    QAbstractItemView *view = list->view();
    view->setPalette(lightPalette());
    QWidget *popup = view->window();
    if (popup == list->window())
        return;
    popup->setPalette(lightPalette());
    popup->installEventFilter(new LightPopupKeeper(popup));
}

void showHint(QWidget *field, const QString &text)
{
    QWidget *window = field->window();
    auto *hint = window->findChild<HintLabel *>(QStringLiteral("lblHint"), Qt::FindDirectChildrenOnly);
    if (!hint)
        hint = new HintLabel(window);
    hint->showAt(field, text);
}

} // namespace corvane
