/*
 * Feeds the input into a bank of tuned string loops and mixes their ringing back with the dry
 * sound. For each block, process() updates the held keys, has tune() choose the notes, and turns
 * each playable note into a delay, loop gain and pan through loop() and panPosition(). The chunks
 * then run excitation filters, strings and crossfade in that order, and publish() reports notes
 * and levels for display. Delay lines, filter memories and the last keys played persist between
 * blocks, while the tuning is worked out afresh.
 */
#include "core/stock/Resonator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/stock/ParameterRow.h"

namespace quorl::stock {
namespace {

namespace resonator {

using Scale = Parameter::Scale;

// Pitch and decay are both computed for this rate, so it has to be the rate at which process()
// runs.
constexpr double kRate = 48000.0;

std::vector<Parameter> parameters() {
    // The choice texts come from the same tables that tune() indexes. Adding a chord also means
    // raising the row's maximum of 9 and the clamp in tune().
    std::vector<std::string> keys(Resonator::keyNames.begin(), Resonator::keyNames.end());
    std::vector<std::string> chords;
    for (const auto& chord : Resonator::chordIntervals) chords.emplace_back(chord.name);
    return {
        parameterRow("tuning", "Tuning", "", "Tuning", 0, 2, 0, Scale::Steps, {"Chord", "Scale", "MIDI Notes"}),
        parameterRow("key", "Key", "", "Tuning", 0, 11, 0, Scale::Steps, std::move(keys)),
        parameterRow("chord", "Chord", "", "Tuning", 0, 9, 0, Scale::Steps, std::move(chords)),
        parameterRow("octave", "Octave", "", "Tuning", -2, 2, 0, Scale::Steps, {"-2", "-1", "0", "+1", "+2"}),
        parameterRow("strings", "Strings", "", "Strings", 4, 12, 8, Scale::Steps),
        parameterRow("decay", "Decay", "s", "Strings", 0.1, 20, 3, Scale::Logarithmic),
        parameterRow("brightness", "Brightness", "%", "Strings", 0, 100, 55),
        parameterRow("inharmonic", "Metal", "%", "Strings", 0, 100, 0),
        parameterRow("spread", "Spread", "%", "Output", 0, 100, 70),
        parameterRow("excite", "Excite From", "Hz", "Input", 20, 2000, 180, Scale::Logarithmic),
        parameterRow("mix", "Mix", "%", "Output", 0, 100, 35),
        parameterRow("output", "Output", "dB", "Output", -24, 12, 0),
    };
}

// What one string does in a block, worked out once per block.
struct StringPlan {
    // The read at the loop delay: whole frames back, and the four-point cubic's weights of
    // the newer sample, the sample at `whole` and the two older ones for the fraction.
    std::uint64_t whole;
    // The weights sum to 1 for any fraction, so a constant signal passes unchanged. At 0.5 they
    // are -0.0625, 0.5625, 0.5625 and -0.0625.
    float newer, at, older, oldest;
    float gain;     // the loop gain
    float left;     // pan gains
    float right;
};

// The line's four-point cubic (Catmull-Rom) as weights of its four samples: the fraction is the
// same all block, so each frame's read is four products.
void setRead(StringPlan& plan, double delay) noexcept {
    // Truncation leaves a fraction from 0 up to 1. A delay of 109.25 gives whole 109 and t 0.25, a
    // quarter of the way to the older sample.
    plan.whole = std::max<std::uint64_t>(static_cast<std::uint64_t>(delay), 1);
    const double t = delay - static_cast<double>(plan.whole);
    const double t2 = t * t, t3 = t2 * t;
    plan.newer = static_cast<float>(-0.5 * t + t2 - 0.5 * t3);
    plan.at = static_cast<float>(1.0 - 2.5 * t2 + 1.5 * t3);
    plan.older = static_cast<float>(0.5 * t + 2.0 * t2 - 1.5 * t3);
    plan.oldest = static_cast<float>(-0.5 * t2 + 0.5 * t3);
}

} // namespace resonator

} // namespace

// The position in the list is the number of semitones above C, which tune() adds to its base note.
const std::array<std::string_view, 12> Resonator::keyNames{"C", "C♯", "D", "E♭", "E", "F", "F♯", "G", "A♭", "A", "B♭", "B"};

// Each row is a name, the number of intervals in use and the intervals in semitones; the zeros
// after that number are padding. tune() picks its minor scale by position in this table, so
// reordering the rows changes that choice.
const std::array<Resonator::Chord, 10> Resonator::chordIntervals{{
    {"Major", 3, {0, 4, 7, 0, 0}},
    {"Minor", 3, {0, 3, 7, 0, 0}},
    {"Sus2", 3, {0, 2, 7, 0, 0}},
    {"Sus4", 3, {0, 5, 7, 0, 0}},
    {"Major 7", 4, {0, 4, 7, 11, 0}},
    {"Minor 7", 4, {0, 3, 7, 10, 0}},
    {"Add 9", 4, {0, 4, 7, 14, 0}},
    {"Fifths", 2, {0, 7, 0, 0, 0}},
    {"Octaves", 1, {0, 0, 0, 0, 0}},
    {"Minor 9", 5, {0, 3, 7, 10, 14}},
}};

Resonator::Resonator() : Device(resonator::parameters()) {
    // The low pass is fixed and designed here once; the two high passes follow a parameter and are
    // designed in process().
    exciteLow_.coefficients = dsp::cutLowPass(9000.0);
    std::array<double, kStrings> notes{};
    const int count = static_cast<int>(value(kStringCount));
    tune(notes, count);
    // Shows the default tuning before any audio has run.
    publish(notes, count);
}

// Fills the first `count` notes and leaves the rest as they were. Notes are MIDI numbers, 69 being
// 440 Hz.
void Resonator::tune(std::array<double, kStrings>& notes, int count) const noexcept {
    const int n = std::clamp(count, 0, static_cast<int>(kStrings));
    const int tuning = static_cast<int>(value(kTuning));
    const int rawChord = static_cast<int>(value(kChord));
    const int chord = std::clamp(rawChord, 0, 9);
    // Key A at octave 0 gives 48 + 9 = 57, which is 220 Hz.
    const int base = 48 + static_cast<int>(value(kKey)) + 12 * static_cast<int>(value(kOctave));

    if (tuning == kScaleTuning) {
        // Scale tuning has no mode setting of its own: the chords Minor, Minor 7 and Minor 9
        // (positions 1, 5 and 9) select the minor scale, the others major.
        const bool minor = rawChord > 8 || chord == 1 || chord == 5;
        const auto& scale = minor ? naturalMinor : major;
        for (int i = 0; i < n; ++i)
            notes[static_cast<std::size_t>(i)] = base + 12 * (i / 7) + scale[static_cast<std::size_t>(i % 7)];
        return;
    }
    // Extra strings repeat the played keys an octave higher each round: keys 60 and 64 on five
    // strings give 60, 64, 72, 76, 84. Until a key has been played, the chord below is used, which
    // also avoids dividing by zero.
    if (tuning == kMidiTuning && playedCount_ >= 1) {
        const int m = playedCount_;
        for (int i = 0; i < n; ++i)
            notes[static_cast<std::size_t>(i)] = played_[static_cast<std::size_t>(i % m)] + 12 * (i / m);
        return;
    }
    // Strings past the chord's notes start again an octave up. The result need not rise: Minor 9
    // in C gives 62 for the fifth string and 60 for the sixth.
    const Chord& c = chordIntervals[static_cast<std::size_t>(chord)];
    const int m = c.count;
    for (int i = 0; i < n; ++i)
        notes[static_cast<std::size_t>(i)] = base + 12 * (i / m) + c.intervals[static_cast<std::size_t>(i % m)];
}

// Works out the delay that puts a string on its note and the gain that gives its decay time,
// allowing for what the two filters in the loop do at that frequency.
Resonator::Loop Resonator::loop(double note, double decaySeconds, double lowpass, double allpass) noexcept {
    const double G = lowpass, a = allpass;
    const double f = 440.0 * std::exp2((note - 69.0) / 12.0);
    const double w = 2.0 * std::numbers::pi * f / resonator::kRate;
    const double sinW = std::sin(w), cosW = std::cos(w);
    const double period = resonator::kRate / f;
    // Phase delays in frames at the note's own frequency. The all-pass still delays by one frame
    // when its coefficient is 0, so it has to be subtracted even with no inharmonicity.
    const double lowpassDelay = std::atan2(G * sinW, 1.0 - G * cosW) / w;
    const double allpassDelay = -(std::atan2(-sinW, a + cosW) - std::atan2(-a * sinW, 1.0 + a * cosW)) / w;
    // The first factor loses 60 dB over the decay time: at 440 Hz and 3 s there are 1320 trips,
    // each keeping about 0.9948. The second undoes the low pass's loss at the note; the all-pass
    // loses nothing.
    const double compensated = std::pow(10.0, -3.0 * period / (decaySeconds * resonator::kRate)) *
                               std::sqrt(1.0 - 2.0 * G * cosW + G * G) / (1.0 - G);
    // The low pass leaves the lowest frequencies at full level, so the boost for the note would
    // raise them too; the cap bounds it. The delay is clamped as well: MIDI note 0 has a period of
    // about 5871 frames and is held to 4000, so it sounds higher.
    return {std::clamp(period - lowpassDelay - allpassDelay, 2.0, 4000.0),
            static_cast<float>(std::min(compensated, static_cast<double>(kMaxLoopGain)))};
}

// Alternates sides so that neighbouring strings sit apart: of 8 strings, the first four land at
// -1, 1, -3/7 and 3/7. A single string stays in the centre, which also avoids dividing by zero.
double Resonator::panPosition(int index, int count) noexcept {
    if (count <= 1) return 0.0;
    const int p = index % 2 == 0 ? index : count - index;
    return 2.0 * p / (count - 1) - 1.0;
}

// Summed strings that are unrelated in phase grow roughly with the square root of their number, so
// the scale falls the same way: 8 strings give about 0.21.
float Resonator::softClipScale(int count) noexcept {
    return static_cast<float>(0.6 / std::sqrt(static_cast<double>(std::max(count, 1))));
}

// Held and last played keys stay, so MIDI tuning keeps its notes after a reset.
void Resonator::reset() {
    for (String& s : strings_) {
        s.line.clear();
        s.lowpass = s.allpass = s.level = 0.0f;
    }
    exciteHigh1_.clear();
    exciteHigh2_.clear();
    exciteLow_.clear();
}

void Resonator::process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                        std::uint32_t frames) noexcept {
    using instrument::MidiEvent;
    // The strings follow the keys held by the end of the block; where in the block a key went
    // down plays no part. A note number past the table is not a key and is ignored.
    for (const MidiEvent& event : events) {
        if (event.kind == MidiEvent::kAllNotesOff) {
            // Only the held keys are cleared; played_ stays, and the strings keep their tuning.
            held_.fill(0);
        } else if (event.kind == MidiEvent::kNoteOn || event.kind == MidiEvent::kNoteOff) {
            if (event.data1 >= held_.size()) continue;
            // A note-on with velocity 0 counts as a release, as MIDI defines it.
            held_[event.data1] = event.kind == MidiEvent::kNoteOn && event.data2 > 0 ? 1 : 0;
        }
    }
    int found = 0;
    std::array<int, kStrings> collected{};
    // Scans upwards, so the lowest keys win when more are held than there are strings, and the
    // notes come out in rising order.
    for (int note = 0; note < 128 && found < static_cast<int>(kStrings); ++note)
        if (held_[static_cast<std::size_t>(note)]) collected[static_cast<std::size_t>(found++)] = note;
    // With no key held, the last set remains, so the strings go on ringing at those notes after
    // release.
    if (found > 0) {
        played_ = collected;
        playedCount_ = found;
    }

    const int n = std::clamp(static_cast<int>(value(kStringCount)), 1, static_cast<int>(kStrings));
    std::array<double, kStrings> notes{};
    tune(notes, n);

    // More brightness means less low pass in the loop: G runs from 0.72 at 0 % to 0.05 at 100 %.
    // The same G and a must reach both loop() and the filters below, or the tuning compensation no
    // longer fits.
    const double G = 0.72 - 0.67 * value(kBrightness) / 100.0;
    const double a = -0.75 * value(kInharmonic) / 100.0;
    const double spread = value(kSpread) / 100.0;
    const double decay = value(kDecay);

    // Redesigns only when the setting has changed; both high passes share one set of coefficients.
    if (value(kExcite) != designedExcite_) {
        designedExcite_ = value(kExcite);
        exciteHigh1_.coefficients = dsp::cutHighPass(designedExcite_);
        exciteHigh2_.coefficients = exciteHigh1_.coefficients;
    }
    mix_.target = value(kMix) / 100.0;
    output_.target = std::pow(10.0, value(kOutput) / 20.0);

    // Only the strings that sound are run per frame: those within the count whose note a loop
    // can hold.
    std::array<resonator::StringPlan, kStrings> plans{};
    // Maps each packed plan back to its string's number, since skipped strings leave no gap in
    // `plans`.
    std::array<std::uint8_t, kStrings> active{};
    int activeCount = 0;
    for (int i = 0; i < n; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const double f = 440.0 * std::exp2((notes[index] - 69.0) / 12.0);
        // Written as a negation so that a NaN frequency is skipped too. The string's meter drops
        // to zero, but its line is not cleared.
        if (!(f <= kHighestString)) {
            strings_[index].level = 0.0f;
            continue;
        }
        const Loop shape = loop(notes[index], decay, G, a);
        resonator::StringPlan& plan = plans[static_cast<std::size_t>(activeCount)];
        resonator::setRead(plan, shape.delay);
        plan.gain = shape.gain;
        const double u = panPosition(i, n);
        // Angles from 0 to 90 degrees keep left² + right² at 1. Position -1 at 70 % spread gives
        // 13.5 degrees, about 0.97 left and 0.23 right.
        const double theta = (1.0 + u * spread) * std::numbers::pi / 4.0;
        plan.left = static_cast<float>(std::cos(theta));
        plan.right = static_cast<float>(std::sin(theta));
        active[static_cast<std::size_t>(activeCount++)] = static_cast<std::uint8_t>(i);
    }
    const auto lowpassKeep = static_cast<float>(G);
    const auto lowpassTake = static_cast<float>(1.0 - G);
    const auto allpass = static_cast<float>(a);
    const float clipScale = softClipScale(n);
    constexpr float kLevelFall = 0.9995f;

    // A chunk at a time: the excitation first, then each string through the whole chunk with
    // its state held close, then the soft clip and the crossfade. The strings do not feed each
    // other, so this gives what a frame-by-frame walk would, sums added in string order.
    constexpr std::uint32_t kChunk = 256;
    std::array<float, kChunk> excitation, sumL, sumR;
    for (std::uint32_t start = 0; start < frames; start += kChunk) {
        const std::uint32_t count = std::min(kChunk, frames - start);
        float* chunkL = left + start;
        float* chunkR = right + start;
        for (std::uint32_t f = 0; f < count; ++f) {
            // The strings are driven by the mono sum. The input must be read here in full, because
            // the crossfade writes over the same buffers.
            const double x = (static_cast<double>(chunkL[f]) + static_cast<double>(chunkR[f])) * 0.5;
            const auto high1 = static_cast<float>(exciteHigh1_.process(x));
            const auto high2 = static_cast<float>(exciteHigh2_.process(high1));
            excitation[f] = 0.25f * static_cast<float>(exciteLow_.process(high2));
        }
        std::fill_n(sumL.begin(), count, 0.0f);
        std::fill_n(sumR.begin(), count, 0.0f);

        for (int k = 0; k < activeCount; ++k) {
            const resonator::StringPlan plan = plans[static_cast<std::size_t>(k)];
            String& s = strings_[active[static_cast<std::size_t>(k)]];
            dsp::DelayLine& line = s.line;
            // Keeps the age of the newer sample from falling below 1.
            const std::uint64_t newerAge = std::max<std::uint64_t>(plan.whole - 1, 1);
            float lowpass = s.lowpass, state = s.allpass, level = s.level;
            for (std::uint32_t f = 0; f < count; ++f) {
                // Read before the push at the loop delay itself: with the filters' phase delays
                // the round trip is then exactly one period, so the string sounds at its note.
                const float r = plan.newer * line.at(newerAge) + plan.at * line.at(plan.whole) +
                                plan.older * line.at(plan.whole + 1) + plan.oldest * line.at(plan.whole + 2);
                // The two weights sum to 1, so a steady signal passes the low pass at full level.
                lowpass = lowpassTake * r + lowpassKeep * lowpass;
                // A first-order all-pass with a single state: it shifts overtones by differing
                // delays, which stretches them away from exact multiples of the note.
                const float y = allpass * lowpass + state;
                state = lowpass - allpass * y;
                // New excitation joins after the loop gain, and the same value is both stored in
                // the line and sent to the output.
                const float v = plan.gain * y + excitation[f];
                line.push(v);
                const float magnitude = std::abs(v);
                const float fallen = level * kLevelFall;
                // A peak meter for the display: it jumps up at once and halves in about 1386
                // frames, 29 ms at 48 kHz.
                level = magnitude > fallen ? magnitude : fallen;
                sumL[f] += v * plan.left;
                sumR[f] += v * plan.right;
            }
            // The next chunk continues from these values, so they have to be stored back.
            s.lowpass = lowpass;
            s.allpass = state;
            s.level = level;
        }

        for (std::uint32_t f = 0; f < count; ++f) {
            const float inL = chunkL[f], inR = chunkR[f];
            // Keeps the wet signal within ±1 however many strings ring together.
            const float wetL = std::tanh(clipScale * sumL[f]);
            const float wetR = std::tanh(clipScale * sumR[f]);
            // Each smoother steps once per frame, and both channels use the result; a step per
            // channel would double the speed of the glide.
            const auto mx = static_cast<float>(mix_.step());
            const auto gain = static_cast<float>(output_.step());
            // Mix 0 leaves the dry input and mix 1 only the strings. The output gain applies to
            // both.
            chunkL[f] = (inL + (wetL - inL) * mx) * gain;
            chunkR[f] = (inR + (wetR - inR) * mx) * gain;
        }
    }

    publish(notes, n);
}

