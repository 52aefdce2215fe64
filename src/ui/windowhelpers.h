#pragma once

// Small helpers shared by the windows: colours, fonts, the nominal frame, placing and hints.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QMargins>
#include <QPalette>
#include <QRect>
#include <QSize>

#include <functional>

class QComboBox;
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

// The frame the window sizes were designed with: 4 px left, right and bottom, a 19 px title bar
// and a 4 px border on top. Sizes and layout count outer sizes with this frame, so the client
// area is the same under every window manager; the real frame only places windows.
inline constexpr QMargins kNominalFrame(4, 23, 4, 4);
inline constexpr int kNominalFrameWidthTwips = (4 + 4) * 15;
inline constexpr int kNominalFrameHeightTwips = (23 + 4) * 15;

// Client size in pixels for a nominal outer size in twips.
QSize clientSizeForOuter(int widthTwips, int heightTwips);
// Gives a fixed-size window with a title bar the nominal outer size in twips.
void setFixedOuterSize(QWidget *window, int widthTwips, int heightTwips);

// The real frame of a top-level window; empty until the window manager has framed it.
QMargins realFrame(const QWidget *window);
// The screen area a window may cover (without panels and docks).
QRect availableArea(const QWidget *window);

// Where a window's outer frame goes (top-left, pixels), given its real outer size.
using Placement = std::function<QPoint(const QSize &outerSize)>;
// Places `window` now, counting its frame as `estimate`, and once more when the window manager
// has framed it, if the frame differs (it is known only after mapping). The window and its title
// bar stay inside the screen's available area; with `mayShrink` a window taller than that area
// is made shorter, never below its minimum size.
void placeWindow(QWidget *window, Placement where, QMargins estimate, bool mayShrink = false);
// The top-left that centres an outer size over `owner`'s outer frame, computed in twips.
QPoint centredOver(const QWidget *owner, const QSize &outer);
// The frame to estimate a new window's by: its owner's, once the owner has one.
QMargins frameEstimate(const QWidget *owner);

// Colours that keep the windows' own text colours readable whatever the desktop's theme.
QPalette lightPalette();
// A list's drop-down is a window of its own, which takes no palette from the form it opens on:
// gives it the light palette too.
void keepLightPopup(QComboBox *list);

// Shows `text` in a small tip at `field` that goes away by itself.
void showHint(QWidget *field, const QString &text);

} // namespace corvane
