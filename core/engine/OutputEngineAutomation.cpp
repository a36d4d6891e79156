// Automation of the output engine: the envelopes of the current plan evaluated once per
// block, before any chain or instrument runs, so every value takes effect in the same block.

#include <cmath>
#include <limits>

#include "core/audio/AudioRuntime.h"
#include "core/audio/AutomationPlan.h"
#include "core/instrument/PluginProcessor.h"
#include "core/instrument/bank/InstrumentBank.h"
#include "core/engine/OutputEngine.h"
#include "core/engine/OutputEngineAutomationState.h"
#include "core/engine/RenderState.h"

namespace quorl::engine {

namespace {
// (a + b) / 2 without overflow; after a loop wrap the end lies before the start.
std::uint64_t midpoint(std::uint64_t a, std::uint64_t b) noexcept { return a / 2 + b / 2 + (a & b & 1u); }
} // namespace

// Takes the gain that applyAutomation put in the block's list under this send number, or the
// plan's own gain when there is none. The scan runs to the end of the list, so of two entries with
// one number the later wins.
float OutputEngine::automatedSendGain(std::uint32_t number, float planGain) const noexcept {
    const AutomationState& a = *automation_;
    float gain = planGain;
    for (std::uint32_t i = 0; i < a.sendGainCount; ++i)
        if (a.sendGains[i].number == number) gain = a.sendGains[i].gain;
    return gain;
}

// Gains and pans are read at the block's end: addSend ramps towards its target and reaches it on
// the last frame, so the value of the end is the one that fits.
void OutputEngine::applyAutomation(bool playing, std::uint64_t start, std::uint64_t end,
                                   std::uint32_t n) noexcept {
    using audio::AutomationPlan;
    AutomationState& a = *automation_;
    a.sendGainCount = 0;
    a.overrideCount = 0;
    const audio::RenderPlan* rendered = state_->plan;
    const AutomationPlan* plan = rendered != nullptr ? rendered->automation.get() : nullptr;
    // A cache place is the position of a plugin envelope within one plan. Under another plan the
    // same place belongs to another envelope, and an old equal value there would hold back a value
    // that has to be sent.
    if (plan != a.seen || a.resetCache) {
        a.cache.fill(std::numeric_limits<double>::quiet_NaN());
        a.seen = plan;
        a.resetCache = false;
    }
    bool masterActive = false;
    double masterDb = 0.0;
    if (plan != nullptr) {
        std::size_t pluginIndex = 0;
        for (const AutomationPlan::Envelope& e : plan->envelopes) {
            if (e.points.empty()) continue;
            switch (e.kind) {
            case AutomationPlan::kTrackGain:
            case AutomationPlan::kTrackPan: {
                audio::AudioRuntime::AutomationOverride* record = nullptr;
                // Gain and pan of one track share a record, whichever envelope comes first;
                // hasGain and hasPan tell which of the two is set.
                for (std::uint32_t i = 0; i < a.overrideCount; ++i)
                    if (a.overrides[i].target == e.target) record = &a.overrides[i];
                if (record == nullptr) {
                    // With the table full, a further track goes without an override, while tracks
                    // already in it still take their second envelope.
                    if (a.overrideCount == AutomationState::kMaxOverrides) break;
                    record = &a.overrides[a.overrideCount++];
                    *record = {e.target, 0, 0.0, 0, 0.0};
                }
                if (e.kind == AutomationPlan::kTrackGain) {
                    record->hasGain = 1;
                    record->gainDb = e.valueAt(end);
                } else {
                    record->hasPan = 1;
                    record->pan = e.valueAt(end);
                }
                break;
            }
            case AutomationPlan::kSendGain:
                if (a.sendGainCount < kMaxSends)
                    a.sendGains[a.sendGainCount++] = {e.target,
                                                      static_cast<float>(std::pow(10.0, e.valueAt(end) / 20.0))};
                break;
            case AutomationPlan::kMasterGain:
                masterActive = true;
                masterDb = e.valueAt(end);
                break;
            case AutomationPlan::kPluginParameter: {
                // Counted before the checks below, so an envelope without a processor keeps its
                // place and those after it do not move in the cache.
                const std::size_t j = pluginIndex++;
                if (e.processor == nullptr || n == 0) break;
                const std::uint32_t last = playing ? n : 1;
                for (std::uint32_t o = 0; o < last; o += kAutomationStep) {
                    const double v = e.valueAt(start + o);
                    // Envelopes past the cache's size are sent at each step, changed or not.
                    if (j < kAutomationCacheSize) {
                        // A NaN in the cache never equals, so the first value always goes out.
                        if (v == a.cache[j]) continue;
                        a.cache[j] = v;
                    }
                    e.processor->automate(e.parameter, v, o);
                }
                break;
            }
            case AutomationPlan::kSamplerParameter:
                if (bank_ != nullptr) bank_->automateSampler(e.target, e.parameter, e.valueAt(midpoint(start, end)));
                break;
            default:
                break;
            }
        }
    }
    // Without a plan this hands over an empty list and no master gain, so nothing of the block
    // before is passed on.
    runtime_.setAutomationOverrides(a.overrides.data(), a.overrideCount, masterActive, masterDb);
}

} // namespace quorl::engine
