// Every classic factory sound played the same way: note 48 alone, then a C3-E3-G3-C4 chord at
// velocity 100, each held 4 s and released (the Arps sounds under a playing 120 BPM transport).
// Each must stay finite, sound, stay below the soft clip's knee and die away after release;
// the authored sounds must also sit near the loudness of the twelve given ones. Each case
// prints one line of a review table: name, peak, loudness of the chord, spectral centroid.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "core/audio/LoudnessMeter.h"
#include "core/instrument/PluginTransport.h"
#include "core/realtime/DenormalFlush.h"
#include "core/stock/mavil/ClassicPresets.h"
#include "core/stock/mavil/Mavil.h"
#include "core/stretch/RealFft.h"
#include "tests/core/stock/mavil/MavilFixture.h"

namespace quorl::stock::test {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kHeld = 4 * kRate;
constexpr std::uint32_t kTail = 2 * kRate;
constexpr std::uint32_t kLongestTail = 12 * kRate;
constexpr std::uint32_t kBlock = 256;

// The integrated loudness of the chord, median over the twelve given sounds; the authored
// sounds are level-matched to it. Kept here so a shard need not render those twelve again;
// the GivenSoundsSetTheMedian case checks it still holds.
constexpr double kGivenMedianLufs = -26.5;
constexpr double kLoudnessWindow = 4.0;

const std::set<std::string>& givenSounds() {
    static const std::set<std::string> names{"Acid Line",      "Supersaw Lead", "Mavil Halo Pad", "Electric Piano",
                                             "Marimba",        "Harpsichord",   "String Ensemble", "Brass Section",
                                             "Flute",          "Mavil Arp Up",  "Riser",          "Trails of Light"};
    return names;
}

struct Played {
    std::vector<float> left, right;
    void reserve(std::size_t n) {
        left.reserve(n);
        right.reserve(n);
    }
};

// Renders `frames` frames, the events at absolute frames from `from`.
class Player {
public:
    explicit Player(std::size_t preset, bool arps) : device_(std::make_unique<Mavil>(Mavil::Edition::Classic)) {
        EXPECT_TRUE(device_->loadPreset(preset));
        clock_.playing = 1;
        clock_.tempo = 120.0;
        if (arps) device_->transport = &clock_;
    }
    void play(Played& out, std::uint32_t frames, std::vector<MidiEvent> events = {}) {
        realtime::DenormalFlush flush;
        std::vector<float> left(kBlock), right(kBlock);
        for (std::uint32_t at = 0; at < frames; at += kBlock) {
            const std::uint32_t n = std::min(kBlock, frames - at);
            std::vector<MidiEvent> block;
            for (const MidiEvent& e : events)
                if (e.frame >= at && e.frame < at + n) block.push_back({e.frame - at, e.kind, e.channel, e.data1, e.data2, e.value});
            device_->process(block, left.data(), right.data(), n);
            out.left.insert(out.left.end(), left.begin(), left.begin() + n);
            out.right.insert(out.right.end(), right.begin(), right.begin() + n);
            clock_.position += n * 120.0 / 60.0 / kRate;
        }
    }

private:
    std::unique_ptr<Mavil> device_;
    instrument::PluginTransport clock_{};
};

double dbOf(double x) { return 20.0 * std::log10(std::max(x, 1e-12)); }

double rmsOf(const Played& p, std::size_t from, std::size_t count) {
    double sum = 0.0;
    for (std::size_t i = from; i < from + count; ++i) sum += 0.5 * (p.left[i] * p.left[i] + p.right[i] * p.right[i]);
    return std::sqrt(sum / static_cast<double>(count));
}

double centroidOf(const Played& p, std::size_t from) {
    constexpr std::size_t n = 8192;
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = 0.5f * (p.left[from + i] + p.right[from + i]) *
               static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n));
    stretch::RealFft fft(n);
    std::vector<std::complex<float>> bins(fft.bins());
    fft.forward(x.data(), bins.data());
    double weighted = 0.0, total = 0.0;
    for (std::size_t k = 1; k < bins.size(); ++k) {
        const double m = std::abs(bins[k]);
        weighted += m * static_cast<double>(k) * kRate / n;
        total += m;
    }
    return total > 0.0 ? weighted / total : 0.0;
}

struct Measure {
    double peak = 0.0;
    double noteDb = -300.0;
    double chordDb = -300.0;
    double lufs = -300.0;
    double centroid = 0.0;
    double tailSeconds = -1.0;  // till a 100 ms window peaks below -60 dBFS; negative: never
    bool finite = true;
};

