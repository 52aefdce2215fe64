#include "core/savedfile.h"
