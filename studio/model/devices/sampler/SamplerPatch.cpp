/*
 * Converts a sampler patch between the studio's editable form and the one-line text that the
 * project stores and the engine plays. Writing sizes a buffer for the longest possible line, then
 * adds the global entries, the modulation rows and the zones in a fixed order. Reading leaves the
 * parsing to the engine's own reader, copies its result field by field, and takes the kit mark and
 * preset name from the text itself. Enumerations cross by word in both directions, so neither side
 * depends on the other's numbering. The rest lays zones out on keys and gives automation access to
 * a few values by name.
 */
#include "studio/model/devices/sampler/SamplerPatch.h"

#include "core/instrument/PatchText.h"
#include "studio/model/engine/Engine.h"
#include "studio/model/text/Localized.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>
#include <limits>
#include <set>
#include <utility>

namespace quorl::studio {

// Helpers of the text form, in a namespace of their own: sources are compiled in batches.
namespace patch_text {

using Patch = SamplerPatch;

// The words of each enumeration, in case order.
constexpr std::array<std::string_view, 3> modeWords{"poly", "mono", "legato"};
// A word's place must equal its enumerator's value, as word and fromWord cast between the two. The
// first entry also serves as the fallback for values outside the list.
constexpr std::array<std::string_view, 6> filterWords{"off", "lp", "lp24", "bp", "hp", "notch"};
constexpr std::array<std::string_view, 5> shapeWords{"sine", "tri", "saw", "square", "sh"};
constexpr std::array<std::string_view, 4> lfoTargetWords{"pitch", "cutoff", "amp", "pan"};
constexpr std::array<std::string_view, 8> sourceWords{"lfo1", "lfo2", "env", "vel", "key", "rand", "wheel", "press"};
constexpr std::array<std::string_view, 6> targetWords{"pitch", "cutoff", "res", "amp", "pan", "start"};
constexpr std::array<std::string_view, 2> roundRobinWords{"cycle", "random"};
constexpr std::array<std::string_view, 3> loopWords{"off", "fwd", "pingpong"};

// The general template has no definition, so using word or fromWord with an enumeration that has
// no list here fails to compile.
template <class Enum> struct Words;
template <> struct Words<Patch::PlayMode> { static constexpr const auto& list = modeWords; };
template <> struct Words<Patch::FilterType> { static constexpr const auto& list = filterWords; };
template <> struct Words<Patch::LfoShape> { static constexpr const auto& list = shapeWords; };
template <> struct Words<Patch::LfoTarget> { static constexpr const auto& list = lfoTargetWords; };
template <> struct Words<Patch::ModSource> { static constexpr const auto& list = sourceWords; };
template <> struct Words<Patch::ModTarget> { static constexpr const auto& list = targetWords; };
template <> struct Words<Patch::RoundRobin> { static constexpr const auto& list = roundRobinWords; };
template <> struct Words<Patch::LoopMode> { static constexpr const auto& list = loopWords; };

// A value beyond the list is written as its first word, so a stray cast cannot index past the
// array.
template <class Enum> std::string_view word(Enum value) {
    const auto& words = Words<Enum>::list;
    const auto index = static_cast<std::size_t>(value);
    return index < words.size() ? words[index] : words[0];
}

// The match is exact, case included. An unknown word gives nothing, and the caller picks the
// default.
template <class Enum> std::optional<Enum> fromWord(std::string_view text) {
    const auto& words = Words<Enum>::list;
    for (std::size_t i = 0; i < words.size(); ++i)
        if (words[i] == text) return static_cast<Enum>(i);
    return std::nullopt;
}

// The engine's codes cross by their words too, so a reordered menu never changes a sound.
std::string_view engineWord(instrument::FilterType type) {
    // Off leaves the switch and meets the same return as a value outside the enumeration. The
    // functions below treat their own default case alike.
    switch (type) {
    case instrument::FilterType::LowPass: return "lp";
    case instrument::FilterType::LowPass24: return "lp24";
    case instrument::FilterType::BandPass: return "bp";
    case instrument::FilterType::HighPass: return "hp";
    case instrument::FilterType::Notch: return "notch";
    case instrument::FilterType::Off: break;
    }
    return "off";
}
std::string_view engineWord(instrument::LfoShape shape) {
    switch (shape) {
    case instrument::LfoShape::Triangle: return "tri";
    case instrument::LfoShape::Saw: return "saw";
    case instrument::LfoShape::Square: return "square";
    case instrument::LfoShape::SampleAndHold: return "sh";
    case instrument::LfoShape::Sine: break;
    }
    return "sine";
}
std::string_view engineWord(instrument::LfoTarget target) {
    switch (target) {
    case instrument::LfoTarget::Cutoff: return "cutoff";
    case instrument::LfoTarget::Amp: return "amp";
    case instrument::LfoTarget::Pan: return "pan";
    case instrument::LfoTarget::Pitch: break;
    }
    return "pitch";
}
std::string_view engineWord(instrument::ModSource source) {
    switch (source) {
    case instrument::ModSource::Lfo2: return "lfo2";
    case instrument::ModSource::Envelope: return "env";
    case instrument::ModSource::Velocity: return "vel";
    case instrument::ModSource::Key: return "key";
    case instrument::ModSource::Random: return "rand";
    case instrument::ModSource::ModWheel: return "wheel";
    case instrument::ModSource::Pressure: return "press";
    case instrument::ModSource::Lfo1: break;
    }
    return "lfo1";
}
std::string_view engineWord(instrument::ModTarget target) {
    switch (target) {
    case instrument::ModTarget::Cutoff: return "cutoff";
    case instrument::ModTarget::Resonance: return "res";
    case instrument::ModTarget::Amp: return "amp";
    case instrument::ModTarget::Pan: return "pan";
    case instrument::ModTarget::SampleStart: return "start";
    case instrument::ModTarget::Pitch: break;
    }
    return "pitch";
}
std::string_view engineWord(instrument::RoundRobin rule) {
    return rule == instrument::RoundRobin::Random ? "random" : "cycle";
}
// The engine keeps play and loop modes as small codes in the order of their words.
std::string_view modeCodeWord(std::uint8_t code) { return code < modeWords.size() ? modeWords[code] : modeWords[0]; }
// Code 2 gives “pingpong”; a code past the list, such as 7, gives “off”.
std::string_view loopCodeWord(std::uint8_t code) { return code < loopWords.size() ? loopWords[code] : loopWords[0]; }

// The engine's LowPass24 becomes “lp24”, found at index 2 of filterWords, and so the studio's case
// 2. A word the studio does not know falls back to the case with value 0.
template <class Enum, class Engine> Enum fromEngine(Engine value) {
    return fromWord<Enum>(engineWord(value)).value_or(Enum{});
}

// ---------------------------------------------------------------- writing

// The text is written into a buffer sized beforehand for the longest text the patch can make, so
// each piece is a plain copy with no growth check (a full patch is about 1500 numbers).
struct TextOut {
    // The next free character. Nothing here knows where the buffer ends, so text() must have
    // reserved room for every piece before the first is written.
    char* at;
    TextOut& operator+=(char c) {
        *at++ = c;
        return *this;
    }
    TextOut& operator+=(std::string_view text) {
        std::memcpy(at, text.data(), text.size());
        at += text.size();
        return *this;
    }
};

// Room for one number: a 64-bit integer takes 20 characters, ten digits with an exponent 17.
constexpr std::size_t numberRoom = 32;

// A preset name travels inside the line: "%", ";" and control characters become "%" and two
// hex digits, so no name can split an entry and every name reads back as it was.
void putName(TextOut& out, std::string_view name) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char c : name) {
        // As a plain char, a byte of a UTF-8 letter could be negative and pass for a control
        // character. As unsigned it is 0x80 or more and is copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '%' || c == ';') {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        } else {
            out += c;
        }
    }
}

