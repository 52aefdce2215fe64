#pragma once

// Window arithmetic in twips, kept apart from the widgets so the numbers can be checked alone.

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>

namespace corvane {

inline constexpr int kContentHeight = 6500;     // picRegister
inline constexpr int kViewportTop = 600;
inline constexpr int kMinWindowWidth = 7320;
inline constexpr int kMinWindowHeight = 3400;
inline constexpr int kAutoScrollBelow = 6045;
inline constexpr int kScrollStep = 100;

// Everything a resize decides, from the outer window size.
struct RegisterLayout
{
    int windowWidth = 0;        // after the minimum
    int windowHeight = 0;
    int viewportHeight = 0;     // picScroll and vscRegister
    bool scrollBarVisible = false;
    int scrollMaximum = 0;      // may be negative when the content fits
    int privacyTop = 0;         // cmdPrivacy and cmdAbout
    int finishTop = 0;          // cmdRegister(0..2)
    int debugLabelTop = 0;      // lblDebugMode
};

RegisterLayout registerLayout(int outerWidth, int outerHeight);

// The scroll maximum for a content and viewport height (factor 1.1, half to even).
int registerScrollMaximum(int viewportHeight);

// A scroll position limited to the range between 0 and `maximum` (which runs backwards when
// the maximum is negative).
int limitScrollPosition(int position, int maximum);

// Auto-scroll on focus: the position to set, or -1 for no change.
enum class FocusTarget { TextField, OsList, ModelList, ControllerList, AppText };
int autoScrollPosition(FocusTarget target, int windowHeight, int panelTop, int scrollMaximum);

// The reply window fitted to its label's size.
struct ResponseFit
{
    bool verticalBar = false;
    int verticalMaximum = -1;   // -1: not set (too big for the bar), keep the previous one
    bool horizontalBar = false;
    int horizontalMaximum = -1;
    int windowWidth = 0;        // outer
    int windowHeight = 0;
    int closeTop = 0;           // cmdClose and cmdCopy
    int copyLeft = 0;
};

ResponseFit fitResponse(int labelWidth, int labelHeight);

// Left and top, in twips with fractions kept, that centre a window of outer `size` over `area`
// (both in twips): on the screen, or over the main window's outer frame.
QPointF centredTwips(const QRectF &area, const QSizeF &size);

// A window's outer rectangle moved inside the screen's available area, its top (the title bar)
// winning over its bottom. With a `minimumHeight` of 0 or more, a window taller than the area is
// made as tall as the area, but never below that minimum.
QRect keepOnScreen(QRect outer, const QRect &available, int minimumHeight = -1);

} // namespace corvane
