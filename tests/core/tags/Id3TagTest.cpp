#include "core/tags/Id3Tag.h"

#include <gtest/gtest.h>

#include "tests/core/tags/TagFixtures.h"

namespace quorl::tags {
namespace {

using testing::Id3Frame;
using testing::id3Frames;

using namespace std::string_literals;

std::string u(std::string_view text) { return "\x03"s + std::string(text); }

std::string framesText(const std::vector<Id3Frame>& frames) {
    std::string text;
    for (const auto& f : frames) {
        text += f.id + ":";
        for (unsigned char c : f.payload) text += (c >= 0x20 && c < 0x7F) ? std::string(1, char(c)) : "<" + std::to_string(c) + ">";
        text += "\n";
    }
    return text;
}

TEST(Id3Tag, EmptyTagIsTheHeaderAndPadding) {
    const std::string tag = id3Tag(FileTags{}, {}, 1024);
    std::string expected = "ID3\x04\x00\x00\x00\x00\x08\x00"s;
    expected.append(1024, '\0');
    EXPECT_EQ(tag, expected);
}

struct FrameCase {
    const char* name;
    FieldMap fields;
    std::vector<Id3Frame> frames; // every frame of the tag, in order
};

class Id3Frames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(Id3Frames, EncodesFieldsInTableOrder) {
    FileTags tags;
    tags.fields = GetParam().fields;
    const auto frames = id3Frames(id3Tag(tags, {}, 0));
    EXPECT_EQ(framesText(frames), framesText(GetParam().frames));
}

INSTANTIATE_TEST_SUITE_P(
    Fields, Id3Frames,
    ::testing::Values(
        FrameCase{"TwoArtists", {{"artist", {"Ann", "Bo"}}},
                  {{"TPE1", u("Ann, Bo")}, {"TXXX", u("ARTISTS\0Ann\0Bo"s)}}},
        FrameCase{"OneArtist", {{"artist", {"Ann"}}}, {{"TPE1", u("Ann")}}},
        FrameCase{"Genres", {{"genre", {"Rock", "Pop"}}}, {{"TCON", u("Rock\0Pop"s)}}},
        FrameCase{"InvolvedPeopleAfterPositions",
                  {{"producer", {"Ann"}}, {"engineer", {"Bo"}}, {"trackNumber", {"3"}}, {"trackTotal", {"12"}},
                   {"discNumber", {"1"}}, {"movementNumber", {"2"}}},
                  {{"TRCK", u("3/12")}, {"TPOS", u("1")}, {"MVIN", u("2")},
                   {"TIPL", u("producer\0Ann\0engineer\0Bo"s)}}},
        FrameCase{"TotalAlone", {{"trackTotal", {"12"}}}, {}},
        FrameCase{"Flags", {{"compilation", {"1"}}, {"gapless", {"1"}}, {"showMovement", {"0"}}},
                  {{"TCMP", u("1")}, {"TXXX", u("ITUNPGAP\0"s "1")}}},
        FrameCase{"Tempo", {{"bpm", {"127.5"}}}, {{"TBPM", u("128")}}},
        FrameCase{"LanguageUnd", {{"comment", {"Hi"}}, {"lyrics", {"La"}}, {"termsOfUse", {"Ok"}}},
                  {{"COMM", u("und\0Hi"s)}, {"USER", u("undOk")}, {"USLT", u("und\0La"s)}}},
        FrameCase{"LanguageGiven", {{"language", {"deu"}}, {"comment", {"Hi"}}},
                  {{"TLAN", u("deu")}, {"COMM", u("deu\0Hi"s)}}},
        FrameCase{"SyncedLyrics", {{"syncedLyrics", {"[00:01.50]Hi\n[01:00.00]Yo"}}},
                  {{"SYLT", u("und\x02\x01\0Hi\0\0\0\x05\xDC"s "Yo\0\0\0\xEA\x60"s)}}},
        FrameCase{"SyncedLyricsThatDoNotParse", {{"syncedLyrics", {"no time"}}}, {}},
        FrameCase{"Dates", {{"recordingDate", {"2019"}}, {"releaseDate", {"2020"}}},
                  {{"TDRL", u("2020")}, {"TDRC", u("2019")}}},
        FrameCase{"ReleaseDateAlone", {{"releaseDate", {"2020"}}}, {{"TDRL", u("2020")}, {"TDRC", u("2020")}}},
        FrameCase{"Advisory", {{"advisory", {"clean"}}}, {{"TXXX", u("ITUNESADVISORY\0"s "2")}}},
        FrameCase{"UrlsAndCommaLists", {{"artistUrl", {"https://a.example/"}}, {"composer", {"A", "B"}}},
                  {{"TCOM", u("A, B")}, {"WOAR", "https://a.example/"}}},
        FrameCase{"Performers", {{"performers", {"drums", "Ann", "bass", "Bo"}}},
                  {{"TMCL", u("drums\0Ann\0bass\0Bo"s)}}},
        FrameCase{"CustomFields", {{"custom:Mood", {"calm", "warm"}}, {"custom:Z", {"z"}}},
                  {{"TXXX", u("Mood\0calm\0warm"s)}, {"TXXX", u("Z\0z"s)}}},
        // A custom field named like a TXXX frame the tag already has would give two
        // frames with one description; readers keep one of them, so the custom one goes.
        FrameCase{"CustomFieldsNeverDuplicateADescription",
                  {{"description", {"Long"}}, {"artist", {"A", "B"}}, {"custom:DESCRIPTION", {"x"}},
                   {"custom:ARTISTS", {"y"}}, {"custom:description", {"z"}}},
                  {{"TPE1", u("A, B")}, {"TXXX", u("ARTISTS\0A\0B"s)}, {"TXXX", u("DESCRIPTION\0Long"s)},
                   {"TXXX", u("description\0z"s)}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Id3Tag, WritesFileFactsReplayGainAndPicturesLast) {
    FileTags tags;
    tags.fields = {{"title", {"T"}}, {"custom:REPLAYGAIN_TRACK_GAIN", {"+9 dB"}}};
    tags.software = "Quorl";
    tags.date = "2024-03-05T14:07:09";
    tags.lengthMs = 61500;
    tags.loudness = Loudness{-14.0, -1.0};
    const std::vector<Picture> pictures{{3, "image/jpeg", "Cover", "JPG"}, {4, "image/png", "Cover", "PNG"}};
    const auto frames = id3Frames(id3Tag(tags, pictures, 0));
    const std::vector<Id3Frame> expected{
        {"TIT2", u("T")},
        {"TSSE", u("Quorl")},
        {"TDEN", u("2024-03-05T14:07:09")},
        {"TDTG", u("2024-03-05T14:07:09")},
        {"TLEN", u("61500")},
        {"TXXX", u("REPLAYGAIN_TRACK_GAIN\0-4.00 dB"s)},
        {"TXXX", u("REPLAYGAIN_TRACK_PEAK\0"s "0.891251")},
        {"TXXX", u("REPLAYGAIN_REFERENCE_LOUDNESS\0-18.00 LUFS"s)},
        {"APIC", u("image/jpeg\0\x03"s "Cover\0JPG"s)},
        {"APIC", u("image/png\0\x04"s "Cover \0PNG"s)},
    };
    EXPECT_EQ(framesText(frames), framesText(expected));
}

TEST(Id3Tag, UnmeasurableLoudnessWritesNoReplayGain) {
    FileTags tags;
    tags.loudness = Loudness{std::nan(""), -1.0};
    EXPECT_TRUE(id3Frames(id3Tag(tags, {}, 0)).empty());
}

TEST(Id3Tag, RefusesSizesBeyondTwentyEightBits) {
    FileTags tags;
    bool fits = true;
    const std::vector<Picture> huge{{3, "image/png", "", std::string(kMaxSynchsafe - 20, 'p')}};
    id3Tag(tags, huge, 0, fits);
    EXPECT_FALSE(fits) << "a frame that does not fit its synchsafe size";
    const std::vector<Picture> small{{3, "image/png", "", "png"}};
    fits = true;
    id3Tag(tags, small, kMaxSynchsafe - 10, fits);
    EXPECT_FALSE(fits) << "frames that fit, in a tag that does not";
    fits = false;
    const std::string tag = id3Tag(tags, small, 1024, fits);
    EXPECT_TRUE(fits);
    EXPECT_EQ(testing::synchsafe(std::string_view(tag).substr(6, 4)), tag.size() - 10);
}

TEST(Synchsafe, KeepsSevenBitsPerByte) {
    std::string b;
    appendSynchsafe(b, 0x0FFFFFFF);
    appendSynchsafe(b, 1024);
    EXPECT_EQ(b, "\x7F\x7F\x7F\x7F\x00\x00\x08\x00"s);
}

TEST(ReplayGain, FormatsFixedDecimals) {
    EXPECT_EQ(replayGain({-14.0, 0}), "-4.00 dB");
    EXPECT_EQ(replayGain({-23.456, 0}), "5.46 dB");
    EXPECT_EQ(replayPeak({0, -1.0}), "0.891251");
    EXPECT_EQ(replayReference(), "-18.00 LUFS");
}

} // namespace
} // namespace quorl::tags
