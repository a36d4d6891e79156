/*
 * Turns control moves made during playback into automation lanes. The first move opens a pass,
 * kept in the document under a key of owner and parameter, and suspends the old lane in the
 * engine; later moves extend that pass. On closing, the recorded points are merged into the old
 * curve and written through setAutomation as one step, and only then does the lane resume. Passes
 * are changed by copying the document's map, editing the copy and handing it back whole.
 */
#include "studio/model/automation/Automation.h"

#include "studio/model/document/Document.h"
#include "studio/model/document/ObservedField.h"

#include "studio/model/text/Localized.h"
#include "studio/model/seams/Clocks.h"
#include "studio/model/seams/Preferences.h"

#include <algorithm>

namespace quorl::studio {
namespace {

// Moves closer together than this many ticks (a sixty-fourth note) update one point.
constexpr std::int64_t thinningTicks = 59;

// The lane a pass writes: the existing one, else the id the write will create.
std::string laneID(const ProjectState& state, const std::string& owner, const AutomationParameter& parameter) {
    // The fallback has to match the id setAutomation gives a new lane. Otherwise the suspension
    // made before the first write and the resume after it would name different lanes.
    if (const AutomationLane* lane = state.automationLane(owner, parameter)) return lane->id;
    return "lane-" + owner + "-" + parameter.rawValue();
}

} // namespace

// ---------------------------------------------------------------- automation mode

Automation::Automation(Document& document) : document_(document) {
    // The member is set directly, so no change signal is sent during construction.
    const auto stored = document_.services().preferences.text("automationMode");
    automationMode_ = automationModeFromRaw(stored.value_or("")).value_or(AutomationMode::read);
}

// Passes already open are left open. Releasing and closing read the mode as it is at that moment,
// so a pass begun in latch and let go after a switch to touch is closed on release.
void Automation::setAutomationMode(AutomationMode value) {
    assignObserved(*this, automationMode_, value, &Automation::automationModeChanged);
    document_.services().preferences.set("automationMode", std::string(rawValue(value)));
}

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<AutomationMode>& allAutomationModes() {
    static const std::vector<AutomationMode> modes{AutomationMode::read, AutomationMode::touch, AutomationMode::latch,
                                                   AutomationMode::write};
    return modes;
}

std::string title(AutomationMode mode) {
    switch (mode) {
    case AutomationMode::read: return localized("Read");
    case AutomationMode::touch: return localized("Touch");
    case AutomationMode::latch: return localized("Latch");
    case AutomationMode::write: return localized("Write");
    }
    return localized("Read");
}

std::string helpText(AutomationMode mode) {
    switch (mode) {
    case AutomationMode::read: return localized("Automation plays back; controls with lanes follow them");
    case AutomationMode::touch: return localized("Moving a control while playing records it until you let go");
    case AutomationMode::latch: return localized("Moving a control while playing records it until playback stops");
    case AutomationMode::write:
        return localized("Moving a control while playing records it from where playback started to where it stops");
    }
    return {};
}

// Allows one open pass for each pair of owner and parameter. Moving, releasing and closing must
// all use this same key to find it.
std::string passKey(std::string_view owner, const AutomationParameter& parameter) {
    return std::string(owner) + "|" + parameter.rawValue();
}

bool Automation::isRecordingAutomation() const {
    return automationMode_ != AutomationMode::read && document_.transportClock().isPlaying();
}

// Extends the open pass if there is one, else opens it. Both branches edit a local copy of the
// map, so nothing is visible to others until setAutomationPasses is called.
bool Automation::automationChanged(const std::string& owner, const AutomationParameter& parameter, double value) {
    if (!isRecordingAutomation()) return false;
    const std::string key = passKey(owner, parameter);
    const std::int64_t now = document_.state().clock.ticksForSamples(document_.transportClock().position());
    auto passes = document_.automationPasses();
    const auto found = passes.find(key);
    if (found != passes.end()) {
        AutomationPass& pass = found->second;
        pass.touching = true; // taken up again after a release in latch or write
        const std::int64_t last = pass.points.empty() ? 0 : pass.points.back().tick;
        // After a jump back (a loop) the playhead lies before the last point: that point's
        // value changes in place until the playhead is well past it.
        const AutomationPoint point{std::max(now, last), value, 0.0};
        // With the last point at 960, a move at 1000 replaces it and one at 1020 adds a point.
        // After a jump back to 100 the difference is -860, which also counts as close: the point
        // stays at 960 and takes the new value.
        if (!pass.points.empty() && now - last <= thinningTicks)
            pass.points.back() = point;
        else
            pass.points.push_back(point);
        pass.lastChange = document_.services().clocks.wall();
        document_.setAutomationPasses(std::move(passes));
        return true;
    }
    // The user's value is heard instead of the old lane until the pass is written.
    document_.engine().suspendAutomation(laneID(document_.state(), owner, parameter), true);
    // Write reaches back to where playback began, the other modes start at the playhead. If
    // playback began at tick 0 and the first move comes at 1920, write stores the value at 0 and
    // at 1920, so it covers the whole stretch.
    const std::int64_t start =
        automationMode_ == AutomationMode::write ? document_.state().clock.ticksForSamples(document_.playStartPosition) : now;
    AutomationPass pass{owner, parameter, start, {}, true, document_.services().clocks.wall()};
    if (start < now) pass.points.push_back({start, value, 0.0});
    pass.points.push_back({now, value, 0.0});
    passes.emplace(key, std::move(pass));
    document_.setAutomationPasses(std::move(passes));
    return true;
}

// Without a pass, for example when the control was moved while stopped, this returns false and the
// caller commits the value itself. In touch mode, or once the transport has stopped, the pass is
// closed at the playhead.
bool Automation::automationReleased(const std::string& owner, const AutomationParameter& parameter) {
    const std::string key = passKey(owner, parameter);
    const auto found = document_.automationPasses().find(key);
    if (found == document_.automationPasses().end()) return false;
    if (automationMode_ != AutomationMode::touch && document_.transportClock().isPlaying()) {
        // Latch and write go on until playback stops.
        auto passes = document_.automationPasses();
        passes[key].touching = false;
        document_.setAutomationPasses(std::move(passes));
        return true;
    }
    finishPass(key, document_.state().clock.ticksForSamples(document_.transportClock().position()));
    return true;
}

// Closes the passes in the map's order, with the sample position converted once so that they share
// one end tick.
void Automation::finishAutomationPasses(std::int64_t position) {
    document_.heldPluginControls.clear();
    const std::int64_t tick = document_.state().clock.ticksForSamples(position);
    // The keys are copied first because finishPass replaces the document's map, which would break
    // a loop running over it.
    std::vector<std::string> keys;
    for (const auto& [key, pass] : document_.automationPasses()) keys.push_back(key);
    for (const auto& key : keys) finishPass(key, tick);
}

// Takes the pass out, merges it with the old curve, writes it, shows the lane and resumes it, in
// that order. A key without a pass does nothing.
void Automation::finishPass(const std::string& key, std::int64_t tick) {
    auto passes = document_.automationPasses();
    const auto found = passes.find(key);
    if (found == passes.end()) return;
    const AutomationPass pass = std::move(found->second);
    passes.erase(found);
    document_.setAutomationPasses(std::move(passes));
    const std::string owner = pass.owner; // the refresh of the write below frees state texts
    const AutomationParameter parameter = pass.parameter;
    // With nothing recorded there is nothing to write, but the suspension from the first move must
    // still be lifted.
    if (pass.points.empty()) {
        document_.engine().suspendAutomation(laneID(document_.state(), owner, parameter), false);
        return;
    }
    std::vector<AutomationPoint> recorded = pass.points;
    const AutomationPoint last = recorded.back();
    // After a loop the playhead can lie before the last point. With the last point at 3840 and a
    // stop at 960, the pass still ends at 3840, so its whole range is replaced.
    const std::int64_t end = std::max(tick, last.tick);
    // Latch and write hold the last value up to where the pass ends.
    if (automationMode_ != AutomationMode::touch && last.tick < tick) recorded.push_back({end, last.value, 0.0});

    // For old points at 0, 960, 1920 and 3840 and a pass from 960 to 1920, the points at 0 and
    // 3840 stay, the old curve's values are pinned at 959 and 1921, and the recorded points fill
    // the range between.
    std::vector<AutomationPoint> points;
    const AutomationLane* lane = document_.state().automationLane(owner, parameter);
    if (lane != nullptr && !lane->points.empty()) {
        bool anyAfter = false;
        for (const auto& point : lane->points) {
            if (point.tick < pass.startTick || point.tick > end) points.push_back(point);
            if (point.tick > end) anyAfter = true;
        }
        // The old curve is held up to the pass and resumes right after it.
        if (pass.startTick > 0)
            if (const auto before = lane->valueAtTick(pass.startTick - 1))
                points.push_back({pass.startTick - 1, *before, 0.0});
        // Without an old point beyond the end there is no curve to return to, so the lane ends
        // with the recording.
        if (anyAfter)
            if (const auto after = lane->valueAtTick(end + 1)) points.push_back({end + 1, *after, 0.0});
    } else if (pass.startTick > 0) {
        // Before the pass the parameter keeps the value it had.
        points.push_back({pass.startTick - 1, currentValue(owner, parameter), 0.0});
    }
    // Recorded points go in last so that they win any tie in setAutomation.
    points.insert(points.end(), recorded.begin(), recorded.end());
    setAutomation(owner, parameter, points, localized("Record Automation"));

    // A lane the user already has on show is not swapped for this one, and owners that are not
    // tracks get no entry.
    if (!document_.visibleAutomation().contains(owner) && document_.state().track(owner) != nullptr) {
        auto visible = document_.visibleAutomation();
        visible[owner] = parameter;
        document_.setVisibleAutomation(std::move(visible));
    }
    // Resuming comes after the write, so the old curve is not heard in between. The id is looked
    // up again because the write may have created or removed the lane.
    document_.engine().suspendAutomation(laneID(document_.state(), owner, parameter), false);
}

} // namespace quorl::studio
