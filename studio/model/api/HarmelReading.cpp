/*
 * Turns a device's semicolon-separated answer into a key and a list of timed chords, then finds
 * chords by time and spells them for that key. The constructor relies on the free helpers, which
 * give an empty optional for a number they cannot read whole, so one bad chord item costs only
 * itself. Both naming methods choose their table through usesFlats, so a chord and its key are
 * spelled alike.
 */
#include "studio/model/api/HarmelReading.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace quorl::studio {

namespace harmel_reading {

// The text split at `separator`, empty pieces kept.
std::vector<std::string_view> pieces(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    for (;;) {
        const std::size_t at = text.find(separator);
        // When no separator is left, `at` is npos and substr takes the whole rest: "a;;b" gives
        // "a", "" and "b", and an empty text gives one empty piece.
        out.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return out;
        text.remove_prefix(at + 1);
    }
}

// The text split at spaces, runs of spaces counting as one.
std::vector<std::string_view> fields(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ' ') ++at;
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// A whole decimal number filling all of `text` ("9", "-1"; never "9.0" or "").
template <typename Integer = int>
std::optional<Integer> whole(std::string_view text) {
    Integer value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so "9.0" ends at the dot and fails
    // the end check; a value too large for Integer comes back as an error.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// A finite number filling all of `text`.
std::optional<double> number(std::string_view text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also accepts "inf" and "nan", which would upset the time comparisons in chordAt.
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// In C++ % keeps the sign: -1 % 12 is -1, and adding 12 makes it 11.
int pitchClass(int value) { return ((value % 12) + 12) % 12; }

} // namespace harmel_reading

HarmelReading::HarmelReading(std::string_view reply) {
    using namespace harmel_reading;
    // For example "7;9 1;0 4 9 1" gives generation 7, tonic 9, minor, and one chord from 0 to 4
    // with root 9 and quality 1, which name() spells "Am".
    const std::vector<std::string_view> items = pieces(reply, ';');
    const std::optional<std::int64_t> counted = items.size() >= 2 ? whole<std::int64_t>(items[0]) : std::nullopt;
    if (!counted) return;
    generation = *counted;
    const std::vector<std::string_view> key = harmel_reading::fields(items[1]);
    tonic = key.empty() ? 0 : whole(key[0]).value_or(0);
    minor = key.size() >= 2 && key[1] == "1";
    for (std::size_t i = 2; i < items.size(); ++i) {
        const std::vector<std::string_view> parts = harmel_reading::fields(items[i]);
        if (parts.size() != 4) continue;
        const auto start = number(parts[0]), end = number(parts[1]);
        const auto root = whole(parts[2]), quality = whole(parts[3]);
        if (start && end && root && quality) chords.push_back({*start, *end, *root, *quality});
    }
}

std::optional<HarmelReading::Chord> HarmelReading::chordAt(double time) const {
    for (auto it = chords.rbegin(); it != chords.rend(); ++it)
        if (it->start <= time && time < it->end) return *it;
    return std::nullopt;
}

bool HarmelReading::usesFlats() const {
    const int own = harmel_reading::pitchClass(tonic);
    // A minor key is spelled like its relative major, three semitones up: D minor is 2 + 3 = 5, so
    // flats, while A minor is 9 + 3 = 12, which wraps to 0, so sharps.
    const int key = minor ? (own + 3) % 12 : own;
    return key == 5 || key == 10 || key == 3 || key == 8 || key == 1 || key == 6;
}

std::string HarmelReading::name(const Chord& chord) const {
    const auto& names = usesFlats() ? flats : sharps;
    std::string text(names[static_cast<std::size_t>(harmel_reading::pitchClass(chord.root))]);
    // The constructor keeps any whole number as a quality, so the range is tested before it
    // becomes an index.
    if (chord.quality >= 0 && chord.quality < static_cast<int>(qualities.size()))
        text += qualities[static_cast<std::size_t>(chord.quality)];
    return text;
}

std::string HarmelReading::keyName() const {
    const auto& names = usesFlats() ? flats : sharps;
    return std::string(names[static_cast<std::size_t>(harmel_reading::pitchClass(tonic))]) +
           (minor ? " minor" : " major");
}

} // namespace quorl::studio
