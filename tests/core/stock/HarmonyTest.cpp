/*
 * Checks the harmony functions from end to end: finding a key, reading chords from notes, fitting
 * played notes to a chord map, generating parts, and the text form of notes. Times and segment
 * lengths are in beats, and a chord is written as start, end, root pitch class and quality, where
 * 0 is major and 1 is minor. The tests for conforming and generating build their chord map by
 * hand, so they do not depend on the chord reading. Most tests loop over a table of cases and
 * print the case's name or text on failure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/stock/notes/Harmony.h"

namespace quorl::stock::harmony {
namespace {

// The last field is the tempo, fixed at 120 beats per minute; the strum test below relies on it to
// turn milliseconds into beats.
Note note(double start, double end, int pitch, int velocity = 100) { return {start, end, pitch, velocity, 120.0}; }

std::vector<Note> triad(double start, double end, int root, bool minor = false) {
    return {note(start, end, root), note(start, end, root + (minor ? 3 : 4)), note(start, end, root + 7)};
}

TEST(HarmonyKey, FindsTheKeyByProfileAndCMajorForNothing) {
    struct Case {
        const char* name;
        std::vector<Note> notes;
        Key key;
    };
    std::vector<Note> cMajorScale, aMinorLine, gMajorScale;
    const int major[] = {0, 2, 4, 5, 7, 9, 11};
    for (int i = 0; i < 7; ++i) cMajorScale.push_back(note(i, i + 1, 60 + major[i]));
    for (int i = 0; i < 7; ++i) gMajorScale.push_back(note(i, i + 1, 67 + major[i]));
    // A natural minor with its tonic triad held longest.
    const int minor[] = {0, 2, 3, 5, 7, 8, 10};
    // These are the same seven pitch classes as the C major scale, so note length has to decide
    // the key: i = 0, 2 and 4 pick 57, 60 and 64, which last three beats instead of one.
    for (int i = 0; i < 7; ++i) aMinorLine.push_back(note(i, i + (i == 0 || i == 2 || i == 4 ? 3 : 1), 57 + minor[i]));
    // A note of zero length, one starting at NaN and one ending at infinity are all ignored, so
    // the last row gives the same answer as an empty list.
    const Case cases[] = {
        {"C major scale", cMajorScale, {0, false}},
        {"G major scale", gMajorScale, {7, false}},
        {"A minor line", aMinorLine, {9, true}},
        {"nothing", {}, {0, false}},
        {"only empty and broken notes", {note(1, 1, 62), note(std::nan(""), 2, 62), note(0, INFINITY, 62)}, {0, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(detectKey(c.notes), c.key) << c.name;
}

TEST(HarmonyAnalyse, ReadsAndMergesChordsOnTheSegmentGrid) {
    struct Case {
        const char* name;
        std::vector<Note> notes;
        double segment;
        std::vector<Chord> chords;
    };
    std::vector<Note> cThenF = triad(0, 2, 60);
    for (const Note& n : triad(2, 4, 65)) cThenF.push_back(n);
    std::vector<Note> withGap = triad(0, 1, 60);
    for (const Note& n : triad(3, 4, 57, true)) withGap.push_back(n);
    // Chord edges lie on the segment grid, not on the notes: D minor from 1.5 to 2.5 touches
    // segments 1 to 2 and 2 to 3, which merge into a chord from 1 to 3. Silent segments produce no
    // chord, and a segment length of zero or NaN gives an empty list.
    const Case cases[] = {
        {"a held triad merges across segments", triad(0, 2, 60), 1.0, {{0, 2, 0, 0}}},
        {"two chords", cThenF, 1.0, {{0, 2, 0, 0}, {2, 4, 5, 0}}},
        // C E G and F A C in one segment: F major seventh and A minor seventh score alike, and
        // the lower root wins the tie.
        {"one segment over both", cThenF, 4.0, {{0, 4, 5, 7}}},
        {"a gap leaves no chord", withGap, 1.0, {{0, 1, 0, 0}, {3, 4, 9, 1}}},
        {"D minor off the grid start", triad(1.5, 2.5, 62, true), 1.0, {{1, 3, 2, 1}}},
        {"no segment length", triad(0, 2, 60), 0.0, {}},
        {"a segment length that is not a number", triad(0, 2, 60), std::nan(""), {}},
        {"notes that are not finite do not count", {note(0, INFINITY, 60), note(std::nan(""), 1, 64)}, 1.0, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(analyse(c.notes, c.segment).chords, c.chords) << c.name;
}

// Beat 1 to 2 alone reads as E minor (its bass is E), but only by 0.14 of a note's weight,
// less than 0.08 × its total (0.192): after a C major beat, C major holds and the two merge.
TEST(HarmonyAnalyse, HysteresisKeepsTheChordWhenTheNewOneIsOnlyJustBetter) {
    // At full velocity a note weighs its length, so the total is 1 + 1 + 0.25 + 0.15 = 2.4, and
    // 0.08 of that is the 0.192 above. C outweighs B here; it is the bass note E that puts E minor
    // ahead.
    const std::vector<Note> second{note(1, 2, 64, 127), note(1, 2, 67, 127), note(1, 1.25, 72, 127),
                                   note(1, 1.15, 71, 127)};
    // With no earlier chord there is nothing to hold on to, so the small lead is enough.
    EXPECT_EQ(analyse(second, 1.0).chords, (std::vector<Chord>{{1, 2, 4, 1}}));
    std::vector<Note> both = {note(0, 1, 60, 127), note(0, 1, 64, 127), note(0, 1, 67, 127)};
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(analyse(both, 1.0).chords, (std::vector<Chord>{{0, 2, 0, 0}}));
}

// The grid of the chord reading is scored a bounded stretch at a time; a long one reads the
// same as if it were scored whole.
TEST(HarmonyAnalyse, ALongGridReadsLikeAShortOne) {
    std::vector<Note> notes = triad(0, 3, 60);
    for (const Note& n : triad(9000, 9003, 57, true)) notes.push_back(n);
    EXPECT_EQ(analyse(notes, 1.0).chords, (std::vector<Chord>{{0, 3, 0, 0}, {9000, 9003, 9, 1}}));
}

// The key is left at the map's default, C major, which the cases without chords rely on.
Map cMajorKeyWith(std::vector<Chord> chords) {
    Map map;
    map.chords = std::move(chords);
    return map;
}

struct OneNoteCase {
    const char* name;
    std::vector<Chord> chords;
    double time;
    int pitch;
    Mode mode;
    int voices;
    int octave;
    std::size_t capacity;
    std::vector<int> pitches;
};

class HarmonyConformOne : public ::testing::TestWithParam<OneNoteCase> {};

TEST_P(HarmonyConformOne, WritesThePitchesOfOnePlayedNote) {
    const OneNoteCase& c = GetParam();
    // A row's capacity must not exceed the eight places here.
    int out[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    const std::size_t count = conform(cMajorKeyWith(c.chords), c.time, c.pitch, c.mode, c.voices, c.octave, out, c.capacity);
    EXPECT_EQ(std::vector<int>(out, out + count), c.pitches) << c.name;
}

const std::vector<Chord> kAMinor{{0, 4, 9, 1}};
const std::vector<Chord> kCThenEMajor{{0, 2, 0, 0}, {4, 6, 4, 0}};

// Root takes the nearest root at or below the key, then shifts: 64 under A minor gives 57, and an
// octave down 45. Strum climbs from the highest chord tone at or below the key. Out of range, the
// two differ: Root clamps to 127, while Strum drops the voice, so 124 raised two octaves writes
// nothing. G# stays in scale mode at beat 5 because E major contains it.
INSTANTIATE_TEST_SUITE_P(
    Cases, HarmonyConformOne,
    ::testing::Values(
        OneNoteCase{"C# in C major without chords: the lower of C and D", {}, 0, 61, Mode::Scale, 4, 0, 8, {60}},
        OneNoteCase{"root below 64 under A minor, an octave down", kAMinor, 1, 64, Mode::Root, 4, -1, 8, {45}},
        OneNoteCase{"root without a chord is the tonic", {}, 1, 64, Mode::Root, 4, 0, 8, {60}},
        OneNoteCase{"strum of four on 60 under C major", kCThenEMajor, 1, 60, Mode::Strum, 4, 0, 8, {60, 64, 67, 72}},
        OneNoteCase{"strum capped by the capacity", kCThenEMajor, 1, 60, Mode::Strum, 8, 0, 3, {60, 64, 67}},
        OneNoteCase{"strum without a chord uses the tonic triad", {}, 1, 62, Mode::Strum, 3, 0, 8, {60, 64, 67}},
        OneNoteCase{"strum past 127 is cut", kCThenEMajor, 1, 120, Mode::Strum, 4, 0, 8, {120, 124, 127}},
        OneNoteCase{"strum wholly past 127 writes nothing", kCThenEMajor, 1, 124, Mode::Strum, 4, 2, 8, {}},
        OneNoteCase{"chord tone under A minor, the lower on a tie", kAMinor, 1, 62, Mode::Chord, 4, 0, 8, {60}},
        OneNoteCase{"in a gap chord mode uses the scale", kCThenEMajor, 3, 61, Mode::Chord, 4, 0, 8, {60}},
        OneNoteCase{"a chord ends before its end time", kCThenEMajor, 2, 68, Mode::Chord, 4, 0, 8, {67}},
        OneNoteCase{"scale mode adds the chord's tones", kCThenEMajor, 5, 68, Mode::Scale, 4, 0, 8, {68}},
        OneNoteCase{"shifted pitches are clamped", {}, 1, 127, Mode::Root, 4, 2, 8, {127}}));

TEST(HarmonyConform, ListFormStrumsEachVoiceLaterWithinTheNote) {
    const Map map = cMajorKeyWith({{0, 8, 0, 0}});
    // 100 ms at 120 beats per minute is 0.2 beats; no voice starts later than 0.01 beats
    // before its end (or half the note, when shorter).
    const std::vector<Note> notes{note(0, 1, 60, 90), note(2, 2.01, 60)};
    const auto voiced = conform(map, notes, Mode::Strum, 3, 0, 100.0);
    ASSERT_EQ(voiced.size(), 6u);
    // The second note lasts 0.01 beats, so its limit is half of that: voices due at 2.2 and 2.4
    // both start at 2.005.
    const double starts[] = {0, 0.2, 0.4, 2, 2.005, 2.005};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(voiced[i].start, starts[i], 1e-12) << i;
    EXPECT_EQ(voiced[1].pitch, 64);
    EXPECT_EQ(voiced[1].velocity, 90);
    EXPECT_EQ(voiced[1].end, 1.0);
    // Root mode writes one note per input and ignores the voice count and the strum time.
    const auto rooted = conform(map, notes, Mode::Root, 3, 1, 100.0);
    ASSERT_EQ(rooted.size(), 2u);
    EXPECT_EQ(rooted[0].pitch, 72);
    EXPECT_EQ(rooted[0].start, 0.0);
}

TEST(HarmonyGenerate, RootsPadsAndArpeggioCutToTheRange) {
    // For the pads below, 60 64 67 averages 63.67, closer to 62 than 55 60 64 at 59.67. F as 60 65
    // 69 averages 64.67, one semitone from the C voicing.
    Map map = cMajorKeyWith({{0, 2, 0, 0}, {2, 4, 5, 0}});
    EXPECT_EQ(generate(map, Part::Roots, 1, 3), (std::vector<Note>{{1, 2, 36, 100, 120}, {2, 3, 41, 100, 120}}));
    // C closed from 60 is nearest the starting mean of 62; F then leads to C F A from 60.
    EXPECT_EQ(generate(map, Part::Pads, 0, 4),
              (std::vector<Note>{{0, 2, 60, 80, 120}, {0, 2, 64, 80, 120}, {0, 2, 67, 80, 120},
                                 {2, 4, 60, 80, 120}, {2, 4, 65, 80, 120}, {2, 4, 69, 80, 120}}));
    const auto arpeggio = generate(cMajorKeyWith({{0, 2, 0, 0}}), Part::Arpeggio, 0, 2);
    ASSERT_EQ(arpeggio.size(), 4u);
    const int pitches[] = {60, 64, 67, 72};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(arpeggio[i].start, 0.5 * static_cast<double>(i));
        EXPECT_NEAR(arpeggio[i].end - arpeggio[i].start, 0.45, 1e-12);
        EXPECT_EQ(arpeggio[i].pitch, pitches[i]);
        EXPECT_EQ(arpeggio[i].velocity, 90);
    }
    // From a range start between half beats, with the last note cut at the chord's end, and the
    // pattern low-middle-high, low + 12, high, middle.
    const auto cut = generate(cMajorKeyWith({{0, 4, 0, 0}}), Part::Arpeggio, 0.2, 3.2);
    // Steps fall at 0.5, 1, 1.5, 2, 2.5 and 3. The pattern counts from the first note written, not
    // from the chord's start, so the fifth note is the high 67. The last would end at 3.45 and is
    // cut at the range end, 3.2.
    ASSERT_EQ(cut.size(), 6u);
    EXPECT_EQ(cut[0].start, 0.5);
    EXPECT_EQ(cut[4].pitch, 67);
    EXPECT_EQ(cut[5].pitch, 64);
    EXPECT_EQ(cut[5].end, 3.2);
    // The final argument caps the count; 1000 beats would otherwise hold 2000 half-beat steps.
    EXPECT_EQ(generate(cMajorKeyWith({{0, 1000, 0, 0}}), Part::Arpeggio, 0, 1000, 10).size(), 10u);
    EXPECT_TRUE(generate(map, Part::Pads, 4, 8).empty());
}

TEST(HarmonyText, ReadsOnlyWholeFiniteBoundedEntries) {
    struct Case {
        const char* text;
        std::vector<Note> notes;
    };
    // Times and pitch must be valid or the entry is dropped, as is one without a velocity.
    // Velocity is clamped instead, 200 to 127 and 0 to 1, and a missing or NaN tempo becomes 120.
    const Case cases[] = {
        {"0 1 60 100; 2 3 61", {{0, 1, 60, 100, 120}}},
        {"0.5 1.5 61 90 96.5;", {{0.5, 1.5, 61, 90, 96.5}}},
        {" +1 2 60 200 ;1 2 60 0", {{1, 2, 60, 127, 120}, {1, 2, 60, 1, 120}}},
        {"1 1 60 100;2 1 60 100;0 1 128 100;0 1 -1 100", {}},
        {"0 inf 60 100;nan 1 60 100;0 1e12 60 100;-1 1 60 100;0 1000001 60 100", {}},
        {"0 1000000 60 100", {{0, 1000000, 60, 100, 120}}},
        {"0,5 1 60 100", {}},
        {"0 1 60 100 nan", {{0, 1, 60, 100, 120}}},
        {"", {}},
        {";;", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parseNotes(c.text), c.notes) << c.text;
}

TEST(HarmonyText, WritesFixedDigitsAndReadsBack) {
    const std::vector<Note> notes{{0, 1, 60, 100, 120}, {0.25, 1.0000004, 64, 7, 97.25}};
    const std::string text = formatNotes(notes);
    EXPECT_EQ(text, "0.000000 1.000000 60 100 120.000;0.250000 1.000000 64 7 97.250");
    EXPECT_EQ(parseNotes(text)[1].start, 0.25);
    // Compares text rather than notes, because rounding to six digits has already turned 1.0000004
    // into 1.
    EXPECT_EQ(formatNotes(parseNotes(text)), text);
    EXPECT_EQ(formatNotes({}), "");
}

TEST(HarmonyNames, PitchNamesWrapBothWays) {
    EXPECT_STREQ(pitchName(0), "C");
    EXPECT_STREQ(pitchName(61), "C#");
    // The remainder of a negative number is negative in C++, so -1 needs wrapping to reach B.
    EXPECT_STREQ(pitchName(-1), "B");
    EXPECT_STREQ(pitchName(127), "G");
    EXPECT_EQ(qualityMask(12), qualityMask(0));
    EXPECT_EQ(qualityMask(10), 0b001001001001);
}

} // namespace
} // namespace quorl::stock::harmony
