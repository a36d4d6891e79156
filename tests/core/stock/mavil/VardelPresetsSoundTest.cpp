#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/core/stock/mavil/ClassicFixture.h"
#include "core/stock/mavil/presets/VardelPresets.h"

namespace quorl::stock {
namespace {

using instrument::MidiEvent;
using test::Stereo;
using test::classic::at;
using test::classic::run;

constexpr std::size_t kFrames = 4 * 48000;

double rmsDb(const Stereo& s) {
    double sum = 0.0;
    for (std::size_t i = 0; i < s.frames(); ++i) sum += double(s.left[i]) * s.left[i] + double(s.right[i]) * s.right[i];
    return 10.0 * std::log10(std::max(sum / (2.0 * static_cast<double>(s.frames())), 1e-30));
}

// Every factory sound loads cleanly and plays a note and a chord at a sensible level: finite,
// audible (RMS above -45 dBFS) at quality Good. A chord that peaks into the soft clip is printed.
class VardelPresetSound : public ::testing::TestWithParam<int> {};

TEST_P(VardelPresetSound, PlaysNoteAndChord) {
    Mavil device(Mavil::Edition::Modern);
    device.setClock([]() noexcept { return 0.0; });
    const auto index = static_cast<std::size_t>(GetParam());
    ASSERT_TRUE(device.loadPreset(index));
    const Preset& preset = device.presets()[index];
    ASSERT_EQ(device.value(device.parameter("quality")->index), 1.0) << "Good";

    const std::vector<MidiEvent> note{at(0, test::noteOn(0, 60)), at(3 * 48000, test::noteOff(0, 60))};
    const Stereo single = run(device, kFrames, note);
    device.reset();
    std::vector<MidiEvent> chord;
    for (std::uint8_t key : {std::uint8_t{48}, std::uint8_t{52}, std::uint8_t{55}, std::uint8_t{60}}) chord.push_back(test::noteOn(0, key));
    for (std::uint8_t key : {std::uint8_t{48}, std::uint8_t{52}, std::uint8_t{55}, std::uint8_t{60}}) chord.push_back(at(3 * 48000, test::noteOff(0, key)));
    const Stereo played = run(device, kFrames, chord);

    float peak = 0.0f;
    for (const Stereo* s : {&single, &played}) {
        for (std::size_t i = 0; i < s->frames(); ++i) {
            ASSERT_TRUE(std::isfinite(s->left[i]) && std::isfinite(s->right[i])) << preset.name << " at " << i;
            if (s == &played) peak = std::max({peak, std::fabs(s->left[i]), std::fabs(s->right[i])});
        }
        EXPECT_GT(rmsDb(*s), -45.0) << preset.name;
    }
    // For a loudness review: the chord as interleaved 32-bit floats, one file per sound, into the
    // folder QUORL_PRESET_PHRASES names (not set in ordinary runs).
    if (const char* folder = std::getenv("QUORL_PRESET_PHRASES")) {
        std::ofstream out(std::string(folder) + "/" + std::to_string(index) + ".f32", std::ios::binary);
        for (std::size_t i = 0; i < played.frames(); ++i) {
            out.write(reinterpret_cast<const char*>(&played.left[i]), sizeof(float));
            out.write(reinterpret_cast<const char*>(&played.right[i]), sizeof(float));
        }
    }
    if (peak > 0.95f)
        std::printf("[ loud ] %s: chord peak %.3f, volume %.2f dB\n", preset.name.c_str(), peak, preset.values.back().second);
}

INSTANTIATE_TEST_SUITE_P(All, VardelPresetSound, ::testing::Range(0, 94));

} // namespace
} // namespace quorl::stock
