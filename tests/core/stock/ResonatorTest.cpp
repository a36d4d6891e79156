/*
 * Checks the resonator effect: how its strings are tuned, how long and how loud they ring, and
 * what reset, block size and presets do to them. Tests build a new device, set parameters by key,
 * and then either call process directly with zero frames, to apply events without producing sound,
 * or render a stereo signal with a Rig that carries events and block sizes. They read results from
 * the audio or from the visual feed, where 0 to 11 are notes, 12 to 23 are levels and 24 is the
 * string count. The formulas for loop, pan and clip scale are checked as static functions, without
 * a device.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

#include "core/stock/Resonator.h"
#include "core/stretch/RealFft.h"
#include "tests/core/stock/EffectHarness.h"

namespace quorl::stock {
namespace resonator_test {
namespace {

using instrument::MidiEvent;
using namespace test;

std::unique_ptr<Device> makeResonator() { return makeEffect("stock:effect:resonator"); }

// The buffer starts at the largest size a device may publish and is cut to the count visualize
// returns, so callers can check the size as well as the values.
std::vector<float> feed(const Device& device) {
    std::vector<float> out(Device::kVisualFloats);
    out.resize(device.visualize(out));
    return out;
}

// Also builds events that are not notes, such as kAllNotesOff. Velocity comes before frame, so a
// timed note-off has to pass a velocity too: note(kNoteOff, 62, 0, 200).
MidiEvent note(std::uint8_t kind, std::uint8_t number, std::uint8_t velocity = 100, std::uint32_t frame = 0) {
    MidiEvent e;
    e.kind = kind;
    e.data1 = number;
    e.data2 = velocity;
    e.frame = frame;
    return e;
}

// The magnitude of one frequency over a Hann window of `x` (a single-bin transform).
double toneLevel(std::span<const float> x, double hz) {
    std::complex<double> sum = 0.0;
    const double n = static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n));
        sum += w * x[i] * std::polar(1.0, -2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate);
    }
    // The sum is not divided by the window's length or weight, so a level means something only in
    // ratio to another taken over a window of the same size.
    return std::abs(sum);
}

// The held keys are sent as note-ons in the listed order, which need not be ascending. The length
// of `notes` doubles as the expected string count.
struct TuningCase {
    const char* name;
    std::vector<std::pair<const char*, double>> values;
    std::vector<std::uint8_t> held;
    std::vector<float> notes;
};

class ResonatorTuning : public ::testing::TestWithParam<TuningCase> {};

// The feed carries the notes the strings are tuned to, then their levels and the count.
TEST_P(ResonatorTuning, TunesTheStringsAndPublishesThem) {
    const TuningCase& c = GetParam();
    auto device = makeResonator();
    for (const auto& [key, plain] : c.values) set(*device, key, plain);
    std::vector<MidiEvent> events;
    for (std::uint8_t n : c.held) events.push_back(note(MidiEvent::kNoteOn, n));
    float l = 0.0f, r = 0.0f;
    // Zero frames: the events and settings take effect but no audio runs, so the levels must still
    // be exactly 0. The two floats only provide valid pointers.
    device->process(events, &l, &r, 0);

    const std::vector<float> data = feed(*device);
    ASSERT_EQ(data.size(), Resonator::kVisualSize);
    const std::size_t count = c.notes.size();
    EXPECT_EQ(data[24], static_cast<float>(count));
    for (std::size_t i = 0; i < Resonator::kStrings; ++i) {
        // Slots past the string count must read -1, because 0 is itself a valid note number.
        EXPECT_EQ(data[i], i < count ? c.notes[i] : -1.0f) << "note of string " << i;
        EXPECT_EQ(data[12 + i], 0.0f) << "level of string " << i;
    }
}

// The root is 48 + key + 12 * octave, so key 11 with octave 2 starts at 48 + 11 + 24 = 83. When
// the chord or the held keys run out, they repeat an octave higher. The order follows the chord
// and is not sorted: the five notes of a minor ninth from 24 end on 38, and the sixth string then
// takes 24 + 12 = 36. The scale rows show that sevenths and ninths only choose between major and
// minor.
INSTANTIATE_TEST_SUITE_P(
    Tables, ResonatorTuning,
    ::testing::Values(
        TuningCase{"Defaults", {}, {}, {48, 52, 55, 60, 64, 67, 72, 76}},
        TuningCase{"ScaleMinor", {{"tuning", 1}, {"chord", 1}}, {}, {48, 50, 51, 53, 55, 56, 58, 60}},
        TuningCase{"ScaleMajor7IsMajor", {{"tuning", 1}, {"chord", 4}}, {}, {48, 50, 52, 53, 55, 57, 59, 60}},
        TuningCase{"ScaleMinor9IsMinor", {{"tuning", 1}, {"chord", 9}, {"strings", 4}}, {}, {48, 50, 51, 53}},
        TuningCase{"TwelveOnCMajor",
                   {{"tuning", 1}, {"strings", 12}},
                   {},
                   {48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67}},
        TuningCase{"KeyBOctaveUp2", {{"key", 11}, {"octave", 2}, {"strings", 4}}, {}, {83, 87, 90, 95}},
        TuningCase{"KeyCOctaveDown2Minor9", {{"octave", -2}, {"chord", 9}, {"strings", 6}}, {}, {24, 27, 31, 34, 38, 36}},
        TuningCase{"SixStringsLeaveTheRestEmpty", {{"strings", 6}, {"chord", 7}}, {}, {48, 55, 60, 67, 72, 79}},
        TuningCase{"MidiBeforeAnyNoteIsTheChord", {{"tuning", 2}}, {}, {48, 52, 55, 60, 64, 67, 72, 76}},
        TuningCase{"MidiTwoHeld", {{"tuning", 2}}, {60, 64}, {60, 64, 72, 76, 84, 88, 96, 100}},
        TuningCase{"MidiIgnoresKeyAndOctave", {{"tuning", 2}, {"key", 5}, {"octave", 1}, {"strings", 4}}, {62}, {62, 74, 86, 98}},
        TuningCase{"MidiFifteenHeldUsesTheLowestTwelve",
                   {{"tuning", 2}, {"strings", 12}},
                   {90, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43},
                   {30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41}}),
    [](const auto& info) { return std::string(info.param.name); });

// What the strings follow once notes are let go, and what is not a note at all.
TEST(Resonator, MidiTuningKeepsTheLastNotesAndIgnoresNumbersPastTheKeys) {
    auto device = makeResonator();
    set(*device, "tuning", 2);
    set(*device, "strings", 4);
    float l = 0.0f, r = 0.0f;
    // Each call is one empty block on the same device, so held keys carry over from call to call
    // and the order of the expectations matters.
    const auto run = [&](std::vector<MidiEvent> events) {
        device->process(events, &l, &r, 0);
        const std::vector<float> data = feed(*device);
        return std::vector<float>(data.begin(), data.begin() + 4);
    };
    EXPECT_EQ(run({note(MidiEvent::kNoteOn, 60), note(MidiEvent::kNoteOn, 64)}), (std::vector<float>{60, 64, 72, 76}));
    // Both forms of release are used here: a note-off for 60 and a note-on with velocity 0 for 64.
    // With no key left down, the strings stay where they were.
    EXPECT_EQ(run({note(MidiEvent::kNoteOff, 60), note(MidiEvent::kNoteOn, 64, 0)}), (std::vector<float>{60, 64, 72, 76}))
        << "releasing keeps the tuning";
    // Were 64 still held, the strings would be 64, 67, 76, 79.
    EXPECT_EQ(run({note(MidiEvent::kNoteOn, 67)}), (std::vector<float>{67, 79, 91, 103}))
        << "velocity 0 released 64, so 67 is held alone";
    // A key number past 127 would write beyond the held keys into the played notes.
    EXPECT_EQ(run({note(MidiEvent::kNoteOn, 200), note(MidiEvent::kNoteOn, 255), note(MidiEvent::kNoteOff, 130)}),
              (std::vector<float>{67, 79, 91, 103}));
    // The release comes first in the same block. If 67 were still down, the result would be 50,
    // 67, 62, 79.
    EXPECT_EQ(run({note(MidiEvent::kAllNotesOff, 0), note(MidiEvent::kNoteOn, 50)}), (std::vector<float>{50, 62, 74, 86}))
        << "all notes off released 67";
    // A controller number must not be taken for a key, which would add 70 to the held 50.
    EXPECT_EQ(run({note(MidiEvent::kControlChange, 70)}), (std::vector<float>{50, 62, 74, 86}));
}

TEST(Resonator, NoteNumbersPastTheKeysChangeNothingHeard) {
    Stereo input = signal::both(signal::impulse(9600, 100));
    const auto play = [&](bool stray) {
        auto device = makeResonator();
        set(*device, "tuning", 2);
        Rig rig;
        rig.events = {note(MidiEvent::kNoteOn, 57), note(MidiEvent::kNoteOn, 69, 90, 50)};
        // The stray events keep the default frame 0 and go in between the notes at frames 0 and
        // 50, so the list stays in time order.
        if (stray) rig.events.insert(rig.events.begin() + 1, {note(MidiEvent::kNoteOn, 200), note(MidiEvent::kNoteOff, 128)});
        Stereo out = render(*device, input, rig);
        // The feed is compared along with the audio, so a change in the published tuning or levels
        // shows up even if the sound matches.
        return std::make_pair(out.left, feed(*device));
    };
    EXPECT_EQ(play(true), play(false));
}

TEST(Resonator, PansEvenStringsFromTheLeftAndOddFromTheRight) {
    // Even strings move right from -1 and odd ones left from 1, by 4/7 for each pair: string 2 is
    // at -1 + 4/7 = -0.428571 and string 3 at 1 - 4/7 = 0.428571. The two sides cross in the
    // middle, so string 4 is already right of centre.
    const double expected[8] = {-1, 1, -0.428571, 0.428571, 0.142857, -0.142857, 0.714286, -0.714286};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(Resonator::panPosition(i, 8), expected[i], 1e-6) << i;
    // A single string has no second edge to spread towards and sits in the centre.
    EXPECT_EQ(Resonator::panPosition(0, 1), 0.0);

    // Spread 0 puts every string in the centre: a centred impulse comes out the same on both sides.
    auto device = makeResonator();
    set(*device, "spread", 0);
    set(*device, "mix", 100);
    Stereo out = render(*device, signal::both(signal::impulse(4800, 10)));
    // Two silent channels would also be equal, so the output must first be shown to carry sound.
    EXPECT_GT(peak(out.left), 1e-3f);
    EXPECT_EQ(out.left, out.right);
    // Full spread: the first string (left edge) and the second (right edge) differ in balance.
    auto spread = makeResonator();
    set(*spread, "spread", 100);
    set(*spread, "mix", 100);
    Stereo wide = render(*spread, signal::both(signal::impulse(4800, 10)));
    EXPECT_NE(wide.left, wide.right);
}

TEST(Resonator, SoftClipKeepsTheWetSignalWithinOne) {
    // The expected scales follow 0.6 / sqrt(strings): 0.6 / 2 = 0.3 for four strings and 0.6 /
    // 3.464 = 0.1732 for twelve.
    EXPECT_NEAR(Resonator::softClipScale(4), 0.3f, 1e-6);
    EXPECT_NEAR(Resonator::softClipScale(8), 0.2121f, 1e-4);
    EXPECT_NEAR(Resonator::softClipScale(12), 0.1732f, 1e-4);
    auto device = makeResonator();
    set(*device, "mix", 100);
    set(*device, "strings", 12);
    set(*device, "decay", 20);
    Rig rig;
    rig.blocks = {4096};
    Stereo out = render(*device, signal::both(signal::noise(96000, 8.0)), rig);
    // The first second is left out because the mix takes time to settle, and until then a share of
    // the loud dry input, which the clip does not bound, is still in the output.
    const std::span<const float> settled(out.left.data() + 48000, 48000);
    EXPECT_LE(peak(settled), 1.0f + 1e-5f) << "the crossfade rounds by an ulp of the input";
    EXPECT_GT(peak(settled), 0.5f) << "loud enough to clip";
}

// The loop gain makes up for the low-pass, but is held below 1 where that would need more.
TEST(Resonator, LoopGainCompensatesTheLowPassUpToTheLimit) {
    // The low-pass coefficient falls from 0.72 at brightness 0 to 0.05 at 100, so brightness 55
    // gives 0.72 - 0.67 * 0.55 = 0.3515.
    const double g55 = 0.72 - 0.67 * 0.55;
    const Resonator::Loop middle = Resonator::loop(60, 3.0, g55, 0.0);
    EXPECT_LT(middle.gain, Resonator::kMaxLoopGain);
    EXPECT_GT(middle.gain, 0.99f);
    // The low-pass takes more from a high note than from a low one, so note 96 hits the limit with
    // the settings that leave note 60 below it. Note 76 gets there through a longer decay or a
    // darker filter.
    EXPECT_EQ(Resonator::loop(96, 3.0, g55, 0.0).gain, Resonator::kMaxLoopGain);
    EXPECT_EQ(Resonator::loop(76, 20.0, g55, 0.0).gain, Resonator::kMaxLoopGain);
    EXPECT_EQ(Resonator::loop(76, 3.0, 0.72, 0.0).gain, Resonator::kMaxLoopGain) << "brightness 0";
    EXPECT_LT(Resonator::loop(60, 3.0, 0.72, 0.0).gain, Resonator::kMaxLoopGain);
    // The delay plus both filters' phase delays is one period; the shortest loop is 2 frames.
    EXPECT_NEAR(Resonator::loop(69, 3.0, 0.05, 0.0).delay, 48000.0 / 440.0 - 1.0 - 0.05 / 0.95, 0.01);
    // Note 127 has a period of about 48000 / 12544 = 3.8 frames. The filters use up so much of it
    // that the lower bound of 2 applies.
    EXPECT_EQ(Resonator::loop(127, 3.0, 0.72, -0.75).delay, 2.0);
    // Note 0, at 8.18 Hz, would need about 5870 frames, so the delay stops at its upper bound of
    // 4000.
    EXPECT_EQ(Resonator::loop(0, 3.0, 0.05, 0.0).delay, 4000.0);
}

// One string per run (MIDI tuning, its octaves above it far from the searched range): the
// fundamental lands on the note, which reading the line one frame late would miss by 5 to 38
// cents.
TEST(Resonator, StringsSoundAtTheirNotes) {
    for (std::uint8_t n : {48, 69, 84}) {
        auto device = makeResonator();
        set(*device, "tuning", 2);
        set(*device, "strings", 4);
        set(*device, "decay", 20);
        set(*device, "mix", 100);
        set(*device, "excite", 20);
        Rig rig;
        rig.events = {note(MidiEvent::kNoteOn, n)};
        Stereo out = render(*device, signal::both(signal::impulse(4800 + 65536, 10)), rig);
        // The first 4800 frames are skipped to leave the attack out. The tail is long because the
        // tolerance is fine: at note 48 (130.8 Hz) one cent is only about 0.08 Hz.
        const std::span<const float> tail(out.left.data() + 4800, 65536);
        const double hz = midiHz(n);
        EXPECT_NEAR(cents(peakFrequency(tail, hz * 0.95, hz * 1.05), hz), 0.0, 1.0) << "note " << int(n);
    }
}

TEST(Resonator, DecayTimeIsTheSixtyDecibelFall) {
    auto device = makeResonator();
    set(*device, "tuning", 2);
    set(*device, "strings", 4);
    set(*device, "decay", 3);
    set(*device, "brightness", 55);
    set(*device, "mix", 100);
    Rig rig;
    // Note 60 at this brightness and decay needs a loop gain below the limit, as the loop gain
    // test shows. A note held at the limit would fade sooner than the decay setting says.
    rig.events = {note(MidiEvent::kNoteOn, 60)};
    Stereo out = render(*device, signal::both(signal::impulse(48000 * 3, 10)), rig);
    const double hz = midiHz(60);
    constexpr std::size_t kWindow = 8192;
    const double early = toneLevel(std::span<const float>(out.left.data() + 4800, kWindow), hz);
    // This window starts 96000 frames, or 2 s, after the early one and has the same length, so the
    // window's scale cancels in the ratio.
    const double late = toneLevel(std::span<const float>(out.left.data() + 4800 + 96000, kWindow), hz);
    const double fall = 20.0 * std::log10(early / late);  // over 2 s
    // A fall of 40 dB over the 2 s is 20 dB per second, so 60 dB takes 3 s. The tolerance of 0.3 s
    // accepts falls from about 36.4 to 44.4 dB.
    const double t60 = 60.0 / (fall / 2.0);
    EXPECT_NEAR(t60, 3.0, 0.3);
}

// 'Octaves' with 12 strings climbs past what a loop can tune: those strings keep their place and
// note in the feed but stay silent, instead of all whistling at the line's shortest delay.
TEST(Resonator, StringsAboveTheHighestNoteStaySilent) {
    auto device = makeResonator();
    set(*device, "chord", 8);
    set(*device, "strings", 12);
    set(*device, "mix", 100);
    set(*device, "decay", 20);
    set(*device, "brightness", 100);
    set(*device, "excite", 20);
    constexpr std::size_t kLoud = 24000, kTail = 16384;
    Stereo input = signal::both(signal::noise(kLoud + kTail));
    // With both channels cut to zero here, the transform below sees the strings' own ringing and
    // no dry noise.
    std::fill(input.left.begin() + kLoud, input.left.end(), 0.0f);
    std::fill(input.right.begin() + kLoud, input.right.end(), 0.0f);
    Stereo out = render(*device, input);

    const std::vector<float> data = feed(*device);
    const auto* resonator = dynamic_cast<const Resonator*>(device.get());
    ASSERT_NE(resonator, nullptr);
    for (std::size_t i = 0; i < 12; ++i) {
        // The feed goes on past the MIDI range: string 11 reads 48 + 132 = 180.
        EXPECT_EQ(data[i], 48.0f + 12.0f * static_cast<float>(i));
        if (midiHz(data[i]) > Resonator::kHighestString) {
            EXPECT_EQ(data[12 + i], 0.0f) << "string " << i;
            float held = 0.0f;
            // The stored line is searched through its whole capacity, since a level of 0 in the
            // feed would not prove that nothing had been written to it.
            for (std::uint64_t age = 1; age <= Resonator::kLineCapacity; ++age)
                held = std::max(held, std::abs(resonator->string(i).line.at(age)));
            EXPECT_EQ(held, 0.0f) << "string " << i << " was never excited";
        } else {
            EXPECT_GT(data[12 + i], 0.0f) << "string " << i;
        }
    }

    // What rings on after the input stops lies below 20 kHz.
    stretch::RealFft fft(kTail);
    std::vector<std::complex<float>> bins(fft.bins());
    fft.forward(out.left.data() + kLoud, bins.data());
    double above = 0.0, total = 0.0;
    // Bin 0 is left out so that a constant offset cannot add to the total and hide power above 20
    // kHz. Bins are 48000 / 16384 = 2.93 Hz apart, so the upper band starts at bin 6827.
    for (std::size_t k = 1; k < bins.size(); ++k) {
        const double power = std::norm(bins[k]);
        total += power;
        if (static_cast<double>(k) * kRate / kTail > 20000.0) above += power;
    }
    EXPECT_GT(total, 0.0);
    EXPECT_LT(above, total * 1e-4);
}

TEST(Resonator, MixAndOutputSettleToTheDryInputTimesTheGain) {
    struct Case {
        double mix, output;
        float gain;
    };
    // The gains are 10^(dB / 20): -24 dB gives 0.0631 and 12 dB gives 3.981.
    for (const Case c : {Case{0, -24, 0.0630957f}, Case{0, 12, 3.98107f}, Case{0, 0, 1.0f}}) {
        auto device = makeResonator();
        set(*device, "mix", c.mix);
        set(*device, "output", c.output);
        const Stereo input = signal::both(signal::sine(48000, 440.0, 0.25));
        Stereo out = render(*device, input);
        // Reading starts at 40000 because mix and output glide to their values. The step of 97
        // frames lands on differing phases of the sine.
        for (std::size_t i = 40000; i < 48000; i += 97) {
            EXPECT_NEAR(out.left[i], input.left[i] * c.gain, 1e-5f) << c.output;
            EXPECT_NEAR(out.right[i], input.right[i] * c.gain, 1e-5f) << c.output;
        }
    }
}

TEST(Resonator, ResetSilencesTheStringsAndKeepsTheTuning) {
    auto device = makeResonator();
    set(*device, "tuning", 2);
    set(*device, "mix", 100);
    Rig rig;
    // The key is released at frame 200, so the tuning that survives the reset comes from the last
    // played note and not from a held key.
    rig.events = {note(MidiEvent::kNoteOn, 62), note(MidiEvent::kNoteOff, 62, 0, 200)};
    render(*device, signal::both(signal::impulse(4800, 10)), rig);
    // Without sound in the string beforehand, the silence checked after the reset would prove
    // nothing.
    ASSERT_GT(feed(*device)[12], 0.0f);
    device->reset();
    Stereo out = render(*device, signal::both(signal::silence(4800)));
    EXPECT_EQ(peak(out.left), 0.0f);
    EXPECT_EQ(peak(out.right), 0.0f);
    const std::vector<float> data = feed(*device);
    EXPECT_EQ(data[0], 62.0f);
    EXPECT_EQ(data[12], 0.0f);
}

TEST(Resonator, BlockSizesDoNotChangeTheSound) {
    const Stereo input = [] {
        Stereo s = signal::both(signal::noise(20000, 0.3));
        // The right channel is made quieter so that the two inputs differ and a mix-up between the
        // channels would show.
        for (std::size_t i = 0; i < s.frames(); ++i) s.right[i] *= 0.5f;
        return s;
    }();
    const auto play = [&](std::vector<std::uint32_t> blocks) {
        auto device = makeResonator();
        set(*device, "strings", 12);
        set(*device, "inharmonic", 40);
        set(*device, "mix", 80);
        Rig rig;
        rig.blocks = std::move(blocks);
        return render(*device, input, rig);
    };
    const Stereo reference = play({128});
    // The comparison is exact, so anything that advances once per block instead of once per frame
    // would make the two renders differ.
    const Stereo varied = play({1, 7, 64, 333, 4096, 2});
    EXPECT_EQ(reference.left, varied.left);
    EXPECT_EQ(reference.right, varied.right);
}

// The render threads flush subnormals; over a long silent tail the strings die out to zero
// rather than lingering in numbers too small to hear.
TEST(Resonator, ALongSilentTailHasNoSubnormals) {
    auto device = makeResonator();
    set(*device, "mix", 100);
    Rig rig;
    rig.blocks = {4096};
    Stereo out = render(*device, signal::both(signal::impulse(48000 * 60, 10)), rig);
    EXPECT_FALSE(hasSubnormal(out.left));
    EXPECT_FALSE(hasSubnormal(out.right));
    // The levels in the feed fade along with the strings, so they are checked for subnormals too.
    const std::vector<float> data = feed(*device);
    EXPECT_FALSE(hasSubnormal(data));
    // The highest default string rings with the held loop gain, so its lowest mode fades
    // slowest; a minute on it lies far below anything audible.
    EXPECT_LT(peak(std::span<const float>(out.left).last(48000)), 1e-9f);
}

TEST(Resonator, PresetsLoadTheirValues) {
    auto device = makeResonator();
    // Fixing the count first keeps the index 5 used below within the list.
    ASSERT_EQ(device->presets().size(), 8u);
    ASSERT_TRUE(device->loadPreset(5));
    EXPECT_EQ(device->presets()[5].name, "Metal Shimmer");
    EXPECT_EQ(get(*device, "inharmonic"), 55.0);
    EXPECT_EQ(get(*device, "octave"), 1.0);
    EXPECT_EQ(get(*device, "tuning"), 0.0);
    // The key is what settings are looked up by, while the name is what is shown, and here the two
    // differ.
    EXPECT_EQ(device->parameter("inharmonic")->name, "Metal");
    // display takes a normalized value: the key parameter runs from 0 to 11, so 1/11 is one
    // semitone above C.
    EXPECT_EQ(device->display(device->parameter("key")->index, 1.0 / 11.0), "C♯");
}

} // namespace
} // namespace resonator_test
} // namespace quorl::stock
