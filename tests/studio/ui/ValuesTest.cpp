/*
 * Compares palettes, brand names, panel heights and cursor decisions with fixed expected values,
 * then drives cursor installation and folder lookup through environment variables. The cursor
 * decision test supplies its own clock. The last two tests change state shared by the whole
 * process, so the order of their steps matters.
 */
#include <gtest/gtest.h>

#include "remotelink/PaletteValues.h"
#include "studio/ui/support/Brand.h"
#include "studio/ui/app/StudioAppDelegate.h"
#include "studio/ui/support/Folders.h"
#include "studio/ui/support/SystemPatches.h"

#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

namespace rl = quorl::remotelink;
using quorl::studio::Brand;
using quorl::studio::CursorDecision;

TEST(Palettes, RawValuesTitlesAndDarkness) {
    const std::pair<const char*, const char*> expected[] = {
        {"ultramarine", "Ultramarine"}, {"pitchBlack", "Pitch Black"}, {"playful", "Playful"}, {"daylight", "Daylight"}};
    // The index pairs allPaletteIDs with the rows above, so the order of the ids is checked too,
    // and a new palette needs its row at the same place.
    for (std::size_t i = 0; i < rl::allPaletteIDs.size(); ++i) {
        const auto id = rl::allPaletteIDs[i];
        EXPECT_EQ(rl::rawValue(id), expected[i].first);
        EXPECT_EQ(rl::title(id), expected[i].second);
        EXPECT_EQ(rl::paletteFromRaw(expected[i].first), id);
        EXPECT_EQ(rl::isDark(id), id != rl::PaletteID::daylight);
        EXPECT_EQ(rl::values(id).isDark, rl::isDark(id));
    }
    // Lookup is exact: a change of case, a leading space or empty text gives no palette instead of
    // a default.
    for (const char* wrong : {"Ultramarine", "DAYLIGHT", "pitchblack", "", " playful"})
        EXPECT_FALSE(rl::paletteFromRaw(wrong).has_value()) << wrong;
}

TEST(Palettes, EveryColourIsOpaqueRGBAndEachPaletteHasEightTrackColours) {
    for (auto id : rl::allPaletteIDs) {
        const auto& v = rl::values(id);
        const std::uint32_t fields[] = {v.graphite, v.surface, v.silver, v.accent, v.onAccent, v.muted, v.well,
                                        v.raised, v.raisedHigh, v.lane, v.laneAlternate, v.dim, v.hairlineBase,
                                        v.muteAmber, v.clip, v.meterGreen, v.meterAmber, v.whiteKey, v.blackKey};
        // Colours are 0xRRGGBB in 32 bits, so the top byte must be zero: 0x5B4BFF >> 24 is 0,
        // while an alpha of 0xFF would give 255.
        for (auto colour : fields) EXPECT_EQ(colour >> 24, 0u);
        ASSERT_EQ(v.trackPalette.size(), 8u);
        for (auto colour : v.trackPalette) EXPECT_EQ(colour >> 24, 0u);
    }
    // Spot checks against the table, one per column, so a shifted row shows.
    EXPECT_EQ(rl::values(rl::PaletteID::ultramarine).accent, 0x5B4BFFu);
    EXPECT_EQ(rl::values(rl::PaletteID::pitchBlack).meterAmber, 0xFFD60Au);
    EXPECT_EQ(rl::values(rl::PaletteID::playful).blackKey, 0x241545u);
    EXPECT_EQ(rl::values(rl::PaletteID::daylight).muteAmber, 0xC77D12u);
    EXPECT_EQ(rl::values(rl::PaletteID::daylight).trackPalette.back(), 0x1C93C9u);
}

TEST(Palettes, TrackColourOrderMatters) {
    auto a = rl::values(rl::PaletteID::playful);
    auto b = a;
    EXPECT_EQ(a, b);
    // b is a copy, so the swap leaves the shared table alone.
    std::swap(b.trackPalette[0], b.trackPalette[1]);
    EXPECT_NE(a, b);
}

TEST(Brand, NameFromBundleKeys) {
    // The first name wins unless it is empty. Then the second is used, with QuorlMac turned into
    // Quorl, and two empty names also end as Quorl.
    EXPECT_EQ(Brand::resolve("Quorl Studio", "QuorlMac"), "Quorl Studio");
    EXPECT_EQ(Brand::resolve("", "QuorlMac"), "Quorl");
    EXPECT_EQ(Brand::resolve("", "Quorl Beta"), "Quorl Beta");
    EXPECT_EQ(Brand::resolve("", ""), "Quorl");
    EXPECT_EQ(Brand::name(), "Quorl"); // the build sets no keys by default
}

