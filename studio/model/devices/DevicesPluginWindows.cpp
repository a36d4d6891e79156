// Plug-in windows and the states plug-ins drift to while they are edited.

#include "studio/model/session/Session.h"

#include "studio/model/text/Localized.h"
#include "studio/model/session/devices/DeviceLookup.h"
#include "studio/model/session/seams/Preferences.h"

#include <QPointer>

#include <sstream>

namespace quorl::studio {

namespace {

constexpr const char* synthesiser = "stock:instrument:mavil";
constexpr std::string_view titleJoin = " \u00B7 ";

} // namespace

std::string Session::trackPart(const std::string& trackID) const {
    if (trackID == masterID) return localized("Master");
    const Track* track = state_.track(trackID);
    return track != nullptr ? track->name : std::string();
}

void Session::openPlugin(const std::string& processorID, std::optional<std::string> title) {
    const Processor* found = findProcessor(state_, processorID);
    if (found == nullptr) return;
    const Processor device = *found; // the refreshes below replace the state
    if (const Track* track = state_.track(device.trackID); track != nullptr && track->frozenSource) {
        show(track->name + localized(" is frozen: unfreeze it to open “") + device.name + localized("”"),
             Notice::Tone::warning);
        return;
    }
    const std::string trackName = trackPart(device.trackID);
    QPointer<Session> guard(this);
    const std::string id = device.id;
    auto onFocus = [guard, id] {
        if (guard) guard->focusPluginTrack(id);
    };

    if (device.samplerPatch) {
        const std::string devicePart = samplerPatch(device).kit.value_or(false) ? localized("Quorl Drums") : device.name;
        const std::string shown = title.value_or(devicePart + std::string(titleJoin) + trackName);
        plugins_->openOwnWindow(
            id, shown, [id]() -> QWidget* { return PluginHost::samplerEditor ? PluginHost::samplerEditor(id) : nullptr; },
            onFocus);
        return;
    }

    if (plugins_->missing.count(id) != 0) {
        show(localized("“") + device.name + localized("” isn't installed on this Mac. Its settings are kept."),
             Notice::Tone::warning);
        return;
    }
    if (plugins_->crashed.count(id) != 0) {
        show(localized("Reloading “") + device.name + localized("”…"), Notice::Tone::info);
        reloadPlugin(id);
        return;
    }
    auto onClose = [guard, id] {
        if (guard) guard->commitPluginState(id);
    };
    plugins_->openWindow(id, title.value_or(device.name + std::string(titleJoin) + trackName), onClose, onFocus);
}

void Session::commitPluginState(const std::string& processorID) {
    const std::string id = processorID; // the caller's text may live in the state
    if (isRecordingPlugin(id)) {
        releaseIdlePasses(0.5);
        return;
    }
    const auto captured = plugins_->capturedState(id, automatedAddresses(id));
    if (!captured) return;
    const Processor* found = findProcessor(state_, id);
    if (found == nullptr) return;
    if (const Track* track = state_.track(found->trackID); track != nullptr && track->frozenSource) return;
    const std::string name = found->name;
    const bool synth = found->plugin == synthesiser;

    // The host compares the next capture against the committed state; a refused commit puts
    // back what the project still holds, and the base the next capture rebases on.
    const auto previous = plugins_->appliedState(id);
    const auto previousBaseline = plugins_->baselineState(id);
    plugins_->noteCommitted(id, captured);
    const bool committed = commit(name + localized(" Settings"), "ui", [&](std::uint64_t base) {
        return engine_->setProcessorState(id, *captured, base);
    });
    if (committed) {
        plugins_->clearEdits(id);
        if (synth) (void)engine_->stockMessage(id, "history.mark");
    } else {
        plugins_->noteCommitted(id, previous);
        if (previousBaseline) plugins_->baselineState[id] = *previousBaseline;
        else plugins_->baselineState.erase(id);
    }
    (void)quorl_project_refresh_plugin_latency(engine_->handle());
}

bool Session::loadPluginPreset(const std::string& processorID, const PluginPreset& preset) {
    return plugins_->loadPreset(processorID, preset);
}

bool Session::loadPluginPreset(const std::string& processorID, std::int64_t index) {
    return loadPluginPreset(processorID, PluginPreset{index, {}, false});
}

void Session::setPluginState(const std::string& processorID, const std::string& state) {
    const Processor* found = findProcessor(state_, processorID);
    if (found == nullptr) return;
    const std::string id = found->id;
    const std::string text = state;
    commit(found->name + localized(" Settings"), "ui",
           [&](std::uint64_t base) { return engine_->setProcessorState(id, text, base); });
}

void Session::reloadPlugin(const std::string& processorID) {
    if (const auto error = plugins_->relaunch(processorID))
        show(localized("Couldn't reload it: ") + *error, Notice::Tone::warning);
}

void Session::watchPluginWindows() {
    if (pluginWindowWatch) return;
    pluginWindowWatch = Timer(services_.timers, services_.timers.poll(std::chrono::milliseconds(250),
                                                                           [this] { refreshPluginWindowState(); }));
}

void Session::refreshPluginWindowState() {
    const auto open = plugins_->openWindowIDs();
    std::set<std::string> visible(open.begin(), open.end());
    if (visible != visiblePluginWindows_) setVisiblePluginWindows(std::move(visible));
}

void Session::togglePluginWindow(const std::string& processorID) {
    const std::string id = processorID;
    if (plugins_->isEditorVisible(id))
        plugins_->hideWindow(id);
    else
        openPlugin(id);
    refreshPluginWindowState();
    // An out-of-process editor answers later: look again once it has.
    QPointer<Session> guard(this);
    services_.timers.singleShot(std::chrono::milliseconds(300), [guard] {
        if (guard) guard->refreshPluginWindowState();
    });
}

void Session::focusPluginTrack(const std::string& processorID) {
    const Processor* found = findProcessor(state_, processorID);
    if (found == nullptr || state_.track(found->trackID) == nullptr) return;
    if (selection_.trackIDs == std::set<std::string>{found->trackID} && selection_.primaryTrackID == found->trackID)
        return;
    selectOnlyTrack(found->trackID);
}

std::optional<std::string> Session::pluginParameterText(const std::string& processorID, std::uint32_t id,
                                                        double normalized) const {
    return engine_->pluginParameterText(processorID, id, normalized);
}

void Session::installPluginDrawingGuard() { (void)quorl_install_plugin_drawing_guard(); }

std::int32_t Session::pluginHostPID(const std::string& processorID) const { return engine_->pluginHostPID(processorID); }

} // namespace quorl::studio
