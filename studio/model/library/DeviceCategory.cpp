/*
 * Sorts a plug-in into a browser group by looking for known words in its texts. `of` picks the
 * keyword table for the role and hands `match` first the vendor's text, then the name split up by
 * `words`; if neither hits, it falls back to a general group. The names and symbols of the groups
 * come from one constant table indexed by the enum's value, which `allCases` and `fromRawValue`
 * build on. The tables are constant, so the order of their rows is what decides between groups.
 */
#include "studio/model/library/DeviceCategory.h"

#include <QList>
#include <QString>

#include <set>
#include <span>

#include "studio/model/library/ElectricPianoBrand.h"
#include "studio/model/text/Localized.h"

namespace quorl::studio {

namespace device_category_detail {

struct Row {
    DeviceCategory::Value category;
    // `match` stops at the first empty text, so keywords must stand together at the front. The
    // pitch and distortion rows fill all ten places; an eleventh word needs a larger array.
    std::array<std::string_view, 10> keywords; // empty texts pad the row
};

struct Facts {
    std::string_view id, title, symbol;
};

// Indexed by `DeviceCategory::Value`, so the rows must keep the enum's order: `reverb` is 7 and
// reads the eighth row. A swapped pair would still compile and show the wrong titles.
constexpr std::array<Facts, DeviceCategory::count> facts{{
    {"synth", "Synths", "waveform.path"},
    {"keys", "Keys", "pianokeys"},
    {"drums", "Drums", "square.grid.4x3.fill"},
    {"sampler", "Samplers", "waveform.circle"},
    {"otherInstrument", "Other Instruments", "pianokeys.inverse"},
    {"eq", "EQ", "slider.horizontal.3"},
    {"dynamics", "Dynamics", "arrow.down.right.and.arrow.up.left"},
    {"reverb", "Reverb", "circle.hexagongrid"},
    {"delay", "Delay", "repeat"},
    {"modulation", "Modulation", "wave.3.right"},
    {"distortion", "Distortion & Character", "flame"},
    {"filter", "Filter", "line.3.horizontal.decrease"},
    {"pitch", "Pitch & Voice", "tuningfork"},
    {"spatial", "Stereo & Space", "arrow.left.and.right"},
    {"creative", "Creative", "sparkles"},
    {"utility", "Utility & Analysis", "gauge.with.dots.needle.33percent"},
    {"otherEffect", "Other Effects", "slider.vertical.3"},
    {"noteEffect", "Note Effects", "music.note"},
}};

// Both orders matter: the first keyword found wins.
constexpr std::array<Row, 4> instrumentWords{{
    {DeviceCategory::drums, {"drum", "drums", "percussion", "drum machine", "drum-machine", "beat"}},
    {DeviceCategory::sampler, {"sampler", "sample", "rompler"}},
    {DeviceCategory::keys, {"piano", "keys", "organ", "e-piano", "electric piano", electricPianoBrand, "clav"}},
    {DeviceCategory::synth, {"synth", "synthesizer", "synthesiser"}},
}};

// "Tape Echo" has words from two rows and becomes a delay, because that row stands before
// distortion with its "tape". Moving a row changes such results.
constexpr std::array<Row, 11> effectWords{{
    {DeviceCategory::reverb, {"reverb", "room", "hall", "plate"}},
    {DeviceCategory::delay, {"delay", "echo"}},
    {DeviceCategory::eq, {"eq", "equalizer", "equaliser"}},
    {DeviceCategory::dynamics, {"dynamics", "compressor", "limiter", "gate", "expander", "transient", "de-esser",
                                "deesser", "mastering"}},
    {DeviceCategory::pitch, {"pitch", "pitch shift", "pitch-shifter", "pitch-correction", "tuning", "tune", "harmonizer",
                             "vocoder", "vocal", "voice"}},
    {DeviceCategory::modulation, {"modulation", "chorus", "flanger", "phaser", "tremolo", "vibrato", "rotary", "ensemble"}},
    {DeviceCategory::distortion, {"distortion", "saturation", "saturator", "overdrive", "amp", "bitcrush", "lo-fi", "lofi",
                                  "character", "tape"}},
    {DeviceCategory::filter, {"filter"}},
    {DeviceCategory::spatial, {"spatial", "stereo", "imager", "surround", "panner", "width"}},
    {DeviceCategory::creative, {"granular", "glitch", "resonance", "resonator", "generator", "multi-effects", "cloud"}},
    {DeviceCategory::utility, {"analyzer", "analyser", "tools", "utility", "meter", "tuner", "restoration", "gain", "trim"}},
}};

// Looks through the table in its own order, not the text's: the earliest row with a hit wins,
// wherever its word stands in the text. Phrases are sought in the whole lower-cased text, single
// words among its tokens.
std::optional<DeviceCategory> match(std::span<const Row> table, std::string_view text) {
    const QString lowered = QString::fromUtf8(text.data(), qsizetype(text.size())).toLower();
    const std::string lower = lowered.toStdString();
    std::set<std::string> tokens;
    QString token;
    const auto flush = [&] {
        if (!token.isEmpty()) tokens.insert(token.toStdString());
        token.clear();
    };
    for (const char32_t scalar : lowered.toUcs4()) {
        // A hyphen belongs to the word, so "de-esser" stays one token. For the same reason
        // "drum-machine" doesn't yield "drum" and has its own keyword.
        if (QChar::isLetterOrNumber(scalar) || scalar == U'-') token.append(QString::fromUcs4(&scalar, 1));
        else flush();
    }
    // The last word has no separator after it and would otherwise be lost.
    flush();
    for (const Row& row : table) {
        for (std::string_view keyword : row.keywords) {
            if (keyword.empty()) break;
            const std::string word(keyword);
            // Single words must match a whole token, with or without a plural "s": "amp" finds
            // "Amps" but not "Sample". A phrase may end inside a word, so "pitch shift" also finds
            // "Pitch Shifter".
            const bool hit = word.find(' ') != std::string::npos ? lower.find(word) != std::string::npos
                                                                 : tokens.contains(word) || tokens.contains(word + "s");
            if (hit) return DeviceCategory(row.category);
        }
    }
    return std::nullopt;
}

} // namespace device_category_detail

using namespace device_category_detail;

const std::array<DeviceCategory, DeviceCategory::count>& DeviceCategory::allCases() {
    static const std::array<DeviceCategory, count> cases = [] {
        // The class has no default constructor, so the array needs `count` explicit starting
        // values, which the loop replaces. A new case needs one more here.
        std::array<DeviceCategory, count> out{synth, synth, synth, synth, synth, synth, synth, synth, synth,
                                              synth, synth, synth, synth, synth, synth, synth, synth, synth};
        for (std::size_t i = 0; i < count; ++i) out[i] = DeviceCategory(Value(i));
        return out;
    }();
    return cases;
}

std::string_view DeviceCategory::id() const { return facts[value_].id; }
std::string DeviceCategory::title() const { return localized(facts[value_].title); }
std::string_view DeviceCategory::symbol() const { return facts[value_].symbol; }

std::optional<DeviceCategory> DeviceCategory::fromRawValue(std::string_view text) {
    // Compares the id exactly, case included: "eq" gives the EQ group, "EQ" gives none.
    for (DeviceCategory c : allCases())
        if (c.id() == text) return c;
    return std::nullopt;
}

std::string DeviceCategory::words(std::string_view name) {
    const auto scalars = QString::fromUtf8(name.data(), qsizetype(name.size())).toUcs4();
    QString out;
    for (qsizetype i = 0; i < scalars.size(); ++i) {
        const char32_t c = scalars[i];
        if (i > 0 && QChar::isUpper(c)) {
            const char32_t previous = scalars[i - 1];
            // The space used past the end is not lower case, so the last capital of "VCA" is not
            // split off.
            const char32_t next = i + 1 < scalars.size() ? scalars[i + 1] : U' ';
            // Splits where a capital follows a small letter, and before the last capital of a run
            // that leads into a word: "EQEight" gives "EQ Eight", as the second "E" follows "Q"
            // and precedes "i". Digits cause no split.
            if (QChar::isLower(previous) || (QChar::isUpper(previous) && QChar::isLower(next))) out.append(' ');
        }
        out.append(QString::fromUcs4(&c, 1));
    }
    return out.toStdString();
}

DeviceCategory DeviceCategory::of(PluginRole role, std::string_view said, std::string_view name) {
    if (role == PluginRole::noteEffect) return noteEffect;
    const std::span<const Row> table = role == PluginRole::instrument ? std::span<const Row>(instrumentWords)
                                                                      : std::span<const Row>(effectWords);
    if (auto found = match(table, said)) return *found;
    // The name is split first because `match` wants whole tokens: "TapeEcho" would be the single
    // token "tapeecho" and hit nothing.
    if (auto found = match(table, words(name))) return *found;
    // An instrument whose vendor text is present but matches nothing counts as a synth; the other
    // group is for those with no text at all.
    if (role == PluginRole::instrument) return said.empty() ? otherInstrument : synth;
    return otherEffect;
}

} // namespace quorl::studio
