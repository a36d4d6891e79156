/*
 * Writes a sampler patch as one line of text and reads it back. Items are `key=value` joined by
 * `;`, and a zone item nests its own `key:value` parts joined by `|`. `text` builds the line with
 * the `put` helpers, while `fromText` splits it and passes each item to `readItem`, which sends
 * zones on to `readZone` and `readZonePart`. Both directions share the word tables, so a format
 * change has to be made on both sides. The writer clamps or replaces values the reader would
 * refuse, and one malformed known value makes the whole text unreadable.
 */
#include "studio/model/SamplerPatch.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

namespace quorl::studio {

namespace {

// In all these tables a word's position is the numeric value of its enumerator, so the order must
// follow the enum. Reordering a table changes what existing text means.
constexpr std::array<std::string_view, 3> modeWords{"poly", "mono", "legato"};
constexpr std::array<std::string_view, 6> filterWords{"off", "lp", "bp", "hp", "notch", "lp24"};
constexpr std::array<std::string_view, 5> shapeWords{"sine", "tri", "saw", "square", "sh"};
constexpr std::array<std::string_view, 4> lfoTargetWords{"pitch", "cutoff", "amp", "pan"};
constexpr std::array<std::string_view, 8> sourceWords{"lfo1", "lfo2", "env", "vel", "key", "rand", "wheel", "press"};
constexpr std::array<std::string_view, 6> targetWords{"pitch", "cutoff", "res", "amp", "pan", "start"};
constexpr std::array<std::string_view, 2> roundRobinWords{"cycle", "random"};
constexpr std::array<std::string_view, 3> loopWords{"off", "fwd", "pingpong"};

template <class Enum, std::size_t N> std::string_view word(const std::array<std::string_view, N>& words, Enum value) {
    const auto index = static_cast<std::size_t>(value);
    // A value outside the table is written as its first word. A negative one turns into a huge
    // index in the cast and ends up there as well.
    return index < N ? words[index] : words[0];
}

template <class Enum, std::size_t N>
std::optional<Enum> fromWord(const std::array<std::string_view, N>& words, std::string_view text) {
    // The match is exact and case-sensitive, so "lp" is found and "LP" is not.
    for (std::size_t i = 0; i < N; ++i)
        if (words[i] == text) return static_cast<Enum>(i);
    return std::nullopt;
}

// ---------------------------------------------------------------- writing

// The shortest text that reads back as the same double, without the process locale. A value
// that is not finite is written as `fallback`, so the patch stays readable.
void put(std::string& out, double value, double fallback = 0.0) {
    if (!std::isfinite(value)) value = fallback;
    // Negative zero compares equal to 0.0, so this assignment replaces it with positive zero.
    if (value == 0.0) value = 0.0; // no "-0"
    // The shortest round-trip form of a double needs at most 24 characters, as in
    // -1.7976931348623157e+308, so 64 is ample.
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error == std::errc{}) out.append(buffer, end);
    else out += '0';
}

void put(std::string& out, std::int64_t value) { out += std::to_string(value); }

// Counts the engine reads as small integers (0-127) and frames (never negative).
std::int64_t small(int value) { return std::clamp(value, 0, 127); }
std::int64_t frames(std::int64_t value) { return std::max<std::int64_t>(value, 0); }

// The fallback works field by field: a decay that is not finite takes the fallback's decay while
// the other three values stay.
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
    // The source is written without escaping, so it must not contain `;` or `|`, which end an item
    // or a part. A colon is fine, because the reader splits a part at its first colon only.
    out += zone.source;
    const auto part = [&](std::string_view key) {
        out += '|';
        out += key;
        out += ':';
    };
    // The comma operator runs left to right, so the key is written before its value.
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
    // Slices are joined by dots, as in "slices:0.4800.9600", which works because frames are whole
    // numbers. An empty list leaves the key out.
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
    if (zone.sound) {
        const SamplerPatch::OwnSound fallback;
        const auto& sound = *zone.sound;
        // "own" has to come before the parts below: `readZonePart` stores them only once
        // `zone.sound` exists, and "own:1" is what creates it.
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

std::vector<std::string_view> split(std::string_view text, char separator) {
    // There is one more part than there are separators: "a,,b" gives three with an empty middle
    // one, and empty text gives one empty part. The parts are views into `text` and live no longer
    // than it does.
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(separator, from);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(from));
            return parts;
        }
        parts.push_back(text.substr(from, at - from));
        from = at + 1;
    }
}

