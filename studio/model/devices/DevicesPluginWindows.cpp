// Plug-in windows and the states plug-ins drift to while they are edited.

#include "studio/model/devices/Devices.h"

#include "studio/model/document/Document.h"

#include "studio/model/text/Localized.h"
#include "studio/model/document/DeviceLookup.h"
#include "studio/model/seams/Preferences.h"

#include <QPointer>

#include <sstream>

namespace quorl::studio {

namespace {

// Compared with a processor's plugin field in commitPluginState, to pick out the device that is
// told to mark its own history.
constexpr const char* synthesiser = "stock:instrument:mavil";
// Joins the device and track parts of a window title: “Echo” on “Bass” gives “Echo · Bass”.
constexpr std::string_view titleJoin = " \u00B7 ";

} // namespace

// The master is asked for first, by its fixed id, and gets a localized name. An id that matches no
// track gives an empty string, not an error.
std::string Devices::trackPart(const std::string& trackID) const {
    if (trackID == masterID) return localized("Master");
    const Track* track = document_.state().track(trackID);
    return track != nullptr ? track->name : std::string();
}

// The checks run in a fixed order: a frozen track refuses, the built-in sampler gets its own
// window, a missing plug-in only shows a notice, a crashed one is reloaded, and what remains opens
// a hosted window. A given title replaces the composed one whole.
void Devices::openPlugin(const std::string& processorID, std::optional<std::string> title) {
    const Processor* found = findProcessor(document_.state(), processorID);
    if (found == nullptr) return;
    const Processor device = *found; // the refreshes below replace the state
    if (const Track* track = document_.state().track(device.trackID); track != nullptr && track->frozenSource) {
        document_.show(track->name + localized(" is frozen: unfreeze it to open “") + device.name + localized("”"),
             Notice::Tone::warning);
        return;
    }
    const std::string trackName = trackPart(device.trackID);
    // The window callbacks can run long after this call. The pointer turns null once the Document
    // is destroyed, and a late callback then does nothing. The id is captured by value for the
    // same reason.
    QPointer<Document> guard(&document_);
    const std::string id = device.id;
    auto onFocus = [this, guard, id] {
        if (guard) focusPluginTrack(id);
    };

    // This has to come before the hosted plug-in's cases, as the editor here is a widget made by
    // PluginHost::samplerEditor. No close callback is passed: sampler edits are committed through
    // setSamplerPatch, not captured when the window closes.
    if (device.samplerPatch) {
        const std::string devicePart = samplerPatch(device).kit.value_or(false) ? localized("Quorl Drums") : device.name;
        const std::string shown = title.value_or(devicePart + std::string(titleJoin) + trackName);
        document_.plugins().openOwnWindow(
            id, shown, [id]() -> QWidget* { return PluginHost::samplerEditor ? PluginHost::samplerEditor(id) : nullptr; },
            onFocus);
        return;
    }

    if (document_.plugins().missing.count(id) != 0) {
        document_.show(localized("“") + device.name + localized("” isn't installed on this Mac. Its settings are kept."),
             Notice::Tone::warning);
        return;
    }
    // The reload opens no window. The method ends here, and the user opens the plug-in again once
    // it is back.
    if (document_.plugins().crashed.count(id) != 0) {
        document_.show(localized("Reloading “") + device.name + localized("”…"), Notice::Tone::info);
        reloadPlugin(id);
        return;
    }
    auto onClose = [this, guard, id] {
        if (guard) commitPluginState(id);
    };
    document_.plugins().openWindow(id, title.value_or(device.name + std::string(titleJoin) + trackName), onClose, onFocus);
}

// Turns what the plug-in has drifted to into one undoable step. It runs when a plug-in window
// closes, and leaves without a commit when there is nothing captured, the device is gone or its
// track is frozen.
void Devices::commitPluginState(const std::string& processorID) {
    const std::string id = processorID; // the caller's text may live in the state
    // While automation is being recorded from this plug-in, its changes belong to the recording
    // passes. Only passes that have gone idle are released, and no settings step is made.
    if (isRecordingPlugin(id)) {
        releaseIdlePasses(0.5);
        return;
    }
    // The capture is told which addresses are automated, and an empty result ends the method
    // before any bookkeeping changes.
    const auto captured = document_.plugins().capturedState(id, automatedAddresses(id));
    if (!captured) return;
    const Processor* found = findProcessor(document_.state(), id);
    if (found == nullptr) return;
    if (const Track* track = document_.state().track(found->trackID); track != nullptr && track->frozenSource) return;
    // The name and the synth flag are read before the commit, since a commit can replace the state
    // that found points into.
    const std::string name = found->name;
    const bool synth = found->plugin == synthesiser;

    // The host compares the next capture against the committed state; a refused commit puts
    // back what the project still holds, and the base the next capture rebases on.
    const auto previous = document_.plugins().appliedState(id);
    const auto previousBaseline = document_.plugins().baselineState(id);
    // This goes ahead of the commit, so a capture made while the commit runs already compares
    // against the new state.
    document_.plugins().noteCommitted(id, captured);
    const bool committed = document_.commit(name + localized(" Settings"), "ui", [&](std::uint64_t base) {
        return document_.engine().setProcessorState(id, *captured, base);
    });
    // The pending edits are cleared, and the synth told to mark its history, only once the project
    // holds the new state.
    if (committed) {
        document_.plugins().clearEdits(id);
        if (synth) (void)document_.engine().stockMessage(id, "history.mark");
    } else {
        document_.plugins().noteCommitted(id, previous);
        if (previousBaseline) document_.plugins().baselineState[id] = *previousBaseline;
        else document_.plugins().baselineState.erase(id);
    }
    (void)quorl_project_refresh_plugin_latency(document_.engine().handle());
}

bool Devices::loadPluginPreset(const std::string& processorID, const PluginPreset& preset) {
    return document_.plugins().loadPreset(processorID, preset);
}

// Wraps a bare index in a PluginPreset with its other fields empty and hands it to the overload
// above, so both forms load the same way.
bool Devices::loadPluginPreset(const std::string& processorID, std::int64_t index) {
    return loadPluginPreset(processorID, PluginPreset{index, {}, false});
}

// Commits a state text supplied by the caller rather than captured from the plug-in. The id and
// text are copied first, as either may refer into the state the commit replaces.
void Devices::setPluginState(const std::string& processorID, const std::string& state) {
    const Processor* found = findProcessor(document_.state(), processorID);
    if (found == nullptr) return;
    const std::string id = found->id;
    const std::string text = state;
    document_.commit(found->name + localized(" Settings"), "ui",
           [&](std::uint64_t base) { return document_.engine().setProcessorState(id, text, base); });
}

void Devices::reloadPlugin(const std::string& processorID) {
    // relaunch gives back an error text only on failure, so a reload that works shows no notice.
    if (const auto error = document_.plugins().relaunch(processorID))
        document_.show(localized("Couldn't reload it: ") + *error, Notice::Tone::warning);
}

void Devices::watchPluginWindows() {
    // The watch is started once; later calls find the timer and leave it running.
    if (pluginWindowWatch) return;
    pluginWindowWatch = Timer(document_.services().timers, document_.services().timers.poll(std::chrono::milliseconds(250),
                                                                           [this] { refreshPluginWindowState(); }));
}

void Devices::refreshPluginWindowState() {
    const auto open = document_.plugins().openWindowIDs();
    // As sets, the ids compare equal whatever order the host lists them in. The document is
    // written only when the visible windows differ, so a quiet poll changes nothing.
    std::set<std::string> visible(open.begin(), open.end());
    if (visible != document_.visiblePluginWindows()) document_.setVisiblePluginWindows(std::move(visible));
}

void Devices::togglePluginWindow(const std::string& processorID) {
    const std::string id = processorID;
    if (document_.plugins().isEditorVisible(id))
        document_.plugins().hideWindow(id);
    else
        openPlugin(id);
    // This first look catches windows that open or hide at once.
    refreshPluginWindowState();
    // An out-of-process editor answers later: look again once it has.
    QPointer<Document> guard(&document_);
    document_.services().timers.singleShot(std::chrono::milliseconds(300), [this, guard] {
        if (guard) refreshPluginWindowState();
    });
}

void Devices::focusPluginTrack(const std::string& processorID) {
    const Processor* found = findProcessor(document_.state(), processorID);
    if (found == nullptr || document_.state().track(found->trackID) == nullptr) return;
    // When the device's track is already the sole and primary selection it is left alone, so a
    // window regaining focus does not select again.
    if (document_.selection().trackIDs == std::set<std::string>{found->trackID} && document_.selection().primaryTrackID == found->trackID)
        return;
    document_.selectOnlyTrack(found->trackID);
}

std::optional<std::string> Devices::pluginParameterText(const std::string& processorID, std::uint32_t id,
                                                        double normalized) const {
    return document_.engine().pluginParameterText(processorID, id, normalized);
}

void Devices::installPluginDrawingGuard() { (void)quorl_install_plugin_drawing_guard(); }

std::int32_t Devices::pluginHostPID(const std::string& processorID) const { return document_.engine().pluginHostPID(processorID); }

} // namespace quorl::studio
