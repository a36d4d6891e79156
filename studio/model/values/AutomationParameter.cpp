/*
 * Gives automation parameters their stored text, titles, ranges and value labels, and converts
 * between values and lane positions from 0 to 1. Most of this depends on whether a device key
 * appears in the sampler table: a match brings its own range and unit, while other gain-like
 * parameters use the fader law. position() and valueAtPosition() must choose the same branch for a
 * parameter, or a point would move when it is read back.
 */
#include "studio/model/values/AutomationParameter.h"

#include <algorithm>
#include <array>

namespace quorl::studio {

namespace {
// The order must match the enumerators of Kind, because both conversions below use the
// enumerator's number as the index.
constexpr std::array<std::string_view, 6> kindTexts{"gain", "pan", "device", "send", "master", "macro"};
}

std::string_view kindText(AutomationParameter::Kind kind) noexcept { return kindTexts[static_cast<std::size_t>(kind)]; }

std::optional<AutomationParameter::Kind> kindFromText(std::string_view text) noexcept {
    for (std::size_t i = 0; i < kindTexts.size(); ++i)
        if (kindTexts[i] == text) return static_cast<AutomationParameter::Kind>(i);
    return std::nullopt;
}

} // namespace quorl::studio

#include <cmath>

#include "studio/model/values/FaderLaw.h"
#include "studio/model/values/PanLaw.h"
#include "studio/model/text/Localized.h"
#include "studio/model/text/NumberText.h"

