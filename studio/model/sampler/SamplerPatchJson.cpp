// The patch's JSON form, which API clients read and send and presets keep: one member per
// field, enumerations by case name. Reading needs every member (only "kit" and a zone's
// "sound" may be missing) and ignores members it does not know. Value ranges stay the patch
// text's and the engine's business, but a number must fit the integer it lands in: converting
// 1e12 to an int is undefined and could size allocations.

#include "studio/model/sampler/SamplerPatch.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace quorl::studio {

namespace sampler_json {

using json = nlohmann::json;
using Patch = SamplerPatch;

// Case names in enumeration order.
constexpr std::array<const char*, 3> modeNames{"poly", "mono", "legato"};
constexpr std::array<const char*, 6> filterNames{"off", "lp", "bp", "hp", "notch", "lp24"};
constexpr std::array<const char*, 5> shapeNames{"sine", "tri", "saw", "square", "sh"};
constexpr std::array<const char*, 4> lfoTargetNames{"pitch", "cutoff", "amp", "pan"};
// A name's position is its only tie to the enumerator: "vel" stands at index 3, so it is written
// for the value 3 and read back as 3. Adding a case anywhere but in its enumeration place shifts
// the names after it.
constexpr std::array<const char*, 8> sourceNames{"lfo1", "lfo2", "env", "vel", "key", "rand", "wheel", "press"};
constexpr std::array<const char*, 6> modTargetNames{"pitch", "cutoff", "res", "amp", "pan", "start"};
constexpr std::array<const char*, 2> robinNames{"cycle", "random"};
constexpr std::array<const char*, 3> loopNames{"off", "fwd", "pingpong"};

// Casts the value to an index. One beyond the table falls back to the first name, so the writer
// emits a name that `choice` accepts: a filter of value 9 fails 9 < 6 and comes out as "off".
template <typename E, std::size_t N>
const char* nameOf(E value, const std::array<const char*, N>& names) {
    const auto index = static_cast<std::size_t>(value);
    return index < N ? names[index] : names[0];
}

json envelope(const Patch::Envelope& e) {
    return {{"attack", e.attack}, {"decay", e.decay}, {"sustain", e.sustain}, {"release", e.release}};
}

json zone(const Patch::Zone& z) {
    // nlohmann makes an object of a braced list only when each entry is a pair that starts with a
    // string; one that breaks the pattern would turn the whole list into an array. The keys have
    // to match those `readZone` asks for, since it refuses a zone that lacks one.
    json out{{"source", z.source},
             {"root", z.root},
             {"low", z.low},
             {"high", z.high},
             {"velocityLow", z.velocityLow},
             {"velocityHigh", z.velocityHigh},
             {"start", z.start},
             {"end", z.end},
             {"loop", nameOf(z.loop, loopNames)},
             {"loopStart", z.loopStart},
             {"loopEnd", z.loopEnd},
             {"tune", z.tune},
             {"gain", z.gain},
             {"pan", z.pan},
             {"reverse", z.reverse},
             {"fixedPitch", z.fixedPitch},
             {"slices", z.slices},
             {"crossfade", z.crossfade},
             {"loopUntilRelease", z.loopUntilRelease},
             {"group", z.group},
             {"choke", z.choke}};
    // Left out rather than written as null when the zone has no sound of its own, because
    // `readZone` takes a present "sound" to be an object and refuses null.
    if (z.sound)
        out["sound"] = {{"amp", envelope(z.sound->amp)},          {"filter", nameOf(z.sound->filter, filterNames)},
                        {"cutoff", z.sound->cutoff},              {"resonance", z.sound->resonance},
                        {"velocityToAmp", z.sound->velocityToAmp}, {"oneShot", z.sound->oneShot}};
    return out;
}

// Reading throws this; the public reader turns it into its error text.
struct Refused {
    std::string what;
};

[[noreturn]] void refuse(const std::string& what) { throw Refused{what}; }

// Returns a reference into the parsed document, so it stays valid only while that document lives;
// `fromJson` keeps it for the whole read.
const json& member(const json& object, const char* key) {
    if (!object.is_object()) refuse("an object was expected");
    const auto found = object.find(key);
    if (found == object.end()) refuse(std::string("\u201C") + key + "\u201D is missing");
    return *found;
}

double number(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_number()) refuse(std::string("\u201C") + key + "\u201D must be a number");
    const double n = value.get<double>();
    if (!std::isfinite(n)) refuse(std::string("\u201C") + key + "\u201D must be a number");
    return n;
}