// The reverse of putName; a "%" without two hex digits after it stays as it stands.
std::string readName(std::string_view text) {
    // Lower-case digits are accepted too, although putName writes only capitals.
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string name;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // “%3B” becomes “;” (3 * 16 + 11 = 59), while the sign in “100%” has no digits after it
        // and is kept. Both digits are consumed, so a decoded “%” is never taken as the start of
        // another escape.
        if (text[i] == '%' && i + 2 < text.size() && digit(text[i + 1]) >= 0 && digit(text[i + 2]) >= 0) {
            name += char(digit(text[i + 1]) * 16 + digit(text[i + 2]));
            i += 2;
        } else {
            name += text[i];
        }
    }
    return name;
}

// The name of the line's last "preset" entry; none without one. The engine's reader passes
// over the entry, as over any key it does not know.
std::optional<std::string> presetEntry(std::string_view text) {
    // The “=” belongs to the key, so an entry whose name merely begins with “preset” does not
    // match.
    static constexpr std::string_view key = "preset=";
    std::optional<std::string> found;
    std::size_t start = 0;
    // The bound includes text.size(), which gives one last empty item after a closing “;”. Without
    // another separator, end becomes the size and start moves past it, which ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view item = text.substr(start, end - start);
        // Cutting at “;” first is sound because putName has escaped any “;” within the name. A
        // later entry overwrites an earlier one.
        if (item.starts_with(key)) found = readName(item.substr(key.size()));
        start = end + 1;
    }
    return found;
}