// Lays out the display feed as a note per string, then a level per string, then the count. Unused
// strings show note -1 and level 0.
void Resonator::publish(const std::array<double, kStrings>& notes, int count) noexcept {
    for (std::size_t i = 0; i < kStrings; ++i) {
        const bool used = static_cast<int>(i) < count;
        visual_[i] = used ? static_cast<float>(notes[i]) : -1.0f;
        visual_[kStrings + i] = used ? strings_[i].level : 0.0f;
    }
    visual_[2 * kStrings] = static_cast<float>(count);
    publishVisual(visual_);
}

// Values are plain parameter values, so choices are given by position: chord 7 is Fifths. Unlisted
// parameters take defaults, which is why "Piano Lid Open", with tuning 1 and no chord, plays a
// major scale.
const std::vector<Preset>& Resonator::presets() const {
    static const std::vector<Preset> list{
        {"Sympathetic Sitar", "Strings",
         {{"chord", 7}, {"strings", 10}, {"decay", 4}, {"brightness", 75}, {"inharmonic", 10}, {"mix", 30}}, ""},
        {"Piano Lid Open", "Strings", {{"tuning", 1}, {"strings", 12}, {"decay", 2.5}, {"brightness", 45}, {"mix", 25}}, ""},
        {"Major Halo", "Chords",
         {{"chord", 0}, {"strings", 9}, {"decay", 6}, {"brightness", 55}, {"mix", 40}, {"excite", 300}}, ""},
        {"Minor 9 Bloom", "Chords",
         {{"chord", 9}, {"strings", 10}, {"decay", 8}, {"brightness", 40}, {"mix", 45}, {"excite", 250}}, ""},
        {"Drum Tuner", "Rhythm",
         {{"chord", 7}, {"octave", -1}, {"strings", 6}, {"decay", 1.2}, {"brightness", 60}, {"mix", 30}, {"excite", 80}},
         ""},
        {"Metal Shimmer", "Texture",
         {{"chord", 6}, {"octave", 1}, {"strings", 12}, {"decay", 10}, {"brightness", 85}, {"inharmonic", 55},
          {"mix", 35}, {"excite", 600}},
         ""},
        {"Play the Strings (MIDI)", "Rhythm",
         {{"tuning", 2}, {"strings", 8}, {"decay", 3}, {"brightness", 60}, {"mix", 50}}, ""},
        {"Infinite Drone", "Texture",
         {{"chord", 7}, {"octave", -1}, {"strings", 8}, {"decay", 20}, {"brightness", 30}, {"mix", 55}, {"excite", 120}},
         ""},
    };
    return list;
}

} // namespace quorl::stock
