/*
 * Returns the version text that the build sets through CORVANE_VERSION.
 */
#include "core/version.h"

namespace corvane {

QString programVersion()
{
    return QStringLiteral(CORVANE_VERSION);
}

} // namespace corvane