std::optional<double> number(std::string_view text) {
    // Leading white space, one sign and hexadecimal are accepted. `std::from_chars` handles none
    // of the first and not a plus sign, so they are consumed by hand here.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // A second sign is refused here because `from_chars` would take a minus itself, and "--5"
    // would then read as 5.
    if (i >= text.size() || text[i] == '+' || text[i] == '-') return std::nullopt;
    auto format = std::chars_format::general;
    if (text.size() - i >= 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        format = std::chars_format::hex;
        // `from_chars` expects hex digits without the prefix, so it is skipped. "-0x10" reads as
        // 16 and is then negated to -16.
        i += 2;
        if (i >= text.size() || text[i] == '+' || text[i] == '-') return std::nullopt;
    }
    double value = 0.0;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data() + i, last, value, format);
    // The whole text must be used, so "1.5dB" fails. "1e999" fails as out of range, and "inf" and
    // "nan", which `from_chars` accepts, fail the finite check.
    if (error != std::errc{} || end != last || !std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

std::optional<std::int64_t> integer(std::string_view text) {
    // Digits only: "", "-1", "+5" and " 5" are all refused.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    // Values that fit 64 unsigned bits but not a signed one saturate, so 9223372036854775808
    // becomes `INT64_MAX`. Anything too large even for the unsigned type has already failed above.
    return std::int64_t(std::min<std::uint64_t>(value, std::uint64_t(INT64_MAX)));
}

std::optional<int> smallInteger(std::string_view text) {
    const auto value = integer(text);
    // Refuses rather than clamps: 127 is read, 128 is an error. The writer's `small` keeps its
    // output within this range.
    if (!value || *value > 127) return std::nullopt;
    return int(*value);
}

// Clamped as the engine clamps an envelope it reads.
std::optional<SamplerPatch::Envelope> envelope(std::string_view text) {
    const auto parts = split(text, ',');
    if (parts.size() != 4) return std::nullopt;
    double x[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const auto n = number(parts[i]);
        if (!n) return std::nullopt;
        x[i] = *n;
    }
    // Release has a floor above zero, so "0,0,1,0" reads back with a release of 0.001.
    // `putEnvelope` does not clamp, so an envelope outside these ranges comes back changed.
    return SamplerPatch::Envelope{std::clamp(x[0], 0.0, 20.0), std::clamp(x[1], 0.0, 20.0),
                                  std::clamp(x[2], 0.0, 1.0), std::clamp(x[3], 0.001, 30.0)};
}

bool readZonePart(SamplerPatch::Zone& zone, std::string_view key, std::string_view value) {
    // These three helpers leave the field untouched when the value cannot be read, and their
    // `false` makes `readZone` give up on the zone.
    const auto setSmall = [&](int& field) {
        const auto n = smallInteger(value);
        if (n) field = *n;
        return n.has_value();
    };
    const auto setFrames = [&](std::int64_t& field) {
        const auto n = integer(value);
        if (n) field = *n;
        return n.has_value();
    };
    const auto setNumber = [&](double& field) {
        const auto n = number(value);
        if (n) field = *n;
        return n.has_value();
    };
    const auto sound = [&]() -> SamplerPatch::OwnSound& {
        // Creates the own sound with its defaults on first use and keeps an existing one, so a
        // repeated "own:1" does not reset it.
        if (!zone.sound) zone.sound = SamplerPatch::OwnSound{};
        return *zone.sound;
    };
    if (key == "src") {
        zone.source = std::string(value);
        return true;
    }
    if (key == "root") return setSmall(zone.root);
    if (key == "lo") return setSmall(zone.low);
    if (key == "hi") return setSmall(zone.high);
    if (key == "vlo") return setSmall(zone.velocityLow);
    if (key == "vhi") return setSmall(zone.velocityHigh);
    if (key == "start") return setFrames(zone.start);
    if (key == "end") return setFrames(zone.end);
    if (key == "ls") return setFrames(zone.loopStart);
    if (key == "le") return setFrames(zone.loopEnd);
    if (key == "xf") return setFrames(zone.crossfade);
    if (key == "loop") {
        const auto loop = fromWord<SamplerPatch::Loop>(loopWords, value);
        if (loop) zone.loop = *loop;
        return loop.has_value();
    }
    if (key == "tune") return setNumber(zone.tune);
    if (key == "gain") return setNumber(zone.gain);
    if (key == "pan") return setNumber(zone.pan);
    // Assigns the comparison, then returns `true` through the comma operator. Text other than "1"
    // means off and is not an error; the other flags read this way follow the same rule.
    if (key == "rev") return zone.reverse = value == "1", true;
    if (key == "fix") return zone.fixedPitch = value == "1", true;
    if (key == "lrel") return zone.loopUntilRelease = value == "1", true;
    if (key == "rr" || key == "choke") {
        int& field = key == "rr" ? zone.group : zone.choke;
        const auto n = smallInteger(value);
        field = n.value_or(0);
        return n.has_value();
    }
    if (key == "slices") {
        // A repeated key replaces the earlier list instead of adding to it.
        zone.slices.clear();
        if (value.empty()) return true;
        for (const auto part : split(value, '.')) {
            const auto n = integer(part);
            if (!n) return false;
            // Slices past the 64th are dropped but still parsed, so a malformed 70th fails the
            // zone all the same.
            if (zone.slices.size() < 64) zone.slices.push_back(*n);
        }
        return true;
    }
    if (key == "own") {
        if (value == "1") sound();
        else zone.sound.reset();
        return true;
    }
    // The own sound's values are kept while "own" is off too; only "own:1" makes them sound.
    if (key == "zamp") {
        const auto e = envelope(value);
        if (e && zone.sound) zone.sound->amp = *e;
        return e.has_value();
    }
    if (key == "zvel") {
        const auto n = number(value);
        if (n && zone.sound) zone.sound->velocityToAmp = std::clamp(*n, 0.0, 1.0);
        return n.has_value();
    }
    if (key == "zfilter") {
        const auto parts = split(value, ',');
        if (parts.size() != 3) return false;
        const auto type = fromWord<SamplerPatch::Filter>(filterWords, parts[0]);
        const auto cutoff = number(parts[1]);
        const auto resonance = number(parts[2]);
        // All three values are checked before one is stored, so a bad part cannot leave the filter
        // half changed.
        if (!type || !cutoff || !resonance) return false;
        if (zone.sound) {
            zone.sound->filter = *type;
            zone.sound->cutoff = std::clamp(*cutoff, 20.0, 20000.0);
            zone.sound->resonance = std::clamp(*resonance, 0.0, 1.0);
        }
        return true;
    }
    if (key == "one") {
        if (zone.sound) zone.sound->oneShot = value == "1";
        return true;
    }
    // Unknown keys count as read, so a zone with extra parts still loads.
    return true;
}

std::optional<SamplerPatch::Zone> readZone(std::string_view text) {
    SamplerPatch::Zone zone;
    // Clears whatever source a default zone has, so the check after the loop really tests whether
    // the text named one.
    zone.source.clear();
    for (const auto part : split(text, '|')) {
        const std::size_t colon = part.find(':');
        // A part without a colon is skipped, whereas `fromText` refuses an item without an equals
        // sign.
        if (colon == std::string_view::npos) continue;
        if (!readZonePart(zone, part.substr(0, colon), part.substr(colon + 1))) return std::nullopt;
    }
    if (zone.source.empty()) return std::nullopt;
    return zone;
}

// Applies one item to the patch; `false` makes `fromText` reject the whole text. A repeated key
// overwrites the earlier value, except that "mod" and "zone" add to their lists.
bool readItem(SamplerPatch& patch, bool& versioned, std::string_view key, std::string_view value) {
    const auto setNumber = [&](double& field) {
        const auto n = number(value);
        if (n) field = *n;
        return n.has_value();
    };
    const auto setEnvelope = [&](SamplerPatch::Envelope& field) {
        const auto e = envelope(value);
        if (e) field = *e;
        return e.has_value();
    };
    // Another version, such as "v=2", is not refused here. It leaves the flag `false`, and
    // `fromText` rejects the text after its last item.
    if (key == "v") return versioned = value == "1", true;
    if (key == "kit") {
        // The flag becomes `true` or unset, never `false`, which matches `text` writing it only
        // when it is `true`.
        patch.kit = value == "1" ? std::optional(true) : std::nullopt;
        return true;
    }
    if (key == "mode") {
        const auto mode = fromWord<SamplerPatch::Mode>(modeWords, value);
        if (mode) patch.mode = *mode;
        return mode.has_value();
    }
    if (key == "voices") {
        const auto n = smallInteger(value);
        // At least one voice is required, so 1 to 127 are accepted and 0 is refused.
        if (!n || *n == 0) return false;
        patch.voices = *n;
        return true;
    }
    if (key == "glide") return setNumber(patch.glide);
    if (key == "gain") return setNumber(patch.gain);
    if (key == "velamp") return setNumber(patch.velocityToAmp);
    if (key == "amp") return setEnvelope(patch.amp);
    if (key == "fenv") return setEnvelope(patch.filterEnvelope);
    if (key == "menv") return setEnvelope(patch.modEnvelope);
    if (key == "filter") {
        const auto p = split(value, ',');
        // Exactly one word and five numbers. They are parsed into locals first, so a bad item
        // leaves the patch's filter untouched; unlike a zone's own filter, the numbers are stored
        // without clamping.
        if (p.size() != 6) return false;
        const auto type = fromWord<SamplerPatch::Filter>(filterWords, p[0]);
        double x[5];
        for (std::size_t i = 0; i < 5; ++i) {
            const auto n = number(p[i + 1]);
            if (!n) return false;
            x[i] = *n;
        }
        if (!type) return false;
        patch.filter = *type;
        patch.cutoff = x[0];
        patch.resonance = x[1];
        patch.keyTrack = x[2];
        patch.filterEnvelopeAmount = x[3];
        patch.velocityToCutoff = x[4];
        return true;
    }
    if (key == "lfo") {
        const auto p = split(value, ',');
        // The sixth part, sync, may be missing: "sine,2,pitch,0,0" reads with sync 0. The writer
        // puts out all six.
        if (p.size() != 5 && p.size() != 6) return false;
        const auto shape = fromWord<SamplerPatch::LfoShape>(shapeWords, p[0]);
        const auto rate = number(p[1]);
        const auto target = fromWord<SamplerPatch::LfoTarget>(lfoTargetWords, p[2]);
        const auto amount = number(p[3]);
        const auto delay = number(p[4]);
        const auto sync = p.size() == 6 ? smallInteger(p[5]) : std::optional<int>(0);
        if (!shape || !rate || !target || !amount || !delay || !sync) return false;
        patch.lfoShape = *shape;
        patch.lfoRate = *rate;
        patch.lfoTarget = *target;
        patch.lfoAmount = *amount;
        patch.lfoDelay = *delay;
        patch.lfoSync = *sync;
        return true;
    }
    if (key == "lfo2") {
        const auto p = split(value, ',');
        if (p.size() != 4) return false;
        const auto shape = fromWord<SamplerPatch::LfoShape>(shapeWords, p[0]);
        const auto rate = number(p[1]);
        const auto delay = number(p[2]);
        const auto sync = smallInteger(p[3]);
        if (!shape || !rate || !delay || !sync) return false;
        patch.lfo2Shape = *shape;
        patch.lfo2Rate = *rate;
        patch.lfo2Delay = *delay;
        patch.lfo2Sync = *sync;
        return true;
    }
    if (key == "rr") {
        const auto mode = fromWord<SamplerPatch::RoundRobin>(roundRobinWords, value);
        if (mode) patch.roundRobin = *mode;
        return mode.has_value();
    }
    if (key == "mod") {
        const auto p = split(value, ',');
        if (p.size() != 3) return false;
        const auto source = fromWord<SamplerPatch::ModSource>(sourceWords, p[0]);
        const auto target = fromWord<SamplerPatch::ModTarget>(targetWords, p[1]);
        const auto amount = number(p[2]);
        if (!source || !target || !amount) return false;
        // A ninth routing is still checked for errors but is not stored, which matches the limit
        // in `text`.
        if (patch.modulations.size() < 8) patch.modulations.push_back({*source, *target, *amount});
        return true;
    }
    if (key == "zone") {
        auto zone = readZone(value);
        if (!zone) return false;
        // Zones beyond the limit are parsed and then dropped, so a malformed extra zone still
        // fails the patch.
        if (patch.zones.size() < SamplerPatch::maxZones) patch.zones.push_back(std::move(*zone));
        return true;
    }
    return true; // a key of a later version is ignored
}

} // namespace

