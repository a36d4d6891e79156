/*
 * Edits a clip's audio through quorl_project_edit_region_audio and compares the outcome with the
 * same buffer operation applied directly to a copy of the source. The fixture puts one clip "c"
 * over one source "src"; run() sends a change, and the tests then look at the project state, the
 * decoded samples and the written file. A successful edit writes a new file and switches the clip
 * to a new source, so "src" stays available for comparison. Two tables drive the accepted
 * operations and the refusals, and the remaining tests cover undo, window arithmetic, warped
 * clips, source numbering and failures around the write.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/edit/AudioEdits.h"
#include "core/edit/NoiseReduction.h"
#include "core/interface/Publish.h"
#include "tests/core/adapters/TempFolder.h"
#include "tests/core/interface/ClipFixture.h"
#include "tests/core/interface/InterfaceFixture.h"
#include "tests/core/media/ExportTool.h"

namespace {

using namespace quorl::domain;
namespace edit = quorl::edit;
using quorl::testing::kNaN;

// A tenth of a second at 48 kHz, and also the length of the fixture's clip, so source frames and
// clip frames coincide until a test changes the window.
constexpr std::uint64_t kFrames = 4800;

// A stereo source of 4800 frames: a 440 Hz tone with a DC offset, silent from frame 4000.
quorl::timeline::AudioAsset toneWithSilence() {
    quorl::timeline::AudioAsset asset;
    asset.sampleRate = 48000.0;
    for (std::uint64_t i = 0; i < kFrames; ++i) {
        // The offset gives DC removal something to remove, and the silent tail gives normalizing a
        // range with no peak to scale.
        const float v = i < 4000 ? static_cast<float>(0.1 + 0.4 * std::sin(2.0 * M_PI * 440.0 * i / 48000.0)) : 0.0f;
        asset.left.push_back(v);
        // The right channel is half the left, so swapped or mixed channels would show in the
        // comparisons.
        asset.right.push_back(v * 0.5f);
    }
    return asset;
}

class AudioEditCalls : public ClipFixture {
protected:
    void SetUp() override {
        ClipFixture::SetUp();
        // The source goes in before the clip that refers to it.
        addSource("src", toneWithSilence());
        add(clip("c", "src", 0, 0, kFrames));
    }

    // The largest 64-bit value as base stands for the current revision; a test passes another base
    // to be stale on purpose. Each call gets a new key from the counter, so that a second edit in
    // one test is not taken for a replay of the first.
    quorl_status run(const quorl_audio_edit& change, const std::string& name = "edit.wav",
                     std::uint64_t base = ~std::uint64_t{0}) {
        // Remembered so that a test can ask afterwards whether the file exists, also when the call
        // was refused.
        file = folder / ("made/" + name);
        return quorl_project_edit_region_audio(project.get(), base == ~std::uint64_t{0} ? revision() : base, "c",
                                               &change, file.c_str(), ("edit-" + std::to_string(++keys)).c_str(),
                                               &result);
    }

    static quorl_audio_edit op(std::uint8_t operation, std::uint64_t start, std::uint64_t end, double amount = 0.0) {
        // Value-initialised, so the curve and the noise range are zero unless a test sets them.
        quorl_audio_edit change{};
        change.operation = operation;
        change.start = start;
        change.end = end;
        change.amount = amount;
        return change;
    }

    // Returns a copy, which the expected operation may change without touching the engine's
    // samples.
    edit::Buffer original() {
        const auto* source = project->engine.assetSamples(EntityId("src"));
        return {source->left, source->right};
    }
    const quorl::timeline::AudioAsset* samplesOfClip() {
        // Looks the source up through the clip's present assetId, so it follows the switch to a
        // new source and the way back on undo.
        return project->engine.assetSamples(region(state(), "c").assetId);
    }

    quorl::testing::TempFolder folder;
    std::filesystem::path file;
};

// One accepted edit: expected changes a copy of the source in place into what the call must
// produce.
struct BufferCase {
    const char* name;
    quorl_audio_edit change;
    std::function<void(edit::Buffer&)> expected;
};

class EditsMatchTheBufferOperations : public AudioEditCalls, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(EditsMatchTheBufferOperations, AndTheWrittenFileIsAFloatWavFfprobeReads) {
    // Counted before the edit, so that the difference shows how many undo steps it added.
    const std::uint64_t steps = quorl_project_history_count(project.get());
    ASSERT_EQ(run(GetParam().change), QUORL_STATUS_OK) << result.message;
    edit::Buffer expected = original();
    GetParam().expected(expected);

    const auto* edited = samplesOfClip();
    ASSERT_NE(edited, nullptr);
    // Exact float equality is intended: both sides run the same operation on the same samples, and
    // a 32-bit float file stores them without rounding.
    EXPECT_EQ(edited->left, expected.left);
    EXPECT_EQ(edited->right, expected.right);
    EXPECT_EQ(quorl_project_history_count(project.get()), steps + 1) << "import and switch are one step";

    const auto source = *state().assets.find(region(state(), "c").assetId);
    EXPECT_EQ(source.path, std::filesystem::absolute(file).string());
    EXPECT_EQ(source.channels, 2u);
    // The length comes from the expected buffer because some operations change it: deleting 100 to
    // 900 leaves 4000 frames, and inserting one gives 4801.
    EXPECT_EQ(source.frameCount, expected.frames());
    // Comes after the sample and state checks, so those still count on a machine without ffprobe.
    if (!quorl::testing::runCapturing({"ffprobe", "-version"}).exited) GTEST_SKIP() << "ffprobe is not installed";
    const auto probed = quorl::testing::probe(file);
    EXPECT_EQ(probed.at("codec_name"), "pcm_f32le");
    EXPECT_EQ(probed.at("sample_rate"), "48000");
    EXPECT_EQ(probed.at("channels"), "2");
    // For WAV the time base is one sample, so duration_ts is the frame count.
    EXPECT_EQ(probed.at("duration_ts"), std::to_string(expected.frames()));
}

quorl_audio_edit withCurve(quorl_audio_edit change, std::uint8_t curve) {
    change.curve = curve;
    return change;
}

quorl_audio_edit withNoise(quorl_audio_edit change, std::uint64_t from, std::uint64_t to) {
    change.noise_start = from;
    change.noise_end = to;
    return change;
}

constexpr double kRate = 48000.0;

// The first number of each change selects the operation, 0 to 9 in the order of the rows. The
// fade-out asks for an end of 99999 and is expected to stop at the source's end, 4800.
INSTANTIATE_TEST_SUITE_P(
    Operations, EditsMatchTheBufferOperations,
    ::testing::Values(
        BufferCase{"Silence", {0, 100, 900, 0, 0, 0, 0}, [](edit::Buffer& b) { edit::silence(b, 100, 900, kRate); }},
        BufferCase{"Delete", {1, 100, 900, 0, 0, 0, 0}, [](edit::Buffer& b) { edit::erase(b, 100, 900, kRate); }},
        // 0.5 rounds away from zero to one frame.
        BufferCase{"InsertHalfAFrame", {2, 100, 0, 0.5, 0, 0, 0},
                   [](edit::Buffer& b) { edit::insertSilence(b, 100, 1, kRate); }},
        BufferCase{"FadeInSmooth", withCurve({3, 0, 2000, 0, 0, 0, 0}, 1),
                   [](edit::Buffer& b) { edit::fadeIn(b, 0, 2000, edit::Curve::smooth); }},
        // Curves above 3 fade like 3.
        BufferCase{"FadeOutCurveSeven", withCurve({4, 1000, 99999, 0, 0, 0, 0}, 7),
                   [](edit::Buffer& b) { edit::fadeOut(b, 1000, kFrames, edit::Curve::slow); }},
        BufferCase{"GainPlus48", {5, 200, 3000, 48.0, 0, 0, 0},
                   [](edit::Buffer& b) { edit::gain(b, 200, 3000, 48.0, kRate); }},
        BufferCase{"Normalize", {6, 0, 4000, -1.0, 0, 0, 0},
                   [](edit::Buffer& b) { edit::normalize(b, 0, 4000, -1.0, kRate); }},
        BufferCase{"Reverse", {7, 10, 3000, 0, 0, 0, 0}, [](edit::Buffer& b) { edit::reverse(b, 10, 3000, kRate); }},
        BufferCase{"RemoveDcIgnoresTheRange", {8, 4799, 4799, 0, 0, 0, 0},
                   [](edit::Buffer& b) { edit::removeDC(b, kRate); }},
        BufferCase{"ReduceNoise", withNoise({9, 0, 4000, 48.0, 0, 0, 0}, 0, 2048),
                   [](edit::Buffer& b) {
                       // The noise profile is an argument, so it is learned from the untouched
                       // samples before the reduction starts to change them. Its 2048 frames are
                       // the shortest sample accepted; the refusals below use 2047.
                       edit::reduceNoise(b, 0, 4000, edit::learnNoise(b, 0, 2048), 48.0, kRate);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    quorl_audio_edit change;
    quorl_status status;
    const char* message;
};

class AudioEditRefusals : public AudioEditCalls, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(AudioEditRefusals, WriteNothingAndChangeNothing) {
    // Both the revision and the number of decoded sources are noted first, so that a change to
    // either would show.
    const std::uint64_t before = revision();
    const std::size_t sources = project->engine.importedRuntimes.size();
    EXPECT_EQ(run(GetParam().change), GetParam().status);
    EXPECT_STREQ(result.message, GetParam().message);
    // A refusal still reports the current revision, which a caller can use as the base of its next
    // try.
    EXPECT_EQ(result.revision, before);
    EXPECT_EQ(revision(), before);
    EXPECT_EQ(project->engine.importedRuntimes.size(), sources);
    // These refusals come before the write, unlike a stale revision, which is found after it.
    EXPECT_FALSE(std::filesystem::exists(file));
}

// Most rows sit just outside a limit. 0.4 frames rounds to none, while 0.5 is accepted above; ten
// minutes are 600 * 48000 = 28800000 frames, so one more is refused. The NaN rows matter because
// comparisons such as below or above are false for NaN, and a check built on them alone would let
// it through.
INSTANTIATE_TEST_SUITE_P(
    Checks, AudioEditRefusals,
    ::testing::Values(
        RefusalCase{"StartAtTheEnd", {0, kFrames, kFrames + 10, 0, 0, 0, 0}, 1, "The range is empty"},
        RefusalCase{"DeleteAll", {1, 0, kFrames, 0, 0, 0, 0}, 1, "That would delete all of it"},
        RefusalCase{"InsertTooLittle", {2, 0, 0, 0.4, 0, 0, 0}, 1, "Silence from a sample to ten minutes"},
        RefusalCase{"InsertTooMuch", {2, 0, 0, 28800001.0, 0, 0, 0}, 1, "Silence from a sample to ten minutes"},
        RefusalCase{"InsertNan", {2, 0, 0, kNaN, 0, 0, 0}, 1, "Silence from a sample to ten minutes"},
        RefusalCase{"GainTooHigh", {5, 0, 100, 48.5, 0, 0, 0}, 1, "Gain is -48 to +48 dB"},
        RefusalCase{"GainNan", {5, 0, 100, kNaN, 0, 0, 0}, 1, "Gain is -48 to +48 dB"},
        RefusalCase{"NormalizeAboveZero", {6, 0, 100, 0.1, 0, 0, 0}, 1, "Normalize to -48 to 0 dBFS"},
        RefusalCase{"NormalizeSilence", {6, 4100, 4800, -1.0, 0, 0, 0}, 3, "That part is silent"},
        RefusalCase{"NoiseSampleShort", {9, 0, 100, 10.0, 0, 0, 2047}, 1,
                    "The noise sample is too short (at least 43 ms)"},
        RefusalCase{"NoiseAmountZero", {9, 0, 100, 0.0, 0, 0, 2048}, 1, "Reduce the noise by up to 48 dB"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioEditCalls, UndoGivesTheClipItsOldSourceAndTheFileStays) {
    ASSERT_EQ(run(op(5, 0, 100, -6.0)), QUORL_STATUS_OK) << result.message;
    EXPECT_EQ(region(state(), "c").assetId, EntityId("audio-asset-1"));
    ASSERT_EQ(quorl_project_undo(project.get(), &result), QUORL_STATUS_OK) << result.message;
    EXPECT_EQ(region(state(), "c").assetId, EntityId("src"));
    // Undo takes the new source out of the state together with the switch, since both belong to
    // one step.
    EXPECT_EQ(state().assets.find(EntityId("audio-asset-1")), nullptr);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(samplesOfClip()->left, original().left);
}

TEST_F(AudioEditCalls, DeleteAndInsertMoveTheWindowFadesAndPitchEdits) {
    AudioRegion c = region(state(), "c");
    c.sourceOffset = 1000;
    c.length = 2000;  // source 1000 .. 3000
    c.fadeIn = 500;
    c.fadeOut = 500;
    // The four edits meet the cut from 1300 to 2600 in different ways: before it, across its
    // start, inside it and after it.
    c.pitchEdits = {{1000, 1200, 60.0, 1.0, 0.0, 1.0, 0},
                    {1200, 1400, 60.0, 1.0, 0.0, 1.0, 0},
                    {2000, 2500, 60.0, 1.0, 0.0, 1.0, 0},
                    {2900, 3000, 60.0, 1.0, 0.0, 1.0, 0}};
    apply(UpdateAudioRegion{c});

    // Delete 1300 .. 2600: the end 3000 moves to 1700, the fade-out shrinks to what is left.
    ASSERT_EQ(run(op(1, 1300, 2600), "cut.wav"), QUORL_STATUS_OK) << result.message;
    AudioRegion cut = region(state(), "c");
    EXPECT_EQ(cut.sourceOffset, 1000u);
    // The end at 1700 less the offset of 1000.
    EXPECT_EQ(cut.length, 700u);
    EXPECT_EQ(cut.fadeIn, 500u);
    // The fade-in keeps its 500 frames and the fade-out takes the rest, 700 - 500 = 200, so that
    // the two don't overlap.
    EXPECT_EQ(cut.fadeOut, 200u);
    ASSERT_EQ(cut.pitchEdits.size(), 3u);  // the one inside the cut is gone
    EXPECT_EQ(cut.pitchEdits[1].start, 1200u);
    // The edit from 1200 to 1400 loses the part inside the cut and ends at 1300.
    EXPECT_EQ(cut.pitchEdits[1].end, 1300u);
    // The last edit moves down by the 1300 deleted frames, 2900 to 1600 and 3000 to 1700, and
    // keeps its shift.
    EXPECT_EQ(cut.pitchEdits[2].start, 1600u);
    EXPECT_EQ(cut.pitchEdits[2].end, 1700u);
    EXPECT_EQ(cut.pitchEdits[2].shift, 1.0);

    // Insert 500 frames exactly at the clip's offset: the silence opens the clip, and the
    // edit that begins there grows instead of moving.
    ASSERT_EQ(run(op(2, 1000, 0, 500.0), "insert.wav"), QUORL_STATUS_OK) << result.message;
    AudioRegion grown = region(state(), "c");
    EXPECT_EQ(grown.sourceOffset, 1000u);
    EXPECT_EQ(grown.length, 1200u);
    EXPECT_EQ(grown.pitchEdits[0].start, 1000u);
    // The edit from 1000 to 1200 gains the 500 inserted frames; the next one starts at 1200 and
    // moves to 1700.
    EXPECT_EQ(grown.pitchEdits[0].end, 1700u);
    EXPECT_EQ(grown.pitchEdits[1].start, 1700u);
    EXPECT_EQ(samplesOfClip()->frames(), kFrames - 1300 + 500);

    // Deleting over the whole window leaves one frame at the cut and no pitch edits.
    ASSERT_EQ(run(op(1, 900, 2300), "all.wav"), QUORL_STATUS_OK) << result.message;
    AudioRegion tiny = region(state(), "c");
    // The cut from 900 to 2300 covers the window from 1000 to 2200. The offset falls back to the
    // start of the cut, and the length stops at one frame because a clip is not left empty.
    EXPECT_EQ(tiny.sourceOffset, 900u);
    EXPECT_EQ(tiny.length, 1u);
    EXPECT_TRUE(tiny.pitchEdits.empty());
}

TEST_F(AudioEditCalls, WarpedClipsAreNotCutButTakeGain) {
    AudioRegion c = region(state(), "c");
    c.warpMarkers = {{0, 0.0}, {4800, 192.0}};
    apply(UpdateAudioRegion{c});
    // Delete and insert shift the frames that the markers refer to. Gain leaves every frame in its
    // place, so the same clip accepts it.
    EXPECT_EQ(run(op(1, 0, 100)), QUORL_STATUS_CONFLICT);
    EXPECT_STREQ(result.message, "Unwarp the clip first to cut or insert (its markers pin the recording's moments)");
    EXPECT_EQ(run(op(2, 0, 0, 10.0)), QUORL_STATUS_CONFLICT);
    EXPECT_EQ(run(op(5, 0, 100, 3.0)), QUORL_STATUS_OK) << result.message;
    EXPECT_EQ(region(state(), "c").warpMarkers.size(), 2u);
}

TEST_F(AudioEditCalls, NewSourcesAreNumberedFromTheCounterSkippingIdsInUse) {
    project->identifierSequence = 5;
    ASSERT_EQ(run(op(5, 0, 100, 1.0), "a.wav"), QUORL_STATUS_OK) << result.message;
    EXPECT_EQ(region(state(), "c").assetId, EntityId("audio-asset-5"));
    ASSERT_EQ(run(op(5, 0, 100, 1.0), "b.wav"), QUORL_STATUS_OK) << result.message;
    EXPECT_EQ(region(state(), "c").assetId, EntityId("audio-asset-6"));

    // An id the state holds is skipped, and so is one whose audio the handle decoded for
    // another history state (here: undone), which would otherwise play that audio.
    addSource("audio-asset-7", toneWithSilence());
    ASSERT_EQ(quorl_project_undo(project.get(), &result), QUORL_STATUS_OK);  // undoes the import
    ASSERT_EQ(run(op(5, 0, 100, 1.0), "c.wav"), QUORL_STATUS_OK) << result.message;
    // 7 is passed over although undo has removed it from the state, because its decoded samples
    // are still held under that id.
    EXPECT_EQ(region(state(), "c").assetId, EntityId("audio-asset-8"));
    // The counter ends one past the id just given, having moved from 5 over 6, 7 and 8.
    EXPECT_EQ(project->identifierSequence, 9u);
}

TEST_F(AudioEditCalls, AStaleRevisionLeavesTheFileAndAddsNoSource) {
    const std::uint64_t current = revision();
    const std::size_t sources = project->engine.importedRuntimes.size();
    EXPECT_EQ(run(op(5, 0, 100, 1.0), "stale.wav", current - 1), QUORL_STATUS_CONFLICT);
    // The revision is compared only after the audio has been written, so the file remains, but its
    // samples are not kept as a source.
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(project->engine.importedRuntimes.size(), sources);
    EXPECT_EQ(revision(), current);
    EXPECT_EQ(region(state(), "c").assetId, EntityId("src"));
}

TEST_F(AudioEditCalls, AnUnwritablePathIs8WithTheWritersMessage) {
    // An ordinary file stands where the target path needs a folder. The write therefore fails
    // whatever rights the test runs with, which a read-only folder would not ensure for root.
    const std::filesystem::path blocker = folder / "plain";
    quorl::testing::writeFile(blocker, "x");
    const quorl_audio_edit change = op(5, 0, 100, 1.0);
    const std::string target = (blocker / "x.wav").string();
    // Called directly because run() builds its paths under the "made" folder.
    EXPECT_EQ(quorl_project_edit_region_audio(project.get(), revision(), "c", &change, target.c_str(), "k", &result),
              QUORL_STATUS_INTERNAL);
    EXPECT_EQ(std::string(result.message), "Couldn't write " + target);
}

} // namespace
