/*
 * Checks the number and text helpers behind the inspector: slider drags and positions, device
 * status lines, section titles, bus feeds, summaries, tempo labels and clip lengths. Several tests
 * walk a table of cases through one helper and compare each result; the rest call the helpers
 * directly. Where a helper needs context, the test builds a local PluginHost, MusicalClock or
 * ProjectState and fills it by hand, so no window is opened. No state passes from one test to
 * another, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "studio/model/values/PanLaw.h"
#include "studio/model/plugins/PluginHost.h"
#include "studio/model/devices/sampler/SamplerPatch.h"
#include "studio/ui/inspector/InspectorValues.h"
#include "studio/ui/inspector/SelectionInspector.h"

using namespace quorl::studio;

namespace {

// Ordered comparisons with NaN are false, so limiting a value by comparisons alone can let it
// through. The slider helpers have to give it an answer of their own, and here that answer is 0.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The arithmetic is start + travel / (width - 11), held to 0...1, then mapped onto the range and
// rounded to hundredths. Shift scales the travel by a fifth: 0.5 + 50 * 0.2 / 100 = 0.6, which on
// -1...1 is 0.2.
TEST(InspectorSlider, DragArithmetic) {
    const SliderRange pan{-1, 1};
    struct Case {
        const char* what;
        // start is a position from 0 to 1, while travel and width are in points. Travel counts
        // from where the drag began, not from the last move, so a drag past the end can come back
        // without an offset.
        double start, travel, width;
        bool shift;
        SliderRange range;
        double value;
    };
    // The rounding cases sit exactly on a half: 12.5 / 100 = 0.125 becomes 0.13, and 43.75 / 100 =
    // 0.4375 on -1...1 is -0.125 and becomes -0.13. A NaN travel gives position 0, the low end of
    // the range, and not the position the drag started from.
    const Case cases[] = {
        // A 111-point track leaves 100 points of travel for the thumb.
        {"pan from the centre, +50", 0.5, 50, 111, false, pan, 1.0},
        {"pan from the centre, +50 with Shift", 0.5, 50, 111, true, pan, 0.2},
        {"a travel of W - 11 with Shift moves a fifth", 0.0, 100, 111, true, {0, 1}, 0.2},
        {"past the end holds at 1", 0.9, 50, 111, false, {0, 1}, 1.0},
        {"back from past the end moves from the whole travel", 0.9, 5, 111, false, {0, 1}, 0.95},
        {"below the start holds at 0", 0.1, -400, 111, false, {0, 1}, 0.0},
        {"a track under 12 points divides by 1", 0.0, 0.3, 5, false, {0, 1}, 0.3},
        {"a travel that is not a number is 0", 0.5, nan, 111, false, {0, 1}, 0.0},
        {"halves round away from zero", 0.0, 12.5, 111, false, {0, 1}, 0.13},
        {"negative halves too", 0.0, 43.75, 111, false, pan, -0.13},
        {"back where it started", 0.5, 0, 111, false, {-24, 24}, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(sliderDragValue(c.start, c.travel, c.width, c.shift, c.range, {}), c.value) << c.what;

    // Joins the two helpers: the label takes the dragged value, so 1.0 reads R100 and 0.2 reads
    // R20.
    EXPECT_EQ(panLabel(sliderDragValue(0.5, 50, 111, false, pan, {})), "R100");
    EXPECT_EQ(panLabel(sliderDragValue(0.5, 50, 111, true, pan, {})), "R20");
    // A mapping given by the creator decides the value on its own, unrounded.
    EXPECT_DOUBLE_EQ(sliderDragValue(0, 50, 111, false, pan, [](double p) { return p * 3; }), 1.5);
}

// The way back from a value to a thumb position: (value - low) / (high - low), held to 0...1, so 0
// on -1...1 sits at 0.5. A mapping replaces that formula, but its result is held to the same
// limits.
TEST(InspectorSlider, Positions) {
    const SliderRange pan{-1, 1};
    EXPECT_DOUBLE_EQ(sliderPosition(0, pan, {}), 0.5);
    EXPECT_DOUBLE_EQ(sliderPosition(3, pan, {}), 1) << "a value past the range sits at the end";
    EXPECT_DOUBLE_EQ(sliderPosition(-7, pan, {}), 0);
    EXPECT_DOUBLE_EQ(sliderPosition(nan, pan, {}), 0);
    EXPECT_DOUBLE_EQ(sliderPosition(1, pan, [](double) { return nan; }), 0) << "a mapping's NaN is 0";
    EXPECT_DOUBLE_EQ(sliderPosition(1, pan, [](double) { return 4.0; }), 1);
    EXPECT_DOUBLE_EQ(sliderPosition(1, pan, [](double) { return -4.0; }), 0);

    // Ranges a plug-in list can hand over: nothing to map onto, so position 0 and no drag.
    for (const SliderRange empty : {SliderRange{1, 1}, SliderRange{2, -2}, SliderRange{0, nan}, SliderRange{nan, 1}}) {
        // Dividing by these ranges would give nonsense: {1, 1} has no width, and {2, -2} would put
        // 1.5 at 0.125. Both questions are asked of each range, as a range that takes no drag must
        // still draw its thumb somewhere.
        EXPECT_FALSE(empty.takesDrag());
        EXPECT_DOUBLE_EQ(sliderPosition(1.5, empty, {}), 0);
    }
    EXPECT_TRUE(pan.takesDrag());
}

// The order of precedence is missing, then stopped, then loading, then the plain description.
// Device g has all three flags set and still reads as not installed, and i is missing without ever
// having loaded, so it doesn't read as loading.
TEST(InspectorStatus, StatusLines) {
    PluginHost host;
    const auto device = [](std::string id, std::string plugin) {
        Processor p;
        p.id = std::move(id);
        p.plugin = std::move(plugin);
        return p;
    };
    struct Case {
        Processor device;
        bool loaded, missing, stopped;
        // The flag after the text is true just for the missing and stopped lines. Loading is not a
        // problem and keeps it false.
        DeviceStatusLine expected;
    };
    const Case cases[] = {
        {device("a", "vst3:instrument:123"), true, false, false, {"Instrument · VST3", false}},
        {device("b", "clap:note-effect:org.arp"), true, false, false, {"Note effect · CLAP", false}},
        {device("c", "stock:effect:compressor"), true, false, false, {"Quorl", false}},
        {device("d", "stock:instrument:synth"), true, false, false, {"Instrument · Quorl", false}},
        {device("e", "aufx:dely:appl"), true, false, false, {"Audio Unit", false}},
        {device("f", "vst3:effect:456"), false, false, false, {"Loading…", false}},
        {device("g", "vst3:effect:789"), true, true, true, {"Not installed · settings kept", true}},
        {device("h", "clap:effect:x"), true, false, true, {"Stopped working · the rest plays on", true}},
        {device("i", "clap:effect:y"), false, true, false, {"Not installed · settings kept", true}},
    };
    for (const Case& c : cases) {
        // An entry in instances is what counts as loaded; a default-made instance is enough. One
        // host holds the state of all the cases, so every device needs its own id or the cases
        // would change each other's result.
        if (c.loaded) host.instances[c.device.id] = std::make_shared<PluginInstance>();
        if (c.missing) host.missing.insert(c.device.id);
        if (c.stopped) host.crashed.insert(c.device.id);
    }
    for (const Case& c : cases) EXPECT_EQ(statusLine(c.device, host, {}), c.expected) << *c.device.plugin;
}

// A bus is a bus whatever its inputs are. For a track, audio and notes together give the neutral
// title, notes alone make it an instrument track, and no notes make it an audio track, even with
// no audio input chosen.
TEST(InspectorTexts, SectionTitlesGoByKindAndInputOnly) {
    struct Case {
        TrackKind kind;
        AudioInput audio;
        bool notes;
        const char* title;
    };
    const Case cases[] = {
        {TrackKind::bus, AudioInput::interface, true, "Bus"},
        {TrackKind::bus, AudioInput::none, false, "Bus"},
        {TrackKind::track, AudioInput::interface, true, "Track"},
        {TrackKind::track, AudioInput::routed, true, "Track"},
        {TrackKind::track, AudioInput::none, true, "Instrument track"},
        {TrackKind::track, AudioInput::none, false, "Audio track"},
        {TrackKind::track, AudioInput::routed, false, "Audio track"},
    };
    for (const Case& c : cases) {
        Track track;
        track.kind = c.kind;
        track.input = {c.audio, c.notes};
        EXPECT_EQ(sectionTitle(track), c.title);
    }
}

// A bus lists the tracks whose output or send names its id, in the order of the track list and not
// of the sends.
TEST(InspectorTexts, BusFeedNamesOutputsAndSendsInProjectOrder) {
    ProjectState state;
    const auto track = [](std::string id, std::string name, std::optional<std::string> output, TrackKind kind) {
        Track t;
        t.id = std::move(id);
        t.name = std::move(name);
        t.output = std::move(output);
        t.kind = kind;
        return t;
    };
    // Position matters here: the checks below pick the buses by index, 2 for "fx" and 4 for
    // "lone". Inserting a track before them shifts both.
    state.tracks.edit().notes = {
        track("1", "Drums", "fx", TrackKind::track), track("2", "Keys", std::nullopt, TrackKind::track),
        track("fx", "FX 1", std::nullopt, TrackKind::bus), track("3", "Bass", "fx", TrackKind::track),
        track("lone", "FX 2", std::nullopt, TrackKind::bus)};
    EXPECT_EQ(busFeedText(state, state.tracks.notes()[2]), "From Drums, Bass");
    EXPECT_EQ(busFeedText(state, state.tracks.notes()[4]),
              "Nothing goes to this bus yet: set a track's output to it, or add a send.");
    // A send feeds the bus too; a track both outputting and sending to it is named once.
    state.sends.edit().notes = {Send{"s", "2", "lone", -6, false}, Send{"t", "1", "fx", 0, true},
                                Send{"u", "3", "elsewhere", 0, false}};
    // Keys has no output set and reaches this bus by its send alone. The send from Bass to
    // "elsewhere" matches no bus and must not show up in either text.
    EXPECT_EQ(busFeedText(state, state.tracks.notes()[4]), "From Keys");
    EXPECT_EQ(busFeedText(state, state.tracks.notes()[2]), "From Drums, Bass");
}

TEST(InspectorTexts, CountsAndSummaries) {
    const auto notes = [](std::vector<int> velocities) {
        std::vector<MidiNote> out;
        for (int v : velocities) {
            MidiNote note;
            note.velocity = v;
            out.push_back(note);
        }
        return out;
    };
    // The sum is 302, and 302 / 3 is 100.67, so rounding to nearest would give 101.
    EXPECT_EQ(averageVelocity(notes({100, 101, 101})), 100) << "integer division truncates";
    EXPECT_EQ(averageVelocity(notes({127})), 127);
    // No notes must give 0 rather than a division by zero.
    EXPECT_EQ(averageVelocity({}), 0);

    // The first number alone decides between "output" and "outputs"; the mixer count keeps its
    // wording even at 0.
    EXPECT_EQ(extraOutputsText(2, 1), "2 extra outputs · 1 in the mixer");
    EXPECT_EQ(extraOutputsText(1, 0), "1 extra output · 0 in the mixer");
    SamplerPatch patch;
    patch.mode = SamplerPatch::PlayMode::mono;
    patch.zones.resize(1);
    EXPECT_EQ(samplerSummary(patch), "1 zone · mono");
    patch.mode = SamplerPatch::PlayMode::legato;
    patch.zones.resize(3);
    EXPECT_EQ(samplerSummary(patch), "3 zones · legato");
}

TEST(InspectorTexts, TempoLabels) {
    // The clock takes the base tempo first and the changes after it. Each change starts with its
    // tick and its tempo, so 3840 is the second bar in 4/4.
    const auto label = [](double tempo, std::vector<TempoChange> changes) {
        return SelectionInspector::tempoLabel(MusicalClock(tempo, 4, 4, std::move(changes))).toStdString();
    };
    EXPECT_EQ(label(120, {}), "120 BPM");
    EXPECT_EQ(label(97.5, {}), "97.5 BPM");
    EXPECT_EQ(label(120, {{3840, 140, false}}), "120\u2013140 BPM");
    EXPECT_EQ(label(120, {{3840, 120, false}, {7680, 120, true}}), "120 BPM") << "changes equal to the base";
    // The range runs from the lowest to the highest tempo, wherever the base lies: 120 is between
    // the two and isn't shown. One decimal is kept, and 90.25 comes out as 90.2, not 90.3.
    EXPECT_EQ(label(120, {{3840, 90.25, false}, {7680, 140, false}}), "90.2\u2013140 BPM");
}

// A quarter note is 960 ticks and a 4/4 bar 3840. A clip's length goes from ticks to samples at
// its own place in the song, then back to ticks as if it began at 0, so a tempo change alters the
// result.
TEST(InspectorTexts, ClipPositionsGoThroughSamples) {
    // Two beats at 120, then 60 BPM from bar 2.
    const MusicalClock changing(120, 4, 4, {{3840, 60, false}});
    const MusicalClock steady(120, 4, 4, {});
    MidiClip midi;
    midi.startTicks = 3840;
    midi.lengthTicks = 960;
    AudioClip audio;
    audio.start = 96000;
    // One beat at 60 lasts one second: two beats' worth counted from the song's start at 120.
    EXPECT_EQ(midiClipLengthTicks(midi, changing), 1920);
    // With one tempo throughout, the trip through samples changes nothing.
    EXPECT_EQ(midiClipLengthTicks(midi, steady), 960);
    EXPECT_EQ(clipStartTicks(Clip{midi}, changing), 3840);
    // An audio clip keeps its start in samples, a MIDI clip in ticks. Four beats at 120 last two
    // seconds, and 96000 samples are those two seconds at 48000 a second, so both clips start at
    // tick 3840.
    EXPECT_EQ(clipStartTicks(Clip{audio}, changing), 3840);
    EXPECT_EQ(changing.lengthLabel(midiClipLengthTicks(midi, changing)), changing.lengthLabel(1920));

    ProjectState state;
    MidiSource source;
    source.id = "src";
    const auto clipOf = [](std::string sourceID) {
        MidiClip clip;
        clip.sourceID = std::move(sourceID);
        return clip;
    };
    source.notes.edit().notes = {MidiNote{}};
    state.putMidiSource(source);
    EXPECT_EQ(midiClipHeader(clipOf("src"), state), "1 note");
    // A clip whose source isn't in the project counts as empty rather than failing.
    EXPECT_EQ(midiClipHeader(clipOf("gone"), state), "0 notes");
    // The state is given the source again after the edit. The same id replaces the earlier entry:
    // the header counts 2 notes, not 3.
    source.notes.edit().notes.push_back(MidiNote{});
    state.putMidiSource(source);
    EXPECT_EQ(midiClipHeader(clipOf("src"), state), "2 notes");
}

} // namespace
