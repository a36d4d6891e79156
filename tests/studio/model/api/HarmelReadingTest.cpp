// A Harmel device's chord reading read from its reply, and the names people see: spelling by
// key, suffixes by quality, and replies or items that cannot be read.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "studio/model/api/HarmelReading.h"

using quorl::studio::HarmelReading;
using Chord = HarmelReading::Chord;

TEST(HarmelReading, ReadsTheKeyAndTheChordsAndFindsTheChordAtATime) {
    const HarmelReading reading("7;9 1;0.000000 4.000000 9 1;4.000000 8.000000 5 0");
    EXPECT_EQ(reading.generation, 7);
    EXPECT_EQ(reading.tonic, 9);
    EXPECT_TRUE(reading.minor);
    ASSERT_EQ(reading.chords, (std::vector<Chord>{{0.0, 4.0, 9, 1}, {4.0, 8.0, 5, 0}}));
    EXPECT_EQ(reading.keyName(), "A minor");
    EXPECT_EQ(reading.name(reading.chords[0]), "Am");
    EXPECT_EQ(reading.name(reading.chords[1]), "F");
    // A chord's end belongs to the next one, and nothing covers the last end.
    EXPECT_EQ(reading.chordAt(4.0), reading.chords[1]);
    EXPECT_EQ(reading.chordAt(3.999), reading.chords[0]);
    EXPECT_EQ(reading.chordAt(8.0), std::nullopt);
    EXPECT_EQ(reading.chordAt(-0.5), std::nullopt);
}

TEST(HarmelReading, OverlappingChordsLetTheLaterOneWin) {
    const HarmelReading reading("1;0 0;0 8 0 0;2 4 7 6");
    EXPECT_EQ(reading.chordAt(3.0), (Chord{2.0, 4.0, 7, 6}));
    EXPECT_EQ(reading.chordAt(5.0), (Chord{0.0, 8.0, 0, 0}));
}

struct ReplyCase {
    const char* reply;
    std::int64_t generation;
    int tonic;
    bool minor;
    std::vector<Chord> chords;
};

class HarmelReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(HarmelReply, KeepsWhatItCanReadAndNothingElse) {
    const ReplyCase& c = GetParam();
    const HarmelReading reading(c.reply);
    EXPECT_EQ(reading.generation, c.generation) << c.reply;
    EXPECT_EQ(reading.tonic, c.tonic) << c.reply;
    EXPECT_EQ(reading.minor, c.minor) << c.reply;
    EXPECT_EQ(reading.chords, c.chords) << c.reply;
}

INSTANTIATE_TEST_SUITE_P(
    Replies, HarmelReply,
    ::testing::Values(
        // Unreadable replies are the empty reading.
        ReplyCase{"", -1, 0, false, {}}, ReplyCase{"7", -1, 0, false, {}},
        ReplyCase{"x;9 1;0 4 9 1", -1, 0, false, {}}, ReplyCase{";9 1", -1, 0, false, {}},
        ReplyCase{"7.5;9 1;0 4 9 1", -1, 0, false, {}},
        // A generation with nothing after it is read: C major, no chords.
        ReplyCase{"3;", 3, 0, false, {}},
        // Minor only for exactly "1"; a tonic that is no number counts as 0.
        ReplyCase{"4;2 yes", 4, 2, false, {}}, ReplyCase{"4;x 1", 4, 0, true, {}},
        // Five fields, a root written 9.0, three fields or a non-number start drop the item;
        // empty items are skipped and the rest kept.
        ReplyCase{"5;0 0;0 4 9 1 2;4 8 9.0 1;8 12 2;x 4 1 1;;12 16 7 0", 5, 0, false, {{12.0, 16.0, 7, 0}}},
        // Runs of spaces count as one.
        ReplyCase{"6;  9   1 ; 0  4 9  1", 6, 9, true, {{0.0, 4.0, 9, 1}}}));

struct NameCase {
    int tonic;
    bool minor;
    int root;
    int quality;
    const char* name;
};

class HarmelChordName : public ::testing::TestWithParam<NameCase> {};

TEST_P(HarmelChordName, SpellsTheRootForTheKeyAndAddsTheQuality) {
    const NameCase& c = GetParam();
    HarmelReading reading;
    reading.tonic = c.tonic;
    reading.minor = c.minor;
    EXPECT_EQ(reading.name({0.0, 1.0, c.root, c.quality}), c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Names, HarmelChordName,
    ::testing::Values(NameCase{0, false, 9, 1, "Am"},     // C major: sharps
                      NameCase{5, false, 10, 6, "Bb7"},   // F major: flats
                      NameCase{7, false, 10, 6, "A#7"},   // G major: sharps
                      NameCase{2, true, 10, 0, "Bb"},     // D minor, like F major
                      NameCase{9, true, 10, 0, "A#"},     // A minor, like C major
                      NameCase{9, false, 1, 7, "C#maj7"}, // A major
                      NameCase{3, false, 6, 9, "Gbm7b5"}, NameCase{0, false, 11, 10, "Bdim7"},
                      NameCase{0, false, -1, 0, "B"},  // counted from the top
                      NameCase{0, false, 13, 3, "C#aug"}, NameCase{0, false, 2, -1, "D"},
                      NameCase{0, false, 2, 11, "D"}, NameCase{0, false, 0, 12, "C"}));

TEST(HarmelReading, KeyNamesFollowTheSpelling) {
    const auto key = [](int tonic, bool minor) {
        HarmelReading reading;
        reading.tonic = tonic;
        reading.minor = minor;
        return reading.keyName();
    };
    EXPECT_EQ(key(10, false), "Bb major");
    EXPECT_EQ(key(3, true), "Eb minor"); // relative major Gb
    EXPECT_EQ(key(7, true), "G minor");
    EXPECT_EQ(key(10, true), "Bb minor"); // relative major Db
    EXPECT_EQ(key(1, false), "Db major");
    EXPECT_EQ(key(-3, false), "A major"); // outside 0…11: read like a root
}
