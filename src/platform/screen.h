#pragma once

#include <QSize>

namespace corvane {

// The screen as start-up sees it: its size in twips and the twips per pixel of its height.
class Screen
{
public:
    virtual ~Screen() = default;
    virtual QSize sizeTwips() const = 0;
    virtual int twipsPerPixelY() const = 0;
};

} // namespace corvane
