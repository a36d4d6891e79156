/*
 * Pins down how single fields of a project line are written and read: escaping, splitting at tabs,
 * and the parsing and formatting of numbers and flags. The rules depend on each other, as a line
 * can be split at its tabs only because escaping leaves none inside a field, and a formatted
 * double must parse back to the same bits. Most rules are checked through tables of accepted and
 * refused fields.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <iostream>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "core/adapters/ProjectTextFields.h"
#include "tests/core/adapters/ProjectTextTestSupport.h"

using namespace quorl::adapters::detail;

TEST(ProjectTextFields, EscapesOnlyBackslashTabLineFeedAndCarriageReturn) {
    // Length 13 is the twelve bytes written out plus the literal's closing zero byte, so a zero
    // byte is carried through as well. Four of the bytes are escaped and grow by one each, which
    // gives the 17 below.
    const std::string raw = std::string("a\\b\tc\nd\re\x01\xc3\xa9", 13);
    const std::string field = encodeField(raw);
    EXPECT_EQ(field, std::string("a\\\\b\\tc\\nd\\re\x01\xc3\xa9", 17));
    EXPECT_EQ(field.find('\t'), std::string::npos);
    EXPECT_EQ(field.find('\n'), std::string::npos);
    std::string back;
    ASSERT_TRUE(decodeField(field, back));
    EXPECT_EQ(back, raw);
}

struct BadEscapeCase {
    std::string_view field;
    std::string_view decodedBeforeFault;
};
class ProjectTextBadEscape : public ::testing::TestWithParam<BadEscapeCase> {};
TEST_P(ProjectTextBadEscape, IsMalformedAndKeepsWhatCameBefore) {
    // Old content must be replaced and not added to, even when decoding fails.
    std::string out = "stale";
    EXPECT_FALSE(decodeField(GetParam().field, out));
    // The output holds the part decoded before the fault, so a caller has to go by the returned
    // value and not by the text.
    EXPECT_EQ(out, GetParam().decodedBeforeFault);
}
// The last field is "ok" and three backslashes: the first two decode to one, and the third has
// nothing after it, which leaves "ok" and one backslash. Escapes are case sensitive, so a capital
// T is refused.
INSTANTIATE_TEST_SUITE_P(Fields, ProjectTextBadEscape,
                         ::testing::Values(BadEscapeCase{"abc\\", "abc"}, BadEscapeCase{"a\\x", "a"},
                                           BadEscapeCase{"\\T", ""}, BadEscapeCase{"ok\\\\\\", "ok\\"}));

TEST(ProjectTextFields, SplitsAtEveryTab) {
    // An empty line is one empty field, not none: the number of fields is the number of tabs plus
    // one.
    EXPECT_EQ(splitTabs(""), (std::vector<std::string_view>{""}));
    EXPECT_EQ(splitTabs("master\t0\t"), (std::vector<std::string_view>{"master", "0", ""}));
    EXPECT_EQ(splitTabs("a\t\tb"), (std::vector<std::string_view>{"a", "", "b"}));
}

// Lines longer than a word are searched eight bytes at a time: a tab is found wherever it
// falls in a word, several in one word in order, and bytes a bit away from a tab (the high
// bit, the lowest), also right after a tab, split nothing.
TEST(ProjectTextFields, SplitsLongLinesAtEveryTabWhereverItFalls) {
    using Fields = std::vector<std::string_view>;
    // 24 bytes are three whole words, so the tab visits each of the eight places in each word. At
    // 0 the first field is empty, at 23 the last.
    for (std::size_t at = 0; at < 24; ++at) {
        SCOPED_TRACE(at);
        std::string line(24, 'x');
        line[at] = '\t';
        EXPECT_EQ(splitTabs(line), (Fields{std::string_view(line).substr(0, at), std::string_view(line).substr(at + 1)}));
    }
    EXPECT_EQ(splitTabs("track\tt1\tDrums\t-3.5\t0\t1\t0\t0"),
              (Fields{"track", "t1", "Drums", "-3.5", "0", "1", "0", "0"}));
    EXPECT_EQ(splitTabs("abcdef\t\t\t\tghijkl\t"), (Fields{"abcdef", "", "", "", "ghijkl", ""}));
    // A tab is 0x09, and the bytes 0x89, 0x08, 0x0b and 0x19 differ from it in a single bit each.
    // They fill the first word, so a hit there would be false.
    EXPECT_EQ(splitTabs("\x89\x08\x0b\x19\x89\x08\x0b\x19\t\xff\x01"),
              (Fields{"\x89\x08\x0b\x19\x89\x08\x0b\x19", "\xff\x01"}));
    // 0x08 straight after a tab is where a word search that subtracts can report a false match,
    // through the borrow from the byte before. The literal is split because the hex escape would
    // otherwise swallow the "cdef" after it.
    EXPECT_EQ(splitTabs("ab\t\x08\x08" "cdefgh\t"), (Fields{"ab", "\x08\x08" "cdefgh", ""}));
    // The lengths are given because a zero byte would end the literal early: eight zeros, the tab
    // and one more zero make 10.
    EXPECT_EQ(splitTabs(std::string("\0\0\0\0\0\0\0\0\t\0", 10)),
              (Fields{std::string_view("\0\0\0\0\0\0\0\0", 8), std::string_view("\0", 1)}));
}

// One field is tried at three widths, as the same text may fit a wide number and overflow a narrow
// one.
struct UnsignedCase {
    std::string_view field;
    bool ok64;
    bool ok32;
    bool ok16;
};
class ProjectTextUnsigned : public ::testing::TestWithParam<UnsignedCase> {};
TEST_P(ProjectTextUnsigned, AcceptsOnlyWholeDecimalsThatFit) {
    const auto& c = GetParam();
    std::uint64_t v64 = 7;
    std::uint32_t v32 = 7;
    std::uint16_t v16 = 7;
    EXPECT_EQ(parseNumber(c.field, v64), c.ok64) << c.field;
    EXPECT_EQ(parseNumber(c.field, v32), c.ok32) << c.field;
    EXPECT_EQ(parseNumber(c.field, v16), c.ok16) << c.field;
}
// Each limit is tried with its neighbour: 65535 fits 16 bits and 65536 does not, and
// 18446744073709551616 is one too many even for 64. Leading zeros pass, but a sign is refused even
// on zero.
INSTANTIATE_TEST_SUITE_P(
    Fields, ProjectTextUnsigned,
    ::testing::Values(UnsignedCase{"0", true, true, true}, UnsignedCase{"007", true, true, true},
                      UnsignedCase{"65535", true, true, true}, UnsignedCase{"65536", true, true, false},
                      UnsignedCase{"4294967296", true, false, false},
                      UnsignedCase{"18446744073709551615", true, false, false},
                      UnsignedCase{"18446744073709551616", false, false, false}, UnsignedCase{"", false, false, false},
                      UnsignedCase{"+1", false, false, false}, UnsignedCase{"-0", false, false, false},
                      UnsignedCase{" 1", false, false, false}, UnsignedCase{"1 ", false, false, false},
                      UnsignedCase{"1x", false, false, false}, UnsignedCase{"0x10", false, false, false}));

// The table above checks only whether a field is accepted; here the parsed value itself is
// compared.
TEST(ProjectTextFields, UnsignedValueIsExact) {
    std::uint64_t value = 0;
    ASSERT_TRUE(parseNumber("18446744073709551615", value));
    EXPECT_EQ(value, UINT64_MAX);
    std::uint32_t small = 0;
    ASSERT_TRUE(parseNumber("000042", small));
    EXPECT_EQ(small, 42u);
}

struct DoubleFormatCase {
    double value;
    std::string_view text;
};
class ProjectTextDoubleFormat : public ::testing::TestWithParam<DoubleFormatCase> {};
// Seventeen significant digits are enough to tell any two doubles apart, at the price of 0.1 being
// written as 0.10000000000000001.
TEST_P(ProjectTextDoubleFormat, WritesSeventeenSignificantDigits) {
    EXPECT_EQ(formatDouble(GetParam().value), GetParam().text);
}
// The form changes with the exponent: 1e16 has 17 digits and is written out, while 1e17 would need
// 18 and gets an exponent. At the small end 0.0001 is the last plain one.
INSTANTIATE_TEST_SUITE_P(Fields, ProjectTextDoubleFormat,
                         ::testing::Values(DoubleFormatCase{120.0, "120"}, DoubleFormatCase{-3.5, "-3.5"},
                                           DoubleFormatCase{0.1, "0.10000000000000001"},
                                           DoubleFormatCase{0.00001, "1.0000000000000001e-05"},
                                           DoubleFormatCase{2.0 / 3.0, "0.66666666666666663"},
                                           DoubleFormatCase{-0.0, "-0"}, DoubleFormatCase{1e16, "10000000000000000"},
                                           DoubleFormatCase{1e17, "1e+17"}, DoubleFormatCase{0.0001, "0.0001"},
                                           DoubleFormatCase{5e-324, "4.9406564584124654e-324"}));

struct DoubleParseCase {
    std::string_view field;
    bool ok;
    double value;
};
class ProjectTextDoubleParse : public ::testing::TestWithParam<DoubleParseCase> {};
TEST_P(ProjectTextDoubleParse, ReadsTheWholeFieldOrNothing) {
    const auto& c = GetParam();
    double value = 99.0;
    ASSERT_EQ(parseNumber(c.field, value), c.ok) << c.field;
    if (c.ok) {
        EXPECT_EQ(value, c.value) << c.field;
        // -0.0 compares equal to 0.0, so the sign needs a check of its own.
        EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << c.field;
    }
}
// Looser than the whole numbers, as a leading space or a plus sign passes, but a trailing space
// does not. Values out of range are refused at both ends: 1e400 does not become infinity, nor
// 1e-400 zero.
INSTANTIATE_TEST_SUITE_P(
    Fields, ProjectTextDoubleParse,
    ::testing::Values(DoubleParseCase{"2.5", true, 2.5}, DoubleParseCase{" 2.5", true, 2.5},
                      DoubleParseCase{"2.5 ", false, 0}, DoubleParseCase{"+2.5", true, 2.5},
                      DoubleParseCase{"-0", true, -0.0}, DoubleParseCase{".5", true, 0.5},
                      DoubleParseCase{"5.", true, 5.0}, DoubleParseCase{"1e3", true, 1000.0},
                      DoubleParseCase{"1E-2", true, 0.01}, DoubleParseCase{"0.10000000000000001", true, 0.1},
                      DoubleParseCase{"", false, 0}, DoubleParseCase{"-", false, 0}, DoubleParseCase{".", false, 0},
                      DoubleParseCase{"1e", false, 0}, DoubleParseCase{"--1", false, 0},
                      DoubleParseCase{"+-1", false, 0}, DoubleParseCase{"1e400", false, 0},
                      DoubleParseCase{"-1e400", false, 0}, DoubleParseCase{"1e-400", false, 0},
                      DoubleParseCase{"inf", false, 0}, DoubleParseCase{"nan", false, 0},
                      DoubleParseCase{"-infinity", false, 0}, DoubleParseCase{"0x1p3", false, 0},
                      DoubleParseCase{"1,5", false, 0}));

// Every finite double must come back bit for bit, whatever the process locale says
// about decimal points.
TEST(ProjectTextFields, RandomDoublesReadBackIdentical) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied because the next setlocale call may overwrite the text that the pointer leads to.
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8");  // a comma locale when installed; harmless otherwise
    const std::uint64_t seed = quorl::adapters::testing::testSeed("double round trip");
    std::mt19937_64 random(seed);
    for (int i = 0; i < 20000; ++i) {
        double value;
        do {
            // Random bits reach all exponents, subnormals included, which random decimal values
            // would hardly do. Infinities and NaNs are drawn again, since the parser refuses them.
            const std::uint64_t bits = random();
            std::memcpy(&value, &bits, sizeof value);
        } while (!std::isfinite(value));
        double back = 0.0;
        const std::string text = formatDouble(value);
        ASSERT_TRUE(parseNumber(text, back)) << text << " seed " << seed;
        // Comparing bytes also tells -0 from 0, which == would not.
        ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text << " seed " << seed;
    }
    // The locale belongs to the whole process, so later tests would run under the changed one.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(ProjectTextFields, FlagsAreExactlyZeroOrOne) {
    bool value = false;
    EXPECT_TRUE(parseFlag("1", value));
    EXPECT_TRUE(value);
    EXPECT_TRUE(parseFlag("0", value));
    EXPECT_FALSE(value);
    // Stricter than a number: "01" would parse as 1 but is no flag.
    for (std::string_view bad : {"", "1 ", "01", "2", "true"}) EXPECT_FALSE(parseFlag(bad, value)) << bad;
}
