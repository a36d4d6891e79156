/*
 * Pins the preset lists of both instruments and checks that the presets load and sound as
 * intended. One parameterised suite compares each list with a table written out here and reads
 * every loaded value back, a plain test loads presets one after another on the same device, and a
 * second suite renders each preset as a note and as a chord. The tables and the counts in
 * soundCases() are kept by hand, so a change to a preset list has to be repeated here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/stock/fenra/Fenra.h"
#include "core/stock/tovin/Tovin.h"
#include "tests/core/stock/voices/VoicesFixture.h"

namespace quorl::stock::test::voices {
namespace presets_test {

// The last field is the number of key and value pairs the preset stores, not the values
// themselves.
struct Listed {
    const char* name;
    const char* category;
    std::size_t values;
};

struct ListCase {
    const char* id;
    std::vector<Listed> presets;
};

class InstrumentPresets : public ::testing::TestWithParam<ListCase> {};

// Names, categories and order are what projects and the browser refer to; every pair names a
// parameter and lies within its range, so loading stores exactly what the list says.
TEST_P(InstrumentPresets, ListHoldsItsPresetsInOrderWithValidValues) {
    const auto& [id, listed] = GetParam();
    auto device = makeDevice(id);
    const auto& presets = device->presets();
    // Compares addresses, so a second device must hand out the same list object and not an equal
    // copy.
    EXPECT_EQ(&presets, &makeDevice(id)->presets()) << "one list per process";
    // Stops the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(presets.size(), listed.size());
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const Preset& p = presets[i];
        SCOPED_TRACE(p.name);
        EXPECT_EQ(p.name, listed[i].name);
        EXPECT_EQ(p.category, listed[i].category);
        EXPECT_EQ(p.values.size(), listed[i].values);
        EXPECT_TRUE(p.extra.empty());
        ASSERT_TRUE(device->loadPreset(i));
        for (const auto& [key, value] : p.values) {
            const Parameter* row = device->parameter(key);
            ASSERT_NE(row, nullptr) << key;
            // The comparison is exact, so a value that loading clamped or rounded would fail here.
            EXPECT_EQ(device->value(row->index), value) << key;
        }
        // Every preset of this instrument has to state ping itself and may not leave it to the
        // default.
        if (std::string(id) == "stock:instrument:tovin") {
            EXPECT_TRUE(std::any_of(p.values.begin(), p.values.end(), [](const auto& v) { return v.first == "ping"; }));
        }
    }
}

// The name generator cuts the 17 characters of "stock:instrument:", leaving "fenra" or "tovin",
// because the colons are not allowed in a GoogleTest name.
INSTANTIATE_TEST_SUITE_P(
    Lists, InstrumentPresets,
    ::testing::Values(
        ListCase{"stock:instrument:fenra",
                 {{"Glass Choir", "Pad", 11}, {"Vowel Morph", "Pad", 9}, {"Additive Strings", "Pad", 10},
                  {"Fenra Bell", "Keys", 9}, {"Additive Piano", "Keys", 12}, {"Drawbar Organ", "Keys", 7},
                  {"Hollow Clarinet", "Lead", 10}, {"Spectral Sweep", "Motion", 10}, {"Stretched Metal", "Motion", 9},
                  {"Pure Sub", "Bass", 8}, {"Breathing Ah", "Pad", 8}}},
        ListCase{"stock:instrument:tovin",
                 {{"Pinged Bongo", "Percussive", 7}, {"Wooden Mallet", "Percussive", 7},
                  {"West Coast Pluck", "Percussive", 8}, {"Gamelan", "Percussive", 7}, {"Kalimba Ping", "Percussive", 7},
                  {"Folded Bass", "Bass", 13}, {"Growl Bass", "Bass", 11}, {"Rubber Lead", "Lead", 12},
                  {"Breathing Pad", "Pad", 12}, {"Drone Fold", "Pad", 12}, {"Metallic Bell", "Keys", 6},
                  {"Soft Keys", "Keys", 11}}}),
    [](const auto& info) { return std::string(info.param.id).substr(17); });

// Looks presets up by name, so the tests using it do not depend on list order. An unknown name
// records a failure and yields the list's size, one past the last valid index.
std::size_t indexOf(const Device& device, std::string_view name) {
    const auto& presets = device.presets();
    for (std::size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name == name) return i;
    ADD_FAILURE() << name;
    return presets.size();
}

// All loads of one instrument go to the same device, so a value left over from the earlier preset
// would show in get(). For example, voicemode goes to 2 with "Hollow Clarinet" and must be 0 again
// after "Fenra Bell".
TEST(InstrumentPresets, LoadingOneLeavesNoTraceOfTheOneBefore) {
    auto fenra = makeDevice("stock:instrument:fenra");
    ASSERT_TRUE(fenra->loadPreset(indexOf(*fenra, "Glass Choir")));
    ASSERT_TRUE(fenra->loadPreset(indexOf(*fenra, "Drawbar Organ")));
    EXPECT_EQ(get(*fenra, "morph"), 0.0);
    EXPECT_EQ(get(*fenra, "morph.lfo"), 0.0);
    EXPECT_EQ(get(*fenra, "lfo.rate"), 0.3);
    EXPECT_EQ(get(*fenra, "decay"), 800.0);
    ASSERT_TRUE(fenra->loadPreset(indexOf(*fenra, "Hollow Clarinet")));
    EXPECT_EQ(get(*fenra, "voicemode"), 2.0);
    ASSERT_TRUE(fenra->loadPreset(indexOf(*fenra, "Fenra Bell")));
    EXPECT_EQ(get(*fenra, "voicemode"), 0.0);

    // The same check for the other instrument: "Growl Bass" sets voicemode to 1, and "Gamelan"
    // must bring it back to 0.
    auto tovin = makeDevice("stock:instrument:tovin");
    ASSERT_TRUE(tovin->loadPreset(indexOf(*tovin, "Growl Bass")));
    EXPECT_EQ(get(*tovin, "voicemode"), 1.0);
    ASSERT_TRUE(tovin->loadPreset(indexOf(*tovin, "Gamelan")));
    EXPECT_EQ(get(*tovin, "voicemode"), 0.0) << "back to Poly";
    EXPECT_EQ(get(*tovin, "voices"), 8.0);
    EXPECT_EQ(get(*tovin, "attack"), 3.0);
    EXPECT_EQ(get(*tovin, "lpgmode"), 2.0);
}

struct SoundCase {
    const char* id;
    std::size_t preset;
    bool chord;
};

class PresetSound : public ::testing::TestWithParam<SoundCase> {};

// Struck at full velocity (the loudest a preset plays), held 3 s and heard for 4 s: every
// preset sounds (RMS above -45 dBFS), stays finite and keeps its peak below 0.95, alone and
// with C3 and C4 together.
TEST_P(PresetSound, IsAudibleFiniteAndBelowFullScale) {
    const auto [id, preset, chord] = GetParam();
    auto device = makeDevice(id);
    ASSERT_TRUE(device->loadPreset(preset));
    SCOPED_TRACE(device->presets()[preset].name);
    std::vector<MidiEvent> events;
    const std::vector<std::uint8_t> notes = chord ? std::vector<std::uint8_t>{48, 60} : std::vector<std::uint8_t>{48};
    for (const std::uint8_t note : notes) {
        events.push_back(on(0, note, 127));
        // Released at frame 144000, which leaves 48000 frames of the render for the tail.
        events.push_back(off(3 * 48000, note));
    }
    const Stereo out = play(*device, 4 * 48000, events);
    // Each side is judged alone, so a preset that is silent or too loud on one channel fails even
    // if the other is fine. The RMS spans all 4 s, tail included, and -45 dB corresponds to about
    // 0.0056.
    for (const auto* channel : {&out.left, &out.right}) {
        EXPECT_TRUE(std::all_of(channel->begin(), channel->end(), [](float v) { return std::isfinite(v); }));
        EXPECT_GT(20.0 * std::log10(rms(*channel)), -45.0);
        EXPECT_LT(peak(*channel), 0.95f);
    }
}

// Builds (11 + 12) * 2 = 46 cases. The counts must match the lengths of the preset lists: a preset
// beyond the count is not rendered, and a count beyond the list makes loadPreset() get an index
// that has no preset.
std::vector<SoundCase> soundCases() {
    std::vector<SoundCase> cases;
    for (const auto& [id, count] : {std::pair{"stock:instrument:fenra", 11}, std::pair{"stock:instrument:tovin", 12}})
        for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i)
            for (const bool chord : {false, true}) cases.push_back({id, i, chord});
    return cases;
}

// Index and suffix keep the names unique, as in "fenra_3_chord" for the fourth preset played with
// both notes.
INSTANTIATE_TEST_SUITE_P(Every, PresetSound, ::testing::ValuesIn(soundCases()), [](const auto& info) {
    return std::string(info.param.id).substr(17) + "_" + std::to_string(info.param.preset) +
           (info.param.chord ? "_chord" : "_note");
});

} // namespace presets_test
} // namespace quorl::stock::test::voices
