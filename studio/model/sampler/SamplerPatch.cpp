/*
 * Turns a sampler patch into its one-line text and back, and gives access by key to the values
 * automation moves. Writing walks the fields in a fixed order and passes each through a small
 * helper that clamps integers, replaces non-finite numbers and looks up enumeration words. Reading
 * leaves the parsing to the instrument library and copies its description field by field,
 * converting types on the way. The two directions share no table, so a new field has to be added
 * to both, and to the library's parser.
 */
#include "studio/model/sampler/SamplerPatch.h"

#include "core/instrument/PatchText.h"
#include "studio/model/engine/Engine.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

namespace quorl::studio {

namespace {

// These tables are indexed by the enumerator's numeric value, so each must list its words in the
// order the enumeration in the header declares its cases. Filter::lowPass24 is 5 and so gives
// "lp24"; inserting a case in the middle of one list alone would shift every later word.
constexpr std::array<std::string_view, 3> modeWords{"poly", "mono", "legato"};
constexpr std::array<std::string_view, 6> filterWords{"off", "lp", "bp", "hp", "notch", "lp24"};
constexpr std::array<std::string_view, 5> shapeWords{"sine", "tri", "saw", "square", "sh"};
constexpr std::array<std::string_view, 4> lfoTargetWords{"pitch", "cutoff", "amp", "pan"};
constexpr std::array<std::string_view, 8> sourceWords{"lfo1", "lfo2", "env", "vel", "key", "rand", "wheel", "press"};
constexpr std::array<std::string_view, 6> targetWords{"pitch", "cutoff", "res", "amp", "pan", "start"};
constexpr std::array<std::string_view, 2> roundRobinWords{"cycle", "random"};
constexpr std::array<std::string_view, 3> loopWords{"off", "fwd", "pingpong"};

// A value outside the table gives its first word, which keeps the text well formed. A negative
// value becomes a very large index in the conversion to size_t, so the one comparison covers both
// ends.
template <class Enum, std::size_t N> std::string_view word(const std::array<std::string_view, N>& words, Enum value) {
    const auto index = static_cast<std::size_t>(value);
    return index < N ? words[index] : words[0];
}


// ---------------------------------------------------------------- writing

// The shortest text that reads back as the same double, without the process locale. A value
// that is not finite is written as `fallback`, so the patch stays readable.
void put(std::string& out, double value, double fallback = 0.0) {
    if (!std::isfinite(value)) value = fallback;
    if (value == 0.0) value = 0.0; // no "-0"
    // The longest shortest-form double, such as -2.2250738585072014e-308, takes 24 characters, so
    // 64 leave ample room.
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error == std::errc{}) out.append(buffer, end);
    else out += '0';
}

// A plain int argument would be ambiguous between this overload and the double one, which is why
// callers pass std::int64_t, through small(), frames() or a cast.
void put(std::string& out, std::int64_t value) { out += std::to_string(value); }

// Counts the engine reads as small integers (0-127) and frames (never negative).
std::int64_t small(int value) { return std::clamp(value, 0, 127); }
// A negative zone end becomes 0, which means playing to the sample's end.
std::int64_t frames(std::int64_t value) { return std::max<std::int64_t>(value, 0); }

// The four numbers are told apart by position alone. Each has its own fallback: a NaN sustain is
// written as 1 for the amplitude envelope but as 0 for the filter envelope, following the defaults
// passed in.
void putEnvelope(std::string& out, const SamplerPatch::Envelope& envelope, const SamplerPatch::Envelope& fallback) {
    put(out, envelope.attack, fallback.attack);
    out += ',';
    put(out, envelope.decay, fallback.decay);
    out += ',';
    put(out, envelope.sustain, fallback.sustain);
    out += ',';
    put(out, envelope.release, fallback.release);
}

void putZone(std::string& out, const SamplerPatch::Zone& zone) {
    out += "zone=src:";
    out += zone.source;
    // Writes the separator and key, leaving the value to the caller. The comma operator in the
    // lines below guarantees that the key is appended before its value.
    const auto part = [&](std::string_view key) {
        out += '|';
        out += key;
        out += ':';
    };
    part("root"), put(out, small(zone.root));
    part("lo"), put(out, small(zone.low));
    part("hi"), put(out, small(zone.high));
    part("vlo"), put(out, small(zone.velocityLow));
    part("vhi"), put(out, small(zone.velocityHigh));
    part("start"), put(out, frames(zone.start));
    part("end"), put(out, frames(zone.end));
    part("loop"), out += word(loopWords, zone.loop);
    part("ls"), put(out, frames(zone.loopStart));
    part("le"), put(out, frames(zone.loopEnd));
    part("tune"), put(out, zone.tune);
    part("gain"), put(out, zone.gain);
    part("pan"), put(out, zone.pan);
    part("rev"), out += zone.reverse ? '1' : '0';
    part("fix"), out += zone.fixedPitch ? '1' : '0';
    // No key is written for an empty list. Slices 0, 4800 and 9600 give "|slices:0.4800.9600"; the
    // dot can separate them because frames are whole numbers.
    if (!zone.slices.empty()) {
        part("slices");
        for (std::size_t i = 0; i < zone.slices.size(); ++i) {
            if (i > 0) out += '.';
            put(out, frames(zone.slices[i]));
        }
    }
    part("xf"), put(out, frames(zone.crossfade));
    part("lrel"), out += zone.loopUntilRelease ? '1' : '0';
    part("rr"), put(out, small(zone.group));
    part("choke"), put(out, small(zone.choke));
    // A zone without its own sound writes none of these keys, which keeps it distinct from a zone
    // whose own sound happens to equal the defaults.
    if (zone.sound) {
        const SamplerPatch::OwnSound fallback;
        const auto& sound = *zone.sound;
        part("own"), out += '1';
        part("zamp"), putEnvelope(out, sound.amp, fallback.amp);
        part("zfilter"), out += word(filterWords, sound.filter);
        out += ',';
        put(out, sound.cutoff, fallback.cutoff);
        out += ',';
        put(out, sound.resonance, fallback.resonance);
        part("zvel"), put(out, sound.velocityToAmp, fallback.velocityToAmp);
        part("one"), out += sound.oneShot ? '1' : '0';
    }
}

// ---------------------------------------------------------------- reading

SamplerPatch::Envelope envelope(const instrument::Envelope& read) {
    // The initialisation is positional, so this order must match the member order of
    // SamplerPatch::Envelope.
    return {read.attack, read.decay, read.sustain, read.release};
}

// Limits the count before the signed conversion. Without this, a value above the signed maximum
// would turn negative, and frames() would then write it back as 0.
std::int64_t readFrames(std::uint64_t read) {
    return std::int64_t(std::min<std::uint64_t>(read, std::uint64_t(std::numeric_limits<std::int64_t>::max())));
}

SamplerPatch::Zone readZone(const instrument::ZoneDescription& read) {
    SamplerPatch::Zone zone;
    zone.source = read.source;
    zone.root = read.root;
    zone.low = read.lowKey;
    zone.high = read.highKey;
    zone.velocityLow = read.lowVelocity;
    zone.velocityHigh = read.highVelocity;
    zone.start = readFrames(read.start);
    zone.end = readFrames(read.end);
    // A loop mode above 2 is taken as pingpong, the last case, so the cast yields a declared
    // enumerator.
    zone.loop = SamplerPatch::Loop(std::min<std::uint8_t>(read.loopMode, 2));
    zone.loopStart = readFrames(read.loopStart);
    zone.loopEnd = readFrames(read.loopEnd);
    zone.tune = read.tune;
    zone.gain = read.gainDb;
    zone.pan = read.pan;
    zone.reverse = read.reverse;
    zone.fixedPitch = read.fixedPitch;
    for (const auto slice : read.slices) zone.slices.push_back(readFrames(slice));
    zone.crossfade = readFrames(read.crossfade);
    zone.loopUntilRelease = read.loopUntilRelease;
    zone.group = read.group;
    zone.choke = read.choke;
    if (read.own)
        zone.sound = SamplerPatch::OwnSound{envelope(read.ownAmpEnvelope), SamplerPatch::Filter(read.ownFilterType),
                                            read.ownCutoff, read.ownResonance, read.ownVelocityAmount, read.oneShot};
    return zone;
}

} // namespace

