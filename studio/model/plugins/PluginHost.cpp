#include "studio/model/plugins/PluginHost.h"

#include "studio/model/Engine.h"
#include "studio/model/ProjectState.h"

#include <algorithm>

namespace quorl::studio {

void PluginHost::sync(const ProjectState& state, Engine& engine, std::function<void()>) {
    lastSync.revision = state.revision;
    lastSync.deviceIDs.clear();
    for (const auto& processor : state.processors.notes()) {
        lastSync.deviceIDs.push_back(processor.id);
        // Built-in devices live in the engine, so they load here and now.
        if (processor.plugin && processor.plugin->rfind("stock:", 0) == 0 && loaded.count(processor.id) == 0 &&
            engine.attachStock(processor.id, *processor.plugin).ok())
            deviceLoaded(processor.id);
    }
    ++syncCount;
}

void PluginHost::whenLoaded(const std::string& processorID, std::function<void()> action) {
    if (loaded.count(processorID) == 0) {
        waitingForLoad[processorID].push_back(std::move(action));
        return;
    }
    if (post)
        post(std::move(action));
    else
        action();
}

void PluginHost::deviceLoaded(const std::string& processorID) {
    loaded.insert(processorID);
    auto waiting = waitingForLoad.extract(processorID);
    if (waiting.empty()) return;
    for (auto& action : waiting.mapped()) {
        if (post)
            post(std::move(action));
        else
            action();
    }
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
    loaded.clear();
    waitingForLoad.clear();
}

std::optional<std::string> PluginHost::appliedState(const std::string& id) const {
    auto it = appliedStates.find(id);
    if (it == appliedStates.end()) return std::nullopt;
    return it->second;
}

std::set<int> PluginHost::hostPIDs(Engine&) const { return {}; }

PluginCatalogStore& PluginCatalogStore::shared() {
    static PluginCatalogStore store = [] {
        PluginCatalogStore made;
        for (const auto& device : Engine::stockDevices())
            made.components.push_back(PluginComponent{device.identity, device.name, device.role});
        return made;
    }();
    return store;
}

std::function<std::set<int>()>& PluginPanel::hostPIDs() {
    static std::function<std::set<int>()> source;
    return source;
}

} // namespace quorl::studio
