/*
 * Builds the stock sounds of the operator engine from compact recipes. Helper functions such as
 * tines() or pad() fill a Patch with keyed values, and the recipes then adjust it through chained
 * setters, where a later set replaces an earlier one. finish() turns each Patch into a Preset: it
 * corrects the volume, fills unset parameters with their defaults, and prints four transformed
 * copies of the values as the text for the explore corners. vardelPresets() runs the recipes in
 * list order, collects the tags in a local map, and hands that map to sealTags() only after the
 * last sound. The parameter list and the loudness table are shared by every build and are never
 * destroyed.
 */
#include "core/stock/mavil/presets/VardelPresets.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/stock/mavil/VardelParameters.h"

// The recipes' own namespace keeps their short names apart from the other sources compiled with
// this one.
namespace quorl::stock::recipes {
namespace {

// Op and ratio numbers are indices: operator 0 is "a", ratio step 3 is 1:1, wave 0 is Sine.
struct Point {
    // Stage length, on the same scale that transform() clamps to 0.5 to 20000 for the corners.
    double time;
    double level;
    // The recipes use 0 or -10 on the first stage and 0 to 70 on the second.
    double curve;
};

// Sources and destinations of the modulation slots the recipes use.
enum Source { kLfo2 = 2, kModEnv2 = 5, kVelocity = 6, kModWheel = 8, kPressure = 10, kSlide = 11, kRandom = 12,
              // Counting on from 13, kMacro5 is 17. Both enums are unscoped so that route() can
              // take them as plain ints along with sums such as B + 1. Nothing catches swapped
              // arguments: kMacro1 and kDepth are both 13.
              kMacro1 = 13, kMacro2, kMacro3, kMacro4, kMacro5 };
// Operator levels are 1 to 6 (operator index + 1).
enum Dest { kPitch = 0, kDepth = 13, kCutoff = 14, kResonance = 15, kDrive = 18, kBodyMix = 19, kBodyDecay = 20,
            kAmp = 22, kLfo2Rate = 24, kEnvTime = 26 };

// A sound under construction: its values by key, in the order each key was first set.
struct Patch {
    // Category and name together form the key for both the loudness table and the tag table, so
    // renaming a sound here without its table entry loses its level correction.
    std::string category;
    std::string name;
    std::string tags;
    // Keys are unique because set() overwrites in place. finish() moves this list into the Preset
    // as it stands, so it holds just the keys a recipe touched, not every parameter.
    std::vector<std::pair<std::string, double>> values;
    std::array<std::string, 8> macroNames;
    // Number of modulation slots used so far; the next route goes to slot routeCount + 1.
    int routeCount = 0;
    // Starting volume in dB, to which finish() adds the calibration offset.
    double volume = -4.0;

    // Sets the baseline each recipe starts from: no halo, no LFO 1 delay and a filter opened to
    // 16000 without resonance or key tracking. Because these keys are set first, they also come
    // first in the finished values.
    Patch(std::string c, std::string n, std::string t)
        : category(std::move(c)), name(std::move(n)), tags(std::move(t)) {
        set("model", 1).set("fx.halo", 0).set("lfo1.delay", 0).set("f1.type", 2);
        set("f1.cutoff", 16000).set("f1.resonance", 0).set("f1.keytrack", 0);
    }

