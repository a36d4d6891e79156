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
#include "studio/ui/support/Folders.h"
#include "studio/ui/windows/SecondaryWindows.h"

namespace quorl::studio {

// The editor window of a plug-in without one of its own: its content, initial and minimum
// size, and the key its size is stored under.
class FittingEditorController final : public QWidget {
    Q_OBJECT
public:
    FittingEditorController(QWidget* content, QSize size, QSize minimum, std::string sizeKey)
        : sizeKey(std::move(sizeKey)) {
        if (content != nullptr) content->setParent(this);
        resize(size);
        setMinimumSize(minimum);
    }
    const std::string sizeKey;
};

class PluginParameterPanel final : public QWidget {
    Q_OBJECT
public:
    PluginParameterPanel(Session&, std::string processorID) : processorID(std::move(processorID)) {}
    const std::string processorID;
    // Whether the parameter lists open expanded; a launch that adds a plug-in for a picture sets it.
    static inline bool expandedByDefault = false;
};

class PresetBrowser final : public QWidget {
    Q_OBJECT
public:
    PresetBrowser(Session&, std::string processorID) : processorID(std::move(processorID)) {}
    const std::string processorID;
    bool menuOpen = false;
};

namespace SamplerWindowContent {
inline QWidget* controller(Session&, const std::string& /*processorID*/) { return nullptr; }
} // namespace SamplerWindowContent

// ---------------------------------------------------------------- pad lights
// Lights a trackpad pad; the pads draw no lights yet.
inline void lightPad(Session&, int /*index*/) {}

} // namespace quorl::studio
