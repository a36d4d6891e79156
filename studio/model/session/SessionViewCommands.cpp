// View commands: playhead following, lane heights, plug-in windows, the master automation
// lane, the trackpad pads and keys plug-in windows pass back.

#include "studio/model/session/Session.h"

#include "studio/model/text/Localized.h"
#include "studio/model/input/KeyCodes.h"
#include "studio/model/document/DeviceLookup.h"

#include <algorithm>

namespace quorl::studio {

void Session::toggleFollowPlayhead() {
    setFollowPlayhead(!followPlayhead_);
    // Read after the setter, so the notice names the new mode.
    show(localized(followPlayhead_ ? "Following the playhead" : "Not following the playhead"), Notice::Tone::info);
}

// The change is measured from the start of the drag, not from the last call. A lane that began at
// 80 goes to 110 for 30 and stops at 260 for 300, so a drag past the limit and back retraces its
// path. This needs a began call first, to record the heights.
void Session::resizeTrack(const std::string& trackID, double by, ResizePhase phase, ResizeScope scope) {
    auto& viewport = arrangementViewport_;
    if (phase == ResizePhase::began) {
        resizeStartHeights.clear();
        for (const auto& [id, height] : viewport.trackHeights()) resizeStartHeights.emplace(id, height);
        resizeStartDefault = viewport.trackHeight();
    } else {
        const auto own = resizeStartHeights.find(trackID);
        // A track without a height of its own starts from the shared default.
        const double start = own != resizeStartHeights.end() ? own->second : resizeStartDefault;
        // A change that is not a number leaves the lane at its start height.
        const double height = std::clamp(start + (std::isfinite(by) ? by : 0.0), 44.0, 260.0);
        if (scope == ResizeScope::allTracks) {
            viewport.setTrackHeight(height);
            // Clearing the single heights makes every lane follow the shared one.
            viewport.setTrackHeights({});
        } else {
            // Rebuilt from the recorded heights, and the default is put back too, so switching
            // from all tracks to one in mid-drag returns the other lanes to where they began.
            std::map<std::string, double, std::less<>> heights(resizeStartHeights.begin(), resizeStartHeights.end());
            heights[trackID] = height;
            viewport.setTrackHeights(std::move(heights));
            viewport.setTrackHeight(resizeStartDefault);
        }
    }
    setResizingTrack(phase != ResizePhase::ended);
}

// Open windows are closed and their ids remembered; with none open, the remembered ones come back.
// Editors listed as remote are hidden through the engine, the rest closed by the plug-in host.
void Session::togglePluginWindows() {
    const auto open = plugins_->openWindowIDs();
    if (!open.empty()) {
        hiddenPluginWindows = open;
        for (const auto& id : open) {
            if (plugins_->remote.count(id) != 0) {
                engine_->hideRemoteEditor(id);
            } else {
                plugins_->performClose(id);
            }
        }
        return;
    }
    // The list is emptied as it is taken, so windows reopen once per hide. Ids whose processor was
    // removed meanwhile are skipped.
    const auto hidden = std::exchange(hiddenPluginWindows, {});
    for (const auto& id : hidden)
        if (findProcessor(state_, id) != nullptr) devices().openPlugin(id);
}

void Session::toggleMasterAutomation() {
    auto lanes = visibleAutomation_;
    const std::string master(masterID);
    if (lanes.count(master) == 0) lanes.emplace(master, AutomationParameter::master());
    else lanes.erase(master);
    setVisibleAutomation(std::move(lanes));
}

void Session::toggleTrackpadPads() {
    auto& pads = TrackpadPads::of(*this);
    const bool on = !pads.isActive();
    // The warning does not stop the pads from turning on; a target can be selected afterwards.
    if (on && !transport().liveTarget())
        show(localized("Select an instrument track for the pads to play"), Notice::Tone::warning);
    pads.setActive(on, true);
}

// One table shared by all sessions, which is why each route is handed the session it acts on.
Session::UnusedKeyRoutes& Session::unusedKeyRoutes() {
    static UnusedKeyRoutes routes;
    return routes;
}

void Session::remoteUnusedKey(std::uint16_t key, std::uint32_t flags, const std::string& character) {
    const auto& routes = unusedKeyRoutes();
    // Keys with Command or Control go to the menu route only, others to the shortcut route. A key
    // whose route is not set is dropped.
    if ((flags & (KeyCodes::commandFlag | KeyCodes::controlFlag)) != 0) {
        if (routes.menuItem) (void)routes.menuItem(*this, key, flags, character);
    } else if (routes.shortcut) {
        (void)routes.shortcut(*this, key, flags, character);
    }
}

} // namespace quorl::studio
