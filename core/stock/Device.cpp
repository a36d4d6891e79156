/*
 * Holds a device's parameter values as atomics in plain units and converts them to and from
 * normalized positions, display text and a line-based state text. Loading a state or a preset
 * follows one pattern: reset to the defaults, apply the given values through setPlain, hand over
 * the extra state, note the preset's name or index, and raise the generation count last.
 * Separately, publishVisual writes display floats into one of two halves of a buffer and visualize
 * copies out the half published last, with a sequence number telling both sides which half is
 * meant.
 */
#include "core/stock/Device.h"

#include "core/stock/Catalog.h"
#include "core/stock/StockSupport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace quorl::stock {
namespace {

// The first line of every state. setState and rebasedState refuse a text that does not begin with
// it, and withLoadedPreset hands such a text back unchanged.
constexpr std::string_view kStateHeader = "stock 1";
constexpr std::string_view kExtraPrefix = "@extra ";
constexpr std::string_view kPresetPrefix = "@preset ";

// A decimal number in the classic locale: leading white space skipped, trailing characters
// ignored. Only a finite result counts.
std::optional<double> parseNumber(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && detail::isBlank(text[at])) ++at;
    // std::from_chars takes a minus sign but no plus, so the plus is stepped over by hand. " +12.5
    // dB" gives 12.5, while "inf" and a number too large for a double give nothing.
    if (at < text.size() && text[at] == '+') ++at;
    double number = 0.0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), number);
    if (error != std::errc{} || end == text.data() + at || !std::isfinite(number)) return std::nullopt;
    return number;
}

// Splits at line feeds; a last line without one counts, a text ending in one adds no empty line.
template <typename Visit>
void forEachLine(std::string_view text, Visit&& visit) {
    // The visitor gets views into the text, valid only as long as the text is. "a\n\nb" visits
    // "a", an empty line and "b".
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        visit(text.substr(start, end - start));
        start = end + 1;
    }
}

// The key of a "key=value" line that is not an "@" line and has a non-empty key.
std::optional<std::string_view> lineKey(std::string_view line) {
    if (line.empty() || line.front() == '@') return std::nullopt;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0) return std::nullopt;
    return line.substr(0, equals);
}

} // namespace

// The table's order becomes each row's index. values_ and the visual buffer follow from it or
// stand beside it: values_ is sized from parameters_, which must therefore be initialised first.
// The buffer has kVisualFloats zeroed words of two floats, enough for two halves of kVisualFloats
// floats each.
Device::Device(std::vector<Parameter> table)
    : parameters_(std::move(table)),
      values_(parameters_.size()),
      visualBuffer_(new std::atomic<std::uint64_t>[kVisualFloats]()) {
    for (std::size_t i = 0; i < parameters_.size(); ++i) {
        parameters_[i].index = static_cast<std::uint32_t>(i);
        values_[i].store(parameters_[i].defaultValue, std::memory_order_relaxed);
    }
}

Device::~Device() = default;

std::uint32_t Device::restFrames() const noexcept { return kRestFrames; }

// The last argument is ignored here, so a change takes effect at once for whatever reads the value
// next.
void Device::automate(std::uint32_t index, double normalized, std::uint32_t) noexcept {
    setNormalized(index, normalized);
}

const std::vector<Preset>& Device::presets() const {
    static const std::vector<Preset> none;
    return none;
}

std::string Device::message(std::string_view) { return {}; }

std::string Device::extraState() const { return {}; }

// The base class keeps no extra state, so it accepts every text. An override returning false makes
// setState call it again with an empty one.
bool Device::setExtraState(std::string_view) { return true; }

void Device::describe(std::span<const Description> table) {
    // The qualification is needed because this member hides the free function of the same name.
    for (Parameter& row : parameters_) row.description = stock::describe(row.key, table);
}

const Parameter* Device::parameter(std::string_view key) const noexcept {
    for (const Parameter& row : parameters_)
        if (row.key == key) return &row;
    return nullptr;
}