// A whole number that fits `T`; 8.0 reads as 8, 8.5 and 1e12 for an int do not.
template <typename T>
T whole(const json& value, const char* key) {
    const std::string bad = std::string("\u201C") + key + "\u201D must be a whole number that fits";
    // True for both of the library's integer forms. The parser stores non-negative integers as
    // unsigned and negative ones as signed, so each form gets its own comparison.
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto n = value.get<std::uint64_t>();
            // Compared as unsigned, so a number above the signed 64-bit range can't turn negative
            // and slip through. For an int, 3000000000 > 2147483647 is refused.
            if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) refuse(bad);
            return static_cast<T>(n);
        }
        const auto n = value.get<std::int64_t>();
        if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            n > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
            refuse(bad);
        return static_cast<T>(n);
    }
    if (!value.is_number_float()) refuse(bad);
    const double n = value.get<double>();
    // Compared against bounds that are exact doubles: -2^63 and 2^63 for 64-bit fields.
    const double low = static_cast<double>(std::numeric_limits<T>::min());
    // The largest 64-bit value has no exact double and would round up to 2^63, so the bound is the
    // negated minimum and is itself excluded. For an int that is 2147483648: 2147483647.0 passes
    // and 2147483648.0 doesn't. It relies on `T` being signed, as an unsigned minimum of 0 would
    // make both bounds 0 and refuse every float.
    const double high = -low; // one past the largest value
    if (!std::isfinite(n) || n != std::trunc(n) || n < low || n >= high) refuse(bad);
    return static_cast<T>(n);
}

// The unnamed int carries nothing; callers pass 0 to pick this overload, which looks the member up
// first. The two-argument form takes the value itself and uses the key just for its message, as
// array elements need.
template <typename T>
T whole(const json& object, const char* key, int) {
    return whole<T>(member(object, key), key);
}

bool flag(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_boolean()) refuse(std::string("\u201C") + key + "\u201D must be true or false");
    return value.get<bool>();
}

std::string text(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_string()) refuse(std::string("\u201C") + key + "\u201D must be a string");
    return value.get<std::string>();
}

// The inverse of `nameOf`: the index of the exact, case-sensitive match becomes the enumerator, so
// "bp" at index 2 of `filterNames` gives the filter of value 2. An unknown name is refused instead
// of falling back to the first case.
template <typename E, std::size_t N>
E choice(const json& object, const char* key, const std::array<const char*, N>& names) {
    const std::string name = text(object, key);
    for (std::size_t i = 0; i < N; ++i)
        if (name == names[i]) return static_cast<E>(i);
    refuse(std::string("\u201C") + key + "\u201D has no case \u201C" + name + "\u201D");
}

Patch::Envelope readEnvelope(const json& object, const char* key) {
    const json& e = member(object, key);
    if (!e.is_object()) refuse(std::string("\u201C") + key + "\u201D must be an envelope object");
    // The values land by position, so this order has to be the one in which the envelope takes
    // them. Braced entries are evaluated left to right, so the first faulty one is the one
    // reported.
    return {number(e, "attack"), number(e, "decay"), number(e, "sustain"), number(e, "release")};
}

const json& list(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_array()) refuse(std::string("\u201C") + key + "\u201D must be an array");
    return value;
}

Patch::Zone readZone(const json& z) {
    if (!z.is_object()) refuse("a zone must be an object");
    Patch::Zone out;
    out.source = text(z, "source");
    out.root = whole<int>(z, "root", 0);
    out.low = whole<int>(z, "low", 0);
    out.high = whole<int>(z, "high", 0);
    out.velocityLow = whole<int>(z, "velocityLow", 0);
    out.velocityHigh = whole<int>(z, "velocityHigh", 0);
    out.start = whole<std::int64_t>(z, "start", 0);
    out.end = whole<std::int64_t>(z, "end", 0);
    out.loop = choice<Patch::Loop>(z, "loop", loopNames);
    out.loopStart = whole<std::int64_t>(z, "loopStart", 0);
    out.loopEnd = whole<std::int64_t>(z, "loopEnd", 0);
    out.tune = number(z, "tune");
    out.gain = number(z, "gain");
    out.pan = number(z, "pan");
    out.reverse = flag(z, "reverse");
    out.fixedPitch = flag(z, "fixedPitch");
    // The elements have no key of their own, so a bad one is reported under "slices". Order and
    // duplicates are kept.
    for (const json& slice : list(z, "slices")) out.slices.push_back(whole<std::int64_t>(slice, "slices"));
    out.crossfade = whole<std::int64_t>(z, "crossfade", 0);
    out.loopUntilRelease = flag(z, "loopUntilRelease");
    out.group = whole<int>(z, "group", 0);
    out.choke = whole<int>(z, "choke", 0);
    if (const auto sound = z.find("sound"); sound != z.end()) {
        if (!sound->is_object()) refuse("\u201Csound\u201D must be an object");
        Patch::OwnSound own;
        own.amp = readEnvelope(*sound, "amp");
        own.filter = choice<Patch::Filter>(*sound, "filter", filterNames);
        own.cutoff = number(*sound, "cutoff");
        own.resonance = number(*sound, "resonance");
        own.velocityToAmp = number(*sound, "velocityToAmp");
        own.oneShot = flag(*sound, "oneShot");
        out.sound = own;
    }
    return out;
}

