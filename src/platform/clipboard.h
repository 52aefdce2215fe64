/*
 * Abstract clipboard for callers that need only clear it or set text.
 */
#pragma once

#include <QString>

namespace corvane {

class Clipboard
{
public:
    virtual ~Clipboard() = default;
    virtual void clear() = 0;
    virtual void setText(const QString &text) = 0;
};

} // namespace corvane