    // Overwrites the value if the key is present, keeping its position, and appends it otherwise.
    // This lets a recipe call a helper and then correct single values of its result.
    Patch& set(const std::string& key, double value) {
        for (auto& [k, v] : values) {
            if (k == key) {
                v = value;
                return *this;
            }
        }
        values.emplace_back(key, value);
        return *this;
    }
    // Builds an operator's key from its index: operator 1 with suffix "ratio" gives "op.b.ratio".
    // CornerText relies on this layout, with the letter at position 3 and a dot at position 4.
    static std::string opKey(int op, std::string_view suffix) {
        std::string key = "op.";
        key += static_cast<char>('a' + op);
        key += '.';
        key += suffix;
        return key;
    }
    Patch& set(int op, std::string_view suffix, double value) { return set(opKey(op, suffix), value); }
    // Switches an operator on and sets its basic tone. It leaves level, shape, detune and velocity
    // alone, so calling it again on the same operator keeps those. An out of 0 is how the recipes
    // make an operator that is heard only through pm().
    Patch& op(int op, int ratio, double out, int wave) {
        return set(op, "on", 1).set(op, "ratio", ratio).set(op, "out", out).set(op, "wave", wave);
    }
    // Writes an envelope with one stage per point. The recipes pass sustain 0 when the last level
    // is 0, and 2 when the second stage ends at a level to hold. A second call with fewer points
    // lowers env.stages but leaves the keys of the higher stages in the list.
    Patch& env(int op, std::vector<Point> points, int sustain, double release) {
        set(op, "env.stages", static_cast<double>(points.size()));
        set(op, "env.sustain", sustain);
        set(op, "env.release", release);
        // Stages are numbered from 1, giving keys such as "op.a.env.1.time". transform() looks for
        // ".1.time" to scale the attack apart from the later stages, so this numbering must not
        // change alone.
        for (std::size_t i = 0; i < points.size(); ++i) {
            const std::string stage = "env." + std::to_string(i + 1) + ".";
            set(op, stage + "time", points[i].time);
            set(op, stage + "level", points[i].level);
            set(op, stage + "curve", points[i].curve);
        }
        return *this;
    }
    // The target comes first: pm(A, B, 42) sets "pm.a.b" to 42, meaning B modulates A. With target
    // and source equal, the operator feeds back into itself.
    Patch& pm(int target, int source, double amount) {
        std::string key = "pm.";
        key += static_cast<char>('a' + target);
        key += '.';
        key += static_cast<char>('a' + source);
        return set(key, amount);
    }
    // Replaces all four basic filter values at once. The envelope amount and drive of the filter
    // stay as they were, so a helper's f1.env survives a recipe's own filter() call.
    Patch& filter(int type, double cutoff, double resonance, double keytrack) {
        return set("f1.type", type).set("f1.cutoff", cutoff).set("f1.resonance", resonance).set("f1.keytrack", keytrack);
    }
    Patch& space(double halo, double size, double decay) {
        return set("fx.halo", halo).set("fx.halosize", size).set("fx.halodecay", decay);
    }
    // A 17th slot does not exist: the route is dropped.
    Patch& route(int source, int dest, double amount) {
        // Checked before counting, so routeCount never passes 16 and further calls change nothing.
        // Order therefore decides which routes survive. The fullest helper, drawbars(), uses 14
        // slots, which leaves two for a recipe to add.
        if (routeCount >= 16) return *this;
        ++routeCount;
        const std::string slot = "lmod" + std::to_string(routeCount);
        // Slots are never merged: two routes with the same source and destination take two slots,
        // unlike values written through set().
        return set(slot + ".source", source).set(slot + ".dest", dest).set(slot + ".amount", amount);
    }
    Patch& macro(int number, std::string text) {
        // The number runs from 1 to 8; there is no range check, so 0 or 9 would index outside the
        // array.
        macroNames[static_cast<std::size_t>(number - 1)] = std::move(text);
        return *this;
    }
    // The common performance and macro wiring; `op` is the operator the "Character" macro opens.
    Patch& expression(int op, int wheelDest, double wheelAmount, int pressureDest, double pressureAmount) {
        route(kModWheel, wheelDest, wheelAmount);
        // The wheel reaches depth and cutoff in every sound, but the caller's own amount wins:
        // with wheelDest kDepth at 70, this line is skipped rather than adding another 50.
        if (wheelDest != kDepth) route(kModWheel, kDepth, 50);
        if (wheelDest != kCutoff) route(kModWheel, kCutoff, 30);
        route(kPressure, pressureDest, pressureAmount);
        macro(1, "Brightness").route(kMacro1, kDepth, 60).route(kMacro1, kCutoff, 40);
        macro(2, "Decay").route(kMacro2, kEnvTime, 60);
        macro(3, "Tone").route(kMacro3, kCutoff, -50);
        // Takes an operator index but routes to its level, hence the + 1: operator D, index 3, is
        // destination 4.
        macro(4, "Character").route(kMacro4, op + 1, 100).route(kMacro4, kDepth, 40).route(kMacro4, kResonance, 45);
        return *this;
    }
};

// Operator indices, as op(), env() and pm() expect them. As a route destination the same operator
// needs + 1, because destination 0 is pitch.
constexpr int A = 0, B = 1, C = 2, D = 3, E = 4, F = 5;
constexpr int kSine = 0, kAnalog = 1, kHarmonic = 2, kNoise = 3;

// ---- Keys, organ, mallets and plucked -------------------------------------------------------

Patch tines(const char* name, const char* tags, double bell, double warmth, double decay, double ensemble) {
    Patch p("Keys", name, tags);
    p.op(A, 3, 100, kSine).env(A, {{2, 100, 0}, {decay * 1000, 0, 70}}, 0, 450).set(A, "env.keytime", 35);
    p.op(B, 3, 0, kSine).set(B, "velocity", 85).set(B, "level", warmth);
    p.env(B, {{1, 100, 0}, {decay * 450, 25, 60}}, 2, 400);
    p.op(C, 3, 45, kSine).env(C, {{2, 100, 0}, {decay * 800, 0, 70}}, 0, 400).set(C, "detune", 4);
    p.op(D, 19, 0, kSine).set(D, "velocity", 95).set(D, "level", bell);
    p.env(D, {{2, 100, 0}, {90, 0, 70}}, 0, 60);
    p.pm(A, B, 42).pm(C, D, 55);
    p.set("fx.ensemble", ensemble).space(14, 60, 2.4).set("voice.poly", 16);
    p.expression(D, kDepth, 70, B + 1, 40);
    return p;
}

// B modulates A and fades faster than it, which gives a bright start and a plainer tail: with
// decay 2.6, A falls over 2600, C over 910 and B over 780. Category is an argument because keys
// and bass sounds use this recipe too.
Patch plucked(const char* category, const char* name, const char* tags, double brightness, double decay,
              int overtoneRatio, double overtone) {
    Patch p(category, name, tags);
    p.op(A, 3, 100, kSine).env(A, {{2, 100, 0}, {decay * 1000, 0, 70}}, 0, 250);
    p.set(A, "env.keytime", 40).set(A, "velocity", 60);
    p.op(B, 3, 0, kSine).set(B, "level", brightness).set(B, "velocity", 80);
    p.env(B, {{1, 100, 0}, {decay * 300, 10, 70}}, 2, 200);
    p.op(C, overtoneRatio, overtone, kSine).env(C, {{2, 100, 0}, {decay * 350, 0, 70}}, 0, 150);
    // The small feedback on A is a starting value; a recipe that calls pm(A, A, ...) afterwards
    // replaces it.
    p.pm(A, B, 48).pm(A, A, 10);
    p.space(14, 60, 2.4);
    p.expression(C, kDepth, 30, B + 1, 30);
    return p;
}

// One operator makes a burst, 0.5 up and 40 down, that excites the body model, and the body does
// the ringing. So ring sets body.decay, not an envelope, and strike is the level of the burst. It
// does not use expression(): its macros act on strike level and body instead. It fills 11 slots.
Patch struck(const char* category, const char* name, const char* tags, double material, double ring, double strike,
             int strikeRatio) {
    Patch p(category, name, tags);
    p.op(A, strikeRatio, strike, kSine).env(A, {{0.5, 100, 0}, {40, 0, 70}}, 0, 30).set(A, "velocity", 70);
    p.set("body.on", 1).set("body.excite", 2).set("body.material", material).set("body.decay", ring);
    p.set("body.mix", 85).set("body.strike", 80);
    p.space(16, 60, 2.4);
    p.route(kVelocity, kBodyMix, 10).route(kModWheel, kBodyDecay, 40).route(kPressure, kAmp, 25);
    p.macro(1, "Hardness").route(kMacro1, A + 1, 60).route(kMacro1, kBodyMix, -20);
    p.macro(2, "Ring").route(kMacro2, kBodyDecay, 50);
    p.macro(3, "Tone").route(kMacro3, kCutoff, -50).route(kMacro3, A + 1, -30);
    p.macro(4, "Mallet").route(kMacro4, A + 1, 100).route(kMacro4, kEnvTime, 60).route(kMacro4, kBodyMix, -30);
    p.set("f1.type", 2).set("f1.cutoff", 14000).set("f1.keytrack", 30);
    return p;
}

// A to D are the four drawbars, at ratio steps 1, 3, 4 and 5, E is the percussion and F the key
// click. The recipe fills 14 modulation slots.
Patch drawbars(const char* name, const char* tags, std::array<double, 4> levels, double percussion, double click,
               double ensemble) {
    Patch p("Organ", name, tags);
    constexpr std::array<int, 4> ratios{1, 3, 4, 5};
    // All four drawbars are switched on, even one with level 0, so that the wheel and macro routes
    // to D have a running operator to act on. Drawbar Organ 888, for example, starts with D at 0.
    for (int op = A; op <= D; ++op) {
        const auto i = static_cast<std::size_t>(op);
        // Velocity is turned off for the drawbars themselves; playing strength reaches the sound
        // through the routes to percussion, click and drive below.
        p.op(op, ratios[i], levels[i], kSine).set(op, "velocity", 0).set(op, "phase", 0);
        p.env(op, {{4, 100, 0}, {10, 100, 0}}, 2, 60);
    }
    p.op(E, 7, percussion, kSine).set(E, "velocity", 40).env(E, {{2, 100, 0}, {450, 0, 70}}, 0, 60);
    p.op(F, 3, click, kNoise).set(F, "shape", 80).set(F, "velocity", 60);
    p.env(F, {{0.5, 100, 0}, {12, 0, 70}}, 0, 10);
    p.filter(2, 2400, 8, 60).set("f1.drive", 12).set("fx.ensemble", ensemble).space(12, 60, 2.4);
    p.route(kVelocity, E + 1, 80).route(kVelocity, F + 1, 80).route(kVelocity, kDrive, 35);
    p.route(kModWheel, D + 1, 100).route(kModWheel, kDrive, 35).route(kPressure, kDrive, 55);
    p.macro(1, "Brightness").route(kMacro1, kDrive, 45).route(kMacro1, D + 1, 60).route(kMacro1, kCutoff, 40);
    p.macro(2, "Percussion").route(kMacro2, E + 1, 100).route(kMacro2, kEnvTime, 40);
    p.macro(3, "Tone").route(kMacro3, kCutoff, -60);
    p.macro(4, "Click").route(kMacro4, F + 1, 100).route(kMacro4, kDrive, 40);
    return p;
}

// ---- Winds, strings, leads, pads and bass ---------------------------------------------------

Patch blown(const char* name, const char* tags, int wave, double shape, double balance, double breath,
            double vibrato, double attack) {
    Patch p("Winds", name, tags);
    const bool sine = wave == kSine;
    p.op(A, 3, 100, wave).set(A, "shape", shape).set(A, "balance", balance);
    p.env(A, {{attack, 100, -10}, {400, 85, 60}}, 2, 160).set(A, "velocity", 40);
    // With a sine wave, B is heard directly and also modulates A slightly. The other waves bring
    // their own overtones, so there B has out 0 and works as a modulator only.
    p.op(B, 5, sine ? 22 : 0, kSine).set(B, "level", 30);
    p.env(B, {{attack * 0.6, 100, -10}, {300, 60, 60}}, 2, 160);
    p.pm(A, B, sine ? 6 : 8);
    p.op(C, 3, breath, kNoise).set(C, "shape", 60);
    p.env(C, {{attack * 0.5, 100, 0}, {attack * 2, 35, 60}}, 2, 120);
    p.filter(2, sine ? 9000 : 5500, 8, 60);
    p.set("vibrato", vibrato).set("lfo1.rate", 5.2).set("lfo1.delay", 350);
    p.space(18, 60, 2.4);
    // For sine sounds the wheel raises the overtone operator B, for the others the breath operator
    // C. Neither is kDepth or kCutoff, so expression() uses 11 slots here.
    p.expression(C, sine ? B + 1 : C + 1, 100, kAmp, 30);
    return p;
}

// Three equal voices: B and C are detuned up and down by the same amount and panned to opposite
// sides. Their attacks are staggered so the group does not start as one: attack 130 gives 130 for
// A, 156 for B and 143 for C. A detune of 0 leaves all three at the same pitch, as the solo
// strings use it.
Patch bowed(const char* category, const char* name, const char* tags, double shape, double attack, double cutoff,
            double vibrato, double detune) {
    Patch p(category, name, tags);
    p.op(A, 3, 80, kAnalog).set(A, "shape", shape);
    p.env(A, {{attack, 100, -10}, {600, 90, 60}}, 2, 380).set(A, "velocity", 35);
    p.op(B, 3, 45, kAnalog).set(B, "shape", shape).set(B, "detune", detune).set(B, "pan", -40);
    p.env(B, {{attack * 1.2, 100, -10}, {600, 90, 60}}, 2, 420);
    p.op(C, 3, 45, kAnalog).set(C, "shape", shape).set(C, "detune", -detune).set(C, "pan", 40);
    p.env(C, {{attack * 1.1, 100, -10}, {600, 90, 60}}, 2, 400);
    // The filter envelope's attack follows the note's own attack, so a recipe that wants a
    // separate filter movement must set menv1.attack after this call.
    p.filter(2, cutoff, 12, 70).set("f1.env", 15).set("menv1.attack", attack).set("menv1.sustain", 60);
    p.set("vibrato", vibrato).set("lfo1.rate", 5.5).set("lfo1.delay", 300);
    p.space(24, 70, 2.8);
    p.expression(B, kCutoff, 40, kCutoff, 35);
    return p;
}

// A and a quieter, detuned C carry the sound, and B is heard only through its modulation of A; fm
// sets how strong that is. The category is always "Lead", so a sound for another group has to
// change it before finish() reads it.
Patch lead(const char* name, const char* tags, int wave, double shape, double fm, int modulatorRatio, double glide) {
    Patch p("Lead", name, tags);
    p.op(A, 3, 90, wave).set(A, "shape", shape);
    p.env(A, {{4, 100, -10}, {500, 85, 60}}, 2, 220).set(A, "velocity", 45);
    p.op(B, modulatorRatio, 0, kSine).set(B, "level", 70).env(B, {{2, 100, -10}, {700, 60, 60}}, 2, 220);
    p.op(C, 3, 35, wave).set(C, "shape", shape).set(C, "detune", 9);
    p.env(C, {{4, 100, -10}, {500, 85, 60}}, 2, 220);
    p.pm(A, B, fm);
    p.filter(1, 6000, 18, 60);
    p.set("voice.mode", 2).set("voice.glide", glide);
    p.set("vibrato", 8).set("lfo1.rate", 5.6).set("lfo1.delay", 400);
    p.space(15, 60, 2.4);
    p.set("fx.trails", 14).set("fx.trailsnote", 10);
    p.expression(C, kDepth, 30, kCutoff, 35);
    return p;
}

// A and B are a detuned, panned pair and C modulates both, a little less on B: fm 35 gives 28
// there. Attack drives nearly all the timing: 450 gives a release of 720 for A and B and a filter
// envelope attack of 900. With fm 0, as in a noise texture, both amounts are 0.
Patch pad(const char* category, const char* name, const char* tags, int wave, double shape, double attack,
          double fm, double cutoff, bool cycle) {
    Patch p(category, name, tags);
    p.op(A, 3, 70, wave).set(A, "shape", shape).set(A, "detune", -6).set(A, "pan", -35);
    p.env(A, {{attack, 100, -10}, {1200, 85, 60}}, 2, attack * 1.6);
    p.op(B, 3, 70, wave).set(B, "shape", shape).set(B, "detune", 6).set(B, "pan", 35);
    p.env(B, {{attack * 1.2, 100, -10}, {1200, 85, 60}}, 2, attack * 1.6);
    p.op(C, 5, 0, kSine).set(C, "level", 50);
    // With cycle, C's envelope loops between 100 and 20, so the modulation keeps moving under a
    // held note. Without it, C rises slower than A and then settles at 60.
    if (cycle) p.env(C, {{attack * 0.8, 100, 0}, {attack * 1.4, 20, 50}}, 2, attack);
    else p.env(C, {{attack * 1.5, 100, -10}, {2000, 60, 60}}, 2, attack);
    p.set(C, "env.loop", cycle ? 1 : 0);
    p.pm(A, C, fm).pm(B, C, fm * 0.8);
    p.filter(1, cutoff, 15, 30).set("f1.env", 20).set("menv1.attack", attack * 2).set("menv1.sustain", 50);
    p.route(kLfo2, kCutoff, 10).set("lfo2.rate", 0.15);
    p.space(40, 85, 4.5).set("fx.ensemble", 30).set("fx.span", 150);
    p.expression(C, kDepth, 40, kCutoff, 30);
    return p;
}

// C at ratio step 1 is the low layer under A, and B adds the bite at the start. Decay scales them
// all: 0.35 gives A 350, B 105, C 525 and the filter envelope 140, so the edge is gone first and
// the low layer lasts longest.
Patch bass(const char* name, const char* tags, int wave, double bite, double decay, double cutoff, bool legato) {
    Patch p("Bass", name, tags);
    p.op(A, 3, 100, wave).set(A, "shape", 50);
    p.env(A, {{2, 100, -10}, {decay * 1000, 70, 60}}, 2, 120).set(A, "velocity", 55);
    p.op(B, 3, 0, kSine).set(B, "level", bite).env(B, {{1, 100, 0}, {decay * 300, 15, 70}}, 2, 100);
    p.set(B, "velocity", 80);
    p.op(C, 1, 55, kSine).env(C, {{2, 100, -10}, {decay * 1500, 85, 60}}, 2, 120);
    p.pm(A, B, 50);
    p.filter(1, cutoff, 25, 40).set("f1.env", 35).set("menv1.decay", decay * 400);
    // Without legato no voice key is written, so the values list leaves voice mode and glide out.
    if (legato) p.set("voice.mode", 2).set("voice.glide", 40);
    p.expression(C, kCutoff, 35, kCutoff, 40);
    return p;
}

// ---- Finishing ------------------------------------------------------------------------------

// Level offsets in dB that bring each sound to a common loudness, by "category/name".
double calibration(const std::string& key) {
    // Never destroyed: a build on the start-up task may outlast the process's exit handlers.
    static const auto& table = *new std::map<std::string, double, std::less<>>{
        {"Keys/Tine Electric Piano", 2.72}, {"Keys/Suitcase Keys", 3.55}, {"Keys/Bright Tines", 3.44},
        {"Keys/Glass Keys", 2.12}, {"Keys/Barking Reed Keys", 2.04}, {"Keys/Funk Clav", 9.12},
        {"Keys/Harpsichord Court", 4.94}, {"Keys/Toy Piano", 14.65}, {"Keys/Celesta", 7.18},
        {"Keys/Dusty Tape Keys", 4.59}, {"Keys/Soft Felt Keys", 1.18}, {"Keys/Concert Grand Tones", 0.15},
        {"Organ/Drawbar Organ 888", 1.72}, {"Organ/Jazz Organ", 1.72}, {"Organ/Gospel Swell", 2.6},
        {"Organ/Church Principal", -0.96}, {"Organ/Reed Organ", 1}, {"Organ/Combo Organ", 1.1},
        {"Mallets/Concert Marimba", 6.91}, {"Mallets/Vibraphone", 0.91}, {"Mallets/Tubular Bell", 4.35},
        {"Mallets/Glockenspiel", 3.69}, {"Mallets/Kalimba", 10.68}, {"Mallets/Steel Pan", 4.5},
        {"Mallets/Woodblock Tap", 16}, {"Mallets/Crystal Bowl", -1.92}, {"Mallets/Gamelan Gong", 4.9},
        {"Bells/Church Bell", 3.91}, {"Bells/Music Box", 9.88}, {"Bells/Chime Tree", 4.26},
        {"Bells/Ice Bell", 4.25}, {"Bells/Bronze Gong", 2.18}, {"Bells/Handbell Choir", 6.16},
        {"Plucked/Nylon Guitar", 3.94}, {"Plucked/Concert Harp", 3.43}, {"Plucked/Koto", 4.59},
        {"Plucked/Pizzicato Strings", 12.42}, {"Plucked/Banjo Twang", 7.42}, {"Plucked/Sitar Drone", 3.69},
        {"Plucked/Clean Electric Guitar", 6.04}, {"Plucked/Mandolin", 7.96}, {"Plucked/Muted Pluck", 15.17},
        {"Winds/Concert Flute", 1.34}, {"Winds/Clarinet", 2.85}, {"Winds/Pan Flute", 1.26}, {"Winds/Oboe", 2.26},
        {"Winds/Alto Sax", 1.69}, {"Winds/Ocarina", 1.33}, {"Winds/Shakuhachi Breath", 1.27},
        {"Winds/Bassoon", 3.31},
        {"Brass/Brass Section", 3.24}, {"Brass/French Horn", 1.93}, {"Brass/Muted Trumpet", 15.93},
        {"Brass/Synth Brass Stab", 2.79}, {"Brass/Tuba", -0.36},
        {"Strings/Solo Cello", -0.17}, {"Strings/Violin Ensemble", 3.41}, {"Strings/String Pad", 2.43},
        {"Strings/Viola Solo", -0.17}, {"Strings/Tremolo Strings", 3.11}, {"Strings/Contrabass Arco", 0.38},
        {"Choir/Choir Aah", 0.79}, {"Choir/Choir Ooh", 0.4}, {"Choir/Vocal Pad", 4}, {"Choir/Whisper Choir", 8.95},
        {"Bass/Rubber Punch Bass", 1.66}, {"Bass/Deep Sub", 5.24}, {"Bass/Slap Bass", 1.8},
        {"Bass/Upright Bass", 6.76}, {"Bass/Acid Line", 5.95}, {"Bass/Jungle Reese", 7.12},
        {"Bass/Warm Analog Bass", 8.85}, {"Bass/Electric Fingered", 0.98}, {"Bass/Ladder Growl", 11.23},
        {"Bass/Boom Sub", 5.23},
        {"Lead/Trance Lead", 8.31}, {"Lead/Hollow Chip Lead", 3.64}, {"Lead/Bell Lead", 5.58},
        {"Lead/Whistle Lead", 4.74}, {"Lead/Tearing Lead", 8.79}, {"Lead/Expressive Lead", 5.24},
        {"Lead/Ladder Lead", 12.18}, {"Lead/Glass Lead", 5.21},
        {"Pad/Vardel Pad", 1.41}, {"Pad/Warm Pad", 5.9}, {"Pad/Shimmer Pad", 2.45}, {"Pad/Dark Drone Pad", 3.47},
        {"Pad/Air Pad", 5.7}, {"Pad/Glass Pad", 1.36}, {"Pad/Slow Bloom", 5.69},
        {"Texture/Wind Field", 15.98}, {"Texture/Metal Drone", 1.78}, {"Texture/Rising Tide", 15.2},
        {"Texture/Granular Dust", 13.76},
    };
    // A sound without an entry gets 0 and stays at the base volume. Nothing reports the miss, so a
    // misspelled key shows only as a sound that is not levelled.
    const auto found = table.find(key);
    return found == table.end() ? 0.0 : found->second;
}

// Seven factors that move a sound toward one explore corner.
struct Corner {
    // The drive and bodyMix fields are added to the value; the other five multiply it.
    double matrix, time, cutoff, attack, drive, bodyMix, overtone;
};
// Row order sets the numbering c0 to c3 in the text, and finish() writes the names in the same
// order, so a change here needs the same change there. A cutoff of 16000 becomes 25600 for Bright,
// clamped to 20000, and 8800 for Soft.
constexpr std::array<Corner, 4> kCorners{{
    {1.45, 0.75, 1.6, 0.8, 25, 10, 1.4},    // Bright
    {1.2, 1.8, 1.3, 1, 10, 15, 1.15},       // Long
    {0.55, 1.1, 0.55, 1.8, -10, -15, 0.6},  // Soft
    {0.9, 0.45, 1.15, 0.6, 15, -10, 0.9},   // Short
}};

using Values = std::vector<std::pair<std::string, double>>;

// One corner's values, printed in the order of `list`, one number per sound parameter.
struct CornerText {
    // A reference, not a copy: the list must outlive this object and keep its order while corners
    // are written.
    const Values& list;
    std::array<bool, 6> overtone{};  // operators tuned above the fundamental, not fixed

