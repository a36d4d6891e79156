#pragma once

#include "studio/model/devices/PluginComponent.h"
