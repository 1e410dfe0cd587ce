#include "two/routines2.h"
