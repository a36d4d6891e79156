/*
 * Checks the two ways of entering a number: typing it and dragging it. Typed text is read as a
 * whole or refused, whatever the process locale, and clamping then brings any result, not-a-number
 * included, into the range. A drag turns vertical travel into steps, reports a preview only when
 * the value changes, and hands over the last preview when it ends.
 */
#include <gtest/gtest.h>

#include "studio/ui/controls/number/NumberEntry.h"

#include <clocale>
#include <cmath>
#include <limits>
#include <optional>

namespace {

using namespace quorl::studio;

struct TypedCase {
    const char* text;
    std::optional<double> read;
};

TEST(TypedNumber, ReadsTheWholeTrimmedTextWithoutTheLocale) {
    const TypedCase cases[] = {
        {"42", 42},        {"  42  ", 42},   {"\t42\t", 42},     {"1e3", 1000},      {"-2.5", -2.5},
        {"+7", 7},         {".5", 0.5},      {"0x10", 16},       {"1E-2", 0.01},     {"inf", INFINITY},
        {"-Infinity", -INFINITY},            {"42 bpm", std::nullopt},               {"", std::nullopt},
        {"   ", std::nullopt},               {"4,2", std::nullopt},                  {"1.2.3", std::nullopt},
        {"\n42", std::nullopt},              {"abc", std::nullopt},                  {"42ms", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(readTypedNumber(c.text), c.read) << '"' << c.text << '"';
    const auto notANumber = readTypedNumber(" nan ");
    ASSERT_TRUE(notANumber.has_value());
    // Not-a-number equals nothing, itself included, so it cannot sit in the table above.
    EXPECT_TRUE(std::isnan(*notANumber));
}

TEST(TypedNumber, AProcessLocaleWithADecimalCommaChangesNothing) {
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    // Copied into a string because a later setlocale call may overwrite the text it returned.
    const std::string saved = before != nullptr ? before : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr && std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    EXPECT_EQ(readTypedNumber("2.5"), 2.5);
    EXPECT_EQ(readTypedNumber("2,5"), std::nullopt);
    // The locale belongs to the whole process and would otherwise reach the tests that follow.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(TypedNumber, ClampingTakesTheLowerBoundFirstSoNotANumberLandsThere) {
    const NumberRange range{1, 127};
    EXPECT_EQ(clampToRange(std::nan(""), range), 1);
    EXPECT_EQ(clampToRange(INFINITY, range), 127);
    EXPECT_EQ(clampToRange(-INFINITY, range), 1);
    EXPECT_EQ(clampToRange(64, range), 64);
    EXPECT_EQ(clampToRange(1000, range), 127);
}

TEST(NumberDrag, ThreePointsAStepOnAGridFromZero) {
    struct Case {
        double value, step, dy;
        bool shift;
        double previewed;
    };
    const Case cases[] = {
        {10, 1, 30, false, 20},   {10, 1, 30, true, 11},  {10, 1, -30, false, 0},  {0.37, 0.1, 0, false, 0.4},
        {10, 1, 3000, false, 100}, {10, 1, 1.4, false, 10}, {10, 1, 1.5, false, 11},
    };
    for (const auto& c : cases) {
        NumberDrag drag;
        // From 10 with a step of 1, 30 points are ten steps and give 20; with shift they count a
        // tenth, giving 11. A travel of 1.4 is 0.47 of a step and stays at 10, while 1.5 is half a
        // step and rounds up to 11.
        const auto previewed = drag.changed(c.value, {0, 100}, c.step, c.dy, c.shift);
        ASSERT_TRUE(previewed.has_value()) << c.dy;
        EXPECT_DOUBLE_EQ(*previewed, c.previewed) << c.value << " " << c.dy;
        EXPECT_EQ(drag.ended(), previewed);
    }
}

TEST(NumberDrag, AnUnchangedValueIsNotPreviewedAgain) {
    NumberDrag drag;
    // 300 points would lead to 110 and are held at 100; 600 points end at the same bound, so the
    // next call has nothing new to report.
    EXPECT_EQ(drag.changed(10, {0, 100}, 1, 300, false), 100.0);
    EXPECT_EQ(drag.changed(10, {0, 100}, 1, 600, false), std::nullopt) << "held at the bound";
    EXPECT_EQ(drag.changed(10, {0, 100}, 1, 0, false), 10.0);
    EXPECT_EQ(drag.changed(10, {0, 100}, 1, 1, false), std::nullopt);
    // Shift pressed mid-drag recomputes from the whole travel.
    const auto fine = drag.changed(10, {0, 100}, 1, 30, true);
    ASSERT_TRUE(fine.has_value());
    EXPECT_DOUBLE_EQ(*fine, 11.0);
    EXPECT_EQ(drag.ended(), fine);
    // Ending the drag forgets its preview, so the second call returns nothing.
    EXPECT_EQ(drag.ended(), std::nullopt);
}

} // namespace
