/*
 * Supplies the instrument's built-in sounds as one constant table, each entry pairing a name and a
 * category with a list of parameter ids and values. The ids are plain strings, so the compiler
 * can't catch a misspelt one.
 */
#include "core/stock/fenra/Fenra.h"

namespace quorl::stock {

// Each preset names only what it changes: loading one first returns every value to its default.
const std::vector<Preset>& Fenra::presets() const {
    // A function-local static is built on the first call, under the language's own guard against
    // concurrent first calls. That call allocates, so it doesn't belong on the audio thread.
    // Spectrum values are positions in the choice order, 0 to 8, so reordering the spectra would
    // change these sounds. Where both name the same one, as 3 and 3 in Drawbar Organ, the morph
    // blends a spectrum with itself. A zero must be written out, like that preset's blur: an
    // omitted parameter takes its default instead.
    static const std::vector<Preset> list{
        {"Glass Choir", "Pad",
         {{"spectrum.a", 4}, {"spectrum.b", 7}, {"morph", 20}, {"morph.lfo", 40}, {"lfo.rate", 0.15}, {"detune", 30},
          {"blur", 35}, {"attack", 900}, {"decay", 2000}, {"sustain", 80}, {"release", 2500}},
         ""},
        {"Vowel Morph", "Pad",
         {{"spectrum.a", 4}, {"spectrum.b", 5}, {"morph.lfo", 80}, {"lfo.rate", 0.25}, {"detune", 15}, {"blur", 15},
          {"attack", 400}, {"sustain", 85}, {"release", 1500}},
         ""},
        {"Additive Strings", "Pad",
         {{"spectrum.a", 0}, {"spectrum.b", 2}, {"morph", 35}, {"tilt", -3}, {"detune", 45}, {"blur", 25},
          {"attack", 600}, {"decay", 1500}, {"sustain", 85}, {"release", 1200}},
         ""},
        {"Fenra Bell", "Keys",
         {{"spectrum.a", 6}, {"spectrum.b", 7}, {"morph", 30}, {"decaytilt", 60}, {"detune", 8}, {"attack", 1},
          {"decay", 4000}, {"sustain", 0}, {"release", 2500}},
         ""},
        {"Additive Piano", "Keys",
         {{"spectrum.a", 0}, {"spectrum.b", 2}, {"morph", 55}, {"stretch", 25}, {"decaytilt", 70}, {"tilt", -2},
          {"detune", 5}, {"attack", 1}, {"decay", 3500}, {"sustain", 0}, {"release", 500}, {"velocity", 80}},
         ""},
        {"Drawbar Organ", "Keys",
         {{"spectrum.a", 3}, {"spectrum.b", 3}, {"detune", 5}, {"blur", 0}, {"attack", 5}, {"sustain", 100},
          {"release", 80}},
         ""},
        {"Hollow Clarinet", "Lead",
         {{"spectrum.a", 1}, {"spectrum.b", 2}, {"morph", 30}, {"tilt", -4}, {"oddeven", 60}, {"attack", 40},
          {"sustain", 90}, {"release", 200}, {"voicemode", 2}, {"glide", 40}},
         ""},
        {"Spectral Sweep", "Motion",
         {{"spectrum.a", 0}, {"spectrum.b", 0}, {"comb", 80}, {"morph.lfo", 0}, {"tilt", -1}, {"detune", 20},
          {"attack", 200}, {"sustain", 90}, {"release", 1500}, {"comb.position", 30}},
         ""},
        {"Stretched Metal", "Motion",
         {{"spectrum.a", 0}, {"spectrum.b", 7}, {"morph", 50}, {"stretch", 80}, {"decaytilt", 40}, {"attack", 2},
          {"decay", 3000}, {"sustain", 20}, {"release", 2000}},
         ""},
        {"Pure Sub", "Bass",
         {{"spectrum.a", 8}, {"spectrum.b", 2}, {"morph", 15}, {"partials", 8}, {"attack", 3}, {"sustain", 95},
          {"release", 150}, {"voicemode", 1}},
         ""},
        {"Breathing Ah", "Pad",
         {{"spectrum.a", 4}, {"spectrum.b", 4}, {"morph.env", 0}, {"blur", 60}, {"detune", 35}, {"attack", 1200},
          {"sustain", 80}, {"release", 3000}},
         ""},
    };
    // Every instance hands out this same vector, and nothing alters it after construction, so
    // references to its entries hold until static destruction at exit.
    return list;
}

} // namespace quorl::stock
