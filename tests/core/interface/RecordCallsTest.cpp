// Recording passes through the interface: the interface take from the scripted input, routed
// takes rendered by the output engine, the stop that places them with the notes played
// meanwhile, and the refusals of both calls.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/interface/Publish.h"
#include "core/interface/record/RecordedSource.h"
#include "tests/core/interface/InterfaceFixture.h"
#include "tests/core/interface/MediaFixture.h"
#include "tests/core/media/ExportTool.h"

namespace {

using quorl::domain::EntityId;
using quorl::testing::failPublication;

// Runs a recording pass against the scripted device: begin opens it, captureInput feeds the input
// side and device->pump the output side, and stop ends it and commits. Each call writes the shared
// result, so its message and revision have to be read before the next call.
class Recording : public MediaFixture {
protected:
    void SetUp() override {
        MediaFixture::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be checked here
        // before the device is touched.
        if (IsSkipped()) return;
        // The project gets a plain pointer to an input that the device owns, so the device must
        // stay alive while the project uses it.
        project->inputDevice = &device->input();
        device->setDefaultInput(quorl::platform::AudioDeviceIdentity{"scripted", "Scripted input"});
        device->setInputFormat({48000.0, 1});
        device->setInputLatency(96, 0, 384);
    }

    // A null takePath asks for no interface take, and empty tracks for no routed ones; leaving out
    // both is refused with "Nothing to record".
    quorl_status begin(const char* takePath, std::vector<const char*> tracks = {}, std::vector<const char*> paths = {},
                       std::uint64_t start = 0, std::uint64_t countIn = 0) {
        // Kept as members so that the arrays the options point to outlive this call; the next
        // begin replaces them.
        routedTracks = std::move(tracks);
        routedPaths = std::move(paths);
        quorl_record_options options{};
        options.size = sizeof options;
        options.take_path = takePath;
        options.start_frame = start;
        options.count_in_frames = countIn;
        options.track_ids = routedTracks.empty() ? nullptr : routedTracks.data();
        options.take_paths = routedPaths.empty() ? nullptr : routedPaths.data();
        // The count comes from the tracks alone, so a caller has to pass at least as many paths as
        // tracks.
        options.routed_count = routedTracks.size();
        return quorl_project_record_begin(project.get(), &options, &result);
    }

    // The default base of all ones stands for the project's current revision. A test passes its
    // own base to provoke a conflict or to see it echoed in the result. The notes entries hold
    // pointers, so what they point to must live through the call.
    quorl_status stop(std::vector<const char*> armed, const std::vector<quorl_recorded_notes>& notes = {},
                      const char* key = "stop", std::uint64_t base = ~std::uint64_t{0}) {
        return quorl_project_record_stop_with_notes(project.get(), base == ~std::uint64_t{0} ? revision() : base,
                                                    armed.empty() ? nullptr : armed.data(), armed.size(),
                                                    notes.empty() ? nullptr : notes.data(), notes.size(), key,
                                                    &result);
    }

    // Blocks of a 440 Hz sine at half scale through the scripted input.
    void captureInput(std::uint32_t blocks, std::uint32_t frames) {
        // The phase runs on across blocks: with 4800 frames, block 1 starts at sample 4800, not at
        // 0 again. It is computed for 48000 Hz even when a test sets another device rate, which
        // does no harm as the tests count frames and don't measure pitch.
        std::vector<float> block(frames);
        for (std::uint32_t b = 0; b < blocks; ++b) {
            for (std::uint32_t i = 0; i < frames; ++i)
                block[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * double(b * frames + i) / 48000.0));
            // A failed ASSERT returns from this helper only, which is why it has to be void; the
            // calling test goes on.
            ASSERT_TRUE(device->pumpInput(block.data(), nullptr, frames).has_value());
        }
    }

    // An open capture is not enough, since it stays open after a stop, so the take writer is asked
    // whether it is recording. A pass with routed takes alone has no interface take and is
    // recognised by its list.
    bool running() const {
        return (project->inputCapture && project->inputCapture->takeWriter().recording()) ||
               !project->recording.routedTakes.empty();
    }