// Whole values below 10^12 as integers, anything else with ten significant digits; never by
// the process locale, so a text reads the same in every language.
void put(TextOut& out, double value, double fallback = 0.0) {
    // NaN and infinity have no place in the line, so the fallback stands in for them.
    if (!std::isfinite(value)) value = fallback;
    // The size limit keeps the cast to a 64-bit integer in range. 440.0 is written as “440”, and
    // negative zero as “0”.
    if (std::trunc(value) == value && std::fabs(value) < 1e12) {
        out.at = std::to_chars(out.at, out.at + numberRoom, static_cast<long long>(value)).ptr;
        return;
    }
    // Ten digits hide the noise of binary fractions: 0.1 + 0.2 is written as “0.3”. Two values
    // that differ only beyond the tenth digit therefore give the same text.
    const auto [end, error] = std::to_chars(out.at, out.at + numberRoom, value, std::chars_format::general, 10);
    if (error == std::errc{}) out.at = end;
    else out += '0';
}

void put(TextOut& out, std::int64_t value) { out.at = std::to_chars(out.at, out.at + numberRoom, value).ptr; }

// Counts the engine reads as small integers (0-127) and frames (never negative).
std::int64_t small(int value) { return std::clamp(value, 0, 127); }
std::int64_t frames(std::int64_t value) { return std::max<std::int64_t>(value, 0); }

// A number held to the range the engine's reader holds it to, so the text reads back to itself.
void putHeld(TextOut& out, double value, double fallback, double low, double high) {
    // Only the value is clamped; the fallback is written as given and must already lie in range.
    // An attack of 25 becomes 20, a NaN attack becomes the fallback.
    put(out, std::isfinite(value) ? std::clamp(value, low, high) : fallback);
}

// The four numbers have no names in the text, so their order is the format: attack, decay,
// sustain, release. Times have upper limits, sustain is a level from 0 to 1, and a release of 0 is
// raised to 0.001.
void putEnvelope(TextOut& out, const Patch::Envelope& envelope, const Patch::Envelope& fallback) {
    putHeld(out, envelope.attack, fallback.attack, 0.0, 20.0);
    out += ',';
    putHeld(out, envelope.decay, fallback.decay, 0.0, 20.0);
    out += ',';
    putHeld(out, envelope.sustain, fallback.sustain, 0.0, 1.0);
    out += ',';
    putHeld(out, envelope.release, fallback.release, 0.001, 30.0);
}

