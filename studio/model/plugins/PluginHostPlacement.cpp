// Where each device's plug-in runs, how it is loaded and adopted, and how stored states reach
// the live instances after every refresh.

#include "studio/model/plugins/PluginHost.h"

#include "studio/model/plugins/CompanionTokens.h"
#include "studio/model/engine/Engine.h"
#include "studio/model/plugins/AudioUnitInstance.h"
#include "studio/model/plugins/EngineHostedInstance.h"
#include "studio/model/plugins/PluginStateText.h"
#include "studio/model/seams/Preferences.h"

#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string_view>
#include <unordered_set>

namespace quorl::studio {

namespace host_placement {

// Bit 2 of a component's flags: a version-3 unit.
constexpr std::uint32_t version3Flag = 4;

// substr clamps its count, so a text shorter than the prefix simply compares unequal: "vst"
// against "vst3:" gives false.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// "TIMING load <name> <ms> ms (<where>)" on standard output, whole milliseconds, no locale.
void printTiming(const std::string& name, std::chrono::steady_clock::duration elapsed, const char* where) {
    const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
    char number[32];
    // Precision 0 rounds to whole milliseconds, so 12.7 prints as 13. to_chars writes no
    // terminating zero, which is why the string below is built from the pointer pair.
    const auto end = std::to_chars(number, number + sizeof number, ms, std::chars_format::fixed, 0).ptr;
    std::string line = "TIMING load " + name + " " + std::string(number, end) + " ms (" + where + ")\n";
    (void)!::write(STDOUT_FILENO, line.data(), line.size());
}

// The display name of an Audio Unit identifier as the catalog lists it.
std::string audioUnitName(const std::string& identifier, const std::string& fallback) {
    // A linear search that compares whole identifiers. An identifier the catalog doesn't list gets
    // the caller's fallback, here the device's own name.
    for (const auto& component : PluginCatalogStore::shared().components())
        if (component.identifier == identifier) return component.name;
    return fallback;
}

} // namespace host_placement

// Looks up a copy of the text. No entry gives nullopt, which callers must keep apart from an entry
// holding an empty text: applyStored treats the two differently.
std::optional<std::string> PluginHost::StateTexts::operator()(const std::string& processorID) const {
    const auto found = find(processorID);
    if (found == end()) return std::nullopt;
    return found->second;
}

PluginHost::PluginHost() = default;

PluginHost::~PluginHost() {
    // Polling stops first, so that no poll can walk the instances while they are being detached.
    pollTimer_.cancel();
    // Observers and editors let go before the change queue they post to goes.
    for (auto& [id, instance] : instances)
        if (instance) instance->detach();
    // The windows go while every other member is whole: a hidden editor kept to the end of the
    // program tells this host it stops observing as it is destroyed.
    auto closing = std::move(windows);
    // A moved-from map may still hold something, so it is cleared before the windows are
    // destroyed. A window that calls back during its destruction then finds no half-destroyed
    // neighbours in `windows`.
    windows.clear();
    closing.clear();
}

bool PluginHost::audioUnitsInApp() {
    // Read once, at the first call, and kept for the life of the process. Only the exact value "1"
    // counts; "true" or "01" leaves it off.
    static const bool inApp = [] {
        const char* value = std::getenv("QUORL_AUDIO_UNITS_IN_APP");
        return value != nullptr && std::string_view(value) == "1";
    }();
    return inApp;
}

bool PluginHost::timing() {
    // Unlike the switch above, the mere presence of the variable turns this on, even with an empty
    // value.
    static const bool on = std::getenv("QUORL_TIMING") != nullptr;
    return on;
}

bool PluginHost::outOfProcess() const {
    // Running outside the application is the default: it holds without preferences and with the
    // preference unset, and only a stored false turns it off.
    if (preferences == nullptr) return true;
    return preferences->optionalBoolean("pref.pluginsOutOfProcess").value_or(true);
}

bool PluginHost::hostAvailable() const {
    return hostProgramAvailable ? hostProgramAvailable() : Engine::pluginHostAvailable();
}

// Gives the notice at most once. The flag is set only when the text is really handed out, so a
// call that finds nothing to tell leaves a later call free to tell it.
std::optional<std::string> PluginHost::missingHostNotice() const {
    if (missingHostTold) return std::nullopt;
    const bool listed = listsInstalledPlugins ? listsInstalledPlugins() : PluginCatalogStore::usesInstalledPlugins();
    if (!listed || !outOfProcess() || hostAvailable()) return std::nullopt;
    missingHostTold = true;
    return std::string(missingHostText);
}

// Brings the live plug-ins in line with the project. Live devices get changed stored states, new
// ones are loaded by the route their identifier calls for, and devices loading or missing are
// passed over, so repeated calls are cheap. Some loads finish after this returns; onChange is
// called again when they settle.
void PluginHost::sync(const ProjectState& state, Engine& engine, std::function<void()> onChange) {
    this->engine = &engine;
    const auto& processors = state.processors.notes();
    // The views point into the ids of `state` and are good only during this call. Nothing that
    // runs later may capture this set.
    std::unordered_set<std::string_view> ids;
    ids.reserve(processors.size());
    for (const auto& processor : processors) ids.insert(processor.id);

    // A device that left the project keeps its instance; only its windows go out of sight.
    for (const auto& [id, window] : windows)
        if (!ids.contains(id) && window) window->orderOut();
    if (remoteEngine != nullptr)
        for (const auto& id : remote)
            if (!ids.contains(id) && remoteEngine->remoteEditorVisible(id)) remoteEngine->hideRemoteEditor(id);
    // This stands before the early return so that a project emptied of its last device still
    // starts the grace period of the hosts left running.
    followAbsentDevices([&ids](const std::string& id) { return ids.contains(id); });
    // With no processors, appliedSource_ and syncedProcessors_ both stay as the last sync left
    // them, so the kept pointers still have their owner.
    if (processors.empty()) return;

    std::map<std::string, const std::string*> sources;
    for (const auto& processor : processors) {
        if (!processor.plugin) continue;
        const std::string& id = processor.id;
        const std::string& identifier = *processor.plugin;
        // A load is already on its way. An identifier changed meanwhile is noticed by a later
        // sync, after the load has settled.
        if (loading.contains(id)) continue;
        // The same id naming another plug-in (removed, then added anew with a chosen id) is a
        // new device: the old instance's state must never be restored into it or committed over
        // its stored state. The engine keeps the old plug-in under the id and would answer a new
        // attach with it, so the device stays unloaded (its stored state untouched) until the
        // project is opened afresh.
        if (const auto known = identifiers_.find(id); known != identifiers_.end() && known->second != identifier) {
            // For example, id "d1" was known as "vst3:a" and now names "clap:b". All that was kept
            // for "vst3:a" is dropped, the new identifier is recorded and the device is marked
            // missing. The next sync sees matching identifiers, finds no instance and stops at the
            // missing check.
            forget(id);
            identifiers_[id] = identifier;
            markMissing(id, onChange);
            continue;
        }

        if (const auto live = instances.find(id); live != instances.end()) {
            // This must come before the lookup below: applyStored may replace or erase the source
            // pointer, and `sources` has to take the pointer into the present list.
            applyStored(processor, *live->second);
            if (const auto applied = appliedSource_.find(id); applied != appliedSource_.end() && applied->second)
                sources[id] = applied->second;
            continue;
        }
        // A failed load is not repeated by later syncs; the mark stays until the device is
        // forgotten.
        if (missing.contains(id)) continue;

        const bool engineForm = host_placement::startsWith(identifier, "vst3:") ||
                                host_placement::startsWith(identifier, "clap:") ||
                                host_placement::startsWith(identifier, "stock:");
        const auto component = PluginCatalog::engineHosted(identifier);
        // The hook, where set, takes the place of the shared catalog's count.
        const int scanning = scanningCount ? scanningCount() : PluginCatalogStore::shared().scanning();
        // While a scan runs, an unknown component may still turn up, so the device is left
        // unmarked and its identifier unrecorded. With a count of 0 it falls through, and is
        // marked missing below if no description is found either.
        if (engineForm && !component && scanning > 0) continue; // loaded by the sync after the scan
        identifiers_[id] = identifier;

        if (host_placement::startsWith(identifier, "stock:")) {
            if (!engine.attachStock(id, identifier)) {
                markMissing(id, onChange);
                continue;
            }
            // Stock devices skip the host program whatever the preference says: they are attached
            // directly and adopted within this same call.
            adoptEngineHosted(id, processor.pluginState, PluginFormat::stock, engine);
            startPolling();
            if (onChange) onChange();
            continue;
        }
        if (component) {
            // The time taken covers only this call. When the plug-in goes to a host program that
            // is just the start request, since the adoption comes later from the poll.
            const auto started = std::chrono::steady_clock::now();
            loadEngineHosted(processor, *component, engine, onChange);
            if (timing())
                host_placement::printTiming(processor.name, std::chrono::steady_clock::now() - started, "main thread");
            continue;
        }
        const auto description = PluginCatalog::description(identifier);
        if (!description) {
            markMissing(id, onChange);
            continue;
        }
        const auto matches = platform::au::ComponentRegistry::find(*description);
        if (matches.empty()) {
            markMissing(id, onChange);
            continue;
        }
        // The first match decides. Flags of 6 (binary 110) have the bit set and count as version
        // 3; flags of 2 do not.
        const bool version3 = (matches.front().flags & host_placement::version3Flag) != 0;
        // All four conditions must hold for the host program. A version-3 unit, or any unit when
        // the environment switch is on, takes the route below even with a host at hand.
        if (outOfProcess() && hostAvailable() && !version3 && !audioUnitsInApp()) {
            startRemote(processor, PluginFormat::audioUnit, "-", identifier,
                        host_placement::audioUnitName(identifier, processor.name), PluginCatalog::role(identifier),
                        engine, onChange, true);
            continue;
        }
        // Marked before the load is posted, so that a sync arriving in between doesn't start a
        // second one. loadAudioUnit takes the mark away.
        loading.insert(id);
        const std::weak_ptr<int> alive = alive_;
        // The processor and the description are captured by value because the project's list may
        // have been replaced by the time this runs. The engine is captured by reference and must
        // still exist then; the host itself is checked through `alive`.
        auto load = [this, alive, processor, description = *description, &engine, onChange] {
            if (!alive.expired()) loadAudioUnit(processor, description, engine, onChange);
        };
        if (scheduler != nullptr) scheduler->post(std::move(load));
        else load();
    }
    // The texts compared against stay alive with the list they belong to.
    appliedSource_ = std::move(sources);
    // The former list is released only after appliedSource_ has been replaced, so no pointer into
    // it remains.
    syncedProcessors_ = state.processors;
}

// Restores only when the stored text differs from the one applied last. With "A" applied, a stored
// "A" does nothing, "B" is restored, and no text at all brings back the pristine state. This keeps
// a refresh of the project from resetting a plug-in whose stored state did not change.
void PluginHost::applyStored(const Processor& processor, PluginInstance& instance) {
    const std::string& id = processor.id;
    const auto applied = appliedState.find(id);
    if (applied != appliedState.end()) {
        if (processor.pluginState) {
            // The pointer comparison spares comparing long texts at each refresh. After an
            // adoption there is no pointer yet, so the first sync compares the content once and
            // notes the address for the next.
            const auto source = appliedSource_.find(id);
            // The very text of the last sync, or one with the same content: nothing to do.
            if (source != appliedSource_.end() && source->second == &*processor.pluginState) return;
            if (*processor.pluginState == applied->second) {
                appliedSource_[id] = &*processor.pluginState;
                return;
            }
        }
    } else if (!processor.pluginState) {
        // Nothing was applied and nothing is stored, so the live state is left alone.
        return;
    }
    // An empty text restores the pristine state, just as an absent one does.
    if (processor.pluginState && !processor.pluginState->empty()) instance.restore(processor.pluginState);
    else instance.restore(pristineState(id));
    // An empty text is still recorded as applied. The next sync then finds it equal instead of
    // restoring the pristine state over again.
    if (processor.pluginState) {
        appliedState[id] = *processor.pluginState;
        appliedSource_[id] = &*processor.pluginState;
    } else {
        appliedState.erase(id);
        appliedSource_.erase(id);
    }
    // The baseline is what the instance reports after the restore, not the stored text, because a
    // plug-in need not write its state back in the same form.
    if (auto now = instance.encodedState()) baselineState[id] = std::move(*now);
    else baselineState.erase(id);
    // Edits noted before the restore no longer describe the instance, and the model still shows
    // the old values until it is refreshed.
    clearEdits(id);
    refresh(id);
}

// Gives a device that left the project a grace period before its host is ended, so that a quick
// undo costs no reload. A device that is present again has its host restarted if it was ended
// meanwhile.
void PluginHost::followAbsentDevices(const std::function<bool(const std::string&)>& present) {
    if (remoteEngine == nullptr) return;
    // Copied: restarting a host may change what runs where.
    const std::vector<std::string> running(remote.begin(), remote.end());
    for (const auto& id : running) {
        if (present(id)) {
            hostGrace_.erase(id);
            // erase returns 1 only if the host was asked to end. A device that came back within
            // its grace period therefore restarts nothing.
            if (endedHosts.erase(id) != 0) restartHost(id);
            continue;
        }
        // One timer for an absent device: further syncs don't push the deadline back, and a host
        // already asked to end is not timed again. Without a scheduler the hosts keep running.
        if (hostGrace_.contains(id) || endedHosts.contains(id) || scheduler == nullptr) continue;
        const std::weak_ptr<int> alive = alive_;
        hostGrace_[id] = Timer(*scheduler, scheduler->singleShot(hostGrace, [this, alive, id] {
            if (!alive.expired()) endHost(id);
        }));
    }
}

// Runs from the grace timer, so the world may have changed since: a device no longer in `remote`
// has nothing to end. The process id must be checked before the signal, since kill with 0 would
// reach this application's own process group.
void PluginHost::endHost(const std::string& processorID) {
    if (remoteEngine == nullptr || !remote.contains(processorID)) return;
    // A start still loading is ended once it has settled: its end would read as a failure.
    if (loading.contains(processorID)) {
        // Looks again after one poll interval, and keeps doing so until the load has settled. The
        // scheduler is there, since only a timer leads here.
        const std::weak_ptr<int> alive = alive_;
        hostGrace_[processorID] = Timer(*scheduler, scheduler->singleShot(pollInterval, [this, alive, processorID] {
            if (!alive.expired()) endHost(processorID);
        }));
        return;
    }
    // The mark must stand before the signal is sent. updateRemote reads it when it sees the host
    // stopped, and without it would report a crash.
    endedHosts.insert(processorID);
    // The device has left again, so an earlier wish to restart no longer holds.
    restartOnStop_.erase(processorID);
    // The proxy sees its host end as it sees any end; the status poll knows this one was asked
    // for and reports no crash. A host that already ended has no process id above 0.
    if (const int pid = remoteEngine->pluginHostPID(processorID); pid > 0) ::kill(pid, SIGTERM);
}

// Relaunches only a host already seen to be stopped. If a device is removed and brought back
// before its end is noticed, the wish goes into restartOnStop_; updateRemote meets the stopped
// status, clears the wish and calls this again, which then relaunches.
void PluginHost::restartHost(const std::string& processorID) {
    if (remoteEngine->remoteStatus(processorID).status != Engine::RemoteStatus::stopped) {
        // The end is not seen yet: the poll starts it again once it is.
        restartOnStop_.insert(processorID);
        return;
    }
    // Lets updateRemote recognise the next ready status as the end of a restart, although the
    // device was not in `crashed`.
    restarting_.insert(processorID);
    (void)remoteEngine->relaunchPlugin(processorID);
}

void PluginHost::markMissing(const std::string& processorID, const std::function<void()>& onChange) {
    missing.insert(processorID);
    if (onChange) onChange();
}

// Drops what was kept under the id, so that a new plug-in with the same id inherits nothing.
// `loading` and `remoteLoading` are not touched, because sync passes over loading devices before
// it gets here.
void PluginHost::forget(const std::string& processorID) {
    if (const auto live = instances.find(processorID); live != instances.end()) {
        // The instance is shared and may outlive its entry, so it has to let go of its observers
        // explicitly.
        if (live->second) live->second->detach();
        instances.erase(live);
    }
    models.erase(processorID);
    appliedState.erase(processorID);
    baselineState.erase(processorID);
    pristineState.erase(processorID);
    appliedSource_.erase(processorID);
    clearEdits(processorID);
    settleGeneration_.erase(processorID); // a pending settle finds itself outdated
    missing.erase(processorID);
    crashed.erase(processorID);
    remote.erase(processorID);
    remoteWindows.erase(processorID);
    parameterValues.erase(processorID);
    audioUnitDescriptions.erase(processorID);
    failureReported_.erase(processorID);
    identifiers_.erase(processorID);
    hostGrace_.erase(processorID);
    endedHosts.erase(processorID);
    restartOnStop_.erase(processorID);
    restarting_.erase(processorID);
}

// Starts the plug-in in the host program and returns before it is ready. The stored state waits in
// remoteLoading until updateRemote sees the ready status and adopts the device, or sees a failure
// and marks it missing.
void PluginHost::startRemote(const Processor& processor, PluginFormat format, const std::string& bundlePath,
                             const std::string& pluginID, const std::string& name, PluginRole role, Engine& engine,
                             const std::function<void()>& onChange, bool logFailure) {
    const std::string& id = processor.id;
    // The environment carries the device's token: it goes to the engine and nowhere else.
    const auto started = engine.attachRemote(id, format, bundlePath, pluginID, name, role, Companions::environment(id));
    if (!started) {
        if (logFailure)
            ::syslog(LOG_WARNING, "Plug-in “%s” couldn't start: %s", name.c_str(), started.error().message.c_str());
        markMissing(id, onChange);
        return;
    }
    // The engine, the remote set and the loading entry are all in place before polling starts,
    // because the poll is what completes this load.
    remoteEngine = &engine;
    remote.insert(id);
    loading.insert(id);
    remoteLoading[id] = RemoteLoading{processor.pluginState, format, onChange};
    startPolling();
    // A first call shows the device as loading. The copy in remoteLoading makes the second call
    // once the load has settled.
    if (onChange) onChange();
}

void PluginHost::loadEngineHosted(const Processor& processor, const PluginComponent& component, Engine& engine,
                                  const std::function<void()>& onChange) {
    if (!component.bundlePath || !component.classID) return; // tried again by every later sync
    // Both conditions are needed: without a usable host program the plug-in is attached directly
    // below, even if the preference asks for a separate process.
    if (outOfProcess() && hostAvailable()) {
        startRemote(processor, component.format, *component.bundlePath, *component.classID, component.name,
                    component.role, engine, onChange, false);
        return;
    }
    // Any format other than CLAP is attached as VST3 here; stock devices were dealt with in sync.
    const auto attached = component.format == PluginFormat::clap
                              ? engine.attachClap(processor.id, *component.bundlePath, *component.classID)
                              : engine.attachVst3(processor.id, *component.bundlePath, *component.classID);
    if (!attached) {
        markMissing(processor.id, onChange);
        return;
    }
    adoptEngineHosted(processor.id, processor.pluginState, component.format, engine);
    startPolling();
    if (onChange) onChange();
}

// Shared by direct attaches and by hosts that have become ready; the plug-in must already be
// attached under this id.
void PluginHost::adoptEngineHosted(const std::string& processorID, const std::optional<std::string>& stored,
                                   PluginFormat format, const Engine& engine) {
    auto instance = std::make_shared<EngineHostedInstance>(engine, processorID, format);
    // The pristine state has to be read before the stored one is set; afterwards the plug-in no
    // longer holds it. applyStored returns to it when a device loses its stored state.
    if (const auto bytes = engine.pluginState(processorID)) {
        auto text = encodePluginState(*bytes);
        if (!text.empty()) pristineState[processorID] = std::move(text);
    }
    // A text that cannot be decoded is skipped and the plug-in keeps its initial state. adopt
    // still records the text as applied, so later syncs don't try it again.
    if (stored && !stored->empty())
        if (const auto bytes = decodePluginState(*stored)) (void)engine.setPluginState(processorID, *bytes);
    adopt(std::move(instance), processorID, stored);
}

void PluginHost::loadAudioUnit(const Processor& processor, const AudioComponentDescription& description,
                               Engine& engine, std::function<void()> onChange) {
    const auto started = std::chrono::steady_clock::now();
    const bool separate = outOfProcess();
    auto unit = platform::au::ComponentRegistry::instantiate(description);
    const std::string& id = processor.id;
    // Cleared before success is known, so both outcomes leave the device settled.
    loading.erase(id);
    if (!unit) {
        missing.insert(id);
        if (onChange) onChange();
        return;
    }
    // The kept description puts the unit under the failure check in pollInstances and sends
    // relaunch to reloadAudioUnit. With the preference off, neither applies.
    if (separate) {
        audioUnitDescriptions[id] = description;
        remoteEngine = &engine;
        startPolling();
    }
    if (timing()) host_placement::printTiming(processor.name, std::chrono::steady_clock::now() - started, "async");
    auto instance = std::make_shared<AudioUnitInstance>(std::move(unit));
    instance->restore(processor.pluginState);
    // A unit that cannot be attached is marked missing yet still adopted, so its parameters and
    // state can be read. sync looks for an instance before it looks at `missing`, so it still
    // receives stored states.
    if (const auto attached = engine.attachAudioUnit(id, instance->unit()); !attached) {
        missing.insert(id);
        ::syslog(LOG_WARNING, "Plug-in attach failed: %s", attached.error().message.c_str());
    }
    adopt(std::move(instance), id, processor.pluginState);
    if (onChange) onChange();
}

// The last step of each load and reload: registers the instance, records which state it was given,
// builds its model, connects its changes and releases the actions that waited for it.
void PluginHost::adopt(std::shared_ptr<PluginInstance> instance, const std::string& processorID,
                       const std::optional<std::string>& state) {
    // The closures below run long after the call, so they carry their own copy of the id.
    const std::string id = processorID;
    instances[id] = instance;
    if (state) appliedState[id] = *state;
    else appliedState.erase(id);
    // The new instance has not been compared with the present list, so the old pointer must not
    // let applyStored return early.
    appliedSource_.erase(id);
    if (auto now = instance->encodedState()) baselineState[id] = std::move(*now);
    else baselineState.erase(id);
    clearEdits(id);

    // Without a scheduler there is no queue, and changes made inside the plug-in are dropped.
    ParameterChangeQueue* queue = scheduler != nullptr ? &changes() : nullptr;
    auto post = [queue, id](std::uint64_t address, double value) {
        if (queue != nullptr) queue->post(id, address, value);
    };
    TimerService* timers = scheduler;
    const std::weak_ptr<int> alive = alive_;
    auto gesture = [this, timers, alive, id](std::uint64_t address, bool began) {
        auto tell = [this, alive, id, address, began] {
            if (!alive.expired() && onGesture) onGesture(id, address, began);
        };
        // With no scheduler both ends of a gesture are told at once, on the caller's thread.
        if (timers == nullptr) return tell();
        // An end waits a moment, so the last move of the gesture is recorded before it.
        timers->post([timers, began, tell = std::move(tell)]() mutable {
            // A gesture that ends 510 ms after it began is told as ended at about 610 ms, by which
            // time a move made at 500 ms has had time to pass through the queue.
            if (began) tell();
            else timers->after(std::chrono::milliseconds(100), std::move(tell));
        });
    };
    // The concrete type decides how changes arrive: an engine-hosted instance calls these two
    // functions itself, while an Audio Unit reports through observers.
    if (auto* hosted = dynamic_cast<EngineHostedInstance*>(instance.get())) {
        models[id] = hosted->makeModel();
        hosted->post = std::move(post);
        hosted->gesture = std::move(gesture);
    } else if (auto* unit = dynamic_cast<AudioUnitInstance*>(instance.get())) {
        models[id] = unit->makeModel();
        unit->startObserving(std::move(post));
        unit->startObservingGestures(std::move(gesture));
    } else {
        // An unknown kind still gets an empty model, since apply discards changes for ids that
        // have none.
        models[id] = std::make_unique<PluginModel>();
    }

    // Taken out of the map before running, so the actions run once and may themselves call
    // whenLoaded.
    auto waiting = loadedActions.extract(id);
    if (waiting.empty() || waiting.mapped().empty()) return;
    auto run = [actions = std::move(waiting.mapped())] {
        for (const auto& action : actions) action();
    };
    // Posted, so that the caller's own steps after the adoption, such as its onChange, come before
    // the actions.
    if (scheduler != nullptr) scheduler->post(std::move(run));
    else run();
}

// Replaces a failed unit with a new instance under the same id. The old one stays in place until
// the engine has accepted the new one, so a failure on the way loses nothing.
void PluginHost::reloadAudioUnit(const std::string& processorID, const AudioComponentDescription& description) {
    if (remoteEngine == nullptr) return;
    // Captured now, because the reload may run in a later turn and adopt needs the same text that
    // was restored.
    const std::optional<std::string> state = appliedState(processorID);
    const std::weak_ptr<int> alive = alive_;
    auto reload = [this, alive, processorID, description, state] {
        if (alive.expired() || remoteEngine == nullptr) return;
        auto unit = platform::au::ComponentRegistry::instantiate(description);
        if (!unit) return;
        auto instance = std::make_shared<AudioUnitInstance>(std::move(unit));
        instance->restore(state);
        if (!remoteEngine->rebindAudioUnit(processorID, instance->unit())) {
            if (onRemoteFailure) onRemoteFailure(processorID, "the new instance didn't match");
            return;
        }
        if (const auto old = instances.find(processorID); old != instances.end())
            if (dynamic_cast<AudioUnitInstance*>(old->second.get()) != nullptr) {
                // Detached but kept in retiredUnits, so the old unit is not destroyed here.
                old->second->detach();
                retiredUnits.push_back(old->second);
            }
        windows.erase(processorID);
        adopt(std::move(instance), processorID, state);
        // Without this, pollInstances would skip the unit and a second failure would go
        // unreported.
        crashed.erase(processorID);
        if (onRemoteChange) onRemoteChange();
    };
    if (scheduler != nullptr) scheduler->post(std::move(reload));
    else reload();
}

// Returns an error text, or nullopt once the request is made. For an Audio Unit that says nothing
// about the outcome, since the reload may run later and reports a mismatch through
// onRemoteFailure.
std::optional<std::string> PluginHost::relaunch(const std::string& processorID) {
    if (const auto unit = audioUnitDescriptions.find(processorID); unit != audioUnitDescriptions.end()) {
        reloadAudioUnit(processorID, unit->second);
        return std::nullopt;
    }
    if (remoteEngine == nullptr) return std::string("No engine");
    const auto relaunched = remoteEngine->relaunchPlugin(processorID);
    if (!relaunched) return relaunched.error().message;
    return std::nullopt; // the poll sees it ready and takes it out of `crashed`
}

// Pulls the instance's present values and preset name into its model. Does nothing unless both
// exist, so it may be called for any id.
void PluginHost::refresh(const std::string& processorID) {
    const auto model = models.find(processorID);
    const auto instance = instances.find(processorID);
    if (model == models.end() || instance == instances.end() || !model->second || !instance->second) return;
    instance->second->refresh(*model->second);
    model->second->setPresetName(instance->second->currentPresetName());
}

// Runs the action in a later turn for a live device, queues it until adopt for one not yet loaded,
// and drops it for one that is missing.
void PluginHost::whenLoaded(const std::string& processorID, std::function<void()> action) {
    if (instances.contains(processorID)) {
        // A later turn, as for a device still loading: callers build on the state first (the
        // demo builder's preset load must come after the build's own steps).
        if (scheduler != nullptr) scheduler->post(std::move(action));
        else action();
        return;
    }
    // The action is discarded without being called, so a caller must not count on it to finish its
    // work.
    if (missing.contains(processorID)) return;
    loadedActions[processorID].push_back(std::move(action));
}

// The pointer belongs to `models` and is good only until the device is adopted anew or forgotten.
const PluginModel* PluginHost::model(const std::string& processorID) const {
    const auto found = models.find(processorID);
    return found == models.end() ? nullptr : found->second.get();
}

// Refreshes first, then copies, so the result is a snapshot that stays valid when the model is
// replaced. A device without a model gives an empty list.
std::vector<PluginParameter> PluginHost::parameters(const std::string& processorID) {
    refresh(processorID);
    std::vector<PluginParameter> out;
    const PluginModel* live = model(processorID);
    if (live == nullptr) return out;
    out.reserve(live->parameters.size());
    for (const auto& parameter : live->parameters) {
        PluginParameter entry;
        entry.address = parameter->address;
        entry.identifier = parameter->identifier;
        entry.name = parameter->name;
        entry.group = parameter->group;
        entry.value = parameter->value();
        entry.minimum = parameter->minimum;
        entry.maximum = parameter->maximum;
        entry.unit = parameter->unit;
        entry.valueStrings = parameter->valueStrings;
        entry.writable = parameter->writable;
        entry.displayValue = parameter->display();
        entry.isBoolean = parameter->isBoolean;
        entry.defaultValue = parameter->defaultValue;
        entry.description = parameter->description;
        out.push_back(std::move(entry));
    }
    return out;
}

std::vector<PluginPreset> PluginHost::presets(const std::string& processorID) const {
    const auto found = instances.find(processorID);
    if (found == instances.end() || !found->second) return {};
    return found->second->presets();
}

std::optional<std::string> PluginHost::currentPresetName(const std::string& processorID) const {
    const auto found = instances.find(processorID);
    if (found == instances.end() || !found->second) return std::nullopt;
    return found->second->currentPresetName();
}

// The state as the live instance gives it now, which may be ahead of the text last applied from
// the project.
std::optional<std::string> PluginHost::encodedState(const std::string& processorID) const {
    const auto found = instances.find(processorID);
    if (found == instances.end() || !found->second) return std::nullopt;
    return found->second->encodedState();
}

// Asks for a window of this application first, then for an editor shown by the host program, which
// only remote devices have.
bool PluginHost::isEditorVisible(const std::string& processorID) const {
    if (const Window* panel = window(processorID); panel != nullptr && panel->visible()) return true;
    if (!remote.contains(processorID)) return false;
    const Engine* reading = remoteEngine != nullptr ? remoteEngine : engine;
    return reading != nullptr && reading->remoteEditorVisible(processorID);
}

} // namespace quorl::studio