double Device::value(std::uint32_t index) const noexcept {
    // Relaxed order suffices for one number on its own; it gives no promise about the order in
    // which changes to several parameters are seen.
    return index < values_.size() ? values_[index].load(std::memory_order_relaxed) : 0.0;
}

double Device::plain(std::uint32_t index, double normalized) const noexcept {
    if (index >= parameters_.size()) return 0.0;
    const Parameter& row = parameters_[index];
    // Not a number counts as 0 and so gives the row's minimum, as std::clamp would let it through.
    const double n = std::isnan(normalized) ? 0.0 : std::clamp(normalized, 0.0, 1.0);
    const double linear = row.minimum + n * (row.maximum - row.minimum);
    switch (row.scale) {
    case Parameter::Scale::Steps:
        return std::round(linear);
    case Parameter::Scale::Logarithmic:
        // Equal steps of n multiply the value by equal factors: for 20 to 2000 Hz, n = 0.5 gives
        // 20 * 100^0.5 = 200, where a linear row would give 1010. A row whose minimum is not above
        // 0 has no such ratio and is treated as linear, here and in normalizedOf.
        if (row.minimum > 0.0 && row.maximum > row.minimum)
            return row.minimum * std::pow(row.maximum / row.minimum, n);
        return linear;
    case Parameter::Scale::Linear:
        break;
    }
    return linear;
}

double Device::normalizedOf(std::uint32_t index, double plainValue) const noexcept {
    if (index >= parameters_.size()) return 0.0;
    const Parameter& row = parameters_[index];
    // An empty range has a single position, and returning here also keeps both divisions below
    // from dividing by zero.
    if (!(row.maximum > row.minimum) || std::isnan(plainValue)) return 0.0;
    const double v = std::clamp(plainValue, row.minimum, row.maximum);
    if (row.scale == Parameter::Scale::Logarithmic && row.minimum > 0.0)
        return std::log(v / row.minimum) / std::log(row.maximum / row.minimum);
    return (v - row.minimum) / (row.maximum - row.minimum);
}

void Device::setNormalized(std::uint32_t index, double normalized) noexcept {
    if (index >= values_.size()) return;
    values_[index].store(plain(index, normalized), std::memory_order_relaxed);
}

void Device::setPlain(std::uint32_t index, double plainValue) noexcept {
    // A value that is not finite leaves the parameter as it was, unlike setNormalized, which turns
    // NaN into the minimum.
    if (index >= values_.size() || !std::isfinite(plainValue)) return;
    // The same value as plain(normalizedOf(v)), computed without the round trip so that a
    // stored state reads back bit for bit (a logarithmic row would otherwise drift by an ulp).
    const Parameter& row = parameters_[index];
    double stored = row.minimum;
    if (row.maximum > row.minimum) {
        stored = std::clamp(plainValue, row.minimum, row.maximum);
        if (row.scale == Parameter::Scale::Steps) stored = std::round(stored);
    }
    values_[index].store(stored, std::memory_order_relaxed);
}

