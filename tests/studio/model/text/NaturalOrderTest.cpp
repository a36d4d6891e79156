/*
 * Pins the order and the text search that the natural-order functions give. A parameterised table
 * runs naturalCompare in both directions, one test sorts a whole list with naturalLess, and
 * another holds naturalKey to the same order over each pair in its list. The last test searches
 * folded text with containsIgnoringCase and containsFolded. The order has to be antisymmetric and
 * to break ties the same way each time, or sorting could not rely on it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "studio/model/text/NaturalOrder.h"

using namespace quorl::studio;

struct OrderCase {
    const char* a;
    const char* b;
    int sign; // of naturalCompare(a, b)
};
class NaturalOrder : public ::testing::TestWithParam<OrderCase> {};
TEST_P(NaturalOrder, ComparesDigitRunsByValueAndLettersWithoutCase) {
    const auto [a, b, sign] = GetParam();
    const int ab = naturalCompare(a, b), ba = naturalCompare(b, a);
    // Reduces the result to -1, 0 or 1, so naturalCompare is held to a sign and not to a
    // magnitude: a return of 5 gives 1 - 0 = 1.
    EXPECT_EQ((ab > 0) - (ab < 0), sign) << a << " vs " << b;
    EXPECT_EQ((ba > 0) - (ba < 0), -sign) << "not antisymmetric: " << b << " vs " << a;
}
INSTANTIATE_TEST_SUITE_P(
    Pairs, NaturalOrder,
    ::testing::Values(OrderCase{"Track 2", "Track 10", -1}, OrderCase{"track 2", "Track 2", 1},
                      OrderCase{"Apple", "banana", -1}, OrderCase{"Zebra", "apple", 1},
                      OrderCase{"Mavil 2", "Mavil Classic", -1},
                      // Equal values, or texts that differ only in case: their bytes decide, so no
                      // two different texts tie.
                      OrderCase{"x007", "x7", -1}, OrderCase{"x007a", "x7b", -1},
                      OrderCase{"x8", "x007", 1}, OrderCase{"Bass", "Bass 2", -1},
                      OrderCase{"99999999999999999999 a", "100000000000000000000", -1},
                      // Outside ASCII the texts are folded by Unicode rules, not by the locale.
                      OrderCase{"ÄPFEL 10", "äpfel 9", 1}, OrderCase{"Öl", "öl", -1}, OrderCase{"v1234567890", "v999999999", 1}));

TEST(NaturalOrder, SortsAListAsADesktopDoes) {
    std::vector<std::string> names{"Delay 10", "delay 9", "Compressor", "Delay 9", "EQ", "cloud", "Delay 9"};
    std::stable_sort(names.begin(), names.end(), naturalLess);
    // The same name twice ties and keeps its order; a name that differs only in case sits beside it.
    EXPECT_EQ(names, (std::vector<std::string>{"cloud", "Compressor", "Delay 9", "Delay 9", "delay 9", "Delay 10", "EQ"}));
}

TEST(NaturalOrder, KeysSortAsTheComparisonDoes) {
    // The digits in the last name exceed a 32-bit integer, so a key built on such a number would
    // misplace it.
    const std::vector<std::string> names{"Delay 10", "delay 9", "Delay 009", "Comp", "comp 2", "Zed", "ÄPFEL 3", "x12345678901"};
    for (const std::string& a : names) {
        for (const std::string& b : names) {
            // Pairs with equal keys are left out, a name against itself among them, so a tie in
            // the keys says nothing about naturalLess.
            if (naturalKey(a) == naturalKey(b)) continue;
            EXPECT_EQ(naturalKey(a) < naturalKey(b), naturalLess(a, b)) << a << " vs " << b;
        }
    }
}

TEST(FoldedCase, FindsTextsIgnoringCaseInAnyScript) {
    EXPECT_TRUE(containsIgnoringCase("Quorl Reverb", "verb"));
    EXPECT_TRUE(containsIgnoringCase("QUORL REVERB", "reverb"));
    EXPECT_FALSE(containsIgnoringCase("Rev", "reverb"));
    // The needles given to containsIgnoringCase are already lower case or folded, whereas
    // containsFolded gets both sides folded.
    EXPECT_TRUE(containsIgnoringCase("GRÜßE", foldedCase("grüße")));
    EXPECT_TRUE(containsFolded(foldedCase("Quorl Reverb"), foldedCase("REVERB")));
    EXPECT_TRUE(containsFolded(foldedCase("Grüße Bass"), foldedCase("GRÜßE")));
    EXPECT_TRUE(containsFolded(foldedCase("anything"), foldedCase("")));
    EXPECT_FALSE(containsFolded(foldedCase("Quorl"), foldedCase("zzz")));
}
