/*
 * Builds the table of Vardel settings, one row each with key, name, unit, group, range, default
 * and scale, plus choice names for many stepped ones. The public function appends its sections in
 * a fixed order, from general and body settings through filters, envelopes, LFO, macros,
 * modulation slots and the phase-modulation matrix, then has addOperator append the six operators.
 * A row's position comes only from the order of the calls, and the engine reads device values by
 * index, so inserting or moving a row shifts those behind it. No state is kept between calls.
 */
#include "core/stock/mavil/VardelParameters.h"

#include <array>
#include <charconv>
#include <string>
#include <string_view>

#include "core/stock/ParameterRow.h"
#include "core/stock/mavil/Choices.h"

namespace quorl::stock::mavil {
namespace {

using Scale = Parameter::Scale;
using Texts = std::vector<std::string>;

constexpr Scale kLinear = Scale::Linear;
// Rows on this scale have a minimum above zero, since zero has no finite logarithm. Ranges that
// include zero, such as the LFO 3 delay, are linear or stepped.
constexpr Scale kLog = Scale::Logarithmic;
constexpr Scale kSteps = Scale::Steps;

// The shortest general form of a ratio ("0.25", "1", "32"), as the editor shows it.
Texts ratioTexts() {
    Texts texts;
    texts.reserve(ratioSteps.size());
    for (double ratio : ratioSteps) {
        // The shortest form of a double needs at most 24 characters, so the conversion cannot run
        // out of room and its error code is not read. to_chars writes no terminator, which is why
        // the string is built from the range ending at result.ptr.
        char digits[32];
        const auto result = std::to_chars(digits, digits + sizeof digits, ratio, std::chars_format::general);
        texts.emplace_back(digits, result.ptr);
    }
    return texts;
}

// Appends 44 rows: 20 for the oscillator, level and ring settings, 6 for the whole envelope and 3
// for each of its 6 stages. op runs from 0 to 5, giving a to f in the keys and A to F in the
// group. Row r of an operator lands at 136 + 44 op + r, so the ratio (r = 4) of operator B is row
// 184.
void addOperator(std::vector<Parameter>& table, int op, const Texts& offOn, const Texts& ratios) {
    const char letter = static_cast<char>('a' + op);
    const std::string prefix = std::string("op.") + letter + ".";
    const std::string group = std::string("Operator ") + static_cast<char>('A' + op);
    // Operator A alone starts switched on with Out at 100 %; the others start off with Out at 0.
    const bool first = op == 0;
    auto add = [&](std::string_view suffix, std::string name, std::string unit, double minimum, double maximum,
                   double defaultValue, Scale scale = kLinear, Texts choices = {}) {
        // The choices arrive by value, so moving them here empties only this call's copy, and the
        // caller's shared lists can be used again for the next row.
        table.push_back(parameterRow(prefix + std::string(suffix), std::move(name), std::move(unit), group, minimum,
                                     maximum, defaultValue, scale, std::move(choices)));
    };
    add("on", "On", "", 0, 1, first ? 1 : 0, kSteps, offOn);
    add("wave", "Wave", "", 0, 3, 0, kSteps, {"Sine", "Analog", "Harmonic", "Noise"});
    add("shape", "Shape", "%", 0, 100, 50);
    add("balance", "Balance", "%", 0, 100, 50);
    // The value is an index into ratioSteps, not the ratio itself. The upper bound 24 is written
    // by hand while the texts follow the array, so a change to the array's length needs a matching
    // change here.
    add("ratio", "Ratio", "\xC3\x97", 0, 24, 3, kSteps, ratios);
    add("ratiofine", "Ratio Fine", "%", -50, 50, 0);
    add("detune", "Detune", "ct", -100, 100, 0);
    add("fixed", "Fixed", "", 0, 1, 0, kSteps, offOn);
    add("hz", "Frequency", "Hz", 1, 20000, 440, kLog);
    add("level", "Level", "%", 0, 100, 100);
    add("out", "Out", "%", 0, 100, first ? 100 : 0);
    add("pan", "Pan", "%", -100, 100, 0);
    add("velocity", "Velocity", "%", 0, 100, 50);
    add("velcurve", "Velocity Curve", "%", -100, 100, 0);
    add("keybreak", "Key Break", "", 0, 127, 60, kSteps);
    add("keyleft", "Key Left", "dB/oct", -12, 12, 0);
    add("keyright", "Key Right", "dB/oct", -12, 12, 0);
    add("phase", "Phase", "", 0, 1, 1, kSteps, {"Free", "Reset"});
    add("ring", "Ring By", "", 0, 6, 0, kSteps, {"None", "A", "B", "C", "D", "E", "F"});
    add("ringamount", "Ring", "%", 0, 100, 0);
    add("env.stages", "Stages", "", 1, 6, 2, kSteps);
    // Stages count from 1 here because 0 means none, whereas the engine's OperatorEnvelope counts
    // from 0.
    add("env.sustain", "Sustain Stage", "", 0, 6, 2, kSteps, {"None", "1", "2", "3", "4", "5", "6"});
    add("env.loop", "Loop From", "", 0, 6, 0, kSteps, {"Off", "1", "2", "3", "4", "5", "6"});
    add("env.release", "Release", "ms", 1, 20000, 300, kLog);
    add("env.veltime", "Velocity \xE2\x86\x92 Time", "%", -100, 100, 0);
    add("env.keytime", "Key \xE2\x86\x92 Time", "%", -100, 100, 0);
    // With the defaults of two stages and sustain stage 2, only the first two entries matter: 5 ms
    // to 100 %, then 300 ms to 70 %. The rest are starting values for when Stages is raised.
    constexpr std::array<double, 6> times{5, 300, 600, 900, 1200, 1500};
    constexpr std::array<double, 6> levels{100, 70, 50, 30, 15, 0};
    for (int stage = 1; stage <= 6; ++stage) {
        const std::string number = std::to_string(stage);
        const std::string env = "env." + number + ".";
        add(env + "time", "Stage " + number + " Time", "ms", 0.5, 20000, times[stage - 1], kLog);
        add(env + "level", "Stage " + number + " Level", "%", 0, 100, levels[stage - 1]);
        add(env + "curve", "Stage " + number + " Curve", "%", -100, 100, stage == 1 ? 0 : 50);
    }
}

} // namespace

std::vector<Parameter> vardelParameters() {
    std::vector<Parameter> table;
    // The exact row count: 136 rows before the operators plus 6 times 44. Further rows would still
    // fit, at the cost of a reallocation.
    table.reserve(400);
    const Texts offOn{"Off", "On"};
    auto add = [&](std::string key, std::string name, std::string unit, std::string group, double minimum,
                   double maximum, double defaultValue, Scale scale = kLinear, Texts choices = {}) {
        table.push_back(parameterRow(std::move(key), std::move(name), std::move(unit), std::move(group), minimum,
                                     maximum, defaultValue, scale, std::move(choices)));
    };

    add("model", "Model", "", "Vardel", 0, 1, 1, kSteps, {"Classic", "Vardel"});
    add("quality", "Quality", "", "Vardel", 0, 2, 1, kSteps, {"Eco", "Good", "Best"});
    add("mpe", "MPE", "", "Expression", 0, 1, 0, kSteps, offOn);
    add("mpe.bend", "MPE Bend Range", "st", "Expression", 0, 96, 48, kSteps);
    add("human.pitch", "Humanize Pitch", "ct", "Expression", 0, 50, 0);
    add("human.level", "Humanize Level", "dB", "Expression", 0, 6, 0);
    add("human.tone", "Humanize Tone", "%", "Expression", 0, 100, 0);
    add("releasevelocity", "Release Velocity", "%", "Expression", -100, 100, 0);
    add("pm.depth", "Modulation Depth", "%", "Matrix", 0, 200, 100);
    add("body.on", "Body", "", "Body", 0, 1, 0, kSteps, offOn);
    add("body.material", "Material", "%", "Body", 0, 100, 0);
    add("body.tune", "Tune", "st", "Body", -24, 24, 0);
    add("body.decay", "Decay", "%", "Body", 0, 100, 40);
    add("body.mix", "Mix", "%", "Body", 0, 100, 50);
    add("body.strike", "Strike", "%", "Body", 0, 100, 50);
    add("body.excite", "Excited By", "", "Body", 0, 2, 0, kSteps, {"Operators", "Strike", "Both"});

    // The order is the filter type code that filterValues and runFilter switch on, from 0 Off to 6
    // Ladder, so reordering the names would put labels on the wrong filters.
    const Texts filterTypes{"Off", "Low Pass 24", "Low Pass 12", "High Pass", "Band Pass", "Notch", "Ladder"};
    for (const char* filter : {"1", "2"}) {
        const std::string prefix = std::string("f") + filter + ".";
        const std::string group = std::string("Filter ") + filter;
        add(prefix + "type", "Type", "", group, 0, 6, 0, kSteps, filterTypes);
        // filterValues limits the cutoff again after modulation, also to 0.45 of the rendering
        // rate: at 44100 Hz the top is 19845 Hz, not 20000.
        add(prefix + "cutoff", "Cutoff", "Hz", group, 20, 20000, 8000, kLog);
        add(prefix + "resonance", "Resonance", "%", group, 0, 100, 15);
        add(prefix + "drive", "Drive", "%", group, 0, 100, 0);
        add(prefix + "keytrack", "Key Tracking", "%", group, 0, 100, 40);
        add(prefix + "env", "Mod Env 1", "%", group, -100, 100, 0);
        add(prefix + "velocity", "Velocity", "%", group, 0, 100, 0);
    }
    add("filter.routing", "Routing", "", "Filters", 0, 1, 0, kSteps, {"Series", "Parallel"});

    for (const char* envelope : {"1", "2"}) {
        const std::string prefix = std::string("menv") + envelope + ".";
        const std::string group = std::string("Mod Env ") + envelope;
        add(prefix + "attack", "Attack", "ms", group, 0.5, 10000, 1, kLog);
        add(prefix + "decay", "Decay", "ms", group, 1, 10000, 300, kLog);
        add(prefix + "sustain", "Sustain", "%", group, 0, 100, 0);
        add(prefix + "release", "Release", "ms", group, 1, 20000, 300, kLog);
    }

    add("lfo3.shape", "Shape", "", "LFO 3", 0, 5, 0, kSteps,
        {"Sine", "Triangle", "Saw", "Square", "Sample & Hold", "Smooth Random"});
    add("lfo3.rate", "Rate", "Hz", "LFO 3", 0.01, 40, 2, kLog);
    add("lfo3.sync", "Sync", "", "LFO 3", 0, 13, 0, kSteps, lfoSyncNames());
    add("lfo3.delay", "Delay", "ms", "LFO 3", 0, 5000, 0);
    add("lfo3.mode", "Mode", "", "LFO 3", 0, 1, 0, kSteps, {"Per Note", "Free"});

    for (int macro = 1; macro <= 8; ++macro)
        add("macro" + std::to_string(macro), "Macro " + std::to_string(macro), "%", "Macros", 0, 100, 0);

    // Thirteen fixed names and eight macros give indices 0 to 20, the range of the source rows
    // below. Macro 1 is 13.
    Texts sources{"None",      "LFO 1",      "LFO 2", "LFO 3",    "Mod Env 1", "Mod Env 2", "Velocity",
                  "Key",       "Mod Wheel",  "Aftertouch", "Pressure", "Slide", "Random"};
    for (int macro = 1; macro <= 8; ++macro) sources.push_back("Macro " + std::to_string(macro));
    // Pitch is 0, operator levels are 1 to 6, operator pitches 7 to 12 and the names after them 13
    // to 26. A name inserted in the middle would change the meaning of the values behind it.
    Texts destinations{"Pitch"};
    for (char op = 'A'; op <= 'F'; ++op) destinations.push_back(std::string("Op ") + op + " Level");
    for (char op = 'A'; op <= 'F'; ++op) destinations.push_back(std::string("Op ") + op + " Pitch");
    for (const char* text : {"Modulation Depth", "Filter 1 Cutoff", "Filter 1 Resonance", "Filter 2 Cutoff",
                             "Filter 2 Resonance", "Drive", "Body Mix", "Body Decay", "Pan", "Amp", "LFO 1 Rate",
                             "LFO 2 Rate", "LFO 3 Rate", "Envelope Time"})
        destinations.emplace_back(text);
    // The destinations have no None entry, so a default slot points at Pitch and is left
    // unassigned by its source None and amount 0.
    for (int slot = 1; slot <= 16; ++slot) {
        const std::string prefix = "lmod" + std::to_string(slot) + ".";
        const std::string group = "Modulation " + std::to_string(slot);
        add(prefix + "source", "Source", "", group, 0, 20, 0, kSteps, sources);
        add(prefix + "dest", "Destination", "", group, 0, 26, 0, kSteps, destinations);
        add(prefix + "amount", "Amount", "%", group, -100, 100, 0);
    }

    // Keys name the target first, display names the source first: pm.b.a is shown as A into B, and
    // pm.a.a as A Feedback. The outer loop walks the targets, so each target's six sources lie
    // side by side.
    for (char target = 'a'; target <= 'f'; ++target)
        for (char source = 'a'; source <= 'f'; ++source) {
            const char upperTarget = static_cast<char>(target - 'a' + 'A');
            const char upperSource = static_cast<char>(source - 'a' + 'A');
            std::string name = target == source ? std::string(1, upperTarget) + " Feedback"
                                                : std::string(1, upperSource) + " \xE2\x86\x92 " + upperTarget;
            add(std::string("pm.") + target + "." + source, std::move(name), "%", "Matrix", 0, 100, 0);
        }

    // Formatted once and shared by all six operators, whose rows come last.
    const Texts ratios = ratioTexts();
    for (int op = 0; op < 6; ++op) addOperator(table, op, offOn, ratios);
    return table;
}

} // namespace quorl::stock::mavil