std::string SamplerPatch::text() const {
    // A default patch supplies the fallbacks for values that are not finite. Fields written
    // without one become 0 in that case.
    const SamplerPatch plain;
    std::string out;
    // Only an estimate to avoid regrowth, 736 bytes for three zones; longer text still fits.
    out.reserve(256 + zones.size() * 160);
    // `fromText` refuses text without "v=1", so this item has to stay.
    out += "v=1;mode=";
    out += word(modeWords, mode);
    out += ";voices=";
    // The lower bound is 1, not the 0 of `small`, because the reader refuses 0 voices. The cast is
    // needed because a plain `int` would be ambiguous between the two `put` overloads.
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
    // A kit flag of `false` and an unset one both write nothing, so `false` reads back as unset.
    if (kit.value_or(false)) out += ";kit=1";
    return out;
}

std::optional<SamplerPatch> SamplerPatch::fromText(std::string_view text) {
    SamplerPatch patch;
    bool versioned = false;
    for (const auto item : split(text, ';')) {
        // Empty items are skipped, so a trailing `;` does no harm. Empty text gets through the
        // loop too, but then fails for lack of a version.
        if (item.empty()) continue;
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        if (!readItem(patch, versioned, item.substr(0, equals), item.substr(equals + 1))) return std::nullopt;
    }
    if (!versioned) return std::nullopt;
    return patch;
}

SamplerPatch SamplerPatch::decoded(const std::optional<std::string>& text) {
    if (!text) return {};
    // Missing and unreadable text both give the default patch, so a caller who must tell them
    // apart should use `fromText`.
    return fromText(*text).value_or(SamplerPatch{});
}

// Returns a pointer into this patch, valid only while the patch exists, or null for an unknown
// key. These keys are not the ones in the text format, and writes through the pointer are not
// clamped.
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
    // Reuses the other overload so the key list exists once here. The cast is sound because that
    // overload only takes addresses, and the result is const again on return.
    return const_cast<SamplerPatch*>(this)->automatable(key);
}

// Copies the current values under the same six keys that `automatable` accepts; a key added to one
// must be added to the other.
std::map<std::string, double> SamplerPatch::automatableValues() const {
    return {{"cutoff", cutoff},       {"resonance", resonance},
            {"gain", gain},           {"lfoAmount", lfoAmount},
            {"filterEnvelopeAmount", filterEnvelopeAmount}, {"glide", glide}};
}

} // namespace quorl::studio
