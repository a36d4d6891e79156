#include "studio/model/plugins/PluginHost.h"

#include "studio/model/ProjectState.h"

namespace quorl::studio {

void PluginHost::sync(const ProjectState& state, Engine&, std::function<void()>) {
    SyncCall call;
    call.revision = state.revision;
    for (const auto& processor : state.processors.notes()) call.deviceIDs.push_back(processor.id);
    syncCalls.push_back(std::move(call));
}

std::vector<std::string> PluginHost::openWindowIDs() const {
    auto ids = visiblePanels;
    ids.insert(ids.end(), visibleRemoteEditors.begin(), visibleRemoteEditors.end());
    return ids;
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
