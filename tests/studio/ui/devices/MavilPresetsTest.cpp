/*
 * Table-driven checks of the free functions behind a preset browser. The text of a tag reply, the
 * plugin's preset list and a folder of user files are merged by presetItems into one item list,
 * which presetCategories and presetPasses then read. Favourites travel as newline-separated item
 * ids, and stepping works on the plugin's own list by name. Only the file test touches the disk,
 * inside a temporary directory.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

#include "studio/ui/devices/mavil/MavilPresets.h"

using namespace quorl::studio;
using namespace quorl::studio::mavil;

TEST(MavilPresets, TagsRepliesKeepReadableLinesAndTheLastOfEachIndex) {
    struct Case {
        const char* name;
        std::string_view reply;
        std::map<long long, std::string> tags;
    };
    // A line counts only if everything before its first tab is an integer, so "1.5" and "2 " are
    // dropped while "+4" is read as 4. The rest of the line is kept as it stands, further tabs
    // included. An index too large for long long drops its own line and the next one is still
    // read. The last line needs no newline.
    const Case cases[] = {
        {"plain", "0\tbell, glass\n1\twarm\n", {{0, "bell, glass"}, {1, "warm"}}},
        {"no presets", "\n", {}},
        {"bad lines", "x\tno\n\tempty index\nno tab\n1.5\tfraction\n2 \tblank\n3\tkept", {{3, "kept"}}},
        {"signs", "+4\tplus\n-1\tminus\n+\tsign alone", {{4, "plus"}, {-1, "minus"}}},
        {"duplicates", "0\tfirst\n0\tsecond\n", {{0, "second"}}},
        {"extra tabs", "5\ta\tb\t\n", {{5, "a\tb\t"}}},
        {"empty tags", "6\t\n", {{6, ""}}},
        {"too long", "99999999999999999999\tnever an index\n7\tfine", {{7, "fine"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(parseTags(c.reply), c.tags) << c.name;
}

TEST(MavilPresets, NamesSplitIntoCategoryAndName) {
    struct Case {
        const char* full;
        const char* category;
        const char* name;
    };
    // The separator is " / " with its spaces, so "Pads/Slow" stays whole. With three parts the
    // category falls back to "Presets" and just the last part is kept as the name.
    const Case cases[] = {{"Keys / Glass Piano", "Keys", "Glass Piano"},
                          {"Init", "Presets", "Init"},
                          {"A / B / C", "Presets", "C"},
                          {"Pads/Slow", "Presets", "Pads/Slow"}};
    using Split = std::pair<std::string, std::string>;
    for (const Case& c : cases) EXPECT_EQ(splitPresetName(c.full), Split(c.category, c.name));
    // The header shows a category only for exactly two parts, and "Init" without a name.
    EXPECT_EQ(shownPresetName(std::string("Keys / Glass")), std::pair(std::optional<std::string>("Keys"), std::string("Glass")));
    // Here the category is left empty where splitPresetName would fill in "Presets".
    EXPECT_EQ(shownPresetName(std::string("A / B / C")), std::pair(std::optional<std::string>(), std::string("C")));
    EXPECT_EQ(shownPresetName(std::nullopt), std::pair(std::optional<std::string>(), std::string("Init")));
}

TEST(MavilPresets, UserFilesByExtensionExactlyInCodePointOrder) {
    QTemporaryDir temporary;
    const std::filesystem::path folder = temporary.path().toStdString();
    // Two names fail on the extension alone: "x.MAVIL" by its case and ".mavil" for having nothing
    // before it. Order goes by code point, so "B" (0x42) precedes "a" (0x61), and the accented
    // name, written as UTF-8 bytes, comes last.
    for (const char* name : {"x.MAVIL", "y.txt", ".h.mavil", "a.mavil", "B.mavil", ".mavil", "\xC3\xA9t\xC3\xA9.mavil"})
        std::ofstream(folder / name) << "c3RvY2sgMQ==";
    std::filesystem::create_directory(folder / "sub.mavil.d");
    EXPECT_EQ(userPresetFiles(folder),
              (std::vector<std::string>{".h.mavil", "B.mavil", "a.mavil", "\xC3\xA9t\xC3\xA9.mavil"}));
    // One extension is cut from the end, so earlier dots stay in the name.
    EXPECT_EQ(userPresetName(".h.mavil"), ".h");
    EXPECT_EQ(userPresetName("a.b.mavil"), "a.b");
    EXPECT_TRUE(userPresetFiles(folder / "missing").empty());

    const std::vector<PluginPreset> presets{{0, "Keys / Glass Piano", true}, {1, "Pads / Soul Pad", true}, {2, "Init", true}};
    // Three plugin presets and four user files make seven items, plugin presets first, so the user
    // files start at items[3]. Ids are "f" plus the index or "u" plus the whole file name, which
    // is how ".h.mavil" becomes "u.h.mavil".
    const auto items = presetItems("0\tbell, glass\n1\twarm, soulful\n", presets, folder);
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0].id, "f0");
    EXPECT_EQ(items[0].tags, "bell, glass");
    EXPECT_EQ(items[2].category, "Presets");
    EXPECT_EQ(items[3].id, "u.h.mavil");
    EXPECT_EQ(items[3].name, ".h");
    EXPECT_EQ(items[3].category, "Yours");
    EXPECT_EQ(*items[3].file, folder / ".h.mavil");
    EXPECT_EQ(presetCategories(items), (std::vector<std::string>{"All", "Favourites", "Keys", "Pads", "Presets", "Yours"}));
}

TEST(MavilPresets, FilterAndQuery) {
    const std::vector<PresetItem> items{
        {"f0", "Glass Piano", "Keys", "bell, glass", PluginPreset{0, "Keys / Glass Piano", true}, std::nullopt},
        {"f1", "Soul Pad", "Pads", "warm", PluginPreset{1, "Pads / Soul Pad", true}, std::nullopt},
        {"uMine.mavil", "Mine", "Yours", "", std::nullopt, std::filesystem::path("/x/Mine.mavil")},
    };
    struct Case {
        const char* filter;
        const char* query;
        std::set<std::string> favourites;
        std::vector<std::string> passing;
    };
    // Filter and query must both pass, as "Keys" with "zzz" shows. A favourite id that matches no
    // item, such as "gone", has no effect.
    const Case cases[] = {
        {"All", "soul", {}, {"f1"}},
        {"All", "GLASS", {}, {"f0"}},              // name and tags, any case
        {"All", "ref", {}, {}},                    // nowhere
        {"All", "yOuRs", {}, {"uMine.mavil"}},     // through the category
        {"All", " pad", {}, {"f1"}},               // the space is part of the query
        {"All", " glass", {}, {"f0"}},             // "bell, glass" holds it
        {"Favourites", "", {}, {}},
        {"Favourites", "", {"f1", "gone"}, {"f1"}},
        {"Keys", "zzz", {}, {}},
        {"Keys", "", {}, {"f0"}},
        {"Yours", "", {}, {"uMine.mavil"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> passing;
        for (const PresetItem& item : items)
            if (presetPasses(item, c.filter, QString::fromUtf8(c.query), c.favourites)) passing.push_back(item.id);
        EXPECT_EQ(passing, c.passing) << c.filter << " / " << c.query;
    }
}

TEST(MavilPresets, FavouritesNamesAndSteps) {
    // Ids sort as text, not by number: "f12" comes before "f3" because '1' is less than '3'. No
    // newline follows the last id, and parsing skips blank lines.
    EXPECT_EQ(favouritesText({"uZ.mavil", "f3", "f12"}), "f12\nf3\nuZ.mavil");
    EXPECT_EQ(favouritesText({}), "");
    EXPECT_EQ(parseFavourites("f3\n\nuZ.mavil\n"), (std::set<std::string>{"f3", "uZ.mavil"}));

    EXPECT_EQ(cleanPresetName("  My/Pad \n"), "My-Pad");
    EXPECT_EQ(cleanPresetName("   "), "");
    EXPECT_EQ(cleanPresetName("\t../up\r\n"), "..-up") << "no separator survives, so the file stays in the folder";

    const std::vector<PluginPreset> none;
    const std::vector<PluginPreset> one{{0, "Keys / A", true}};
    // The current preset is known by name alone. From "B" the search stops at index 1, so one step
    // forward gives 2.
    const std::vector<PluginPreset> list{{0, "A", true}, {1, "B", true}, {2, "B", true}, {3, "C", true}};
    EXPECT_EQ(stepTarget(none, std::string("A"), 1), std::nullopt);
    EXPECT_EQ(stepTarget(one, std::string("Keys / A"), 1), 0u);
    EXPECT_EQ(stepTarget(one, std::string("Keys / A"), -1), 0u);
    EXPECT_EQ(stepTarget(list, std::string("C"), 1), 0u) << "wraps forward";
    EXPECT_EQ(stepTarget(list, std::string("A"), -1), 3u) << "wraps back";
    EXPECT_EQ(stepTarget(list, std::string("B"), 1), 2u) << "from the first of two equal names";
    // An unknown name or no name at all gives the first preset, even when stepping back.
    EXPECT_EQ(stepTarget(list, std::string("Z"), -1), 0u);
    EXPECT_EQ(stepTarget(list, std::nullopt, 1), 0u);
}

TEST(MavilPresets, HeaderFormIsTheFirstThatFits) {
    // Ideal widths run from the widest form to the narrowest. A form fits when its ideal is at
    // most the width, so 900 still takes one row and 899 does not. Below 320 nothing fits and the
    // last form is used anyway.
    const std::array<double, 3> ideal{900, 600, 320};
    struct Case {
        double width;
        HeaderForm form;
    };
    const Case cases[] = {{1200, HeaderForm::oneRow}, {900, HeaderForm::oneRow}, {899, HeaderForm::twoRows},
                          {600, HeaderForm::twoRows}, {400, HeaderForm::fourRows}, {100, HeaderForm::fourRows}};
    for (const Case& c : cases) EXPECT_EQ(headerForm(ideal, c.width), c.form) << c.width;
}
