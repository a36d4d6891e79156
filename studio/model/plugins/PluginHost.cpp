#include "studio/model/plugins/PluginHost.h"

#include "studio/model/engine/Engine.h"
#include "studio/model/project/ProjectState.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quorl::studio {

void PluginHost::sync(const ProjectState& state, Engine& engine, std::function<void()> onChange) {
    lastSync.revision = state.revision;
    lastSync.deviceIDs.clear();
    this->engine = &engine;
    bool loadedOne = false;
    for (const auto& processor : state.processors.notes()) {
        lastSync.deviceIDs.push_back(processor.id);
        // Built-in devices live in the engine, so they load here and now.
        if (processor.plugin && processor.plugin->rfind("stock:", 0) == 0 && loaded.count(processor.id) == 0 &&
            engine.attachStock(processor.id, *processor.plugin).ok()) {
            makeInstance(processor.id, processor.pluginState, engine);
            loadedOne = true;
            deviceLoaded(processor.id);
        }
    }
    syncStates(state);
    ++syncCount;
    if (loadedOne && onChange) onChange();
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

std::optional<std::string> PluginHost::appliedState(const std::string& id) const {
    auto it = appliedStates.find(id);
    if (it == appliedStates.end()) return std::nullopt;
    return it->second;
}

const PluginModel* PluginHost::model(const std::string& processorID) const {
    const auto found = models.find(processorID);
    return found == models.end() ? nullptr : found->second.get();
}

std::vector<std::string> PluginHost::setParameters(const std::string& processorID,
                                                   const std::vector<std::pair<std::string, double>>& values, bool) {
    std::vector<std::string> refused;
    const PluginModel* live = model(processorID);
    for (const auto& [key, value] : values) {
        std::uint64_t address = 0;
        const auto [end, problem] = std::from_chars(key.data(), key.data() + key.size(), address);
        if (live == nullptr || problem != std::errc{} || end != key.data() + key.size() ||
            !live->byAddress.contains(address)) {
            refused.push_back(key);
            continue;
        }
        parameterValues[processorID][address] = value;
        edited.insert(processorID);
    }
    return refused;
}

std::vector<PluginPreset> PluginHost::presets(const std::string& processorID) const {
    if (!instances.contains(processorID)) return {};
    const auto found = presetLists.find(processorID);
    return found == presetLists.end() ? std::vector<PluginPreset>{} : found->second;
}

std::optional<std::string> PluginHost::currentPresetName(const std::string& processorID) const {
    if (!instances.contains(processorID)) return std::nullopt;
    const auto found = loadedPresetNames.find(processorID);
    if (found == loadedPresetNames.end()) return std::nullopt;
    return found->second;
}

bool PluginHost::isEditorVisible(const std::string& processorID) const {
    if (const Window* panel = window(processorID); panel != nullptr && panel->visible()) return true;
    return remote.contains(processorID) && engine != nullptr && engine->remoteEditorVisible(processorID);
}

std::optional<std::string> PluginHost::relaunch(const std::string& processorID) {
    if (engine == nullptr) return std::string("No engine");
    const auto relaunched = engine->relaunchPlugin(processorID);
    if (!relaunched) return relaunched.error().message;
    crashed.erase(processorID);
    return std::nullopt;
}

void PluginHost::showAutomated(const std::string& processorID, std::uint64_t address, double normalized) {
    if (!instances.contains(processorID)) return;
    const PluginModel* live = model(processorID);
    if (live == nullptr) return;
    const auto parameter = live->byAddress.find(address);
    if (parameter == live->byAddress.end()) return;
    const double position = std::isfinite(normalized) ? std::clamp(normalized, 0.0, 1.0) : 0.0;
    const LiveParameter& found = *parameter->second;
    shownValues[processorID][address] = found.minimum + position * (found.maximum - found.minimum);
}

} // namespace quorl::studio
