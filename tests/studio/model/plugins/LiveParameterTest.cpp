// Live parameters: display texts from value lists, the plug-in's own text and numbers (locale
// independent, halves away from zero), the unit suffix, change signals that fire only on a
// real change, and the model's first-wins lookup.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "studio/model/plugins/LiveParameter.h"

namespace quorl::studio {
namespace {

using Texts = std::optional<std::vector<std::string>>;

LiveParameter make(Texts texts = std::nullopt, double minimum = 0.0,
                   std::function<std::optional<std::string>(double)> formatter = {}) {
    return LiveParameter(LiveParameter::Fields{
        .minimum = minimum, .maximum = 100.0, .valueStrings = std::move(texts), .formatter = std::move(formatter)});
}

struct FormatCase {
    Texts texts;
    double minimum;
    double value;
    std::string expected;
};

const Texts offOn = std::vector<std::string>{"Off", "On"};
const Texts three = std::vector<std::string>{"Low", "Mid", "High"};
const double nan = std::numeric_limits<double>::quiet_NaN();

const std::vector<FormatCase> formatCases = {
    {offOn, 0.0, 0.4, "Off"},
    {offOn, 0.0, 0.5, "On"}, // half rounds away from zero
    {offOn, 0.0, 1.2, "On"},
    {offOn, 0.0, 2.0, "2.00"},   // past the list: the number
    {offOn, 0.0, -0.6, "-0.60"}, // below it
    {three, -1.5, -1.0, "Low"},  // the list counts from trunc(-1.5) = -1
    {three, -1.5, 1.0, "High"},
    {std::nullopt, 0.0, 1500.0, "1500"},
    {std::nullopt, 0.0, 12.345, "12.3"},
    {std::nullopt, 0.0, -20.0, "-20.0"},
    {std::nullopt, 0.0, 0.5, "0.50"},
    {std::nullopt, 0.0, 999.96, "1000.0"},
    {std::nullopt, 0.0, 0.125, "0.13"},   // an exact tie goes away from zero
    {std::nullopt, 0.0, -0.125, "-0.13"},
    {std::nullopt, 0.0, 1000.5, "1001"},
    // Not finite, or an index no 64-bit integer holds: past the list to the number.
    {offOn, 0.0, nan, "nan"},
    {offOn, 0.0, std::numeric_limits<double>::infinity(), "inf"},
    {offOn, 0.0, 1e300, "1" + std::string(300, '0')},
    {offOn, 0.0, -1e300, "-1" + std::string(300, '0')},
    {offOn, -1e300, 0.0, "0.00"}, // a minimum past the range
};

void expectFormats() {
    for (const auto& c : formatCases) {
        const auto parameter = make(c.texts, c.minimum);
        const std::string shown = parameter.format(c.value);
        // 1e300 is not exactly 10^300: compare its leading digit and length only.
        if (std::fabs(c.value) >= 1e300) {
            EXPECT_EQ(shown.size(), c.expected.size()) << c.value;
            EXPECT_EQ(shown.substr(0, 2), c.expected.substr(0, 2)) << c.value;
        } else {
            EXPECT_EQ(shown, c.expected) << c.value << " from " << c.minimum;
        }
    }
}

TEST(LiveParameterFormat, ChoosesTheListTextThenThePluginsTextThenANumber) { expectFormats(); }

// The application sets the process locale from the environment; a German one prints decimal
// commas through printf, never through the display rule.
TEST(LiveParameterFormat, IgnoresTheProcessLocale) {
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.2f", 0.5);
    if (std::string(printed) != "0,50") std::printf("(the de_DE locale is not installed here: %s)\n", printed);
    expectFormats();
    std::setlocale(LC_ALL, "C");
}

TEST(LiveParameterFormat, AsksThePluginWhenTheListHasNoTextForTheValue) {
    std::vector<double> asked;
    const auto parameter = make(offOn, 0.0, [&](double x) -> std::optional<std::string> {
        asked.push_back(x);
        if (x > 5) return std::nullopt; // no text of its own: the number
        return "plug " + std::to_string(int(x));
    });
    EXPECT_EQ(parameter.format(1.0), "On");
    EXPECT_EQ(parameter.format(3.0), "plug 3");
    EXPECT_EQ(parameter.format(12.0), "12.0");
    EXPECT_EQ(asked, (std::vector<double>{3.0, 12.0}));
}

TEST(LiveParameterDisplay, AppendsTheTrimmedUnitUnlessTheTextEndsWithIt) {
    struct Case {
        double value;
        std::string unit;
        std::string expected;
    };
    const auto hertz = [](double) -> std::optional<std::string> { return "440 Hz"; };
    for (const Case& c : {Case{-6.0, "dB", "-6.00 dB"}, Case{-20.0, "dB", "-20.0 dB"}, Case{0.5, "", "0.50"},
                          Case{0.5, " \t ", "0.50"}, Case{0.5, "\n%", "0.50 \n%"}}) {
        LiveParameter parameter(LiveParameter::Fields{.unit = c.unit, .value = c.value});
        EXPECT_EQ(parameter.displayWithUnit(), c.expected) << c.unit;
    }
    LiveParameter tuned(LiveParameter::Fields{.unit = "  hz ", .formatter = hertz});
    EXPECT_EQ(tuned.displayWithUnit(), "440 Hz");
}

TEST(LiveParameterDisplay, NamesTheAudioUnitUnitCodes) {
    const std::vector<std::pair<std::uint32_t, std::string>> table = {
        {3, "%"},     {4, "s"},     {8, "Hz"},  {9, "cents"}, {10, "st"}, {11, "st"}, {13, "dB"},
        {15, "\u00B0"}, {22, "BPM"}, {24, "ms"}, {25, ":1"},  {0, ""},    {2, ""},    {26, ""}};
    for (const auto& [code, label] : table) EXPECT_EQ(LiveParameter::unitName(code), label) << code;
}

TEST(LiveParameterSignals, FireOnlyForARealChange) {
    auto parameter = make(offOn);
    int values = 0, displays = 0;
    QObject::connect(&parameter, &LiveParameter::valueChanged, [&](double) { ++values; });
    QObject::connect(&parameter, &LiveParameter::displayChanged, [&] { ++displays; });
    parameter.update(0.0); // the current value
    EXPECT_EQ(values, 0);
    EXPECT_EQ(displays, 0);
    parameter.update(0.3); // a new value, still "Off"
    EXPECT_EQ(values, 1);
    EXPECT_EQ(displays, 0);
    parameter.update(0.7);
    EXPECT_EQ(values, 2);
    EXPECT_EQ(displays, 1);
    EXPECT_EQ(parameter.display(), "On");
    parameter.setDisplay("On");
    parameter.setValue(0.7);
    EXPECT_EQ(values, 2);
    EXPECT_EQ(displays, 1);
    parameter.update(150.0); // not clamped to the range
    EXPECT_EQ(parameter.value(), 150.0);
}

TEST(PluginModelLookup, ListsEveryParameterAndFindsTheFirstOfAnAddress) {
    std::vector<std::unique_ptr<LiveParameter>> list;
    list.push_back(std::make_unique<LiveParameter>(LiveParameter::Fields{.address = 5, .name = "first"}));
    list.push_back(std::make_unique<LiveParameter>(LiveParameter::Fields{.address = 5, .name = "second"}));
    list.push_back(std::make_unique<LiveParameter>(LiveParameter::Fields{.address = 9, .name = "other"}));
    PluginModel model(std::move(list), "Init");
    ASSERT_EQ(model.parameters.size(), 3u);
    EXPECT_EQ(model.parameters[1]->name, "second");
    ASSERT_EQ(model.byAddress.size(), 2u);
    EXPECT_EQ(model.parameter(5)->name, "first");
    EXPECT_EQ(model.parameter(7), nullptr);

    int names = 0;
    QObject::connect(&model, &PluginModel::presetNameChanged, [&] { ++names; });
    model.setPresetName("Init");
    EXPECT_EQ(names, 0);
    model.setPresetName(std::nullopt);
    model.setPresetName("Warm");
    EXPECT_EQ(names, 2);
    EXPECT_EQ(model.presetName(), "Warm");
}

TEST(LiveParameterGroup, IsTheKeyPathWithoutItsLastPiece) {
    for (const auto& [path, group] : std::vector<std::pair<std::string, std::string>>{
             {"filter.cutoff", "filter"}, {"osc1.wave.shape", "osc1 \u203A wave"}, {"gain", ""}, {"a..b.c", "a \u203A b"},
             {"", ""}, {".x.", ""}})
        EXPECT_EQ(LiveParameter::groupOfKeyPath(path), group) << path;
}

} // namespace
} // namespace quorl::studio
