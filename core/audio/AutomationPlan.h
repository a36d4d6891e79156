#pragma once

// What the control side tells the audio thread about automation: envelopes of breakpoints in
// sample frames, each bound to one track, send, the master, a plug-in parameter or a sampler
// parameter. Built whole on the control thread, handed over through a plan handoff and never
// changed afterwards; the processors it names are owned elsewhere.

#include <cstdint>
#include <vector>

namespace quorl::instrument {
class PluginProcessor;
}

namespace quorl::audio {

struct AutomationBreakpoint {
    std::uint64_t frame = 0;
    double value = 0.0;
    // Shape of the segment that starts here: 0 straight, positive slow then fast, negative
    // fast then slow; beyond ±1 the shape stays that of ±1.
    double curve = 0.0;
};

struct AutomationPlan {
    enum Kind : std::uint8_t {
        kTrackGain = 0,       // dB, target = runtime target
        kTrackPan = 1,        // -1..1, target = runtime target
        kSendGain = 2,        // dB, target = send number
        kMasterGain = 3,      // dB
        kPluginParameter = 4, // normalised, parameter = the plug-in's parameter id
        kSamplerParameter = 5 // the value itself, target = runtime target, parameter 0 to 5
    };

    struct Envelope {
        std::uint32_t target = 0;
        std::uint8_t kind = kTrackGain;
        std::vector<AutomationBreakpoint> points;  // sorted by frame
        std::uint32_t parameter = 0;
        instrument::PluginProcessor* processor = nullptr;  // kind 4 only; not owned

        // [any-thread] The value at `frame`: 0 without points, the first value up to the first
        // point, the last from the last point on, shaped between two points. No allocation.
        double valueAt(std::uint64_t frame) const noexcept;
    };

    std::vector<Envelope> envelopes;
};

} // namespace quorl::audio