    // Scans the list once to find which operators are overtones, since transform() sees one key at
    // a time and cannot look up the ratio that belongs to an "out" value.
    explicit CornerText(const Values& values) : list(values) {
        std::array<double, 6> ratio{};
        std::array<double, 6> fixed{};
        std::array<bool, 6> hasRatio{}, hasFixed{};
        for (const auto& [key, v] : list) {
            // Tests the size before reading key[4], and skips keys that start with "op." but do
            // not name a single operator letter.
            if (key.size() < 5 || key.compare(0, 3, "op.") != 0 || key[4] != '.') continue;
            const int op = key[3] - 'a';
            if (op < 0 || op > 5) continue;
            const auto i = static_cast<std::size_t>(op);
            const std::string_view suffix = std::string_view(key).substr(5);
            if (suffix == "ratio" && !hasRatio[i]) hasRatio[i] = true, ratio[i] = v;
            if (suffix == "fixed" && !hasFixed[i]) hasFixed[i] = true, fixed[i] = v;
        }
        // Step 3 is 1:1, so the comparison is strict and the fundamental is not counted. Of the
        // organ's drawbars at steps 1, 3, 4 and 5, only C and D are overtones. An operator without
        // a ratio key is not one either.
        for (std::size_t i = 0; i < 6; ++i) overtone[i] = hasRatio[i] && ratio[i] > 3 && (!hasFixed[i] || fixed[i] < 0.5);
    }

