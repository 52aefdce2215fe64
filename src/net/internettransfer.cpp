#include "net/internettransfer.h"