void putZone(TextOut& out, const Patch::Zone& zone) {
    // A source that could split the line would rewrite the patch; callers check it first.
    assert(Patch::writableSource(zone.source));
    out += "zone=src:";
    out += zone.source;
    // Starts one field of the zone; its value is written by the expression after the comma. The
    // comma operator guarantees that order, which function arguments would not.
    const auto part = [&](std::string_view key) {
        out += '|';
        out += key;
        out += ':';
    };
    // A default zone supplies the fallbacks for tune, gain and pan when those are not finite.
    const Patch::Zone plain;
    part("root"), put(out, small(zone.root));
    part("lo"), put(out, small(zone.low));
    part("hi"), put(out, small(zone.high));
    part("vlo"), put(out, small(zone.velocityLow));
    part("vhi"), put(out, small(zone.velocityHigh));
    part("start"), put(out, frames(zone.start));
    part("end"), put(out, frames(zone.end));
    part("loop"), out += word(zone.loop);
    part("ls"), put(out, frames(zone.loopStart));
    part("le"), put(out, frames(zone.loopEnd));
    part("tune"), put(out, zone.tune, plain.tune);
    part("gain"), put(out, zone.gain, plain.gain);
    part("pan"), put(out, zone.pan, plain.pan);
    part("rev"), out += zone.reverse ? '1' : '0';
    part("xf"), put(out, frames(zone.crossfade));
    part("lrel"), out += zone.loopUntilRelease ? '1' : '0';
    part("rr"), put(out, small(zone.group));
    part("choke"), put(out, small(zone.choke));
    // Written only when set, so a zone without fixed pitch carries no such field.
    if (zone.fixedPitch) part("fix"), out += '1';
    // A zone has its own envelope, filter and velocity response only if sound is set. Without it
    // these fields are left out, and readZone leaves sound empty in turn.
    if (zone.sound) {
        const Patch::OwnSound fallback;
        const auto& sound = *zone.sound;
        part("own"), out += '1';
        part("zamp"), putEnvelope(out, sound.amp, fallback.amp);
        part("zfilter"), out += word(sound.filter);
        out += ',';
        putHeld(out, sound.cutoff, fallback.cutoff, 20.0, 20000.0);
        out += ',';
        putHeld(out, sound.resonance, fallback.resonance, 0.0, 1.0);
        part("zvel"), putHeld(out, sound.velocityToAmp, fallback.velocityToAmp, 0.0, 1.0);
        if (sound.oneShot) part("one"), out += '1';
    }
    // Always written, even empty, so a zone text always ends with its slices.
    part("slices");
    // Slices past the engine's limit are dropped from the text, in step with the room text()
    // reserves for them. Slices at 0 and 4800 are written as “slices:0.4800”.
    const std::size_t count = std::min<std::size_t>(zone.slices.size(), instrument::PatchDescription::kMaxSlices);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += '.';
        put(out, frames(zone.slices[i]));
    }
}

// ---------------------------------------------------------------- reading

Patch::Envelope envelope(const instrument::Envelope& read) {
    return {read.attack, read.decay, read.sustain, read.release};
}

// The engine counts frames unsigned. A value above the signed maximum is held to it, as a plain
// cast would turn it negative.
std::int64_t readFrames(std::uint64_t read) {
    return std::int64_t(std::min<std::uint64_t>(read, std::uint64_t(std::numeric_limits<std::int64_t>::max())));
}

// The counterpart of putZone: a zone field added to one must be added to the other, or the edit is
// lost the next time the patch is stored.
Patch::Zone readZone(const instrument::ZoneDescription& read) {
    Patch::Zone zone;
    zone.source = read.source;
    zone.root = read.root;
    zone.low = read.lowKey;
    zone.high = read.highKey;
    zone.velocityLow = read.lowVelocity;
    zone.velocityHigh = read.highVelocity;
    zone.start = readFrames(read.start);
    zone.end = readFrames(read.end);
    // The loop code takes the way through its word, like the enumerations, so an unknown code ends
    // as “off”.
    zone.loop = fromWord<Patch::LoopMode>(loopCodeWord(read.loopMode)).value_or(Patch::LoopMode::off);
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
        zone.sound = Patch::OwnSound{envelope(read.ownAmpEnvelope), fromEngine<Patch::FilterType>(read.ownFilterType),
                                     read.ownCutoff, read.ownResonance, read.ownVelocityAmount, read.oneShot};
    return zone;
}

} // namespace patch_text

// “;” ends an entry of the line and “|” a field of a zone, so a source holding either would be
// read back as something else. Tabs and line breaks are refused too, and so is an empty source.
bool SamplerPatch::writableSource(std::string_view source) {
    return !source.empty() && source.find_first_of(";|\t\r\n") == std::string_view::npos;
}

// Derived from the zone's content, such as “kick#36#36#36#0”. Changing the source, the root,
// either key or the lower velocity changes the id, and two zones equal in all of these share one.
std::string SamplerPatch::Zone::id() const {
    std::string out = source;
    for (const int value : {root, low, high, velocityLow}) {
        out += '#';
        out += std::to_string(value);
    }
    return out;
}

std::vector<std::string> SamplerPatch::lfoDivisions() {
    return {localized("Free"), localized("1 bar"), "1/2", "1/4", "1/8", "1/16", "1/32",
            localized("1/4 dotted"), localized("1/8 dotted"), localized("1/4 triplet"), localized("1/8 triplet")};
}

