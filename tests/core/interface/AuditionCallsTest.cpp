// The library's audition bus through the public header: frames written by the caller are
// mixed into the device's output after the song, at the audition's level, and never into
// an export. The scripted device renders only the blocks a test pumps.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "tests/core/adapters/TempFolder.h"
#include "tests/core/interface/ClipFixture.h"

namespace {

// Helpers that return a value use EXPECT, since a gtest ASSERT can only leave a void function.
// After a failed start a test therefore goes on with whatever number it got.
class AuditionCalls : public EngineHandle {
protected:
    std::uint64_t start() {
        std::uint64_t number = 0;
        EXPECT_EQ(quorl_project_audition_start(project.get(), &number, &result), QUORL_STATUS_OK) << result.message;
        return number;
    }
    // `frames` stereo frames of (left, right), the file position advancing one per frame.
    std::uint32_t write(std::uint64_t number, std::uint32_t frames, float left, float right, bool last = false) {
        // The position passed on is that of the end of this write, not its start. `written` counts
        // the frames offered, not those taken, so after a short or refused write the position runs
        // ahead of what is queued.
        std::vector<float> stereo;
        for (std::uint32_t i = 0; i < frames; ++i) stereo.insert(stereo.end(), {left, right});
        written += frames;
        return quorl_project_audition_write(project.get(), number, stereo.data(), frames, double(written), last);
    }
    quorl_audition_reading reading() {
        quorl_audition_reading out{};
        EXPECT_EQ(quorl_project_read_audition(project.get(), &out), QUORL_STATUS_OK);
        return out;
    }
    // The next block as the device heard it.
    std::pair<std::vector<float>, std::vector<float>> pump(std::uint32_t frames = 512) {
        // Cleared first so that index 0 is this block's first frame. The samples are returned by
        // value, so a block a test holds on to survives the next pump.
        device->clearRecording();
        EXPECT_TRUE(device->pump(frames).has_value());
        return {device->recordedLeft(), device->recordedRight()};
    }

    // The engine started and past its 64-frame fade-in.
    void run() {
        startEngine();
        // These 64 frames count as rendered, so a test that reads `rendered` has to add them.
        pump(64);
    }

