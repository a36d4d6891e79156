#pragma once

// The sampler patch text: one line of key=value items separated by ";", the only form of a
// patch that crosses into the engine. `parsePatch` reads it into a description; `preparePatch`
// clamps a description into the playable `Patch` and resolves each zone's sample.
//
//     v=1;mode=mono;glide=0.1;amp=0.01,0.3,0.8,0.5;zone=src:@keys|root:60|lo:0|hi:127
//
// Both are pure functions for the control thread; neither throws for bad input.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/instrument/Patch.h"
#include "core/instrument/PatchTypes.h"

namespace quorl::instrument {

// One "zone" item as written, before clamping.
struct ZoneDescription {
    std::string source;            // "@keys" or the identifier of an audio asset
    std::uint8_t root = 60;
    std::uint8_t lowKey = 0;
    std::uint8_t highKey = 127;
    std::uint8_t lowVelocity = 1;
    std::uint8_t highVelocity = 127;
    std::uint64_t start = 0;       // frames
    std::uint64_t end = 0;         // frames; 0 plays to the sample's end
    std::uint8_t loopMode = 0;     // 0 off, 1 forward, 2 ping-pong
    std::uint64_t loopStart = 0;
    std::uint64_t loopEnd = 0;
    double tune = 0.0;             // semitones
    double gainDb = 0.0;
    double pan = 0.0;
    bool reverse = false;
    std::vector<std::uint64_t> slices;  // at most 64
    std::uint64_t crossfade = 0;   // frames
    bool loopUntilRelease = false;
    std::uint8_t group = 0;
    std::uint8_t choke = 0;
    bool fixedPitch = false;
    bool own = false;
    Envelope ownAmpEnvelope{0.001, 0.25, 1.0, 0.15};
    FilterType ownFilterType = FilterType::Off;
    double ownCutoff = 18000.0;
    double ownResonance = 0.1;
    double ownVelocityAmount = 0.8;
    bool oneShot = false;

    friend bool operator==(const ZoneDescription&, const ZoneDescription&) = default;
};

// How a text read. Only `Valid` gives a description to use; callers refuse the other two alike
// ("Sampler patch is malformed"), the split only says why.
enum class PatchTextOutcome : std::uint8_t {
    Valid = 0,
    Unversioned = 1,  // every item read, but the last "v" item was not "1" (or there was none)
    Malformed = 2,    // an item failed to read
};

struct PatchDescription {
    static constexpr std::size_t kMaxZones = 16;
    static constexpr std::size_t kMaxModulations = 8;
    static constexpr std::size_t kMaxSlices = 64;

    bool valid = false;            // set only on success
    PatchTextOutcome outcome = PatchTextOutcome::Unversioned;
    std::uint8_t mode = 0;         // 0 poly, 1 mono, 2 legato
    std::uint8_t voices = 32;
    double glide = 0.0;            // seconds
    double gainDb = 0.0;
    double velocityAmount = 0.8;
    Envelope ampEnvelope{0.005, 0.2, 1.0, 0.25};
    FilterType filterType = FilterType::Off;
    double cutoff = 18000.0;       // Hz
    double resonance = 0.1;
    double keyTracking = 0.0;
    double filterEnvelopeAmount = 0.0;  // octaves
    double filterVelocityAmount = 0.0;  // octaves
    Envelope filterEnvelope{0.01, 0.3, 0.0, 0.3};
    LfoShape lfo1Shape = LfoShape::Sine;
    double lfo1Rate = 5.0;         // Hz
    LfoTarget lfo1Target = LfoTarget::Pitch;
    double lfo1Amount = 0.0;
    double lfo1Fade = 0.0;         // seconds
    std::uint8_t lfo1Sync = 0;     // division index, 0 free
    LfoShape lfo2Shape = LfoShape::Triangle;
    double lfo2Rate = 0.5;
    double lfo2Fade = 0.0;
    std::uint8_t lfo2Sync = 0;
    Envelope modEnvelope{0.0, 0.25, 0.0, 0.2};
    std::vector<Modulation> modulations;  // at most 8
    RoundRobin roundRobin = RoundRobin::Cycle;
    std::vector<ZoneDescription> zones;   // at most 16

    friend bool operator==(const PatchDescription&, const PatchDescription&) = default;
};

// [control-thread] Reads a patch text. On any failure the result is the default description with
// `valid` clear: nothing is partly applied. Numbers are read without the process locale.
PatchDescription parsePatch(std::string_view text);

// A zone's sample as the lookup finds it: left null when there is none.
struct SampleView {
    const float* left = nullptr;
    const float* right = nullptr;  // null for mono
    std::uint64_t frames = 0;
};

using SampleLookup = std::function<SampleView(std::string_view source)>;

// [control-thread] Clamps a description into a playable patch at `tempoBpm` (for synced LFO rates)
// and resolves each zone through `lookup`; zones without a sample of at least 2 frames are left
// out. The patch points into the looked-up data, which must outlive it.
Patch preparePatch(const PatchDescription& description, double tempoBpm, const SampleLookup& lookup);

} // namespace quorl::instrument
