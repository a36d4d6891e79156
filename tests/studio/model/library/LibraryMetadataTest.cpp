/*
 * Checks what the library reads out of plain text: the order of names, and the key, category,
 * tempo and location found in a path. No file is opened, since itemAt() just builds an item value.
 * The key, category and tempo tests are tables: each row of an INSTANTIATE_TEST_SUITE_P becomes
 * one run of the TEST_P above it, and std::nullopt in a row means that nothing may be found.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "studio/model/library/LibraryCategory.h"
#include "studio/model/library/LibraryItem.h"
#include "studio/model/text/NaturalOrder.h"

namespace quorl::studio {
namespace {

// Joins folder and name with a slash. The size of 1 and date of 0 are filler, as these tests look
// at the path and folder.
LibraryItem itemAt(const std::string& relative, const std::string& folder = "/lib") {
    return {folder + "/" + relative, folder, LibraryItem::Kind::audio, 1, 0};
}

TEST(NaturalOrder, CaseFoldsDigitRunsByValueAndBreaksTiesByBytes) {
    std::vector<std::string> names{"kick 10.wav", "Kick 2.wav", "kick 2.wav", "Kick 02.wav", "Kick.wav",
                                   "kick 1.wav",  "Kick_9",     "kickA",      "Été",         "zebra", "b", "B"};
    std::sort(names.begin(), names.end(), NaturalLess{});
    // 02 and 2 are equal by value, so bytes decide and "Kick 02" comes first. Letters fold to
    // lower case: "_" (0x5F) sorts before "a" (0x61), though it would follow "A" (0x41). A space
    // sorts before a dot, which puts "kick 10.wav" ahead of "Kick.wav".
    EXPECT_EQ(names, (std::vector<std::string>{"B", "b", "kick 1.wav", "Kick 02.wav", "Kick 2.wav", "kick 2.wav",
                                               "kick 10.wav", "Kick.wav", "Kick_9", "kickA", "zebra", "Été"}));
    // Paths that share a long prefix still compare the digit run whole.
    EXPECT_LT(naturalCompare("/a/Drums 9/x.wav", "/a/Drums 10/x.wav"), 0);
    EXPECT_LT(naturalCompare("/a/x19", "/a/x100"), 0);
    EXPECT_EQ(naturalCompare("same", "same"), 0);
    // Without the digit rule, "10" sorts before "9"; case still folds, "Kick" just before "kick".
    EXPECT_LT(caseInsensitiveCompare("a10", "a9"), 0);
    EXPECT_LT(caseInsensitiveCompare("Kick", "kick"), 0);
    // By bytes alone "K" would put "Kicks" first. Folding makes the shared letters equal, and then
    // the shorter text leads.
    EXPECT_LT(caseInsensitiveCompare("kick", "Kicks"), 0);
    EXPECT_LT(caseInsensitiveCompare("ÉTÉ", "étéx"), 0);
}

TEST(NaturalOrder, SortKeysOrderAsTheComparisonDoes) {
    // Every pair of a mixed table, so the keys' encoding of digit runs, case, separators,
    // accents and stray bytes is held to the comparison itself.
    const std::vector<std::string> texts{"Kick 2.wav", "kick 10.wav", "Kick 02.wav", "kick 1.wav", "Kick.wav",
                                         "Kick_9",     "kickA",       "Été",         "ete",        "b/a",
                                         "b a/x",      "b/",          "",            "0",          "00",
                                         "a\xFF" "b",    "a\xC3",       "x" + std::string(300, '7'), "x9", "é1", "É01"};
    // Keys are compared as plain bytes. Names that differ only in case or leading zeros may share
    // a key, so equal keys fall back to the names themselves, and whoever sorts by keys has to do
    // the same.
    const auto keyOrder = [](const std::string& a, const std::string& b) {
        const std::string x = naturalSortKey(a), y = naturalSortKey(b);
        return x != y ? (x < y ? -1 : 1) : (a < b ? -1 : a > b ? 1 : 0);
    };
    // The results are compared as numbers, so naturalCompare must return exactly -1, 0 or 1 here.
    // The run of 300 sevens fits no integer type, so digit runs cannot be compared by parsing
    // them.
    for (const std::string& a : texts)
        for (const std::string& b : texts) EXPECT_EQ(keyOrder(a, b), naturalCompare(a, b)) << a << " / " << b;
}

struct KeyCase {
    const char* file;
    std::optional<std::string> key;
};
class MusicalKey : public ::testing::TestWithParam<KeyCase> {};
TEST_P(MusicalKey, ReadsTheNoteAndMinorQualityFromTheName) {
    EXPECT_EQ(itemAt(GetParam().file).musicalKey(), GetParam().key) << GetParam().file;
}
// A note is a capital letter standing as a word: "Dm7", "Cmaj7" and the small c in "Amb_c_pad"
// give nothing. A quality may follow after a space or underscore, but not after a hyphen, so
// "Bass-E-min" reads as plain E while "Bass E min" is Em. "Cm" is minor, and "CM" is no key at
// all.
INSTANTIATE_TEST_SUITE_P(Names, MusicalKey, ::testing::Values(
    KeyCase{"Pad_C#m_120.wav", "C#m"}, KeyCase{"Bass E min.wav", "Em"}, KeyCase{"Lead_Bb_Major.wav", "Bb"},
    KeyCase{"Keys A Minor.wav", "Am"}, KeyCase{"A.wav", "A"}, KeyCase{"Bass-E-min.wav", "E"},
    KeyCase{"Dm7.wav", std::nullopt}, KeyCase{"Cmaj7.wav", std::nullopt}, KeyCase{"Amb_c_pad.wav", std::nullopt},
    KeyCase{"Pad F♯m.wav", "F♯m"}, KeyCase{"Lead G♭ MAJ.wav", "G♭"}, KeyCase{"Stab Cm.wav", "Cm"},
    KeyCase{"Stab CM.wav", std::nullopt}, KeyCase{"Chord D maj.wav", "D"}, KeyCase{"Loop Ebmin-dry.wav", "Ebm"},
    // The first position that reads wins, even when a later one would read too.
    KeyCase{"Bad X_F#_Gm.wav", "F#"},
    // The folder is not part of the name.
    KeyCase{"C#m/Kick.wav", std::nullopt}));

struct CategoryCase {
    const char* text;
    std::optional<LibraryCategory> category;
};
class CategoryDetect : public ::testing::TestWithParam<CategoryCase> {};
TEST_P(CategoryDetect, FirstCategoryWithAWordOrItsPluralDecides) {
    EXPECT_EQ(LibraryCategory::detect(GetParam().text), GetParam().category) << GetParam().text;
}
// The order of the categories decides, not that of the words: "808 kick" and "kick 808" are both
// kicks. Words must match whole, so "kick01" and "subtle" find nothing, while a slash, hyphen,
// underscore or middle dot parts words.
INSTANTIATE_TEST_SUITE_P(Texts, CategoryDetect, ::testing::Values(
    CategoryCase{"drums/kicks/hard", LibraryCategory::kick}, CategoryCase{"808 kick", LibraryCategory::kick},
    CategoryCase{"kick 808", LibraryCategory::kick}, CategoryCase{"808 sub", LibraryCategory::bass},
    CategoryCase{"hi-hat open", LibraryCategory::hat}, CategoryCase{"hi_hat", LibraryCategory::hat},
    CategoryCase{"kick01", std::nullopt}, CategoryCase{"/rhodes chords", LibraryCategory::keys},
    CategoryCase{"keys/pad wide", LibraryCategory::keys}, CategoryCase{"vox·chop", LibraryCategory::vocal},
    CategoryCase{"", std::nullopt}, CategoryCase{"subtle", std::nullopt}));

TEST(LibraryCategoryCases, RawValuesTitlesAndOrder) {
    // A new category has to be counted here as well; the loop then checks that its raw value leads
    // back to it.
    ASSERT_EQ(allLibraryCategories.size(), 13u);
    for (const LibraryCategory c : allLibraryCategories) EXPECT_EQ(LibraryCategory::fromRawValue(c.rawValue()), c);
    EXPECT_EQ(LibraryCategory::fromRawValue("Kick"), std::nullopt);
    EXPECT_EQ(LibraryCategory(LibraryCategory::hat).title(), "Hats");
    EXPECT_EQ(LibraryCategory(LibraryCategory::percussion).title(), "Perc");
    EXPECT_EQ(libraryCategoryText(LibraryCategory::fx), "fx");
}

struct TempoCase {
    const char* relative;
    std::optional<int> tempo;
};
class ItemTempo : public ::testing::TestWithParam<TempoCase> {};
TEST_P(ItemTempo, ReadsTheLocationAndNameWithoutTheExtension) {
    EXPECT_EQ(itemAt(GetParam().relative).tempo(), GetParam().tempo) << GetParam().relative;
}
// A bare number needs an underscore on both sides. In "beat_120.wav" the text ends after 120 once
// the extension is gone, so it does not count. A number marked bpm is enough by itself, in a
// folder name too. When that number is refused, as 250 is, the 120 behind it is not used instead.
INSTANTIATE_TEST_SUITE_P(Texts, ItemTempo, ::testing::Values(
    TempoCase{"loops/beat_120.wav", std::nullopt}, TempoCase{"loops/beat_120_dry.wav", 120},
    TempoCase{"beat 90bpm.wav", 90}, TempoCase{"beat 250bpm_120_x.wav", std::nullopt},
    TempoCase{"Loops 128 BPM/beat.wav", 128}, TempoCase{"Loops 90/beat.wav", std::nullopt}));

TEST(LibraryItemPlaces, LocationNameAndDescriptiveText) {
    const LibraryItem nested = itemAt("Drums/Kicks/Big Kick.v2.WAV");
    EXPECT_EQ(nested.location(), "Drums/Kicks");
    EXPECT_EQ(nested.name(), "Big Kick.v2");
    // Only the last extension is dropped, so ".v2" stays part of the name.
    EXPECT_EQ(nested.descriptiveText(), "drums/kicks/big kick.v2");
    const LibraryItem top = itemAt("Élan.wav");
    EXPECT_EQ(top.location(), "");
    // The location is empty but the slash that joins it to the name remains, so the text of a
    // top-level item starts with one.
    EXPECT_EQ(top.descriptiveText(), "/élan");
    // An item outside its folder (a cache from elsewhere) shows its whole directory.
    const LibraryItem elsewhere{"/other/x/a.wav", "/lib", LibraryItem::Kind::audio, 0, 0};
    EXPECT_EQ(elsewhere.location(), "/other/x");
    EXPECT_EQ(LibraryItem::kindNamed("preset"), LibraryItem::Kind::preset);
    EXPECT_EQ(LibraryItem::kindNamed("Audio"), std::nullopt);
}

} // namespace
} // namespace quorl::studio
