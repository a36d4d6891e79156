/*
 * Checks the Tune device from its parameter list down to the sound it renders. The tests of its
 * decisions give it a ScriptedTracker, so that each pitch reading is an exact number and targets,
 * corrections and shifts can be compared with worked values. The resynthesis tests use the
 * engine's own tracker, render sines, noise or a buzz, and measure the frequency, the harmonics or
 * the distance to the delayed input. Tune owns the tracker it is given; the tests only keep a
 * plain pointer to it.
 */
#include "core/stock/Tune.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "core/edit/WavWriter.h"
#include "core/stock/HelpTexts.h"
#include "tests/core/stock/EffectHarness.h"

namespace quorl::stock {
namespace {

using namespace test;
using instrument::MidiEvent;

// Seconds from one reading to the next: 256 samples at 48 kHz, about 5.33 ms. The reading counts
// in the tests turn into durations with it, so 150 readings last 0.8 s.
constexpr double kHop = 256.0 / 48000.0;

// A tracker whose readings the test writes: `current` is what Tune reads, and `script`, when
// set, gives the reading of each detection from the number of samples pushed so far.
class ScriptedTracker : public Tune::Tracker {
public:
    // Only records the range, for the test that checks what Tune asks for; the readings do not
    // depend on it.
    void setRange(double lowest, double highest) noexcept override {
        rangeLowest = lowest;
        rangeHighest = highest;
    }
    // Ignores the sample and only counts it. Each 256th push returns true, and the script has
    // already replaced `current` by then, so a call to reading() straight after gets the new
    // value. 1024 pushes make four detections.
    bool push(float) noexcept override {
        if (++pushed % 256 != 0) return false;
        if (script) current = script(pushed);
        return true;
    }
    // Restarts the count, so a script begins again from its first detection; `current` and the
    // script itself are kept.
    void reset() noexcept override { pushed = 0; }
    Tune::Reading reading() const noexcept override { return current; }