// Puts each zone without slices on a key of its own, counting up from the given key, and returns
// how many were placed. With a start of 36 and a sliced zone on 37 and 38, three plain zones land
// on 36, 39 and 40, and the result is 3.
int SamplerPatch::mapZonesToKeys(int key) {
    std::set<int> taken;
    // A sliced zone occupies one key per slice from its root up. These keys are gathered before
    // anything moves, so the order of the zones does not matter.
    for (const auto& zone : zones)
        for (std::size_t i = 0; i < zone.slices.size(); ++i) taken.insert(zone.root + int(i));
    int moved = 0;
    for (auto& zone : zones) {
        if (!zone.slices.empty()) continue;
        while (taken.contains(key)) ++key;
        // Once the keyboard is full, the remaining zones keep the keys they had, and the count
        // shows that not all were placed.
        if (key > 127) break;
        zone.root = zone.low = zone.high = key;
        // On a single key the sample should sound as recorded, whatever that key is.
        zone.fixedPitch = true;
        ++key;
        ++moved;
    }
    return moved;
}

// Writes the whole patch as one line. Numbers are held to range and oversized lists cut on the
// way, without changing the patch itself, so the text can describe slightly less than the patch in
// memory.
std::string SamplerPatch::text() const {
    using namespace patch_text;
    // Supplies the fallbacks for numbers that are not finite. Where put is called without one, the
    // fallback is 0.
    const SamplerPatch plain;
    // Fixed texts and words take under 512 characters before the zones, a modulation row under
    // 32 and a zone under 256 besides its source; every number gets its full room.
    std::size_t room = 512 + 40 * numberRoom + maxModulations * (32 + numberRoom);
    // Sixteen characters cover the key with its separator, and each byte of the name may become a
    // three-character escape.
    if (presetName) room += 16 + 3 * presetName->size();
    for (std::size_t i = 0; i < zones.size() && i < maxZones; ++i) {
        const std::size_t slices = std::min<std::size_t>(zones[i].slices.size(), instrument::PatchDescription::kMaxSlices);
        // This must count the same zones and slices that the writing below goes through. The
        // source has no fixed length, so its real size is added.
        room += 256 + zones[i].source.size() + 30 * numberRoom + slices * (1 + numberRoom);
    }
    // The characters start uninitialized, which saves clearing the whole buffer. Only the part
    // that was written is copied into the result.
    const auto buffer = std::make_unique_for_overwrite<char[]>(room);
    TextOut out{buffer.get()};
    out += "v=1;mode=";
    out += word(mode);
    out += ";voices=";
    // At least one voice is always written, so a patch with 0 voices comes out with 1.
    put(out, std::int64_t(std::clamp(voices, 1, 127)));
    out += ";glide=";
    put(out, glide);
    out += ";gain=";
    put(out, gain);
    out += ";velamp=";
    put(out, velocityToAmp, plain.velocityToAmp);
    out += ";amp=";
    putEnvelope(out, amp, plain.amp);
    out += ";filter=";
    out += word(filter);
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
    out += word(lfoShape);
    out += ',';
    put(out, lfoRate, plain.lfoRate);
    out += ',';
    out += word(lfoTarget);
    out += ',';
    put(out, lfoAmount);
    out += ',';
    put(out, lfoDelay);
    out += ',';
    put(out, small(lfoSync));
    out += ";lfo2=";
    out += word(lfo2Shape);
    out += ',';
    put(out, lfo2Rate, plain.lfo2Rate);
    out += ',';
    put(out, lfo2Delay);
    out += ',';
    put(out, small(lfo2Sync));
    out += ";menv=";
    putEnvelope(out, modEnvelope, plain.modEnvelope);
    out += ";rr=";
    out += word(roundRobin);
    // A false mark and an absent one both leave no entry, so both read back as absent.
    if (kit.value_or(false)) out += ";kit=1";
    // An empty name is left out, which agrees with fromText: it takes no empty name either.
    if (presetName && !presetName->empty()) {
        out += ";preset=";
        putName(out, *presetName);
    }
    // The engine keeps the first eight rows and sixteen zones; more are not written.
    for (std::size_t i = 0; i < modulations.size() && i < maxModulations; ++i) {
        out += ";mod=";
        out += word(modulations[i].source);
        out += ',';
        out += word(modulations[i].target);
        out += ',';
        put(out, modulations[i].amount);
    }
    for (std::size_t i = 0; i < zones.size() && i < maxZones; ++i) {
        out += ';';
        putZone(out, zones[i]);
    }
    // An entry added to the line needs its share of room in the estimate above; with asserts on,
    // this reports an estimate that fell short.
    assert(std::size_t(out.at - buffer.get()) <= room);
    return std::string(buffer.get(), out.at);
}