    // Returns the value one corner gives to a parameter. A key that no rule matches keeps its
    // value in all four corners. The first matching rule wins.
    double transform(const std::string& key, double v, const Corner& c) const {
        const std::string_view k = key;
        if (k.size() == 8 && k.starts_with("op.") && k.ends_with(".out")) {
            const int op = k[3] - 'a';
            // Only audible overtones are scaled, so the fundamental keeps its level. An overtone
            // at 80 becomes 112 for Bright, cut to 100, and 48 for Soft.
            if (v > 0 && op >= 0 && op < 6 && overtone[static_cast<std::size_t>(op)])
                return std::clamp(v * c.overtone, 0.0, 100.0);
            return v;
        }
        if (k == "f1.drive") return std::clamp(v + c.drive, 0.0, 100.0);
        if (k == "body.mix") return std::clamp(v + c.bodyMix, 0.0, 100.0);
        // Scales each modulation amount but leaves pm.depth as the sound has it. Only the top is
        // limited.
        if (k.starts_with("pm.") && k != "pm.depth") return std::min(v * c.matrix, 100.0);
        // The first stage uses the attack factor and later stages the time factor. For Long, a 2
        // and 3500 envelope becomes 2 and 6300: the tail grows while the start stays sharp.
        if (k.find(".time") != std::string_view::npos)
            return std::clamp(v * (k.find(".1.time") != std::string_view::npos ? c.attack : c.time), 0.5, 20000.0);
        if (k.find("env.release") != std::string_view::npos) return std::clamp(v * c.time, 1.0, 20000.0);
        if (k == "f1.cutoff" || k == "f2.cutoff") return std::clamp(v * c.cutoff, 20.0, 20000.0);
        // The body's decay moves by a fixed step that depends only on whether the corner lengthens
        // or shortens. A decay of 85 becomes 106.25 for Long, clamped to 100, and 68 for Short.
        if (k == "body.decay") return std::clamp(v * (c.time > 1 ? 1.25 : 0.8), 0.0, 100.0);
        return v;
    }

