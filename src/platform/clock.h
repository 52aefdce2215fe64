/*
 * Abstract source of the current time, so callers can be given another clock.
 */
#pragma once

#include <QDateTime>

namespace corvane {

class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

} // namespace corvane
