/*
 * Checks the byte layouts of the tag chunk builders by comparing whole bodies, or slices at fixed
 * offsets, with strings written out by hand. Each test fills a FileTags value and passes it
 * straight to a builder, so embedding into a real file plays no part. Most expected strings carry
 * the s suffix because they hold zero bytes, at which a plain C string would end.
 */
#include "core/tags/Chunks.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/core/tags/TagFixtures.h"

namespace quorl::tags {
namespace {

using namespace std::string_literals;

std::string zeros(std::size_t n) { return std::string(n, '\0'); }

TEST(Bext, EmptyTagsGiveTheFixedLayoutAndPlainCodingHistory) {
    std::string expected = zeros(256 + 32 + 32 + 10 + 8 + 8); // texts, date, time, time reference
    expected += "\x02\x00"s + zeros(64);
    // Five little-endian 0x7FFF values mark loudness that isn't known. They start at 412 (346
    // bytes of texts and times, 2 of version, 64 of zeros), and the 180 zeros after them end the
    // fixed part at byte 602.
    expected += "\xFF\x7F\xFF\x7F\xFF\x7F\xFF\x7F\xFF\x7F"s + zeros(180);
    expected += "A=PCM,F=48000,W=24,M=stereo\r\n";
    EXPECT_EQ(bextBody(FileTags{}), expected);
}

TEST(Bext, PlacesEveryField) {
    FileTags tags;
    tags.fields = {{"title", {"Song"}}, {"artist", {"Ann", "Bo"}}, {"originatorReference", {"REF-1"}}};
    tags.date = "2024-03-05T14:07:09";
    tags.timeReference = 0x0102030405ull;
    tags.sampleRate = 44100;
    tags.bitDepth = 16;
    tags.software = "Quorl 1";
    tags.loudness = Loudness{-14.237, -0.125};
    const std::string body = bextBody(tags);
    // Has to be an ASSERT: the slices below reach up to offset 602, and substr throws when its
    // start lies past the end.
    ASSERT_EQ(body.size(), 602u + std::string("A=PCM,F=44100,W=16,M=stereo,T=Quorl 1\r\n").size());
    EXPECT_EQ(body.substr(0, 5), "Song\0"s);
    // With no originator field the artists fill its place, joined by a comma.
    EXPECT_EQ(body.substr(256, 8), "Ann, Bo\0"s);
    EXPECT_EQ(body.substr(288, 6), "REF-1\0"s);
    EXPECT_EQ(body.substr(320, 18), "2024-03-0514:07:09");
    EXPECT_EQ(body.substr(338, 8), "\x05\x04\x03\x02\x01\x00\x00\x00"s);
    // -14.237 LUFS is -1424 hundredths (0xFA70); -0.125 dBTP rounds away from zero to -13 (0xFFF3).
    EXPECT_EQ(body.substr(412, 10), "\x70\xFA\xFF\x7F\xF3\xFF\xFF\x7F\xFF\x7F"s);
    EXPECT_EQ(body.substr(602), "A=PCM,F=44100,W=16,M=stereo,T=Quorl 1\r\n");

    // Title and artist are still set, so this shows that the specific fields win over the
    // fallbacks.
    tags.fields["description"] = {"Desc"};
    tags.fields["originator"] = {"Orig"};
    const std::string own = bextBody(tags);
    EXPECT_EQ(own.substr(0, 5), "Desc\0"s);
    EXPECT_EQ(own.substr(256, 5), "Orig\0"s);
}

TEST(Bext, ClampsLoudness) {
    struct Case { double value; std::int16_t stored; };
    // Values are stored in hundredths and held within ±32700, which keeps a measured value from
    // ever reading as 0x7FFF (32767), the mark for unknown that NAN gets. The half in 0.005 * 100
    // = 0.5 rounds up to 1.
    for (const Case c : {Case{-14.237, -1424}, Case{-0.125, -13}, Case{-400, -32700}, Case{-327, -32700},
                         Case{400, 32700}, Case{-INFINITY, -32700}, Case{NAN, 0x7FFF}, Case{0.005, 1}}) {
        EXPECT_EQ(bextLoudness(c.value), c.stored) << c.value;
    }
}

struct FixedCase { std::string text; std::size_t width; std::string written; };
class AppendFixed : public ::testing::TestWithParam<FixedCase> {};
TEST_P(AppendFixed, CutsBetweenCharactersAndPads) {
    std::string out;
    appendFixed(out, GetParam().text, GetParam().width);
    EXPECT_EQ(out, GetParam().written);
}
// A text that fills the width gets no terminator ("abcdef" in 4 becomes "abcd"), and an empty one
// becomes padding alone.
INSTANTIATE_TEST_SUITE_P(Widths, AppendFixed, ::testing::Values(
    FixedCase{"abc", 5, "abc\0\0"s}, FixedCase{"abcdef", 4, "abcd"},
    FixedCase{"ab\xC3\xA9", 3, "ab\0"s},             // é would be split
    FixedCase{"a\xE2\x82\xAC", 3, "a\0\0"s},         // € would be split after two bytes
    FixedCase{"a\xE2\x82\xAC", 4, "a\xE2\x82\xAC"s}, // fits exactly
    FixedCase{"", 2, "\0\0"s}));

TEST(Bext, LongTitleIsCutAtACharacterBoundary) {
    FileTags tags;
    // The é takes the 256th and 257th bytes, so a cut at 256 would keep half of it. It is dropped
    // whole and a zero fills its place.
    tags.fields["title"] = {std::string(255, 'a') + "\xC3\xA9" + std::string(43, 'b')};
    const std::string body = bextBody(tags);
    EXPECT_EQ(body.substr(0, 256), std::string(255, 'a') + "\0"s);
}

TEST(Info, SubChunksInTableOrderWithTheDateFallback) {
    FileTags tags;
    tags.fields = {{"title", {"Song"}}, {"artist", {"Ann", "Bo"}}, {"recordingDate", {"2024-05-01"}},
                   {"isrc", {"USABC1234567"}}, {"mood", {"calm"}}};
    tags.software = "Q";
    // Each size counts the terminating zero but not the pad: "Song" gives 5 and then a pad byte,
    // "Ann, Bo" gives 8 and needs none. The literal is split before the date because its digits
    // would otherwise join the octal escape.
    const std::string expected = "INFO"s + "INAM\x05\0\0\0Song\0\0"s + "IART\x08\0\0\0Ann, Bo\0"s +
                                 "ICRD\x0B\0\0\0" "2024-05-01\0\0"s + "ISRC\x0D\0\0\0USABC1234567\0\0"s +
                                 "ISFT\x02\0\0\0Q\0"s;
    EXPECT_EQ(infoBody(tags), expected);
    EXPECT_EQ(infoBody(FileTags{}), "INFO");
    // A release date takes the place of the recording date used above.
    tags.fields["releaseDate"] = {"2025"};
    EXPECT_NE(infoBody(tags).find("ICRD\x05\0\0\0" "2025\0\0"s), std::string::npos);
}

TEST(Aiff, TextChunksBigEndianWithPad) {
    FileTags tags;
    tags.fields = {{"title", {"Odd"}}, {"artist", {"Ann", "Bo"}}, {"comment", {"C"}}, {"copyright", {"2024 Q"}}};
    // Unlike INFO texts, these have no terminator: "Odd" has size 3 and its zero is only the pad,
    // while "2024 Q" has size 6 and no pad.
    EXPECT_EQ(aiffTextChunks(tags), "NAME\0\0\0\x03Odd\0"s + "AUTH\0\0\0\x07" "Ann, Bo\0"s + "ANNO\0\0\0\x01" "C\0"s +
                                        "(c) \0\0\0\x06" "2024 Q"s);
    EXPECT_EQ(aiffTextChunks(FileTags{}), "");
}

TEST(Chunk, SizesNeverCountThePadByte) {
    EXPECT_EQ(littleChunk("abcd", "xyz"), "abcd\x03\0\0\0xyz\0"s);
    EXPECT_EQ(bigChunk("abcd", "xy"), "abcd\0\0\0\x02xy"s);
    std::string b;
    appendLittle(b, 0x0102, 3);
    appendBig(b, 0x0102, 3);
    EXPECT_EQ(b, "\x02\x01\0\0\x01\x02"s);
}

} // namespace
} // namespace quorl::tags