    // Appends one corner's numbers separated by commas, with none at either end. The numbers carry
    // no keys, so a reader can only match them by position.
    void write(std::string& out, const Corner& c) const {
        // Nine digits with sign, point and exponent stay well under 32 characters, which is why
        // the error code of to_chars is not looked at.
        char buffer[32];
        bool first = true;
        for (const auto& [key, v] : list) {
            if (!first) out += ',';
            first = false;
            // Nine significant digits in the shortest general form, independent of the locale.
            const auto end = std::to_chars(buffer, buffer + sizeof buffer, transform(key, v, c),
                                           std::chars_format::general, 9).ptr;
            out.append(buffer, end);
        }
    }
};

using TagMap = std::map<std::string, std::string, std::less<>>;

// Takes the patch by value because it is used up: its parts are moved into the Preset at the end.
Preset finish(Patch patch, TagMap& tags) {
    static const std::vector<Parameter>& parameters = *new std::vector<Parameter>(mavil::vardelParameters());
    const std::string key = patch.category + "/" + patch.name;
    // Done before the lookup is built so the corners see the corrected volume too. Toy Piano, for
    // example, gets -4 + 14.65 = 10.65. This overwrites any "volume" value the recipe set itself.
    patch.set("volume", patch.volume + calibration(key));

    std::unordered_map<std::string_view, double> byKey;
    // The map's keys are views into the strings of patch.values, so that list must not be changed
    // or moved until the lookups are done.
    for (const auto& [k, v] : patch.values) byKey.emplace(k, v);
    Values list;
    list.reserve(parameters.size());
    // The corner text leaves out the first four parameters, so its first number belongs to
    // parameters[4]. Inserting or reordering parameters shifts every number after that point.
    for (std::size_t i = 4; i < parameters.size(); ++i) {
        const auto found = byKey.find(parameters[i].key);
        // Every parameter gets a number, its default if the recipe never set it, so all four
        // corners have the same length. The transform applies to these defaults as well.
        list.emplace_back(parameters[i].key, found == byKey.end() ? parameters[i].defaultValue : found->second);
    }
    const CornerText corners(list);
    std::string extra = "v2;x=0.5;y=0.5";
    // Room for four corners at about eight characters per number; a wrong estimate costs only
    // time.
    extra.reserve(4 * 8 * list.size());
    for (std::size_t k = 0; k < kCorners.size(); ++k) {
        extra += ";c" + std::to_string(k) + "=";
        corners.write(extra, kCorners[k]);
    }
    extra += ";en=Bright|Long|Soft|Short;mn=";
    // All eight names are written, empty ones too, to keep positions fixed: a sound with the four
    // common macros ends in "Brightness|Decay|Tone|Character||||". A name must not contain '|' or
    // ';', which separate the fields.
    for (std::size_t m = 0; m < patch.macroNames.size(); ++m) {
        if (m > 0) extra += '|';
        extra += patch.macroNames[m];
    }
    // Must come before the return, which moves name and category out of the patch.
    tags.insert_or_assign(key, mavil::rememberTags(patch.category, patch.name, patch.tags));
    return Preset{std::move(patch.name), std::move(patch.category), std::move(patch.values), std::move(extra)};
}

} // namespace
} // namespace quorl::stock::recipes

