#include "rules/keyfilter.h"