    // A default Reading stands for an unvoiced one throughout these tests.
    Tune::Reading current{};
    std::function<Tune::Reading(std::int64_t)> script;
    std::int64_t pushed = 0;
    double rangeLowest = 0.0, rangeHighest = 0.0;
};

// `tracker` points into the object that `tune` owns, so it is valid only as long as `tune` lives.
// Keep the two together, as the structured bindings in the tests do.
struct Scripted {
    std::unique_ptr<Tune> tune;
    ScriptedTracker* tracker;
};

Scripted scripted() {
    auto tracker = std::make_unique<ScriptedTracker>();
    // Taken before the move, since the unique_ptr is empty once Tune has the tracker.
    ScriptedTracker* raw = tracker.get();
    auto tune = std::make_unique<Tune>(std::move(tracker));
    tune->describe(help::tune());
    return {std::move(tune), raw};
}

Tune::Reading voicedAt(double pitch, std::int64_t frame = 0) {
    // The second value is the period in samples: note 69, at 440 Hz, gives 48000 / 440 = 109.09.
    return {true, 48000.0 / midiHz(pitch), pitch, frame};
}

// Feeds `count` readings of one pitch (or unvoiced ones for a negative pitch) straight into
// the analysis.
void sing(Tune& tune, ScriptedTracker& tracker, double pitch, int count) {
    for (int i = 0; i < count; ++i) {
        // Each voiced reading lies 256 frames after the one before. An unvoiced reading replaces
        // the frame too, so the voiced readings after it count on from the default frame and not
        // from the last voiced one.
        tracker.current = pitch < 0 ? Tune::Reading{} : voicedAt(pitch, tracker.current.frame + 256);
        // Calls the analysis step directly, without any audio, so one call is exactly one
        // detection.
        tune.reading();
    }
}

// A cast to a reference throws std::bad_cast when the device is of another type, so a wrong device
// ends the test instead of giving a null pointer.
Tune& asTune(Device& device) { return dynamic_cast<Tune&>(device); }

// A voice-like buzz: six harmonics falling off as 1/h following a pitch curve in MIDI notes.
std::vector<float> buzz(std::size_t frames, const std::function<double(double)>& midi, double level = 0.3) {
    std::vector<float> out(frames);
    double phase = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        double v = 0.0;
        for (int h = 1; h <= 6; ++h) v += std::sin(h * phase) / h;
        out[i] = static_cast<float>(level * 0.6 * v);
        // The phase adds up the momentary frequency, so the wave stays continuous while the pitch
        // curve bends or steps. Computing sin(2πft) from a changing f would make jumps.
        phase += 2.0 * std::numbers::pi * midiHz(midi(static_cast<double>(i) / kRate)) / kRate;
        // Keeps the phase small over long signals. Taking off one whole turn does not alter any
        // harmonic, because h is a whole number.
        if (phase > 2.0 * std::numbers::pi) phase -= 2.0 * std::numbers::pi;
    }
    return out;
}

// A view into `x`, not a copy, so the vector must outlive it. The start is cut down to a whole
// frame, and the start plus `frames` must not pass the end of the vector.
std::span<const float> window(const std::vector<float>& x, double fromSeconds, std::size_t frames) {
    return std::span<const float>(x).subspan(static_cast<std::size_t>(fromSeconds * kRate), frames);
}

// ---- The device

TEST(TuneDevice, KeepsTheStoredKeysInOrderWithTheirNamesAndChoices) {
    const auto device = makeEffect("stock:effect:tune");
    ASSERT_NE(dynamic_cast<Tune*>(device.get()), nullptr);
    const std::vector<std::string> keys{"key", "scale", "target", "amount", "speed", "humanize", "flex", "transpose",
                                        "fine", "formant", "vibratorate", "vibratodepth", "vibratodelay", "lowest",
                                        "highest", "mix", "note0", "note1", "note2", "note3", "note4", "note5",
                                        "note6", "note7", "note8", "note9", "note10", "note11", "leeway", "latency",
                                        "style"};
    // The order counts as well as the keys, because constants such as kNote0 are used as positions
    // in this list: kNote0 + 1 is C sharp and kNote0 + 11 is B.
    const auto& rows = device->parameters();
    ASSERT_EQ(rows.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(rows[i].key, keys[i]) << i;
    EXPECT_EQ(rows[Tune::kNote0 + 1].name, "C\u266F");
    EXPECT_EQ(rows[Tune::kNote0 + 11].name, "B");
    EXPECT_EQ(rows[Tune::kKey].choices[10], "B\u266D");
    EXPECT_EQ(rows[Tune::kScale].choices.back(), "Blues");
    EXPECT_EQ(rows[Tune::kLeeway].name, "Leeway");
    EXPECT_EQ(device->display(Tune::kLatency, 1.0), "Live");
    EXPECT_EQ(device->display(Tune::kStyle, 1.0), "Snap");
    EXPECT_EQ(get(*device, "lowest"), 75.0);
    // The middle of a logarithmic range is the geometric mean of its ends: √(62.5 · 400) = 158.1
    // Hz, where a linear one would give 231.25 Hz.
    EXPECT_NEAR(device->plain(Tune::kLowest, 0.5), std::sqrt(62.5 * 400.0), 1e-9) << "logarithmic";
    EXPECT_EQ(device->restFrames(), Device::kRestFrames);
    EXPECT_EQ(rows[Tune::kStyle].description,
              "Natural shapes the correction around the singer. Snap holds each note dead flat and moves between notes "
              "at the Retune Speed, allowing for a singer who sits a little sharp or flat; Humanize, Flex and Leeway "
              "step aside.");
}

TEST(TuneDevice, PresetsNameOnlyKeysTheDeviceHasAndLoadOverDefaults) {
    const auto device = makeEffect("stock:effect:tune");
    const auto& presets = device->presets();
    ASSERT_EQ(presets.size(), 17u);
    EXPECT_EQ(&presets, &device->presets()) << "built once";
    for (const Preset& preset : presets) {
        EXPECT_TRUE(preset.extra.empty()) << preset.name;
        for (const auto& [key, value] : preset.values) EXPECT_NE(device->parameter(key), nullptr) << preset.name << " " << key;
    }
    EXPECT_EQ(presets[1].name, "Leeway Natural");
    set(*device, "formant", 5.0);
    ASSERT_TRUE(device->loadPreset(16));
    EXPECT_EQ(presets[16].name, "Snap: Slow Glide");
    EXPECT_EQ(get(*device, "style"), 1.0);
    EXPECT_EQ(get(*device, "speed"), 90.0);
    EXPECT_EQ(get(*device, "formant"), 0.0) << "keys the preset leaves out return to their defaults";
    ASSERT_TRUE(device->loadPreset(13));
    EXPECT_EQ(get(*device, "mix"), 50.0);
    EXPECT_EQ(get(*device, "transpose"), 4.0);
    // Index 17 is one past the last of the 17 presets, and loading it must report false.
    EXPECT_FALSE(device->loadPreset(17));
}

// ---- Scales and targets

TEST(TuneScaleTable, MasksAreTheStepsOnTheKey) {
    // `classes` lists pitch classes, from 0 for C to 11 for B.
    struct Case {
        int key, scale;
        std::vector<int> classes;
    };
    const Case cases[] = {
        {2, 10, {2, 4, 6, 9, 11}},                // D major pentatonic
        {0, 1, {0, 2, 4, 5, 7, 9, 11}},           // C major
        {9, 2, {0, 2, 4, 5, 7, 9, 11}},           // A minor wraps past B
        {11, 12, {2, 4, 5, 6, 9, 11}},            // B blues
        {0, 99, {0, 3, 5, 6, 7, 10}},             // past the list: the last scale
        {0, -4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {-1, 11, {2, 4, 6, 9, 11}},               // a negative key counts down from C: B minor pentatonic
    };
    for (const Case& c : cases) {
        TuneScales::Mask expected{};
        // The table above gives the steps already moved to the key and wrapped at 12. For A minor,
        // the steps 0, 2, 3, 5, 7, 8, 10 plus 9 become 9, 11, 0, 2, 4, 5, 7.
        for (int pc : c.classes) expected[static_cast<std::size_t>(pc)] = true;
        EXPECT_EQ(Tune::scaleNotes(c.key, c.scale), expected) << c.key << " " << c.scale;
    }
    // The seventh degree of a major scale is 11 steps up, and from G that is 7 + 11 = 18, which
    // wraps to 6.
    static_assert(TuneScales::notes(7, 1)[6], "usable at compile time: G major holds F sharp");
    // Names and step lists are matched by position, so a scale added to one table needs its entry
    // in the other.
    EXPECT_EQ(TuneScales::scales.size(), TuneScales::steps.size());
    EXPECT_EQ(TuneScales::keys[3], "E\u266D");
}

struct TargetCase {
    const char* name;
    int key, scale;
    // Pitch classes whose note switches are turned off before the question is asked; each one
    // becomes a key from note0 to note11.
    std::vector<int> switchedOff;
    std::vector<int> held;  // MIDI Notes target when not empty
    double pitch, expected;
};

class TuneTargets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(TuneTargets, PickTheNearestAllowedNoteAndTheLowerOnATie) {
    const TargetCase& c = GetParam();
    auto [tune, tracker] = scripted();
    set(*tune, "key", c.key);
    set(*tune, "scale", c.scale);
    for (int pc : c.switchedOff) set(*tune, "note" + std::to_string(pc), 0);
    std::vector<MidiEvent> events;
    for (int note : c.held) events.push_back({0, MidiEvent::kNoteOn, 0, static_cast<std::uint8_t>(note), 100, 0.0f});
    if (!c.held.empty()) set(*tune, "target", 1);
    float l = 0.0f, r = 0.0f;
    // One frame is enough for the note events to be taken in before the target is asked for.
    tune->process(events, &l, &r, 1);
    EXPECT_EQ(tune->targetFor(c.pitch, false), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TuneTargets,
    ::testing::Values(TargetCase{"MajorTie", 0, 1, {}, {}, 61.0, 60.0},
                      TargetCase{"MajorNearest", 0, 1, {}, {}, 61.2, 62.0},
                      TargetCase{"ChromaticHalfGoesDown", 0, 0, {}, {}, 60.5, 60.0},
                      TargetCase{"SwitchedOffGoesToNeighbour", 2, 10, {4}, {}, 64.2, 66.0},
                      TargetCase{"EverySwitchOffKeepsThePitch", 0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {}, 61.37, 61.37},
                      TargetCase{"HeldNotesTieDown", 0, 1, {}, {60, 62}, 61.0, 60.0},
                      TargetCase{"HeldNoteFarAway", 0, 1, {}, {40}, 61.0, 40.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TuneTargetsInKey, ChromaticWithEverySwitchOnOrMidiTargetsAreNotAKey) {
    auto [tune, tracker] = scripted();
    EXPECT_FALSE(tune->inAKey()) << "chromatic, every note on";
    set(*tune, "note6", 0);
    // One switch off is enough: the eleven notes left count as a key even though the scale is
    // still chromatic.
    EXPECT_TRUE(tune->inAKey());
    set(*tune, "note6", 1);
    set(*tune, "scale", 1);
    EXPECT_TRUE(tune->inAKey());
    set(*tune, "target", 1);
    // The scale is still major here, so it is the target setting alone that ends the key.
    EXPECT_FALSE(tune->inAKey());
    EXPECT_EQ(tune->targetFor(61.2, false), 62.0) << "MIDI Notes with nothing held corrects to the scale";
}

TEST(TuneHeldNotes, FollowNoteEventsAndIgnoreNumbersPastTheTable) {
    auto [tune, tracker] = scripted();
    float l = 0.0f, r = 0.0f;
    // Processes a single frame, so that the events have taken effect when the next line checks the
    // count.
    const auto run = [&](std::vector<MidiEvent> events) { tune->process(events, &l, &r, 1); };
    run({{0, MidiEvent::kNoteOn, 0, 60, 90, 0.0f}, {0, MidiEvent::kNoteOn, 0, 62, 90, 0.0f},
         {0, MidiEvent::kNoteOn, 0, 62, 90, 0.0f}});
    EXPECT_EQ(tune->heldCount(), 2) << "a repeated note on counts once";
    run({{0, MidiEvent::kNoteOn, 0, 200, 90, 0.0f}, {0, MidiEvent::kNoteOff, 0, 200, 0, 0.0f},
         {0, MidiEvent::kControlChange, 0, 64, 127, 0.0f}});
    EXPECT_EQ(tune->heldCount(), 2) << "note 200 and other kinds change nothing";
    set(*tune, "target", 1);
    // 75 is 13 semitones above the nearest held note. Held notes attract from any distance, which
    // makes this a simple way to ask for the highest one.
    EXPECT_EQ(tune->targetFor(75.0, false), 62.0);
    run({{0, MidiEvent::kNoteOn, 0, 62, 0, 0.0f}});
    EXPECT_EQ(tune->heldCount(), 1) << "velocity 0 is a note off";
    EXPECT_EQ(tune->targetFor(75.0, false), 60.0);
    // A note off lowers the count only for a note that is held. Otherwise stray releases would
    // drive it out of step with the notes and at last below zero.
    run({{0, MidiEvent::kNoteOff, 0, 61, 0, 0.0f}});
    EXPECT_EQ(tune->heldCount(), 1) << "releasing a note not held";
    run({{0, MidiEvent::kAllNotesOff, 0, 0, 0, 0.0f}});
    EXPECT_EQ(tune->heldCount(), 0);
}

// ---- The Natural correction, on scripted readings

struct NaturalCase {
    const char* name;
    // `pitch` is in MIDI notes, `amount` and `leeway` in percent, `speed` in milliseconds and
    // `expected` in semitones, negative where the voice is sharp.
    double pitch, amount, leeway, speed, expected;
};

class TuneNatural : public ::testing::TestWithParam<NaturalCase> {};

// Flex 0 and a steady pitch make the correction the distance to the target, scaled by the
// amount and the leeway, then glided with the retune time constant.
TEST_P(TuneNatural, CorrectionAfterOneSteadyReading) {
    const NaturalCase& c = GetParam();
    auto [tune, tracker] = scripted();
    set(*tune, "scale", 1);
    set(*tune, "flex", 0);
    set(*tune, "humanize", 0);
    set(*tune, "amount", c.amount);
    set(*tune, "leeway", c.leeway);
    set(*tune, "speed", c.speed);
    sing(*tune, *tracker, c.pitch, 1);
    // For the gliding case the target is 0.3 below, and one reading at 30 ms covers 16.3 % of the
    // way, which gives about −0.049. The case at 61.8 is nearest to D and is corrected upwards by
    // 0.2.
    EXPECT_NEAR(tune->correction(), c.expected, 1e-12);
}

// Leeway 100: w = 0.08 semitones; 0.05 from the target keeps (0.08 − 0.05)/0.032 of it.
// Speed 30 ms: one reading moves 1 − e^(−hop/0.03) of the way from 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, TuneNatural,
    ::testing::Values(NaturalCase{"Full", 60.3, 100, 0, 0, -0.3}, NaturalCase{"Half", 60.3, 50, 0, 0, -0.15},
                      NaturalCase{"Below", 61.8, 100, 0, 0, 0.2},
                      NaturalCase{"LeewayInside", 60.05, 100, 100, 0, -0.05 * 0.9375},
                      NaturalCase{"LeewayBeyond", 60.3, 100, 100, 0, 0.0},
                      NaturalCase{"TimeConstantOfHalfAMillisecondJumps", 60.3, 100, 0, 0.5, -0.3},
                      NaturalCase{"Glides", 60.3, 100, 0, 30, -0.3 * (1.0 - 0.8371284313607636)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TuneNaturalReadings, UnvoicedReadingsDecayTheCorrectionAndDropTheTarget) {
    auto [tune, tracker] = scripted();
    set(*tune, "scale", 1);
    set(*tune, "flex", 0);
    set(*tune, "speed", 0);
    // With speed 0 the correction reaches its full −0.3 at once, which gives the decay below an
    // exact starting value.
    sing(*tune, *tracker, 60.3, 4);
    ASSERT_EQ(tune->target(), 60.0);
    sing(*tune, *tracker, -1, 1);
    // −1 means that there is no target. The correction itself does not drop to zero but shrinks
    // with a time constant of 30 ms, although the speed is 0: each reading multiplies it by
    // e^(−hop/0.03) = 0.837, so −0.3 becomes −0.251 and then −0.210.
    EXPECT_EQ(tune->target(), -1.0);
    EXPECT_NEAR(tune->correction(), -0.3 * 0.8371284313607636, 1e-12);
    sing(*tune, *tracker, -1, 1);
    EXPECT_NEAR(tune->correction(), -0.3 * 0.8371284313607636 * 0.8371284313607636, 1e-12);
}

// Humanize slows the correction on a note held past 0.2 s: by 1 + 3·humanize once it has
// lasted 0.7 s, so 30 ms becomes 120 ms at full humanize.
TEST(TuneNaturalReadings, HumanizeSlowsTheCorrectionOnLongNotes) {
    for (const double humanize : {0.0, 100.0}) {
        auto [tune, tracker] = scripted();
        set(*tune, "flex", 0);
        set(*tune, "humanize", humanize);
        // 150 readings last 0.8 s, past the 0.7 s where the slowing is complete. Singing exactly
        // on the note keeps the correction at 0, so the single reading that follows shows the
        // speed alone.
        sing(*tune, *tracker, 60.0, 150);
        ASSERT_NEAR(tune->correction(), 0.0, 1e-12);
        sing(*tune, *tracker, 60.3, 1);
        ASSERT_EQ(tune->target(), 60.0);
        // The speed is left at its default of 30 ms. One reading then moves the correction to
        // about −0.049 without humanize and to about −0.013 with it.
        const double tau = humanize > 0.0 ? 0.12 : 0.03;
        EXPECT_NEAR(tune->correction(), -0.3 * (1.0 - std::exp(-kHop / tau)), 1e-12) << humanize;
    }
}

TEST(TuneNaturalReadings, EverySwitchOffLeavesOnlyTransposeAndFine) {
    auto [tune, tracker] = scripted();
    for (int pc = 0; pc < 12; ++pc) set(*tune, "note" + std::to_string(pc), 0);
    set(*tune, "transpose", -3);
    set(*tune, "fine", 25);
    sing(*tune, *tracker, 61.37, 30);
    EXPECT_NEAR(tune->correction(), 0.0, 1e-12);
    // The newest entry adds transpose and fine to the correction, with fine in cents: −3 + 0.25 +
    // 0 = −2.75.
    EXPECT_NEAR(tune->shiftEntry(tune->shiftCount() - 1).semitones, -2.75, 1e-12);
}

// A note the voice stays near keeps its target past the half-way point: the hold margin is
// 0.62 semitones once the note has lasted 0.15 s.
TEST(TuneNaturalReadings, AHeldNoteKeepsItsTargetWithinTheMargin) {
    auto [tune, tracker] = scripted();
    set(*tune, "scale", 0);
    // 40 readings last 0.21 s, enough for the wide margin. 60.55 is then nearer to 61 but only
    // 0.55 from the held note, inside the 0.62, so the target stays.
    sing(*tune, *tracker, 60.0, 40);
    sing(*tune, *tracker, 60.55, 40);
    EXPECT_EQ(tune->target(), 60.0);
    // One unvoiced reading ends the note. The same 60.55 is now judged afresh and goes to 61,
    // which is 0.45 away.
    sing(*tune, *tracker, -1, 1);
    sing(*tune, *tracker, 60.55, 1);
    EXPECT_EQ(tune->target(), 61.0) << "the hold never applies across an onset";
}

TEST(TuneShiftEntries, FramesRiseEvenWhenTheTrackerRepeatsOrGoesBack) {
    auto [tune, tracker] = scripted();
    set(*tune, "transpose", 2);
    set(*tune, "fine", 50);
    // A frame that does not lie after the last entry is replaced by the last one plus 1. The
    // repeats of 1000 become 1001 and 1002, and the 900 becomes 1003; 5000 lies ahead and is kept
    // as it is.
    for (std::int64_t frame : {1000, 1000, 1000, 900, 5000}) {
        tracker->current = voicedAt(57.0, frame);
        tune->reading();
    }
    ASSERT_EQ(tune->shiftCount(), 5u);
    const std::int64_t expected[] = {1000, 1001, 1002, 1003, 5000};
    for (std::uint64_t i = 0; i < 5; ++i) {
        EXPECT_EQ(tune->shiftEntry(i).frame, expected[i]) << i;
        EXPECT_NEAR(tune->shiftEntry(i).semitones, 2.5, 1e-12) << "a voice on its note needs no correction";
    }
}

TEST(TuneDisplay, PublishesBothTrailsOldestFirstThenTargetAndPitch) {
    auto [tune, tracker] = scripted();
    set(*tune, "scale", 1);
    set(*tune, "flex", 0);
    set(*tune, "speed", 0);
    set(*tune, "transpose", 12);
    // 2048 frames make eight detections: the four up to sample 1024 are unvoiced and the four
    // after them are voiced.
    tracker->script = [](std::int64_t pushed) { return pushed <= 1024 ? Tune::Reading{} : voicedAt(60.3, pushed - 512); };
    Stereo input(2048);
    render(*tune, input);
    // Longer than needed on purpose, so that the result of visualize shows how many values were
    // written and not the size of the buffer.
    std::vector<float> feed(Tune::kVisualSize + 10);
    ASSERT_EQ(tune->visualize(feed), Tune::kVisualSize);
    // The sung pitches fill slots 0 to 511 and the corrected ones 512 to 1023, with the newest
    // last; the target and the current pitch close the feed. The four voiced readings take slots
    // 508 to 511, so slot 507 holds the last unvoiced one.
    EXPECT_EQ(feed[Tune::kVisualSize - 2], 60.0f);
    EXPECT_EQ(feed[Tune::kVisualSize - 1], 60.3f);
    EXPECT_EQ(feed[511], 60.3f);
    // The output trail is the sung pitch plus the whole shift: 60.3 − 0.3 + 12 = 72.
    EXPECT_EQ(feed[1023], static_cast<float>(12.0 - 0.3 + 60.3));
    EXPECT_EQ(feed[507], -1.0f) << "four unvoiced readings before the voice";
    EXPECT_EQ(feed[512 + 507], -1.0f);
    EXPECT_EQ(feed[0], 0.0f) << "slots never written";
}

// ---- Snap, on scripted readings

TEST(TuneSnap, AnOctaveJumpOfUpTo0_12SecondsIsFoldedBack) {
    for (const int jump : {22, 30}) {  // 22 readings last 0.117 s, 30 last 0.16 s
        auto [tune, tracker] = scripted();
        set(*tune, "style", 1);
        set(*tune, "scale", 1);
        set(*tune, "speed", 0);
        // Settles the note first, since an octave error can only be told from a new note by what
        // was sung before.
        sing(*tune, *tracker, 60.0, 40);
        ASSERT_EQ(tune->target(), 60.0);
        sing(*tune, *tracker, 72.0, jump);
        if (jump == 22) {
            EXPECT_EQ(tune->target(), 60.0);
            // The reading of 72 is brought down an octave before it is used, so neither the target
            // nor the correction sees the jump.
            EXPECT_EQ(tune->rawPitch(), 60.0) << "taken for a detector error";
            EXPECT_NEAR(tune->correction(), 0.0, 1e-12);
            sing(*tune, *tracker, 60.0, 10);
            EXPECT_EQ(tune->target(), 60.0);
        } else {
            EXPECT_EQ(tune->target(), 72.0) << "a lasting jump moves the whole note state";
            EXPECT_EQ(tune->rawPitch(), 72.0);
            // 72 is itself a C, so once the jump is accepted there is nothing to correct.
            EXPECT_NEAR(tune->correction(), 0.0, 1e-12);
        }
    }
}

// A singer a little sharp throughout is measured against the note in a key; with every note a
// target there is no key to sit against.
TEST(TuneSnap, KeyOffsetFollowsASharpSingerOnlyInAKey) {
    for (const int scale : {1, 0}) {
        auto [tune, tracker] = scripted();
        set(*tune, "style", 1);
        set(*tune, "scale", scale);
        // 400 readings last about 2.1 s, time for the slowly learnt offset to come within 0.01 of
        // the singer's 0.3.
        sing(*tune, *tracker, 60.3, 400);
        if (scale == 1) {
            EXPECT_NEAR(tune->keyOffset(), 0.3, 0.01);
            EXPECT_EQ(tune->target(), 60.0);
        } else {
            EXPECT_EQ(tune->keyOffset(), 0.0);
        }
        // The same in both scales: the offset helps to decide which note is meant, but the
        // correction still goes all the way to the note itself.
        EXPECT_NEAR(tune->correction(), -0.3, 1e-9) << "held dead flat on the note";
    }
}

TEST(TuneSnap, MovesBetweenNotesAtTheRetuneSpeedAndNotBackAtOnce) {
    auto [tune, tracker] = scripted();
    set(*tune, "style", 1);
    set(*tune, "scale", 1);
    set(*tune, "speed", 50);
    sing(*tune, *tracker, 60.1, 30);
    sing(*tune, *tracker, 62.1, 5);
    // The target changes well before the sound arrives: five readings are 27 ms, about half of the
    // 50 ms glide.
    ASSERT_EQ(tune->target(), 62.0);
    // The glide runs a smoothstep over 50 ms: part-way after a few readings, there after ten.
    const double partWay = 62.1 + tune->correction();
    // Sung pitch plus correction is the pitch that is heard. It must be strictly between the two
    // notes, so both a jump and a glide that has not begun fail.
    EXPECT_GT(partWay, 60.0);
    EXPECT_LT(partWay, 62.0);
    // Together with the five before, these make 80 ms, so the glide is over and the voice sits on
    // 62.
    sing(*tune, *tracker, 62.1, 10);
    EXPECT_NEAR(62.1 + tune->correction(), 62.0, 1e-9);
}

// ---- The resynthesis, on the engine's tracker

struct IdentityCase {
    const char* name;
    bool voiced;
    double latency;  // the parameter: 0 Studio, 1 Live
    double mix, transpose;
    // The delay expected between input and output, in frames: 2048 at Studio and 1024 at Live.
    std::size_t delay;
};

class TuneIdentity : public ::testing::TestWithParam<IdentityCase> {};

// With no shift the grains sit on the marks and their halves sum to one, so the wet signal is
// the input itself; at mix 0 the output is the dry input whatever the shift.
TEST_P(TuneIdentity, NoShiftOrNoMixGivesTheInputDelayed) {
    const IdentityCase& c = GetParam();
    const auto device = makeEffect("stock:effect:tune");
    set(*device, "amount", 0);
    set(*device, "latency", c.latency);
    set(*device, "mix", c.mix);
    set(*device, "transpose", c.transpose);
    const std::size_t frames = 48000;
    Stereo input = signal::both(signal::sine(frames, 220.0, 0.5));
    if (!c.voiced) {
        // Noise has no period for the tracker to find, which keeps the marks on their fixed
        // spacing. The seeds differ, so swapped channels would show.
        input.left = signal::noise(frames, 0.5);
        input.right = signal::noise(frames, 0.5, 99);
    }
    const Stereo out = render(*device, input);
    EXPECT_EQ(asTune(*device).activeLatency(), static_cast<std::int64_t>(c.delay));
    EXPECT_EQ(asTune(*device).tracker().reading().voiced, c.voiced);
    double worst = 0.0;
    // The comparison begins 2048 frames after the first delayed sample, clear of the start-up.
    for (std::size_t n = c.delay + 2048; n < frames; ++n) {
        worst = std::max(worst, std::abs(static_cast<double>(out.left[n]) - input.left[n - c.delay]));
        worst = std::max(worst, std::abs(static_cast<double>(out.right[n]) - input.right[n - c.delay]));
    }
    EXPECT_LE(worst, 1e-7);
    // Nothing may come out before the latency has passed, and these samples must be exactly zero.
    for (std::size_t n = 0; n < c.delay; ++n) ASSERT_EQ(out.left[n], 0.0f) << n;

    // Marks: every 240 frames where unvoiced, one per period (218.2 frames) on a steady voice.
    const Tune& tune = asTune(*device);
    const std::uint64_t newest = tune.marksCount() - 1;
    // The loop needs at least 102 marks, as it also reads the one before the first. One second
    // gives about 200 at 240 frames and 220 on the sine; with fewer, the unsigned subtraction
    // would wrap round.
    for (std::uint64_t m = newest - 100; m <= newest; ++m) {
        ASSERT_EQ(tune.mark(m).voiced, c.voiced) << m;
        const std::int64_t spacing = tune.mark(m).frame - tune.mark(m - 1).frame;
        // Marks lie on whole frames while the period is 218.18, so the spacing has to vary and one
        // frame of slack is allowed.
        if (c.voiced) EXPECT_NEAR(static_cast<double>(spacing), 48000.0 / 220.0, 1.0) << m;
        else EXPECT_EQ(spacing, 240) << m;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TuneIdentity,
                         ::testing::Values(IdentityCase{"UnvoicedNoise", false, 0, 100, 0, 2048},
                                           IdentityCase{"VoicedSine", true, 0, 100, 0, 2048},
                                           IdentityCase{"VoicedSineLive", true, 1, 100, 0, 1024},
                                           IdentityCase{"NoMixShifted", true, 0, 0, 5, 2048},
                                           IdentityCase{"NoMixShiftedLive", true, 1, 0, 5, 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

// Returns what the command prints. The exit status is not looked at, and a command that fails to
// start gives an empty string, which is how the caller finds that a tool is absent. Lines longer
// than the buffer are simply joined from pieces.
std::string runCommand(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, pipe)) out += line;
        ::pclose(pipe);
    }
    return out;
}

// The median of aubiopitch's readings of a file over a stretch, in Hz; 0 when it read nothing.
double aubioMedianHz(const std::filesystem::path& file, double fromSeconds, double toSeconds) {
    // The path comes from mkdtemp and a fixed name: nothing in it needs quoting away.
    // Plain YIN: yinfft reads a pure sine about 16 cents sharp by itself.
    const std::string out = runCommand("aubiopitch -p yin -u hertz -i '" + file.string() + "' 2>/dev/null");
    // The output is read as pairs of a time and a frequency. Parsing ends at the first text that
    // is not a number; readings outside the stretch or at 0 Hz, where no pitch was found, are left
    // out.
    std::vector<double> readings;
    const char* at = out.c_str();
    while (*at) {
        char* end = nullptr;
        const double time = std::strtod(at, &end);
        if (end == at) break;
        const double hz = std::strtod(end, &end);
        if (time >= fromSeconds && time <= toSeconds && hz > 0.0) readings.push_back(hz);
        at = end;
        while (*at == '\n' || *at == ' ') ++at;
    }
    // Has to come before the median, which would otherwise read from an empty vector.
    if (readings.empty()) return 0.0;
    // Only the middle element is put in its place, which is all a median needs. With an even
    // number of readings this is the upper of the two middle ones: index 2 of 4.
    std::nth_element(readings.begin(), readings.begin() + static_cast<std::ptrdiff_t>(readings.size() / 2), readings.end());
    return readings[readings.size() / 2];
}

TEST(TuneResynthesis, OneSemitoneUpOnA220HzSineGives233Hz) {
    const auto device = makeEffect("stock:effect:tune");
    set(*device, "amount", 0);
    set(*device, "transpose", 1);
    const Stereo out = render(*device, signal::both(signal::sine(96000, 220.0, 0.5)));
    const double expected = 220.0 * std::exp2(1.0 / 12.0);
    // One semitone above 220 Hz is 233.08 Hz. The stretch begins after a full second, long past
    // the latency.
    EXPECT_NEAR(cents(peakFrequency(window(out.left, 1.0, 16384), 200.0, 260.0), expected), 0.0, 1.0);

    // The check above has already run, so a machine without the tool loses only the second
    // opinion.
    if (runCommand("command -v aubiopitch").empty()) GTEST_SKIP() << "aubiopitch (aubio-tools) is not installed";
    // mkdtemp writes the unique name over the six X's in place, which is why this is a string that
    // can be changed.
    std::string folder = (std::filesystem::temp_directory_path() / "quorl-tune-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const auto file = std::filesystem::path(folder) / "shifted.wav";
    std::string message;
    ASSERT_TRUE(edit::writeWav(file, edit::Buffer{out.left, out.right}, kRate, message)) << message;
    const double aubio = aubioMedianHz(file, 0.5, 1.9);
    std::filesystem::remove_all(folder);
    EXPECT_NEAR(cents(aubio, expected), 0.0, 1.0) << aubio << " Hz";
}

// The frequency between `low` and `high` Hz where the Hann-windowed spectrum of a stretch
// peaks, searched on a 0.25 Hz grid and refined by golden section: finer than the bin spacing
// of a short stretch, for a tone that holds still only briefly.
double finePeak(std::span<const float> x, double low, double high) {
    const double n = static_cast<double>(x.size());
    // Evaluates the spectrum at any frequency, not just at a bin, which is what allows the search
    // to go below the bin spacing.
    const auto magnitude = [&](double hz) {
        std::complex<double> sum = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double w = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n));
            sum += w * x[i] * std::polar(1.0, -2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate);
        }
        return std::abs(sum);
    };
    double best = low;
    for (double hz = low; hz <= high; hz += 0.25)
        if (magnitude(hz) > magnitude(best)) best = hz;
    // The grid leaves the peak within one step on either side. Golden section needs a single peak
    // in that bracket, and each round keeps the part around the larger value. 40 rounds shrink the
    // 0.5 Hz to about 2e-9 Hz.
    double a = best - 0.25, b = best + 0.25;
    const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
    for (int k = 0; k < 40; ++k) {
        const double c = b - ratio * (b - a), d = a + ratio * (b - a);
        if (magnitude(c) > magnitude(d)) b = d;
        else a = c;
    }
    return 0.5 * (a + b);
}

// A sung line from a little sharp of C, sliding quickly to a little flat of F: Snap in C major
// holds each note dead flat once the retune time has passed. The first note is short, so the
// key offset has learnt under a tenth of the singer's sharpness when the line arrives near F
// (more, and 64.6 would read as a sharp E).
TEST(TuneResynthesis, SnapLandsAGlideOnTheNotesOfTheKey) {
    const auto device = makeEffect("stock:effect:tune");
    set(*device, "style", 1);
    set(*device, "scale", 1);
    // 60.3 for 0.2 s, then 4.3 semitones in 20 ms, then 64.6 to the end.
    const auto line = [](double t) { return t < 0.2 ? 60.3 : t < 0.22 ? 60.3 + (t - 0.2) / 0.02 * 4.3 : 64.6; };
    const Stereo out = render(*device, signal::both(buzz(72000, line)));
    // The output runs 2048 frames behind the input at the default latency, so both windows are
    // moved by as much to fall on the intended part of the line.
    const double latency = 2048.0 / kRate;
    // 4096 frames from 0.09 s end at 0.175 s, before the slide begins at 0.2 s. The search ranges
    // hold C at 261.6 Hz and F at 349.2 Hz.
    const double first = finePeak(window(out.left, 0.09 + latency, 4096), 250.0, 275.0);
    const double second = finePeak(window(out.left, 1.0 + latency, 8192), 330.0, 365.0);
    EXPECT_NEAR(cents(first, midiHz(60.0)), 0.0, 3.0) << first;
    EXPECT_NEAR(cents(second, midiHz(65.0)), 0.0, 3.0) << second;
}

// The amplitude of each harmonic of f0 in a stretch, by a Hann-windowed DFT at its frequency.
std::vector<double> harmonics(std::span<const float> x, double f0, int count) {
    // The sums are not scaled, so they only serve to compare harmonics of one stretch with each
    // other. Element 0 belongs to harmonic 1.
    std::vector<double> out;
    const double n = static_cast<double>(x.size());
    for (int h = 1; h <= count; ++h) {
        std::complex<double> sum = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double w = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n));
            sum += w * x[i] * std::polar(1.0, -2.0 * std::numbers::pi * h * f0 * static_cast<double>(i) / kRate);
        }
        out.push_back(std::abs(sum));
    }
    return out;
}

TEST(TuneResynthesis, AFormantShiftMovesTheEnvelopeAndKeepsThePitch) {
    // A 110 Hz buzz through one resonance at 770 Hz: harmonic h weighs 1/(1 + ((h·110 − 770)/150)²).
    const double f0 = 110.0;
    std::vector<float> voice(96000);
    for (std::size_t i = 0; i < voice.size(); ++i) {
        double v = 0.0;
        for (int h = 1; h <= 30; ++h) {
            const double d = (h * f0 - 770.0) / 150.0;
            v += std::sin(2.0 * std::numbers::pi * h * f0 * static_cast<double>(i) / kRate) / (1.0 + d * d);
        }
        voice[i] = static_cast<float>(0.1 * v);
    }
    const auto envelopePeak = [&](std::span<const float> x) {
        // The position of the largest amplitude plus one is the harmonic's number, and times f0
        // its frequency: position 6 gives 7 · 110 = 770 Hz. The result can therefore only be a
        // multiple of 110.
        const auto amplitudes = harmonics(x, f0, 30);
        return static_cast<double>(std::max_element(amplitudes.begin(), amplitudes.end()) - amplitudes.begin() + 1) * f0;
    };
    const auto device = makeEffect("stock:effect:tune");
    set(*device, "amount", 0);
    set(*device, "formant", 3);
    const Stereo out = render(*device, signal::both(voice));
    const auto shifted = window(out.left, 1.0, 16384);
    // Measures the untouched voice first, so a fault in the measurement itself is not taken for an
    // effect of the shift.
    EXPECT_EQ(envelopePeak(window(voice, 1.0, 16384)), 770.0);
    EXPECT_EQ(envelopePeak(shifted), 880.0) << "770 Hz × 2^(3/12) = 916 Hz lies nearest the eighth harmonic";
    // The envelope has moved but the pitch must not: the fundamental stays within 2 cents of 110
    // Hz.
    EXPECT_NEAR(cents(peakFrequency(shifted, 100.0, 120.0), f0), 0.0, 2.0);
}

// ---- Latency, range, causality, blocks, reset, tail

TEST(TuneLatency, ASwitchFadesOutOver240FramesJumpsAndFadesBackIn) {
    for (const double to : {1.0, 0.0}) {
        const auto device = makeEffect("stock:effect:tune");
        Tune& tune = asTune(*device);
        set(tune, "amount", 0);
        set(tune, "latency", 1.0 - to);
        // The device works in place, so the input is kept apart for the comparison at the end and
        // `out` starts as its copy.
        const Stereo input = signal::both(signal::sine(48000, 220.0, 0.5));
        Stereo out = input;
        const auto run = [&](std::size_t from, std::size_t frames) {
            tune.process({}, out.left.data() + from, out.right.data() + from, static_cast<std::uint32_t>(frames));
        };
        run(0, 12000);
        set(tune, "latency", to);
        // Two different values after the switch: latencyFrames already gives the new setting,
        // while activeLatency is what the audio still runs at until the fade reaches zero.
        const std::int64_t before = tune.activeLatency(), after = tune.latencyFrames();
        EXPECT_EQ(after, to == 1.0 ? 1024 : 2048) << "reported at once";
        // One frame per call, so that the gain and the active latency can be read after each
        // sample of the fade.
        for (std::size_t k = 1; k <= 480; ++k) {
            run(12000 + k - 1, 1);
            // The gain is 0.75 at k = 60, 0 at 240, 0.5 at 360 and back to 1 at 480. The latency
            // changes exactly at 240, where the output is silent and the jump in the delay cannot
            // be heard.
            const float gain = k <= 240 ? 1.0f - static_cast<float>(k) / 240.0f : static_cast<float>(k - 240) / 240.0f;
            ASSERT_NEAR(tune.outputGain(), gain, 1e-5) << k;
            ASSERT_EQ(tune.activeLatency(), k < 240 ? before : after) << k;
        }
        run(12480, 48000 - 12480);
        double worst = 0.0;
        for (std::size_t n = 12480 + 2048; n < 48000; ++n)
            worst = std::max(worst, std::abs(static_cast<double>(out.left[n]) - input.left[n - static_cast<std::size_t>(after)]));
        EXPECT_LE(worst, 1e-6) << "the new latency, grains on the marks again";
    }
}

TEST(TuneLatency, LiveRaisesTheLowestPitchTo110Hz) {
    struct Case {
        double latency, lowest, expected;
    };
    // Live takes the larger of the setting and 110 Hz, so 75 is raised and 200 is kept. Studio
    // passes even 62.5 through, and the highest pitch is not touched by either.
    for (const Case& c : {Case{0, 75, 75}, Case{1, 75, 110}, Case{1, 200, 200}, Case{0, 62.5, 62.5}}) {
        auto [tune, tracker] = scripted();
        set(*tune, "latency", c.latency);
        set(*tune, "lowest", c.lowest);
        set(*tune, "highest", 900);
        float l = 0.0f, r = 0.0f;
        tune->process({}, &l, &r, 1);
        EXPECT_NEAR(tracker->rangeLowest, c.expected, 1e-9) << c.latency << " " << c.lowest;
        EXPECT_NEAR(tracker->rangeHighest, 900.0, 1e-9);
    }
}

// Two inputs alike up to a frame and different after it must give the same output up to it:
// no grain may read input that has not arrived, however far a formant or a lowering reaches.
TEST(TuneResynthesisCausality, NoGrainReadsInputThatHasNotArrived) {
    for (const double formant : {12.0, -12.0}) {
        Stereo a = signal::both(buzz(30000, [](double) { return 43.0; }, 0.5));
        Stereo b = a;
        const std::vector<float> loud = signal::noise(30000, 0.9);
        // The inputs are identical before frame 20000 and then part clearly, from a soft buzz to
        // loud noise, so a single early read would change the output.
        for (std::size_t n = 20000; n < 30000; ++n) b.left[n] = b.right[n] = loud[n];
        std::vector<Stereo> outs;
        for (const Stereo* input : {&a, &b}) {
            const auto device = makeEffect("stock:effect:tune");
            set(*device, "latency", 1);
            set(*device, "lowest", 62.5);
            set(*device, "formant", formant);
            set(*device, "transpose", -12);
            set(*device, "amount", 0);
            Rig rig;
            // With blocks of one frame, later input has not been handed over when a sample is
            // made. In a larger block it would already lie in the buffer.
            rig.blocks = {1};
            outs.push_back(render(*device, *input, rig));
        }
        // The latency is not taken off here: output n may depend on input up to n and no further,
        // so the two must agree exactly up to the split.
        for (std::size_t n = 0; n < 20000; ++n) ASSERT_EQ(outs[0].left[n], outs[1].left[n]) << formant << " " << n;
    }
}

TEST(TuneBlocks, OutputDoesNotDependOnTheBlockSize) {
    const Stereo input = signal::both(buzz(40000, [](double t) { return 57.3 + 0.4 * std::sin(5.0 * t); }));
    std::vector<Stereo> outs;
    for (std::uint32_t block : {128u, 1u, 37u, 4096u}) {
        const auto device = makeEffect("stock:effect:tune");
        set(*device, "scale", 1);
        set(*device, "formant", 2);
        set(*device, "vibratodepth", 30);
        Rig rig;
        rig.blocks = {block};
        // Held notes are read at the start of a block, so a note is placed where every block
        // size starts one.
        rig.events = {{0, MidiEvent::kNoteOn, 0, 59, 100, 0.0f}};
        set(*device, "target", 1);
        outs.push_back(render(*device, input, rig));
    }
    // The 128-frame run comes first and is the reference. Each run has a new device, and the
    // samples must be identical.
    for (std::size_t k = 1; k < outs.size(); ++k) {
        EXPECT_EQ(outs[k].left, outs[0].left) << k;
        EXPECT_EQ(outs[k].right, outs[0].right) << k;
    }
}

TEST(TuneReset, ClearsTheAudioAndRunsTheNextBlockAtTheCurrentLatencyWithoutFade) {
    const Stereo voice = signal::both(buzz(24000, [](double) { return 57.4; }));
    const auto used = makeEffect("stock:effect:tune");
    set(*used, "scale", 1);
    // Leaves another pitch in the lines, the tracker and the note state. If the reset missed any
    // of these, the next voice would differ from that of a new device.
    render(*used, signal::both(buzz(30000, [](double) { return 62.2; })));
    set(*used, "latency", 1);
    // The latency was changed just before, so a switch is pending. The reset must complete it at
    // once, which the active latency of 1024 and the gain of 1 confirm.
    used->reset();
    const Stereo again = render(*used, voice);
    EXPECT_EQ(asTune(*used).activeLatency(), 1024);
    EXPECT_EQ(asTune(*used).outputGain(), 1.0f);

    const auto fresh = makeEffect("stock:effect:tune");
    set(*fresh, "scale", 1);
    set(*fresh, "latency", 1);
    const Stereo first = render(*fresh, voice);
    EXPECT_EQ(again.left, first.left) << "nothing of the earlier voice is heard or remembered";
}

// Render threads flush subnormals, but the device must not lean on it: a long silent tail
// after a voice decays to exact zeros without passing through subnormal output.
TEST(TuneTail, ASilentMinuteAfterAVoiceStaysFreeOfSubnormals) {
    const auto device = makeEffect("stock:effect:tune");
    set(*device, "scale", 1);
    std::vector<float> left = buzz(48000, [](double) { return 57.4; }), right = left;
    // One second of voice and sixty of silence. The total is a multiple of 128, 22875 blocks, so
    // the last call does not pass the end of the buffers.
    left.resize(48000 * 61, 0.0f);
    right.resize(48000 * 61, 0.0f);
    for (std::size_t at = 0; at < left.size(); at += 128)
        device->process({}, left.data() + at, right.data() + at, 128);
    EXPECT_FALSE(hasSubnormal(left));
    EXPECT_FALSE(hasSubnormal(right));
    // From one second after the voice the output must be exactly zero, not just very quiet.
    EXPECT_EQ(peak(std::span<const float>(left).subspan(48000 * 2)), 0.0f);
}

} // namespace
} // namespace quorl::stock
