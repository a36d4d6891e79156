#include "studio/model/automation/Automation.h"

#include "studio/model/session/Session.h"

#include "studio/model/text/Localized.h"
#include "studio/model/seams/Clocks.h"

#include <algorithm>

namespace quorl::studio {
namespace {

// Moves closer together than this many ticks (a sixty-fourth note) update one point.
constexpr std::int64_t thinningTicks = 59;

// The lane a pass writes: the existing one, else the id the write will create.
std::string laneID(const ProjectState& state, const std::string& owner, const AutomationParameter& parameter) {
    if (const AutomationLane* lane = state.automationLane(owner, parameter)) return lane->id;
    return "lane-" + owner + "-" + parameter.rawValue();
}

} // namespace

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

std::string passKey(std::string_view owner, const AutomationParameter& parameter) {
    return std::string(owner) + "|" + parameter.rawValue();
}

bool Automation::isRecordingAutomation() const {
    return session_.automationMode_ != AutomationMode::read && session_.transportClock_.isPlaying();
}

bool Automation::automationChanged(const std::string& owner, const AutomationParameter& parameter, double value) {
    if (!isRecordingAutomation()) return false;
    const std::string key = passKey(owner, parameter);
    const std::int64_t now = session_.state_.clock.ticksForSamples(session_.transportClock_.position());
    auto passes = session_.automationPasses_;
    const auto found = passes.find(key);
    if (found != passes.end()) {
        AutomationPass& pass = found->second;
        pass.touching = true; // taken up again after a release in latch or write
        const std::int64_t last = pass.points.empty() ? 0 : pass.points.back().tick;
        // After a jump back (a loop) the playhead lies before the last point: that point's
        // value changes in place until the playhead is well past it.
        const AutomationPoint point{std::max(now, last), value, 0.0};
        if (!pass.points.empty() && now - last <= thinningTicks)
            pass.points.back() = point;
        else
            pass.points.push_back(point);
        pass.lastChange = session_.services_.clocks.wall();
        session_.setAutomationPasses(std::move(passes));
        return true;
    }
    // The user's value is heard instead of the old lane until the pass is written.
    session_.engine_->suspendAutomation(laneID(session_.state_, owner, parameter), true);
    const std::int64_t start =
        session_.automationMode_ == AutomationMode::write ? session_.state_.clock.ticksForSamples(session_.playStartPosition) : now;
    AutomationPass pass{owner, parameter, start, {}, true, session_.services_.clocks.wall()};
    if (start < now) pass.points.push_back({start, value, 0.0});
    pass.points.push_back({now, value, 0.0});
    passes.emplace(key, std::move(pass));
    session_.setAutomationPasses(std::move(passes));
    return true;
}

bool Automation::automationReleased(const std::string& owner, const AutomationParameter& parameter) {
    const std::string key = passKey(owner, parameter);
    const auto found = session_.automationPasses_.find(key);
    if (found == session_.automationPasses_.end()) return false;
    if (session_.automationMode_ != AutomationMode::touch && session_.transportClock_.isPlaying()) {
        // Latch and write go on until playback stops.
        auto passes = session_.automationPasses_;
        passes[key].touching = false;
        session_.setAutomationPasses(std::move(passes));
        return true;
    }
    finishPass(key, session_.state_.clock.ticksForSamples(session_.transportClock_.position()));
    return true;
}

void Automation::finishAutomationPasses(std::int64_t position) {
    session_.heldPluginControls.clear();
    const std::int64_t tick = session_.state_.clock.ticksForSamples(position);
    std::vector<std::string> keys;
    for (const auto& [key, pass] : session_.automationPasses_) keys.push_back(key);
    for (const auto& key : keys) finishPass(key, tick);
}

void Automation::finishPass(const std::string& key, std::int64_t tick) {
    auto passes = session_.automationPasses_;
    const auto found = passes.find(key);
    if (found == passes.end()) return;
    const AutomationPass pass = std::move(found->second);
    passes.erase(found);
    session_.setAutomationPasses(std::move(passes));
    const std::string owner = pass.owner; // the refresh of the write below frees state texts
    const AutomationParameter parameter = pass.parameter;
    if (pass.points.empty()) {
        session_.engine_->suspendAutomation(laneID(session_.state_, owner, parameter), false);
        return;
    }
    std::vector<AutomationPoint> recorded = pass.points;
    const AutomationPoint last = recorded.back();
    const std::int64_t end = std::max(tick, last.tick);
    // Latch and write hold the last value up to where the pass ends.
    if (session_.automationMode_ != AutomationMode::touch && last.tick < tick) recorded.push_back({end, last.value, 0.0});

    std::vector<AutomationPoint> points;
    const AutomationLane* lane = session_.state_.automationLane(owner, parameter);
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
        if (anyAfter)
            if (const auto after = lane->valueAtTick(end + 1)) points.push_back({end + 1, *after, 0.0});
    } else if (pass.startTick > 0) {
        // Before the pass the parameter keeps the value it had.
        points.push_back({pass.startTick - 1, currentValue(owner, parameter), 0.0});
    }
    points.insert(points.end(), recorded.begin(), recorded.end());
    setAutomation(owner, parameter, points, localized("Record Automation"));

    if (!session_.visibleAutomation_.contains(owner) && session_.state_.track(owner) != nullptr) {
        auto visible = session_.visibleAutomation_;
        visible[owner] = parameter;
        session_.setVisibleAutomation(std::move(visible));
    }
    session_.engine_->suspendAutomation(laneID(session_.state_, owner, parameter), false);
}

} // namespace quorl::studio
