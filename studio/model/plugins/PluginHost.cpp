#include "studio/model/plugins/PluginHost.h"

#include "studio/model/ProjectState.h"

#include <algorithm>

namespace quorl::studio {

void PluginHost::sync(const ProjectState& state, Engine&, std::function<void()>) {
    lastSync.revision = state.revision;
    lastSync.deviceIDs.clear();
    for (const auto& processor : state.processors.notes()) lastSync.deviceIDs.push_back(processor.id);
    ++syncCount;
}

std::vector<std::string> PluginHost::openWindowIDs() const {
    auto ids = visiblePanels;
    ids.insert(ids.end(), visibleRemoteEditors.begin(), visibleRemoteEditors.end());
    return ids;
}

void PluginHost::openWindow(const std::string& processorID) {
    auto& shown = remote.count(processorID) != 0 ? visibleRemoteEditors : visiblePanels;
    if (std::find(shown.begin(), shown.end(), processorID) == shown.end()) shown.push_back(processorID);
}

void PluginHost::closeAll() {
    visiblePanels.clear();
    visibleRemoteEditors.clear();
    instances.clear();
    remote.clear();
}

std::optional<std::string> PluginHost::appliedState(const std::string& id) const {
    auto it = appliedStates.find(id);
    if (it == appliedStates.end()) return std::nullopt;
    return it->second;
}

std::set<int> PluginHost::hostPIDs(Engine&) const { return {}; }

PluginCatalogStore& PluginCatalogStore::shared() {
    static PluginCatalogStore store;
    return store;
}

std::function<std::set<int>()>& PluginPanel::hostPIDs() {
    static std::function<std::set<int>()> source;
    return source;
}

} // namespace quorl::studio
