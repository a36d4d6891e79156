// Export jobs: the options a job crosses as, the engine's refusals, and whole exports run
// to their end by polling, read back with ffprobe.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tests/core/media/ExportTool.h"
#include "tests/core/media/MediaTool.h"
#include "tests/studio/model/engine/LiveEngineFixture.h"

namespace {

using quorl::studio::Engine;
using quorl::studio::ExportSettings;
using Kind = quorl::studio::EngineError::Kind;

// Neither a mixdown nor stems are set, so a job can't start until the test adds one. The depth and
// rate are among those the engine accepts, which leaves the test's own change as the only possible
// fault.
Engine::ExportJob jobOf(std::int64_t start, std::int64_t end) {
    Engine::ExportJob job;
    job.range = {start, end};
    job.bitDepth = 24;
    job.sampleRate = 48000;
    return job;
}

// Conversion clamps and never refuses: a bit depth of 300 becomes 255 here, while startExport
// turns the same value down.
TEST(EngineExportOptions, ClampEveryFieldToTheEnginesWidth) {
    auto job = jobOf(-100, 48000);
    job.bitDepth = 300;
    job.sampleRate = -1;
    job.bitRate = -5;
    job.tailSeconds = 2.5;
    job.untilSilent = true;
    job.fileType = ExportSettings::FileType::mp3;
    job.normalize = ExportSettings::Normalize::loudness;
    job.metadataOverrides = {{"title", {"A"}}, {"artist", {"B", "C"}}};
    auto options = Engine::exportOptions(job);
    // Refers into the object that `options` holds, so all checks through it come before `options`
    // is assigned again below.
    const auto& o = options->options;
    EXPECT_EQ(o.size, 152u);
    // A start of -100 clamps to 0 and the end stays, so the range shrinks and isn't shifted.
    EXPECT_EQ(o.start_frame, 0u);
    EXPECT_EQ(o.end_frame, 48000u);
    EXPECT_EQ(o.bit_depth, 255);
    EXPECT_EQ(o.sample_rate, 0u);
    EXPECT_EQ(o.bit_rate_kbps, 0u);
    EXPECT_EQ(o.file_type, 4);
    EXPECT_EQ(o.normalize, 2);
    EXPECT_EQ(o.until_silent, 1);
    EXPECT_EQ(o.tail_seconds, 2.5);
    EXPECT_EQ(o.mix_path, nullptr) << "no mixdown";
    EXPECT_EQ(o.stem_count, 0u);
    ASSERT_NE(o.stem_pre_fader, nullptr) << "one byte even without stems";
    EXPECT_EQ(o.stem_pre_fader[0], 0);
    EXPECT_NE(o.stem_track_ids, nullptr);
    EXPECT_EQ(o.metadata_count, 2u);

    struct Bound {
        std::int64_t in;
        std::uint32_t out;
    };
    // The last two bounds test the top of 32 bits. 4294967295 still fits, and 2 to the power of 40
    // must stop there too; a plain cast would keep its low 32 bits and give 0.
    for (const Bound b : {Bound{-1, 0}, Bound{0, 0}, Bound{44100, 44100}, Bound{4294967295, 4294967295u},
                          Bound{std::int64_t{1} << 40, 4294967295u}}) {
        job.sampleRate = job.bitRate = b.in;
        options = Engine::exportOptions(job);
        EXPECT_EQ(options->options.sample_rate, b.out) << b.in;
        EXPECT_EQ(options->options.bit_rate_kbps, b.out) << b.in;
    }
    // MP3 was checked as 4 above, so these three complete the codes.
    for (const auto& [type, code] : {std::pair{ExportSettings::FileType::wav, 1}, std::pair{ExportSettings::FileType::aiff, 2},
                                    std::pair{ExportSettings::FileType::m4a, 3}}) {
        job.fileType = type;
        EXPECT_EQ(Engine::exportOptions(job)->options.file_type, code);
    }
    // The lower end of the clamp, after 300 tested the upper one.
    job.bitDepth = -8;
    job.mixURL = "/tmp/mix.wav";
    job.stems = {{"a", "/tmp/a.wav"}, {"b", "/tmp/b.wav"}};
    job.stemsPreFader = true;
    options = Engine::exportOptions(job);
    EXPECT_EQ(options->options.bit_depth, 0);
    EXPECT_STREQ(options->options.mix_path, "/tmp/mix.wav");
    ASSERT_EQ(options->options.stem_count, 2u);
    // Ids, paths and flags are parallel arrays, so index 1 must name the second stem in each of
    // them. The job's single pre-fader choice is repeated for every stem.
    EXPECT_STREQ(options->options.stem_track_ids[1], "b");
    EXPECT_STREQ(options->options.stem_paths[1], "/tmp/b.wav");
    EXPECT_EQ(options->options.stem_pre_fader[0], 1);
    EXPECT_EQ(options->options.stem_pre_fader[1], 1);
}

class EngineExport : public LiveEngineFixture {
protected:
    // Polls until the job has left `running`, for at most ten seconds.
    Engine::ExportState finish() {
        // When the wait runs out, the last state read is returned, still running. The caller's
        // comparison then fails and the test doesn't hang.
        Engine::ExportState state = engine->exportState();
        waitUntil([&] {
            state = engine->exportState();
            return !std::holds_alternative<Engine::ExportRunning>(state);
        });
        return state;
    }
};

TEST_F(EngineExport, RefusalsNameTheFaultAndStartNothing) {
    addTrack("t");
    EXPECT_EQ(engine->exportState(), Engine::ExportState{Engine::ExportIdle{}});
    const auto mix = folder / "mix.wav";
    // Each case spoils one thing in a job that could otherwise start, so the error must come from
    // that change.
    struct Case {
        const char* name;
        std::function<void(Engine::ExportJob&)> change;
        Kind kind;
        const char* message;
    };
    // A range of -200 to -100 counts as empty because nothing of it remains once both ends are
    // clamped to 0. The values that aren't numbers have cases of their own because every ordered
    // comparison with one is false, so a test for "below 0 or above 60" would let them through.
    const Case cases[] = {
        {"empty range", [](auto& j) { j.range = {48000, 48000}; }, Kind::invalid, "The export range is empty"},
        {"range before the start", [](auto& j) { j.range = {-200, -100}; }, Kind::invalid, "The export range is empty"},
        {"nothing chosen", [](auto& j) { j.mixURL.reset(); }, Kind::invalid, "Choose a mixdown, stems, or both"},
        {"bit depth 300", [](auto& j) { j.bitDepth = 300; }, Kind::invalid,
         "Bit depth must be 16, 24 or 32 and the rate 44.1, 48, 88.2 or 96 kHz"},
        {"tail", [](auto& j) { j.tailSeconds = 61; }, Kind::invalid, "The tail must be 0 to 60 seconds"},
        {"tail not a number", [](auto& j) { j.tailSeconds = std::nan(""); }, Kind::invalid,
         "The tail must be 0 to 60 seconds"},
        {"loudness not a number",
         [](auto& j) {
             // Loudness has to be switched on here, so that the target being tested is one the job
             // would use.
             j.normalize = ExportSettings::Normalize::loudness;
             j.targetLufs = std::nan("");
         },
         Kind::invalid, "Loudness target -40 to 0 LUFS, ceiling -12 to 0 dB"},
        {"unknown stem", [&](auto& j) { j.stems = {{"nowhere", folder / "s.wav"}}; }, Kind::notFound,
         "No such track: nowhere"},
    };
    for (const auto& c : cases) {
        auto job = jobOf(0, 48000);
        job.mixURL = mix;
        c.change(job);
        const auto started = engine->startExport(job);
        ASSERT_FALSE(started.ok()) << c.name;
        EXPECT_EQ(started.error(), (quorl::studio::EngineError{c.kind, c.message})) << c.name;
    }
    // Checked after all the cases: no refusal may leave a state behind or create the output file.
    EXPECT_EQ(engine->exportState(), Engine::ExportState{Engine::ExportIdle{}});
    EXPECT_FALSE(std::filesystem::exists(mix));
}

TEST_F(EngineExport, MixdownAndTwoStemsRunToTheEndAndHandTheTransportBack) {
    if (!quorl::testing::haveTool("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed";
    addTrack("a");
    addTrack("b");
    import(writeTone("a.wav", 96000, 0.5f, 440.0), "a");
    import(writeTone("b.wav", 96000, 0.25f, 660.0), "b");
    // Counted after the tracks and imports, whose commits are history entries of their own.
    const auto entries = engine->history().size();

    // The range begins before the song and is clamped to 0, so 48000 frames are expected in the
    // result and in each file, not 48100.
    auto job = jobOf(-100, 48000);
    job.mixURL = folder / "mix.wav";
    job.stems = {{"a", folder / "a-stem.wav"}, {"b", folder / "b-stem.wav"}};
    job.normalize = ExportSettings::Normalize::loudness;
    job.targetLufs = -16.0;
    job.ceilingDb = -1.0;
    job.bitDepth = 16;
    job.embedMetadata = true;
    job.songName = "Song";
    job.metadataOverrides = {{"artist", {"Someone"}}};
    const auto started = engine->startExport(job);
    ASSERT_TRUE(started.ok()) << started.error().message;
    // Sent before any poll has seen the first job end, so the engine must still count that one as
    // active.
    EXPECT_FALSE(engine->startExport(job).ok()) << "one export at a time";

    const auto state = finish();
    const auto* finished = std::get_if<Engine::ExportFinished>(&state);
    ASSERT_NE(finished, nullptr) << state.index();
    EXPECT_EQ(finished->frames, 48000);
    ASSERT_TRUE(finished->loudness);
    EXPECT_NE(finished->loudness->gainDb, 0.0);
    // Reading the outcome doesn't use it up, so polling again after the end is harmless to the
    // caller.
    EXPECT_EQ(engine->exportState(), state) << "a later poll repeats the outcome";

    for (const auto& file : {folder / "mix.wav", folder / "a-stem.wav", folder / "b-stem.wav"}) {
        const auto probed = quorl::testing::probe(file);
        ASSERT_FALSE(probed.empty()) << file;
        EXPECT_EQ(probed.at("codec_name"), "pcm_s16le") << file;
        EXPECT_EQ(probed.at("sample_rate"), "48000") << file;
        // For PCM in a WAV file the time base is one sample, so this is the length in frames: one
        // second at 48000 Hz.
        EXPECT_EQ(probed.at("duration_ts"), "48000") << file;
    }
    // Without a measurement this check is passed over. With one, the mix must lie within 1 LU of
    // the target of -16.
    if (const auto measured = quorl::testing::ebur128(folder / "mix.wav")) {
        EXPECT_NEAR(measured->lufs, -16.0, 1.0);
    }
    EXPECT_EQ(engine->history().size(), entries) << "an export makes no history entry";

    // The transport is the studio's again, and a new job can start.
    quorl_result result{};
    // Playing works only once the export has let go of the transport, so this would fail if the
    // finished job still held it.
    EXPECT_EQ(quorl_project_transport_play(engine->handle(), &result), QUORL_STATUS_OK) << result.message;
    EXPECT_EQ(quorl_project_transport_stop(engine->handle(), &result), QUORL_STATUS_OK) << result.message;
    // A tenth of a second without normalising, so the outcome must carry no loudness figures, not
    // even those of the first job.
    auto plain = jobOf(0, 4800);
    plain.mixURL = folder / "short.wav";
    ASSERT_TRUE(engine->startExport(plain).ok());
    const auto second = finish();
    ASSERT_TRUE(std::holds_alternative<Engine::ExportFinished>(second));
    EXPECT_EQ(std::get<Engine::ExportFinished>(second).frames, 4800);
    EXPECT_EQ(std::get<Engine::ExportFinished>(second).loudness, std::nullopt) << "nothing was normalised";
}

TEST_F(EngineExport, ACancelOnTheHandleEndsInTheCancelledState) {
    addTrack("a");
    import(writeTone("a.wav", 96000, 0.5f), "a");
    // Ten minutes of range over a two-second tone, long enough that the cancel arrives while the
    // job is still running.
    auto job = jobOf(0, 48000 * 600);
    job.mixURL = folder / "long.wav";
    ASSERT_TRUE(engine->startExport(job).ok());
    quorl_result result{};
    // Success here means only that the request was taken. The job ends later, so the test polls
    // for its final state and only then looks for a leftover file.
    ASSERT_EQ(quorl_project_export_cancel(engine->handle(), &result), QUORL_STATUS_OK) << result.message;
    EXPECT_EQ(finish(), Engine::ExportState{Engine::ExportCancelled{}});
    EXPECT_FALSE(std::filesystem::exists(folder / "long.wav"));
}

} // namespace
