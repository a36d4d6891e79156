#include "core/tags/Mp4Items.h"

#include <gtest/gtest.h>

#include "core/tags/Mp4Rewrite.h"
#include "tests/core/tags/TagFixtures.h"

namespace quorl::tags {
namespace {

using namespace std::string_literals;

std::string ff(std::string_view name, std::vector<std::string> values) {
    std::string body = atom("mean", "\0\0\0\0com.apple.iTunes"s) + atom("name", "\0\0\0\0"s + std::string(name));
    for (const auto& v : values) body += data(1, v);
    return atom("----", body);
}

TEST(Mp4Atoms, DataAndIntegerLayouts) {
    EXPECT_EQ(atom("abcd", "xy"), "\0\0\0\x0A" "abcdxy"s);
    EXPECT_EQ(data(1, "Hi"), "\0\0\0\x12" "data\0\0\0\x01\0\0\0\0Hi"s);
    EXPECT_EQ(integer(128, 2), "\0\0\0\x12" "data\0\0\0\x15\0\0\0\0\x00\x80"s);
    EXPECT_EQ(integer(1, 1), "\0\0\0\x11" "data\0\0\0\x15\0\0\0\0\x01"s);
    EXPECT_EQ(itemType("\xC2\xA9nam"), "\xA9nam");
    EXPECT_EQ(ff("MOOD", {"x"}).size(), 8u + 28u + 16u + 17u);
}

TEST(Mp4Atoms, NewMetaHasTheHandlerAndTheItems) {
    Items items;
    items.add("\xC2\xA9nam", data(1, "T"));
    const std::string hdlr = "\0\0\0\x21hdlr"s + "\0\0\0\0\0\0\0\0mdirappl"s + std::string(9, '\0');
    EXPECT_EQ(newMeta(items), atom("meta", "\0\0\0\0"s + hdlr + atom("ilst", atom("\xA9nam", data(1, "T")))));
    EXPECT_EQ(hdlr.size(), 33u);
    EXPECT_TRUE(items.names.contains("\xA9nam"));
}

struct ItemCase {
    const char* name;
    FieldMap fields;
    std::string bytes; // the whole item list
};

class Mp4ItemRules : public ::testing::TestWithParam<ItemCase> {};

TEST_P(Mp4ItemRules, BuildsTheItems) {
    FileTags tags;
    tags.fields = GetParam().fields;
    EXPECT_EQ(mp4Items(tags, {}).bytes, GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, Mp4ItemRules,
    ::testing::Values(
        ItemCase{"Track", {{"trackNumber", {"3"}}, {"trackTotal", {"12"}}},
                 atom("trkn", data(0, "\0\0\0\x03\0\x0C\0\0"s))},
        ItemCase{"TrackTotalAlone", {{"trackTotal", {"12"}}}, atom("trkn", data(0, "\0\0\0\0\0\x0C\0\0"s))},
        ItemCase{"DiscAlone", {{"discNumber", {"1"}}}, atom("disk", data(0, "\0\0\0\x01\0\0"s))},
        ItemCase{"Tempo", {{"bpm", {"128.7"}}}, atom("tmpo", integer(128, 2))},
        ItemCase{"NegativeTempo", {{"bpm", {"-5"}}}, atom("tmpo", integer(0, 2))},
        ItemCase{"HugeTempo", {{"bpm", {"70000"}}}, atom("tmpo", integer(65535, 2))},
        ItemCase{"Compilation0", {{"compilation", {"0"}}}, ""},
        ItemCase{"Compilation1", {{"compilation", {"1"}}}, atom("cpil", integer(1, 1))},
        ItemCase{"Explicit", {{"advisory", {"explicit"}}}, atom("rtng", integer(1, 1))},
        ItemCase{"Clean", {{"advisory", {"clean"}}}, atom("rtng", integer(2, 1))},
        ItemCase{"Movement", {{"movementNumber", {"2"}}, {"movementTotal", {"99999"}}},
                 atom("\xA9mvi", integer(2, 2)) + atom("\xA9mvc", integer(0, 2))},
        ItemCase{"TwoArtists", {{"artist", {"Ann", "Bo"}}},
                 atom("\xA9" "ART", data(1, "Ann, Bo")) + ff("ARTISTS", {"Ann", "Bo"})},
        ItemCase{"OneArtist", {{"artist", {"Ann"}}}, atom("\xA9" "ART", data(1, "Ann"))},
        ItemCase{"Credits", {{"performers", {"drums", "Ann", "bass"}}}, ff("PERFORMER", {"Ann (drums)"})},
        ItemCase{"Title", {{"title", {"T"}}}, "\0\0\0\x19\xA9nam"s + data(1, "T")},
        ItemCase{"RecordingDateAlone", {{"recordingDate", {"2019"}}},
                 ff("RECORDINGDATE", {"2019"}) + atom("\xA9" "day", data(1, "2019"))},
        ItemCase{"ReleaseDate", {{"releaseDate", {"2020"}}, {"recordingDate", {"2019"}}},
                 atom("\xA9" "day", data(1, "2020")) + ff("RECORDINGDATE", {"2019"}) + ff("RELEASEDATE", {"2020"})},
        ItemCase{"Custom", {{"custom:Mood", {"a", "b"}}}, ff("Mood", {"a", "b"})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Mp4Items, SoftwareReplayGainAndCoversComeLast) {
    FileTags tags;
    tags.software = "Quorl";
    tags.loudness = Loudness{-14.0, -1.0};
    const std::vector<Picture> pictures{{0, "image/jpeg", "", "A"}, {3, "image/png", "", "B"}, {5, "image/x", "", "C"}};
    const Items items = mp4Items(tags, pictures);
    EXPECT_EQ(items.bytes, atom("\xA9too", data(1, "Quorl")) + ff("REPLAYGAIN_TRACK_GAIN", {"-4.00 dB"}) +
                               ff("REPLAYGAIN_TRACK_PEAK", {"0.891251"}) +
                               atom("covr", data(14, "B") + data(13, "A") + data(13, "C")));
    EXPECT_EQ(items.names, (std::set<std::string, std::less<>>{"\xA9too", "covr"}));
}

} // namespace
} // namespace quorl::tags
