#include "core/startup.h"
