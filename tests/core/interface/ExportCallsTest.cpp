/*
 * Runs real exports through the C interface and checks the answers, the files written and the
 * state of the engine afterwards. A test changes the prepared options, starts the export and polls
 * its progress until it leaves the running state. The job holds the engine from the start until a
 * progress call collects the finished result, even when its thread is already done. The files are
 * then read back by separate tools, so an error shared by the writer and its own reader would
 * still show.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/core/adapters/TempFolder.h"
#include "tests/core/interface/ClipFixture.h"
#include "tests/core/media/ExportTool.h"
#include "tests/core/tags/TagFixtures.h"

namespace {

namespace fs = std::filesystem;

class ExportCalls : public ClipFixture {
protected:
    void SetUp() override {
        // The base set-up comes first, because the source, clip and track below are added to the
        // project it prepares.
        ClipFixture::SetUp();
        addSource("audio-asset-1", sine(96000, 441.0, 0.5, true));
        add(clip("audio-region-1", "audio-asset-1", 0, 0, 96000));
        // This track gets no clip. It serves as a second valid stem id and as the track that one
        // option case deletes.
        addTrack("u");
        mix = (folder / "mix.wav").string();
        // The size tells the call how much of the record it may read; tests lower it to show that
        // later fields are then ignored.
        options.size = sizeof options;
        options.start_frame = 0;
        // One second at 48 kHz, half of the 96000-frame clip, so the sound does not end inside the
        // exported range.
        options.end_frame = 48000;
        options.file_type = 1;
        options.bit_depth = 24;
        options.sample_rate = 48000;
        // The options hold a bare pointer into the string, so mix must not be changed or destroyed
        // while they are in use.
        options.mix_path = mix.c_str();
        options.target_lufs = -14.0;
        options.ceiling_db = -1.0;
    }

    // Polls until the export leaves the running state. The export renders at most a few
    // hundred blocks here; the bound only keeps a broken export from polling for ever.
    quorl_export_progress finish(std::string* message = nullptr) {
        quorl_export_progress p{};
        p.size = sizeof p;
        quorl_result polled{};
        for (std::uint64_t polls = 0; polls < 200000000; ++polls) {
            // An EXPECT and not an ASSERT, because the ASSERT macros return without a value and
            // this method returns one.
            EXPECT_EQ(quorl_project_export_progress(project.get(), &p, &polled), QUORL_STATUS_OK);
            // State 1 is the running state. The call that first reports another state also
            // collects the export and gives the engine back.
            if (p.state != 1) break;
            std::this_thread::yield();
        }
        if (message) *message = polled.message;
        return p;
    }

    quorl_status start() { return quorl_project_export_start(project.get(), &options, &result); }

    quorl::testing::TempFolder folder;
    std::string mix;
    quorl_export_options options{};
};

TEST_F(ExportCalls, OptionChecksAnswerInOrder) {
    const char* ids[] = {"t", "gone"};
    const char* paths[] = {"/tmp/a.wav", "/tmp/b.wav"};
    const char* empty[] = {""};
    const char* keyless[] = {nullptr};
    quorl_metadata_entry badEntry{"", nullptr, 0};
    const char* both[] = {"t", "u"};
    const char* onMix[] = {mix.c_str()};
    const std::string stem = (folder / "stem.wav").string();
    // The same file as stem, written with a detour. The folder "sub" is never created, so the two
    // are seen to be equal only if the paths themselves are normalised.
    const std::string stemAgain = (folder / "sub" / ".." / "stem.wav").string();
    const char* twice[] = {stem.c_str(), stemAgain.c_str()};
    struct Case {
        const char* name;
        std::function<void(quorl_export_options&)> change;
        quorl_status status;
        std::string message;
    };
    // Cases with two faults fix the order of the checks: an empty range together with type 9 must
    // report the range. With a size of 80 the bad normalizing mode is not read, so the complaint
    // is about the sample rate of 1 instead. Keep the order of the cases, since one of them
    // changes the project.
    const std::vector<Case> cases = {
        {"short record", [](auto& o) { o.size = 79; }, 1, "Project and export options are required"},
        {"empty range beats the type", [](auto& o) { o.end_frame = 0; o.file_type = 9; }, 1, "The export range is empty"},
        {"bad type", [](auto& o) { o.file_type = 5; }, 1, "Export as WAV, AIFF, AAC or MP3"},
        {"tail too long", [](auto& o) { o.tail_seconds = 60.5; }, 1, "The tail must be 0 to 60 seconds"},
        {"tail not a number", [](auto& o) { o.tail_seconds = NAN; }, 1, "The tail must be 0 to 60 seconds"},
        {"normalizing mode", [](auto& o) { o.normalize = 3; }, 1, "Unknown normalizing"},
        {"target not a number", [](auto& o) { o.normalize = 2; o.target_lufs = NAN; }, 1,
         "Loudness target -40 to 0 LUFS, ceiling -12 to 0 dB"},
        {"ceiling above 0", [](auto& o) { o.normalize = 1; o.ceiling_db = 0.5; }, 1,
         "Loudness target -40 to 0 LUFS, ceiling -12 to 0 dB"},
        {"normalizing unread below 116 bytes", [](auto& o) { o.size = 80; o.normalize = 9; o.sample_rate = 1; }, 1,
         "Bit depth must be 16, 24 or 32 and the rate 44.1, 48, 88.2 or 96 kHz"},
        {"AAC rate", [](auto& o) { o.file_type = 3; o.sample_rate = 96000; }, 1, "AAC needs 44.1 or 48 kHz and 64-320 kbps"},
        {"AAC bit rate", [](auto& o) { o.file_type = 3; o.bit_rate_kbps = 32; }, 1,
         "AAC needs 44.1 or 48 kHz and 64-320 kbps"},
        {"WAV depth", [](auto& o) { o.bit_depth = 8; }, 1,
         "Bit depth must be 16, 24 or 32 and the rate 44.1, 48, 88.2 or 96 kHz"},
        {"empty mix path", [](auto& o) { o.mix_path = ""; }, 1, "The mix path is invalid"},
        {"stem arrays", [&](auto& o) { o.stem_count = 1; o.stem_paths = paths; }, 1, "Stems need track IDs and paths"},
        {"stem without path", [&](auto& o) { o.stem_count = 1; o.stem_track_ids = ids; o.stem_paths = empty; }, 1,
         "Every stem needs a track and a path"},
        {"stem without id", [&](auto& o) { o.stem_count = 1; o.stem_track_ids = keyless; o.stem_paths = paths; }, 1,
         "Every stem needs a track and a path"},
        {"unknown stem track", [&](auto& o) { o.stem_count = 2; o.stem_track_ids = ids; o.stem_paths = paths; }, 6,
         "No such track: gone"},
        {"stem on the mixdown", [&](auto& o) { o.stem_count = 1; o.stem_track_ids = ids; o.stem_paths = onMix; }, 1,
         "The mixdown and the stems need different file names"},
        {"two stems on one file spelled two ways", [&](auto& o) {
             // Without a mixdown, the two stems are the only files that can collide.
             o.mix_path = nullptr; o.stem_count = 2; o.stem_track_ids = both; o.stem_paths = twice;
         }, 1, "The mixdown and the stems need different file names"},
        {"deleted stem track", [&](auto& o) {
             // This really deletes "u" from the shared project, so the case that uses both tracks
             // has to come before it.
             const char* removed[] = {"u"};
             quorl_result r{};
             ASSERT_EQ(quorl_project_remove_tracks(project.get(), revision(), removed, 1, "remove-u", &r), 0);
             // Static because the options keep a pointer to this array after the lambda has
             // returned; the array of removed ids is needed only during its own call.
             static const char* uid[] = {"u"};
             o.stem_count = 1; o.stem_track_ids = uid; o.stem_paths = paths;
         }, 6, "No such track: u"},
        {"nothing to write", [](auto& o) { o.mix_path = nullptr; }, 1, "Choose a mixdown, stems, or both"},
        {"metadata entries missing", [](auto& o) { o.embed_metadata = 1; o.metadata_count = 1; }, 1,
         "Each metadata field needs a key and its values"},
        {"metadata key empty", [&](auto& o) { o.embed_metadata = 1; o.metadata = &badEntry; o.metadata_count = 1; }, 1,
         "Each metadata field needs a key and its values"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy of the valid options, so its fault does not leak into
        // the next one.
        quorl_export_options o = options;
        c.change(o);
        // Cleared so that a message left by the case before cannot satisfy the comparison.
        result = {};
        EXPECT_EQ(quorl_project_export_start(project.get(), &o, &result), c.status);
        EXPECT_EQ(std::string(result.message), c.message);
        EXPECT_FALSE(project->exportRunning());
    }
    // No refused export may have created a file, not even an empty one.
    EXPECT_TRUE(fs::is_empty(folder.path()));
    EXPECT_EQ(quorl_project_export_start(nullptr, &options, &result), 1u);
    EXPECT_EQ(quorl_project_export_cancel(project.get(), &result), 6u);
    EXPECT_STREQ(result.message, "No export is running");
}

TEST_F(ExportCalls, ExportOwnsTheEngineUntilCollected) {
    startEngine();
    ASSERT_EQ(quorl_project_set_metronome(project.get(), 1, 0.5f, &result), 0u);
    ASSERT_EQ(quorl_project_set_loop(project.get(), 1, 0, 96000, &result), 0u);
    ASSERT_EQ(quorl_project_transport_seek(project.get(), 30000, &result), 0u);
    ASSERT_EQ(quorl_project_transport_play(project.get(), &result), 0u);
    // Four blocks of 256 frames after the seek to 30000 take the transport to 31024, the position
    // that must be found again after the export.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(device->pump(256).has_value());
    quorl_transport_reading before{};
    ASSERT_EQ(quorl_project_read_latest_transport(project.get(), &before), 0u);
    ASSERT_EQ(before.playing, 1);
    options.size = 80;  // bit rate 256, no normalising, no tags
    ASSERT_EQ(start(), QUORL_STATUS_OK) << result.message;
    EXPECT_STREQ(result.message, "Export started");
    EXPECT_EQ(result.revision, revision());
    // The output engine was running and is stopped for the export; the metronome is silenced so
    // that its click stays out of the mix.
    EXPECT_FALSE(project->engine.outputEngine->running());
    EXPECT_FALSE(project->engine.metronome.enabled());
    // Finished or not, the job owns the engine until a progress call collects it.
    for (auto call : {quorl_project_engine_start, quorl_project_audio_preview_stop, quorl_project_transport_play}) {
        EXPECT_EQ(call(project.get(), &result), QUORL_STATUS_UNAVAILABLE);
        EXPECT_STREQ(result.message, "Exporting");
    }
    // A second start has its own message, unlike the transport and engine calls above.
    EXPECT_EQ(start(), QUORL_STATUS_UNAVAILABLE);
    EXPECT_STREQ(result.message, "An export is already running");
    ASSERT_EQ(quorl_project_set_metronome(project.get(), 0, 0.5f, &result), 0u);  // kept for the end
    // The range check still applies during an export: 8191 frames are refused, and the 8192 that
    // follow replace the loop of 96000 set earlier.
    ASSERT_EQ(quorl_project_set_loop(project.get(), 1, 0, 8191, &result), 1u);
    ASSERT_EQ(quorl_project_set_loop(project.get(), 1, 0, 8192, &result), 0u);

    // A record too small for the first fields gets nothing.
    quorl_export_progress tiny{};
    tiny.size = 23;
    // An arbitrary value that shows whether the call wrote to the record although it refused it.
    tiny.state = 77;
    EXPECT_EQ(quorl_project_export_progress(project.get(), &tiny, &result), 1u);
    EXPECT_EQ(tiny.state, 77);

    std::string message;
    const quorl_export_progress done = finish(&message);
    EXPECT_EQ(done.state, 2);
    EXPECT_EQ(done.progress, 1.0);
    // Exactly the length of the range, from frame 0 to 48000, as no tail was asked for.
    EXPECT_EQ(done.frames, 48000u);
    EXPECT_EQ(message, "Exported");
    // The output engine runs again because it did before the export. The metronome was on then,
    // but the call made during the export wins, so it stays off.
    EXPECT_TRUE(project->engine.outputEngine->running());
    EXPECT_FALSE(project->engine.metronome.enabled());
    EXPECT_FALSE(project->exporting.load());
    // Once the result has been collected there is no job left to cancel.
    EXPECT_EQ(quorl_project_export_cancel(project.get(), &result), 6u);
    // Stopped where it stood, with the loop set during the export.
    ASSERT_TRUE(device->pump(256).has_value());
    quorl_transport_reading after{};
    ASSERT_EQ(quorl_project_read_latest_transport(project.get(), &after), 0u);
    EXPECT_EQ(after.playing, 0);
    // The pumped block does not move the position because the transport is stopped. It also stays
    // outside the new loop of 0 to 8192 and is not pulled into it.
    EXPECT_EQ(after.position_frames, before.position_frames);
    EXPECT_EQ(after.loop_start, 0u);
    EXPECT_EQ(after.loop_end, 8192u);

    const auto probed = quorl::testing::probe(mix);
    EXPECT_EQ(probed.at("codec_name"), "pcm_s24le");
    EXPECT_EQ(probed.at("channels"), "2");
    EXPECT_EQ(probed.at("sample_rate"), "48000");
    // Counted in samples, so this is an exact length check: 48000 frames and not one more.
    EXPECT_EQ(probed.at("duration_ts"), "48000");

    // The next export starts once the last one is collected; a cancel that comes after its
    // thread finished changes nothing in the outcome.
    EXPECT_EQ(start(), QUORL_STATUS_OK) << result.message;
    while (!project->exportJob->done.load()) std::this_thread::yield();
    // Still accepted, because the job exists until it is collected even though its thread has
    // finished.
    EXPECT_EQ(quorl_project_export_cancel(project.get(), &result), 0u);
    EXPECT_STREQ(result.message, "Cancelling export");
    EXPECT_EQ(finish().state, 2);
}

TEST_F(ExportCalls, FormatsReadBackByOutsideTools) {
    struct Case {
        std::uint8_t type;
        std::uint8_t depth;
        std::uint32_t rate;
        const char* file;
        const char* format;
        const char* codec;
        // The format the probing tool decodes to, which can be wider than the one stored.
        const char* sampleFormat;
    };
    // 24-bit samples probe as s32 because the tool has no 24-bit sample format and holds them in
    // 32 bits. The compressed type passes a depth of 0, which shows that the depth is not checked
    // for it.
    std::vector<Case> cases = {
        {1, 16, 44100, "a.wav", "wav", "pcm_s16le", "s16"},
        {2, 24, 48000, "a.aiff", "aiff", "pcm_s24be", "s32"},
        {1, 32, 96000, "b.wav", "wav", "pcm_f32le", "flt"},
        {3, 0, 44100, "a.m4a", "mov,mp4,m4a,3gp,3g2,mj2", "aac", "fltp"},
    };
    // MP3 is not available everywhere, so its case is added only where the interface offers it.
    if (quorl_export_file_type_available(4)) cases.push_back({4, 0, 48000, "a.mp3", "mp3", "mp3", "fltp"});
    EXPECT_EQ(quorl_export_file_type_available(1), 1);
    // 0 and 5 lie just outside the known types 1 to 4 and must answer 0.
    EXPECT_EQ(quorl_export_file_type_available(0), 0);
    EXPECT_EQ(quorl_export_file_type_available(5), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = (folder / c.file).string();
        options.file_type = c.type;
        options.bit_depth = c.depth;
        options.sample_rate = c.rate;
        // The path belongs to this turn of the loop and outlives the export, because finish
        // returns before the turn ends.
        options.mix_path = path.c_str();
        ASSERT_EQ(start(), QUORL_STATUS_OK) << result.message;
        ASSERT_EQ(finish().state, 2);
        const auto probed = quorl::testing::probe(path);
        EXPECT_EQ(probed.at("format_name"), c.format);
        EXPECT_EQ(probed.at("codec_name"), c.codec);
        EXPECT_EQ(probed.at("sample_fmt"), c.sampleFormat);
        EXPECT_EQ(probed.at("channels"), "2");
        EXPECT_EQ(probed.at("sample_rate"), std::to_string(c.rate));
        // The length in seconds must stay at one whatever the output rate. The tolerance leaves
        // room for lossy formats, which work in whole blocks: 1024 samples of AAC at 44100 Hz are
        // about 0.023 s.
        EXPECT_NEAR(std::strtod(probed.at("duration").c_str(), nullptr), 1.0, 0.06);
    }
}

TEST_F(ExportCalls, NormalisedAndTaggedMixdownAndStem) {
    const char* ids[] = {"t"};
    const std::string stem = (folder / "stem.wav").string();
    const char* paths[] = {stem.c_str()};
    const char* title[] = {"Override"};
    quorl_metadata_entry entries[] = {{"title", title, 1}};
    options.stem_count = 1;
    options.stem_track_ids = ids;
    options.stem_paths = paths;
    options.normalize = 2;
    // Replaces the prepared target of -14, so a result near -20 cannot come from the default.
    options.target_lufs = -20.0;
    options.embed_metadata = 1;
    // Differs from the title entry on purpose: the entry has to win over the song name.
    options.song_name = "Fallback";
    options.metadata = entries;
    options.metadata_count = 1;
    ASSERT_EQ(start(), QUORL_STATUS_OK) << result.message;
    std::string message;
    const quorl_export_progress done = finish(&message);
    ASSERT_EQ(done.state, 2) << message;
    // The reported loudness is the one before the gain: a mix measured at -9 LUFS needs -11 dB to
    // reach -20.
    EXPECT_NEAR(done.lufs + done.gain_db, -20.0, 0.05);
    const auto outside = quorl::testing::ebur128(mix);
    ASSERT_TRUE(outside.has_value());
    EXPECT_NEAR(outside->lufs, -20.0, 0.1);
    // Measured by a separate tool on the finished file. True peak is estimated between samples, so
    // two meters may differ a little, hence the wider tolerance than for loudness.
    EXPECT_NEAR(outside->truePeakDb, done.true_peak_db + done.gain_db, 0.3);
    // The intermediate file beside the mixdown must be gone once the export is done.
    EXPECT_FALSE(fs::exists(mix + ".normalizing.wav"));

    const auto tags = quorl::tags::testing::mutagenTags(mix);
    EXPECT_EQ(tags.at("TIT2"), "Override");
    ASSERT_TRUE(tags.count("TXXX:REPLAYGAIN_TRACK_GAIN"));
    // The track gain is relative to -18 LUFS, so a file at -20 carries about +2 dB. It has to
    // describe the normalised file, not the mix before the gain.
    EXPECT_NEAR(std::strtod(tags.at("TXXX:REPLAYGAIN_TRACK_GAIN").c_str(), nullptr), -18.0 - outside->lufs, 0.1);
    // A stem carries the same title with its track's name in brackets, so the files of one export
    // can be told apart.
    EXPECT_EQ(quorl::tags::testing::mutagenTags(stem).at("TIT2"), "Override (Track t)");
}

TEST_F(ExportCalls, AnUnrenderableWarpedClipStopsTheExport) {
    // Every render slot of the store taken: the clip's render cannot be installed.
    for (std::uint32_t i = 0; i < 1024; ++i) {
        // Built anew in each turn because install takes it by move.
        quorl::timeline::AudioAsset filler;
        filler.sampleRate = 48000.0;
        filler.left.assign(16, 0.0f);
        // An id of 0 means that the store had no room, so all 1024 must be accepted for it to be
        // full.
        ASSERT_NE(project->engine.assetStore.install(std::move(filler)), 0u);
    }
    auto warped = clip("audio-region-2", "audio-asset-1", 48000, 0, 24000);
    // The transposition is what makes this clip need a render of its own; the clip from the set-up
    // has none. It is set before the clip is added to the project.
    warped.transpose = 3.0;
    add(warped);
    // The failure is reported by the start call itself, so no job is left to poll and no mix file
    // has been opened. The message names the clip that needs attention.
    EXPECT_EQ(start(), QUORL_STATUS_UNAVAILABLE);
    EXPECT_STREQ(result.message, "A warped clip could not be rendered: audio-region-2");
    EXPECT_FALSE(project->exportRunning());
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

} // namespace
