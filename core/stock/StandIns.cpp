/*
 * Supplies devices that expose a full list of parameter keys but do no sound processing of their
 * own. Small helpers build each table in a fixed order, the constructors hand it with a role to
 * StandInDevice, and its process then either silences the buffers or leaves them untouched. A
 * parameter's place in its table follows from the order of the helper calls, so inserting a key
 * shifts every later one.
 */
#include "core/stock/StandIns.h"

#include <algorithm>
#include <initializer_list>
#include <string>

namespace quorl::stock {
namespace {

using Role = instrument::PluginProcessor::Role;

// The key doubles as the displayed name; the remaining fields keep Parameter's defaults.
Parameter row(std::string key) {
    Parameter parameter;
    // The name has to be copied before the key is moved from on the next line, or it could end up
    // empty.
    parameter.name = key;
    parameter.key = std::move(key);
    return parameter;
}

std::vector<Parameter> rows(std::initializer_list<std::string_view> keys) {
    std::vector<Parameter> table;
    table.reserve(keys.size());
    for (std::string_view key : keys) table.push_back(row(std::string(key)));
    return table;
}

// Appends to the table without a separator, so a prefix brings its own dot: "a." and "on" give
// "a.on".
void addFamily(std::vector<Parameter>& table, const std::string& prefix,
               std::initializer_list<std::string_view> suffixes) {
    for (std::string_view suffix : suffixes) table.push_back(row(prefix + std::string(suffix)));
}

std::vector<Parameter> tuneTable() {
    std::vector<Parameter> table = rows({"key", "scale", "target", "amount", "speed", "humanize", "flex", "transpose",
                                         "fine", "formant", "vibratorate", "vibratodepth", "vibratodelay", "lowest",
                                         "highest", "mix"});
    // The sixteen rows above put note0 to note11 at indices 16 to 27, and the three keys that
    // follow at 28 to 30.
    for (int pitchClass = 0; pitchClass < 12; ++pitchClass) table.push_back(row("note" + std::to_string(pitchClass)));
    for (const char* key : {"leeway", "latency", "style"}) table.push_back(row(key));
    return table;
}

// Edition 2 gets the first 120 rows and any other value gets all 520. The shorter table is an
// exact prefix of the longer one, so a shared key has the same index in both.
std::vector<Parameter> mavilTable(std::uint8_t edition) {
    std::vector<Parameter> table;
    // Three groups of twelve rows fill indices 0 to 35.
    for (const char* osc : {"a.", "b.", "c."})
        addFamily(table, osc, {"on", "engine", "level", "octave", "semi", "fine", "shape", "warp", "unison", "detune",
                               "spread", "pan"});
    for (const char* key : {"orbit", "sub", "subshape", "suboctave", "noise", "noisecolor", "drift", "filter", "cutoff",
                            "resonance", "heat", "keytrack", "fenvamount", "fvelocity", "vowel", "glow"})
        table.push_back(row(key));
    for (const char* envelope : {"amp.", "fenv.", "menv."}) addFamily(table, envelope, {"attack", "decay", "sustain", "release"});
    addFamily(table, "lfo1.", {"shape", "rate", "sync", "delay", "mode"});
    table.push_back(row("vibrato"));
    addFamily(table, "lfo2.", {"shape", "rate", "sync", "delay", "mode"});
    // Slots count from 1, so the keys run from "mod1.source" to "mod8.amount". The sixteen slots
    // further down use "lmod" and so never collide with these.
    for (int slot = 1; slot <= 8; ++slot) addFamily(table, "mod" + std::to_string(slot) + ".", {"source", "dest", "amount"});
    for (const char* key : {"voice.mode", "voice.poly", "voice.glide", "voice.bend", "voice.velocity", "arp.on",
                            "arp.mode", "arp.rate", "arp.octaves", "arp.gate", "arp.swing", "arp.latch", "fx.ensemble",
                            "fx.trails", "fx.trailsnote", "fx.trailsfeedback", "fx.halo", "fx.halosize",
                            "fx.halodecay", "fx.span", "volume"})
        table.push_back(row(key));
    // A row meant for both editions has to be added above this return. Doing so moves the index of
    // every row after it, in the longer table too.
    if (edition == 2) return table;

    for (const char* key : {"model", "quality", "mpe", "mpe.bend", "human.pitch", "human.level", "human.tone",
                            "releasevelocity", "pm.depth", "body.on", "body.material", "body.tune", "body.decay",
                            "body.mix", "body.strike", "body.excite"})
        table.push_back(row(key));
    for (const char* filter : {"f1.", "f2."})
        addFamily(table, filter, {"type", "cutoff", "resonance", "drive", "keytrack", "env", "velocity"});
    table.push_back(row("filter.routing"));
    for (const char* envelope : {"menv1.", "menv2."}) addFamily(table, envelope, {"attack", "decay", "sustain", "release"});
    addFamily(table, "lfo3.", {"shape", "rate", "sync", "delay", "mode"});
    for (int macro = 1; macro <= 8; ++macro) table.push_back(row("macro" + std::to_string(macro)));
    for (int slot = 1; slot <= 16; ++slot) addFamily(table, "lmod" + std::to_string(slot) + ".", {"source", "dest", "amount"});
    const std::string operators = "abcdef";
    // The target is the outer loop, so the 36 rows are grouped by target: "pm.a.a" to "pm.a.f"
    // come first, at indices 220 to 225, then "pm.b.a". Pairs of a letter with itself are
    // included. The leading std::string makes each + append the character instead of adding
    // numbers.
    for (char target : operators)
        for (char source : operators) table.push_back(row(std::string("pm.") + target + "." + source));
    for (char op : operators) {
        const std::string prefix = std::string("op.") + op + ".";
        // Each letter takes 44 rows in one run, these 26 and then six stages of three, so the
        // first row of "op.b." lies 44 after that of "op.a.", which is at 256.
        addFamily(table, prefix, {"on", "wave", "shape", "balance", "ratio", "ratiofine", "detune", "fixed", "hz", "level",
                                  "out", "pan", "velocity", "velcurve", "keybreak", "keyleft", "keyright", "phase", "ring",
                                  "ringamount", "env.stages", "env.sustain", "env.loop", "env.release", "env.veltime",
                                  "env.keytime"});
        // Stages also count from 1 and extend the same prefix, giving keys such as
        // "op.a.env.1.time".
        for (int stage = 1; stage <= 6; ++stage)
            addFamily(table, prefix + "env." + std::to_string(stage) + ".", {"time", "level", "curve"});
    }
    return table;
}

} // namespace

StandInDevice::StandInDevice(Role role, std::vector<Parameter> table) : Device(std::move(table)), role_(role) {}

void StandInDevice::process(std::span<const instrument::MidiEvent>, float* left, float* right,
                            std::uint32_t frames) noexcept {
    // Effects return with the buffers as they came, so the input passes through unchanged.
    // Instruments go on to overwrite them with zeros, which keeps old buffer contents from being
    // heard.
    if (role_ != Role::Instrument) return;
    // Each channel is checked on its own, so one may be null while the other is still cleared;
    // zero frames write nothing.
    if (left) std::fill(left, left + frames, 0.0f);
    if (right) std::fill(right, right + frames, 0.0f);
}

// This order puts "mix" at 0, "size" at 2 and "decay" at 3, the indices through which the
// synthesiser sets its reverb.
Reverb::Reverb()
    : StandInDevice(Role::AudioEffect,
                    rows({"mix", "predelay", "size", "decay", "diffusion", "damping", "bass", "crossover", "early",
                          "earlysize", "modrate", "moddepth", "width", "lowcut", "highcut", "ducking", "freeze"})) {}
Delay::Delay()
    : StandInDevice(Role::AudioEffect,
                    rows({"mix", "mode", "sync", "note", "time", "offset", "feedback", "lowcut", "highcut", "drive", "wow",
                          "flutter", "diffusion", "ducking", "width"})) {}
Tape::Tape()
    : StandInDevice(Role::AudioEffect,
                    rows({"speed", "drive", "bias", "bump", "wow", "flutter", "hiss", "age", "width", "mix", "output"})) {}
Cloud::Cloud()
    : StandInDevice(Role::AudioEffect,
                    rows({"position", "spray", "size", "density", "pitch", "pitchspread", "intervals", "reverse", "shape",
                          "spread", "feedback", "freeze", "tone", "mix", "output"})) {}
Tune::Tune() : StandInDevice(Role::AudioEffect, tuneTable()) {}
// The instrument role makes process write silence here, where the effects above let their input
// through.
Tovin::Tovin()
    : StandInDevice(Role::Instrument,
                    rows({"ratio", "modshape", "index", "am", "order", "timbre", "symmetry", "lpgmode", "response",
                          "resonance", "brightness", "ping", "attack", "decay", "sustain", "release", "envtimbre",
                          "envindex", "randomrate", "randomtimbre", "randompitch", "voicemode", "voices", "glide",
                          "velocity", "volume"})) {}
Fenra::Fenra()
    : StandInDevice(Role::Instrument,
                    rows({"spectrum.a", "spectrum.b", "morph", "morph.env", "morph.lfo", "lfo.rate", "partials", "tilt",
                          "oddeven", "stretch", "detune", "blur", "comb", "comb.position", "decaytilt", "attack", "decay",
                          "sustain", "release", "voicemode", "glide", "velocity", "volume"})) {}
// The table is built from the constructor's argument because the base class is initialised before
// edition_ holds a value.
Mavil::Mavil(std::uint8_t edition) : StandInDevice(Role::Instrument, mavilTable(edition)), edition_(edition) {}

} // namespace quorl::stock
