#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QtMath>

namespace corvane {

// Geometry is kept in twips, 15 to a logical pixel; Qt's high-DPI scaling maps those to the screen.
inline constexpr int kTwipsPerPixel = 15;

constexpr int px(double twips)
{
    // round half away from zero, so 7.5 px and -7.5 px stay symmetric
    return twips >= 0 ? int(twips / kTwipsPerPixel + 0.5) : -int(-twips / kTwipsPerPixel + 0.5);
}

constexpr int twipsFromPx(int pixels)
{
    return pixels * kTwipsPerPixel;
}

inline QRect rectTwips(int left, int top, int width, int height)
{
    return QRect(px(left), px(top), px(width), px(height));
}

} // namespace corvane
