/*
 * Checks what the device base class does for its subclasses: mapping between normalised and plain
 * values, display text, saved state, presets and the visual feed. Small subclasses supply a
 * parameter table and a process that does nothing, so the results come from the base class. State
 * is a text with a header line, one key=value line per row and optional lines starting with @.
 * Loading such a text or a preset raises a generation counter, which the tests use to tell an
 * accepted load from a refused one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/stock/Device.h"

namespace quorl::stock {
namespace {

using Scale = Parameter::Scale;

// The key doubles as the name. Arguments left out give a linear row without choices.
Parameter row(std::string key, std::string unit, double minimum, double maximum, double defaultValue,
              Scale scale = Scale::Linear, std::vector<std::string> choices = {}) {
    Parameter parameter;
    parameter.key = key;
    parameter.name = key;
    parameter.unit = std::move(unit);
    parameter.minimum = minimum;
    parameter.maximum = maximum;
    parameter.defaultValue = defaultValue;
    parameter.scale = scale;
    parameter.choices = std::move(choices);
    return parameter;
}

// The tests address these rows by position: 0 is freq, 1 gain, 2 mode and 3 shape. They use index
// 9 for a row that does not exist.
std::vector<Parameter> table() {
    return {row("freq", "Hz", 20, 20000, 1000, Scale::Logarithmic), row("gain", "dB", -24, 24, 0),
            row("mode", "", 0, 7, 1, Scale::Steps), row("shape", "", 0, 2, 0, Scale::Steps, {"Sine", "Saw", "Square"})};
}

// The extra text is public so that a test can set what the state should carry and see what a load
// handed back.
class TestDevice : public Device {
public:
    TestDevice() : Device(table()) {}
    Role role() const noexcept override { return Role::AudioEffect; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    void process(std::span<const instrument::MidiEvent>, float*, float*, std::uint32_t) noexcept override {}
    std::string extraState() const override { return extra; }
    bool setExtraState(std::string_view text) override {
        extra = std::string(text);
        return true;
    }
    const std::vector<Preset>& presets() const override {
        // No row is called nope, so loading this preset has to pass over that value. The last
        // field is the extra state text.
        static const std::vector<Preset> list{Preset{"Low", "", {{"freq", 100}, {"nope", 3}}, "x"}};
        return list;
    }
    std::string extra;
};

TEST(Device, MapsNormalisedAndPlainValuesPerScale) {
    TestDevice device;
    // The middle of a logarithmic row is the geometric mean of its ends: sqrt(20 * 20000) =
    // 632.456.
    EXPECT_NEAR(device.plain(0, 0.5), 632.456, 0.001);
    EXPECT_NEAR(device.normalizedOf(0, 632.4555320336759), 0.5, 1e-12);
    EXPECT_EQ(device.plain(1, 2.0), 24.0) << "clamped to 0..1";
    // Not a number maps to the row's minimum, here -24.
    EXPECT_EQ(device.plain(1, std::nan("")), -24.0);
    EXPECT_EQ(device.plain(2, 0.5), 4.0) << "3.5 rounds away from zero";
    EXPECT_EQ(device.plain(9, 0.5), 0.0);
    EXPECT_EQ(device.normalizedOf(9, 1.0), 0.0);
    device.setPlain(2, 2.6);
    // A stepped row rounds on the way in as well, so 2.6 is stored as 3.
    EXPECT_EQ(device.value(2), 3.0);
    // Writing to a row that does not exist must be harmless, just as reading one gives 0.
    device.setNormalized(9, 1.0);
    EXPECT_EQ(device.restFrames(), 12000u);
}

TEST(Device, DisplaysByUnitAndChoice) {
    TestDevice device;
    EXPECT_EQ(device.display(0, device.normalizedOf(0, 12000)), "12.0 kHz");
    EXPECT_EQ(device.display(0, device.normalizedOf(0, 50)), "50.0 Hz");
    // The value rounds to zero, and the text must then carry neither a minus nor a plus sign.
    EXPECT_EQ(device.display(1, device.normalizedOf(1, -0.04)), "0.0 dB");
    EXPECT_EQ(device.display(1, 1.0), "+24.0 dB");
    EXPECT_EQ(device.display(2, device.normalizedOf(2, 3)), "3");
    EXPECT_EQ(device.display(3, 1.0), "Square");
    EXPECT_EQ(device.display(9, 1.0), "");
}

// Takes its table from the caller, so a test can build a one-row device for each case.
class UnitDevice : public Device {
public:
    explicit UnitDevice(std::vector<Parameter> table) : Device(std::move(table)) {}
    Role role() const noexcept override { return Role::AudioEffect; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    void process(std::span<const instrument::MidiEvent>, float*, float*, std::uint32_t) noexcept override {}
};

TEST(Device, DisplayTextFollowsEachUnitsThresholds) {
    struct Case {
        const char* unit;
        double value;
        Scale scale;
        const char* text;
    };
    // Hz picks its format by the signed value, while the general format goes by magnitude: -12.34
    // gets one decimal, not the two that 1.234 gets. Semitones drop their decimals when the value
    // is as good as whole, so 3.001 shows as +3.
    const Case cases[] = {
        {"Hz", 999.96, Scale::Linear, "1000 Hz"},  // below 1000, so "%.0f Hz" rounds it up
        {"Hz", 1000, Scale::Linear, "1.00 kHz"},
        {"Hz", 10000, Scale::Linear, "10.0 kHz"},
        {"Hz", 99.5, Scale::Linear, "99.5 Hz"},
        {"Hz", -150, Scale::Linear, "-150.0 Hz"},  // the signed value meets no threshold
        {"ms", 1500, Scale::Linear, "1.50 s"},
        {"ms", 250, Scale::Linear, "250 ms"},
        {"ms", 12.34, Scale::Linear, "12.3 ms"},
        {"ms", 1.234, Scale::Linear, "1.23 ms"},
        {"s", 12, Scale::Linear, "12.0 s"},
        {"s", 2.5, Scale::Linear, "2.50 s"},
        {"dB", -0.04, Scale::Linear, "0.0 dB"},
        {"dB", 0.05, Scale::Linear, "+0.1 dB"},
        {"dB", -6, Scale::Linear, "-6.0 dB"},
        {"%", 42.4, Scale::Linear, "42%"},
        {"st", 3.001, Scale::Linear, "+3 st"},
        {"st", -0.5, Scale::Linear, "-0.50 st"},
        {"ct", 7.4, Scale::Linear, "+7 ct"},
        {"voices", 3, Scale::Steps, "3 voices"},
        {"", 3, Scale::Steps, "3"},
        {"x", 150, Scale::Linear, "150 x"},
        {"x", -12.34, Scale::Linear, "-12.3 x"},
        {"", 1.234, Scale::Linear, "1.23"},
    };
    for (const Case& c : cases) {
        // The value is the row's minimum, so normalised 0 gives it back exactly.
        UnitDevice device({row("p", c.unit, c.value, c.value + 1, c.value, c.scale)});
        EXPECT_EQ(device.display(0, 0.0), c.text) << c.unit << " " << c.value;
    }
    UnitDevice choices({row("c", "", 2, 4, 2, Scale::Steps, {"Two", "Three"})});
    // Normalised 1 is the value 4, two steps above the minimum, but the list of names ends one
    // step above it.
    EXPECT_EQ(choices.display(0, 1.0), "Three") << "a value past the list shows its last choice";
}

TEST(Device, DescribeFillsEveryRowFromTheTable) {
    TestDevice device;
    // The star matches the rest of a key and {1} puts that part into the text: freq against f*
    // leaves req.
    const Description table[] = {{"f*", "Frequency {1}."}, {"mode", "The mode."}};
    device.describe(table);
    EXPECT_EQ(device.parameters()[0].description, "Frequency req.");
    EXPECT_EQ(device.parameters()[2].description, "The mode.");
    EXPECT_EQ(device.parameters()[1].description, "") << "no row matches gain";
}

TEST(Device, StateTextRoundTripsAndRaisesTheGeneration) {
    TestDevice device;
    device.setPlain(1, 0.1);
    device.extra = "chord C";
    // 0.1 is written with 17 significant digits, enough to read back exactly the same double.
    EXPECT_EQ(device.state(), "stock 1\nfreq=1000\ngain=0.10000000000000001\nmode=1\nshape=0\n@extra chord C\n");
    const std::string saved = device.state();
    TestDevice other;
    EXPECT_TRUE(other.setState(saved));
    EXPECT_EQ(other.generation(), 1u);
    EXPECT_EQ(other.state(), saved);
}

TEST(Device, SetStateRefusesAForeignTextAndSkipsBadLines) {
    TestDevice device;
    device.setPlain(1, 6);
    EXPECT_FALSE(device.setState("stock"));
    EXPECT_EQ(device.value(1), 6.0);
    // Neither setPlain nor a refused text raises the generation.
    EXPECT_EQ(device.generation(), 0u);
    device.extra = "old";
    // A line whose number cannot be read or overflows leaves the row at its default, not at its
    // earlier value: gain goes from 6 to 0 and mode is 1. A leading space, a plus sign and text
    // after the number are accepted, and the last line needs no line break.
    EXPECT_TRUE(device.setState("stock 1\ngain=abc\nfreq= 300xyz\nmode=1e999\nshape=+2"));
    EXPECT_EQ(device.value(1), 0.0);
    EXPECT_EQ(device.value(0), 300.0);
    EXPECT_EQ(device.value(2), 1.0);
    EXPECT_EQ(device.value(3), 2.0);
    EXPECT_EQ(device.extra, "") << "no extra line clears the extra state";
}

TEST(Device, RebasedStateTakesOnlyListedValuesFromTheSource) {
    TestDevice device;
    // Only row 1, gain, may be taken from the second text.
    const std::vector<std::uint32_t> ids{1};
    const auto rebased = device.rebasedState("stock 1\nfreq=100\ngain=3\n@extra keep\n",
                                             "stock 1\nfreq=900\ngain=-6.5\nmode=2\n", ids);
    ASSERT_TRUE(rebased);
    // The result is built from the two texts, not from the device's own values. The source's freq
    // and mode are not listed, so freq stays at 100 and no mode line appears.
    EXPECT_EQ(*rebased, "stock 1\nfreq=100\ngain=-6.5\n@extra keep\n");
    EXPECT_FALSE(device.rebasedState("stock", "stock 1\n", ids));
}

TEST(Device, LoadPresetResetsAndAppliesByKey) {
    TestDevice device;
    device.setPlain(1, 12);
    EXPECT_FALSE(device.loadPreset(1));
    EXPECT_TRUE(device.loadPreset(0));
    EXPECT_EQ(device.value(0), 100.0);
    // Gain was 12 and the preset does not name it, so it returns to its default.
    EXPECT_EQ(device.value(1), 0.0);
    EXPECT_EQ(device.extra, "x");
    // The refused load of preset 1 did not count.
    EXPECT_EQ(device.generation(), 1u);
}

// A device whose presets have categories, listed as "category / name".
class CategorisedDevice : public TestDevice {
public:
    const std::vector<Preset>& presets() const override {
        static const std::vector<Preset> list{Preset{"Deep Sub", "Bass", {{"freq", 60}}, ""}};
        return list;
    }
};

// The name of the preset a sound came from is part of its state: it survives edits, a save
// and a restore, and a state without it (one from before a preset was loaded) clears it.
TEST(Device, TheLoadedPresetsNameTravelsWithTheState) {
    CategorisedDevice device;
    EXPECT_EQ(device.loadedPreset(), "");
    EXPECT_EQ(device.state().find("@preset"), std::string::npos) << "no line before a preset is loaded";
    ASSERT_TRUE(device.loadPreset(0));
    EXPECT_EQ(device.loadedPreset(), "Bass / Deep Sub");
    device.setPlain(1, 3);
    // The edit to gain leaves the name in place. The extra text is empty, so it gets no line.
    EXPECT_EQ(device.state(), "stock 1\nfreq=60\ngain=3\nmode=1\nshape=0\n@preset Bass / Deep Sub\n");

    CategorisedDevice reopened;
    ASSERT_TRUE(reopened.setState(device.state()));
    EXPECT_EQ(reopened.loadedPreset(), "Bass / Deep Sub");
    EXPECT_EQ(reopened.state(), device.state());

    // The line names no row, so the values around it read as ever, whatever the name holds.
    ASSERT_TRUE(reopened.setState("stock 1\n@preset A=B\nfreq=300\n"));
    EXPECT_EQ(reopened.loadedPreset(), "A=B");
    EXPECT_EQ(reopened.value(0), 300.0);
    ASSERT_TRUE(reopened.setState("stock 1\nfreq=300\n"));
    EXPECT_EQ(reopened.loadedPreset(), "");

    // A sound saved under a name of its own carries that name instead.
    EXPECT_EQ(Device::withLoadedPreset(device.state(), "Mine"),
              "stock 1\nfreq=60\ngain=3\nmode=1\nshape=0\n@preset Mine\n");
    EXPECT_EQ(Device::withLoadedPreset("stock 1\nfreq=60\n", "Mine"), "stock 1\nfreq=60\n@preset Mine\n");
    EXPECT_EQ(Device::withLoadedPreset(device.state(), ""), "stock 1\nfreq=60\ngain=3\nmode=1\nshape=0\n");
    // A text without the state header comes back unchanged.
    EXPECT_EQ(Device::withLoadedPreset("other", "Mine"), "other");

    // Rebasing takes values from the source, never its name.
    const std::vector<std::uint32_t> ids{0};
    EXPECT_EQ(device.rebasedState(device.state(), "stock 1\nfreq=900\n@preset Other\n", ids),
              "stock 1\nfreq=900\ngain=3\nmode=1\nshape=0\n@preset Bass / Deep Sub\n");
}

TEST(Device, VisualFeedKeepsTheNewestPublication) {
    TestDevice device;
    // More room than the feed's 8192 floats, so the counts below show the feed's own limit and not
    // the reader's.
    std::vector<float> out(9000, -1.0f);
    EXPECT_EQ(device.visualize(out), 0u);
    device.publishVisual(std::vector<float>(10000, 1.0f));
    device.publishVisual(std::vector<float>(3, 2.0f));
    // The second publication replaces the first as a whole: the count is 3, with no tail of the
    // longer one.
    ASSERT_EQ(device.visualize(out), 3u);
    EXPECT_EQ(out[2], 2.0f);
    device.publishVisual(std::vector<float>(10000, 3.0f));
    EXPECT_EQ(device.visualize(out), 8192u);
    EXPECT_EQ(out[8191], 3.0f);
}

TEST(Device, TwoPartPublicationReadsAsOneAndIsCutAtTheFeedSize) {
    TestDevice device;
    std::vector<float> out(9000, -1.0f);
    device.publishVisual(std::vector<float>{1.0f, 2.0f, 3.0f}, std::vector<float>{4.0f, 5.0f});
    ASSERT_EQ(device.visualize(out), 5u);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 5), (std::vector<float>{1, 2, 3, 4, 5}));
    // 8190 + 3 is one float too many, so the cut falls inside the second part and drops the 9.
    device.publishVisual(std::vector<float>(8190, 6.0f), std::vector<float>{7.0f, 8.0f, 9.0f});
    ASSERT_EQ(device.visualize(out), 8192u);
    EXPECT_EQ(out[8189], 6.0f);
    EXPECT_EQ(out[8190], 7.0f);
    EXPECT_EQ(out[8191], 8.0f);
}

} // namespace
} // namespace quorl::stock
