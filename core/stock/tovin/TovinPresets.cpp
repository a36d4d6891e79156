/*
 * Defines the instrument's built-in sounds as one constant table and hands it out by reference. An
 * entry carries a name, a category, a list of parameter ids with numeric values, and a final
 * string. The entries fall into two kinds by how they shape a note: those with "ping" at 1 set
 * "response" and leave attack, decay, sustain and release alone, while those with "ping" at 0 set
 * at least "sustain" and "release". The ids are plain strings that the compiler does not check, so
 * a mistyped one still builds.
 */
#include "core/stock/tovin/Tovin.h"

namespace quorl::stock {

// Each preset names only what it changes (loading one first returns every value to its
// default) and sets "ping" explicitly.
const std::vector<Preset>& Tovin::presets() const {
    // Built on the first call and kept until the program ends; the language makes this
    // construction happen once even when several threads arrive together. It allocates memory,
    // which later calls do not.
    static const std::vector<Preset> list{
        {"Pinged Bongo", "Percussive",
         {{"ratio", 2}, {"index", 25}, {"timbre", 25}, {"ping", 1}, {"response", 30}, {"brightness", 55},
          {"resonance", 25}},
         ""},
        {"Wooden Mallet", "Percussive",
         {{"ratio", 3.5}, {"index", 15}, {"order", 40}, {"timbre", 15}, {"ping", 1}, {"response", 45},
          {"brightness", 60}},
         ""},
        {"West Coast Pluck", "Percussive",
         {{"ratio", 2}, {"index", 40}, {"timbre", 45}, {"symmetry", 15}, {"ping", 1}, {"response", 55},
          {"brightness", 75}, {"envtimbre", 60}},
         ""},
        {"Gamelan", "Percussive",
         {{"ratio", 2.76}, {"index", 35}, {"timbre", 20}, {"ping", 1}, {"response", 85}, {"brightness", 85},
          {"resonance", 10}},
         ""},
        {"Kalimba Ping", "Percussive",
         {{"ratio", 5.4}, {"index", 10}, {"timbre", 10}, {"ping", 1}, {"response", 50}, {"brightness", 65},
          {"velocity", 40}},
         ""},
        {"Folded Bass", "Bass",
         {{"ratio", 1}, {"index", 30}, {"timbre", 55}, {"symmetry", 20}, {"ping", 0}, {"attack", 2}, {"decay", 400},
          {"sustain", 70}, {"release", 150}, {"lpgmode", 2}, {"brightness", 35}, {"voicemode", 2}, {"glide", 60}},
         ""},
        {"Growl Bass", "Bass",
         {{"ratio", 0.5}, {"index", 55}, {"modshape", 80}, {"timbre", 70}, {"symmetry", 35}, {"ping", 0},
          {"sustain", 80}, {"release", 120}, {"envtimbre", 50}, {"brightness", 45}, {"voicemode", 1}},
         ""},
        {"Rubber Lead", "Lead",
         {{"ratio", 2}, {"index", 35}, {"timbre", 50}, {"ping", 0}, {"attack", 15}, {"sustain", 85}, {"release", 250},
          {"randompitch", 15}, {"randomtimbre", 25}, {"voicemode", 2}, {"glide", 90}, {"brightness", 70}},
         ""},
        {"Breathing Pad", "Pad",
         {{"ratio", 1.01}, {"index", 15}, {"timbre", 25}, {"ping", 0}, {"attack", 900}, {"decay", 2000},
          {"sustain", 75}, {"release", 2500}, {"response", 80}, {"randomtimbre", 40}, {"randomrate", 0.4},
          {"brightness", 45}},
         ""},
        {"Drone Fold", "Pad",
         {{"ratio", 0.5}, {"index", 20}, {"timbre", 60}, {"symmetry", 30}, {"ping", 0}, {"attack", 2000},
          {"sustain", 100}, {"release", 4000}, {"randomtimbre", 70}, {"randomrate", 0.2}, {"randompitch", 5},
          {"brightness", 40}},
         ""},
        {"Metallic Bell", "Keys",
         {{"ratio", 3.14}, {"index", 60}, {"timbre", 30}, {"ping", 1}, {"response", 90}, {"brightness", 95}},
         ""},
        {"Soft Keys", "Keys",
         {{"ratio", 1}, {"index", 10}, {"order", 20}, {"timbre", 12}, {"ping", 0}, {"attack", 4}, {"decay", 1200},
          {"sustain", 30}, {"release", 500}, {"response", 35}, {"brightness", 50}},
         ""},
    };
    // The reference stays valid after the call, and every caller sees the same entries in the same
    // order.
    return list;
}

} // namespace quorl::stock
