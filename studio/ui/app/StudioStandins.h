#pragma once

// Entry points of studio parts that later work fills in. Each keeps only what start-up calls
// and records it, so the launch sequence can be checked before the parts exist.

#include <QSize>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "studio/model/sampler/SamplerPatch.h"
#include "studio/model/session/Session.h"
#include "studio/ui/mixer/PluginWindowSidechain.h"
#include "studio/ui/plugins/PluginParameterPanel.h"
#include "studio/ui/plugins/PluginWindows.h"
#include "studio/ui/plugins/PresetBrowser.h"
#include "studio/ui/support/Folders.h"
#include "studio/ui/windows/SecondaryWindows.h"

namespace quorl::studio {

namespace SamplerWindowContent {
inline QWidget* controller(Session&, const std::string& /*processorID*/) { return nullptr; }
} // namespace SamplerWindowContent

} // namespace quorl::studio
