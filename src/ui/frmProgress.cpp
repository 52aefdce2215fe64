#include "ui/frmProgress.h"

#include "platform/twips.h"
#include "ui/windows.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>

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
}

int ProgressBox::blueWidth() const
{
    if (m_canvas.isNull())
        return 0;
    const int y = m_canvas.height() / 2;
    int x = 0;
    while (x < m_canvas.width() && m_canvas.pixelColor(x, y) == QColor(0, 0, 255))
        ++x;
    return x;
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
    tmrOnTop->setInterval(150);
    connect(tmrOnTop, &QTimer::timeout, this, &frmProgress::bringToFront);
    tmrOnTop->start();

    if (owner) {
        const OuterGeometry o = outerGeometry(owner);
        const double w = twipsFromPx(width());
        const double h = twipsFromPx(height());
        moveOuterTo(this, o.left + (o.width - w) / 2, o.top + (o.height - h) / 2);
    }
}

void frmProgress::setStatus(const QString &text)
{
    // The failure line ends with a carriage return, which separates it from what follows.
    QString shown = text;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    lblStatus->setText(shown);
}

void frmProgress::bringToFront()
{
    ++m_raises;
    raise();
}

} // namespace corvane
