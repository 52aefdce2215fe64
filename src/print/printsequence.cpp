#include "print/printsequence.h"
