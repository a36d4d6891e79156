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
    // Each case is named by the word the text and JSON forms carry; the order is the order
    // menus list them in.
    enum class PlayMode { poly, mono, legato };
    enum class FilterType { off, lp, lp24, bp, hp, notch };
    enum class LfoShape { sine, tri, saw, square, sh };
    enum class LfoTarget { pitch, cutoff, amp, pan };
    enum class ModSource { lfo1, lfo2, env, vel, key, rand, wheel, press };
    enum class ModTarget { pitch, cutoff, res, amp, pan, start };
    enum class RoundRobin { cycle, random };
    enum class LoopMode { off, fwd, pingpong };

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
        FilterType filter = FilterType::off;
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
        LoopMode loop = LoopMode::off;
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
        // The zone's identity in lists: "source#root#low#high#velocityLow".
        std::string id() const;
        friend bool operator==(const Zone&, const Zone&) = default;
    };

    static constexpr std::size_t maxZones = 16;
    static constexpr std::size_t maxModulations = 8;

    // The note values `lfoSync` and `lfo2Sync` index: 0 free, 1 to 10 synced to the tempo. The
    // word-like entries come through the translation lookup; the fractions are fixed.
    static std::vector<std::string> lfoDivisions();

    PlayMode mode = PlayMode::poly;
    int voices = 32;
    double glide = 0.0;
    double gain = 0.0;
    double velocityToAmp = 0.8;
    Envelope amp{0.002, 0.3, 1.0, 0.3};
    FilterType filter = FilterType::off;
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
    LfoShape lfo2Shape = LfoShape::tri;
    double lfo2Rate = 0.5;
    double lfo2Delay = 0.0;
    int lfo2Sync = 0;
    Envelope modEnvelope{0.0, 0.25, 0.0, 0.2};
    std::vector<Modulation> modulations;
    RoundRobin roundRobin = RoundRobin::cycle;
    std::vector<Zone> zones;
    std::optional<bool> kit;
    // The name of the sampler preset last loaded into the patch; edits keep it, as a preset
    // menu names the preset an edited sound began as. Not part of the local API's form.
    std::optional<std::string> presetName;

    // The one-line text: "v=1;mode=poly;…;rr=cycle", "kit=1" for a kit, "preset=" and the
    // preset's name (with "%", ";" and control characters as "%" and two hex digits) when it
    // has one, then the modulation rows and the zones. Values the engine would refuse are written at the nearest value it
    // takes (integers within their range, frames not negative, envelopes and a zone's own sound
    // within what the reader keeps, a number that is not finite as the field's default) rather
    // than making the whole patch unreadable, so every text written reads back to itself. A zone source must be
    // non-empty and free of ";", "|", tab and line breaks: it is written as it stands.
    std::string text() const;
    // The local API's form: one object per record, keys in field order, enumerations as their
    // words, `kit` and a zone's `sound` only when present. Empty when a number is not finite:
    // JSON cannot carry it.
    std::string toJson() const;
    // Reads that form: every listed key required with its JSON type, integers as JSON integers,
    // enumerations by their exact words, a zone source non-empty and free of ";", "|", tab and
    // line breaks. Unknown keys are ignored; nothing is clamped and no count is limited.
    static std::optional<SamplerPatch> fromJson(std::string_view json, std::string* error = nullptr);
    // Whether a zone source can be written into the text without splitting it.
    static bool writableSource(std::string_view source);
    // Spreads the unsliced zones, in order, over single consecutive keys from `key` upward,
    // skipping the keys that sliced zones play, and plays each at its own pitch. Stops above 127;
    // returns how many zones moved.
    int mapZonesToKeys(int key);
    // None when the text is not a patch (no "v=1", or an item that does not read).
    static std::optional<SamplerPatch> fromText(std::string_view text);
    // The patch of a device: the default patch when the text is missing or unreadable.
    static SamplerPatch decoded(const std::optional<std::string>& text);
    // The patch a new sampler starts from: the member defaults above, which are what a new
    // sampler sounds like.
    static SamplerPatch starting();

    // The six values automation can move ("cutoff", "resonance", "gain", "lfoAmount",
    // "filterEnvelopeAmount", "glide"), by key.
    std::map<std::string, double> automatableValues() const;
    // The field of one of those keys; none for another key.
    double* automatable(std::string_view key);
    const double* automatable(std::string_view key) const;

    friend bool operator==(const SamplerPatch&, const SamplerPatch&) = default;
};

} // namespace quorl::studio
