#include "ui/frmProgress.h"

#include "layout/twips.h"
#include "ui/windowhelpers.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace corvane {

ProgressBox::ProgressBox(QWidget *parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::Box);
    setLineWidth(1);
}

void ProgressBox::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    const QSize inner = contentsRect().size();
    if (m_canvas.size() == inner)
        return;
    QImage canvas(inner, QImage::Format_RGB32);
    canvas.fill(palette().color(QPalette::Window));
    QPainter(&canvas).drawImage(0, 0, m_canvas);
    m_canvas = canvas;
}

void ProgressBox::drawProgress(double f)
{
    // Outer width and height in whole twips, the rectangle clipped by the inner area.
    const int w = twipsFromPx(width());
    const int h = twipsFromPx(height());
    QPainter painter(&m_canvas);
    painter.fillRect(QRectF(0, 0, px(f * w), px(h)), QColor(0, 0, 255));
    update();
    // Drawings accumulate, so the bar shows the furthest one.
    const int percent = qBound(0, qRound(f * 100), 100);
    if (percent > m_percent) {
        m_percent = percent;
        // Screen readers hear the percentage as the bar's description.
        QAccessibleEvent change(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&change);
    }
}

void ProgressBox::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter(this).drawImage(contentsRect().topLeft(), m_canvas);
}

frmProgress::frmProgress(QWidget *owner)
    : QFrame(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("frmProgress"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QString());
    // No title bar: the raised border stands for the dialog frame.
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(2);
    setPalette(lightPalette());
    setBackground(this, kLightGrey);
    setFont(sansSerif(8.25));
    const int border = frameWidth();
    setFixedSize(px(6480) + 2 * border, px(780) + 2 * border);

    lblStatus = plainLabel(QStringLiteral("status"), this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setGeometry(rectTwips(120, 120, 6255, 270).translated(border, border));
    lblStatus->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblStatus->setFont(sansSerif(8.25, true));
    setTextColour(lblStatus, kPurple);

    picProgress = new ProgressBox(this);
    picProgress->setObjectName(QStringLiteral("picProgress"));
    picProgress->setGeometry(rectTwips(120, 360, 6255, 255).translated(border, border));

    tmrOnTop = new QTimer(this);
    tmrOnTop->setObjectName(QStringLiteral("tmrOnTop"));
    tmrOnTop->setInterval(150);
    connect(tmrOnTop, &QTimer::timeout, this, &frmProgress::bringToFront);
    tmrOnTop->start();

    // Centred over the main window; it has no frame but the border it draws.
    if (owner) {
        placeWindow(this, [owner](const QSize &outer) { return centredOver(owner, outer); }, QMargins());
    }
}

void frmProgress::showStep(double fraction)
{
    picProgress->drawProgress(fraction);
}

void frmProgress::stop()
{
    tmrOnTop->stop();
}

void frmProgress::setStatus(const QString &text)
{
    // The failure line ends with a carriage return, which separates it from what follows.
    QString shown = text;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    lblStatus->setText(shown);
    picProgress->setAccessibleName(shown);
    setAccessibleName(shown); // no title bar: the status line names the window
}

bool frmProgress::otherWindowOpen() const
{
    if (QApplication::activeModalWidget())
        return true;
    const QWidget *owner = parentWidget();
    const auto tops = QApplication::topLevelWidgets();
    return std::any_of(tops.cbegin(), tops.cend(), [this, owner](const QWidget *w) {
        return w != this && w != owner && w->isVisible() && w->windowType() != Qt::ToolTip;
    });
}

void frmProgress::bringToFront()
{
    // In front of the main window only. Any other window of ours open now (the outcome message,
    // the reply window) was opened after this one and stays above it: a raise here would put the
    // bar over its OK button on window managers that stack all of the main window's children as
    // equals.
    if (otherWindowOpen())
        return;
    ++m_raises;
    raise();
}

} // namespace corvane
