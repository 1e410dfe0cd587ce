#include "two/run/routines2.h"
