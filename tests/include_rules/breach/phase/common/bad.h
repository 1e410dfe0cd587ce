#pragma once
#include "../two/engine.h"
