/*
 * Writes the editor state as one line of ";" separated key=value items and reads it back. Reading
 * first resets every field to its default and then applies the items it recognises, so whatever a
 * text leaves out ends up at the default rather than at its old value. The number and name helpers
 * are shared with the editor commands, which keeps typed and stored input under the same rules. A
 * corner is either empty or holds exactly kSoundValues numbers, and the blend code relies on that.
 */
#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/stock/StockSupport.h"
#include "core/stock/mavil/ExtraText.h"
#include "core/stock/mavil/Mavil.h"
#include "core/stock/mavil/Rows.h"

namespace quorl::stock {

namespace mavil {

// Nine significant digits, whatever the locale: a third becomes 0.333333333. A value can therefore
// come back slightly rounded after a save and load.
std::string number(double value) {
    char digits[64];
    const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 9);
    return result.ec == std::errc{} ? std::string(digits, result.ptr) : std::string("0");
}

// Returns the value and the characters used, counting leading blanks and the plus, so a caller can
// go on right after it: " +0.5,1" gives 0.5 and 5.
std::optional<std::pair<double, std::size_t>> readNumber(std::string_view text) noexcept {
    std::size_t at = 0;
    while (at < text.size() && detail::isBlank(text[at])) ++at;
    if (at < text.size() && text[at] == '+') {
        // "+" then a sign is no number, as for strtod.
        if (++at < text.size() && text[at] == '-') return std::nullopt;
    }
    double value = 0.0;
    const char* first = text.data() + at;
    const auto result = std::from_chars(first, text.data() + text.size(), value);
    // from_chars also accepts "nan" and "inf", so the finite check is what keeps them out of
    // positions and corners.
    if (result.ec != std::errc{} || result.ptr == first || !std::isfinite(value)) return std::nullopt;
    return std::pair{value, static_cast<std::size_t>(result.ptr - text.data())};
}

// Gives one name more than there are bars, and keeps empty ones so that positions hold: "a||b"
// gives three names, and an empty text gives one empty name.
std::vector<std::string> splitNames(std::string_view text) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = text.find('|', start);
        if (bar == std::string_view::npos) {
            names.emplace_back(text.substr(start));
            return names;
        }
        names.emplace_back(text.substr(start, bar - start));
        start = bar + 1;
    }
}

// Drops the characters that separate items and names in the stored line and in the tabbed replies,
// so a name cannot break either format. The limit counts bytes.
std::string cleanName(std::string_view text) {
    std::string name;
    name.reserve(text.size());
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r' && c != ';' && c != '=' && c != '|') name += c;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.size() > 40) name.resize(40);
    return name;
}

namespace {

const std::array<std::pair<double, double>, 6> kDefaultLayout{
    {{0.62, 0.25}, {0.36, 0.25}, {0.62, 0.53}, {0.62, 0.82}, {0.36, 0.82}, {0.12, 0.82}}};
const std::array<const char*, 4> kDefaultCorners{"Glass", "Bell", "Felt", "Wood"};

// Calls `take` with each number of a "," separated run, in order, until `take` says stop,
// the run ends or a piece is no number.
template <typename Take>
void readNumberList(std::string_view text, Take&& take) {
    // The comma is optional, so "1 2" reads as two numbers, while "1,,2" stops after the first
    // because no number starts at the second comma.
    while (!text.empty()) {
        const auto read = readNumber(text);
        if (!read || !take(read->first)) return;
        text.remove_prefix(read->second);
        if (!text.empty() && text.front() == ',') text.remove_prefix(1);
    }
}

} // namespace
} // namespace mavil

void Mavil::resetEditorState() {
    exploreX_ = 0.5;
    exploreY_ = 0.5;
    layout_ = mavil::kDefaultLayout;
    for (std::vector<double>& corner : corners_) corner.clear();
    // The prepared rows were built from the corners just cleared, so the next blend has to rebuild
    // them. History, A/B slots and the mutation's random state are not touched here.
    blendReady_ = false;
    for (std::size_t k = 0; k < cornerNames_.size(); ++k) cornerNames_[k] = mavil::kDefaultCorners[k];
    for (std::string& name : macroNames_) name.clear();
}

