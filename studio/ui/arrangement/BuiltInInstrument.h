#pragma once

// The built-in instruments live with the model, so the session reads the same list.
#include "studio/model/placement/BuiltInInstrument.h"