// The reverse of text(): gives nothing when the engine's reader refuses the line, so a caller can
// tell a broken text from a default patch. Limits applied by that reader are already in the values
// copied here.
std::optional<SamplerPatch> SamplerPatch::fromText(std::string_view text) {
    using namespace patch_text;
    // The engine's own reading, so the studio edits exactly what the sampler plays.
    const instrument::PatchDescription read = instrument::parsePatch(text);
    if (!read.valid) return std::nullopt;
    SamplerPatch patch;
    patch.mode = fromWord<PlayMode>(modeCodeWord(read.mode)).value_or(PlayMode::poly);
    patch.voices = read.voices;
    patch.glide = read.glide;
    patch.gain = read.gainDb;
    patch.velocityToAmp = read.velocityAmount;
    patch.amp = envelope(read.ampEnvelope);
    patch.filter = fromEngine<FilterType>(read.filterType);
    patch.cutoff = read.cutoff;
    patch.resonance = read.resonance;
    patch.keyTrack = read.keyTracking;
    patch.filterEnvelopeAmount = read.filterEnvelopeAmount;
    patch.velocityToCutoff = read.filterVelocityAmount;
    patch.filterEnvelope = envelope(read.filterEnvelope);
    patch.lfoShape = fromEngine<LfoShape>(read.lfo1Shape);
    patch.lfoRate = read.lfo1Rate;
    patch.lfoTarget = fromEngine<LfoTarget>(read.lfo1Target);
    patch.lfoAmount = read.lfo1Amount;
    patch.lfoDelay = read.lfo1Fade;
    patch.lfoSync = read.lfo1Sync;
    patch.lfo2Shape = fromEngine<LfoShape>(read.lfo2Shape);
    patch.lfo2Rate = read.lfo2Rate;
    patch.lfo2Delay = read.lfo2Fade;
    patch.lfo2Sync = read.lfo2Sync;
    patch.modEnvelope = envelope(read.modEnvelope);
    // The rows keep their order, and each source and target is translated by word.
    for (const auto& modulation : read.modulations)
        patch.modulations.push_back(
            {fromEngine<ModSource>(modulation.source), fromEngine<ModTarget>(modulation.target), modulation.amount});
    patch.roundRobin = fromEngine<RoundRobin>(read.roundRobin);
    // Zones keep the engine's order, which is what a zone index such as the one given to
    // sliceToNotes counts by.
    for (const auto& each : read.zones) patch.zones.push_back(readZone(each));
    // The kit mark is the studio's: the engine plays a kit as any other patch.
    if (Engine::isKit(text)) patch.kit = true;
    // Taken from the raw text, because the engine's description carries no preset name.
    if (auto name = presetEntry(text); name && !name->empty()) patch.presetName = std::move(name);
    return patch;
}

SamplerPatch SamplerPatch::starting() { return {}; }

// A missing text and an unreadable one both give the default patch. Code that has to tell them
// apart must call fromText.
SamplerPatch SamplerPatch::decoded(const std::optional<std::string>& text) {
    if (!text) return {};
    return fromText(*text).value_or(SamplerPatch{});
}

// Gives direct access to one value by its automation name, or null for an unknown name. The
// pointer leads into this patch and must not outlive it. The names have to match those in
// automatableValues: setSamplerPatch writes through this, previewSamplerPatch compares with that.
double* SamplerPatch::automatable(std::string_view key) {
    if (key == "cutoff") return &cutoff;
    if (key == "resonance") return &resonance;
    if (key == "gain") return &gain;
    if (key == "lfoAmount") return &lfoAmount;
    if (key == "filterEnvelopeAmount") return &filterEnvelopeAmount;
    if (key == "glide") return &glide;
    return nullptr;
}

const double* SamplerPatch::automatable(std::string_view key) const {
    // The cast only reuses the lookup above, which takes an address and writes nothing; the result
    // is const again for the caller.
    return const_cast<SamplerPatch*>(this)->automatable(key);
}

// A copy of the values, not a view, so it keeps what it held when the patch later changes.
// previewSamplerPatch relies on this to compare two moments of a drag.
std::map<std::string, double> SamplerPatch::automatableValues() const {
    return {{"cutoff", cutoff},       {"resonance", resonance},
            {"gain", gain},           {"lfoAmount", lfoAmount},
            {"filterEnvelopeAmount", filterEnvelopeAmount}, {"glide", glide}};
}

} // namespace quorl::studio
