/*
 * Answers the editor's text commands: message() splits off the first word and hands the rest to
 * the matching handler, which replies in text. Sound commands share one route: soundValues()
 * copies the sound rows out, the copy is mutated or stored as a corner, and setPlain writes
 * results back. Corners feed a prepared blend table, so code that changes a corner must clear
 * blendReady_ before the next applyExplore(). History and the A/B slots instead hold whole state
 * texts, taken with state() and restored with setState(). Handlers check their arguments
 * completely before changing anything.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/stock/StockSupport.h"
#include "core/stock/mavil/ExtraText.h"
#include "core/stock/mavil/Mavil.h"
#include "core/stock/mavil/presets/VardelPresets.h"

namespace quorl::stock {

namespace mavil::messages {
namespace {

constexpr const char* kExploreError = "error: explore <x> <y>";
constexpr const char* kKeepError = "error: explore.keep <0-3>";
constexpr const char* kCornerNameError = "error: explore.name <0-3> <text>";
constexpr const char* kMacroNameError = "error: macro.name <0-7> <text>";
constexpr const char* kMutateError = "error: mutate <amount>";
constexpr const char* kLayoutError = "error: layout <0-5> <x> <y>";
constexpr const char* kSelectError = "error: ab.select <a|b>";

// How mutation treats one sound value.
enum RuleKind : std::uint8_t {
    // Kinds are tested in mutateValues before any random number is drawn, so a skipped row does
    // not advance the random sequence.
    kFixed = 0,      // a switch, a wave, a routing, a macro: never moved
    kMatrix = 1,     // a matrix cell: moved only while it is in use (above its minimum)
    kOperator = 2,   // an operator row: moved only while that operator is on
    // Every other row: open to a move on each pass.
    kFree = 3,
};

// Tested before the prefixes, so an operator or matrix row with one of these endings is fixed too.
// The operators' "on" rows are among them, which keeps them steady while a pass consults them.
bool endsWithAny(std::string_view key) noexcept {
    static constexpr std::string_view kKept[] = {".on",      ".wave", ".phase", ".ring",    ".stages",
                                                 ".sustain", ".loop", ".fixed", ".type",    ".excite",
                                                 ".routing", ".source", ".dest"};
    for (std::string_view suffix : kKept)
        if (key.ends_with(suffix)) return true;
    return false;
}

// A whole number at the start of `text` after white space and a "+", and the characters it
// took; none when no number starts there or it does not fit.
std::optional<std::pair<long long, std::size_t>> readInteger(std::string_view text) noexcept {
    std::size_t at = 0;
    while (at < text.size() && detail::isBlank(text[at])) ++at;
    if (at < text.size() && text[at] == '+') {
        ++at;
        // from_chars takes a minus but no plus. With the plus already skipped, "+-3" would
        // otherwise read as -3.
        if (at < text.size() && text[at] == '-') return std::nullopt;
    }
    long long value = 0;
    const char* first = text.data() + at;
    const auto result = std::from_chars(first, text.data() + text.size(), value);
    if (result.ec != std::errc{} || result.ptr == first) return std::nullopt;
    // Reading stops at the first character that is no digit: "2.5" gives 2 and 1 character,
    // leaving ".5" to the caller.
    return std::pair{value, static_cast<std::size_t>(result.ptr - text.data())};
}

// An index typed as a leading whole number: no number at all reads as 0 (an empty argument
// means the first), a negative one or one too large for any index as none.
std::optional<std::size_t> readIndex(std::string_view text) noexcept {
    std::size_t at = 0;
    while (at < text.size() && detail::isBlank(text[at])) ++at;
    if (at == text.size()) return 0;
    const char c = text[at];
    const bool signedStart = c == '+' || c == '-';
    const bool digit = c >= '0' && c <= '9';
    // Separates text without a number from a number that is out of range: "abc" and a lone "-"
    // give 0, while "-1" goes on to be refused below. "3x" reads as 3.
    if (!digit && !(signedStart && at + 1 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9')) return 0;
    const auto read = readInteger(text);
    if (!read || read->first < 0) return std::nullopt;
    // No upper limit is applied here, so the caller must compare the index with its own array
    // size.
    return static_cast<std::size_t>(read->first);
}

void appendNumber(std::string& text, double value) { text += mavil::number(value); }

// A 64-bit count has at most 20 digits, so the buffer suffices and the conversion cannot fail.
void appendCount(std::string& text, std::size_t value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, result.ptr);
}

template <std::size_t N>
std::string joinNames(const std::array<std::string, N>& names) {
    std::string text;
    for (std::size_t k = 0; k < N; ++k) {
        // cleanName removes tabs from names, so a tab in the reply is a separator and empty names
        // keep their place.
        if (k > 0) text += '\t';
        text += names[k];
    }
    return text;
}

// "<index> <name>": the name after the first space, cleaned, or empty without one.
template <std::size_t N>
std::string rename(std::string_view argument, std::array<std::string, N>& names, const char* error) {
    // "2 Warm pad" names entry 2 "Warm pad", inner spaces included. "2" alone clears that name,
    // since without a space substr(0, npos) is the whole argument.
    const std::size_t space = argument.find(' ');
    const auto index = readIndex(argument.substr(0, space));
    if (!index || *index >= N) return error;
    names[*index] = space == std::string_view::npos ? std::string() : mavil::cleanName(argument.substr(space + 1));
    return "ok";
}

} // namespace
} // namespace mavil::messages

// Splits at the first space and compares the command exactly, case included. The argument keeps
// any further spaces; the handlers' number readers skip leading blanks themselves.
std::string Mavil::message(std::string_view text) {
    namespace m = mavil::messages;
    const std::size_t space = text.find(' ');
    const std::string_view command = text.substr(0, space);
    const std::string_view argument = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);

    if (command == "presets.tags") return presetTagsReply();
    // The classic edition has no explore pad, operators or editor history.
    if (edition_ == Edition::Classic || valueCount() < kFirstSoundValue + kSoundValues) return {};

    // From here on the table is known to reach row 519 (124 + 396 - 1), so the handlers index
    // sound rows without checking again.
    if (command == "explore") return exploreCommand(argument);
    if (command == "explore.get") {
        std::string reply;
        m::appendNumber(reply, exploreX_);
        reply += ' ';
        m::appendNumber(reply, exploreY_);
        // Reports on corner 0 alone. ensureCorners fills every gap at once, but a loaded text may
        // have stored some corners and not others.
        reply += corners_[0].empty() ? " empty" : " set";
        return reply;
    }
    if (command == "explore.keep") return keepCommand(argument);
    if (command == "explore.roll") return rollCommand();
    if (command == "explore.name") return m::rename(argument, cornerNames_, m::kCornerNameError);
    if (command == "explore.names") return m::joinNames(cornerNames_);
    if (command == "mutate") return mutateCommand(argument);
    if (command == "layout") return layoutCommand(argument);
    if (command == "layout.get") {
        std::string reply;
        for (std::size_t op = 0; op < layout_.size(); ++op) {
            if (op > 0) reply += ';';
            m::appendNumber(reply, layout_[op].first);
            reply += ',';
            m::appendNumber(reply, layout_[op].second);
        }
        return reply;
    }
    if (command == "macro.name") return m::rename(argument, macroNames_, m::kMacroNameError);
    if (command == "macro.names") return m::joinNames(macroNames_);
    if (command == "history.mark") return markCommand();
    if (command == "history.undo") return stepCommand(true);
    if (command == "history.redo") return stepCommand(false);
    if (command == "history.status") {
        const bool undo = historyAt_ > 0 && !history_.empty();
        // With an empty history historyAt_ is 0 and 1 < 0 fails, so both flags read 0.
        const bool redo = static_cast<std::size_t>(historyAt_ + 1) < history_.size();
        std::string reply = undo ? "undo=1" : "undo=0";
        reply += redo ? " redo=1" : " redo=0";
        reply += " steps=";
        m::appendCount(reply, history_.size());
        return reply;
    }
    if (command == "ab.select") return selectCommand(argument);
    if (command == "ab.copy") {
        // 1 - selectedSlot_ is the other slot: its text is overwritten with the present state,
        // while the sound and the selection stay.
        compare_[static_cast<std::size_t>(1 - selectedSlot_)] = state();
        return "ok";
    }
    if (command == "ab.status") return selectedSlot_ == 0 ? "a" : "b";
    return {};
}

std::vector<double> Mavil::soundValues() const {
    std::vector<double> values(kSoundValues);
    // Entry i is parameter row 124 + i. Corners, blend rows and mutation rules all share this
    // indexing.
    for (std::size_t i = 0; i < kSoundValues; ++i) values[i] = value(kFirstSoundValue + static_cast<std::uint32_t>(i));
    return values;
}

void Mavil::ensureCorners() {
    bool filled = false;
    std::vector<double> current;
    for (std::vector<double>& corner : corners_) {
        if (!corner.empty()) continue;
        // The sound is read at most once, and not at all when no corner is empty. All gaps thus
        // get identical values, and stored corners are left alone.
        if (current.empty()) current = soundValues();
        corner = current;
        filled = true;
    }
    if (filled) blendReady_ = false;
}

// Needs all four corners full, which ensureCorners sees to beforehand. The work here lets later
// moves on the pad skip the per-corner scale conversions.
void Mavil::prepareBlend() {
    const std::vector<Parameter>& rows = parameters();
    blendRows_.resize(kSoundValues);
    for (std::size_t i = 0; i < kSoundValues; ++i) {
        const auto index = kFirstSoundValue + static_cast<std::uint32_t>(i);
        const Parameter& row = rows[index];
        BlendRow& blend = blendRows_[i];
        const double c0 = corners_[0][i];
        // An exact comparison. Such a value is kept as it is, so blending cannot shift it by
        // rounding through the normalised scale.
        if (c0 == corners_[1][i] && c0 == corners_[2][i] && c0 == corners_[3][i]) {
            blend.mode = BlendRow::Same;
            blend.base = c0;
            continue;
        }
        if (row.scale == Parameter::Scale::Steps) {
            // A step has no meaningful in-between, so plain values are kept and one corner's is
            // taken whole.
            blend.mode = BlendRow::Nearest;
            for (std::size_t k = 0; k < 4; ++k) blend.at[k] = corners_[k][i];
            continue;
        }
        for (std::size_t k = 0; k < 4; ++k) blend.at[k] = normalizedOf(index, corners_[k][i]);
        // The same mapping as plain(), with the logarithm of the range taken once.
        blend.base = row.minimum;
        // The ratio needs a minimum above zero and a range that is not empty; a logarithmic row
        // without them is blended linearly.
        if (row.scale == Parameter::Scale::Logarithmic && row.minimum > 0.0 && row.maximum > row.minimum) {
            blend.mode = BlendRow::Logarithmic;
            // For a range of 20 to 20000 the span is ln(1000), about 6.908, and a blended position
            // of 0.5 gives 20 * exp(3.454), about 632.
            blend.span = std::log(row.maximum / row.minimum);
        } else {
            blend.mode = BlendRow::Linear;
            blend.span = row.maximum - row.minimum;
        }
    }
    blendReady_ = true;
}

void Mavil::applyExplore() {
    ensureCorners();
    if (!blendReady_) prepareBlend();
    const double x = exploreX_;
    const double y = exploreY_;
    // Bilinear weights that add up to 1: corner 0 sits at (0,0), 1 at (1,0), 2 at (0,1) and 3 at
    // (1,1). At x = 0.25, y = 0.5 they are 0.375, 0.125, 0.375 and 0.125.
    const double w0 = (1 - x) * (1 - y), w1 = x * (1 - y), w2 = (1 - x) * y, w3 = x * y;
    std::size_t nearest = 0;
    // The comparisons are strict, so a tie goes to the lower corner number. At the centre all
    // weights are 0.25 and stepped values come from corner 0.
    if (w3 > w0 && w3 > w1 && w3 > w2) nearest = 3;
    else if (w2 > w0 && w2 > w1) nearest = 2;
    else if (w1 > w0) nearest = 1;
    for (std::size_t i = 0; i < kSoundValues; ++i) {
        const BlendRow& blend = blendRows_[i];
        double v = blend.base;
        if (blend.mode == BlendRow::Nearest) {
            v = blend.at[nearest];
        } else if (blend.mode != BlendRow::Same) {
            // Clamped because rounding in the weights could push the sum just past 1.
            const double n =
                std::clamp(w0 * blend.at[0] + w1 * blend.at[1] + w2 * blend.at[2] + w3 * blend.at[3], 0.0, 1.0);
            v = blend.mode == BlendRow::Linear ? blend.base + n * blend.span : blend.base * std::exp(n * blend.span);
        }
        setPlain(kFirstSoundValue + static_cast<std::uint32_t>(i), v);
    }
}

// Changes the caller's array and not the device, so the same pass serves both a corner and the
// live sound. It expects the full 396 values, as an operator row looks up its "on" value by index.
void Mavil::mutateValues(std::span<double> values, double amount) {
    namespace m = mavil::messages;
    const std::vector<Parameter>& rows = parameters();
    if (mutationRules_.empty()) {
        mutationRules_.resize(kSoundValues);
        for (std::size_t i = 0; i < kSoundValues; ++i) {
            const std::string& key = rows[kFirstSoundValue + i].key;
            MutationRule& rule = mutationRules_[i];
            rule.kind = m::kFree;
            if (m::endsWithAny(key) || (key.size() > 4 && key.starts_with("macro"))) {
                rule.kind = m::kFixed;
            } else if (key.starts_with("pm.")) {
                rule.kind = m::kMatrix;
            } else if (key.size() > 5 && key.starts_with("op.")) {
                // The first five characters carry the operator: a key starting "op.3." looks for
                // "op.3.on". If no such row exists the rule stays kFree.
                const std::string on = key.substr(0, 5) + "on";
                for (std::size_t j = 0; j < kSoundValues; ++j) {
                    if (rows[kFirstSoundValue + j].key != on) continue;
                    rule.kind = m::kOperator;
                    rule.onValue = static_cast<std::uint16_t>(j);
                    break;
                }
            }
        }
    }
    auto draw = [this] {
        // A xorshift generator: a non-zero state never turns into zero, whereas zero would stay
        // zero for good. The result lies strictly between 0 and 1.
        std::uint32_t r = mutationRandom_;
        r ^= r << 13;
        r ^= r >> 17;
        r ^= r << 5;
        mutationRandom_ = r;
        return static_cast<double>(r) / 4294967296.0;
    };
    const std::size_t count = std::min(values.size(), kSoundValues);
    for (std::size_t i = 0; i < count; ++i) {
        const MutationRule rule = mutationRules_[i];
        const auto index = kFirstSoundValue + static_cast<std::uint32_t>(i);
        const Parameter& row = rows[index];
        if (rule.kind == m::kFixed) continue;
        if (rule.kind == m::kMatrix && values[i] <= row.minimum) continue;
        // A value under 0.5 counts as off, so rows of a silent operator keep their settings.
        if (rule.kind == m::kOperator && values[rule.onValue] < 0.5) continue;
        const double r1 = draw();
        if (row.scale == Parameter::Scale::Steps) {
            // The chance of a step is a fifth of the amount: 5 percent at 0.25, and none at 0
            // because r1 is above zero.
            if (!(amount * 0.2 > r1)) continue;
            const double step = draw() < 0.5 ? -1.0 : 1.0;
            // One step up or down with equal chance; at either limit the clamp turns the outward
            // move into no change.
            values[i] = std::clamp(values[i] + step, row.minimum, row.maximum);
            continue;
        }
        // About 60 percent of the continuous rows go on to be moved.
        if (r1 > 0.6) continue;
        // At most 0.3 times the amount either way on the normalised scale: 0.075 of the range for
        // 0.25, and 0.15 for the 0.5 a roll uses.
        const double offset = amount * (2.0 * draw() - 1.0) * 0.3;
        // No move leaves the value exactly as it was, not its round trip through the scale.
        if (offset == 0.0) continue;
        values[i] = plain(index, std::clamp(normalizedOf(index, values[i]) + offset, 0.0, 1.0));
    }
}

std::string Mavil::exploreCommand(std::string_view argument) {
    // A number that is not finite reads as no number: a NaN here would reach every value.
    const auto x = mavil::readNumber(argument);
    if (!x) return mavil::messages::kExploreError;
    // Starts right behind the first number. For "0.2 0.8" that is " 0.8", whose blank readNumber
    // skips. Neither coordinate is stored until both have been read.
    const auto y = mavil::readNumber(argument.substr(x->second));
    if (!y) return mavil::messages::kExploreError;
    exploreX_ = std::clamp(x->first, 0.0, 1.0);
    exploreY_ = std::clamp(y->first, 0.0, 1.0);
    applyExplore();
    return "ok";
}

std::string Mavil::keepCommand(std::string_view argument) {
    const auto k = mavil::messages::readIndex(argument);
    if (!k || *k >= corners_.size()) return mavil::messages::kKeepError;
    // Other empty corners are filled with the current sound too, so keeping one corner leaves four
    // that can be blended.
    ensureCorners();
    corners_[*k] = soundValues();
    // ensureCorners clears the flag when it filled something, but here a corner is replaced even
    // if all were full.
    blendReady_ = false;
    return "ok";
}

// Replaces all four corners with variations of the current sound, then plays the centre of the
// pad. The copies start equal and differ because the random state runs on from one corner to the
// next.
std::string Mavil::rollCommand() {
    const std::vector<double> current = soundValues();
    for (std::vector<double>& corner : corners_) {
        corner = current;
        mutateValues(corner, 0.5);
    }
    blendReady_ = false;
    exploreX_ = 0.5;
    exploreY_ = 0.5;
    applyExplore();
    return "ok";
}

std::string Mavil::mutateCommand(std::string_view argument) {
    // The amount when the command comes without an argument. One that is given but unreadable is
    // an error and leaves the sound alone.
    double amount = 0.25;
    if (!argument.empty()) {
        const auto read = mavil::readNumber(argument);
        if (!read) return mavil::messages::kMutateError;
        amount = std::clamp(read->first, 0.0, 1.0);
    }
    std::vector<double> values = soundValues();
    mutateValues(values, amount);
    // Every sound value is written back, including those the pass left as they were.
    for (std::size_t i = 0; i < kSoundValues; ++i) setPlain(kFirstSoundValue + static_cast<std::uint32_t>(i), values[i]);
    return "ok";
}

std::string Mavil::layoutCommand(std::string_view argument) {
    // Uses readInteger and not readIndex, so a missing operator number is an error here instead of
    // meaning 0.
    const auto op = mavil::messages::readInteger(argument);
    if (!op || op->first < 0 || op->first >= static_cast<long long>(layout_.size())) return mavil::messages::kLayoutError;
    argument.remove_prefix(op->second);
    const auto x = mavil::readNumber(argument);
    if (!x) return mavil::messages::kLayoutError;
    const auto y = mavil::readNumber(argument.substr(x->second));
    if (!y) return mavil::messages::kLayoutError;
    layout_[static_cast<std::size_t>(op->first)] = {std::clamp(x->first, 0.0, 1.0), std::clamp(y->first, 0.0, 1.0)};
    return "ok";
}

std::string Mavil::markCommand() {
    std::string current = state();
    if (!history_.empty()) {
        // Compared with the entry at the current position, not the newest, so marking straight
        // after an undo adds nothing if the state text still matches.
        if (history_[static_cast<std::size_t>(historyAt_)] == current) return "same";
        // A new sound after stepping back replaces the steps that were ahead.
        history_.resize(static_cast<std::size_t>(historyAt_) + 1);
    }
    history_.push_back(std::move(current));
    if (history_.size() > kHistorySteps) history_.erase(history_.begin());
    // Set after the oldest entry may have gone, so it points at the entry just added: 63 once the
    // history is full.
    historyAt_ = static_cast<std::int64_t>(history_.size()) - 1;
    return "ok";
}

// Moves one entry and loads it without recording the present sound, so changes made since the last
// mark are not in the history to come back to.
std::string Mavil::stepCommand(bool back) {
    const std::int64_t target = back ? historyAt_ - 1 : historyAt_ + 1;
    if (history_.empty() || target < 0 || target >= static_cast<std::int64_t>(history_.size())) return "none";
    // A text the device refuses leaves the sound and the position as they were.
    if (!setState(history_[static_cast<std::size_t>(target)])) return "none";
    historyAt_ = target;
    return "ok";
}

std::string Mavil::selectCommand(std::string_view argument) {
    std::int32_t wanted = -1;
    if (argument == "a") wanted = 0;
    else if (argument == "b") wanted = 1;
    if (wanted < 0) return mavil::messages::kSelectError;
    if (wanted == selectedSlot_) return "same";
    // Taken before setState below replaces the sound; afterwards the slot being left could no
    // longer be saved.
    std::string current = state();
    std::string& target = compare_[static_cast<std::size_t>(wanted)];
    if (target.empty()) {
        // The first visit of a slot starts it from the sound being compared.
        target = current;
    } else if (!setState(target)) {
        // Nothing stored or selected moves when the other slot's text is refused.
        return "none";
    }
    // The slot being left is saved after the switch has succeeded, so edits made in it return when
    // it is selected again.
    compare_[static_cast<std::size_t>(selectedSlot_)] = std::move(current);
    selectedSlot_ = wanted;
    return "ok";
}

// One line per preset: its index in presets(), a tab, its tags and a newline.
std::string Mavil::presetTagsReply() const {
    const std::vector<Preset>& list = presets();
    // A lone newline keeps this answer distinct from the empty reply an unknown command gets.
    if (list.empty()) return "\n";
    std::string reply;
    for (std::size_t i = 0; i < list.size(); ++i) {
        mavil::messages::appendCount(reply, i);
        reply += '\t';
        reply += mavil::presetTags(list[i]);
        reply += '\n';
    }
    return reply;
}

} // namespace quorl::stock