    // Reads the paths alone, with null for the two counters. At most 511 characters fit beside the
    // terminator, so longer text comes back cut.
    std::string report() {
        char text[512];
        quorl_project_take_report(project.get(), nullptr, nullptr, text, sizeof text);
        return text;
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    // A pass with the engine running: the input's take and a take routed into "t", both with
    // audio, still recording.
    void recordOntoT(const std::string& take, const std::string& routed) {
        // The engine has to run before begin, because a routed take is refused while its track
        // isn't playing yet.
        startEngine();
        ASSERT_EQ(begin(take.c_str(), {"t"}, {routed.c_str()}), QUORL_STATUS_OK) << result.message;
        // The two sides are fed separately: 2 x 4800 = 9600 frames reach the input, then 4 x 512 =
        // 2048 frames are rendered for the routed take.
        captureInput(2, 4800);
        for (int block = 0; block < 4; ++block) ASSERT_TRUE(device->pump(512).has_value());
    }

    std::vector<const char*> routedTracks;
    std::vector<const char*> routedPaths;
};

// The entry borrows the strings and the notes array, so both must outlive it; a temporary vector
// would leave it dangling. Fields not set here, such as start_ticks and the controller lanes, stay
// zero.
quorl_recorded_notes notesFor(const char* track, const char* clip, const char* source, std::uint64_t length,
                              const std::vector<quorl_midi_note_input>& notes) {
    quorl_recorded_notes entry{};
    entry.track_id = track;
    entry.clip_id = clip;
    entry.source_id = source;
    entry.length_ticks = length;
    entry.notes = notes.empty() ? nullptr : notes.data();
    entry.note_count = notes.size();
    return entry;
}

// One refused call with the status and exact message it must answer. The call is a closure, so a
// row can set up and restore state around it.
struct RecordRefusal {
    const char* name;
    std::function<quorl_status()> call;
    quorl_status status;
    const char* message;
};

TEST_F(Recording, BeginAndStopRefusalsLeaveNothingRecording) {
    addTrack("bus", 3);
    commit(quorl::domain::AddTrack{EntityId("ghost"), "Ghost"});  // no runtime target
    const std::string take = path("take.wav");
    const std::string routed = path("routed.wav");
    const char* seventeen[17];
    // The loop variable is a reference to the pointer, so this fills the array itself and not a
    // copy.
    for (const char*& entry : seventeen) entry = "t";

    // Builds a call whose options are valid until change spoils them, so each row fails for its
    // one altered field. The take path is captured by value, and the closure's copy backs the
    // c_str() pointer during the call.
    auto withOptions = [&](auto change) {
        return [this, change, take] {
            quorl_record_options options{};
            options.size = sizeof options;
            options.take_path = take.c_str();
            change(options);
            return quorl_project_record_begin(project.get(), &options, &result);
        };
    };
    constexpr const char* kOptions = "Project and recording options are required";
    const RecordRefusal refusals[] = {
        {"null options", [&] { return quorl_project_record_begin(project.get(), nullptr, &result); },
         QUORL_STATUS_INVALID_ARGUMENT, kOptions},
        {"short record", withOptions([](quorl_record_options& o) { o.size = 48; }), QUORL_STATUS_INVALID_ARGUMENT,
         kOptions},
        {"empty take path", withOptions([](quorl_record_options& o) { o.take_path = ""; }),
         QUORL_STATUS_INVALID_ARGUMENT, kOptions},
        {"17 routed takes",
         withOptions([&](quorl_record_options& o) {
             // Both arrays really hold 17 entries, so the count alone is what gets refused. The
             // next row is the reverse: a count of 1 with no arrays.
             o.track_ids = seventeen;
             o.take_paths = seventeen;
             o.routed_count = 17;
         }),
         QUORL_STATUS_INVALID_ARGUMENT, kOptions},
        {"routed without arrays", withOptions([](quorl_record_options& o) { o.routed_count = 1; }),
         QUORL_STATUS_INVALID_ARGUMENT, kOptions},
        {"MIDI-only pass", [&] { return begin(nullptr); }, QUORL_STATUS_INVALID_ARGUMENT, "Nothing to record"},
        {"exporting",
         [&] {
             // The job exists only for this one begin. Left in place, it would make the later rows
             // answer "Exporting" too; it has no thread, so there is nothing to join.
             project->exportJob = std::make_unique<quorl_project::ExportJob>();
             const quorl_status status = begin(take.c_str());
             project->exportJob.reset();
             return status;
         },
         QUORL_STATUS_UNAVAILABLE, "Exporting"},
        {"routed take without a track", [&] { return begin(nullptr, {""}, {routed.c_str()}); },
         QUORL_STATUS_INVALID_ARGUMENT, "Every routed take needs a track and a path"},
        {"routed take without a path", [&] { return begin(nullptr, {"t"}, {""}); }, QUORL_STATUS_INVALID_ARGUMENT,
         "Every routed take needs a track and a path"},
        {"unknown track", [&] { return begin(nullptr, {"nowhere"}, {routed.c_str()}); },
         QUORL_STATUS_INVALID_ARGUMENT, "Routed takes record onto tracks"},
        {"a bus", [&] { return begin(nullptr, {"bus"}, {routed.c_str()}); }, QUORL_STATUS_INVALID_ARGUMENT,
         "Routed takes record onto tracks"},
        {"no input device",
         [&] {
             // The device is put back before returning, since the next row needs an input for its
             // interface take.
             device->setDefaultInput(std::nullopt);
             const quorl_status status = begin(take.c_str());
             device->setDefaultInput(quorl::platform::AudioDeviceIdentity{"scripted", "Scripted input"});
             return status;
         },
         QUORL_STATUS_UNAVAILABLE, "The input device could not open. Check microphone access in system settings."},
        // The interface take started by the same call is finished again; its file stays.
        {"track not playing yet", [&] { return begin(take.c_str(), {"t", "ghost"}, {routed.c_str(), routed.c_str()}); },
         QUORL_STATUS_UNAVAILABLE, "The track isn't playing yet"},
        {"stop without a key", [&] { return stop({}, {}, ""); }, QUORL_STATUS_INVALID_ARGUMENT,
         "Project and key are required"},
        {"stop with notes missing",
         [&] { return quorl_project_record_stop_with_notes(project.get(), 0, nullptr, 0, nullptr, 1, "k", &result); },
         QUORL_STATUS_INVALID_ARGUMENT, "Project and key are required"},
        {"stop while idle", [&] { return stop({}, {}, "idle", 7); }, QUORL_STATUS_UNAVAILABLE, "Not recording"},
    };
    // Taken after the setup commits, so the comparison below covers the refusals alone.
    const std::uint64_t before = revision();
    // The rows run in order on one project. Checking after each that nothing is recording also
    // shows that the next row starts from an idle project.
    for (const RecordRefusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        EXPECT_EQ(refusal.call(), refusal.status);
        EXPECT_STREQ(result.message, refusal.message);
        EXPECT_FALSE(running());
    }
    // This holds only while the idle stop with base 7 is the last row, because every call
    // overwrites the same result.
    EXPECT_EQ(result.revision, 7u);  // "Not recording" answers with the caller's base revision
    // The begin below names this same path and succeeds, so a file left by a refused pass doesn't
    // block another try.
    EXPECT_TRUE(std::filesystem::exists(take));
    EXPECT_EQ(revision(), before);

    ASSERT_EQ(begin(take.c_str()), QUORL_STATUS_OK) << result.message;
    // The second begin must not disturb the first: the pass it was refused for can still be
    // stopped normally.
    EXPECT_EQ(begin(take.c_str()), QUORL_STATUS_UNAVAILABLE);
    EXPECT_STREQ(result.message, "Already recording");
    EXPECT_EQ(stop({}), QUORL_STATUS_OK) << result.message;
}

TEST_F(Recording, AnExportWaitsForTheRecordingPassToStop) {
    const std::string take = path("take.wav");
    ASSERT_EQ(begin(take.c_str()), QUORL_STATUS_OK) << result.message;
    quorl_export_options options{};
    options.size = sizeof options;
    options.end_frame = 48000;
    options.file_type = 1;
    EXPECT_EQ(quorl_project_export_start(project.get(), &options, &result), QUORL_STATUS_UNAVAILABLE);
    EXPECT_STREQ(result.message, "Stop recording before exporting");
    // No job may be left behind by the refusal, because an existing one makes the next begin
    // answer "Exporting".
    EXPECT_EQ(project->exportJob, nullptr);
    EXPECT_TRUE(running());
    EXPECT_EQ(stop({}), QUORL_STATUS_OK) << result.message;
}

TEST_F(Recording, TheInterfaceTakeLandsOnEveryArmedTrackPastItsLatency) {
    addTrack("u");
    // The device runs at 44100 Hz while the asset is counted at 48000. Ten blocks of 4410 frames
    // are one second, so about 48000 frames are expected after conversion, give or take 16.
    device->setInputFormat({44100.0, 1});
    const std::string take = path("voice.wav");
    ASSERT_EQ(begin(take.c_str(), {}, {}, 96000), QUORL_STATUS_OK) << result.message;
    EXPECT_STREQ(result.message, "Recording");
    captureInput(10, 4410);  // one second at the device's rate
    const std::uint64_t latency = project->inputCapture->latencyFrames();
    // With a latency of zero the offset and length checks below would hold even if it were
    // ignored.
    EXPECT_GT(latency, 0u);

    // The key becomes the end of the asset's ID, here "take-1-k1", and each region's ID ends in
    // the track's position in the armed list: 0 for "t", 1 for "u".
    ASSERT_EQ(stop({"t", "u"}, {}, "k1"), QUORL_STATUS_OK) << result.message;
    EXPECT_EQ(result.revision, revision());
    const auto s = state();
    const quorl::domain::AudioAsset* asset = s.assets.find(EntityId("take-1-k1"));
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->channels, 1u);
    EXPECT_EQ(asset->path, std::filesystem::absolute(take).string());
    EXPECT_NEAR(double(asset->frameCount), 48000.0, 16.0);
    const char* regions[] = {"take-region-1-0", "take-region-1-1"};
    const char* tracks[] = {"t", "u"};
    for (int i = 0; i < 2; ++i) {
        const quorl::domain::AudioRegion* region = s.regions.find(EntityId(regions[i]));
        ASSERT_NE(region, nullptr) << regions[i];
        EXPECT_EQ(region->trackId.value(), tracks[i]);
        EXPECT_EQ(region->start, 96000u);
        EXPECT_EQ(region->sourceOffset, latency);  // no count-in; the engine was not running
        // Offset and length together reach exactly the end of the asset. The latency is skipped in
        // the source and cut from the length, while the region still starts at the requested frame
        // 96000.
        EXPECT_EQ(region->length, asset->frameCount - latency);
    }
    EXPECT_EQ(project->ledger->commits.back().origin, "native-ui.record");
    // Both start nonzero, so the zeros below prove that the call wrote them.
    std::uint64_t lost = 1;
    std::uint8_t failed = 1;
    quorl_project_take_report(project.get(), &lost, &failed, nullptr, 0);
    EXPECT_EQ(lost, 0u);
    EXPECT_EQ(failed, 0u);
    EXPECT_EQ(report(), "");
    // The capture stays open for the level display; the next stop has nothing to end.
    EXPECT_TRUE(project->inputCapture->isOpen());
    EXPECT_EQ(stop({"t"}), QUORL_STATUS_UNAVAILABLE);
}

