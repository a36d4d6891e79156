#pragma once

#include "lib/low/Gain.h"
