#pragma once

// The offered devices (`PluginComponent`, `PluginCatalogStore`) live with the plug-in host's
// declarations, so the drag texts and the session read one catalogue.
#include "studio/model/plugins/PluginHost.h"
