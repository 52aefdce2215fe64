#include "print/qtprinter.h"
