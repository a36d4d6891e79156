/*
 * Checks how a clip's place on the timeline maps to frames of its source, and how sound settings,
 * cropping, splitting and tempo detection build on that. The mapping is tested on loose clip
 * values with small round numbers; the rest uses generated audio placed in the project. Commands
 * are judged by the stored clip, the label and the number of steps. Timeline positions are frames
 * of the song, not offsets into the clip, so ranges have to include the clip's start.
 */
#include "tests/studio/model/session/editing/ClipAudioFixture.h"

using quorl::studio::AudioClip;
using quorl::studio::ClipSound;
using quorl::studio::FrameRange;
using quorl::studio::StretchMode;
using quorl::studio::WarpMarker;

namespace {

class ClipSoundTest : public ClipAudioFixture {};

// A clip value for the pure range functions; nothing of it needs to be in the project.
AudioClip made(std::int64_t start, std::int64_t offset, std::int64_t length, std::int64_t sourceFrames,
               bool reversed = false, std::vector<WarpMarker> warp = {}) {
    // Fields not set here keep their defaults, so a case depends only on the numbers it spells
    // out.
    AudioClip clip;
    clip.start = start;
    clip.sourceOffset = offset;
    clip.length = length;
    clip.sourceFrames = sourceFrames;
    clip.sound.reversed = reversed;
    clip.warp = std::move(warp);
    return clip;
}

TEST_F(ClipSoundTest, SourceRangesOfPlainReversedAndWarpedClips) {
    // 120 BPM: 24 000 frames a beat of 960 ticks. A warp at half speed: 960 ticks per 12 000 frames.
    const std::vector<WarpMarker> halfSpeed{{0, 0.0}, {12000, 960.0}};
    struct Case {
        const char* what;
        AudioClip clip;
        FrameRange timeline;
        FrameRange expected;
    };
    // Plain clips add the distance from the clip's start to the source offset: (1000 - 1000) + 500
    // gives 500. Reversed clips count back from the end of the used source, 100 + 1000, so the
    // first 100 frames heard are 1000..1100. At half speed, 24000 timeline frames are one beat,
    // 960 ticks, and so 12000 source frames. Results past the source's end are cut, which is how
    // 48000 becomes 20000 in the last case.
    const Case cases[] = {
        {"plain", made(1000, 500, 4000, 10000), {1000, 2000}, {500, 1500}},
        {"plain, empty range keeps a frame", made(0, 100, 1000, 5000), {300, 300}, {400, 401}},
        {"plain, held to the source", made(0, 0, 1000, 800), {500, 1000}, {500, 800}},
        {"reversed", made(0, 100, 1000, 5000, true), {0, 100}, {1000, 1100}},
        {"reversed, tail", made(0, 100, 1000, 5000, true), {900, 1000}, {100, 200}},
        {"warped", made(0, 0, 48000, 48000, false, halfSpeed), {0, 24000}, {0, 12000}},
        {"warped, held to the source", made(0, 0, 96000, 20000, false, halfSpeed), {24000, 96000}, {12000, 20000}},
    };
    for (const auto& c : cases) EXPECT_EQ(session->clips().sourceRange(c.clip, c.timeline), c.expected) << c.what;

    // Without a timeline range the whole clip is meant: offset 100 plus length 1000.
    EXPECT_EQ(session->clips().sourceRange(made(0, 100, 1000, 5000)), (FrameRange{100, 1100}));
    EXPECT_EQ(session->clips().sourceRange(made(0, 100, 1000, 5000, true)), (FrameRange{100, 1100})) << "reversal plays the same frames";
    // 48000 timeline frames at half speed would reach source frame 24000, but the source ends at
    // 20000.
    EXPECT_EQ(session->clips().sourceRange(made(0, 0, 48000, 20000, false, halfSpeed)), (FrameRange{0, 20000}));
}

TEST_F(ClipSoundTest, SoundIsClampedAndStretchSettingsAreTheirOwnStep) {
    const std::string id = place(sine(440, 0.5, 1.0));
    const std::size_t before = steps();

    ClipSound same = clip(id).sound;
    // False means nothing was changed; the same answer is given for an unknown clip at the end of
    // this test.
    EXPECT_FALSE(session->clips().setClipSound(id, same, "Clip Sound"));
    EXPECT_EQ(steps(), before);

    ClipSound loud = same;
    loud.gainDB = 30;
    loud.transpose = -60;
    // Ten seconds on a one-second clip. The fade in is cut to the clip's length, which leaves no
    // room for the fade out, so its 100 frames become 0.
    loud.fadeIn = 10 * 48000;
    loud.fadeOut = 100;
    EXPECT_TRUE(session->clips().setClipSound(id, loud, "Clip Sound"));
    const ClipSound& stored = clip(id).sound;
    EXPECT_EQ(stored.gainDB, 24);
    EXPECT_EQ(stored.transpose, -48);
    EXPECT_EQ(stored.fadeIn, clip(id).length);
    EXPECT_EQ(stored.fadeOut, 0);
    EXPECT_EQ(steps(), before + 1);

    ClipSound stretchOnly = clip(id).sound;
    stretchOnly.stretchMode = StretchMode::tonal;
    EXPECT_TRUE(session->clips().setClipSound(id, stretchOnly, "Stretch"));
    EXPECT_EQ(steps(), before + 2);
    EXPECT_EQ(clip(id).sound.stretchMode, StretchMode::tonal);

    ClipSound both = clip(id).sound;
    both.gainDB = -3;
    both.stretchMode = StretchMode::beats;
    both.keepFormants = true;
    // Gain and stretch settings are committed separately, so changing both in one call adds two
    // steps with the same label. Undoing the whole call therefore takes two undos.
    EXPECT_TRUE(session->clips().setClipSound(id, both, "Both"));
    EXPECT_EQ(steps(), before + 4);
    EXPECT_EQ(labels().back(), "Both");
    EXPECT_EQ(labels()[labels().size() - 2], "Both");
    EXPECT_EQ(clip(id).sound.gainDB, -3);
    EXPECT_TRUE(clip(id).sound.keepFormants);

    ClipSound notANumber = clip(id).sound;
    notANumber.gainDB = std::nan("");
    EXPECT_TRUE(session->clips().setClipSound(id, notANumber, "Clip Sound"));
    EXPECT_EQ(clip(id).sound.gainDB, -96) << "not a number becomes the lower bound";

    EXPECT_FALSE(session->clips().setClipSound("clip-missing", both, "Clip Sound"));
}

TEST_F(ClipSoundTest, NormalisingMeasuresTheSourceItself) {
    // The gain is -20·log10(peak) to one decimal, held to +24 dB, whatever the clip's gain was.
    const std::pair<double, double> cases[] = {{0.5, 6.0}, {0.25, 12.0}, {0.1, 20.0}, {1.0, 0.0}, {0.01, 24.0}};
    std::int64_t at = 0;
    // Peak 0.5 gives 6.02 dB, stored as 6.0; peak 0.01 would need 40 dB and stops at 24.
    for (const auto& [peak, gain] : cases) {
        const std::string id = place(sine(440, peak, 1.0, "peak" + std::to_string(at) + ".wav"), at);
        ClipSound quiet = clip(id).sound;
        // If the measurement included the clip's gain, this -20 dB would raise the results by 20,
        // so it must not show in them.
        quiet.gainDB = -20;
        quiet.fadeIn = 4800;
        session->clips().setClipSound(id, quiet, "Clip Sound");
        session->clips().normalizeClip(id);
        EXPECT_DOUBLE_EQ(clip(id).sound.gainDB, gain) << peak;
        EXPECT_EQ(clip(id).sound.fadeIn, 4800) << "only the gain changes";
        EXPECT_EQ(labels().back(), "Normalize Clip");
        // One-second clips placed two seconds apart, so they do not overlap; the position also
        // makes each file name unique.
        at += 96000;
    }

    const std::string silent = place(write("silence.wav", 48000, [](std::uint32_t) { return 0.0; }), at);
    const std::size_t before = steps();
    // A peak of zero has no logarithm, so silence is reported and no gain is set.
    session->clips().normalizeClip(silent);
    EXPECT_EQ(noticeText(), "That clip is silent");
    EXPECT_EQ(steps(), before);
}

TEST_F(ClipSoundTest, CroppingKeepsTheHeardAudioOfReversedClips) {
    const std::string id = place(sine(440, 0.5, 1.0));
    session->clips().cropClip(id, {100, 1100}); // offset 100, length 1000
    ClipSound reversed = clip(id).sound;
    reversed.reversed = true;
    session->clips().setClipSound(id, reversed, "Reverse");
    // The clip now covers 100..1100 of both timeline and source. Reversed, its first 100 frames
    // are the source's last 100.
    EXPECT_EQ(session->clips().sourceRange(clip(id), {100, 200}), (FrameRange{1000, 1100}));

    // Keeping the start of a reversed clip means keeping the end of its source, so the offset
    // jumps from 100 to 1000.
    session->clips().cropClip(id, {100, 200});
    EXPECT_EQ(clip(id).start, 100);
    EXPECT_EQ(clip(id).sourceOffset, 1000);
    EXPECT_EQ(clip(id).length, 100);
    EXPECT_EQ(labels().back(), "Trim Clip");

    const std::size_t before = steps();
    // The clip already spans exactly this range, and the next one does not touch it.
    session->clips().cropClip(id, {100, 200});
    session->clips().cropClip(id, {5000, 6000});
    EXPECT_EQ(steps(), before) << "an unchanged or disjoint crop makes no step";
}

TEST_F(ClipSoundTest, SplittingAroundARange) {
    struct Case {
        FrameRange around;
        std::vector<FrameRange> pieces;
        // One step for each cut that falls inside the clip, so a range reaching past an edge makes
        // one fewer.
        std::size_t steps;
    };
    const Case cases[] = {
        {{200, 500}, {{0, 200}, {200, 500}, {500, 1000}}, 2},
        {{500, 2000}, {{0, 500}, {500, 1000}}, 1},
        {{0, 1000}, {{0, 1000}}, 0},
    };
    std::int64_t at = 0;
    for (const auto& c : cases) {
        const std::string id = place(sine(440, 0.5, 0.5, "split" + std::to_string(at) + ".wav"), at);
        // Shortens the half-second clip to 1000 frames, so the ranges in the table can be small
        // offsets from its start.
        session->clips().cropClip(id, {at, at + 1000});
        const std::size_t before = steps();
        session->clips().splitClip(id, {at + c.around.start, at + c.around.end});
        EXPECT_EQ(steps() - before, c.steps);
        std::vector<FrameRange> pieces;
        // Pieces of earlier cases are still in the project, so only those starting inside this
        // case's 1000 frames count. Their positions are made relative to compare with the table.
        for (const auto& piece : session->state().audioClips.notes())
            if (piece.start >= at && piece.start < at + 1000) pieces.push_back({piece.start - at, piece.start + piece.length - at});
        // Sorted by start, so the comparison does not depend on the order the project lists its
        // clips in.
        std::sort(pieces.begin(), pieces.end(), [](auto a, auto b) { return a.start < b.start; });
        EXPECT_EQ(pieces, c.pieces) << c.around.start << ".." << c.around.end;
        EXPECT_EQ(clip(id).start, at) << "the first piece keeps the clip's id";
        if (c.steps > 0) {
            EXPECT_EQ(labels().back(), "Split Clip");
        }
        at += 480000;
    }
}

TEST_F(ClipSoundTest, TempoOfASelectionFromAClickTrack) {
    const std::string id = place(clickTrack(120, 8.0));
    const auto tempo = session->clips().detectTempo(clip(id), {0, 8 * 48000});
    ASSERT_TRUE(tempo.has_value()) << noticeText();
    EXPECT_NEAR(tempo->bpm, 120.0, 1.0);
    // The result is already rounded to hundredths: rounding it again must change nothing.
    EXPECT_EQ(tempo->bpm, std::round(tempo->bpm * 100) / 100);
    EXPECT_TRUE(session->clips().knownTempos().empty()) << "a selection's tempo is not remembered";

    const std::string silent = place(write("quiet.wav", 96000, [](std::uint32_t) { return 0.0; }), 48000 * 20);
    // The clip sits at 20 seconds and lasts two, so the range from 20 to 22 seconds covers it
    // fully; silence gives no tempo and a notice.
    EXPECT_FALSE(session->clips().detectTempo(clip(silent), {48000 * 20, 48000 * 22}).has_value());
    EXPECT_EQ(noticeText(), "Couldn't find a steady tempo in that selection");
}

} // namespace