// Through the calls alone: the track's audio imported, a routed take of it recorded while the
// engine plays, notes played meanwhile, everything read back and undone in one step.
TEST_F(Recording, RoutedTakeAndNotesOfOnePassAreOneUndoableStep) {
    if (!quorl::testing::haveTool("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    ASSERT_EQ(import(tone("song.wav", 48000, 2, 1.0), "t"), QUORL_STATUS_OK) << result.message;
    // Placing the take, moving clips to take lanes and adding notes with their controller lane
    // must together raise this by exactly one.
    const std::uint64_t imported = revision();
    startEngine();
    const std::string routed = path("takes/t.wav");
    ASSERT_EQ(begin(nullptr, {"t"}, {routed.c_str()}, 0, 1024), QUORL_STATUS_OK) << result.message;
    for (int block = 0; block < 8; ++block) ASSERT_TRUE(device->pump(512).has_value());

    const std::vector<quorl_midi_note_input> played = {{"n1", 60, 100, 0, 480}, {"n2", 64, 90, 480, 480}};
    // The points are deliberately out of order and repeat tick 10, as a controller moved again
    // over the same stretch would send them.
    const quorl_controller_point points[] = {{10, 20, 0.0}, {10, 40, 0.0}, {5, 64, 0.0}};
    const quorl_controller_lane_input lane{1, points, 3};
    quorl_recorded_notes notes = notesFor("t", "rec-clip", "rec-notes", 1920, played);
    // The entry points at lane, which points at points, so these locals have to live until the
    // stop returns.
    notes.lanes = &lane;
    notes.lane_count = 1;
    ASSERT_EQ(stop({}, {notes}, "pass"), QUORL_STATUS_OK) << result.message;
    EXPECT_EQ(result.revision, imported + 1);

    const auto probed = quorl::testing::probe(routed);
    EXPECT_EQ(probed.at("codec_name"), "pcm_s24le");
    EXPECT_EQ(probed.at("sample_rate"), "48000");
    EXPECT_EQ(probed.at("channels"), "2");
    EXPECT_EQ(probed.at("duration_ts"), "3072");  // 8 blocks of 512 less the count-in

    // The take covers the imported clip: both are kept on take lanes, the take plays.
    const std::uint64_t regions = quorl_project_timeline_region_count(project.get());
    EXPECT_GE(regions, 3u);
    bool takeOnLane = false;
    for (std::uint64_t i = 0; i < regions; ++i) {
        quorl_region_view view{};
        ASSERT_EQ(quorl_project_timeline_region_at(project.get(), i, &view), QUORL_STATUS_OK);
        // The take's source ID carries its position among the routed takes, 0, and the stop key,
        // "pass". A take_lane above 0 is what marks a region as lying on a take lane.
        if (quorl::testing::textOf(view.source_id) == "take-2-routed-0-pass" && view.take_lane > 0) takeOnLane = true;
    }
    EXPECT_TRUE(takeOnLane);

    // The caller owns the snapshot and has to destroy it, here after the last view taken from it
    // has been read.
    quorl_snapshot* snapshot = nullptr;
    ASSERT_EQ(quorl_project_snapshot_create(project.get(), &snapshot, &result), QUORL_STATUS_OK);
    ASSERT_EQ(quorl_snapshot_midi_source_count(snapshot), 1u);
    quorl_midi_source_view source{};
    ASSERT_EQ(quorl_snapshot_midi_source_at(snapshot, 0, &source), QUORL_STATUS_OK);
    EXPECT_EQ(quorl::testing::textOf(source.id), "rec-notes");
    EXPECT_EQ(source.note_count, 2u);
    quorl_midi_note_view second{};
    ASSERT_EQ(quorl_snapshot_midi_note_at(snapshot, 0, 1, &second), QUORL_STATUS_OK);
    EXPECT_EQ(second.pitch, 64);
    EXPECT_EQ(second.start_tick, 480u);
    ASSERT_EQ(quorl_snapshot_midi_controller_count(snapshot, 0), 1u);
    EXPECT_GE(quorl_snapshot_midi_clip_count(snapshot), 1u);
    bool clipFound = false;
    // More than one clip is allowed, so the recorded one is looked for by its source and track and
    // not by position.
    for (std::uint64_t i = 0; i < quorl_snapshot_midi_clip_count(snapshot); ++i) {
        quorl_midi_clip_view clip{};
        ASSERT_EQ(quorl_snapshot_midi_clip_at(snapshot, i, &clip), QUORL_STATUS_OK);
        clipFound = clipFound || (quorl::testing::textOf(clip.source_id) == "rec-notes" &&
                                  quorl::testing::textOf(clip.track_id) == "t");
    }
    EXPECT_TRUE(clipFound);
    quorl_snapshot_destroy(snapshot);

    // A single undo has to remove all of the pass at once: one region is left, the imported clip,
    // with no MIDI and no take asset.
    ASSERT_EQ(quorl_project_undo(project.get(), &result), QUORL_STATUS_OK) << result.message;
    const auto undone = state();
    EXPECT_EQ(undone.regions.size(), 1u);
    EXPECT_TRUE(undone.midiSources.empty());
    EXPECT_TRUE(undone.midiClips.empty());
    EXPECT_EQ(undone.assets.find(EntityId("take-2-routed-0-pass")), nullptr);
}

// A bad armed id or notes entry must not cost the pass: it keeps recording until a stop
// the caller has corrected places it.
TEST_F(Recording, StopRefusesBadArmedIdsAndNotesWhileThePassKeepsRecording) {
    const std::string take = path("keep.wav");
    ASSERT_EQ(begin(take.c_str()), QUORL_STATUS_OK) << result.message;
    captureInput(4, 4800);

    // The next two lists differ from this one in a single field, the ID or the velocity. The
    // missing ID is caught by the check of the entries; the velocity of 0 passes that check and is
    // refused by the project, hence the different message.
    const std::vector<quorl_midi_note_input> good = {{"n1", 60, 100, 0, 480}};
    const std::vector<quorl_midi_note_input> unnamed = {{"", 60, 100, 0, 480}};
    const std::vector<quorl_midi_note_input> silent = {{"n1", 60, 0, 0, 480}};
    const struct {
        const char* name;
        std::vector<const char*> armed;
        std::vector<quorl_recorded_notes> notes;
        const char* message;
    } refused[] = {
        {"empty armed id", {"t", ""}, {}, "Every armed track needs an ID"},
        {"entry without a clip", {"t"}, {notesFor("t", "", "src", 960, good)},
         "Recorded notes need a track, clip, source and a nonzero length"},
        {"entry without a length", {"t"}, {notesFor("t", "c", "src", 0, good)},
         "Recorded notes need a track, clip, source and a nonzero length"},
        {"note without an id", {"t"}, {notesFor("t", "c", "src", 960, unnamed)}, "Every note needs an ID and a length"},
        {"note the project refuses", {"t"}, {notesFor("t", "c", "src", 960, silent)},
         "The recorded notes could not be added"},
    };
    for (const auto& bad : refused) {
        SCOPED_TRACE(bad.name);
        // Base 41 is not the project's revision, yet the answer is not a conflict: the arguments
        // are checked first, and the result hands back the caller's base unchanged.
        EXPECT_EQ(stop(bad.armed, bad.notes, "fix", 41), QUORL_STATUS_INVALID_ARGUMENT);
        EXPECT_STREQ(result.message, bad.message);
        EXPECT_EQ(result.revision, 41u);
        EXPECT_TRUE(running());
    }
    captureInput(1, 4800);  // still capturing after the refusals

    // Uses the same key as the refused stops, so a refusal must not use the key up.
    ASSERT_EQ(stop({"t"}, {notesFor("t", "c", "src", 960, good)}, "fix"), QUORL_STATUS_OK) << result.message;
    const auto s = state();
    const quorl::domain::AudioAsset* asset = s.assets.find(EntityId("take-1-fix"));
    ASSERT_NE(asset, nullptr);
    // Four blocks before the refusals and one after, 5 x 4800 = 24000 frames: the refused stops
    // cost no audio. The device runs at 48000 Hz here, so the count is exact.
    EXPECT_EQ(asset->frameCount, 24000u);
    EXPECT_NE(s.midiSources.find(EntityId("src")), nullptr);
    EXPECT_NE(s.midiClips.find(EntityId("c")), nullptr);
    EXPECT_NE(s.regions.find(EntityId("take-region-1-0")), nullptr);
}

// Once the pass has ended, a stop that places nothing names every take file for recovery
// and lets go of the audio it had stored for them.
TEST_F(Recording, AFailedPlacementNamesEveryTakeFileAndReleasesItsAudio) {
    const std::string take = path("voice.wav");
    const std::string routed = path("routed.wav");
    recordOntoT(take, routed);
    // Read before the stop, because the two takes are given their numbers while it runs, and the
    // checks below find them by counting on from here.
    const std::uint32_t firstNumber = project->engine.nextAssetNumber;
    const std::uint64_t before = revision();

    // A base three ahead of the project can't match. Unlike a bad argument, this ends the pass, so
    // the take files are what is left to recover.
    EXPECT_EQ(stop({"t"}, {}, "late", before + 3), QUORL_STATUS_CONFLICT);
    EXPECT_EQ(revision(), before);
    // One path per line, the interface take first and the routed take after it.
    EXPECT_EQ(report(), take + "\n" + routed);
    // The numbers are used up even though nothing was placed: from 10000, the next would be 10002.
    // The entries stay in the store under them, emptied of samples.
    ASSERT_EQ(project->engine.nextAssetNumber, firstNumber + 2);
    for (std::uint32_t number : {firstNumber, firstNumber + 1}) {
        const quorl::timeline::AudioAsset* stored = project->engine.assetStore.find(number);
        ASSERT_NE(stored, nullptr);
        EXPECT_TRUE(stored->left.empty()) << number;
    }
    // No record may link a source to one of the emptied entries.
    EXPECT_TRUE(project->engine.importedRuntimes.empty());
    EXPECT_TRUE(std::filesystem::exists(take));
    EXPECT_TRUE(std::filesystem::exists(routed));
    EXPECT_FALSE(running());
}

// A track whose take lanes are all taken is found only once the pass has ended: the stop is
// refused, yet the pass's audio stays in the project as sources, in one step that undo takes
// back, and the files are named. The notes are left for the caller to place as it can.
TEST_F(Recording, APassThatFindsItsTrackFullKeepsItsAudioAsSources) {
    ASSERT_EQ(import(tone("song.wav", 48000, 1, 1.0), "t"), QUORL_STATUS_OK) << result.message;
    // Its clip is on no take lane yet and would go to the 64th: no lane is left for the pass.
    commit(quorl::domain::ImportAudioAsset{{EntityId("older"), path("older.wav"), 48000, 1, 100}});
    quorl::domain::AudioRegion last;
    last.id = EntityId("lane-63");
    last.trackId = EntityId("t");
    last.assetId = EntityId("older");
    last.length = 100;
    last.takeLane = 63;
    commit(quorl::domain::AddAudioRegion{last});
    // The notes go to a track with free lanes, so they could have been placed; the stop still
    // leaves them out when the audio can't be.
    addTrack("keys");
    const std::string take = path("voice.wav");
    const std::string routed = path("routed.wav");
    recordOntoT(take, routed);
    const std::uint64_t before = revision();
    const auto regionsBefore = state().regions.size();

    const std::vector<quorl_midi_note_input> played = {{"n1", 60, 100, 0, 480}};
    EXPECT_EQ(stop({"t"}, {notesFor("keys", "played", "played-notes", 960, played)}, "full"),
              QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "This track already has 64 take lanes: flatten some first");
    // The status is a refusal, yet the revision has moved on by one, so a caller has to take over
    // the result's revision here even though the call failed.
    EXPECT_EQ(result.revision, before + 1);
    EXPECT_EQ(revision(), before + 1);
    EXPECT_FALSE(running());
    EXPECT_EQ(project->ledger->commits.back().origin, "native-ui.record");

    const auto s = state();
    EXPECT_EQ(s.regions.size(), regionsBefore) << "nothing was placed on a track";
    EXPECT_TRUE(s.midiSources.empty());
    EXPECT_TRUE(s.midiClips.empty());
    for (const std::string& file : {take, routed}) {
        SCOPED_TRACE(file);
        // The sources are found by path, which the project stores in absolute form, so the file
        // name is made absolute before comparing.
        const quorl::domain::AudioAsset* kept = nullptr;
        for (const quorl::domain::AudioAsset& asset : s.assets)
            if (asset.path == std::filesystem::absolute(file).string()) kept = &asset;
        ASSERT_NE(kept, nullptr);
        EXPECT_GT(kept->frameCount, 0u);
        // Its samples stay stored for the engine, as for a placed take.
        bool stored = false;
        // Follows the link the engine uses: the record leads from the source's ID to an asset
        // number, and the number to the stored samples, which must match the asset's frame count.
        for (const auto& record : project->engine.importedRuntimes)
            if (record.sourceId == kept->id) {
                const quorl::timeline::AudioAsset* audio = project->engine.assetStore.find(record.assetNumber);
                stored = audio != nullptr && audio->left.size() == kept->frameCount;
            }
        EXPECT_TRUE(stored);
    }
    EXPECT_EQ(report(), take + "\n" + routed);

    ASSERT_EQ(quorl_project_undo(project.get(), &result), QUORL_STATUS_OK) << result.message;
    // The two that remain are the imported song and "older", so one undo took back both kept
    // takes.
    EXPECT_EQ(state().assets.size(), 2u);
}

TEST_F(Recording, TakesThatCannotBePlacedAreDeletedOrReported) {
    // No frames: the file goes, and with nothing else there is nothing to commit.
    const std::string empty = path("empty.wav");
    ASSERT_EQ(begin(empty.c_str()), QUORL_STATUS_OK) << result.message;
    const std::uint64_t before = revision();
    // Stopping a pass that captured no frames is a success and not an error, but it commits
    // nothing, so the revision stays as it was.
    EXPECT_EQ(stop({"t"}), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Nothing was recorded");
    EXPECT_EQ(result.revision, before);
    EXPECT_FALSE(std::filesystem::exists(empty));

    // Frames but no armed track: the notes commit, and the take file is named for recovery.
    const std::string kept = path("kept.wav");
    ASSERT_EQ(begin(kept.c_str()), QUORL_STATUS_OK) << result.message;
    captureInput(1, 4800);
    const std::vector<quorl_midi_note_input> notes = {{"n", 62, 80, 0, 240}};
    ASSERT_EQ(stop({}, {notesFor("t", "m", "m-src", 960, notes)}), QUORL_STATUS_OK) << result.message;
    // One step above the revision read before the empty stop, which confirms that only this second
    // stop committed.
    EXPECT_EQ(revision(), before + 1);
    EXPECT_EQ(report(), kept);
    // The take is named in the report but gets no asset, because no armed track was there to
    // receive it.
    EXPECT_TRUE(state().assets.empty());
    EXPECT_NE(state().midiClips.find(EntityId("m")), nullptr);
}

TEST_F(Recording, AFailedRepublishAfterTheCommitAnswersStatusFiveWithTheNewRevision) {
    ASSERT_EQ(begin(path("p.wav").c_str()), QUORL_STATUS_OK) << result.message;
    captureInput(1, 4800);
    const std::uint64_t before = revision();
    // Set after begin, so the failure falls on the stop. The hook is not tied to this project, so
    // it is cleared before any check runs; left set, it would make later tests fail to publish
    // too.
    quorl::interface::detail::setPublishHook(&failPublication);
    const quorl_status status = stop({"t"});
    quorl::interface::detail::setPublishHook(nullptr);
    EXPECT_EQ(status, QUORL_STATUS_REALTIME);
    EXPECT_STREQ(result.message, "Committed, but the audio engine could not be updated");
    // The commit stands despite the error status, so the caller has to go on from the new
    // revision; the take is already placed.
    EXPECT_EQ(result.revision, before + 1);
    EXPECT_EQ(revision(), before + 1);
}

TEST(RecordedSource, KeepsTheLatestPointPerMoveAndGrowsToItsNotes) {
    const quorl_midi_note_input notes[] = {{"a", 60, 100, 0, 480}, {"b", 62, 100, 900, 300}};
    // A new point replaces earlier ones at its own tick or later. The second point at tick 10
    // replaces the first, then the one at tick 5 replaces that, leaving only tick 5 with value 3.
    const quorl_controller_point wheel[] = {{10, 1, 0.0}, {10, 2, 0.0}, {5, 3, 0.0}};
    // Tick 5000 lies past the source's end at 1200, so this lane loses its only point.
    const quorl_controller_point late[] = {{5000, 9, 0.0}};
    const quorl_controller_point volume[] = {{0, 100, 0.0}, {600, 80, 0.5}};
    // Given in the order 7, 128, 1 to show that the result is sorted by controller number: 1, then
    // 7.
    const quorl_controller_lane_input lanes[] = {{7, volume, 2}, {128, late, 1}, {1, wheel, 3}};
    const auto built = quorl::interface::recordedSource(EntityId("s"), 960, notes, 2, lanes, 3);
    ASSERT_TRUE(built.source.has_value()) << built.error;
    const quorl::domain::MidiSource& source = *built.source;
    EXPECT_EQ(source.lengthTicks, 1200u);  // the second note ends at 900 + 300
    ASSERT_EQ(source.notes.notes().size(), 2u);
    // Nonzero once there are notes; the source built without notes below keeps version 0.
    EXPECT_NE(source.notes.version(), 0u);
    EXPECT_EQ(source.notes.notes()[1].channel, 0);
    // The pitch-bend lane kept no point before the end and is left out; the others sort.
    ASSERT_EQ(source.controllers.size(), 2u);
    EXPECT_EQ(source.controllers[0].controller, 1);
    ASSERT_EQ(source.controllers[0].points.size(), 1u);
    EXPECT_EQ(source.controllers[0].points[0].tick, 5u);
    EXPECT_EQ(source.controllers[0].points[0].value, 3);
    EXPECT_EQ(source.controllers[1].controller, 7);
    EXPECT_EQ(source.controllers[1].points.size(), 2u);

    // Null arrays are fine when their counts are 0: the result is an empty source and not an
    // error.
    const auto none = quorl::interface::recordedSource(EntityId("e"), 960, nullptr, 0, nullptr, 0);
    ASSERT_TRUE(none.source.has_value());
    EXPECT_EQ(none.source->notes.version(), 0u);

    const quorl_midi_note_input bad[] = {{"a", 60, 100, 0, 0}};
    const auto refused = quorl::interface::recordedSource(EntityId("s"), 960, bad, 1, nullptr, 0);
    EXPECT_FALSE(refused.source.has_value());
    // The same text the stop call answers with for such a note.
    EXPECT_EQ(refused.error, "Every note needs an ID and a length");
}

TEST(TakeReport, CopiesTruncatedAndAnswersZeroForNoProject) {
    std::uint64_t lost = 5;
    std::uint8_t failed = 1;
    // Filled without a terminator, so the comparison with "" works only if the call writes one
    // even when there is no project.
    char text[4] = {'x', 'x', 'x', 'x'};
    quorl_project_take_report(nullptr, &lost, &failed, text, sizeof text);
    EXPECT_EQ(lost, 0u);
    EXPECT_EQ(failed, 0u);
    EXPECT_STREQ(text, "");

    quorl_project project(std::make_unique<quorl::platform::ScriptedAudioDevice>());
    project.recording.report = {12, true, "/takes/a.wav"};
    quorl_project_take_report(&project, &lost, &failed, text, sizeof text);
    EXPECT_EQ(lost, 12u);
    EXPECT_EQ(failed, 1u);
    // Four bytes hold three characters and the terminator, so "/takes/a.wav" is cut to "/ta".
    EXPECT_STREQ(text, "/ta");
    text[0] = 'x';
    // A capacity of 1 has room for the terminator alone, and null counters are skipped.
    quorl_project_take_report(&project, nullptr, nullptr, text, 1);
    EXPECT_EQ(text[0], '\0');
}

// These records cross a C interface, so callers compiled against them depend on this layout.
// Adding, reordering or resizing a field changes the numbers. They assume 8-byte pointers: seven
// 8-byte slots make up the 56 bytes of quorl_record_options.
TEST(RecordingRecords, KeepTheirSizesAndOffsets) {
    EXPECT_EQ(sizeof(quorl_record_options), 56u);
    EXPECT_EQ(offsetof(quorl_record_options, take_path), 8u);
    EXPECT_EQ(offsetof(quorl_record_options, start_frame), 16u);
    EXPECT_EQ(offsetof(quorl_record_options, count_in_frames), 24u);
    EXPECT_EQ(offsetof(quorl_record_options, track_ids), 32u);
    EXPECT_EQ(offsetof(quorl_record_options, take_paths), 40u);
    EXPECT_EQ(offsetof(quorl_record_options, routed_count), 48u);
    EXPECT_EQ(sizeof(quorl_recorded_notes), 72u);
    EXPECT_EQ(offsetof(quorl_recorded_notes, start_ticks), 24u);
    EXPECT_EQ(offsetof(quorl_recorded_notes, notes), 40u);
    EXPECT_EQ(offsetof(quorl_recorded_notes, lanes), 56u);
    EXPECT_EQ(offsetof(quorl_recorded_notes, lane_count), 64u);
    EXPECT_EQ(sizeof(quorl_midi_note_input), 32u);
    // The ID pointer fills bytes 0 to 7 and one byte of pitch follows, so velocity lands at 9;
    // padding then carries start_tick to 16.
    EXPECT_EQ(offsetof(quorl_midi_note_input, velocity), 9u);
    EXPECT_EQ(offsetof(quorl_midi_note_input, start_tick), 16u);
    EXPECT_EQ(sizeof(quorl_controller_lane_input), 24u);
    EXPECT_EQ(offsetof(quorl_controller_lane_input, points), 8u);
    EXPECT_EQ(sizeof(quorl_controller_point), 24u);
}

} // namespace
