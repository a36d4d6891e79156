#pragma once

#include "studio/model/placement/PluginComponent.h"