// Fields are read one after another and the first refusal ends the whole read, so the caller
// learns of one fault at a time and never gets a half-filled patch. Members are checked for type
// and fit only: "voices" of -5 passes here.
Patch read(const json& p) {
    if (!p.is_object()) refuse("a patch must be an object");
    Patch out;
    out.mode = choice<Patch::Mode>(p, "mode", modeNames);
    out.voices = whole<int>(p, "voices", 0);
    out.glide = number(p, "glide");
    out.gain = number(p, "gain");
    out.velocityToAmp = number(p, "velocityToAmp");
    out.amp = readEnvelope(p, "amp");
    out.filter = choice<Patch::Filter>(p, "filter", filterNames);
    out.cutoff = number(p, "cutoff");
    out.resonance = number(p, "resonance");
    out.keyTrack = number(p, "keyTrack");
    out.filterEnvelopeAmount = number(p, "filterEnvelopeAmount");
    out.velocityToCutoff = number(p, "velocityToCutoff");
    out.filterEnvelope = readEnvelope(p, "filterEnvelope");
    out.lfoShape = choice<Patch::LfoShape>(p, "lfoShape", shapeNames);
    out.lfoRate = number(p, "lfoRate");
    out.lfoTarget = choice<Patch::LfoTarget>(p, "lfoTarget", lfoTargetNames);
    out.lfoAmount = number(p, "lfoAmount");
    out.lfoDelay = number(p, "lfoDelay");
    out.lfoSync = whole<int>(p, "lfoSync", 0);
    out.lfo2Shape = choice<Patch::LfoShape>(p, "lfo2Shape", shapeNames);
    out.lfo2Rate = number(p, "lfo2Rate");
    out.lfo2Delay = number(p, "lfo2Delay");
    out.lfo2Sync = whole<int>(p, "lfo2Sync", 0);
    out.modEnvelope = readEnvelope(p, "modEnvelope");
    for (const json& m : list(p, "modulations")) {
        if (!m.is_object()) refuse("a modulation must be an object");
        out.modulations.push_back({choice<Patch::ModSource>(m, "source", sourceNames),
                                   choice<Patch::ModTarget>(m, "target", modTargetNames), number(m, "amount")});
    }
    out.roundRobin = choice<Patch::RoundRobin>(p, "roundRobin", robinNames);
    for (const json& z : list(p, "zones")) out.zones.push_back(readZone(z));
    // Absence is a state of its own: `kit` then stays at the patch's default, while `toJson`
    // writes the member only when it holds a value, false included.
    if (const auto kit = p.find("kit"); kit != p.end()) {
        if (!kit->is_boolean()) refuse("\u201Ckit\u201D must be true or false");
        out.kit = kit->get<bool>();
    }
    return out;
}

} // namespace sampler_json

std::string SamplerPatch::toJson() const {
    using namespace sampler_json;
    json out{{"mode", nameOf(mode, modeNames)},
             {"voices", voices},
             {"glide", glide},
             {"gain", gain},
             {"velocityToAmp", velocityToAmp},
             {"amp", envelope(amp)},
             {"filter", nameOf(filter, filterNames)},
             {"cutoff", cutoff},
             {"resonance", resonance},
             {"keyTrack", keyTrack},
             {"filterEnvelopeAmount", filterEnvelopeAmount},
             {"velocityToCutoff", velocityToCutoff},
             {"filterEnvelope", envelope(filterEnvelope)},
             {"lfoShape", nameOf(lfoShape, shapeNames)},
             {"lfoRate", lfoRate},
             {"lfoTarget", nameOf(lfoTarget, lfoTargetNames)},
             {"lfoAmount", lfoAmount},
             {"lfoDelay", lfoDelay},
             {"lfoSync", lfoSync},
             {"lfo2Shape", nameOf(lfo2Shape, shapeNames)},
             {"lfo2Rate", lfo2Rate},
             {"lfo2Delay", lfo2Delay},
             {"lfo2Sync", lfo2Sync},
             {"modEnvelope", envelope(modEnvelope)},
             {"roundRobin", nameOf(roundRobin, robinNames)}};
    // Made as an array outright, because a default json value is null: a patch without modulations
    // would then write null, which `list` refuses.
    json mods = json::array();
    for (const auto& m : modulations)
        mods.push_back({{"source", nameOf(m.source, sourceNames)},
                        {"target", nameOf(m.target, modTargetNames)},
                        {"amount", m.amount}});
    out["modulations"] = std::move(mods);
    json zoneList = json::array();
    for (const auto& z : zones) zoneList.push_back(zone(z));
    out["zones"] = std::move(zoneList);
    if (kit) out["kit"] = *kit;
    // A value that is not finite would write null, which the reader refuses; the dump never
    // throws on invalid text because every text here came through a model field.
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<SamplerPatch> SamplerPatch::fromJson(std::string_view text, std::string* error) {
    // The last argument turns exceptions off, so broken syntax comes back as a discarded value.
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
        // `error` may be null, and it is written only on failure, so a success leaves earlier text
        // in it.
        if (error) *error = "not JSON";
        return std::nullopt;
    }
    // Each `get` in the readers follows a type check, so the library's own type errors don't arise
    // and `Refused` is the one to catch. It isn't derived from std::exception, so a handler for
    // that wouldn't see it.
    try {
        return sampler_json::read(parsed);
    } catch (const sampler_json::Refused& refused) {
        if (error) *error = refused.what;
        return std::nullopt;
    }
}

} // namespace quorl::studio
