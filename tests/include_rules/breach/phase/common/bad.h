#pragma once
#include "two/engine.h"
#include <QString>
