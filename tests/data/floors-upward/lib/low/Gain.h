#pragma once

#include "lib/high/Mixer.h"
