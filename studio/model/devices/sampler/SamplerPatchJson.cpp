// The local API's JSON form of a sampler patch. Outside input: every key is checked for its
// type before use, and nothing a client sends can reach the stored text unchecked.
#include "studio/model/devices/sampler/SamplerPatch.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quorl::studio {

namespace patch_json {

using Json = nlohmann::ordered_json;
using Patch = SamplerPatch;

// The words again, in case order; both forms carry the same words.
template <class Enum> struct JsonWords;
// Position is the only link between a word and its enumerator: jsonWord() indexes the list by the
// enumerator's value and enumeration() casts the index it finds back. With "lp24" at index 2, it
// reads as FilterType::lp24. A reordered list would still compile but swap meanings. A new
// enumerator needs its word at the same position and a larger array count; a count raised without
// adding the word leaves a null pointer at the end.
template <> struct JsonWords<Patch::PlayMode> { static constexpr std::array<const char*, 3> list{"poly", "mono", "legato"}; };
template <> struct JsonWords<Patch::FilterType> { static constexpr std::array<const char*, 6> list{"off", "lp", "lp24", "bp", "hp", "notch"}; };
template <> struct JsonWords<Patch::LfoShape> { static constexpr std::array<const char*, 5> list{"sine", "tri", "saw", "square", "sh"}; };
template <> struct JsonWords<Patch::LfoTarget> { static constexpr std::array<const char*, 4> list{"pitch", "cutoff", "amp", "pan"}; };
template <> struct JsonWords<Patch::ModSource> {
    static constexpr std::array<const char*, 8> list{"lfo1", "lfo2", "env", "vel", "key", "rand", "wheel", "press"};
};
template <> struct JsonWords<Patch::ModTarget> { static constexpr std::array<const char*, 6> list{"pitch", "cutoff", "res", "amp", "pan", "start"}; };
template <> struct JsonWords<Patch::RoundRobin> { static constexpr std::array<const char*, 2> list{"cycle", "random"}; };
template <> struct JsonWords<Patch::LoopMode> { static constexpr std::array<const char*, 3> list{"off", "fwd", "pingpong"}; };

// A value outside its list gives the first word instead of reading past the array. A negative one
// becomes a huge index in the cast to std::size_t, so the single upper check covers both ends.
template <class Enum> const char* jsonWord(Enum value) {
    const auto& words = JsonWords<Enum>::list;
    const auto index = static_cast<std::size_t>(value);
    return index < words.size() ? words[index] : words[0];
}

// ---------------------------------------------------------------- encoding

struct Encoder {
    // Sticky: one non-finite number clears it and nothing sets it again. An Encoder therefore
    // serves one toJson() call, and the flag is conclusive only after the last double has passed
    // through number().
    bool finite = true;
    // Hands the value back unchanged even when it is not finite, so the tree is built to the end
    // and toJson() drops it as a whole. A double stored without passing through here would escape
    // that check.
    double number(double value) {
        if (!std::isfinite(value)) finite = false;
        return value;
    }
    Json envelope(const Patch::Envelope& e) {
        Json out = Json::object();
        out["attack"] = number(e.attack);
        out["decay"] = number(e.decay);
        out["sustain"] = number(e.sustain);
        out["release"] = number(e.release);
        return out;
    }
    // ordered_json keeps insertion order, so the order of these assignments is the key order of
    // the output. The keys must match those the free zone() below asks for, since it refuses an
    // object that lacks one.
    Json zone(const Patch::Zone& z) {
        Json out = Json::object();
        out["source"] = z.source;
        out["root"] = z.root;
        out["low"] = z.low;
        out["high"] = z.high;
        out["velocityLow"] = z.velocityLow;
        out["velocityHigh"] = z.velocityHigh;
        out["start"] = z.start;
        out["end"] = z.end;
        out["loop"] = jsonWord(z.loop);
        out["loopStart"] = z.loopStart;
        out["loopEnd"] = z.loopEnd;
        out["tune"] = number(z.tune);
        out["gain"] = number(z.gain);
        out["pan"] = number(z.pan);
        out["reverse"] = z.reverse;
        out["fixedPitch"] = z.fixedPitch;
        // An empty vector becomes [], not null or a missing key, which is what arrayAt() needs
        // when the zone is read back.
        out["slices"] = z.slices;
        out["crossfade"] = z.crossfade;
        out["loopUntilRelease"] = z.loopUntilRelease;
        out["group"] = z.group;
        out["choke"] = z.choke;
        // The key is left out when the zone has no sound of its own; writing null instead would
        // make objectAt() refuse the zone on reading.
        if (z.sound) {
            Json sound = Json::object();
            sound["amp"] = envelope(z.sound->amp);
            sound["filter"] = jsonWord(z.sound->filter);
            sound["cutoff"] = number(z.sound->cutoff);
            sound["resonance"] = number(z.sound->resonance);
            sound["velocityToAmp"] = number(z.sound->velocityToAmp);
            sound["oneShot"] = z.sound->oneShot;
            out["sound"] = std::move(sound);
        }
        return out;
    }
};

// ---------------------------------------------------------------- decoding

struct Failure {
    // A whole sentence, ready for the caller: fromJson() copies it into its error argument. The
    // struct does not derive from std::exception, so only a handler for this type (or a catch-all)
    // sees it.
    std::string message;
};

// Names just the innermost key: an "amp" object without "attack" gives: The patch's "attack" is
// missing. Being noreturn, it lets a reader such as enumeration() end on this call without
// returning a value.
[[noreturn]] void fail(const std::string& key, const char* what) {
    throw Failure{"The patch's \"" + key + "\" " + what + "."};
}

// The reference points into the parsed document, so it is good only while fromJson() holds that
// document. On a value that is not an object, find() also yields end(), which would be reported as
// a missing key; callers check for an object first.
const Json& member(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) fail(key, "is missing");
    return *found;
}

