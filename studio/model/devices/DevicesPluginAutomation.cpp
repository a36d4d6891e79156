// Moves made in a device's own window recorded as automation, and recorded lanes shown on the
// device's controls while the song plays.

#include "studio/model/devices/Devices.h"

#include "studio/model/document/Document.h"
#include "studio/model/automation/Automation.h"

#include "studio/model/document/AutomationRecording.h"
#include "studio/model/seams/Clocks.h"
#include "studio/model/document/DeviceLookup.h"

#include <algorithm>
#include <cmath>

namespace quorl::studio {

namespace {

// A control whose gesture is open: the processor id, "|" and the address in decimal.
std::string heldKey(std::string_view processorID, std::string_view address) {
    std::string key;
    key.reserve(processorID.size() + 1 + address.size());
    key.append(processorID).append("|").append(address);
    return key;
}

// A plug-in that reports no gestures has let go of its control once it has been quiet this long.
constexpr auto idleCheckDelay = std::chrono::milliseconds(600);
constexpr double idleSeconds = 0.5;
// Echoed values closer than this to the one shown last are not shown again.
constexpr double echoTolerance = 0.0005;

} // namespace

void Devices::pluginGesture(const std::string& processorID, std::uint64_t address, bool began) {
    const std::string key = heldKey(processorID, std::to_string(address));
    if (began) {
        // A begin records nothing by itself: the pass opens with the first move.
        if (document_.heldPluginControls.size() < document_.maxHeldPluginControls) document_.heldPluginControls.insert(key);
        return;
    }
    document_.heldPluginControls.erase(key);
    const Processor* found = findProcessor(document_.state(), processorID);
    if (found == nullptr) return;
    const std::string owner = found->trackID; // the release may refresh the state
    (void)automation_.automationReleased(owner,
                                                   AutomationParameter::device(processorID, std::to_string(address)));
}

void Devices::pluginParameterMoved(const std::string& processorID, std::uint64_t address, double value) {
    if (!automation_.isRecordingAutomation()) return;
    const Processor* found = findProcessor(document_.state(), processorID);
    if (found == nullptr) return;
    const PluginModel* model = document_.plugins().model(processorID);
    if (model == nullptr) return;
    const auto parameter = model->byAddress.find(address);
    if (parameter == model->byAddress.end()) return;
    const double minimum = parameter->second->minimum;
    const double maximum = parameter->second->maximum;
    if (std::isfinite(value) && std::isfinite(minimum) && std::isfinite(maximum) && minimum < maximum) {
        const double position = std::clamp((value - minimum) / (maximum - minimum), 0.0, 1.0);
        const std::string owner = found->trackID;
        (void)automation_.automationChanged(owner, AutomationParameter::device(processorID, std::to_string(address)), position);
    }
    // One check, re-armed: it runs once the moves have been quiet for the whole delay.
    lastPluginMove = document_.services().clocks.monotonic();
    if (idlePassCheck.active()) return;
    auto check = [this](auto& self) -> void {
        idlePassCheck.cancel();
        const auto quiet = document_.services().clocks.monotonic() - lastPluginMove;
        if (quiet < idleCheckDelay) {
            const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(idleCheckDelay - quiet);
            idlePassCheck = Timer(document_.services().timers, document_.services().timers.singleShot(wait, [self] { self(self); }));
            return;
        }
        releaseIdlePasses(idleSeconds);
    };
    // The timer is the session's own, so it never fires after the session is gone.
    idlePassCheck = Timer(document_.services().timers, document_.services().timers.singleShot(idleCheckDelay, [check] { check(check); }));
}

void Devices::releaseIdlePasses(double seconds) {
    const auto now = document_.services().clocks.wall();
    const auto passes = document_.automationPasses(); // releases change the open passes
    const auto idle = std::chrono::duration<double>(seconds);
    for (const auto& [key, pass] : passes) {
        if (!pass.touching || pass.parameter.kind != AutomationParameter::Kind::device) continue;
        if (now - pass.lastChange <= idle) continue;
        if (pass.parameter.processorID && pass.parameter.key &&
            document_.heldPluginControls.contains(heldKey(*pass.parameter.processorID, *pass.parameter.key)))
            continue; // its gesture is still open
        (void)automation_.automationReleased(pass.owner, pass.parameter);
    }
}

bool Devices::isRecordingPlugin(const std::string& processorID) const {
    return std::any_of(document_.automationPasses().begin(), document_.automationPasses().end(), [&](const auto& entry) {
        return entry.second.parameter.processorID == processorID;
    });
}

void Devices::echoPluginAutomation() {
    const std::int64_t position = document_.transportClock().position();
    if (!document_.transportClock().isPlaying() && position == automationEchoPosition) return;
    automationEchoPosition = position;
    const std::int64_t tick = document_.state().clock.ticksForSamples(position);
    for (const AutomationLane& lane : document_.state().automation.notes()) {
        const AutomationParameter& parameter = lane.parameter;
        if (parameter.kind != AutomationParameter::Kind::device || lane.points.empty()) continue;
        if (!parameter.processorID || parameter.processorID->empty() || !parameter.key || parameter.key->empty())
            continue;
        if (parameter.samplerKey() != nullptr) continue;
        const auto address = decimalAddress(*parameter.key);
        if (!address) continue;
        // The control being recorded shows what the hand does, not the lane.
        if (!document_.automationPasses().empty() && document_.automationPasses().contains(passKey(lane.trackID, parameter))) continue;
        const auto value = lane.valueAtTick(tick);
        if (!value) continue;
        const auto [shown, added] = automationEchoed.try_emplace(lane.id, *value);
        if (!added) {
            if (std::abs(shown->second - *value) < echoTolerance) continue;
            shown->second = *value;
        }
        document_.plugins().showAutomated(*parameter.processorID, *address, *value);
    }
}

} // namespace quorl::studio
