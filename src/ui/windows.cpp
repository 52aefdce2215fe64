#include "ui/windows.h"

#include "platform/twips.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPixmap>
#include <QPalette>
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
