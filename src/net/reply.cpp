#include "net/reply.h"
