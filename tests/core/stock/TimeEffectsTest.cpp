// What the Delay and the Reverb share: blocks of any size render the same, a reset empties
// them, presets load, and a decaying tail never leaves subnormal numbers behind.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/stock/Delay.h"
#include "core/stock/Reverb.h"
#include "tests/core/stock/EffectHarness.h"

namespace quorl::stock {
namespace {

using namespace quorl::stock::test;

// One effect with the settings to test it at. `setup` runs on a newly made device before any audio
// reaches it; the empty lambdas in the table leave the defaults in place.
struct EffectCase {
    const char* what;
    const char* id;
    std::function<void(Device&)> setup;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EffectCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const EffectCase& c, std::ostream* os) { *os << c.what; }

// Every feature of the Delay on; the Reverb's heaviest path is its defaults with ducking.
const EffectCase kEffects[] = {
    {"DelayDefaults", "stock:effect:delay", [](Device&) {}},
    {"DelayAllFeatures", "stock:effect:delay",
     [](Device& d) {
         set(d, "mode", 1);
         set(d, "offset", 20);
         set(d, "drive", 40);
         set(d, "wow", 60);
         set(d, "flutter", 60);
         set(d, "diffusion", 70);
         set(d, "ducking", 50);
         set(d, "width", 130);
         set(d, "feedback", 105);
         set(d, "note", 5);
     }},
    {"ReverbDefaults", "stock:effect:reverb", [](Device&) {}},
    {"ReverbDuckedWide", "stock:effect:reverb",
     [](Device& d) {
         set(d, "ducking", 60);
         set(d, "width", 150);
         set(d, "size", 100);
         set(d, "predelay", 40);
     }},
};

class TimeEffects : public ::testing::TestWithParam<EffectCase> {};

TEST_P(TimeEffects, BlockSizesDoNotChangeTheOutput) {
    const EffectCase& c = GetParam();
    Stereo in;
    // The two channels carry different signals, so the left and right comparisons below cover
    // different data.
    in.left = signal::noise(30000, 0.6, 3);
    in.right = signal::sweep(30000, 50, 15000, 0.4);
    std::vector<Stereo> outs;
    // The first layout, one frame per block, is the reference for the others; the last one mixes
    // all four sizes.
    for (const std::vector<std::uint32_t>& blocks :
         {std::vector<std::uint32_t>{1}, {37}, {128}, {4096}, {1, 37, 128, 4096}}) {
        // A new device for each layout: a tail or a modulation phase carried over from the run
        // before would make the outputs differ for a reason other than the block size.
        auto device = makeEffect(c.id);
        c.setup(*device);
        Rig rig;
        rig.blocks = blocks;
        outs.push_back(render(*device, in, rig));
    }
    for (std::size_t k = 1; k < outs.size(); ++k) {
        // Exact equality, with no tolerance: state that advances once per block instead of once
        // per sample would already show here.
        EXPECT_EQ(outs[k].left, outs[0].left) << "layout " << k;
        EXPECT_EQ(outs[k].right, outs[0].right) << "layout " << k;
    }
}

TEST_P(TimeEffects, ResetSilencesAtOnceAndKeepsTheSettings) {
    const EffectCase& c = GetParam();
    auto device = makeEffect(c.id);
    c.setup(*device);
    // Only the state this leaves in the device matters, so the output is dropped.
    render(*device, signal::both(signal::noise(20000, 0.7)));
    device->reset();
    // 60000 silent frames are long enough for sound left in a delay line to come out. The peaks
    // must be exactly zero, so even a very faint remainder fails.
    const Stereo quiet = render(*device, signal::both(signal::silence(60000)));
    EXPECT_EQ(peak(quiet.left), 0.0f);
    EXPECT_EQ(peak(quiet.right), 0.0f);

    // The next sound is heard at the current settings, without a glide from the first ones: the
    // same as a fresh device that was set up and fed the same.
    auto fresh = makeEffect(c.id);
    c.setup(*fresh);
    // The fresh device also gets a block and a reset, so both devices have taken up their settings
    // and been reset before the noise that is compared.
    render(*fresh, signal::both(signal::silence(1)));
    fresh->reset();
    const Stereo in = signal::both(signal::noise(8000, 0.5, 99));
    const Stereo a = render(*device, in);
    const Stereo b = render(*fresh, in);
    // This compares levels and not samples. The margin scales with the fresh device's level: at an
    // rms of 0.25 the two may differ by 0.005.
    EXPECT_NEAR(rms(a.left), rms(b.left), 0.02 * rms(b.left));
}

TEST_P(TimeEffects, ADecayedTailLeavesNoSubnormalNumbers) {
    const EffectCase& c = GetParam();
    auto device = makeEffect(c.id);
    c.setup(*device);
    // A minute of signal gives the tail time to sink through the subnormal range, which for a
    // float lies below about 1.2e-38.
    const Stereo out = render(*device, signal::both(signal::impulse(static_cast<std::size_t>(60 * kRate))));
    EXPECT_FALSE(hasSubnormal(out.left));
    EXPECT_FALSE(hasSubnormal(out.right));
    // The output alone is not enough: subnormals that keep circulating in a line cost time even
    // when the output hides them. Ages run from 1, the first one read, up to and including the
    // capacity.
    const auto lineHasSubnormal = [](const dsp::DelayLine& line) {
        for (std::uint64_t age = 1; age <= line.capacity(); ++age)
            if (std::fpclassify(line.at(age)) == FP_SUBNORMAL) return true;
        return false;
    };
    // The cast decides which type's lines are read. The other branch uses a static_cast, so it
    // relies on each case that is not a Delay being a Reverb; a third kind of effect in kEffects
    // needs a branch of its own.
    if (auto* delay = dynamic_cast<Delay*>(device.get())) {
        for (std::size_t l = 0; l < Delay::kLineCount; ++l) EXPECT_FALSE(lineHasSubnormal(delay->line(l))) << l;
    } else {
        auto& reverb = static_cast<Reverb&>(*device);
        for (std::size_t l = 0; l < Reverb::kLineCount; ++l) EXPECT_FALSE(lineHasSubnormal(reverb.line(l))) << l;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeEffects, ::testing::ValuesIn(kEffects));

// What one preset must look like once loaded. `count` is the length of the device's whole preset
// list and `index` the place of this preset in it, so adding or moving presets means updating
// both.
struct PresetCase {
    const char* id;
    std::size_t count;
    std::size_t index;
    const char* name;
    const char* category;
    std::vector<std::pair<const char*, double>> values;  // after loading, named or default
};

TEST(TimeEffectPresets, LoadTheirValuesOverTheDefaults) {
    const PresetCase cases[] = {
        {"stock:effect:delay", 13, 12, "Runaway", "Creative", {{"note", 9}, {"feedback", 108}, {"drive", 60}, {"mode", 0}}},
        {"stock:effect:delay", 13, 9, "Precedence Widener", "Mixing", {{"sync", 0}, {"offset", -50}, {"time", 12}}},
        {"stock:effect:reverb", 14, 13, "Frozen", "Creative", {{"freeze", 1}, {"decay", 12}, {"predelay", 12}}},
        {"stock:effect:reverb", 14, 7, "Vocal Plate", "Plates", {{"early", 0}, {"lowcut", 180}, {"bass", 0.7}}},
    };
    for (const PresetCase& c : cases) {
        auto device = makeEffect(c.id);
        // An assertion and not an expectation, because the lines below index the list with
        // c.index, which is in range only when the count is right.
        ASSERT_EQ(device->presets().size(), c.count) << c.id;
        EXPECT_EQ(device->presets()[c.index].name, c.name);
        EXPECT_EQ(device->presets()[c.index].category, c.category);
        set(*device, "mix", 3);  // replaced by the preset's or the default
        set(*device, "width", 7);
        ASSERT_TRUE(device->loadPreset(c.index));
        for (const auto& [key, expected] : c.values) EXPECT_DOUBLE_EQ(get(*device, key), expected) << c.name << " " << key;
        // Neither key is in the expected values, so this shows that loading replaces them as well.
        // It holds as long as no preset checked here, and no default, uses mix 3 or width 7.
        EXPECT_NE(get(*device, "mix"), 3.0) << c.name;
        EXPECT_NE(get(*device, "width"), 7.0) << c.name;
        // Goes through the device's whole list and not just the preset of this case, so a misspelt
        // key in any of its presets is found.
        for (const Preset& p : device->presets())
            for (const auto& [key, value] : p.values) EXPECT_NE(device->parameter(key), nullptr) << p.name << " " << key;
    }
}

} // namespace
} // namespace quorl::stock