// Whole numbers are accepted too, so 60 reads as 60.0. A literal too large for a double, such as
// 1e999, never gets this far because the parse itself fails on it.
double number(const Json& object, const char* key) {
    const Json& value = member(object, key);
    if (!value.is_number()) fail(key, "must be a number");
    return value.get<double>();
}

// JSON integers only, and within 64 bits: 60.5 or 1e3 is not an integer here.
std::int64_t integerValue(const Json& value, const char* key) {
    if (!value.is_number_integer()) fail(key, "must be an integer");
    // The parser stores non-negative integers as unsigned 64-bit, so 9223372036854775808 (one
    // above the signed maximum) passes the integer check. Without this comparison the conversion
    // below would turn it into a negative number.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        fail(key, "is too large");
    return value.get<std::int64_t>();
}
std::int64_t integer(const Json& object, const char* key) { return integerValue(member(object, key), key); }

int machineInteger(const Json& object, const char* key) {
    const std::int64_t value = integer(object, key);
    // Compared while still 64 bits wide: 3000000000 fits there but not in a 32-bit int, and
    // narrowing first would hide the overflow.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) fail(key, "is out of range");
    return int(value);
}

bool flag(const Json& object, const char* key) {
    const Json& value = member(object, key);
    if (!value.is_boolean()) fail(key, "must be true or false");
    return value.get<bool>();
}

std::string string(const Json& object, const char* key) {
    const Json& value = member(object, key);
    if (!value.is_string()) fail(key, "must be a string");
    return value.get<std::string>();
}

// Matching is exact and case-sensitive, so "LP" is refused where "lp" reads as index 1. The cast
// back to the enumeration relies on the list being in declaration order.
template <class Enum> Enum enumeration(const Json& object, const char* key) {
    const std::string text = string(object, key);
    const auto& words = JsonWords<Enum>::list;
    for (std::size_t i = 0; i < words.size(); ++i)
        if (text == words[i]) return static_cast<Enum>(i);
    fail(key, "is not one of its words");
}

const Json& objectAt(const Json& object, const char* key) {
    const Json& value = member(object, key);
    if (!value.is_object()) fail(key, "must be an object");
    return value;
}

const Json& arrayAt(const Json& object, const char* key) {
    const Json& value = member(object, key);
    if (!value.is_array()) fail(key, "must be an array");
    return value;
}

