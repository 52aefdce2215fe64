#include "rules/picklists.h"
