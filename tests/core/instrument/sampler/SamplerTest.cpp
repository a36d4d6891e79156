/*
 * Checks the sampler's output and voice state against values that the tests work out themselves.
 * The fixture registers named buffers, prepares a patch from text and gives the sampler its
 * address; a test then renders events into buffers or calls the note methods directly and looks at
 * the voices. Parameterised suites cover pitch, level and block size, and the other tests take one
 * law or voice rule each. Voices, pedal state and the random sequence carry over from call to
 * call, so tests that compare whole renders start each one with a fresh sampler and set the patch
 * again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <numbers>
#include <string>

#include "core/instrument/QuorlKeys.h"
#include "core/instrument/Sampler.h"
#include "tests/core/instrument/sampler/SamplerTestKit.h"

namespace quorl::instrument {
namespace {

using namespace quorl::instrument::test;

// Most renders use a constant (DC) or a linear ramp sample: the cubic interpolation reproduces
// both exactly, so every output value follows from the level, envelope and fade laws alone.
class SamplerRender : public ::testing::Test {
protected:
    // The kit renders at 48000 Hz, so a 48000-frame buffer lasts one second at rate 1. A ramp
    // frame holds its own index times 1e-5, which lets an output value tell the position it was
    // read from.
    SamplerRender() {
        samples.mono("dc", constant(48000, 0.5f));
        samples.mono("ramp", ramp(300000, 1e-5f));
        std::vector<float> noise(3000);
        // The pattern repeats every 101 frames, lies between -0.5 and about 0.49 and is the same
        // on every run. Neighbouring frames differ by more than a third, so a read that is one
        // frame off shows clearly.
        for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<float>((i * 37) % 101) / 101.0f - 0.5f;
        samples.mono("noise", std::move(noise));
        samples.mono("a", constant(48000, 0.1f));
        samples.mono("b", constant(48000, 0.2f));
        samples.mono("c", constant(48000, 0.3f));
        samples.stereo("st", ramp(48000, 1e-5f), constant(48000, -0.25f));
    }
    // Samples that a test adds itself must be registered before this call, which looks them up
    // while preparing the patch. A test that replaces the sampler afterwards has to call setPatch
    // again, because the new object has not been given the patch.
    void play(std::string_view text, double tempo = 120.0) {
        patch = prepared(text, samples, tempo);
        sampler.setPatch(&patch);
    }
    // Position in frames of the first active voice.
    double position(std::size_t i = 0) const {
        // A playhead gives its position as a fraction of the sample, so it is multiplied by the
        // voice's frame count. The voice that belongs to entry i is found by counting active
        // voices in index order, which relies on playheads listing them in that same order.
        Sampler::Playhead heads[Sampler::kVoices];
        const std::size_t n = sampler.playheads(heads, Sampler::kVoices);
        EXPECT_GT(n, i);
        // EXPECT_GT records a failure but lets the function run on; without this return an
        // unfilled head and a null voice would be read.
        if (n <= i) return -1.0;
        const Sampler::Voice* v = nullptr;
        std::size_t seen = 0;
        for (std::size_t k = 0; k < Sampler::kVoices; ++k) {
            // The short circuit means that seen advances for active voices only.
            if (sampler.voice(k).active && seen++ == i) v = &sampler.voice(k);
        }
        return heads[i].position * static_cast<double>(v->frames);
    }
    Samples samples;
    Patch patch;
    Sampler sampler;
};

// ---- Pitch ------------------------------------------------------------------------------

struct RateCase {
    const char* name;
    std::string_view zone;  // parts after src:ramp
    // Events on the same frame keep the order written here, since the kit sorts them stably. A
    // bend can therefore come before its note and a tuning after it.
    std::vector<MidiEvent> events;
    // Expected frames of the sample per output frame, 1.0 being the sample's own speed.
    double rate;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the bytes of the struct.
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class SamplerPitch : public SamplerRender, public ::testing::WithParamInterface<RateCase> {};

TEST_P(SamplerPitch, PlaybackRateFollowsKeyTuneBendAndTuning) {
    const RateCase& c = GetParam();
    play("v=1;amp=0,0,1,0.1;velamp=0;zone=src:ramp|" + std::string(c.zone));
    render(sampler, c.events, 16);  // one sub-block
    // Reading starts at frame 0, so 16 output frames end at 16 times the rate, for example 4096 at
    // rate 256. The tolerance scales with the rate, which holds slow and fast cases to the same
    // relative precision.
    EXPECT_NEAR(position(), 16.0 * c.rate, 1e-9 * c.rate) << c.name;
}

// Bend values have 14 bits with the centre at 8192, so the range is not symmetric: 16383 lies 8191
// steps above and gives about 1.9998 semitones, while 0 lies 8192 steps below and gives exactly
// -2.
const double kFullBend = (16383.0 - 8192.0) / 8192.0 * 2.0;

// Key distance and tune add up in semitones before the conversion to a rate: key 67 over root 60
// with tune -0.5 is 6.5. With fixed pitch the key drops out, so only tune 12 remains and doubles
// the rate. The last two cases reach 175 semitones either way and are held at 96, eight octaves,
// hence 256 and 1/256.
INSTANTIATE_TEST_SUITE_P(Cases, SamplerPitch, ::testing::Values(
    RateCase{"Root", "root:60", {noteOnAt(0, 60, 100)}, 1.0},
    RateCase{"OctaveDown", "root:60", {noteOnAt(0, 48, 100)}, 0.5},
    RateCase{"FifthAndTune", "root:60|tune:-0.5", {noteOnAt(0, 67, 100)}, std::exp2(6.5 / 12.0)},
    RateCase{"FullBendUp", "root:60", {bendAt(0, 16383), noteOnAt(0, 60, 100)}, std::exp2(kFullBend / 12.0)},
    RateCase{"FullBendDown", "root:60", {bendAt(0, 0), noteOnAt(0, 60, 100)}, std::exp2(-2.0 / 12.0)},
    RateCase{"Tuning", "root:60", {noteOnAt(0, 60, 100), tuningAt(0, 60, -12.5f)}, std::exp2(-12.5 / 12.0)},
    RateCase{"TuningOfAnotherKey", "root:60", {noteOnAt(0, 60, 100), tuningAt(0, 61, 5.0f)}, 1.0},
    RateCase{"NanTuningIgnored", "root:60", {noteOnAt(0, 60, 100), tuningAt(0, 60, std::nanf(""))}, 1.0},
    RateCase{"FixedPitch", "root:60|fix:1|tune:12", {noteOnAt(0, 30, 100)}, 2.0},
    RateCase{"Plus100Semitones", "root:0|tune:48", {noteOnAt(0, 127, 100)}, 256.0},  // 175 limited to 96
    RateCase{"Minus100Semitones", "root:127|tune:-48", {noteOnAt(0, 0, 100)}, 1.0 / 256.0}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

TEST_F(SamplerRender, FractionalRateInterpolatesBetweenFrames) {
    play("v=1;amp=0,0,1,0.1;velamp=0;zone=src:ramp|tune:7");
    const Rendered out = render(sampler, {noteOnAt(0, 60, 127)}, 2000);
    const double rate = std::exp2(7.0 / 12.0);
    const float gain = centreGain(1.0);
    // The expected position is summed frame by frame, at about 1.498 per frame for seven
    // semitones. Output frame 1 therefore reads between sample frames 1 and 2, where a linear ramp
    // must give about 1.498e-5 before gain and fade.
    double pos = 0.0;
    for (std::size_t j = 0; j < 2000; ++j) {
        // A new voice fades in over 32 frames even with zero attack: frame 0 has 1/32 of the level
        // and frame 31 is the first at full level.
        const double fade = std::min((j + 1) / 32.0, 1.0);
        EXPECT_NEAR(out.left[j], 1e-5 * pos * gain * fade, 2e-7) << j;
        pos += rate;
    }
}

TEST_F(SamplerRender, ModulationRoutingFromLfoToPitchAddsFortyEightSemitonesPerUnit) {
    // Square LFO 1 at phase 0 is +1; the routing's amount 0.5 gives +24 semitones: four times
    // the rate. The LFO's own amount is 0, so only the routing acts.
    play("v=1;amp=0,0,1,0.1;lfo=square,1,pitch,0,0;mod=lfo1,pitch,0.5;zone=src:ramp");
    // Sixteen frames are a single sub-block, so the LFO value from phase 0 holds for the whole
    // render and the position ends at 16 times 4.
    render(sampler, {noteOnAt(0, 60, 100)}, 16);
    EXPECT_NEAR(position(), 64.0, 1e-9);
}

// ---- Level ------------------------------------------------------------------------------

TEST_F(SamplerRender, EnvelopeStagesFollowTheirLaws) {
    play("v=1;amp=0.01,0.05,0.5,0.1;velamp=0;zone=src:dc|loop:fwd");
    const std::uint32_t frames = 16000;  // the release from 0.5 reaches 1e-4 after about 8200 frames
    const Rendered out = render(sampler, {noteOnAt(0, 60, 100), noteOffAt(4000, 60)}, frames);
    // The attack is linear and takes about 480 frames. Decay and release are exponential with a
    // time constant of a fifth of the stage time: 480 frames for the 0.05 s decay and 960 for the
    // 0.1 s release.
    const double attackStep = 1.0 / (48000.0 * 0.01);
    const double decay = std::exp(-1.0 / (48000.0 * 0.05 * 0.2));
    const double release = std::exp(-1.0 / (48000.0 * 0.1 * 0.2));
    const float gain = centreGain(1.0);
    // Stages are numbered 1 attack, 2 decay, 3 sustain, 4 release.
    int stage = 1;
    double x = 0.0;
    std::size_t ended = 0;
    for (std::size_t j = 0; j < frames; ++j) {
        // The note off acts on its own frame, before that frame's level is computed. The decay is
        // still about 0.0003 above the sustain level here, since coming within 1e-4 takes some
        // 4088 frames after the peak, so the release takes over from stage 2.
        if (j == 4000) stage = 4;
        if (stage == 1) {
            x += attackStep;
            if (x >= 1.0) { x = 1.0; stage = 2; }
        } else if (stage == 2) {
            x = 0.5 + (x - 0.5) * decay;
            if (x - 0.5 < 1e-4) { x = 0.5; stage = 3; }
        } else if (stage == 4) {
            x *= release;
            // The voice ends before this frame is written, so frame `ended` is already silent and
            // the zero check below starts exactly there.
            if (x < 1e-4) { ended = j; break; }
        }
        const double fade = std::min((j + 1) / 32.0, 1.0);
        ASSERT_NEAR(out.left[j], static_cast<float>(0.5 * gain * (x * fade)), 1e-7) << j;
    }
    // `ended` stays 0 if the model never gets below 1e-4, and this catches that case before the
    // silence check.
    ASSERT_GT(ended, 4000u);
    for (std::size_t j = ended; j < frames; ++j) ASSERT_EQ(out.left[j], 0.0f) << j;
    EXPECT_EQ(sampler.activeVoiceCount(), 0u);
}

TEST_F(SamplerRender, SustainZeroPlaysAsAOneShotThatEndsInItsDecay) {
    // No note off is sent and the loop rules out reaching the sample's end, so only the decay can
    // finish the voice. Its time constant is 96 frames, and falling from 1 to 1e-4 takes about 884
    // of the 4800 frames.
    play("v=1;amp=0,0.01,0,0.5;zone=src:dc|loop:fwd");
    render(sampler, {noteOnAt(0, 60, 100)}, 4800);
    EXPECT_EQ(sampler.activeVoiceCount(), 0u);
}

struct LevelCase {
    const char* name;
    // Patch text after the shared amp envelope, with the zone included.
    std::string_view patch;
    std::uint8_t velocity;
    double gainDb;  // automated gain, NaN for none
    double level;   // expected linear level of the voice
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class SamplerLevel : public SamplerRender, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(SamplerLevel, LevelIsVelocityGainAndRoutingTimesEachOther) {
    const LevelCase& c = GetParam();
    play("v=1;amp=0,0,1,0.1;" + std::string(c.patch));
    // Set after the patch is in place; a NaN leaves the patch's own gain in force.
    sampler.automation().set(Sampler::Automation::GainDb, c.gainDb);
    const Rendered out = render(sampler, {noteOnAt(0, 60, c.velocity)}, 256);
    // Frame 200 lies past the 32-frame fade-in and the envelope holds at 1, so the level is
    // steady. Centred gain equals the level itself, which makes both sides 0.5 times the level.
    EXPECT_NEAR(out.left[200], 0.5 * centreGain(c.level), 1e-7) << c.name;
    EXPECT_NEAR(out.right[200], 0.5 * centreGain(c.level), 1e-7) << c.name;
}

const double kNan = std::nan("");
// A factor of about 0.501, rounded to float for gains written in the patch text; the automated
// case below expects the unrounded double.
const double kMinus6 = static_cast<float>(std::pow(10.0, -6.0 / 20.0));

// Velocity 64 with amount 0.8 gives 1 - 0.8 * (1 - 64/127), about 0.603. Gains in decibels
// multiply as factors, so -6 in the patch and -6 in the zone give about 0.251. An automated -6
// takes the place of the patch's -20 and is not added to it. A zone with its own settings uses
// zvel 0.5 although the patch says 0, which gives about 0.752.
INSTANTIATE_TEST_SUITE_P(Cases, SamplerLevel, ::testing::Values(
    LevelCase{"FullVelocity", "velamp=0.8;zone=src:dc|loop:fwd", 127, kNan, 1.0},
    LevelCase{"VelocityLaw", "velamp=0.8;zone=src:dc|loop:fwd", 64, kNan, 1.0 - 0.8 * (1.0 - 64.0 / 127.0)},
    LevelCase{"PatchGain", "velamp=0;gain=-6;zone=src:dc|loop:fwd", 100, kNan, kMinus6},
    LevelCase{"AutomatedGainReplacesPatchGain", "velamp=0;gain=-20;zone=src:dc|loop:fwd", 100, -6.0, std::pow(10.0, -6.0 / 20.0)},
    LevelCase{"VelocityRoutedToAmp", "velamp=0;mod=vel,amp,1;zone=src:dc|loop:fwd", 64, kNan, 64.0 / 127.0},
    LevelCase{"VelocityRoutedToAmpAtFull", "velamp=0;mod=vel,amp,1;zone=src:dc|loop:fwd", 127, kNan, 1.0},
    LevelCase{"ZoneGainTimesPatchGain", "velamp=0;gain=-6;zone=src:dc|loop:fwd|gain:-6", 100, kNan, kMinus6 * kMinus6},
    LevelCase{"OwnVelocityAmount", "velamp=0;zone=src:dc|loop:fwd|own:1|zvel:0.5|zamp:0,0,1,0.1", 64, kNan,
              1.0 - 0.5 * (1.0 - 64.0 / 127.0)}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

TEST_F(SamplerRender, PanMovesLevelBetweenSidesAtConstantPower) {
    play("v=1;amp=0,0,1,0.1;velamp=0;zone=src:dc|loop:fwd|pan:-0.5");
    const Rendered out = render(sampler, {noteOnAt(0, 60, 100)}, 256);
    // Pan runs from -1 to 1 over a quarter turn, so -0.5 is an angle of pi/8. The sides get
    // factors of about 1.307 and 0.541, whose squares add up to 2, the same as for a centred voice
    // with 1 and 1.
    const double theta = 0.5 * std::numbers::pi / 4.0;
    EXPECT_NEAR(out.left[200], 0.5 * static_cast<float>(std::numbers::sqrt2 * std::cos(theta)), 1e-7);
    EXPECT_NEAR(out.right[200], 0.5 * static_cast<float>(std::numbers::sqrt2 * std::sin(theta)), 1e-7);
}

// ---- LFO sync ---------------------------------------------------------------------------

TEST_F(SamplerRender, SyncedLfoFollowsTheTransportTempoAndTheRateItWasPreparedWithOtherwise) {
    // A square LFO 1 on amp with amount 1 gates the DC: full level while its phase is below 0.5,
    // silent above. Synced to one beat: 1 Hz at the prepared 60 BPM, 2 Hz under a 120 BPM
    // transport that is not playing.
    const std::string text = "v=1;amp=0,0,1,0.1;velamp=0;lfo=square,9,amp,1,0,3;zone=src:dc|loop:fwd";
    // Each run starts with a new sampler so that no voice or LFO phase is left from the run
    // before. The 26000 frames cover just over half a cycle at 1 Hz and just over a whole one at 2
    // Hz.
    auto run = [&](const PluginTransport* t) {
        play(text, 60.0);
        sampler = Sampler{};
        sampler.setPatch(&patch);
        return renderWith(sampler, {noteOnAt(0, 60, 100)}, 26000, 512, [t](std::uint32_t) { return t; });
    };
    const float on = 0.5f * centreGain(1.0);
    const Rendered free = run(nullptr);
    EXPECT_NEAR(free.left[11000], on, 1e-7);   // phase 0.23
    EXPECT_NEAR(free.left[13000], on, 1e-7);   // phase 0.27
    EXPECT_EQ(free.left[25000], 0.0f);         // phase 0.52
    PluginTransport stopped;
    stopped.tempo = 120.0;
    const Rendered synced = run(&stopped);
    EXPECT_NEAR(synced.left[11000], on, 1e-7); // phase 0.46
    EXPECT_EQ(synced.left[13000], 0.0f);       // phase 0.54
    EXPECT_NEAR(synced.left[25000], on, 1e-7); // phase 0.04 of the next cycle
}

TEST_F(SamplerRender, PlayingTransportSetsTheSyncedPhaseFromItsPosition) {
    const std::string text = "v=1;amp=0,0,1,0.1;velamp=0;lfo=square,9,amp,1,0,3;zone=src:dc|loop:fwd";
    // Positions count quarter notes and the LFO takes one cycle per beat, so the fraction is the
    // phase: 6.25 gives 0.25.
    for (const double quarters : {6.25, 6.75, 6.5}) {
        play(text);
        sampler = Sampler{};
        sampler.setPatch(&patch);
        PluginTransport t;
        t.playing = 1;
        t.tempo = 120.0;
        t.position = quarters;
        // One block of 64 frames reads the position once and moves on by less than 0.003 beats at
        // 120 BPM, so the phase stays on its side of 0.5. Frame 40, checked below, lies past the
        // fade-in.
        const Rendered out = renderWith(sampler, {noteOnAt(0, 60, 100)}, 64, 64, [&t](std::uint32_t) { return &t; });
        // Phase 0.25 sounds; 0.75 and exactly 0.5 (square is -1 from 0.5 on) are silent.
        if (quarters == 6.25) {
            EXPECT_NEAR(out.left[40], 0.5f * centreGain(1.0), 1e-7) << quarters;
        } else {
            EXPECT_EQ(out.left[40], 0.0f) << quarters;
        }
    }
}

// ---- Zones ------------------------------------------------------------------------------

TEST_F(SamplerRender, CycleRoundRobinPlaysAGroupInOrder) {
    // Zones are numbered in text order: the group holds 0 to 2 and the layer is 3.
    play("v=1;zone=src:a|rr:1;zone=src:b|rr:1;zone=src:c|rr:1;zone=src:dc");
    std::vector<int> zones;
    for (int i = 0; i < 4; ++i) {
        // No note off follows, so voices pile up by two per note even though the key repeats.
        sampler.noteOn(60, 100);
        // The ungrouped zone layers on every note, the group adds one zone.
        EXPECT_EQ(sampler.activeVoiceCount(), 2u * (i + 1));
        zones.push_back(newestVoice(sampler)->zone);
    }
    // The fourth note wraps to the first zone. Zone 3 must not appear, so newestVoice has to pick
    // the group's voice out of the two that each note starts.
    EXPECT_EQ(zones, (std::vector<int>{0, 1, 2, 0}));
}

TEST_F(SamplerRender, RandomRoundRobinAndVoiceValuesDrawFromOneSeededGenerator) {
    play("v=1;rr=random;zone=src:a|rr:2;zone=src:b|rr:2;zone=src:c|rr:2");
    // This copy must stay in step with the sampler: each note takes two draws, and one draw more
    // or less would shift every later value.
    Lcg lcg;
    for (int i = 0; i < 8; ++i) {
        const double r = lcg.next();  // the group's pick comes first...
        // Maps a draw from [-1, 1) to a zone index: 0.2 becomes 0.6, times 3 is 1.8, which picks
        // zone 1.
        const std::size_t want = static_cast<std::size_t>(std::floor((r / 2.0 + 0.5) * 3.0)) % 3;
        sampler.noteOn(static_cast<std::uint8_t>(60 + i), 100);
        const Sampler::Voice* v = newestVoice(sampler);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->zone, want) << i;
        EXPECT_EQ(v->random, lcg.next()) << i;  // ...then the voice's value
    }
}

TEST_F(SamplerRender, RandomSourceOnSampleStartOffsetsEachNote) {
    play("v=1;mod=rand,start,1;zone=src:ramp|start:1000|end:101000");
    Lcg lcg;
    for (int i = 0; i < 6; ++i) {
        sampler.noteOn(static_cast<std::uint8_t>(60 + i), 100);
        const double r = lcg.next();
        // The draw is mapped to 0..1 and capped at 0.95, so that a start stays clear of the zone's
        // end. A draw of 0 starts at 51000, and draws above 0.9 all start at 96000.
        const double h = std::min((r + 1.0) / 2.0, 0.95);
        EXPECT_DOUBLE_EQ(newestVoice(sampler)->position, 1000.0 + h * 100000.0) << i;
    }
}

TEST_F(SamplerRender, SlicesPlayByKeyFromTheRootAtTheSamplesOwnPitch) {
    // Four slices from root 36 take keys 36 to 39; 35 and 40 must start no voice. The last slice
    // has no following mark, so it runs to the zone's end at 5000.
    play("v=1;amp=0,0,1,0.1;zone=src:ramp|root:36|slices:0.1000.2000.3000|end:5000");
    sampler.noteOn(40, 100);
    EXPECT_EQ(sampler.activeVoiceCount(), 0u);  // past the last slice
    sampler.noteOn(35, 100);
    EXPECT_EQ(sampler.activeVoiceCount(), 0u);
    sampler.noteOn(39, 100);
    const Sampler::Voice* v = newestVoice(sampler);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->start, 3000u);
    EXPECT_EQ(v->end, 5000u);
    render(sampler, {}, 16);
    EXPECT_NEAR(position(), 3016.0, 1e-9);  // rate 1 whatever the key
    // Drops the voice of slice 3 so that the next render holds slice 0 alone.
    sampler.reset();
    // The patch text sets no velocity amount, so the expected level uses the default 0.8: velocity
    // 100 gives about 0.830.
    const Rendered out = render(sampler, {noteOnAt(0, 36, 100)}, 1200);
    // Slice 0 ends at frame 1000: the voice stops at 999 after a fade over its last 32 frames.
    EXPECT_NEAR(out.left[500], 1e-5 * 500.0 * centreGain(1.0 - 0.8 * (1.0 - 100.0 / 127.0)), 1e-7);
    EXPECT_NE(out.left[998], 0.0f);
    EXPECT_EQ(out.left[999], 0.0f);
    EXPECT_EQ(sampler.activeVoiceCount(), 0u);
}

TEST_F(SamplerRender, ForwardLoopCrossfadesIntoTheFramesBeforeTheLoopStart) {
    play("v=1;amp=0,0,1,0.1;velamp=0;zone=src:noise|loop:fwd|ls:1000|le:2000|xf:200");
    const Rendered out = render(sampler, {noteOnAt(0, 60, 100)}, 5000);
    const auto& x = samples.byName["noise"].left;
    const float gain = centreGain(1.0);
    std::size_t p = 0;
    for (std::size_t j = 0; j < 5000; ++j) {
        float y = x[p];
        if (p >= 1800) {
            // Over frames 1800 to 1999 the loop's tail fades out while the frames 1000 earlier,
            // 800 to 999, fade in. At 1900 both have a weight of about 0.707. At the jump to 1000
            // the voice has just been hearing frame 999, so the sound runs on without a step.
            const double angle = std::clamp((p - 1800.0) / 200.0, 0.0, 1.0) * std::numbers::pi / 2.0;
            y = y * static_cast<float>(std::cos(angle)) + x[p - 1000] * static_cast<float>(std::sin(angle));
        }
        const double fade = std::min((j + 1) / 32.0, 1.0);
        ASSERT_NEAR(out.left[j], static_cast<float>(static_cast<double>(y) * gain * fade), 1e-7) << j;
        // Reaching the loop end subtracts the loop length, so frame 2000 is never read and 1999 is
        // followed by 1000.
        if (++p >= 2000) p -= 1000;
    }
    EXPECT_EQ(sampler.activeVoiceCount(), 1u);
}

TEST_F(SamplerRender, PingPongLoopTurnsAtBothEnds) {
    // At rate 1 each leg between the turning points takes 100 frames. The first pass begins at
    // frame 0, ahead of the loop.
    play("v=1;amp=0,0,1,0.1;zone=src:ramp|loop:pingpong|ls:100|le:200");
    sampler.noteOn(60, 100);
    render(sampler, {}, 250);  // 0 → 200, back to 150
    EXPECT_NEAR(position(), 150.0, 1e-9);
    EXPECT_EQ(newestVoice(sampler)->direction, -1);
    render(sampler, {}, 100);  // 150 → 100, forward to 150
    EXPECT_NEAR(position(), 150.0, 1e-9);
    EXPECT_EQ(newestVoice(sampler)->direction, 1);
}

TEST_F(SamplerRender, LoopUntilReleasePlaysOnToTheEndAfterNoteOff) {
    // The 30 second release keeps the envelope from ending the voice, so that only reaching frame
    // 3000 can do it.
    play("v=1;amp=0,0,1,30;zone=src:ramp|end:3000|loop:fwd|ls:100|le:200|lrel:1");
    render(sampler, {noteOnAt(0, 60, 100)}, 1000);
    EXPECT_LT(position(), 200.0);
    // Event frames count from the start of each render call, so this note off comes 1000 frames
    // after the note on.
    render(sampler, {noteOffAt(0, 60)}, 1000);
    EXPECT_GT(position(), 1000.0);
    render(sampler, {}, 2000);
    EXPECT_EQ(sampler.activeVoiceCount(), 0u);
}

TEST_F(SamplerRender, ReverseZoneStartsJustBeforeItsEndAndStopsBelowItsStart) {
    play("v=1;amp=0,0,1,0.1;zone=src:ramp|start:100|end:1100|rev:1");
    sampler.noteOn(60, 100);
    // The start is 1098.999, a little below the zone's last frame, 1099.
    EXPECT_DOUBLE_EQ(newestVoice(sampler)->position, 1100.0 - 1.001);
    EXPECT_EQ(newestVoice(sampler)->direction, -1);
    const Rendered out = render(sampler, {}, 1100);
    // After 500 frames backwards the voice reads position 598.999. It falls below the zone's start
    // of 100 after about 999 frames, hence the silence at frame 1000.
    EXPECT_NEAR(out.left[500], 1e-5 * (1098.999 - 500.0) * centreGain(1.0 - 0.8 * (1.0 - 100.0 / 127.0)), 1e-6);
    EXPECT_EQ(sampler.activeVoiceCount(), 0u);
    EXPECT_EQ(out.left[1000], 0.0f);
}

// ---- Voices -----------------------------------------------------------------------------

TEST_F(SamplerRender, OneVoiceReleasesTheFirstFastWhileAFreeVoiceExists) {
    // The limit of one counts sounding notes, while the pool still has free voices. The first note
    // can therefore fade out in its own voice beside the second, and the count is 2 for a moment.
    play("v=1;voices=1;zone=src:dc|loop:fwd");
    sampler.noteOn(60, 100);
    sampler.noteOn(62, 100);
    EXPECT_EQ(sampler.activeVoiceCount(), 2u);
    EXPECT_TRUE(sampler.voice(0).fastRelease);
    EXPECT_FALSE(sampler.voice(0).held);
    EXPECT_EQ(sampler.voice(1).note, 62);
    render(sampler, {}, 480);  // 4 ms release ends within 10 ms
    EXPECT_EQ(sampler.activeVoiceCount(), 1u);
}

TEST_F(SamplerRender, SixtyFifthNoteRestartsTheOldestReleasedOrOldestVoice) {
    play("v=1;voices=64;zone=src:dc|loop:fwd");
    // Filling the pool in order puts key k in voice k with start number k + 1, which the index
    // checks below rely on.
    for (int k = 0; k < 64; ++k) sampler.noteOn(static_cast<std::uint8_t>(k), 100);
    ASSERT_EQ(sampler.activeVoiceCount(), 64u);
    sampler.noteOn(100, 100);
    EXPECT_EQ(sampler.voice(0).note, 100);  // the oldest of all
    EXPECT_EQ(sampler.voice(0).startNumber, 65u);
    // Voice 1 is now the oldest by age, so picking voice 10 shows that a released voice goes
    // before an older held one.
    sampler.noteOff(10);  // now the oldest released voice goes first
    sampler.noteOn(101, 100);
    EXPECT_EQ(sampler.voice(10).note, 101);
    EXPECT_TRUE(sampler.voice(10).held);
    EXPECT_EQ(sampler.activeVoiceCount(), 64u);
}

TEST_F(SamplerRender, MonoGlidesFromTheLastPitchAndReturnsToAHeldKey) {
    play("v=1;mode=mono;glide=0.5;zone=src:dc|loop:fwd");
    sampler.noteOn(60, 100);
    sampler.noteOn(72, 100);
    EXPECT_TRUE(sampler.voice(0).fastRelease);
    // The reference stays useful after later notes, because voices are started and released in
    // place.
    const Sampler::Voice& second = sampler.voice(1);
    EXPECT_EQ(second.currentPitch, 60.0);
    EXPECT_EQ(second.targetPitch, 72.0);
    render(sampler, {}, 16);
    // The pitch nears its target exponentially with a time constant of 0.33 times the glide time,
    // here 7920 frames. After 16 frames it has moved from 60 to only about 60.024.
    const double glided = 72.0 + (60.0 - 72.0) * std::exp(-16.0 / (0.33 * 0.5 * 48000.0));
    EXPECT_DOUBLE_EQ(second.currentPitch, glided);
    sampler.noteOff(72);  // 60 is still held: a new voice glides back from where 72 got to
    const Sampler::Voice* back = newestVoice(sampler);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->note, 60);
    EXPECT_DOUBLE_EQ(back->currentPitch, glided);
    EXPECT_TRUE(second.fastRelease);
    // No key is left on the stack, so this time the voice is released and nothing glides back.
    sampler.noteOff(60);
    EXPECT_FALSE(newestVoice(sampler)->held);
}

TEST_F(SamplerRender, LegatoRetunesTheSoundingVoiceWithoutRestarting) {
    play("v=1;mode=legato;amp=0.1,0.2,0.5,0.3;zone=src:dc|loop:fwd");
    sampler.noteOn(60, 100);
    render(sampler, {}, 1000);
    // Taken in the middle of the 4800-frame attack, at about 0.21. An envelope that restarted on
    // the next note would not keep this value.
    const double level = sampler.voice(0).amp.level;
    sampler.noteOn(64, 100);
    EXPECT_EQ(sampler.activeVoiceCount(), 1u);
    EXPECT_EQ(sampler.voice(0).note, 64);
    EXPECT_EQ(sampler.voice(0).currentPitch, 64.0);  // no glide: at once
    EXPECT_EQ(sampler.voice(0).amp.level, level);
    EXPECT_EQ(sampler.voice(0).startNumber, 1u);
    // Key 60 is still down, so the same voice goes back to it and stays held.
    sampler.noteOff(64);
    EXPECT_EQ(sampler.activeVoiceCount(), 1u);
    EXPECT_EQ(sampler.voice(0).note, 60);
    EXPECT_TRUE(sampler.voice(0).held);
}

TEST_F(SamplerRender, ChokeGroupCutsOlderVoicesOfTheGroup) {
    // The two zones split the keyboard at 70, so each note starts exactly one voice and voice
    // numbers follow the order of the notes.
    play("v=1;zone=src:dc|loop:fwd|choke:1|lo:0|hi:70;zone=src:a|loop:fwd|lo:71|hi:127");
    sampler.noteOn(60, 100);
    sampler.noteOn(80, 100);  // no choke group: cuts nothing
    // A repeat of the same key must cut voice 0 and spare the voice it starts itself.
    sampler.noteOn(60, 100);  // the same zone again
    EXPECT_TRUE(sampler.voice(0).fastRelease);
    EXPECT_FALSE(sampler.voice(1).fastRelease);
    EXPECT_FALSE(sampler.voice(2).fastRelease);
    EXPECT_TRUE(sampler.voice(2).held);
}

TEST_F(SamplerRender, SustainPedalDefersNoteOffUntilItLifts) {
    play("v=1;zone=src:dc|loop:fwd");
    // The pedal goes down at frame 10, before the note off at 20, so the release is put off beyond
    // the end of this render.
    render(sampler, {noteOnAt(0, 60, 100), controlAt(10, 64, 127), noteOffAt(20, 60)}, 64);
    EXPECT_TRUE(sampler.voice(0).held);
    // The pedal state has lasted from one call to the next; lifting it moves the voice to stage 4,
    // the release.
    render(sampler, {controlAt(5, 64, 0)}, 64);
    EXPECT_FALSE(sampler.voice(0).held);
    EXPECT_EQ(sampler.voice(0).amp.stage, 4);
}

TEST_F(SamplerRender, OneShotIgnoresNoteOffAndVelocityZeroReleasesOthers) {
    play("v=1;zone=src:dc|lo:0|hi:60|one:1;zone=src:a|lo:61|hi:127|loop:fwd");
    // A note on with velocity 0 counts as a note off, as MIDI defines it. Key 60 gets a real note
    // off, which its one-shot zone ignores.
    render(sampler, {noteOnAt(0, 60, 100), noteOnAt(0, 70, 100), noteOffAt(8, 60), noteOnAt(8, 70, 0)}, 64);
    EXPECT_TRUE(sampler.voice(0).held);
    EXPECT_FALSE(sampler.voice(1).held);
    // The one shot plays at rate 1 and has used 64 of its 48000 frames, so this render takes it
    // past the end.
    render(sampler, {}, 48000);
    EXPECT_EQ(sampler.activeVoiceCount(), 0u);  // the one shot ran to its end
}

TEST_F(SamplerRender, AllNotesOffAndChokeAllRelease) {
    play("v=1;mode=mono;zone=src:dc|loop:fwd");
    // Key 60 is still down under 62 in mono mode, yet all notes off must not bring it back. The
    // voice gets its normal release here, unlike the fast one from chokeAll below.
    render(sampler, {noteOnAt(0, 60, 100), noteOnAt(0, 62, 100), {4, MidiEvent::kAllNotesOff, 0, 0, 0, 0.0f}}, 8);
    const Sampler::Voice* v = newestVoice(sampler);
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(v->held);
    EXPECT_FALSE(v->fastRelease);
    sampler.noteOn(64, 100);
    sampler.chokeAll();
    EXPECT_TRUE(newestVoice(sampler)->fastRelease);
    sampler.noteOff(64);  // the stack was cleared: nothing returns
    render(sampler, {}, 48000);
    EXPECT_EQ(sampler.activeVoiceCount(), 0u);
}

TEST_F(SamplerRender, NoPatchOrNoRateRendersSilenceAndAStampPastTheBlockStillCounts) {
    play("v=1;zone=src:dc|loop:fwd");
    // The buffers start at 1 so that a call which left them untouched would not pass for silence.
    std::vector<float> l(32, 1.0f), r(32, 1.0f);
    const MidiEvent on = noteOnAt(0, 60, 100);
    sampler.process(&on, 1, l.data(), r.data(), 32, nullptr, 0.0);
    EXPECT_EQ(*std::max_element(l.begin(), l.end()), 0.0f);
    sampler.process(&on, 1, l.data(), r.data(), 32, nullptr, 48000.0);
    // Frame 40 lies outside the 32-frame block; the event must still take effect during this call.
    const MidiEvent late = noteOffAt(40, 60);
    sampler.process(&late, 1, l.data(), r.data(), 32, nullptr, 48000.0);
    EXPECT_FALSE(newestVoice(sampler)->held);
    sampler.setPatch(nullptr);
    EXPECT_EQ(sampler.activeVoiceCount(), 0u);
}

// ---- Filter channels ---------------------------------------------------------------------

// A stereo voice runs both channels through one filter; each channel must come out exactly as
// a mono voice of that channel's data, for every filter type (a mixed-up or shared channel
// state shows as a difference).
TEST_F(SamplerRender, StereoVoiceFiltersEachChannelLikeAMonoVoiceOfThatChannel) {
    std::vector<float> a(6000), b(6000);
    // The two patterns repeat after 101 and 89 frames, so the channels differ and mixing them up
    // would change the output.
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<float>((i * 37) % 101) / 101.0f - 0.5f;
        b[i] = static_cast<float>((i * 53) % 89) / 89.0f - 0.5f;
    }
    samples.stereo("ab", a, b);
    samples.mono("a-only", a);
    samples.mono("b-only", b);
    const std::vector<MidiEvent> events{noteOnAt(0, 64, 100), noteOffAt(3000, 64)};
    for (const std::string_view type : {"off", "lp", "bp", "hp", "notch", "lp24"}) {
        const std::string head = "v=1;amp=0.002,0.05,0.7,0.02;filter=" + std::string(type) +
                                 ",1200,0.8,0.3,2,0.5;fenv=0.001,0.02,0.2,0.01;zone=src:";
        const std::string tail = "|loop:fwd|ls:500|le:5500|xf:300";
        // Every source gets the same text apart from its name and a new sampler, so no filter
        // state passes from one render to the next.
        const auto renderOf = [&](std::string_view source) {
            play(head + std::string(source) + tail);
            sampler = Sampler{};
            sampler.setPatch(&patch);
            return render(sampler, events, 6000, 64);
        };
        const Rendered both = renderOf("ab");
        const Rendered left = renderOf("a-only");
        const Rendered right = renderOf("b-only");
        // Exact equality is intended: both renders must do the same float arithmetic for the
        // channel, so no tolerance is needed.
        EXPECT_EQ(both.left, left.left) << type;
        EXPECT_EQ(both.right, right.right) << type;
        // If both channels came out alike, the two checks above could not reveal a swap.
        EXPECT_NE(both.left, both.right) << type;
    }
}

// ---- Block size -------------------------------------------------------------------------

class SamplerBlockSize : public SamplerRender, public ::testing::WithParamInterface<std::uint32_t> {};

// Sub-blocks restart at every block, so only values that change between sub-blocks could differ;
// these patches hold modulation still (no LFO amount, no glide, no filter envelope amount), so
// every block size must give the same samples.
TEST_P(SamplerBlockSize, GivesTheSameOutput) {
    // Several stamps, such as 5, 3001 and 3002, are not multiples of 16, so events cut the blocks
    // at uneven places. Two note offs share frame 6000.
    const std::vector<MidiEvent> events{
        noteOnAt(0, 60, 100), noteOnAt(5, 67, 80), controlAt(300, 64, 127), noteOffAt(700, 60), bendAt(1000, 12000),
        noteOnAt(1500, 48, 127), controlAt(2500, 64, 0), noteOffAt(3000, 67), noteOnAt(3001, 72, 30),
        tuningAt(3002, 72, 0.3f), noteOffAt(6000, 72), noteOffAt(6000, 48), noteOnAt(7000, 55, 90)};
    const std::vector<float> keys = synthesizeQuorlKeys();
    samples.mono("@keys", keys);
    for (const std::string_view text : {
             "v=1;gain=-4;velamp=1;amp=0.001,0,1,0.22;zone=src:@keys|root:60",
             "v=1;filter=lp24,900,0.7,0.5,0,1;amp=0.01,0.1,0.6,0.05;zone=src:st|loop:fwd|ls:1000|le:9000|xf:500|pan:0.3",
             "v=1;mode=mono;filter=hp,300,0.2,0,0,0;zone=src:noise|loop:pingpong|ls:100|le:2900|zfilter:notch,500,0.5|own:1"}) {
        play(text);
        sampler = Sampler{};
        sampler.setPatch(&patch);
        // The reference takes three process calls, the last with 3808 frames. For the parameter
        // 4096 the comparison shows that a render can be repeated exactly.
        const Rendered reference = render(sampler, events, 12000, 4096);
        sampler = Sampler{};
        sampler.setPatch(&patch);
        const Rendered out = render(sampler, events, 12000, GetParam());
        double worst = 0.0;
        for (std::size_t j = 0; j < reference.left.size(); ++j) {
            worst = std::max({worst, std::abs(double(out.left[j]) - reference.left[j]),
                              std::abs(double(out.right[j]) - reference.right[j])});
        }
        EXPECT_EQ(worst, 0.0) << text;
        // Two silent renders would also agree, so the reference has to be audible.
        EXPECT_GT(*std::max_element(reference.left.begin(), reference.left.end()), 0.01f) << text;
    }
}

// Size 1 makes a call for each frame, 16 matches a sub-block, and 17 leaves one frame over in
// every full block.
INSTANTIATE_TEST_SUITE_P(Sizes, SamplerBlockSize, ::testing::Values(1u, 16u, 17u, 512u, 4096u));

} // namespace
} // namespace quorl::instrument
