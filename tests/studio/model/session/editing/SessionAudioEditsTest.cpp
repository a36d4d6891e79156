/*
 * Edits the audio of placed clips and checks both the project and the folder the results are
 * written to. An accepted edit renders a new file beside the session's takes, points the clip at a
 * new source and adds a labelled step; a refused one leaves a notice and the folder as it was. The
 * noise tests depend on order, because a print is learned from one clip and then used by
 * reductions of that same clip. Names for edited files are tested on bare clip values, without
 * rendering anything.
 */
#include "tests/studio/model/session/editing/ClipAudioFixture.h"

using quorl::studio::AudioClip;
using quorl::studio::Engine;
using quorl::studio::FrameRange;
using quorl::studio::NoiseSample;
namespace fs = std::filesystem;

namespace {

class AudioEditsTest : public ClipAudioFixture {
protected:
    // The folder is derived from a take's path, so the tests follow wherever the session puts its
    // recordings.
    fs::path takes() const { return session->transport().takeURL(std::nullopt).parent_path(); }
    // The error code makes a folder that does not exist yet read as empty instead of throwing.
    // Names are sorted because directory order is unspecified and two listings are compared as a
    // whole.
    std::vector<std::string> filesInTakes() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(takes(), error)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The folder is created first, since opening a stream does not create it. The content is
    // irrelevant here: the name only has to be taken.
    void touch(const std::string& name) {
        fs::create_directories(takes());
        std::ofstream(takes() / name) << "x";
    }
    AudioClip named(const std::string& name) const {
        AudioClip clip;
        clip.name = name;
        return clip;
    }
};

TEST_F(AudioEditsTest, EditedFileNames) {
    // The colon and the slash each become a dash, while the spaces stay.
    EXPECT_EQ(session->clips().editedAudioURL(named("Vocal: take 3/b")).filename(), "Vocal- take 3-b (edit 1).wav");
    touch("Vocal (edit 1).wav");
    EXPECT_EQ(session->clips().editedAudioURL(named("Vocal (edit 1)")).filename(), "Vocal (edit 2).wav")
        << "a re-edited clip collects no suffixes";
    EXPECT_EQ(session->clips().editedAudioURL(named("Vocal")).parent_path(), takes());

    const std::string hundred(100, 'a');
    // The name is cut from 100 to 80 characters before the suffix goes on, giving 93 in all.
    EXPECT_EQ(session->clips().editedAudioURL(named(hundred)).filename(), std::string(80, 'a') + " (edit 1).wav");

    // 80 characters of four bytes each are 320 bytes: cut on a character boundary to fit 255.
    std::string wide;
    for (int i = 0; i < 100; ++i) wide += "\xF0\x9F\x8E\xB5"; // U+1F3B5
    const std::string name = session->clips().editedAudioURL(named(wide)).filename().string();
    // The suffix takes 13 of the 255 bytes, leaving 242: room for at most 60 of these four-byte
    // characters, or 240 bytes.
    EXPECT_LE(name.size(), 255u);
    const std::string suffix = " (edit 1).wav";
    // Must stop the test on failure: the subtraction below is unsigned and would wrap for a
    // shorter name, making substr throw.
    ASSERT_GT(name.size(), suffix.size());
    EXPECT_EQ(name.substr(name.size() - suffix.size()), suffix);
    EXPECT_EQ((name.size() - suffix.size()) % 4, 0u) << "no character is cut in half";
}

TEST_F(AudioEditsTest, AGainEditWritesANewSourceFileThatReadsBack) {
    const std::string id = place(sine(440, 0.25, 1.0, "Tone.wav"));
    // Copied before the edit, which gives the clip another source.
    const std::string oldSource = clip(id).sourceID;
    ASSERT_TRUE(session->clips().editClipAudio(id, {Engine::AudioEdit::Gain{6.0}}, FrameRange{0, 24000}, "Gain"))
        << noticeText();
    EXPECT_EQ(labels().back(), "Gain");
    EXPECT_NE(clip(id).sourceID, oldSource);
    const fs::path written = takes() / "Tone (edit 1).wav";
    ASSERT_TRUE(fs::exists(written));
    if (hasFFprobe()) {
        EXPECT_EQ(probe(written), "48000,1,48000");
    }

    // The next edit of the same clip takes the next number, not a longer name.
    ASSERT_TRUE(session->clips().editClipAudio(id, {Engine::AudioEdit::Delete{}}, FrameRange{0, 4800}, "Delete"));
    EXPECT_TRUE(fs::exists(takes() / "Tone (edit 2).wav"));
    if (hasFFprobe()) {
        // Deleting frames 0 to 4800 of 48000 leaves 43200, the last number of the probe; the gain
        // edit before it had kept the length.
        EXPECT_EQ(probe(takes() / "Tone (edit 2).wav"), "48000,1,43200");
    }
}

TEST_F(AudioEditsTest, ARefusedEditLeavesNoFile) {
    const std::string id = place(sine(440, 0.25, 1.0, "Tone.wav"));
    // Taken after the clip is placed, so whatever is already in the folder does not count as a
    // leftover.
    const auto before = filesInTakes();
    struct Case {
        const char* what;
        Engine::AudioEdit edit;
        // No range means the whole clip, which is what makes the delete case refuse: nothing would
        // be left.
        std::optional<FrameRange> range;
    };
    const Case cases[] = {
        {"gain too large", {Engine::AudioEdit::Gain{60.0}}, std::nullopt},
        {"delete everything", {Engine::AudioEdit::Delete{}}, std::nullopt},
        {"normalise above 0 dBFS", {Engine::AudioEdit::Normalize{3.0}}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so a message left by the previous one cannot satisfy the check
        // below.
        session->setNotice(std::nullopt);
        EXPECT_FALSE(session->clips().editClipAudio(id, c.edit, c.range, "Edit")) << c.what;
        EXPECT_NE(noticeText(), "<none>") << c.what;
        EXPECT_EQ(filesInTakes(), before) << c.what;
    }
    EXPECT_FALSE(
        session->clips().editClipAudio("clip-missing", {Engine::AudioEdit::Silence{}}, std::nullopt, "Silence"));
}

// A gain change leaves frames where they are, so the selection and the print still point at the
// same audio. Inserting silence moves later frames, so both are dropped.
TEST_F(AudioEditsTest, TimingEditsClearTheSelectionAndThisClipsNoisePrint) {
    const std::string id = place(noisyTone(2.0, "Noisy.wav"));
    session->clips().learnNoise(id, {0, 24000});
    session->clips().setClipSelection(FrameRange{100, 200});
    ASSERT_TRUE(session->clips().editClipAudio(id, {Engine::AudioEdit::Gain{-3.0}}, std::nullopt, "Gain"));
    EXPECT_TRUE(session->clips().noiseSample());
    EXPECT_TRUE(session->clips().clipSelection());

    // The start of the one-frame range marks where the silence goes in; the 4800 gives its length.
    ASSERT_TRUE(session->clips().editClipAudio(id, {Engine::AudioEdit::InsertSilence{4800}}, FrameRange{48000, 48001},
                                               "Insert Silence"));
    EXPECT_FALSE(session->clips().noiseSample());
    EXPECT_FALSE(session->clips().clipSelection());
    // Two seconds at 48 kHz are 96000 frames, so the source grows to 100800.
    EXPECT_EQ(clip(id).sourceFrames, 96000 + 4800);
}

TEST_F(AudioEditsTest, LearningAndReducingNoise) {
    const std::string a = place(noisyTone(2.0, "A.wav"));
    const std::string b = place(noisyTone(2.0, "B.wav"), 480000);

    // 50 ms at 48 kHz are 2400 frames, so 2399 is one too few and the next call, with exactly
    // 2400, is accepted.
    session->clips().learnNoise(a, {0, 2399});
    EXPECT_EQ(noticeText(), "Select at least 50 ms of noise alone");
    EXPECT_FALSE(session->clips().noiseSample());
    session->clips().learnNoise(a, {0, 2400});
    EXPECT_EQ(session->clips().noiseSample(), (NoiseSample{a, {0, 2400}}));
    session->clips().learnNoise(a, {0, 100});
    EXPECT_EQ(session->clips().noiseSample(), (NoiseSample{a, {0, 2400}})) << "a short print keeps the earlier one";
    session->clips().learnNoise(a, {0, 40000});
    EXPECT_EQ(noticeText(), "Noise learned: now select what to clean (or nothing, for the whole clip) and Reduce Noise");

    const std::size_t before = steps();
    // The print was learned from the other clip, so this one is told to learn its own first.
    session->clips().reduceNoise(b, std::nullopt, 12);
    EXPECT_EQ(noticeText(), "Select a stretch of noise alone and Learn Noise first");
    // An amount that is not a number makes no step. The count below covers this call and the
    // refused one before it.
    session->clips().reduceNoise(a, std::nullopt, std::nan(""));
    EXPECT_EQ(steps(), before);

    // The label shows 12, so the fraction is cut off; rounding would have given 13.
    session->clips().reduceNoise(a, std::nullopt, 12.7);
    ASSERT_EQ(steps(), before + 1) << noticeText();
    EXPECT_EQ(labels().back(), "Reduce Noise 12 dB");
    EXPECT_TRUE(session->clips().noiseSample()) << "the print stays for further reductions";

    // The hiss alone is quieter after the reduction; read from the new source's peaks.
    const auto peakOf = [&](const std::string& sourceID) {
        // Largest distance from zero over the peaks read, taking both the low and the high side.
        float level = 0;
        for (const auto& p : session->engine().peaks(sourceID, 2400, 256, 100))
            level = std::max({level, std::fabs(p.low), std::fabs(p.high)});
        return level;
    };
    // The other clip comes from the same generator call and was not reduced, so it serves as the
    // reference. A factor of 0.7 asks for a drop of about 3 dB.
    EXPECT_LT(peakOf(clip(a).sourceID), peakOf(clip(b).sourceID) * 0.7);
}

} // namespace