std::string Mavil::extraState() const {
    if (edition_ == Edition::Classic) return {};
    std::string text = "v2;x=" + mavil::number(exploreX_) + ";y=" + mavil::number(exploreY_) + ";pos=";
    for (std::size_t op = 0; op < layout_.size(); ++op) {
        if (op > 0) text += ',';
        text += mavil::number(layout_[op].first);
        text += ',';
        text += mavil::number(layout_[op].second);
    }
    text += ";en=";
    for (std::size_t k = 0; k < cornerNames_.size(); ++k) text += (k > 0 ? "|" : "") + cornerNames_[k];
    text += ";mn=";
    for (std::size_t k = 0; k < macroNames_.size(); ++k) text += (k > 0 ? "|" : "") + macroNames_[k];
    for (std::size_t k = 0; k < corners_.size(); ++k) {
        // An empty corner gets no item, and after loading it is empty again until a command fills
        // it.
        if (corners_[k].empty()) continue;
        text += ";c" + std::to_string(k) + "=";
        for (std::size_t i = 0; i < corners_[k].size(); ++i) {
            if (i > 0) text += ',';
            text += mavil::number(corners_[k][i]);
        }
    }
    return text;
}

bool Mavil::setExtraState(std::string_view text) {
    resetEditorState();
    if (edition_ == Edition::Classic) return true;
    // Set before the text is looked at, so the operator engine is chosen even when the text is
    // empty or of another form.
    if (edition_ == Edition::Modern) setPlain(mavil::rows::kModel, 1.0);
    const bool current = text.size() >= 2 && text.starts_with("v2");
    if (!current) {
        // A state saved before the editor line existed plays the classic engine.
        if (edition_ == Edition::Both) setPlain(mavil::rows::kModel, 0.0);
        return true;
    }
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view item = text.substr(start, end - start);
        // Moved on before any `continue`, so an item without "=", such as the leading "v2", is
        // passed over. If it is the last item, start lies past the end and the loop stops.
        start = end + 1;
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = item.substr(0, equals);
        const std::string_view value = item.substr(equals + 1);
        if (key == "x" || key == "y") {
            // A value that is no finite number leaves the position as it was.
            if (const auto read = mavil::readNumber(value))
                (key == "x" ? exploreX_ : exploreY_) = std::clamp(read->first, 0.0, 1.0);
        } else if (key == "pos") {
            std::size_t slot = 0;
            // Numbers fill x and y in turn: slot 3 is the y of pair 1. The twelfth ends the
            // reading, since slot 12 would index past the six pairs. A shorter list leaves the
            // remaining pairs at their defaults.
            mavil::readNumberList(value, [&](double v) {
                auto& pair = layout_[slot / 2];
                (slot % 2 == 0 ? pair.first : pair.second) = std::clamp(v, 0.0, 1.0);
                return ++slot < 12;
            });
        } else if (key == "en" || key == "mn") {
            const std::vector<std::string> names = mavil::splitNames(value);
            std::string* target = key == "en" ? cornerNames_.data() : macroNames_.data();
            const std::size_t room = key == "en" ? cornerNames_.size() : macroNames_.size();
            // Missing names keep their defaults and surplus ones are ignored.
            for (std::size_t k = 0; k < std::min(names.size(), room); ++k) target[k] = mavil::cleanName(names[k]);
        } else if (key.size() == 2 && key[0] == 'c' && key[1] >= '0' && key[1] <= '3') {
            std::vector<double>& corner = corners_[static_cast<std::size_t>(key[1] - '0')];
            // Appended, as a repeated item would be; more than a corner holds ends the reading.
            mavil::readNumberList(value, [&](double v) {
                corner.push_back(v);
                // Still true at 396 numbers, so a 397th is taken before the reading stops. That
                // makes an overlong list differ in size from a full one, and the check below then
                // clears it instead of keeping its first 396.
                return corner.size() <= kSoundValues;
            });
            if (corner.size() != kSoundValues) corner.clear();
        }
        if (end == text.size()) break;
    }
    return true;
}

} // namespace quorl::stock
