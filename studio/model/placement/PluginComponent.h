#pragma once

// The offered devices (`PluginComponent`, `PluginCatalogStore`): the drag texts and the session
// read one catalogue.
#include "studio/model/catalog/PluginCatalogStore.h"
#include "studio/model/components/PluginComponent.h"
