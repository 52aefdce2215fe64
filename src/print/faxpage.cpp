#include "print/faxpage.h"
