/*
 * Reads the one-line patch text into a description, then turns a description into the clamped
 * patch the sampler plays. The text is cut in nested levels: items at ";", zone parts at "|",
 * fields at "," and slice lists at ".". A failure at an inner level travels outward as false or an
 * empty optional until parsePatch drops the whole description. Most range limits are applied in
 * preparePatch, which never looks at `valid`, so that check belongs to its caller.
 */
#include "core/instrument/PatchText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

namespace quorl::instrument {

namespace {

// ---- Lexical forms ----------------------------------------------------------------------

// Splits at every `separator`, empty parts included.
std::vector<std::string_view> split(std::string_view text, char separator) {
    // The parts are views into `text`, which must outlive them. There is one more part than there
    // are separators, so empty text gives one empty part and "a;" gives "a" and "". The
    // field-count checks below rely on this.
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

// Lists the white space of the "C" locale by hand, since std::isspace would follow the process
// locale.
bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The whole value as a finite number. Accepts what the C library's text-to-double conversion
// accepts in the "C" locale (leading white space, a sign, decimal and hexadecimal forms) but
// reads it with from_chars, so the process locale never changes what a patch means.
std::optional<double> number(std::string_view v) {
    // Only leading space is skipped. A trailing space stops from_chars before `last` and the value
    // is refused.
    std::size_t i = 0;
    while (i < v.size() && isCSpace(v[i])) ++i;
    // The sign is taken here because from_chars accepts no plus and because it comes before a
    // hexadecimal prefix: "-0x10" loses its sign, then its prefix, reads as 16 and returns -16.
    bool negative = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) {
        negative = v[i] == '-';
        ++i;
    }
    // from_chars takes a minus itself, so without this test "--5" would read as 5.
    if (i >= v.size() || v[i] == '+' || v[i] == '-') return std::nullopt;
    auto format = std::chars_format::general;
    // from_chars expects hexadecimal digits without the prefix; left in place, it would read the 0
    // and stop at the x. A bare "0x" has nothing after it and is refused.
    if (v.size() - i >= 2 && v[i] == '0' && (v[i + 1] == 'x' || v[i + 1] == 'X')) {
        format = std::chars_format::hex;
        i += 2;
        if (i >= v.size() || v[i] == '+' || v[i] == '-') return std::nullopt;
    }
    double value = 0.0;
    const char* first = v.data() + i;
    const char* last = v.data() + v.size();
    const auto [end, error] = std::from_chars(first, last, value, format);
    // Refuses numbers out of range, such as "1e999", and trailing characters. The words "inf" and
    // "nan" do convert, so only the isfinite test stops them.
    if (error != std::errc{} || end != last || !std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

std::optional<std::uint64_t> integer(std::string_view v) {
    // Digits only, so signs and spaces fail. The empty test is needed because all_of is true for
    // no characters.
    if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), value);
    // After the digit check, what can still fail is a value too large for 64 bits.
    if (error != std::errc{} || end != v.data() + v.size()) return std::nullopt;
    return value;
}

// Reads 0 to 127. The limit is tested before the cast, so 256 is refused instead of wrapping to 0.
std::optional<std::uint8_t> smallInteger(std::string_view v) {
    const auto value = integer(v);
    if (!value || *value > 127) return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

// Never fails: any text but "1", even "true", means off.
bool flag(std::string_view v) { return v == "1"; }

// Exact, case-sensitive match. The table size is deduced, so a table can grow without a change
// here.
template <typename T, std::size_t N>
std::optional<T> name(std::string_view v, const std::pair<std::string_view, T> (&table)[N]) {
    for (const auto& [word, value] : table) {
        if (word == v) return value;
    }
    return std::nullopt;
}

// The words in these tables are the text format itself: renaming one makes texts that use it
// malformed.
constexpr std::pair<std::string_view, FilterType> kFilterTypes[] = {
    {"off", FilterType::Off}, {"lp", FilterType::LowPass}, {"bp", FilterType::BandPass},
    {"hp", FilterType::HighPass}, {"notch", FilterType::Notch}, {"lp24", FilterType::LowPass24}};
constexpr std::pair<std::string_view, LfoShape> kLfoShapes[] = {
    {"sine", LfoShape::Sine}, {"tri", LfoShape::Triangle}, {"saw", LfoShape::Saw},
    {"square", LfoShape::Square}, {"sh", LfoShape::SampleAndHold}};
constexpr std::pair<std::string_view, LfoTarget> kLfoTargets[] = {
    {"pitch", LfoTarget::Pitch}, {"cutoff", LfoTarget::Cutoff}, {"amp", LfoTarget::Amp},
    {"pan", LfoTarget::Pan}};
constexpr std::pair<std::string_view, RoundRobin> kRoundRobins[] = {
    {"cycle", RoundRobin::Cycle}, {"random", RoundRobin::Random}};
constexpr std::pair<std::string_view, ModSource> kModSources[] = {
    {"lfo1", ModSource::Lfo1}, {"lfo2", ModSource::Lfo2}, {"env", ModSource::Envelope},
    {"vel", ModSource::Velocity}, {"key", ModSource::Key}, {"rand", ModSource::Random},
    {"wheel", ModSource::ModWheel}, {"press", ModSource::Pressure}};
constexpr std::pair<std::string_view, ModTarget> kModTargets[] = {
    {"pitch", ModTarget::Pitch}, {"cutoff", ModTarget::Cutoff}, {"res", ModTarget::Resonance},
    {"amp", ModTarget::Amp}, {"pan", ModTarget::Pan}, {"start", ModTarget::SampleStart}};
constexpr std::pair<std::string_view, std::uint8_t> kModes[] = {{"poly", 0}, {"mono", 1}, {"legato", 2}};
constexpr std::pair<std::string_view, std::uint8_t> kLoopModes[] = {{"off", 0}, {"fwd", 1}, {"pingpong", 2}};

// Four numbers, clamped to their ranges as they are read.
std::optional<Envelope> envelope(std::string_view v) {
    const auto parts = split(v, ',');
    if (parts.size() != 4) return std::nullopt;
    double x[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const auto n = number(parts[i]);
        if (!n) return std::nullopt;
        x[i] = *n;
    }
    // Out-of-range fields are moved to the limit, not refused: "0.01,0.3,2,0" gives sustain 1 and
    // release 0.001. `clamped` holds the same limits, so change both together.
    return Envelope{std::clamp(x[0], 0.0, 20.0), std::clamp(x[1], 0.0, 20.0), std::clamp(x[2], 0.0, 1.0),
                    std::clamp(x[3], 0.001, 30.0)};
}

// ---- Zone text --------------------------------------------------------------------------

bool applyZonePart(ZoneDescription& z, std::string_view key, std::string_view v) {
    // These setters leave the field alone when the value does not read. A false result from this
    // function fails the zone and with it the whole patch; a repeated key overwrites the earlier
    // value.
    auto setSmall = [&](std::uint8_t& field) {
        const auto n = smallInteger(v);
        if (n) field = *n;
        return n.has_value();
    };
    auto setInteger = [&](std::uint64_t& field) {
        const auto n = integer(v);
        if (n) field = *n;
        return n.has_value();
    };
    auto setNumber = [&](double& field) {
        const auto n = number(v);
        if (n) field = *n;
        return n.has_value();
    };
    if (key == "src") { z.source = std::string(v); return true; }
    if (key == "root") return setSmall(z.root);
    if (key == "lo") return setSmall(z.lowKey);
    if (key == "hi") return setSmall(z.highKey);
    if (key == "vlo") return setSmall(z.lowVelocity);
    if (key == "vhi") return setSmall(z.highVelocity);
    if (key == "start") return setInteger(z.start);
    if (key == "end") return setInteger(z.end);
    if (key == "loop") {
        const auto m = name(v, kLoopModes);
        if (m) z.loopMode = *m;
        return m.has_value();
    }
    if (key == "ls") return setInteger(z.loopStart);
    if (key == "le") return setInteger(z.loopEnd);
    if (key == "xf") return setInteger(z.crossfade);
    if (key == "tune") return setNumber(z.tune);
    if (key == "gain") return setNumber(z.gainDb);
    if (key == "pan") return setNumber(z.pan);
    if (key == "rev") { z.reverse = flag(v); return true; }
    if (key == "fix") { z.fixedPitch = flag(v); return true; }
    if (key == "own") { z.own = flag(v); return true; }
    if (key == "one") { z.oneShot = flag(v); return true; }
    if (key == "lrel") { z.loopUntilRelease = flag(v); return true; }
    // Here "rr" is a group number, while the patch item of the same name picks how groups choose.
    // Values from 16 to 127 read without error and are lowered to 15 in preparePatch.
    if (key == "rr" || key == "choke") {
        std::uint8_t& field = key == "rr" ? z.group : z.choke;
        const auto n = smallInteger(v);
        field = n ? *n : 0;
        return n.has_value();
    }
    if (key == "zamp") {
        const auto e = envelope(v);
        if (e) z.ownAmpEnvelope = *e;
        return e.has_value();
    }
    if (key == "zvel") {
        const auto n = number(v);
        if (n) z.ownVelocityAmount = std::clamp(*n, 0.0, 1.0);
        return n.has_value();
    }
    if (key == "zfilter") {
        const auto parts = split(v, ',');
        if (parts.size() != 3) return false;
        const auto type = name(parts[0], kFilterTypes);
        const auto cutoff = number(parts[1]);
        const auto resonance = number(parts[2]);
        // All three fields must read before any is stored, so the filter is never half set.
        if (!type || !cutoff || !resonance) return false;
        z.ownFilterType = *type;
        z.ownCutoff = std::clamp(*cutoff, 20.0, 20000.0);
        z.ownResonance = std::clamp(*resonance, 0.0, 1.0);
        return true;
    }
    if (key == "slices") {
        // A repeated key replaces the list. An empty value means no slices and needs its own
        // return, since split would give one empty part that `integer` refuses.
        z.slices.clear();
        if (v.empty()) return true;
        for (const auto part : split(v, '.')) {
            const auto n = integer(part);
            if (!n) return false;
            // Numbers past the limit are dropped but must still read, so a bad one at the end
            // fails the zone. Order and range are left to preparePatch.
            if (z.slices.size() < PatchDescription::kMaxSlices) z.slices.push_back(*n);
        }
        return true;
    }
    return true;  // an unknown key is ignored
}

// Each part is cut at its first colon, so "src:a:b" gives the source "a:b". A part without a colon
// is skipped.
std::optional<ZoneDescription> zone(std::string_view text) {
    ZoneDescription z;
    for (const auto part : split(text, '|')) {
        const std::size_t colon = part.find(':');
        if (colon == std::string_view::npos) continue;
        if (!applyZonePart(z, part.substr(0, colon), part.substr(colon + 1))) return std::nullopt;
    }
    // The source is the one required part; every other field has a default.
    if (z.source.empty()) return std::nullopt;
    return z;
}

// ---- Patch items ------------------------------------------------------------------------

bool applyItem(PatchDescription& d, bool& versioned, std::string_view key, std::string_view v) {
    auto setNumber = [&](double& field) {
        const auto n = number(v);
        if (n) field = *n;
        return n.has_value();
    };
    auto setEnvelope = [&](Envelope& field) {
        const auto e = envelope(v);
        if (e) field = *e;
        return e.has_value();
    };
    // Another version does not stop the reading, so a bad item later in the text still gives
    // Malformed rather than Unversioned.
    if (key == "v") { versioned = v == "1"; return true; }
    if (key == "mode") {
        const auto m = name(v, kModes);
        if (m) d.mode = *m;
        return m.has_value();
    }
    if (key == "voices") {
        const auto n = smallInteger(v);
        // Zero is refused here, but 65 to 127 are accepted and lowered to 64 in preparePatch.
        if (!n || *n == 0) return false;
        d.voices = *n;
        return true;
    }
    // Plain numbers are stored as written: "glide=9" stays 9 here and becomes 5 in preparePatch.
    if (key == "glide") return setNumber(d.glide);
    if (key == "gain") return setNumber(d.gainDb);
    if (key == "velamp") return setNumber(d.velocityAmount);
    if (key == "amp") return setEnvelope(d.ampEnvelope);
    if (key == "fenv") return setEnvelope(d.filterEnvelope);
    if (key == "menv") return setEnvelope(d.modEnvelope);
    if (key == "filter") {
        const auto p = split(v, ',');
        // One type word and five numbers, hence the i + 1 below. Nothing is stored until all six
        // have read.
        if (p.size() != 6) return false;
        const auto type = name(p[0], kFilterTypes);
        double x[5];
        for (std::size_t i = 0; i < 5; ++i) {
            const auto n = number(p[i + 1]);
            if (!n) return false;
            x[i] = *n;
        }
        if (!type) return false;
        d.filterType = *type;
        d.cutoff = x[0];
        d.resonance = x[1];
        d.keyTracking = x[2];
        d.filterEnvelopeAmount = x[3];
        d.filterVelocityAmount = x[4];
        return true;
    }
    if (key == "lfo") {
        const auto p = split(v, ',');
        if (p.size() != 5 && p.size() != 6) return false;
        const auto shape = name(p[0], kLfoShapes);
        const auto rate = number(p[1]);
        const auto target = name(p[2], kLfoTargets);
        const auto amount = number(p[3]);
        const auto fade = number(p[4]);
        // The sixth field may be left out, which means free running. An index that syncBeats does
        // not know, such as 11, also reads and runs free.
        const auto sync = p.size() == 6 ? smallInteger(p[5]) : std::optional<std::uint8_t>(0);
        if (!shape || !rate || !target || !amount || !fade || !sync) return false;
        d.lfo1Shape = *shape;
        d.lfo1Rate = *rate;
        d.lfo1Target = *target;
        d.lfo1Amount = *amount;
        d.lfo1Fade = *fade;
        d.lfo1Sync = *sync;
        return true;
    }
    if (key == "lfo2") {
        const auto p = split(v, ',');
        // LFO 2 has no target or amount of its own, and unlike in "lfo" the sync field is
        // required.
        if (p.size() != 4) return false;
        const auto shape = name(p[0], kLfoShapes);
        const auto rate = number(p[1]);
        const auto fade = number(p[2]);
        const auto sync = smallInteger(p[3]);
        if (!shape || !rate || !fade || !sync) return false;
        d.lfo2Shape = *shape;
        d.lfo2Rate = *rate;
        d.lfo2Fade = *fade;
        d.lfo2Sync = *sync;
        return true;
    }
    if (key == "rr") {
        const auto r = name(v, kRoundRobins);
        if (r) d.roundRobin = *r;
        return r.has_value();
    }
    if (key == "mod") {
        const auto p = split(v, ',');
        if (p.size() != 3) return false;
        const auto source = name(p[0], kModSources);
        const auto target = name(p[1], kModTargets);
        const auto amount = number(p[2]);
        if (!source || !target || !amount) return false;
        // A ninth routing must still be well formed, but is then dropped without an error.
        if (d.modulations.size() < PatchDescription::kMaxModulations) {
            d.modulations.push_back(Modulation{*source, *target, *amount});
        }
        return true;
    }
    if (key == "zone") {
        auto z = zone(v);
        if (!z) return false;
        // Zones keep their text order. One past the limit is read, can still fail the patch, and
        // is otherwise dropped.
        if (d.zones.size() < PatchDescription::kMaxZones) d.zones.push_back(std::move(*z));
        return true;
    }
    return true;  // an unknown key is ignored
}

// 0 dB gives 1, 20 dB gives 10 and -60 dB gives 0.001.
float linearGain(double dB) { return static_cast<float>(std::pow(10.0, dB / 20.0)); }

// Repeats the limits of `envelope` for descriptions whose envelopes did not come from text.
Envelope clamped(const Envelope& e) {
    return Envelope{std::clamp(e.attack, 0.0, 20.0), std::clamp(e.decay, 0.0, 20.0),
                    std::clamp(e.sustain, 0.0, 1.0), std::clamp(e.release, 0.001, 30.0)};
}

// Beats per second over beats per cycle gives cycles per second: at 120 BPM, index 3 (one quarter)
// gives 2 Hz and index 1 (four quarters) gives 0.5 Hz. Free and synced rates share the same
// limits.
double lfoRate(double rate, std::uint8_t sync, double tempoBpm) {
    const double beats = syncBeats(sync);
    return std::clamp(beats > 0.0 ? (tempoBpm / 60.0) / beats : rate, 0.01, 40.0);
}

} // namespace

PatchDescription parsePatch(std::string_view text) {
    PatchDescription d;
    bool versioned = false;
    for (const auto item : split(text, ';')) {
        // Allows a trailing ";" or a doubled one. Empty text therefore has no failing item and
        // ends as Unversioned.
        if (item.empty()) continue;
        const std::size_t eq = item.find('=');
        // Cut at the first "=", so a value may contain more of them.
        if (eq == std::string_view::npos || !applyItem(d, versioned, item.substr(0, eq), item.substr(eq + 1))) {
            // A fresh description is returned because `d` already holds the items read before the
            // bad one.
            PatchDescription malformed;
            malformed.outcome = PatchTextOutcome::Malformed;
            return malformed;
        }
    }
    if (!versioned) return PatchDescription{};  // Unversioned, defaults, not valid
    d.valid = true;
    d.outcome = PatchTextOutcome::Valid;
    return d;
}

Patch preparePatch(const PatchDescription& d, double tempoBpm, const SampleLookup& lookup) {
    // A tempo that is not a number would make every synced rate NaN; the builders clamp the
    // project tempo before this, so this only keeps a stray value from poisoning the patch.
    if (!std::isfinite(tempoBpm)) tempoBpm = 120.0;
    Patch p;
    p.mode = std::min<std::uint8_t>(d.mode, 2);
    p.voices = d.voices == 0 ? 1 : std::min<std::uint8_t>(d.voices, 64);
    p.glide = std::clamp(d.glide, 0.0, 5.0);
    // 0.001 is -60 dB, so lower values are held at that level and the gain never reaches zero.
    p.gain = d.gainDb < -60.0 ? 0.001f : linearGain(std::min(d.gainDb, 24.0));
    p.velocityAmount = std::clamp(d.velocityAmount, 0.0, 1.0);
    p.ampEnvelope = clamped(d.ampEnvelope);
    p.filterEnvelope = clamped(d.filterEnvelope);
    p.modEnvelope = clamped(d.modEnvelope);
    p.filterType = d.filterType;
    p.cutoff = std::clamp(d.cutoff, 20.0, 20000.0);
    p.resonance = std::clamp(d.resonance, 0.0, 1.0);
    p.keyTracking = std::clamp(d.keyTracking, 0.0, 1.0);
    p.filterEnvelopeAmount = std::clamp(d.filterEnvelopeAmount, -8.0, 8.0);
    p.filterVelocityAmount = std::clamp(d.filterVelocityAmount, -8.0, 8.0);
    p.lfo1Shape = d.lfo1Shape;
    p.lfo1Rate = lfoRate(d.lfo1Rate, d.lfo1Sync, tempoBpm);
    p.lfo1Target = d.lfo1Target;
    p.lfo1Amount = std::clamp(d.lfo1Amount, 0.0, 1.0);
    p.lfo1Fade = std::clamp(d.lfo1Fade, 0.0, 10.0);
    p.lfo1SyncBeats = syncBeats(d.lfo1Sync);
    p.lfo2Shape = d.lfo2Shape;
    p.lfo2Rate = lfoRate(d.lfo2Rate, d.lfo2Sync, tempoBpm);
    p.lfo2SyncBeats = syncBeats(d.lfo2Sync);
    p.lfo2Fade = std::clamp(d.lfo2Fade, 0.0, 10.0);
    for (const auto& m : d.modulations) {
        // The target array is fixed, so the limit is kept here too, for a description that was not
        // built by parsePatch.
        if (p.modulationCount == Patch::kMaxModulations) break;
        p.modulations[p.modulationCount++] = Modulation{m.source, m.target, std::clamp(m.amount, -1.0, 1.0)};
    }
    p.roundRobin = d.roundRobin;

    for (const auto& zd : d.zones) {
        if (p.zoneCount == Patch::kMaxZones) break;
        // Calling an empty std::function throws, so without a lookup each zone is treated as
        // having no sample.
        const SampleView sample = lookup ? lookup(zd.source) : SampleView{};
        // Skipped before a slot is taken, so the kept zones are contiguous and their indices can
        // differ from those in the description: if zone 0 has no sample, zone 1 takes its place.
        if (sample.left == nullptr || sample.frames < 2) continue;
        const std::uint64_t F = sample.frames;
        Zone& z = p.zones[p.zoneCount++];
        z.left = sample.left;
        z.right = sample.right;
        z.frames = F;
        z.root = std::min<std::uint8_t>(zd.root, 127);
        // Bounds given the wrong way round are swapped: 72 to 60 becomes 60 to 72.
        z.lowKey = std::min(zd.lowKey, zd.highKey);
        z.highKey = std::max(zd.lowKey, zd.highKey);
        z.lowVelocity = std::min(zd.lowVelocity, zd.highVelocity);
        z.highVelocity = std::max(zd.lowVelocity, zd.highVelocity);
        // An end of 0 or past the sample becomes the sample's end, so E is at least 1 and E - 1
        // cannot wrap. S then leaves at least one frame: with 1000 frames, start 5000 and end 0
        // give S 999 and E 1000.
        const std::uint64_t E = zd.end > 0 && zd.end <= F ? zd.end : F;
        const std::uint64_t S = std::min(zd.start, E - 1);
        // These two keep S <= LS < LE <= E. LE must come first, as LS is limited by it. With S 100
        // and E 1000, a loop from 500 to 50 becomes 100 to 101, which the length test below turns
        // off.
        const std::uint64_t LE = zd.loopEnd == 0 ? E : zd.loopEnd <= S ? S + 1 : std::min(zd.loopEnd, E);
        const std::uint64_t LS = zd.loopStart < S ? S : std::min(zd.loopStart, LE - 1);
        z.start = S;
        z.end = E;
        z.loopStart = LS;
        z.loopEnd = LE;
        // A loop of 15 frames is turned off and one of 16 is kept.
        z.loopMode = LE - LS <= 15 ? 0 : std::min<std::uint8_t>(zd.loopMode, 2);
        z.tune = std::clamp(zd.tune, -48.0, 48.0);
        z.gain = linearGain(std::clamp(zd.gainDb, -60.0, 24.0));
        z.pan = static_cast<float>(std::clamp(zd.pan, -1.0, 1.0));
        z.reverse = zd.reverse ? 1 : 0;
        z.loopUntilRelease = zd.loopUntilRelease ? 1 : 0;
        z.fixedPitch = zd.fixedPitch ? 1 : 0;
        z.own = zd.own ? 1 : 0;
        z.oneShot = zd.oneShot ? 1 : 0;
        z.group = std::min<std::uint8_t>(zd.group, 15);
        z.choke = std::min<std::uint8_t>(zd.choke, 15);
        z.ownAmpEnvelope = clamped(zd.ownAmpEnvelope);
        z.ownFilterType = zd.ownFilterType;
        z.ownCutoff = std::clamp(zd.ownCutoff, 20.0, 20000.0);
        z.ownResonance = std::clamp(zd.ownResonance, 0.0, 1.0);
        z.ownVelocityAmount = std::clamp(zd.ownVelocityAmount, 0.0, 1.0);
        // Needs the loop mode settled above, so a loop that was turned off gets no crossfade. The
        // fade is no longer than the frames before the loop or half the loop: asking for 5000 with
        // S 0, LS 1000 and LE 9000 gives 1000, and a loop that begins at S gives 0.
        z.crossfade = z.loopMode == 1 ? std::min({zd.crossfade, LS - S, (LE - LS) / 2}) : 0;
        for (const std::uint64_t q : zd.slices) {
            if (z.sliceCount == Zone::kMaxSlices) break;
            if (q < S || q >= E) continue;
            // Compares with the last slice kept, which makes the list strictly increasing without
            // sorting: 200, 150, 200, 300 keeps 200 and 300, while 900, 200, 300 keeps only 900.
            if (z.sliceCount > 0 && q <= z.slices[z.sliceCount - 1]) continue;
            z.slices[z.sliceCount++] = q;
        }
    }
    return p;
}

} // namespace quorl::instrument