TEST(GenericPanel, HeightFollowsParameterCountWithinBounds) {
    // A missing count gives 264, the same as six parameters. Small and negative counts stop at
    // 160, large ones at 560.
    const std::pair<std::optional<int>, int> cases[] = {
        {std::nullopt, 264}, {0, 160}, {1, 160}, {6, 264}, {11, 368}, {40, 560}, {-5, 160}, {100000, 560}};
    for (const auto& [count, height] : cases) EXPECT_EQ(quorl::studio::genericPanelHeight(count), height);
    // Panels with the same first argument share one key; the processor's id stands in when that
    // argument is empty.
    EXPECT_EQ(quorl::studio::genericPanelSizeKey("com.x.eq", "processor-1"), "controls.com.x.eq");
    EXPECT_EQ(quorl::studio::genericPanelSizeKey("", "processor-1"), "controls.processor-1");
}

TEST(CursorDecision, DropsARepeatOfTheCurrentCursorForThreeSeconds) {
    std::chrono::steady_clock::time_point now{};
    // The lambda reads now by reference, so adding to it below moves the decision's clock without
    // waiting.
    CursorDecision decision([&] { return now; });
    const CursorDecision::Identity arrow{0, 0}, hand{13, 0}, bitmapA{24, 7}, bitmapB{24, 8};
    using namespace std::chrono_literals;

    EXPECT_TRUE(decision.shouldSet(arrow, hand));
    now += 1s;
    EXPECT_FALSE(decision.shouldSet(arrow, arrow)); // same and current, within 3 s
    // 1 s + 1999 ms is 2999 ms since the set, still inside; one more millisecond reaches exactly 3
    // s, which already counts as over.
    now += 1999ms;
    EXPECT_FALSE(decision.shouldSet(arrow, arrow)); // the dropped set did not restart the 3 s
    now += 1ms;
    EXPECT_TRUE(decision.shouldSet(arrow, arrow));  // 3 s after the last real set
    EXPECT_FALSE(decision.shouldSet(arrow, arrow));
    EXPECT_TRUE(decision.shouldSet(arrow, hand));   // someone else changed the current cursor

    EXPECT_TRUE(decision.shouldSet(hand, arrow));   // A, B, A all go through
    EXPECT_TRUE(decision.shouldSet(arrow, hand));
    EXPECT_TRUE(decision.shouldSet(bitmapA, arrow));
    EXPECT_TRUE(decision.shouldSet(bitmapB, bitmapA)); // another pixmap is another cursor

    // bitmapB was set a moment ago and is current, so without the reset this repeat would be
    // dropped.
    decision.reset(); // the application was (de)activated or the pointer left our windows
    EXPECT_TRUE(decision.shouldSet(bitmapB, bitmapB));
}

TEST(CursorDeduplication, EverySetVariableEvenEmptyInstallsNothing) {
    using quorl::studio::CursorDeduplication;
    ::setenv("QUORL_CURSOR_EVERY_SET", "", 1);
    // The refusal has to be checked first: once an install succeeds, the flag stays true for the
    // following calls.
    CursorDeduplication::install();
    EXPECT_FALSE(CursorDeduplication::installed);
    ::unsetenv("QUORL_CURSOR_EVERY_SET");
    CursorDeduplication::install();
    EXPECT_TRUE(CursorDeduplication::installed);
    CursorDeduplication::install(); // once per process
    EXPECT_TRUE(CursorDeduplication::installed);
}

TEST(Folders, FollowTheVariablesAndKeepTheRuntimeFolderPrivate) {
    QTemporaryDir root;
    // Copied into a string because setenv below may invalidate the pointer getenv returned.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const std::string base = root.path().toStdString();
    ::setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", "relative/ignored", 1);
    ::setenv("HOME", (base + "/home").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (base + "/run").c_str(), 1);
    EXPECT_EQ(quorl::studio::Folders::data(), base + "/data");
    EXPECT_EQ(quorl::studio::Folders::cache(), base + "/home/.cache"); // a relative value does not count
    EXPECT_EQ(quorl::studio::Folders::state(), base + "/home/.local/state");
    // Nothing above made base/run, so the stat below finds a folder because runtime() created it.
    EXPECT_EQ(quorl::studio::Folders::runtime(), base + "/run");
    struct stat info {};
    ASSERT_EQ(::stat((base + "/run").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    ::chmod((base + "/run").c_str(), 0755); // opened up by someone: closed again before use
    EXPECT_EQ(quorl::studio::Folders::runtime(), base + "/run");
    ASSERT_EQ(::stat((base + "/run").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    for (const char* v : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) ::unsetenv(v);
    ::setenv("HOME", home.c_str(), 1);
}

} // namespace
