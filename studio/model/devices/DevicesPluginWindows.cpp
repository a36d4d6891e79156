// Plug-in windows and the states plug-ins drift to while they are edited.

#include "studio/model/devices/Devices.h"

#include "studio/model/session/Session.h"

#include "studio/model/text/Localized.h"
#include "studio/model/session/devices/DeviceLookup.h"
#include "studio/model/seams/Preferences.h"

#include <QPointer>

#include <sstream>

namespace quorl::studio {

namespace {

constexpr const char* synthesiser = "stock:instrument:mavil";
constexpr std::string_view titleJoin = " \u00B7 ";

} // namespace

std::string Devices::trackPart(const std::string& trackID) const {
    if (trackID == masterID) return localized("Master");
    const Track* track = session_.state_.track(trackID);
    return track != nullptr ? track->name : std::string();
}

void Devices::openPlugin(const std::string& processorID, std::optional<std::string> title) {
    const Processor* found = findProcessor(session_.state_, processorID);
    if (found == nullptr) return;
    const Processor device = *found; // the refreshes below replace the state
    if (const Track* track = session_.state_.track(device.trackID); track != nullptr && track->frozenSource) {
        session_.show(track->name + localized(" is frozen: unfreeze it to open “") + device.name + localized("”"),
             Notice::Tone::warning);
        return;
    }
    const std::string trackName = trackPart(device.trackID);
    QPointer<Session> guard(&session_);
    const std::string id = device.id;
    auto onFocus = [guard, id] {
        if (guard) guard->devices().focusPluginTrack(id);
    };

    if (device.samplerPatch) {
        const std::string devicePart = samplerPatch(device).kit.value_or(false) ? localized("Quorl Drums") : device.name;
        const std::string shown = title.value_or(devicePart + std::string(titleJoin) + trackName);
        session_.plugins_->openOwnWindow(
            id, shown, [id]() -> QWidget* { return PluginHost::samplerEditor ? PluginHost::samplerEditor(id) : nullptr; },
            onFocus);
        return;
    }

    if (session_.plugins_->missing.count(id) != 0) {
        session_.show(localized("“") + device.name + localized("” isn't installed on this Mac. Its settings are kept."),
             Notice::Tone::warning);
        return;
    }
    if (session_.plugins_->crashed.count(id) != 0) {
        session_.show(localized("Reloading “") + device.name + localized("”…"), Notice::Tone::info);
        reloadPlugin(id);
        return;
    }
    auto onClose = [guard, id] {
        if (guard) guard->devices().commitPluginState(id);
    };
    session_.plugins_->openWindow(id, title.value_or(device.name + std::string(titleJoin) + trackName), onClose, onFocus);
}

void Devices::commitPluginState(const std::string& processorID) {
    const std::string id = processorID; // the caller's text may live in the state
    if (isRecordingPlugin(id)) {
        releaseIdlePasses(0.5);
        return;
    }
    const auto captured = session_.plugins_->capturedState(id, automatedAddresses(id));
    if (!captured) return;
    const Processor* found = findProcessor(session_.state_, id);
    if (found == nullptr) return;
    if (const Track* track = session_.state_.track(found->trackID); track != nullptr && track->frozenSource) return;
    const std::string name = found->name;
    const bool synth = found->plugin == synthesiser;

    // The host compares the next capture against the committed state; a refused commit puts
    // back what the project still holds, and the base the next capture rebases on.
    const auto previous = session_.plugins_->appliedState(id);
    const auto previousBaseline = session_.plugins_->baselineState(id);
    session_.plugins_->noteCommitted(id, captured);
    const bool committed = session_.commit(name + localized(" Settings"), "ui", [&](std::uint64_t base) {
        return session_.engine_->setProcessorState(id, *captured, base);
    });
    if (committed) {
        session_.plugins_->clearEdits(id);
        if (synth) (void)session_.engine_->stockMessage(id, "history.mark");
    } else {
        session_.plugins_->noteCommitted(id, previous);
        if (previousBaseline) session_.plugins_->baselineState[id] = *previousBaseline;
        else session_.plugins_->baselineState.erase(id);
    }
    (void)quorl_project_refresh_plugin_latency(session_.engine_->handle());
}

bool Devices::loadPluginPreset(const std::string& processorID, const PluginPreset& preset) {
    return session_.plugins_->loadPreset(processorID, preset);
}

bool Devices::loadPluginPreset(const std::string& processorID, std::int64_t index) {
    return loadPluginPreset(processorID, PluginPreset{index, {}, false});
}

void Devices::setPluginState(const std::string& processorID, const std::string& state) {
    const Processor* found = findProcessor(session_.state_, processorID);
    if (found == nullptr) return;
    const std::string id = found->id;
    const std::string text = state;
    session_.commit(found->name + localized(" Settings"), "ui",
           [&](std::uint64_t base) { return session_.engine_->setProcessorState(id, text, base); });
}

void Devices::reloadPlugin(const std::string& processorID) {
    if (const auto error = session_.plugins_->relaunch(processorID))
        session_.show(localized("Couldn't reload it: ") + *error, Notice::Tone::warning);
}

void Devices::watchPluginWindows() {
    if (session_.pluginWindowWatch) return;
    session_.pluginWindowWatch = Timer(session_.services_.timers, session_.services_.timers.poll(std::chrono::milliseconds(250),
                                                                           [this] { refreshPluginWindowState(); }));
}

void Devices::refreshPluginWindowState() {
    const auto open = session_.plugins_->openWindowIDs();
    std::set<std::string> visible(open.begin(), open.end());
    if (visible != session_.visiblePluginWindows_) session_.setVisiblePluginWindows(std::move(visible));
}

void Devices::togglePluginWindow(const std::string& processorID) {
    const std::string id = processorID;
    if (session_.plugins_->isEditorVisible(id))
        session_.plugins_->hideWindow(id);
    else
        openPlugin(id);
    refreshPluginWindowState();
    // An out-of-process editor answers later: look again once it has.
    QPointer<Session> guard(&session_);
    session_.services_.timers.singleShot(std::chrono::milliseconds(300), [guard] {
        if (guard) guard->devices().refreshPluginWindowState();
    });
}

void Devices::focusPluginTrack(const std::string& processorID) {
    const Processor* found = findProcessor(session_.state_, processorID);
    if (found == nullptr || session_.state_.track(found->trackID) == nullptr) return;
    if (session_.selection_.trackIDs == std::set<std::string>{found->trackID} && session_.selection_.primaryTrackID == found->trackID)
        return;
    session_.selectOnlyTrack(found->trackID);
}

std::optional<std::string> Devices::pluginParameterText(const std::string& processorID, std::uint32_t id,
                                                        double normalized) const {
    return session_.engine_->pluginParameterText(processorID, id, normalized);
}

void Devices::installPluginDrawingGuard() { (void)quorl_install_plugin_drawing_guard(); }

std::int32_t Devices::pluginHostPID(const std::string& processorID) const { return session_.engine_->pluginHostPID(processorID); }

} // namespace quorl::studio
