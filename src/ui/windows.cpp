#include "ui/windows.h"

#include "platform/twips.h"

#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace corvane {

QIcon applicationIcon()
{
    QIcon icon;
    for (const char *size : {"16", "32", "48"})
        icon.addFile(QStringLiteral(":/icons/corvane-register-%1.png").arg(QLatin1String(size)));
    return icon;
}

QFont sansSerif(double points, bool bold)
{
    QFont font;
    // Liberation Sans keeps the narrow metrics the layout was drawn for where MS Sans Serif is missing.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans")});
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

QSize frameExtent(const QWidget *window)
{
    if (!window->isVisible())
        return {0, 0};
    return window->frameGeometry().size() - window->geometry().size();
}

OuterGeometry outerGeometry(const QWidget *window, const QWidget *frameFrom)
{
    QRect frame = window->frameGeometry();
    if (frameFrom && frameExtent(window).isEmpty())
        frame.setSize(window->size() + frameExtent(frameFrom));
    return {double(twipsFromPx(frame.x())), double(twipsFromPx(frame.y())), double(twipsFromPx(frame.width())),
            double(twipsFromPx(frame.height()))};
}

void moveOuterTo(QWidget *window, double left, double top)
{
    window->move(px(left), px(top));
}

void centreOver(QWidget *window, const QWidget *owner)
{
    const OuterGeometry o = outerGeometry(owner);
    const OuterGeometry w = outerGeometry(window, owner);
    moveOuterTo(window, o.left + (o.width - w.width) / 2, o.top + (o.height - w.height) / 2);
}

void setFixedOuterSize(QWidget *window, int widthTwips, int heightTwips, const QWidget *owner)
{
    const QSize frame = window->isVisible() ? frameExtent(window) : (owner ? frameExtent(owner) : QSize());
    window->setFixedSize(px(widthTwips) - frame.width(), px(heightTwips) - frame.height());
}

} // namespace corvane
