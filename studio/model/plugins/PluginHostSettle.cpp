// Edit marks, the settle that hands a device to the session once its edits rest, and the
// state the session then commits.

#include "studio/model/plugins/PluginHost.h"

namespace quorl::studio {

void PluginHost::scheduleSettle(const std::string& processorID) {
    // A newer generation stands for the cancelled wait: the older one finds itself outdated.
    const std::uint64_t generation = ++settleGeneration_[processorID];
    if (scheduler == nullptr) return;
    const std::weak_ptr<int> alive = alive_;
    scheduler->after(settleDelay, [this, alive, processorID, generation] {
        if (alive.expired()) return;
        const auto found = settleGeneration_.find(processorID);
        if (found == settleGeneration_.end() || found->second != generation) return;
        settleGeneration_.erase(found);
        if (onSettled) onSettled(processorID);
    });
}

std::optional<std::string> PluginHost::capturedState(const std::string& processorID,
                                                     const std::set<std::uint64_t>& automated) {
    const auto found = instances.find(processorID);
    if (found == instances.end() || !found->second) return std::nullopt;
    const PluginInstance& instance = *found->second;
    auto live = instance.encodedState();
    if (!live) return std::nullopt; // the marks stay

    std::set<std::uint64_t> edits;
    if (!editedWhole.contains(processorID))
        if (const auto marked = editedParameters.find(processorID); marked != editedParameters.end())
            for (const auto address : marked->second)
                if (!automated.contains(address)) edits.insert(address);

    std::string state = std::move(*live);
    if (!edits.empty())
        if (const auto baseline = baselineState.find(processorID); baseline != baselineState.end())
            // Only the edited, non-automated parameters come from the live state. The engine's
            // merge takes the listed values from its second text into its first, so the baseline
            // goes first: an automated or untouched value never reaches the project this way.
            if (auto rebased = instance.rebased(baseline->second, state, edits)) state = std::move(*rebased);

    if (const auto baseline = baselineState.find(processorID);
        baseline != baselineState.end() && baseline->second == state) {
        clearEdits(processorID);
        return std::nullopt;
    }
    if (const auto applied = appliedState.find(processorID);
        applied != appliedState.end() && applied->second == state) {
        clearEdits(processorID);
        return std::nullopt;
    }
    return state;
}

bool PluginHost::wasTouched(const std::string& processorID) const {
    if (const auto marked = editedParameters.find(processorID); marked != editedParameters.end() && !marked->second.empty())
        return true;
    return editedWhole.contains(processorID) || windowShown.contains(processorID) || isEditorVisible(processorID);
}

void PluginHost::noteCommitted(const std::string& processorID, const std::optional<std::string>& state) {
    appliedSource_.erase(processorID);
    if (state) {
        appliedState[processorID] = *state;
        baselineState[processorID] = *state;
    } else {
        appliedState.erase(processorID);
        baselineState.erase(processorID);
    }
}

void PluginHost::clearEdits(const std::string& processorID) {
    editedParameters.erase(processorID);
    editedWhole.erase(processorID);
    windowShown.erase(processorID);
}

bool PluginHost::loadPreset(const std::string& processorID, const PluginPreset& preset) {
    const auto found = instances.find(processorID);
    if (found == instances.end() || !found->second) return false;
    if (!found->second->loadPreset(preset)) return false;
    editedWhole.insert(processorID);
    refresh(processorID);
    scheduleSettle(processorID);
    return true;
}

} // namespace quorl::studio
