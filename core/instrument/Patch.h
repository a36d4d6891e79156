#pragma once

// The playback form of a sampler patch. Built on the control side by `preparePatch`, which
// clamps every value into the ranges noted here; the sampler reads it without checking again.

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/instrument/PatchTypes.h"

namespace quorl::instrument {

// One zone: a sample mapped over a key and velocity range. The sample data is owned elsewhere
// (the asset store or the keys sample) and must outlive every patch that points into it.
struct Zone {
    static constexpr std::size_t kMaxSlices = 64;

    const float* left = nullptr;   // 48000 frames per second
    const float* right = nullptr;  // none for a mono sample: left plays on both sides
    std::uint64_t frames = 0;
    std::uint8_t root = 60;        // key that plays the sample at its own pitch
    std::uint8_t lowKey = 0;
    std::uint8_t highKey = 127;
    std::uint8_t lowVelocity = 1;
    std::uint8_t highVelocity = 127;
    std::uint64_t start = 0;       // start < end <= frames
    std::uint64_t end = 0;
    std::uint8_t loopMode = 0;     // 0 off, 1 forward, 2 ping-pong
    std::uint64_t loopStart = 0;   // start <= loopStart < loopEnd <= end; longer than 15 frames
    std::uint64_t loopEnd = 0;
    double tune = 0.0;             // semitones, -48 to +48
    float gain = 1.0f;             // linear, -60 to +24 dB
    float pan = 0.0f;              // -1 to +1
    std::uint8_t reverse = 0;
    std::uint64_t crossfade = 0;   // frames, forward loops only
    std::uint8_t loopUntilRelease = 0;
    std::uint8_t group = 0;        // 0 none, 1-15 round-robin group
    std::uint8_t choke = 0;        // 0 none, 1-15
    std::uint8_t fixedPitch = 0;
    std::uint8_t own = 0;          // the own envelope, filter and velocity amount apply
    Envelope ownAmpEnvelope{0.001, 0.25, 1.0, 0.15};
    FilterType ownFilterType = FilterType::Off;
    double ownCutoff = 18000.0;
    double ownResonance = 0.1;
    double ownVelocityAmount = 0.8;
    std::uint8_t oneShot = 0;
    std::uint16_t sliceCount = 0;  // 0-64
    std::array<std::uint64_t, kMaxSlices> slices{};  // strictly increasing, in [start, end)
};

struct Patch {
    static constexpr std::size_t kMaxZones = 16;
    static constexpr std::size_t kMaxModulations = 8;

    std::uint8_t mode = 0;         // 0 poly, 1 mono, 2 legato
    std::uint8_t voices = 32;      // 1-64
    double glide = 0.0;            // seconds, 0-5
    float gain = 1.0f;             // linear
    double velocityAmount = 0.8;   // 0-1
    Envelope ampEnvelope{0.005, 0.2, 1.0, 0.25};
    FilterType filterType = FilterType::Off;
    double cutoff = 18000.0;       // 20-20000 Hz
    double resonance = 0.1;        // 0-1
    double keyTracking = 0.0;      // 0-1 octaves per octave
    double filterEnvelopeAmount = 0.0;  // -8 to +8 octaves
    double filterVelocityAmount = 0.0;  // -8 to +8 octaves
    Envelope filterEnvelope{0.01, 0.3, 0.0, 0.3};
    LfoShape lfo1Shape = LfoShape::Sine;
    double lfo1Rate = 5.0;         // Hz, 0.01-40: free, or synced at the prepared tempo
    LfoTarget lfo1Target = LfoTarget::Pitch;
    double lfo1Amount = 0.0;       // 0-1
    double lfo1Fade = 0.0;         // seconds, 0-10
    LfoShape lfo2Shape = LfoShape::Triangle;
    double lfo2Rate = 0.5;
    double lfo1SyncBeats = 0.0;    // quarter notes per cycle, 0 free
    double lfo2SyncBeats = 0.0;
    double lfo2Fade = 0.0;
    Envelope modEnvelope{0.0, 0.25, 0.0, 0.2};
    std::uint8_t modulationCount = 0;
    std::array<Modulation, kMaxModulations> modulations{};
    RoundRobin roundRobin = RoundRobin::Cycle;
    std::uint8_t zoneCount = 0;
    std::array<Zone, kMaxZones> zones{};
};

} // namespace quorl::instrument
