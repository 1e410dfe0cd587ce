#pragma once
#include "../../two/engine/engine.h"