std::string Device::display(std::uint32_t index, double normalized) const {
    if (index >= parameters_.size()) return {};
    const Parameter& row = parameters_[index];
    const double v = plain(index, normalized);
    const bool stepped = row.scale == Parameter::Scale::Steps;
    std::string text;
    if (stepped && !row.choices.empty()) {
        // Held to the list, so a row with more steps than texts shows its last text instead of
        // reading past the end.
        const double step = std::clamp(v - row.minimum, 0.0, static_cast<double>(row.choices.size() - 1));
        return row.choices[static_cast<std::size_t>(step)];
    }
    const std::string& unit = row.unit;
    const std::string suffix = unit.empty() ? std::string() : " " + unit;
    // Larger values get fewer decimals, so the text stays short: 12345 Hz shows as 12.3 kHz, 1500
    // Hz as 1.50 kHz and 440 Hz without decimals. The unit is tested before stepped rows, so a
    // stepped row with a known unit gets that unit's form.
    if (unit == "Hz") {
        if (v >= 10000.0) detail::appendFixed(text, v / 1000.0, 1), text += " kHz";
        else if (v >= 1000.0) detail::appendFixed(text, v / 1000.0, 2), text += " kHz";
        else if (v >= 100.0) detail::appendFixed(text, v, 0), text += " Hz";
        else detail::appendFixed(text, v, 1), text += " Hz";
    } else if (unit == "ms") {
        if (v >= 1000.0) detail::appendFixed(text, v / 1000.0, 2), text += " s";
        else if (v >= 100.0) detail::appendFixed(text, v, 0), text += " ms";
        else if (v >= 10.0) detail::appendFixed(text, v, 1), text += " ms";
        else detail::appendFixed(text, v, 2), text += " ms";
    } else if (unit == "s") {
        detail::appendFixed(text, v, v >= 10.0 ? 1 : 2);
        text += " s";
    } else if (unit == "dB") {
        // A value that would round to zero gets a fixed text, so no sign appears in front of 0.0.
        if (std::fabs(v) < 0.05) text = "0.0 dB";
        else detail::appendFixed(text, v, 1, true), text += " dB";
    } else if (unit == "%") {
        detail::appendFixed(text, v, 0);
        text += "%";
    } else if (unit == "st") {
        // Whole semitones are shown without decimals; the tolerance of 0.005 is what two decimals
        // could not show anyway.
        detail::appendFixed(text, v, std::fabs(v - std::round(v)) < 0.005 ? 0 : 2, true);
        text += " st";
    } else if (unit == "ct") {
        detail::appendFixed(text, v, 0, true);
        text += " ct";
    } else if (stepped) {
        detail::appendFixed(text, v, 0);
        text += suffix;
    } else {
        const double magnitude = std::fabs(v);
        detail::appendFixed(text, v, magnitude >= 100.0 ? 0 : magnitude >= 10.0 ? 1 : 2);
        text += suffix;
    }
    if (text.size() > 63) text.resize(63);
    return text;
}

void Device::resetToDefaults() noexcept {
    // Touches the values alone; the extra state, the preset's name and the generation count are
    // left to the callers.
    for (std::size_t i = 0; i < parameters_.size(); ++i)
        values_[i].store(parameters_[i].defaultValue, std::memory_order_relaxed);
}

std::string Device::state() const {
    std::string text(kStateHeader);
    text += '\n';
    for (std::size_t i = 0; i < parameters_.size(); ++i) {
        char digits[64];
        // Seventeen significant digits are enough for any double to be read back exactly, and
        // std::to_chars ignores the locale, so parseNumber can always read the result.
        const auto [end, error] = std::to_chars(digits, digits + sizeof digits,
                                                values_[i].load(std::memory_order_relaxed),
                                                std::chars_format::general, 17);
        text += parameters_[i].key;
        text += '=';
        if (error == std::errc{}) text.append(digits, end);
        text += '\n';
    }
    // Must not contain a line feed, because setState splits the text at each one and would take
    // the rest for another line. The same holds for the preset's name.
    const std::string extra = extraState();
    if (!extra.empty()) {
        text += kExtraPrefix;
        text += extra;
        text += '\n';
    }
    if (const std::string name = loadedPreset(); !name.empty()) {
        text += kPresetPrefix;
        text += name;
        text += '\n';
    }
    return text;
}

