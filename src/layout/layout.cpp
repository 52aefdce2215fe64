/*
 * Works out window sizes, scroll ranges and positions as plain functions of their arguments, with
 * no stored state. registerLayout takes the outer size through the minimum to the viewport height,
 * and from that to the scroll range and the button rows; the limiting and auto-scroll functions
 * are handed such a maximum as an argument.
 */
#include "layout/layout.h"

#include "core/rounding.h"

namespace corvane {

int registerScrollMaximum(int viewportHeight)
{
    return int(divideHalfEven((kContentHeight - viewportHeight) * 11LL, 10));
}

RegisterLayout registerLayout(int outerWidth, int outerHeight)
{
    RegisterLayout l;
    l.windowWidth = outerWidth < kMinWindowWidth ? kMinWindowWidth : outerWidth;
    l.windowHeight = outerHeight < kMinWindowHeight ? kMinWindowHeight : outerHeight;
    // An outer height of 6180 gives a viewport of 4120, a maximum of 2618 and rows at 4840 and
    // 5335; 8580 gives 6520, no bar and a maximum of -22.
    l.viewportHeight = l.windowHeight - 2060;
    l.scrollBarVisible = l.viewportHeight < kContentHeight;
    l.scrollMaximum = registerScrollMaximum(l.viewportHeight);
    l.privacyTop = kViewportTop + l.viewportHeight + 120;
    l.finishTop = l.privacyTop + 375 + 120;
    l.debugLabelTop = l.finishTop - 480;
    return l;
}

int limitScrollPosition(int position, int maximum)
{
    // With a maximum of -22, a position of -50 becomes -22 and 10 becomes 0.
    const int low = maximum < 0 ? maximum : 0;
    const int high = maximum < 0 ? 0 : maximum;
    return position < low ? low : (position > high ? high : position);
}

int autoScrollPosition(FocusTarget target, int windowHeight, int panelTop, int scrollMaximum)
{
    if (windowHeight >= kAutoScrollBelow)
        return -1;
    // For the lists that want 700, a panelTop of -700 or less is already far enough and changes
    // nothing; -300 gives 700 if the maximum allows it.
    int wanted = 0;
    switch (target) {
    case FocusTarget::TextField:
        return panelTop < 0 ? 0 : -1;
    case FocusTarget::OsList:
    case FocusTarget::ModelList:
        wanted = 700;
        break;
    case FocusTarget::ControllerList:
        wanted = 1200;
        break;
    case FocusTarget::AppText:
        wanted = 2200;
        break;
    }
    // A target beyond the bar's range cannot be set; the position stays.
    if (panelTop <= -wanted || wanted > scrollMaximum)
        return -1;
    return wanted;
}

ResponseFit fitResponse(int labelWidth, int labelHeight)
{
    constexpr int viewportWidth = 5775;
    constexpr int viewportHeight = 2175;
    constexpr int barLimit = 32767;
    ResponseFit f;
    if (labelHeight > viewportHeight) {
        // A label 24019 high gives 32766 and fits; one twip more gives 32767.5, rounded to 32768,
        // so the maximum becomes -1 while the bar is still shown.
        const long long maximum = divideHalfEven((labelHeight - viewportHeight) * 3LL, 2);
        f.verticalMaximum = maximum > barLimit ? -1 : int(maximum);
        f.verticalBar = true;
        f.windowWidth = 6000 + 255 + 240;
        f.copyLeft = 5040;
    } else {
        f.windowWidth = 120 + 5775 + 240;
        f.copyLeft = 4680;
    }
    if (labelWidth > viewportWidth) {
        const long long maximum = divideHalfEven((labelWidth - viewportWidth) * 5LL, 4);
        f.horizontalMaximum = maximum > barLimit ? -1 : int(maximum);
        f.horizontalBar = true;
        f.closeTop = 2760;
        f.windowHeight = 3735;
    } else {
        f.closeTop = 2400;
        f.windowHeight = 3390;
    }
    return f;
}

QRect keepOnScreen(QRect outer, const QRect &available, int minimumHeight)
{
    if (minimumHeight >= 0 && outer.height() > available.height())
        outer.setHeight(available.height() > minimumHeight ? available.height() : minimumHeight);
    // Right and bottom go first, so that left and top win when the window is larger than the area.
    if (outer.right() > available.right())
        outer.moveRight(available.right());
    if (outer.bottom() > available.bottom())
        outer.moveBottom(available.bottom());
    if (outer.left() < available.left())
        outer.moveLeft(available.left());
    if (outer.top() < available.top())
        outer.moveTop(available.top());
    return outer;
}

QPointF centredTwips(const QRectF &area, const QSizeF &size)
{
    return {area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2};
}

} // namespace corvane