Patch::Envelope envelope(const Json& object, const char* key) {
    const Json& e = objectAt(object, key);
    // The values fill Envelope by position, so this order must follow its fields. Braced
    // initializers are evaluated left to right, so with several bad keys the leftmost is the one
    // reported.
    return {number(e, "attack"), number(e, "decay"), number(e, "sustain"), number(e, "release")};
}

// Reads one entry of "zones" and throws at the first bad key, which rejects the whole patch rather
// than dropping the zone. Only types and integer widths are checked for the numbers; a low above
// its high is accepted as sent.
Patch::Zone zone(const Json& z) {
    if (!z.is_object()) fail("zones", "must hold objects");
    Patch::Zone out;
    out.source = string(z, "source");
    if (!Patch::writableSource(out.source))
        throw Failure{"A zone's source can't be empty or hold \u201c;\u201d, \u201c|\u201d or a line break."};
    out.root = machineInteger(z, "root");
    out.low = machineInteger(z, "low");
    out.high = machineInteger(z, "high");
    out.velocityLow = machineInteger(z, "velocityLow");
    out.velocityHigh = machineInteger(z, "velocityHigh");
    out.start = integer(z, "start");
    out.end = integer(z, "end");
    out.loop = enumeration<Patch::LoopMode>(z, "loop");
    out.loopStart = integer(z, "loopStart");
    out.loopEnd = integer(z, "loopEnd");
    out.tune = number(z, "tune");
    out.gain = number(z, "gain");
    out.pan = number(z, "pan");
    out.reverse = flag(z, "reverse");
    out.fixedPitch = flag(z, "fixedPitch");
    // Order and duplicates are kept as sent, and a single entry that is not an integer fails under
    // the key "slices". An empty array is fine.
    for (const Json& slice : arrayAt(z, "slices")) out.slices.push_back(integerValue(slice, "slices"));
    out.crossfade = integer(z, "crossfade");
    out.loopUntilRelease = flag(z, "loopUntilRelease");
    out.group = machineInteger(z, "group");
    out.choke = machineInteger(z, "choke");
    // Presence decides, not the value: without the key the zone has no sound of its own, while
    // "sound": null counts as present and fails in objectAt().
    if (z.contains("sound")) {
        const Json& s = objectAt(z, "sound");
        // Filled by position like the envelope, so a field added to or moved within OwnSound must
        // be mirrored here. Once "sound" is given, all six of its keys are required.
        out.sound = Patch::OwnSound{envelope(s, "amp"), enumeration<Patch::FilterType>(s, "filter"),
                                    number(s, "cutoff"), number(s, "resonance"), number(s, "velocityToAmp"),
                                    flag(s, "oneShot")};
    }
    return out;
}

} // namespace patch_json

// presetName is not written, so a patch that goes out through here and back through fromJson()
// comes back without it; a caller that wants to keep the name has to carry it over.
std::string SamplerPatch::toJson() const {
    using namespace patch_json;
    Encoder encode;
    Json out = Json::object();
    out["mode"] = jsonWord(mode);
    out["voices"] = voices;
    out["glide"] = encode.number(glide);
    out["gain"] = encode.number(gain);
    out["velocityToAmp"] = encode.number(velocityToAmp);
    out["amp"] = encode.envelope(amp);
    out["filter"] = jsonWord(filter);
    out["cutoff"] = encode.number(cutoff);
    out["resonance"] = encode.number(resonance);
    out["keyTrack"] = encode.number(keyTrack);
    out["filterEnvelopeAmount"] = encode.number(filterEnvelopeAmount);
    out["velocityToCutoff"] = encode.number(velocityToCutoff);
    out["filterEnvelope"] = encode.envelope(filterEnvelope);
    out["lfoShape"] = jsonWord(lfoShape);
    out["lfoRate"] = encode.number(lfoRate);
    out["lfoTarget"] = jsonWord(lfoTarget);
    out["lfoAmount"] = encode.number(lfoAmount);
    out["lfoDelay"] = encode.number(lfoDelay);
    out["lfoSync"] = lfoSync;
    out["lfo2Shape"] = jsonWord(lfo2Shape);
    out["lfo2Rate"] = encode.number(lfo2Rate);
    out["lfo2Delay"] = encode.number(lfo2Delay);
    out["lfo2Sync"] = lfo2Sync;
    out["modEnvelope"] = encode.envelope(modEnvelope);
    // Started as an explicit array so that a patch without rows gives [] and not null, which
    // arrayAt() would refuse. The zone list below does the same.
    Json rows = Json::array();
    for (const auto& row : modulations) {
        Json each = Json::object();
        each["source"] = jsonWord(row.source);
        each["target"] = jsonWord(row.target);
        each["amount"] = encode.number(row.amount);
        rows.push_back(std::move(each));
    }
    out["modulations"] = std::move(rows);
    out["roundRobin"] = jsonWord(roundRobin);
    Json list = Json::array();
    for (const auto& each : zones) list.push_back(encode.zone(each));
    out["zones"] = std::move(list);
    // Tests whether the optional holds a value, not what it holds: false is written as "kit":
    // false, and only an unset one leaves the key out.
    if (kit) out["kit"] = *kit;
    // nlohmann would write a non-finite number as null, which no client can read back.
    if (!encode.finite) return {};
    return out.dump();
}

