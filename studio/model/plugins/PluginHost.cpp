/*
 * Keeps track of which plug-in editors are showing and routes closing and hiding by where the
 * plug-in runs. Membership in `remote` makes the choice: those processors have editors hidden
 * through the engine, the others have panels closed here. Opening and hiding must see the same
 * membership for an id, or it stays behind in the other list.
 */
#include "studio/model/plugins/PluginHost.h"

#include "studio/model/engine/Engine.h"

#include <algorithm>

namespace quorl::studio {

std::vector<std::string> PluginHost::openWindowIDs() const {
    auto ids = visiblePanels;
    ids.insert(ids.end(), visibleRemoteEditors.begin(), visibleRemoteEditors.end());
    return ids;
}

void PluginHost::openWindow(const std::string& processorID) {
    auto& shown = remote.count(processorID) != 0 ? visibleRemoteEditors : visiblePanels;
    // Opening an editor that is already listed keeps its place and adds no second entry.
    if (std::find(shown.begin(), shown.end(), processorID) == shown.end()) shown.push_back(processorID);
}

void PluginHost::closeAll() {
    visiblePanels.clear();
    visibleRemoteEditors.clear();
    windows.clear();
    instances.clear();
    remote.clear();
    loaded.clear();
    waitingForLoad.clear();
}

std::set<int> PluginHost::hostPIDs(Engine&) const { return knownHostPIDs; }

std::vector<const LiveParameter*> PluginControls::visible(const std::vector<std::unique_ptr<LiveParameter>>& parameters,
                                                          const std::string&) {
    // No built-in device has a parameter list of its own yet: every plug-in shows all.
    std::vector<const LiveParameter*> shown;
    shown.reserve(parameters.size());
    // The pointers are borrowed: they are valid only while the caller's vector still owns those
    // parameters.
    for (const auto& parameter : parameters) shown.push_back(parameter.get());
    return shown;
}

void PluginHost::hideWindow(const std::string& processorID) {
    if (!remote.contains(processorID)) {
        performClose(processorID);
        return;
    }
    // Without an engine there is nothing to tell, but the id still leaves the visible list.
    if (engine != nullptr) engine->hideRemoteEditor(processorID);
    std::erase(visibleRemoteEditors, processorID);
}

// Returns a reference to one process-wide function, so assigning to the result installs the
// source; it is empty until then and must be tested before a call.
std::function<std::set<int>()>& PluginPanel::hostPIDs() {
    static std::function<std::set<int>()> source;
    return source;
}

} // namespace quorl::studio
