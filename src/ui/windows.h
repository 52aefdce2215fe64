#pragma once

// Small helpers shared by the windows.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QSize>

class QWidget;
class QLabel;

namespace corvane {

inline const QColor kDarkBlue(0, 0, 192);
inline const QColor kPurple(128, 0, 128);
inline const QColor kLightGrey(192, 192, 192);

// The program's icon in its three sizes.
QIcon applicationIcon();

// "MS Sans Serif" at the given size; fontconfig picks the closest family installed.
QFont sansSerif(double points, bool bold = false);
void setTextColour(QWidget *widget, const QColor &colour);
void setBackground(QWidget *widget, const QColor &colour);
// A label that shows its text as it is: no markup, no access-key "&".
QLabel *plainLabel(const QString &text, QWidget *parent);

// Outer size minus client size of a window, in pixels (nothing before the frame is known).
QSize frameExtent(const QWidget *window);
// Outer position and size of a window in twips, as the sizing rules count them.
struct OuterGeometry
{
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};
// A window not shown yet has no frame; `frameFrom` (a shown window of ours) lends its frame size.
OuterGeometry outerGeometry(const QWidget *window, const QWidget *frameFrom = nullptr);
// Moves a window so that its outer frame's top-left lands at (left, top) twips.
void moveOuterTo(QWidget *window, double left, double top);
// Centres `window` over `owner` on both axes by their outer sizes.
void centreOver(QWidget *window, const QWidget *owner);
// Gives a fixed-size window the outer size in twips, taking the owner's frame as the estimate of
// its own (the frame is known only after the window is mapped).
void setFixedOuterSize(QWidget *window, int widthTwips, int heightTwips, const QWidget *owner);

} // namespace corvane
