#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::studio {

// The built-in sampler's patch as the studio edits it. Its one-line text (`text()`) is what a
// sampler device holds in the project and what the engine plays; every value is written within
// what the engine reads, so a written text always parses there.
struct SamplerPatch {
    enum class Mode { poly, mono, legato };
    enum class Filter { off, lowPass, bandPass, highPass, notch, lowPass24 };
    enum class LfoShape { sine, triangle, saw, square, sampleAndHold };
    enum class LfoTarget { pitch, cutoff, amp, pan };
    enum class ModSource { lfo1, lfo2, envelope, velocity, key, random, modWheel, pressure };
    enum class ModTarget { pitch, cutoff, resonance, amp, pan, sampleStart };
    enum class RoundRobin { cycle, random };
    enum class Loop { off, fwd, pingpong };

    // Attack, decay and release in seconds; sustain a level from 0 to 1.
    struct Envelope {
        double attack = 0.0;
        double decay = 0.0;
        double sustain = 1.0;
        double release = 0.001;
        friend bool operator==(const Envelope&, const Envelope&) = default;
    };

    struct Modulation {
        ModSource source = ModSource::lfo1;
        ModTarget target = ModTarget::pitch;
        double amount = 0.0;
        friend bool operator==(const Modulation&, const Modulation&) = default;
    };

    // A zone's own envelope and filter in place of the patch's.
    struct OwnSound {
        Envelope amp{0.001, 0.25, 1.0, 0.15};
        Filter filter = Filter::off;
        double cutoff = 18000.0;
        double resonance = 0.1;
        double velocityToAmp = 0.8;
        bool oneShot = false;
        friend bool operator==(const OwnSound&, const OwnSound&) = default;
    };

    struct Zone {
        std::string source; // a pool source id, or "@keys"
        int root = 60;
        int low = 0;
        int high = 127;
        int velocityLow = 1;
        int velocityHigh = 127;
        std::int64_t start = 0; // source frames; an end of 0 plays to the sample's end
        std::int64_t end = 0;
        Loop loop = Loop::off;
        std::int64_t loopStart = 0;
        std::int64_t loopEnd = 0;
        double tune = 0.0; // semitones
        double gain = 0.0; // dB
        double pan = 0.0;
        bool reverse = false;
        bool fixedPitch = false;
        std::vector<std::int64_t> slices;
        std::int64_t crossfade = 0;
        bool loopUntilRelease = false;
        int group = 0;
        int choke = 0;
        std::optional<OwnSound> sound;
        friend bool operator==(const Zone&, const Zone&) = default;
    };

    static constexpr std::size_t maxZones = 16;

    Mode mode = Mode::poly;
    int voices = 32;
    double glide = 0.0;
    double gain = 0.0;
    double velocityToAmp = 0.8;
    Envelope amp{0.002, 0.3, 1.0, 0.3};
    Filter filter = Filter::off;
    double cutoff = 18000.0;
    double resonance = 0.1;
    double keyTrack = 0.0;
    double filterEnvelopeAmount = 0.0;
    double velocityToCutoff = 0.0;
    Envelope filterEnvelope{0.01, 0.3, 0.0, 0.3};
    LfoShape lfoShape = LfoShape::sine;
    double lfoRate = 5.0;
    LfoTarget lfoTarget = LfoTarget::pitch;
    double lfoAmount = 0.0;
    double lfoDelay = 0.0;
    int lfoSync = 0;
    LfoShape lfo2Shape = LfoShape::triangle;
    double lfo2Rate = 0.5;
    double lfo2Delay = 0.0;
    int lfo2Sync = 0;
    Envelope modEnvelope{0.0, 0.25, 0.0, 0.2};
    std::vector<Modulation> modulations;
    RoundRobin roundRobin = RoundRobin::cycle;
    std::vector<Zone> zones;
    std::optional<bool> kit;

    // The one-line text: "v=1;mode=poly;…;zone=src:…|root:60|…" and "kit=1" for a kit.
    // Values the engine would refuse are written at the nearest value it takes (integers within
    // their range, numbers finite) rather than making the whole patch unreadable.
    std::string text() const;
    // None when the text is not a patch (no "v=1", or an item that does not read).
    static std::optional<SamplerPatch> fromText(std::string_view text);
    // The patch of a device: the default patch when the text is missing or unreadable.
    static SamplerPatch decoded(const std::optional<std::string>& text);

    // The JSON form API clients and presets use: one member per field, enumerations by case
    // name, "kit" and a zone's "sound" only when present.
    std::string toJson() const;
    // Needs every member but "kit" and a zone's "sound", ignores unknown members and tests no
    // value ranges; a number must fit its field's integer type. None, with the reason in
    // `error` when given, otherwise.
    static std::optional<SamplerPatch> fromJson(std::string_view text, std::string* error = nullptr);

    // The six values automation can move ("cutoff", "resonance", "gain", "lfoAmount",
    // "filterEnvelopeAmount", "glide"), by key.
    std::map<std::string, double> automatableValues() const;
    // The field of one of those keys; none for another key.
    double* automatable(std::string_view key);
    const double* automatable(std::string_view key) const;

    friend bool operator==(const SamplerPatch&, const SamplerPatch&) = default;
};

} // namespace quorl::studio