namespace quorl::studio {

// The table is built once and stays constant, so pointers returned by samplerKey() remain valid
// after the call.
const std::vector<AutomationParameter::SamplerKey>& AutomationParameter::samplerKeys() {
    static const std::vector<SamplerKey> keys{
        {"cutoff", "Cutoff", 20.0, 20000.0, true, "Hz"},
        {"resonance", "Resonance", 0.0, 1.0, false, ""},
        {"gain", "Volume", -48.0, 12.0, false, "dB"},
        {"lfoAmount", "LFO Amount", 0.0, 1.0, false, ""},
        {"filterEnvelopeAmount", "Filter Envelope", -8.0, 8.0, false, "oct"},
        {"glide", "Glide", 0.0, 2.0, false, "s"},
    };
    return keys;
}

// A missing identifier is written as empty text, giving for example "send:", which fromRaw()
// refuses. Only parameters carrying their identifiers survive the round trip.
std::string AutomationParameter::rawValue() const {
    switch (kind) {
    case Kind::gain: return "gain";
    case Kind::pan: return "pan";
    case Kind::master: return "master";
    case Kind::send: return "send:" + sendID.value_or("");
    case Kind::macro: return "macro:" + macroID.value_or("");
    case Kind::device: return "device:" + processorID.value_or("") + ":" + key.value_or("");
    }
    return {};
}

std::optional<AutomationParameter> AutomationParameter::fromRaw(std::string_view text) {
    std::vector<std::string_view> parts;
    std::string_view rest = text;
    // Splits at the first two colons at most, so a device key may contain colons but a processor
    // id may not: "device:a:b:c" reads as processor "a" and key "b:c". "send:a:b" gives three
    // parts and is refused.
    while (parts.size() < 2) {
        const auto colon = rest.find(':');
        if (colon == std::string_view::npos) break;
        parts.push_back(rest.substr(0, colon));
        rest = rest.substr(colon + 1);
    }
    parts.push_back(rest);
    const std::string_view head = parts[0];
    if (head == "gain") return gain();
    if (head == "pan") return pan();
    if (head == "master") return master();
    if (head == "send" && parts.size() == 2 && !parts[1].empty()) return send(std::string(parts[1]));
    if (head == "macro" && parts.size() == 2 && !parts[1].empty()) return macro(std::string(parts[1]));
    if (head == "device" && parts.size() == 3 && !parts[1].empty() && !parts[2].empty())
        return device(std::string(parts[1]), std::string(parts[2]));
    return std::nullopt;
}

const AutomationParameter::SamplerKey* AutomationParameter::samplerKey() const noexcept {
    if (kind != Kind::device || !key) return nullptr;
    for (const SamplerKey& k : samplerKeys())
        if (k.key == *key) return &k;
    return nullptr;
}

// Covers the sampler's "gain" key too, so callers that need the table's range or scale must look
// at samplerKey() first.
bool AutomationParameter::isGainLike() const noexcept {
    if (kind == Kind::gain || kind == Kind::send || kind == Kind::master) return true;
    const SamplerKey* k = samplerKey();
    return k && k->key == "gain";
}

std::string AutomationParameter::title() const {
    switch (kind) {
    case Kind::gain: return localized("Volume");
    case Kind::pan: return localized("Pan");
    case Kind::send: return localized("Send Level");
    case Kind::master: return localized("Master Volume");
    case Kind::macro: return localized("Macro");
    case Kind::device:
        if (const SamplerKey* k = samplerKey()) return localized(k->title);
        return localized("Parameter ") + key.value_or("");
    }
    return {};
}

std::pair<double, double> AutomationParameter::range() const noexcept {
    // Tested before isGainLike(), otherwise the sampler's gain would get -144 to 6 instead of its
    // own -48 to 12.
    if (const SamplerKey* k = samplerKey()) return {k->lower, k->upper};
    if (isGainLike()) return {-144.0, 6.0};
    if (kind == Kind::pan) return {-1.0, 1.0};
    return {0.0, 1.0};
}

double AutomationParameter::defaultValue() const noexcept {
    // Here the gain-like test comes first, so the sampler's gain starts at 0 dB and not at its
    // lower bound.
    if (isGainLike() || kind == Kind::pan) return 0.0;
    const SamplerKey* k = samplerKey();
    if (!k) return 0.5;
    return k->key == "cutoff" ? 20000.0 : k->lower;
}

std::string AutomationParameter::label(double value) const {
    // Non-finite values show as 0, except for gain-like parameters, whose value goes to the fader
    // label unchanged.
    const double v = std::isfinite(value) || isGainLike() ? value : 0.0;
    if (kind == Kind::pan) return panLabel(v);
    const SamplerKey* k = samplerKey();
    if (!k && isGainLike()) return FaderLaw::label(v);
    // A cutoff of 1500 shows "1.5 kHz" and a glide of 0.5 shows "0.50 s". Keys without a unit fall
    // through to the percentage, so a resonance of 0.25 shows "25%".
    if (k) {
        if (k->unit == "Hz") return v >= 1000.0 ? fixedText(v / 1000.0, 1) + " kHz" : fixedText(v, 0) + " Hz";
        if (k->unit == "dB") return FaderLaw::label(v);
        if (!k->unit.empty()) return fixedText(v, 2) + " " + std::string(k->unit);
    }
    return fixedText(v * 100.0, 0) + "%";
}

double AutomationParameter::position(double value) const noexcept {
    // A stored value that is not a number must not reach the range maths: it sits at the
    // bottom (and +∞ at the top).
    if (!std::isfinite(value)) return value > 0 ? 1.0 : 0.0;
    if (kind == Kind::pan) return (value + 1.0) * 0.5;
    const SamplerKey* k = samplerKey();
    // The sampler's gain is excluded here and runs linearly over its own range: 0 dB sits at (0 +
    // 48) / 60 = 0.8.
    if (!k && isGainLike()) return FaderLaw::position(value);
    const auto [lo, hi] = range();
    // Raising the value to the lower bound keeps zero and negatives out of the logarithm. Equal
    // ratios take equal distances, so a cutoff near 632 Hz sits at 0.5.
    if (k && k->logarithmic) return std::log(std::max(value, lo) / lo) / std::log(hi / lo);
    return (value - lo) / (hi - lo);
}

// The inverse of position(), rounded to a step for each scale: hundredths for pan, tenths of a dB
// on the fader, whole numbers on a logarithmic key and thousandths elsewhere. Cutoff at 0.5 is
// 632.46 before rounding and 632 after.
double AutomationParameter::valueAtPosition(double position) const noexcept {
    const double p = std::isfinite(position) ? std::clamp(position, 0.0, 1.0) : 0.0;
    if (kind == Kind::pan) return std::round((2.0 * p - 1.0) * 100.0) / 100.0;
    const SamplerKey* k = samplerKey();
    if (!k && isGainLike()) return std::round(FaderLaw::db(p) * 10.0) / 10.0;
    const auto [lo, hi] = range();
    if (k && k->logarithmic) return std::round(lo * std::pow(hi / lo, p));
    return std::round((lo + p * (hi - lo)) * 1000.0) / 1000.0;
}

} // namespace quorl::studio