// All or nothing: the first failure, in the order the keys are read below, discards everything
// read so far. The error text is optional and is written only on failure, so a caller should go by
// the result and not by the string.
std::optional<SamplerPatch> SamplerPatch::fromJson(std::string_view json, std::string* error) {
    using namespace patch_json;
    // The last argument turns parse exceptions off: malformed or empty input gives a discarded
    // value, tested next, instead of throwing outside the try block.
    const Json in = Json::parse(json.begin(), json.end(), nullptr, false);
    if (in.is_discarded() || !in.is_object()) {
        if (error) *error = "The patch isn't a JSON object.";
        return std::nullopt;
    }
    try {
        SamplerPatch out;
        out.mode = enumeration<PlayMode>(in, "mode");
        out.voices = machineInteger(in, "voices");
        out.glide = number(in, "glide");
        out.gain = number(in, "gain");
        out.velocityToAmp = number(in, "velocityToAmp");
        out.amp = envelope(in, "amp");
        out.filter = enumeration<FilterType>(in, "filter");
        out.cutoff = number(in, "cutoff");
        out.resonance = number(in, "resonance");
        out.keyTrack = number(in, "keyTrack");
        out.filterEnvelopeAmount = number(in, "filterEnvelopeAmount");
        out.velocityToCutoff = number(in, "velocityToCutoff");
        out.filterEnvelope = envelope(in, "filterEnvelope");
        out.lfoShape = enumeration<LfoShape>(in, "lfoShape");
        out.lfoRate = number(in, "lfoRate");
        out.lfoTarget = enumeration<LfoTarget>(in, "lfoTarget");
        out.lfoAmount = number(in, "lfoAmount");
        out.lfoDelay = number(in, "lfoDelay");
        out.lfoSync = machineInteger(in, "lfoSync");
        out.lfo2Shape = enumeration<LfoShape>(in, "lfo2Shape");
        out.lfo2Rate = number(in, "lfo2Rate");
        out.lfo2Delay = number(in, "lfo2Delay");
        out.lfo2Sync = machineInteger(in, "lfo2Sync");
        out.modEnvelope = envelope(in, "modEnvelope");
        for (const Json& row : arrayAt(in, "modulations")) {
            if (!row.is_object()) fail("modulations", "must hold objects");
            // Filled in Modulation's field order: source, target, amount. Rows keep the order of
            // the array, and their number is not limited here.
            out.modulations.push_back(
                {enumeration<ModSource>(row, "source"), enumeration<ModTarget>(row, "target"), number(row, "amount")});
        }
        out.roundRobin = enumeration<RoundRobin>(in, "roundRobin");
        for (const Json& each : arrayAt(in, "zones")) out.zones.push_back(zone(each));
        // Left unset when the key is absent, which keeps "not stated" apart from false. A null is
        // present and so fails as not a boolean.
        if (in.contains("kit")) out.kit = flag(in, "kit");
        return out;
    } catch (const Failure& failure) {
        if (error) *error = failure.message;
        return std::nullopt;
    }
}

} // namespace quorl::studio
