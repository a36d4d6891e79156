#include "core/pitch/analysis/Analyse.h"
#include <gtest/gtest.h>