namespace quorl::stock::mavil {

// Builds the whole list anew on each call, so callers that need it more than once should keep the
// result. The order of the add() calls is the order of the presets.
std::vector<Preset> vardelPresets() {
    using namespace recipes;
    std::vector<Preset> list;
    // The number of sounds added below; if it no longer matches, the list still grows as needed.
    list.reserve(94);
    TagMap tags;
    // A chained recipe ends in a Patch& to a temporary, so the by-value parameter makes a copy
    // before that temporary goes away.
    const auto add = [&](Patch patch) { list.push_back(finish(std::move(patch), tags)); };

    // Keys
    add(tines("Tine Electric Piano", "keys, warm, soul, ref", 55, 60, 3.5, 25));
    add(tines("Suitcase Keys", "keys, round, jazz", 40, 50, 3, 45));
    add(tines("Bright Tines", "keys, bright, pop", 80, 75, 2.6, 15));
    add(tines("Glass Keys", "keys, glassy, ambient", 95, 40, 4.5, 35));
    // op() sets B's wave to sine and the next call replaces it with analog, which is what remains.
    // The level of 85 that tines() gave B is kept.
    add(tines("Barking Reed Keys", "keys, gritty, funk", 30, 85, 2.2, 0)
            .op(B, 3, 0, kSine).set(B, "wave", kAnalog).set(B, "shape", 70)
            .set("f1.type", 2).set("f1.cutoff", 4000).set("f1.drive", 40));
    add(plucked("Keys", "Funk Clav", "keys, percussive, funk", 70, 0.9, 7, 30)
            .set(A, "wave", kAnalog).set(A, "shape", 80).filter(1, 2200, 45, 60)
            .set("f1.env", 45).set("menv1.decay", 250));
    add(plucked("Keys", "Harpsichord Court", "keys, plucked, baroque", 85, 1.6, 5, 45)
            .op(D, 9, 30, kSine).env(D, {{2, 100, 0}, {600, 0, 70}}, 0, 120));
    add(struck("Keys", "Toy Piano", "keys, toy, lullaby", 60, 30, 40, 7));
    add(struck("Keys", "Celesta", "keys, sparkling, film", 50, 45, 25, 9));
    // Sets filter type and cutoff one by one, so resonance and key tracking stay at the baseline
    // 0.
    add(tines("Dusty Tape Keys", "keys, lo-fi, hip hop", 25, 45, 3, 55)
            .set("human.pitch", 12).set("human.level", 1.5).set("f1.type", 2).set("f1.cutoff", 3200));
    add(tines("Soft Felt Keys", "keys, soft, cinematic", 10, 25, 4, 20));
    // tines() uses A to D, so E and F are free for two extra partials. Both lie above step 3 and
    // follow the overtone factor: E goes from 30 to 42 for Bright.
    add(tines("Concert Grand Tones", "keys, piano, classical", 35, 55, 5, 0)
            .op(E, 5, 30, kSine).env(E, {{2, 100, 0}, {2500, 0, 70}}, 0, 400).set(E, "detune", -3)
            .op(F, 7, 18, kSine).env(F, {{2, 100, 0}, {1800, 0, 70}}, 0, 300));

    // Organ
    add(drawbars("Drawbar Organ 888", "organ, full, gospel, ref", {80, 80, 80, 0}, 0, 25, 30));
    add(drawbars("Jazz Organ", "organ, smoky, jazz", {80, 80, 0, 0}, 45, 35, 40));
    add(drawbars("Gospel Swell", "organ, big, gospel", {90, 90, 70, 60}, 30, 20, 55));
    add(drawbars("Church Principal", "organ, stately, sacred", {70, 90, 0, 60}, 10, 5, 0));
    add(drawbars("Reed Organ", "organ, breathy, folk", {0, 90, 30, 40}, 15, 10, 10)
            .set(B, "wave", kHarmonic).set(B, "shape", 55).set(B, "balance", 20));
    add(drawbars("Combo Organ", "organ, buzzy, sixties", {0, 90, 0, 70}, 20, 15, 20)
            .set(B, "wave", kAnalog).set(B, "shape", 75).set("f1.cutoff", 5000));

    // Mallets
    add(struck("Mallets", "Concert Marimba", "mallets, wooden, orchestral, ref", 0, 38, 30, 9));
    // LFO 2 moves the loudness for the tremolo, and the fifth macro changes only its rate. With
    // the 11 slots from struck(), this makes 13.
    add(struck("Mallets", "Vibraphone", "mallets, shimmering, jazz, ref", 25, 85, 20, 9)
            .macro(5, "Motor").route(kMacro5, kLfo2Rate, 90).route(kLfo2, kAmp, 35)
            .set("lfo2.rate", 5).set("lfo2.shape", 0).set("lfo2.mode", 0));
    add(struck("Mallets", "Tubular Bell", "mallets, bell, orchestral, ref", 75, 95, 15, 5));
    add(struck("Mallets", "Glockenspiel", "mallets, bright, orchestral", 50, 70, 25, 7));
    add(struck("Mallets", "Kalimba", "mallets, plucked, african", 10, 30, 45, 10));
    add(struck("Mallets", "Steel Pan", "mallets, bright, caribbean", 40, 50, 50, 5));
    add(struck("Mallets", "Woodblock Tap", "mallets, dry, percussion", 5, 18, 100, 11)
            .set("body.strike", 100).set("body.mix", 70));
    add(struck("Mallets", "Crystal Bowl", "mallets, glass, meditation", 100, 98, 10, 3));
    add(struck("Mallets", "Gamelan Gong", "mallets, metallic, gamelan", 85, 90, 35, 8).set(A, "ratiofine", 7));

    // Bells
    add(struck("Bells", "Church Bell", "bells, huge, sacred", 75, 100, 30, 5).set("body.tune", -12).space(35, 90, 5));
    add(struck("Bells", "Music Box", "bells, tiny, lullaby", 55, 40, 30, 9));
    add(Patch("Bells", "Chime Tree", "bells, airy, ambient")
            .op(A, 3, 80, kSine).env(A, {{2, 100, 0}, {3500, 0, 70}}, 0, 1500)
            .op(B, 8, 0, kSine).set(B, "level", 70).env(B, {{2, 100, 0}, {1200, 0, 70}}, 0, 600)
            .op(C, 10, 40, kSine).set(C, "ratiofine", 3).env(C, {{2, 100, 0}, {1800, 0, 70}}, 0, 900)
            .pm(A, B, 45).set("human.pitch", 20).space(45, 80, 5).filter(2, 9000, 10, 30)
            .expression(2, kDepth, 35, kCutoff, 30));
    // B modulates both A and C, so its falling envelope dulls the two together.
    add(Patch("Bells", "Ice Bell", "bells, cold, film")
            .op(A, 3, 85, kSine).env(A, {{2, 100, 0}, {4500, 0, 70}}, 0, 2000)
            .op(B, 19, 0, kSine).set(B, "level", 80).set(B, "ratiofine", 2)
            .env(B, {{2, 100, 0}, {1500, 0, 70}}, 0, 900).set(B, "velocity", 90)
            .op(C, 7, 30, kSine).env(C, {{2, 100, 0}, {2500, 0, 70}}, 0, 900)
            .pm(A, B, 55).pm(C, B, 30).space(40, 75, 4).expression(2, kDepth, 35, kCutoff, 30));
    // B takes 400 to reach its peak, so the modulation swells in after the hit instead of sounding
    // with it.
    add(Patch("Bells", "Bronze Gong", "bells, dark, ritual")
            .op(A, 3, 85, kSine).env(A, {{2, 100, 0}, {7000, 0, 70}}, 0, 3000)
            .op(B, 4, 0, kSine).set(B, "level", 80).set(B, "ratiofine", 9)
            .env(B, {{400, 100, -10}, {3000, 40, 60}}, 2, 3000)
            .op(C, 1, 40, kSine).env(C, {{2, 100, 0}, {6000, 0, 70}}, 0, 3000)
            .pm(A, B, 60).pm(B, B, 30).space(35, 90, 6).filter(2, 5000, 10, 30)
            .expression(2, kDepth, 35, kCutoff, 30));
    add(struck("Bells", "Handbell Choir", "bells, bright, carol", 70, 80, 20, 7));

    // Plucked
    add(plucked("Plucked", "Nylon Guitar", "plucked, warm, latin, ref", 45, 2.6, 5, 25));
    add(plucked("Plucked", "Concert Harp", "plucked, round, orchestral, ref", 30, 3.8, 5, 15).space(24, 70, 3.2));
    add(plucked("Plucked", "Koto", "plucked, bright, japanese", 70, 2.2, 7, 40));
    add(plucked("Plucked", "Pizzicato Strings", "plucked, short, orchestral", 35, 0.5, 5, 20).space(26, 70, 2.5));
    add(plucked("Plucked", "Banjo Twang", "plucked, twangy, bluegrass", 90, 1.2, 9, 55));
    // The feedback of 35 replaces the 10 from plucked(). The added D shares the modulator B with
    // A.
    add(plucked("Plucked", "Sitar Drone", "plucked, buzzing, indian", 85, 4, 10, 40)
            .pm(A, A, 35).op(D, 7, 25, kSine).set(D, "ratiofine", 1)
            .env(D, {{2, 100, 0}, {3500, 0, 70}}, 0, 300).pm(D, B, 40));
    add(plucked("Plucked", "Clean Electric Guitar", "plucked, clean, indie", 55, 2.4, 7, 20)
            .set("fx.ensemble", 30).set("fx.trails", 12).set("fx.trailsnote", 10));
    add(plucked("Plucked", "Mandolin", "plucked, bright, folk", 75, 1, 5, 35));
    add(plucked("Plucked", "Muted Pluck", "plucked, tight, house", 40, 0.35, 5, 10).filter(2, 2400, 20, 60));

    // Winds
    add(blown("Concert Flute", "winds, airy, orchestral, ref", 0, 50, 50, 12, 14, 70));
    add(blown("Clarinet", "winds, woody, orchestral, ref", 2, 55, 0, 4, 10, 45));
    add(blown("Pan Flute", "winds, breathy, andean", 0, 50, 50, 25, 8, 90));
    add(blown("Oboe", "winds, nasal, orchestral", 2, 75, 70, 5, 12, 40));
    add(blown("Alto Sax", "winds, reedy, jazz", 1, 55, 0, 8, 16, 50).set("f1.drive", 30).set("f1.cutoff", 3800));
    add(blown("Ocarina", "winds, pure, folk", 0, 50, 50, 6, 6, 60));
    add(blown("Shakuhachi Breath", "winds, breathy, japanese", 0, 50, 50, 45, 20, 140));
    add(blown("Bassoon", "winds, dark, orchestral", 2, 45, 60, 4, 8, 60));

    // Brass
    add(bowed("Brass", "Brass Section", "brass, bold, film", 50, 60, 2600, 6, 7)
            .set("f1.env", 45).set("menv1.attack", 80).set("menv1.decay", 400).set("menv1.sustain", 50));
    add(bowed("Brass", "French Horn", "brass, mellow, orchestral", 45, 110, 1600, 5, 4));
    {
        // lead() labels the sound "Lead", so the patch is held in a variable to change its
        // category before add(). finish() then finds the offset and stores the tags under
        // "Brass/Muted Trumpet".
        Patch trumpet = lead("Muted Trumpet", "brass, muted, jazz", 2, 70, 25, 3, 0);
        trumpet.category = "Brass";
        add(trumpet.filter(4, 1500, 25, 60));
    }
    add(bowed("Brass", "Synth Brass Stab", "brass, punchy, eighties", 55, 15, 3200, 0, 12)
            .set("f1.env", 55).set("menv1.attack", 5).set("menv1.decay", 250).set("menv1.sustain", 30));
    add(bowed("Brass", "Tuba", "brass, low, orchestral", 40, 90, 900, 4, 3));

    // Strings
    add(bowed("Strings", "Solo Cello", "strings, expressive, classical, ref", 50, 130, 3000, 18, 0));
    add(bowed("Strings", "Violin Ensemble", "strings, lush, orchestral", 50, 220, 5500, 12, 9));
    add(bowed("Strings", "String Pad", "strings, soft, ambient", 45, 600, 2600, 6, 12));
    add(bowed("Strings", "Viola Solo", "strings, warm, chamber", 50, 150, 3400, 16, 0));
    add(bowed("Strings", "Tremolo Strings", "strings, tense, film", 50, 90, 4500, 4, 8)
            .route(kLfo2, kAmp, 35).set("lfo2.rate", 11).set("lfo2.mode", 0));
    add(bowed("Strings", "Contrabass Arco", "strings, deep, orchestral", 50, 160, 1200, 10, 0));

    // Choir
    add(pad("Choir", "Choir Aah", "choir, human, sacred", 2, 60, 300, 15, 3000, false)
            .set("f2.type", 4).set("f2.cutoff", 800).set("f2.resonance", 35).set("filter.routing", 1));
    // The corners scale the second filter's cutoff as well: 450 becomes 247.5 for Soft.
    add(pad("Choir", "Choir Ooh", "choir, round, film", 2, 40, 350, 10, 1800, false)
            .set("f2.type", 4).set("f2.cutoff", 450).set("f2.resonance", 40).set("filter.routing", 1));
    add(pad("Choir", "Vocal Pad", "choir, airy, pop", 2, 50, 500, 25, 2600, true));
    add(pad("Choir", "Whisper Choir", "choir, breathy, horror", 3, 70, 700, 5, 3500, false)
            .op(D, 3, 30, kHarmonic).env(D, {{700, 100, -10}, {1000, 80, 60}}, 2, 900));

    // Bass
    add(bass("Rubber Punch Bass", "bass, punchy, house", 0, 75, 0.35, 2000, false));
    add(bass("Deep Sub", "bass, sub, trap", 0, 10, 2, 600, true));
    add(bass("Slap Bass", "bass, percussive, funk", 0, 90, 0.25, 3500, false)
            .op(D, 13, 0, kSine).set(D, "level", 60).env(D, {{2, 100, 0}, {40, 0, 70}}, 0, 30).pm(A, D, 45));
    add(plucked("Bass", "Upright Bass", "bass, woody, jazz", 30, 1.4, 5, 10).filter(2, 1400, 10, 50));
    // filter() replaces the cutoff and resonance from bass() but not the filter envelope, so its
    // amount and decay are set separately, the decay from 120 to 200.
    add(bass("Acid Line", "bass, squelchy, acid", 1, 0, 0.3, 400, true)
            .filter(6, 380, 80, 30).set("f1.env", 75).set("f1.drive", 35).set("menv1.decay", 200));
    add(bass("Jungle Reese", "bass, dark, drum and bass", 1, 20, 1.5, 900, true)
            .op(D, 3, 70, kAnalog).set(D, "detune", 22).env(D, {{2, 100, -10}, {1500, 80, 60}}, 2, 120)
            .route(kLfo2, kCutoff, 15));
    add(bass("Warm Analog Bass", "bass, warm, funk", 1, 30, 0.5, 800, true));
    add(bass("Electric Fingered", "bass, round, rock", 0, 55, 0.8, 1800, false)
            .op(D, 7, 15, kSine).env(D, {{2, 100, 0}, {400, 0, 70}}, 0, 80));
    add(bass("Ladder Growl", "bass, growling, dubstep", 1, 60, 0.6, 700, true)
            .filter(6, 700, 55, 20).set("f1.drive", 55).route(kLfo2, kCutoff, 30).set("lfo2.sync", 5));
    add(bass("Boom Sub", "bass, booming, trap", 0, 15, 1.6, 2000, true)
            .route(kModEnv2, kPitch, 2.5).set("menv2.decay", 90).set("menv2.attack", 0.5));

    // Lead
    add(lead("Trance Lead", "lead, bright, trance", 1, 50, 20, 3, 30));
    add(lead("Hollow Chip Lead", "lead, hollow, chiptune", 1, 75, 10, 3, 20));
    add(lead("Bell Lead", "lead, metallic, pop", 0, 50, 55, 8, 0));
    add(lead("Whistle Lead", "lead, pure, folk", 0, 50, 12, 5, 60));
    add(lead("Tearing Lead", "lead, aggressive, rock", 1, 50, 65, 5, 25));
    // lead() already routes pressure to the cutoff; the added route takes its own slot, so
    // pressure moves cutoff and depth together. The sound uses 12 slots.
    add(lead("Expressive Lead", "lead, expressive, cinematic", 2, 60, 25, 5, 40)
            .set("mpe", 1).route(kSlide, kCutoff, 50).route(kPressure, kDepth, 40));
    add(lead("Ladder Lead", "lead, creamy, funk", 1, 50, 15, 3, 50)
            .filter(6, 1800, 50, 50).set("f1.env", 40).set("menv1.decay", 500));
    add(lead("Glass Lead", "lead, glassy, ambient", 0, 50, 40, 10, 35));

    // Pad
    add(pad("Pad", "Vardel Pad", "pad, evolving, ambient", 0, 50, 450, 35, 4000, true));
    add(pad("Pad", "Warm Pad", "pad, warm, soul", 1, 50, 400, 10, 1800, false));
    // D joins in as an audible partial and is modulated by the looping C, so it moves in step with
    // A and B.
    add(pad("Pad", "Shimmer Pad", "pad, shimmering, ambient", 2, 80, 600, 30, 7000, true)
            .op(D, 9, 25, kSine).env(D, {{900, 100, -10}, {2000, 70, 60}}, 2, 1500).pm(D, C, 20));
    add(pad("Pad", "Dark Drone Pad", "pad, dark, cinematic", 1, 30, 900, 25, 700, true));
    add(pad("Pad", "Air Pad", "pad, airy, chill", 2, 35, 700, 8, 5000, false));
    add(pad("Pad", "Glass Pad", "pad, glassy, film", 0, 50, 500, 45, 6000, true));
    add(pad("Pad", "Slow Bloom", "pad, blooming, ambient", 1, 45, 1500, 20, 2500, true));

    // Texture
    add(pad("Texture", "Wind Field", "texture, windy, ambient", 3, 40, 1200, 0, 1200, true)
            .filter(4, 900, 40, 0).route(kLfo2, kCutoff, 40));
    add(Patch("Texture", "Metal Drone", "texture, metallic, industrial")
            .op(A, 3, 70, kSine).env(A, {{900, 100, -10}, {3000, 80, 60}}, 2, 2500)
            .op(B, 8, 0, kSine).set(B, "level", 80).set(B, "ratiofine", 6)
            .env(B, {{1500, 100, -10}, {4000, 60, 60}}, 2, 2500)
            .op(C, 1, 40, kSine).env(C, {{1200, 100, -10}, {3000, 80, 60}}, 2, 2500)
            .pm(A, B, 55).pm(B, B, 40).pm(C, B, 30).route(kLfo2, kDepth, 30).set("lfo2.rate", 0.07)
            .space(40, 90, 6).filter(2, 6000, 15, 30).expression(2, kDepth, 35, kCutoff, 30));
    // pad() already sets menv1.attack to 6000, twice the attack of 3000. What changes the sound is
    // the stronger envelope amount and the sustain of 100, which holds the filter at the top of
    // its rise instead of letting it fall to 50.
    add(pad("Texture", "Rising Tide", "texture, rising, film", 1, 60, 3000, 30, 400, false)
            .set("f1.env", 80).set("menv1.attack", 6000).set("menv1.sustain", 100));
    add(Patch("Texture", "Granular Dust", "texture, crackling, lo-fi")
            .op(A, 3, 60, kNoise).set(A, "shape", 90).env(A, {{300, 100, -10}, {1000, 70, 60}}, 2, 800)
            .op(B, 3, 50, kSine).env(B, {{400, 100, -10}, {1000, 60, 60}}, 2, 900)
            .route(kRandom, A + 1, 40).route(kLfo2, kAmp, 50).set("lfo2.shape", 4).set("lfo2.rate", 14)
            .filter(4, 2500, 30, 20).space(30, 70, 3).expression(1, kDepth, 35, kCutoff, 30));

    // Has to follow the last add(): only the first call in the process stores its table, so a
    // sound finished after it would have no tags in presetTags().
    sealTags(std::move(tags));
    return list;
}

} // namespace quorl::stock::mavil