std::string SamplerPatch::text() const {
    // A default patch supplies the replacements for non-finite values: a NaN cutoff is written as
    // 18000. Fields whose default is 0, such as glide, rely on the fallback built into put().
    const SamplerPatch plain;
    std::string out;
    out.reserve(256 + zones.size() * 160);
    out += "v=1;mode=";
    out += word(modeWords, mode);
    out += ";voices=";
    // The lower bound is 1 here, unlike in small(): 0 voices are written as 1, and 200 as 127.
    put(out, std::int64_t(std::clamp(voices, 1, 127)));
    out += ";glide=";
    put(out, glide);
    out += ";gain=";
    put(out, gain);
    out += ";velamp=";
    put(out, velocityToAmp, plain.velocityToAmp);
    out += ";amp=";
    putEnvelope(out, amp, plain.amp);
    // Six values by position; the default patch gives "off,18000,0.1,0,0,0".
    out += ";filter=";
    out += word(filterWords, filter);
    out += ',';
    put(out, cutoff, plain.cutoff);
    out += ',';
    put(out, resonance, plain.resonance);
    out += ',';
    put(out, keyTrack);
    out += ',';
    put(out, filterEnvelopeAmount);
    out += ',';
    put(out, velocityToCutoff);
    out += ";fenv=";
    putEnvelope(out, filterEnvelope, plain.filterEnvelope);
    out += ";lfo=";
    out += word(shapeWords, lfoShape);
    out += ',';
    put(out, lfoRate, plain.lfoRate);
    out += ',';
    out += word(lfoTargetWords, lfoTarget);
    out += ',';
    put(out, lfoAmount);
    out += ',';
    put(out, lfoDelay);
    out += ',';
    put(out, small(lfoSync));
    // The second LFO has no target or amount of its own; a routing with lfo2 as its source carries
    // both.
    out += ";lfo2=";
    out += word(shapeWords, lfo2Shape);
    out += ',';
    put(out, lfo2Rate, plain.lfo2Rate);
    out += ',';
    put(out, lfo2Delay);
    out += ',';
    put(out, small(lfo2Sync));
    out += ";menv=";
    putEnvelope(out, modEnvelope, plain.modEnvelope);
    // The engine keeps the first eight routings and sixteen zones; more are not written.
    for (std::size_t i = 0; i < modulations.size() && i < 8; ++i) {
        out += ";mod=";
        out += word(sourceWords, modulations[i].source);
        out += ',';
        out += word(targetWords, modulations[i].target);
        out += ',';
        put(out, modulations[i].amount);
    }
    out += ";rr=";
    out += word(roundRobinWords, roundRobin);
    for (std::size_t i = 0; i < zones.size() && i < maxZones; ++i) {
        out += ';';
        putZone(out, zones[i]);
    }
    // An unset kit and an explicit false give the same text, so that difference does not survive a
    // round trip.
    if (kit.value_or(false)) out += ";kit=1";
    return out;
}

