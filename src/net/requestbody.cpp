#include "net/requestbody.h"