bool Device::setState(std::string_view text) {
    if (!text.starts_with(kStateHeader)) return false;
    // Runs only once the header is accepted, so a refused text changes nothing. A parameter the
    // text does not mention ends up at its default, not at its earlier value.
    resetToDefaults();
    const std::size_t firstBreak = text.find('\n');
    bool extraAccepted = false;
    std::string presetName;
    // States are written in table order, so the row after the last one found is tried first;
    // keys are unique, so this finds the same row as the search, without searching.
    std::size_t next = 0;
    if (firstBreak != std::string_view::npos) {
        forEachLine(text.substr(firstBreak + 1), [&](std::string_view line) {
            // This line and the preset line are recognised before the search for "=", as their
            // text may contain one. state() writes them after the parameters, so an override of
            // setExtraState finds the values already set.
            if (line.size() > 6 && line.starts_with(kExtraPrefix)) {
                extraAccepted = setExtraState(line.substr(kExtraPrefix.size()));
                return;
            }
            if (line.starts_with(kPresetPrefix)) {
                presetName = line.substr(kPresetPrefix.size());
                return;
            }
            const std::size_t equals = line.find('=');
            if (equals == std::string_view::npos) return;
            const std::string_view key = line.substr(0, equals);
            const Parameter* row =
                next < parameters_.size() && parameters_[next].key == key ? &parameters_[next] : parameter(key);
            // An unknown key is passed over and the rest still loads; a known key with an
            // unreadable number stays at its default.
            if (row == nullptr) return;
            next = row->index + 1;
            if (const auto number = parseNumber(line.substr(equals + 1))) setPlain(row->index, *number);
        });
    }
    // Without an accepted extra line the device is given an empty one, so that nothing of the
    // earlier extra state remains.
    if (!extraAccepted) setExtraState({});
    loadedIndex_ = kNoPreset;
    loadedPreset_ = std::move(presetName);
    // Raised after the values are stored, so a thread that reads the new count with acquire order
    // also sees those values.
    generation_.fetch_add(1, std::memory_order_seq_cst);
    return true;
}

std::optional<std::string> Device::rebasedState(std::string_view state, std::string_view source,
                                                std::span<const std::uint32_t> indices) const {
    if (!state.starts_with(kStateHeader) || !source.starts_with(kStateHeader)) return std::nullopt;
    // Holds, as views into source, the values of the chosen parameters. They are copied as text
    // and never parsed, so their digits do not change, and of repeated lines the first counts.
    std::unordered_map<std::string_view, std::string_view> kept;
    forEachLine(source, [&](std::string_view line) {
        const auto key = lineKey(line);
        if (!key) return;
        const Parameter* row = parameter(*key);
        if (row == nullptr || std::find(indices.begin(), indices.end(), row->index) == indices.end()) return;
        kept.try_emplace(*key, line.substr(key->size() + 1));
    });
    std::string out;
    out.reserve(state.size() + 1);
    // Every line of state comes out in its place, with only the value swapped where its key was
    // kept. If source says "mix=50" for a chosen "mix", then "mix=30" becomes "mix=50". The header
    // and the "@" lines have no key and pass through, and a key missing from state is not added.
    forEachLine(state, [&](std::string_view line) {
        const auto key = lineKey(line);
        const auto found = key ? kept.find(*key) : kept.end();
        if (found != kept.end()) {
            out += *key;
            out += '=';
            out += found->second;
        } else {
            out += line;
        }
        out += '\n';
    });
    return out;
}

std::string Device::loadedPreset() const {
    // After loadPreset only the index is known and the name is looked up here; after setState the
    // stored text is the name.
    if (loadedIndex_ == kNoPreset) return loadedPreset_;
    const std::vector<Preset>& list = presets();
    return loadedIndex_ < list.size() ? list[loadedIndex_].listedName() : std::string();
}

std::string Device::withLoadedPreset(std::string_view state, std::string_view name) {
    if (!state.starts_with(kStateHeader)) return std::string(state);
    std::string out;
    out.reserve(state.size() + kPresetPrefix.size() + name.size() + 1);
    forEachLine(state, [&](std::string_view line) {
        // Each earlier preset line is dropped, so the result has at most one; an empty name just
        // removes it.
        if (line.starts_with(kPresetPrefix)) return;
        out += line;
        out += '\n';
    });
    if (!name.empty()) {
        out += kPresetPrefix;
        out += name;
        out += '\n';
    }
    return out;
}

bool Device::loadPreset(std::size_t index) {
    const std::vector<Preset>& list = presets();
    if (index >= list.size()) return false;
    const Preset& preset = list[index];
    resetToDefaults();
    // A preset names only some parameters, the reset having settled the others. A key the device
    // does not have is skipped.
    for (const auto& [key, plainValue] : preset.values)
        if (const Parameter* row = parameter(key)) setPlain(row->index, plainValue);
    setExtraState(preset.extra);
    loadedIndex_ = index;
    loadedPreset_.clear(); // keeps its buffer: nothing is freed
    generation_.fetch_add(1, std::memory_order_seq_cst);
    return true;
}

