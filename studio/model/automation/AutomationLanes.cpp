// Automation lanes and the values they move.

#include "studio/model/automation/Automation.h"

#include "studio/model/document/Document.h"
#include "studio/model/text/Localized.h"

#include <algorithm>
#include <cmath>

namespace quorl::studio {

// Passes the finished curve to the engine inside a document commit. The lane keeps its id if it
// exists, so a rewrite replaces its points. finishPass sends its merged curve through here too and
// leaves sorting, clamping and ties to this method.
void Automation::setAutomation(const std::string& trackID, const AutomationParameter& parameter,
                            const std::vector<AutomationPoint>& points, const std::string& label) {
    std::vector<AutomationPoint> sorted = points;
    // The sort must be stable: points sharing a tick keep the caller's order, and the later one
    // wins below. finishPass appends its recorded points after the old ones and relies on this.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const AutomationPoint& a, const AutomationPoint& b) { return a.tick < b.tick; });
    const auto [lower, upper] = parameter.range();
    std::vector<AutomationPoint> cleaned;
    cleaned.reserve(sorted.size());
    for (AutomationPoint point : sorted) {
        // Clamping after the sort keeps the order and can create new ties: points at -20, -5 and 0
        // all land on tick 0, and the last of them stays.
        point.tick = std::max<std::int64_t>(point.tick, 0);
        // NaN is caught first because std::clamp would hand it through, and a NaN never compares
        // equal in the unchanged test below.
        point.value = std::isnan(point.value) ? lower : std::clamp(point.value, lower, upper);
        // Of several points on one tick, the last in sorted order wins.
        if (!cleaned.empty() && cleaned.back().tick == point.tick)
            cleaned.back() = point;
        else
            cleaned.push_back(point);
    }
    const AutomationLane* lane = document_.state().automationLane(trackID, parameter);
    // Writing the same curve again makes no step. An empty result is not stopped here, so clearing
    // goes through the commit even when there is no lane.
    if (lane != nullptr && !cleaned.empty() && cleaned == lane->points) return;
    // A new lane's id must be built exactly as laneID in AutomationRecording.cpp builds it, since
    // recording suspends the lane by that id before it exists.
    const std::string laneID = lane != nullptr ? lane->id : "lane-" + trackID + "-" + parameter.rawValue();
    document_.commit(cleaned.empty() ? localized("Clear Automation") : label, "ui", [&](std::uint64_t base) {
        return document_.engine().setAutomation(laneID, trackID, parameter, cleaned, base);
    });
}

// Reads the setting from the project state. effectiveValue falls back on it where a lane gives no
// value, and finishPass uses it as the level before a first recording. A track, send or macro that
// is not found reads as 0.0.
double Automation::currentValue(const std::string& trackID, const AutomationParameter& parameter) const {
    using Kind = AutomationParameter::Kind;
    const Track* track = document_.state().track(trackID);
    switch (parameter.kind) {
    case Kind::gain:
        return track != nullptr ? track->gainDB : 0.0;
    case Kind::pan:
        return track != nullptr ? track->pan : 0.0;
    case Kind::master:
        return document_.state().masterGainDB;
    case Kind::send:
        for (const auto& send : document_.state().sends.notes())
            if (parameter.sendID && send.id == *parameter.sendID) return send.gainDB;
        return 0.0;
    case Kind::macro:
        for (const auto& macro : document_.state().macros.notes())
            if (parameter.macroID && macro.id == *parameter.macroID) return macro.value;
        return 0.0;
    case Kind::device:
        // Neither the sampler's patch values nor a live plug-in's parameters can be read here
        // yet, so a device parameter reads as its default.
        return parameter.defaultValue();
    }
    return 0.0;
}

// Looks names up in the current state on each call, so a rename shows at once. If the id is unset
// or matches nothing, a general title is returned instead.
std::string Automation::automationTitle(const AutomationParameter& parameter) const {
    using Kind = AutomationParameter::Kind;
    switch (parameter.kind) {
    case Kind::device:
        for (const auto& device : document_.state().processors.notes())
            if (parameter.processorID && device.id == *parameter.processorID) {
                const auto* sampler = parameter.samplerKey();
                return device.name + " \u00B7 " + (sampler != nullptr ? std::string(sampler->title) : parameter.title());
            }
        return parameter.title();
    case Kind::macro:
        for (const auto& macro : document_.state().macros.notes())
            if (parameter.macroID && macro.id == *parameter.macroID) return localized("Macro \u00B7 ") + macro.name;
        return localized("Macro \u00B7 ");
    case Kind::send:
        // A send whose bus no longer exists does not return here and ends at the general title
        // below.
        for (const auto& send : document_.state().sends.notes())
            if (parameter.sendID && send.id == *parameter.sendID)
                if (const Track* bus = document_.state().track(send.busID)) return localized("Send to ") + bus->name;
        return localized("Send to Bus");
    case Kind::gain:
    case Kind::pan:
    case Kind::master:
        return parameter.title();
    }
    return parameter.title();
}

} // namespace quorl::studio
