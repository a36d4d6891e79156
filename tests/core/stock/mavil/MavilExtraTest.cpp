/*
 * Checks the editor text a device stores beside its parameter values: pad position, layout points,
 * corner and macro names, and whole sounds kept in corners. The tests hand text to setExtraState
 * or setState, look at the result through the getters, and compare what extraState writes with the
 * expected text byte for byte. Reading is lenient: a bad item falls back to its default and the
 * call still returns true, so the checks have to look at the values. The last test changes the
 * locale of the whole process and must put it back.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "core/stock/mavil/ExtraText.h"
#include "tests/core/stock/mavil/MavilFixture.h"

namespace quorl::stock::test {
namespace {

using Edition = Mavil::Edition;

// After the version come the pad position, six x,y points, four corner names and eight empty macro
// names, which take seven bars. Empty corners write no item, so a new device's text ends here.
constexpr const char* kInitialText =
    "v2;x=0.5;y=0.5;pos=0.62,0.25,0.36,0.25,0.62,0.53,0.62,0.82,0.36,0.82,0.12,0.82;en=Glass|Bell|Felt|Wood;"
    "mn=|||||||";

// A corner of 396 distinct values, written as the editor writes them.
std::vector<double> cornerValues() {
    std::vector<double> values;
    // The added third gives every value an endless fraction, so nine written digits must round and
    // a value read back can only be near the original.
    for (std::size_t i = 0; i < Mavil::kSoundValues; ++i) values.push_back(static_cast<double>(i) * 1.25 - 100.0 + 1.0 / 3.0);
    return values;
}

// The leading semicolon lets the item be appended to any text: k = 1 gives
// ";c1=-99.6666667,-98.4166667,..." with no comma before the first value.
std::string cornerItem(std::size_t k, const std::vector<double>& values) {
    std::string item = ";c" + std::to_string(k) + "=";
    for (std::size_t i = 0; i < values.size(); ++i) item += (i > 0 ? "," : "") + mavil::number(values[i]);
    return item;
}

TEST(MavilExtra, ANewDeviceWritesTheInitialTextAndReadsItBack) {
    auto device = makeMavil(Edition::Modern);
    EXPECT_EQ(device->extraState(), kInitialText);
    EXPECT_TRUE(device->setExtraState(kInitialText));
    EXPECT_EQ(device->extraState(), kInitialText);
    EXPECT_EQ(makeMavil(Edition::Both)->extraState(), kInitialText);
    EXPECT_EQ(makeMavil(Edition::Classic)->extraState(), "");
    // In the full state the editor text has a line of its own; the newlines at both ends of the
    // searched string make sure of that.
    const std::string state = device->state();
    EXPECT_NE(state.find(std::string("\n@extra ") + kInitialText + "\n"), std::string::npos);
}

struct TextCase {
    const char* text;
    double x, y;
    std::vector<std::string> cornerNames;
    std::vector<std::string> macroNames;  // the first ones; the rest stay empty
    std::pair<double, double> layout0, layout1, layout2;
};

// Finite numbers are clamped to 0..1, while nan, inf and non-numbers leave the default. A short
// pos fills from the front: 0.1,0.2,0.3 sets point 0 and the x of point 1, whose y stays 0.25. An
// empty en= is one empty name and clears only the first corner name; a fifth name is dropped. A
// piece without an equals sign, such as Bright, is skipped.
TEST(MavilExtra, ItemsAreReadClampedOrIgnoredOneByOne) {
    const std::vector<std::string> corners{"Glass", "Bell", "Felt", "Wood"};
    const std::pair<double, double> a{0.62, 0.25}, b{0.36, 0.25}, c{0.62, 0.53};
    const TextCase cases[] = {
        {"v2;x=2;y=-1", 1, 0, corners, {}, a, b, c},
        {"v2;x=0.25;y= +0.75", 0.25, 0.75, corners, {}, a, b, c},
        {"v2;x=nan;y=0.3", 0.5, 0.3, corners, {}, a, b, c},
        {"v2;x=inf;y=-inf", 0.5, 0.5, corners, {}, a, b, c},
        {"v2;x=;y=abc", 0.5, 0.5, corners, {}, a, b, c},
        {"v2;en=Dark|Light", 0.5, 0.5, {"Dark", "Light", "Felt", "Wood"}, {}, a, b, c},
        {"v2;en=", 0.5, 0.5, {"", "Bell", "Felt", "Wood"}, {}, a, b, c},
        {"v2;en=A|B|C|D|E", 0.5, 0.5, {"A", "B", "C", "D"}, {}, a, b, c},
        {"v2;mn=Attack;Bright", 0.5, 0.5, corners, {"Attack"}, a, b, c},
        {"v2;mn=|Tone  |Air", 0.5, 0.5, corners, {"", "Tone", "Air"}, a, b, c},
        {"v2;pos=0.1,0.2,0.3", 0.5, 0.5, corners, {}, {0.1, 0.2}, {0.3, 0.25}, c},
        {"v2;pos=0.1,nan,0.3", 0.5, 0.5, corners, {}, {0.1, 0.25}, b, c},
        {"v2;pos=-3,9", 0.5, 0.5, corners, {}, {0, 1}, b, c},
        {"v2;q=1;x=0.125;;noequals", 0.125, 0.5, corners, {}, a, b, c},
        {"v1;x=0.9", 0.5, 0.5, corners, {}, a, b, c},
    };
    for (const TextCase& t : cases) {
        auto device = makeMavil(Edition::Modern);
        // Every read starts from the defaults, whatever was there before.
        device->setExtraState("v2;x=0.9;y=0.9;en=W|X|Y|Z;mn=M;pos=0,0,0,0,0,0");
        // True even for the v1 text, whose items are all ignored; only the defaults show that.
        EXPECT_TRUE(device->setExtraState(t.text));
        EXPECT_EQ(device->explorePosition(), std::pair(t.x, t.y)) << t.text;
        for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(device->cornerName(k), t.cornerNames[k]) << t.text;
        for (std::size_t k = 0; k < 8; ++k)
            EXPECT_EQ(device->macroName(k), k < t.macroNames.size() ? t.macroNames[k] : "") << t.text;
        EXPECT_EQ(device->layout(0), t.layout0) << t.text;
        EXPECT_EQ(device->layout(1), t.layout1) << t.text;
        EXPECT_EQ(device->layout(2), t.layout2) << t.text;
        EXPECT_EQ(device->layout(5), std::pair(0.12, 0.82)) << t.text;
    }
}

TEST(MavilExtra, CornersHoldExactlyAllSoundValuesOrNothing) {
    const std::vector<double> values = cornerValues();
    auto device = makeMavil(Edition::Modern);
    const std::string text = std::string(kInitialText) + cornerItem(1, values) + cornerItem(3, values);
    device->setExtraState(text);
    EXPECT_TRUE(device->corner(0).empty());
    ASSERT_EQ(device->corner(1).size(), Mavil::kSoundValues);
    // Nine significant digits keep the relative error within 5e-9, half of what is allowed here.
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR(device->corner(1)[i], values[i], std::abs(values[i]) * 1e-8 + 1e-12) << i;
    EXPECT_EQ(device->corner(3), device->corner(1));
    // Rounded values written again give the same digits. Corners appear in index order, and the
    // empty ones 0 and 2 are left out.
    EXPECT_EQ(device->extraState(), text);

    const std::vector<double> shorter(values.begin(), values.end() - 1);
    std::vector<double> longer = values;
    longer.push_back(1.0);
    std::vector<double> broken = values;
    // Too few values, too many, the same corner twice or one unreadable number each leave the
    // corner empty, not partly filled. Index 20 of the item is the 4 in its second value, which
    // becomes -98.x166667.
    for (const std::string& bad : {std::string("v2;c0=1,2,3"), "v2" + cornerItem(0, shorter), "v2" + cornerItem(0, longer),
                                   "v2" + cornerItem(0, values) + cornerItem(0, values),
                                   "v2" + cornerItem(0, values).replace(20, 1, "x")}) {
        device->setExtraState(bad);
        EXPECT_TRUE(device->corner(0).empty()) << bad.substr(0, 40);
    }
}

TEST(MavilExtra, TheEngineFollowsTheLoadedStateByEdition) {
    auto both = makeMavil(Edition::Both);
    // A state from before the editor line existed plays the classic engine.
    ASSERT_TRUE(both->setState("stock 1\nmodel=1\n"));
    // The text asks for model=1, but without an @extra line this edition goes to 0.
    EXPECT_EQ(get(*both, "model"), 0.0);
    ASSERT_TRUE(both->setState(std::string("stock 1\nmodel=1\n@extra ") + kInitialText + "\n"));
    EXPECT_EQ(get(*both, "model"), 1.0);

    auto modern = makeMavil(Edition::Modern);
    // The modern edition stays at model 1 against the text's 0, with or without the editor line.
    for (const char* state : {"stock 1\nmodel=0\n", "stock 1\nmodel=0\n@extra v2;x=0.1\n"}) {
        ASSERT_TRUE(modern->setState(state));
        EXPECT_EQ(get(*modern, "model"), 1.0) << state;
    }

    auto classic = makeMavil(Edition::Classic);
    EXPECT_TRUE(classic->setExtraState("v2;x=0.1;en=Z"));
    EXPECT_EQ(classic->extraState(), "");
}

TEST(MavilExtra, NamesAreSplitAtBarsAndCleanedOfSeparators) {
    // There is one name more than there are bars, so an empty text is one empty name.
    EXPECT_EQ(mavil::splitNames(""), (std::vector<std::string>{""}));
    EXPECT_EQ(mavil::splitNames("a||b"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(mavil::splitNames("|"), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(mavil::cleanName("  Soft Pad   "), "  Soft Pad");
    EXPECT_EQ(mavil::cleanName("a;b=c|d\te\nf\rg"), "abcdefg");
    EXPECT_EQ(mavil::cleanName(std::string(50, 'n')), std::string(40, 'n'));
    // Trailing spaces are trimmed before the cut to 40 characters. Here the x protects both
    // spaces, then the cut drops the second space and the x, and the first space stays at the end.
    EXPECT_EQ(mavil::cleanName(std::string(39, 'n') + "  x"), std::string(39, 'n') + " ");
}

TEST(MavilExtra, NumbersAreWrittenWithNineDigitsInTheirShortestForm) {
    const std::pair<double, const char*> numbers[] = {
        {0.5, "0.5"}, {0.62, "0.62"}, {440, "440"}, {1e-05, "1e-05"}, {0.123456789, "0.123456789"},
        {1.0 / 3.0, "0.333333333"}, {-2.5, "-2.5"}, {0, "0"}, {123456789012.0, "1.23456789e+11"},
    };
    // Nine significant digits, not nine decimals: 123456789012 loses its last three digits to the
    // exponent form.
    for (const auto& [value, text] : numbers) EXPECT_EQ(mavil::number(value), text) << text;
}

// A comma locale must not change what is written or read: its "0,5" would collide with the
// separators and lose corners and layout.
TEST(MavilExtra, ARoundTripUnderACommaLocaleKeepsEveryNumber) {
    // Copied at once, because a later setlocale call may overwrite the text behind the returned
    // pointer.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    auto device = makeMavil(Edition::Modern);
    const std::string text = "v2;x=0.25;y=0.75;pos=0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8,0.9,0.15,0.25,0.35;en=A|B|C|D;mn=|||||||" +
                             cornerItem(2, cornerValues());
    device->setExtraState(text);
    const std::string written = device->extraState();
    auto copy = makeMavil(Edition::Modern);
    copy->setExtraState(written);
    const std::string again = copy->extraState();
    // Restored before the checks, since the locale is process-wide and would carry over into later
    // tests.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(written, text);
    EXPECT_EQ(again, text);
    // Differs from the default 0.12, 0.82, so the last pair really came through the text.
    EXPECT_EQ(copy->layout(5), std::pair(0.25, 0.35));
    EXPECT_EQ(copy->corner(2).size(), Mavil::kSoundValues);
}

} // namespace
} // namespace quorl::stock::test
