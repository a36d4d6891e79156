#pragma once

#include "studio/model/values/AutomationParameter.h"
#include "studio/model/project/ProjectState.h"
#include "studio/model/document/SessionTypes.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::studio {

// The modes in menu order, with what the menu shows of each.
const std::vector<AutomationMode>& allAutomationModes();
std::string title(AutomationMode mode);
std::string helpText(AutomationMode mode);

// One open recording of one control: from its first recorded move until it is written.
struct AutomationPass {
    std::string owner; // the track owning the lane; "@master" for the master
    AutomationParameter parameter;
    std::int64_t startTick = 0;
    // In non-decreasing tick order; every curve is 0.
    std::vector<AutomationPoint> points;
    bool touching = true;
    std::chrono::system_clock::time_point lastChange{};
    friend bool operator==(const AutomationPass&, const AutomationPass&) = default;
};

// The key of the one pass a control may have: owner, "|", the parameter's text form.
std::string passKey(std::string_view owner, const AutomationParameter& parameter);

} // namespace quorl::studio