void Device::publishVisual(std::span<const float> data) noexcept { publishVisual(data, {}); }

namespace {

// Each half starts at a whole word only if the number of floats is even.
static_assert(Device::kVisualFloats % 2 == 0);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

// Two floats as one word and back; memcpy both ways keeps the order on any byte order.
std::uint64_t pairWord(const float* two) noexcept {
    std::uint64_t word;
    std::memcpy(&word, two, sizeof word);
    return word;
}

void pairFloats(std::uint64_t word, float* two) noexcept { std::memcpy(two, &word, sizeof word); }

} // namespace

void Device::publishVisual(std::span<const float> first, std::span<const float> second) noexcept {
    // A plain load and a later store, not an atomic increment, so only one thread may publish at a
    // time.
    const std::uint64_t sequence = visualSequence_.load(std::memory_order_relaxed);
    // The half the latest publication did not use: after sequence 1, which filled half 1, the next
    // goes to half 0.
    const std::size_t half = sequence % 2 == 0 ? 1 : 0;
    // Floats beyond kVisualFloats are dropped, from the second span first. Spans of 3 and 2 floats
    // fill the words (a0, a1), (a2, b0) and (b1, 0), with a count of 5.
    const std::size_t leading = std::min(first.size(), kVisualFloats);
    const std::size_t trailing = std::min(second.size(), kVisualFloats - leading);
    std::atomic<std::uint64_t>* target = visualBuffer_.get() + half * (kVisualFloats / 2);
    std::size_t word = 0;
    for (; 2 * word + 1 < leading; ++word) target[word].store(pairWord(first.data() + 2 * word), std::memory_order_relaxed);
    std::size_t next = 0;  // the first float of `second` not yet stored
    if (leading % 2 == 1) {
        // The pair that straddles the two spans.
        const float straddle[2] = {first[leading - 1], trailing > 0 ? second[0] : 0.0f};
        target[word++].store(pairWord(straddle), std::memory_order_relaxed);
        next = 1;
    }
    for (; next + 1 < trailing; next += 2)
        target[word++].store(pairWord(second.data() + next), std::memory_order_relaxed);
    if (next < trailing) {
        const float last[2] = {second[next], 0.0f};
        target[word].store(pairWord(last), std::memory_order_relaxed);
    }
    const std::size_t count = leading + trailing;
    visualCounts_[half].store(static_cast<std::uint32_t>(count), std::memory_order_relaxed);
    // Stored last: a reader that loads this number with acquire order also sees the words and the
    // count written before it.
    visualSequence_.store(sequence + 1, std::memory_order_seq_cst);
}

std::size_t Device::visualize(std::span<float> out) const noexcept {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::uint64_t sequence = visualSequence_.load(std::memory_order_acquire);
        // Nothing has been published yet.
        if (sequence == 0) return 0;
        const std::size_t half = sequence % 2;
        const std::size_t count =
            std::min<std::size_t>(out.size(), visualCounts_[half].load(std::memory_order_relaxed));
        const std::atomic<std::uint64_t>* source = visualBuffer_.get() + half * (kVisualFloats / 2);
        // Acquire loads keep the second reading of the sequence after every word (a plain load
        // on x86), so a publication that overlapped the copy is seen and the copy taken again.
        for (std::size_t word = 0; 2 * word + 1 < count; ++word)
            pairFloats(source[word].load(std::memory_order_acquire), out.data() + 2 * word);
        // The last word of an odd count carries one float too many, and unpacking it straight into
        // out would write past the count.
        if (count % 2 == 1) {
            float two[2];
            pairFloats(source[count / 2].load(std::memory_order_acquire), two);
            out[count - 1] = two[0];
        }
        if (visualSequence_.load(std::memory_order_acquire) <= sequence + 1) return count;
    }
    // The same answer as when nothing was published, though out may already hold floats from the
    // attempts.
    return 0;
}

} // namespace quorl::stock