    std::uint64_t written = 0;
};

TEST_F(AuditionCalls, MixesItsFramesIntoTheOutputAtItsLevelAndEndsAfterThem) {
    device->setLatencyFrames(300);
    run();
    EXPECT_EQ(quorl_project_set_audition_level(project.get(), 0.5f, &result), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Audition level set");
    const std::uint64_t number = start();
    EXPECT_STREQ(result.message, "Audition started");
    EXPECT_GT(number, 0u);
    ASSERT_EQ(write(number, 700, 0.5f, -0.25f, true), 700u);
    EXPECT_EQ(reading().queued, 700u);

    const auto [left, right] = pump();
    // Level times sample: 0.5 x 0.5 = 0.25 on the left and 0.5 x -0.25 = -0.125 on the right.
    EXPECT_FLOAT_EQ(left[0], 0.25f);
    EXPECT_FLOAT_EQ(right[511], -0.125f);
    quorl_audition_reading now = reading();
    EXPECT_EQ(now.number, number);
    // The write ended at position 700 and 700 - 512 = 188 frames still wait, so playback has
    // reached 700 - 188 = 512.
    EXPECT_DOUBLE_EQ(now.file_frames, 512.0);
    EXPECT_EQ(now.queued, 188u);
    EXPECT_EQ(now.rendered, 64u + 512u);
    EXPECT_EQ(now.running, 1);

    // The level applies from the next block.
    ASSERT_EQ(quorl_project_set_audition_level(project.get(), 1.0f, &result), QUORL_STATUS_OK);
    const auto [tail, unused] = pump();
    // Index 187 is frame 512 + 187 = 699, the last of the 700, now at full level.
    EXPECT_FLOAT_EQ(tail[187], 0.5f);
    EXPECT_FLOAT_EQ(tail[188], 0.0f); // past the sound: the song's own silence
    // Played back once its last frame and the device's latency (300 frames) have passed:
    // 700 + 300 = 1000 frames, within the second block's 1024.
    EXPECT_EQ(reading().played_back, number);
    // The block ran on to frame 1024, but the position stops where the audition's own frames
    // ended.
    EXPECT_DOUBLE_EQ(reading().file_frames, 700.0);
}

TEST_F(AuditionCalls, ANewAuditionOrAStopSilencesTheFramesBefore) {
    run();
    const std::uint64_t first = start();
    // Nothing is pumped before the second start, so all 2000 frames are still waiting when it
    // takes over. Any left over would sound at 0.8 instead of the 0.2 expected below.
    ASSERT_EQ(write(first, 2000, 1.0f, 1.0f), 2000u);
    const std::uint64_t second = start();
    EXPECT_GT(second, first);
    EXPECT_EQ(write(first, 100, 1.0f, 1.0f), 0u); // the first no longer plays
    ASSERT_EQ(write(second, 600, 0.25f, 0.25f), 600u);
    const auto [left, right] = pump();
    for (const float sample : left) ASSERT_FLOAT_EQ(sample, 0.25f * 0.8f); // 0.8 until set
    // 600 - 512 = 88: the first audition's frames are gone from the count as well.
    EXPECT_EQ(reading().queued, 88u);

    ASSERT_EQ(quorl_project_audio_preview_stop(project.get(), &result), QUORL_STATUS_OK);
    startEngine();
    ASSERT_EQ(quorl_project_audition_stop(project.get(), &result), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Audition stopped");
    EXPECT_EQ(write(second, 100, 1.0f, 1.0f), 0u);
    // The restarted engine fades in over the first 64 frames. Were the 88 queued frames still to
    // play, the last 24 would sound past the fade.
    const auto [quiet, alsoQuiet] = pump();
    for (const float sample : quiet) ASSERT_EQ(sample, 0.0f);
    EXPECT_EQ(reading().queued, 0u);
    EXPECT_EQ(reading().number, 0u);
    EXPECT_EQ(reading().played_back, 0u); // a stopped audition is never played back
}

TEST_F(AuditionCalls, TheQueueTakesWhatFitsAndTheRestOnceBlocksPlay) {
    startEngine();
    const std::uint64_t number = start();
    // The queue holds 16384 frames. A longer write is cut short, not refused, and offering the
    // other 3616 again is left to the caller.
    EXPECT_EQ(write(number, 20000, 0.1f, 0.1f), 16384u);
    EXPECT_EQ(write(number, 100, 0.1f, 0.1f), 0u);
    pump();
    // One block freed 512 places, so 512 of these 1000 go in and the queue is full again.
    EXPECT_EQ(write(number, 1000, 0.1f, 0.1f), 512u);
    EXPECT_EQ(reading().queued, 16384u);
}

TEST_F(AuditionCalls, KeepsTheOutputAwakeWhileItPlaysEvenWhenSilent) {
    startEngine();
    // Level 0 and zero samples leave nothing to hear, so it is the audition itself that must keep
    // the output awake.
    ASSERT_EQ(quorl_project_set_audition_level(project.get(), 0.0f, &result), QUORL_STATUS_OK);
    const std::uint64_t number = start();
    // Past the second of silence after which an idle output may rest.
    for (int block = 0; block < 120; ++block) {
        // Each round puts in the 512 frames the next block takes, so the queue neither runs dry
        // nor fills. 120 rounds are 61440 frames, 1.28 seconds at 48 kHz.
        write(number, 512, 0.0f, 0.0f);
        pump();
    }
    EXPECT_EQ(quorl_project_output_quiet(project.get()), 0);
    ASSERT_EQ(quorl_project_audition_stop(project.get(), &result), QUORL_STATUS_OK);
    for (int block = 0; block < 120; ++block) pump();
    EXPECT_EQ(quorl_project_output_quiet(project.get()), 1);
}

TEST_F(AuditionCalls, ArgumentsAreCheckedFirst) {
    // Set to 7 so that the 0 expected below shows a failed start overwriting it.
    std::uint64_t number = 7;
    EXPECT_EQ(quorl_project_audition_start(project.get(), &number, &result), QUORL_STATUS_UNAVAILABLE);
    EXPECT_STREQ(result.message, "Audio engine is not running");
    EXPECT_EQ(number, 0u);
    startEngine();
    EXPECT_EQ(quorl_project_audition_start(nullptr, &number, &result), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "Valid project and number are required");
    EXPECT_EQ(quorl_project_audition_start(project.get(), nullptr, &result), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(quorl_project_audition_stop(nullptr, &result), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "Valid project is required");
    EXPECT_EQ(quorl_project_read_audition(nullptr, nullptr), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(quorl_project_read_audition(project.get(), nullptr), QUORL_STATUS_INVALID_ARGUMENT);

    // NaN compares false with either bound, so a plain "below 0 or above 1" check would let it
    // through. The bounds themselves are valid: other tests set 0.0 and 1.0.
    for (const float level : {std::nanf(""), std::numeric_limits<float>::infinity(), -0.01f, 1.01f}) {
        EXPECT_EQ(quorl_project_set_audition_level(project.get(), level, &result), QUORL_STATUS_INVALID_ARGUMENT)
            << level;
        EXPECT_STREQ(result.message, "Valid project and a 0-1 level are required");
    }
    EXPECT_EQ(quorl_project_set_audition_level(nullptr, 0.5f, &result), QUORL_STATUS_INVALID_ARGUMENT);

    const std::uint64_t playing = start();
    const float frames[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    // Each case differs in one argument from the write accepted at the end of the test, so its
    // refusal can be put down to that argument. The call fills in no result; 0 frames taken is the
    // sign of refusal.
    struct WriteCase {
        quorl_project* project;
        std::uint64_t number;
        const float* frames;
        double position;
    };
    for (const WriteCase& c : {WriteCase{nullptr, playing, frames, 2.0}, WriteCase{project.get(), playing, nullptr, 2.0},
                               WriteCase{project.get(), playing, frames, std::nan("")},
                               WriteCase{project.get(), playing, frames, -1.0},
                               WriteCase{project.get(), playing, frames, std::numeric_limits<double>::infinity()},
                               WriteCase{project.get(), playing + 1, frames, 2.0}, WriteCase{project.get(), 0, frames, 2.0}})
        EXPECT_EQ(quorl_project_audition_write(c.project, c.number, c.frames, 2, c.position, 0), 0u) << c.position;
    EXPECT_EQ(reading().queued, 0u);
    // Accepted after seven refusals, so none of them ended the audition.
    EXPECT_EQ(quorl_project_audition_write(project.get(), playing, frames, 2, 2.0, 0), 2u);
}

// A loud audition queued while the song exports: the file is the same as without it, and the
// export takes none of its frames.
class AuditionExport : public ClipFixture {
protected:
    // The clip names its source by id, so the source is added first. Its 48000 frames are twice
    // the exported range, so the clip lasts to the end of the file.
    void SetUp() override {
        ClipFixture::SetUp();
        addSource("audio-asset-1", sine(48000, 441.0, 0.5, true));
        add(clip("audio-region-1", "audio-asset-1", 0, 0, 48000));
    }
    std::string exportTo(const std::string& name) {
        // `mix_path` points into this string, which stays alive until the export has ended and the
        // file is read.
        const std::string path = (folder / name).string();
        quorl_export_options options{};
        options.size = 80;
        options.end_frame = 24000;
        options.file_type = 1;
        options.bit_depth = 24;
        options.sample_rate = 48000;
        options.mix_path = path.c_str();
        EXPECT_EQ(quorl_project_export_start(project.get(), &options, &result), QUORL_STATUS_OK) << result.message;
        quorl_export_progress progress{};
        progress.size = sizeof progress;
        do {
            EXPECT_EQ(quorl_project_export_progress(project.get(), &progress, &result), QUORL_STATUS_OK);
            std::this_thread::yield();
        } while (progress.state == 1);
        EXPECT_EQ(progress.state, 2u) << result.message;
        // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty
        // string, which the test's size check catches.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    quorl::testing::TempFolder folder;
};

TEST_F(AuditionExport, IsInNoExport) {
    // The engine runs during both exports, so the queued audition is what differs between them.
    startEngine();
    const std::string without = exportTo("without.wav");
    std::uint64_t number = 0;
    ASSERT_EQ(quorl_project_audition_start(project.get(), &number, &result), QUORL_STATUS_OK);
    const std::vector<float> loud(2 * 8000, 0.9f);
    ASSERT_EQ(quorl_project_audition_write(project.get(), number, loud.data(), 8000, 8000.0, 0), 8000u);
    const std::string with = exportTo("with.wav");
    // 24-bit stereo takes 6 bytes a frame, so 24000 frames are 144000 bytes, and the header makes
    // the file larger still. Without this check two empty files would pass as equal.
    ASSERT_GT(without.size(), 24000u * 6);
    EXPECT_TRUE(with == without);
    quorl_audition_reading reading{};
    ASSERT_EQ(quorl_project_read_audition(project.get(), &reading), QUORL_STATUS_OK);
    // No block is pumped here, so a lower count would mean that the export took frames.
    EXPECT_EQ(reading.queued, 8000u);
    EXPECT_EQ(reading.number, number);
}

} // namespace
