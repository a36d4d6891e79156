/*
 * Answers both lookups from one table built at compile time and searched by exact identifier
 * through find(). A symbol is returned just as it is stored, while a description goes through
 * localized() at each call, so the English sentence in the table is also what the translation is
 * looked up by.
 */
#include "studio/ui/library/StockDeviceText.h"

#include <array>

#include "studio/model/text/Localized.h"

namespace quorl::studio {

namespace stock_device_text_detail {

// The views point at string literals, which live as long as the program, so a row owns nothing.
struct Row {
    std::string_view identifier, symbol, about;
};

// The count is part of the type: an eighteenth row does not compile until 17 is raised, while a
// removed row leaves a blank one at the end, which an empty identifier would then match.
constexpr std::array<Row, 17> rows{{
    {"stock:instrument:mavil", "waveform.path.ecg", ""},
    {"stock:instrument:mavil-classic", "waveform", ""},
    {"stock:instrument:tovin", "wave.3.forward", ""},
    {"stock:instrument:fenra", "chart.bar.xaxis", ""},
    {"stock:effect:eq", "slider.horizontal.3",
     "Shapes the tone: up to 24 bands of bells, shelves and cuts, over a live spectrum."},
    {"stock:effect:reverb", "circle.hexagongrid", "A space around the sound, from small rooms to endless, frozen tails."},
    {"stock:effect:delay", "repeat", "Echoes in time with the song: slapback, ping-pong, dub spirals."},
    {"stock:effect:compressor", "arrow.down.right.and.arrow.up.left",
     "Evens out levels, with four characters, a sidechain and look-ahead."},
    {"stock:effect:limiter", "arrow.down.to.line", "Keeps peaks under a true-peak ceiling, transparent or warm."},
    {"stock:effect:tape", "recordingtape", "The sound of tape: saturation, head bump, wow and flutter, hiss."},
    {"stock:effect:resonator", "guitars", "Strings tuned to a chord, a scale or the notes played, ringing with the sound."},
    {"stock:effect:cloud", "cloud", "Clouds of grains from the last four seconds, flowing or frozen."},
    {"stock:effect:vocoder", "waveform.and.mic", "Makes one sound speak with another's voice, or with its own synth."},
    {"stock:effect:tune", "tuningfork", "Pitch correction, from natural to hard-tuned, with formant and vibrato."},
    {"stock:note-effect:harmel", "music.note.list",
     "Makes the notes played follow the song's chords, or plays a part from them."},
    {"stock:note-effect:arp", "music.quarternote.3", "Plays held notes one after another, in time with the song."},
    {"stock:note-effect:strum", "hand.draw",
     "Plays each chord as a guitar strum: down on the beat, up on the \"and\"."},
}};

// The result points into the table and so stays valid; null means that no row has this identifier.
const Row* find(std::string_view identifier) {
    for (const Row& row : rows)
        if (row.identifier == identifier) return &row;
    return nullptr;
}

} // namespace stock_device_text_detail

std::string StockDeviceText::symbol(std::string_view identifier) {
    const auto* row = stock_device_text_detail::find(identifier);
    return std::string(row != nullptr ? row->symbol : "slider.vertical.3");
}

std::string StockDeviceText::about(std::string_view identifier) {
    const auto* row = stock_device_text_detail::find(identifier);
    // An empty text returns before localized(), so an empty key is not looked up.
    if (row == nullptr || row->about.empty()) return {};
    return localized(row->about);
}

} // namespace quorl::studio
