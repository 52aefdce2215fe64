#pragma once

#include <QString>

namespace corvane {

// The program's version, as the package and the build name it.
QString programVersion();

} // namespace corvane