Measure render(std::size_t index) {
    const Preset& preset = Mavil(Mavil::Edition::Classic).presets()[index];
    Player player(index, preset.category == "Arps");
    Played note, chord;
    note.reserve(kHeld + kTail);
    chord.reserve(kHeld + kLongestTail);
    player.play(note, kHeld + kTail, {noteOn(0, 48), noteOff(kHeld, 48)});
    std::vector<MidiEvent> events;
    for (std::uint8_t n : {48, 52, 55, 60}) events.push_back(noteOn(0, n));
    player.play(chord, kHeld, events);
    events.clear();
    for (std::uint8_t n : {48, 52, 55, 60}) events.push_back(noteOff(0, n));

    Measure m;
    for (const Played* p : {&note, &chord})
        for (const std::vector<float>* side : {&p->left, &p->right})
            for (float v : *side) {
                m.finite = m.finite && std::isfinite(v);
                m.peak = std::max(m.peak, static_cast<double>(std::abs(v)));
            }
    m.noteDb = dbOf(rmsOf(note, 0, kHeld));
    m.chordDb = dbOf(rmsOf(chord, 0, kHeld));
    audio::LoudnessMeter meter;
    meter.add(chord.left.data(), chord.right.data(), kHeld);
    m.lufs = meter.integratedLufs();
    m.centroid = centroidOf(chord, kHeld / 2);

    // The tail, rendered a tenth of a second at a time until it is gone or 12 s have passed.
    constexpr std::uint32_t window = kRate / 10;
    for (std::uint32_t t = 0; t < kLongestTail; t += window) {
        const std::size_t from = chord.left.size();
        player.play(chord, window, events);
        float top = 0.0f;
        for (std::size_t i = from; i < chord.left.size(); ++i) {
            m.finite = m.finite && std::isfinite(chord.left[i]) && std::isfinite(chord.right[i]);
            top = std::max({top, std::abs(chord.left[i]), std::abs(chord.right[i])});
        }
        m.peak = std::max(m.peak, static_cast<double>(top));
        if (dbOf(top) < -60.0) {
            m.tailSeconds = static_cast<double>(t + window) / kRate;
            break;
        }
        events.clear();  // the release goes with the first window only
    }
    return m;
}

// A sound's measures, rendered once in a process: the median case and a sound's own case
// play the same deterministic phrase, so whichever runs second reads the first one's figures.
const Measure& measure(std::size_t index) {
    static std::map<std::size_t, Measure> measured;
    const auto found = measured.find(index);
    if (found != measured.end()) return found->second;
    return measured.emplace(index, render(index)).first->second;
}

class ClassicPresetRender : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ClassicPresetRender, SoundsCleanlyAndDiesAway) {
    const std::size_t index = GetParam();
    const Preset& preset = Mavil(Mavil::Edition::Classic).presets()[index];
    const Measure& m = measure(index);
    std::printf("review | %-24s | peak %6.3f | %7.2f LUFS | centroid %7.0f Hz | tail %5.1f s\n", preset.name.c_str(),
                m.peak, m.lufs, m.centroid, m.tailSeconds);
    EXPECT_TRUE(m.finite) << preset.name;
    EXPECT_GT(m.noteDb, -45.0) << preset.name;
    EXPECT_GT(m.chordDb, -45.0) << preset.name;
    EXPECT_LT(m.peak, 0.95) << preset.name;
    EXPECT_GT(m.tailSeconds, 0.0) << preset.name << " still sounds 12 s after release";
    if (!givenSounds().contains(preset.name)) {
        EXPECT_NEAR(m.lufs, kGivenMedianLufs, kLoudnessWindow) << preset.name;
    }
}

INSTANTIATE_TEST_SUITE_P(All, ClassicPresetRender, ::testing::Range<std::size_t>(0, 96),
                         [](const ::testing::TestParamInfo<std::size_t>& info) { return std::to_string(info.param); });

TEST(ClassicPresetLoudness, GivenSoundsSetTheMedian) {
    const auto& list = Mavil(Mavil::Edition::Classic).presets();
    std::vector<double> given;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (givenSounds().contains(list[i].name)) given.push_back(measure(i).lufs);
    ASSERT_EQ(given.size(), 12u);
    std::sort(given.begin(), given.end());
    const double median = 0.5 * (given[5] + given[6]);
    std::printf("review | median of the given sounds %.2f LUFS\n", median);
    EXPECT_NEAR(median, kGivenMedianLufs, 0.5);
}

} // namespace
} // namespace quorl::stock::test