std::optional<SamplerPatch> SamplerPatch::fromText(std::string_view text) {
    // The engine's own reading, so the studio edits exactly what the sampler plays.
    const instrument::PatchDescription read = instrument::parsePatch(text);
    // Reading is all or nothing: no partly filled patch is returned.
    if (!read.valid) return std::nullopt;
    SamplerPatch patch;
    // A mode above 2 becomes legato. The casts in this function rely on the parser numbering its
    // choices in the order of the enumerations here.
    patch.mode = Mode(std::min<std::uint8_t>(read.mode, 2));
    patch.voices = read.voices;
    patch.glide = read.glide;
    patch.gain = read.gainDb;
    patch.velocityToAmp = read.velocityAmount;
    patch.amp = envelope(read.ampEnvelope);
    patch.filter = Filter(read.filterType);
    patch.cutoff = read.cutoff;
    patch.resonance = read.resonance;
    patch.keyTrack = read.keyTracking;
    patch.filterEnvelopeAmount = read.filterEnvelopeAmount;
    patch.velocityToCutoff = read.filterVelocityAmount;
    patch.filterEnvelope = envelope(read.filterEnvelope);
    patch.lfoShape = LfoShape(read.lfo1Shape);
    patch.lfoRate = read.lfo1Rate;
    patch.lfoTarget = LfoTarget(read.lfo1Target);
    patch.lfoAmount = read.lfo1Amount;
    patch.lfoDelay = read.lfo1Fade;
    patch.lfoSync = read.lfo1Sync;
    patch.lfo2Shape = LfoShape(read.lfo2Shape);
    patch.lfo2Rate = read.lfo2Rate;
    patch.lfo2Delay = read.lfo2Fade;
    patch.lfo2Sync = read.lfo2Sync;
    patch.modEnvelope = envelope(read.modEnvelope);
    for (const auto& modulation : read.modulations)
        patch.modulations.push_back({ModSource(modulation.source), ModTarget(modulation.target), modulation.amount});
    patch.roundRobin = RoundRobin(read.roundRobin);
    for (const auto& each : read.zones) patch.zones.push_back(readZone(each));
    // The kit mark is the studio's: the engine plays a kit as any other patch.
    if (Engine::isKit(text)) patch.kit = true;
    return patch;
}

// Callers cannot tell a missing or unreadable text from a stored default patch; fromText() makes
// that distinction.
SamplerPatch SamplerPatch::decoded(const std::optional<std::string>& text) {
    if (!text) return {};
    return fromText(*text).value_or(SamplerPatch{});
}

// The pointer leads into this patch, so a write through it changes the field directly, without a
// range check, and it must not outlive the patch. Keys are the member names, not the shorter words
// of the text, and case matters.
double* SamplerPatch::automatable(std::string_view key) {
    if (key == "cutoff") return &cutoff;
    if (key == "resonance") return &resonance;
    if (key == "gain") return &gain;
    if (key == "lfoAmount") return &lfoAmount;
    if (key == "filterEnvelopeAmount") return &filterEnvelopeAmount;
    if (key == "glide") return &glide;
    return nullptr;
}

// Casting const away is sound here because the other overload just takes addresses and modifies
// nothing; the result is const again for the caller.
const double* SamplerPatch::automatable(std::string_view key) const {
    return const_cast<SamplerPatch*>(this)->automatable(key);
}

// Returns copies, so changing the map leaves the patch alone. The keys must stay the same as those
// automatable() accepts, so that each entry can be written back through it.
std::map<std::string, double> SamplerPatch::automatableValues() const {
    return {{"cutoff", cutoff},       {"resonance", resonance},
            {"gain", gain},           {"lfoAmount", lfoAmount},
            {"filterEnvelopeAmount", filterEnvelopeAmount}, {"glide", glide}};
}

} // namespace quorl::studio
