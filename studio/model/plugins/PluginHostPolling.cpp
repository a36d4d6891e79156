// The display-rate poll of live plug-ins and of the plug-in host program, and the way
// parameter changes reach the models, the session's hooks and the settle.

#include "studio/model/plugins/PluginHost.h"

#include "studio/model/engine/Engine.h"
#include "studio/model/plugins/AudioUnitInstance.h"
#include "studio/model/plugins/EngineHostedInstance.h"

#include <cmath>
#include <type_traits>
#include <variant>

namespace quorl::studio {

// Called after each kind of load; a timer already running is kept, so there is one poll however
// many plug-ins are live.
void PluginHost::startPolling() {
    if (pollTimer_.active() || scheduler == nullptr) return;
    const std::weak_ptr<int> alive = alive_;
    pollTimer_ = Timer(*scheduler, scheduler->poll(pollInterval, [this, alive] {
        if (!alive.expired()) pollInstances();
    }));
}

// One turn: failures of Audio Units, then the host program's status changes and window events,
// then the values of instances that must be asked. Status comes before events, so a device adopted
// in this turn is already in `instances` when its events are looked for.
void PluginHost::pollInstances() {
    if (remoteEngine != nullptr) {
        // Audio Units the system runs out of process: the engine counts their failures.
        for (const auto& [id, description] : audioUnitDescriptions) {
            // The crashed mark limits this to one report per failure; reloadAudioUnit takes it
            // away and so starts the watch again.
            if (!instances.contains(id) || crashed.contains(id)) continue;
            if (!remoteEngine->pluginFailing(id)) continue;
            crashed.insert(id);
            if (onRemoteCrash) onRemoteCrash(id);
        }
    }
    if (remoteEngine != nullptr && !remote.empty()) {
        const Engine& engine = *remoteEngine;
        // The statuses are walked only when the engine reports a change, which keeps quiet turns
        // cheap.
        if (quorl_project_poll_remote(engine.handle()) > 0) updateRemote(engine);
        // Copied: a hook may change what runs where.
        const std::vector<std::string> running(remote.begin(), remote.end());
        for (const auto& id : running) {
            // Only an editor window that was opened has events to give.
            if (!instances.contains(id) || endedHosts.contains(id) || !remoteWindows.contains(id)) continue;
            for (const auto& event : engine.takePluginWindowEvents(id)) {
                std::visit(
                    [&](const auto& e) {
                        using E = std::decay_t<decltype(e)>;
                        // The branch is chosen at compile time, because the event types carry
                        // different fields. A type not named here is ignored.
                        if constexpr (std::is_same_v<E, Engine::WindowKey>) {
                            if (onRemoteKey) onRemoteKey(e.code, e.down, e.flags);
                        } else if constexpr (std::is_same_v<E, Engine::WindowUnusedKey>) {
                            if (onRemoteUnusedKey) onRemoteUnusedKey(e.code, e.flags, e.character);
                        } else if constexpr (std::is_same_v<E, Engine::WindowPresetChosen>) {
                            if (onRemoteAccessory) onRemoteAccessory(id, {PluginWindowEvent::Kind::preset, e.index});
                        } else if constexpr (std::is_same_v<E, Engine::WindowSidechainChosen>) {
                            if (onRemoteAccessory)
                                onRemoteAccessory(id, {PluginWindowEvent::Kind::sidechain, e.index});
                        } else if constexpr (std::is_same_v<E, Engine::WindowHidden>) {
                            // Looked up again for this event, since a hook called for an earlier
                            // one may have removed the window.
                            if (const auto window = remoteWindows.find(id);
                                window != remoteWindows.end() && window->second.onClose)
                                window->second.onClose();
                        } else if constexpr (std::is_same_v<E, Engine::WindowClicked>) {
                            if (const auto window = remoteWindows.find(id);
                                window != remoteWindows.end() && window->second.onFocus)
                                window->second.onFocus();
                        }
                    },
                    event);
            }
        }
    }
    // In-application Audio Units report through their observers; everything else is asked.
    for (const auto& [id, instance] : instances) {
        if (!instance || dynamic_cast<const AudioUnitInstance*>(instance.get()) != nullptr) continue;
        // A host that was asked to end has no values worth asking for.
        if (endedHosts.contains(id)) continue;
        // Only an instance that reports a change costs a model refresh and a settle.
        if (!instance->poll()) continue;
        refresh(id);
        scheduleSettle(id);
    }
}

// Moves each remote device on according to its status. It is called for any change, so it meets
// devices whose status is the same as before; the sets and remoteLoading make those repeats
// harmless.
void PluginHost::updateRemote(const Engine& engine) {
    const std::vector<std::string> running(remote.begin(), remote.end());
    for (const auto& id : running) {
        const auto status = engine.remoteStatus(id);
        switch (status.status) {
        case Engine::RemoteStatus::none:
        case Engine::RemoteStatus::loading:
            failureReported_.erase(id);
            break;
        case Engine::RemoteStatus::ready: {
            failureReported_.erase(id);
            // extract hands the waiting load over once. A later ready status finds nothing here
            // and cannot adopt the device a second time.
            if (auto starting = remoteLoading.extract(id); !starting.empty()) {
                loading.erase(id);
                adoptEngineHosted(id, starting.mapped().state, starting.mapped().format, engine);
                if (starting.mapped().onChange) starting.mapped().onChange();
            } else if (crashed.erase(id) != 0 || restarting_.erase(id) != 0) {
                // The first ready status after a crash or an asked restart. The model still shows
                // the values from before, so it is refreshed ahead of the hook.
                refresh(id);
                if (onRemoteChange) onRemoteChange();
            }
            break;
        }
        case Engine::RemoteStatus::failed:
            // A failure during the first load makes the device missing. One that comes later
            // leaves the instance in place and is only reported.
            if (auto starting = remoteLoading.extract(id); !starting.empty()) {
                loading.erase(id);
                missing.insert(id);
                if (starting.mapped().onChange) starting.mapped().onChange();
            }
            // Once per entry into the failed status: other plug-ins' changes must not repeat it.
            if (failureReported_.insert(id).second && onRemoteFailure) onRemoteFailure(id, status.text);
            break;
        case Engine::RemoteStatus::stopped: {
            failureReported_.erase(id);
            // Ended because its device left the project: no crash. Its device came back before
            // the end was seen: it starts again now.
            if (endedHosts.contains(id)) break;
            if (restartOnStop_.contains(id)) {
                // The wish is cleared before the call, because restartHost may record it anew if
                // the status has changed meanwhile.
                restartOnStop_.erase(id);
                restartHost(id);
                break;
            }
            // From here on the stop was not asked for, so a restart that ended this way counts as
            // a crash.
            restarting_.erase(id);
            if (auto starting = remoteLoading.extract(id); !starting.empty()) {
                loading.erase(id);
                // It stopped before it was ready: live (its window can offer a reload), no state set.
                adopt(std::make_shared<EngineHostedInstance>(engine, id, starting.mapped().format),
                      id, starting.mapped().state);
                if (starting.mapped().onChange) starting.mapped().onChange();
            }
            if (crashed.insert(id).second && onRemoteCrash) onRemoteCrash(id);
            break;
        }
        }
    }
}

// Created on first use and kept at one address, since adopted instances hold a plain pointer to
// it. The scheduler must be set; adopt checks that before calling.
ParameterChangeQueue& PluginHost::changes() {
    if (!changes_) {
        const std::weak_ptr<int> alive = alive_;
        changes_ = std::make_unique<ParameterChangeQueue>(*scheduler, [this, alive](ParameterChangeQueue::Batch batch) {
            if (!alive.expired()) apply(batch);
        });
    }
    return *changes_;
}

// A change for an unknown device or address is ignored, so late messages do no harm.
void PluginHost::moveModel(const std::string& processorID, std::uint64_t address, double value) {
    const auto model = models.find(processorID);
    if (model == models.end() || !model->second) return;
    if (LiveParameter* parameter = model->second->parameter(address)) parameter->update(value);
}

// Takes a batch of changes made inside the plug-ins. The model moves before the hook is called, so
// a hook that reads it finds the new value.
void PluginHost::apply(const ParameterChangeQueue::Batch& pending) {
    for (const auto& [id, moved] : pending) {
        // The device may have been forgotten while its changes waited in the queue.
        if (!models.contains(id)) continue;
        const std::string processorID = id;
        // Asked once per device and batch. Without the hook the set is empty and all moves count
        // as edits.
        const auto automated = automatedAddresses ? automatedAddresses(processorID) : std::set<std::uint64_t>{};
        for (const auto& [address, value] : moved) {
            // A parameter that automation drives is not the user's edit.
            if (!automated.contains(address)) editedParameters[processorID].insert(address);
            moveModel(processorID, address, value);
            if (onParameterChange) onParameterChange(processorID, address, value);
        }
        // One settle for the whole batch of a device: ten moved parameters ask for it once.
        scheduleSettle(processorID);
    }
}

// Sets what it can and returns the keys it could not, so one bad entry doesn't hold back the
// others. With no live instance, all keys come back.
std::vector<std::string> PluginHost::setParameters(const std::string& processorID,
                                                   const std::vector<std::pair<std::string, double>>& values,
                                                   bool plain) {
    std::vector<std::string> unknown;
    const auto found = instances.find(processorID);
    if (found == instances.end() || !found->second) {
        for (const auto& [key, value] : values) unknown.push_back(key);
        return unknown;
    }
    const std::string id = processorID;
    PluginInstance& instance = *found->second;
    for (const auto& [key, value] : values) {
        // A value from outside that is no number is not set.
        if (!std::isfinite(value)) {
            unknown.push_back(key);
            continue;
        }
        double v = value;
        // A plain value is first converted by the instance for the resolved address. An unknown
        // key, or a conversion that gives no finite number, counts as not set.
        if (plain) {
            const auto address = instance.resolve(key);
            const auto converted = address ? instance.value(*address, value) : std::nullopt;
            if (!converted || !std::isfinite(*converted)) {
                unknown.push_back(key);
                continue;
            }
            v = *converted;
        }
        const auto applied = instance.set(key, v);
        if (!applied) {
            unknown.push_back(key);
            continue;
        }
        // The address and value the instance answered with are recorded, not the ones asked for.
        // Unlike apply, this marks an edit even for an automated parameter, since the change was
        // asked for explicitly.
        editedParameters[id].insert(applied->first);
        parameterValues[id][applied->first] = applied->second;
        moveModel(id, applied->first, applied->second);
        if (onParameterChange) onParameterChange(id, applied->first, applied->second);
    }
    // Once, after all values, so the settle covers the whole set.
    scheduleSettle(id);
    return unknown;
}

// Moves the shown value only. It marks no edit, calls no hook and schedules no settle, so playing
// automation doesn't turn into a change of the stored state.
void PluginHost::showAutomated(const std::string& processorID, std::uint64_t address, double normalized) {
    const auto found = instances.find(processorID);
    if (found == instances.end() || !found->second) return;
    if (const auto shown = found->second->showAutomated(address, normalized)) moveModel(processorID, address, *shown);
}

} // namespace quorl::studio
