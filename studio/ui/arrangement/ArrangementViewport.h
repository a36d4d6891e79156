#pragma once

// The arrangement's viewport is the session's; it lives with the model.
#include "studio/model/project/Viewports.h"
