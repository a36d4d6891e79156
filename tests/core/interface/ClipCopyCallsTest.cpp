// Clip duplication and repetition, clip uniqueness and removal, track duplication and
// clip warping through the C interface, on a track "t" holding one imported second of
// audio ("audio-region-1" of "audio-asset-1" at frame 0) in a project at 120 BPM in 4/4.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/core/interface/InterfaceFixture.h"
#include "tests/core/interface/MediaFixture.h"

namespace {

using quorl::domain::EntityId;
namespace domain = quorl::domain;

// Adds to the media fixture the imported clip that each test starts from, along with shortcuts for
// reading the state and checking result. The tests change the project only through committed
// steps, so its revision tells whether a call had an effect.
class ClipCopies : public MediaFixture {
protected:
    void SetUp() override {
        MediaFixture::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the
        // import would still run on a fixture that isn't ready.
        if (IsSkipped()) return;
        ASSERT_EQ(import(tone("clip.wav", 48000, 1, 1.0), "t"), QUORL_STATUS_OK) << result.message;
    }

    // Draws on the fixture's import counter, so every call gives a key not handed out before.
    // Reusing a key would get the earlier answer replayed and no new commit.
    std::string nextKey() { return "k-" + std::to_string(++imports); }
    // Counts the commits in the ledger. It shows whether a call made one step, several or none,
    // even where the status is OK in each case.
    std::uint64_t steps() const { return project->ledger->commits.size(); }
    // Returns a copy, which a test can change and send back in an UpdateAudioRegion. The lookup
    // isn't checked, so the clip must exist.
    domain::AudioRegion audio(const char* id) const { return *state().regions.find(EntityId(id)); }
    // Creates a MIDI clip with its own source and then writes the notes in a second commit, each
    // against the revision current at that moment. Notes start every 240 ticks and last 120, so
    // three of them start at 0, 240 and 480. With zero notes the source stays empty and only the
    // first commit is made.
    void midiClip(const char* clip, const char* source, std::uint64_t start, std::uint64_t length, int notes) {
        ASSERT_EQ(quorl_project_create_midi_clip(project.get(), revision(), "t", clip, source, start, length,
                                                 nextKey().c_str(), &result),
                  QUORL_STATUS_OK)
            << result.message;
        std::vector<std::string> ids;
        std::vector<quorl_midi_note_input> inputs;
        // All the IDs are stored before any pointer to them is taken. Appending can move the
        // strings to new memory, so filling both lists in one loop could leave the earlier notes
        // with dangling pointers.
        for (int i = 0; i < notes; ++i) ids.push_back(std::string(source) + "-n" + std::to_string(i));
        for (int i = 0; i < notes; ++i)
            inputs.push_back({ids[i].c_str(), 60, 100, static_cast<std::uint64_t>(i) * 240, 120});
        if (notes > 0) {
            ASSERT_EQ(quorl_project_write_midi_notes_with_slides(project.get(), revision(), source, inputs.data(),
                                                                 nullptr, inputs.size(), nullptr, 0,
                                                                 nextKey().c_str(), &result),
                      QUORL_STATUS_OK)
                << result.message;
        }
    }
    // Returns the IDs in the order in which the source keeps its notes, so the comparisons below
    // check the order as well as the names.
    std::vector<std::string> noteIds(const char* source) const {
        std::vector<std::string> ids;
        for (const auto& note : state().midiSources.find(EntityId(source))->notes.notes()) ids.push_back(note.id.value());
        return ids;
    }
    // Checks the whole result record left by the last call, including that it wasn't a replay. The
    // revision tells two kinds of refusal apart: 0 when the call gave up before reading the
    // project, and the current revision when it got further. It also serves for an OK answer that
    // changed nothing.
    void expectRefused(quorl_status status, std::uint64_t revisionBack, const char* message) {
        EXPECT_EQ(result.status, status);
        EXPECT_EQ(result.revision, revisionBack);
        EXPECT_EQ(result.replayed, 0);
        EXPECT_STREQ(result.message, message);
    }
};

using Check = quorl::testing::CallCheck;

// Each row leaves out one required argument and keeps the others usable. The revision is compared
// once at the end, which is enough because it would have moved if one of the calls had committed.
TEST_F(ClipCopies, ArgumentChecksReadNothingAndReportRevisionZero) {
    quorl_project* h = project.get();
    const quorl_clip_placement place{"audio-region-1", "t", 0};
    const quorl_clip_copy copy{"audio-region-1", "t", 0, 0};
    const char* ids[] = {"x"};
    const std::uint64_t base = revision();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Check checks[] = {
        {"duplicate without ids",
         [&] { return quorl_project_duplicate_clips_ex(h, base, &place, nullptr, 1, false, "k", &result); },
         "Placements, new IDs, and key are required"},
        {"repeat of none", [&] { return quorl_project_repeat_clips(h, base, &copy, ids, 0, false, "k", &result); },
         "Copies, new IDs, and key are required"},
        {"unique without key", [&] { return quorl_project_make_clips_unique(h, base, ids, 1, "", &result); },
         "Clips and key are required"},
        {"remove without ids", [&] { return quorl_project_remove_clips(h, base, nullptr, 1, "k", &result); },
         "Clips and key are required"},
        {"duplicate track without name",
         [&] { return quorl_project_duplicate_track(h, base, "t", "t2", "", "k", &result); },
         "Track, new ID, name, and key are required"},
        {"warp markers missing",
         [&] { return quorl_project_set_region_warp(h, base, "audio-region-1", nullptr, 2, "k", &result); },
         "Project, region, markers and key are required"},
    };
    for (const Check& check : checks) {
        SCOPED_TRACE(check.name);
        // Clearing the record keeps a message left by the previous row from passing for this
        // one's.
        result = {};
        EXPECT_EQ(check.run(), QUORL_STATUS_INVALID_ARGUMENT);
        expectRefused(QUORL_STATUS_INVALID_ARGUMENT, 0, check.message);
    }
    // The two finite values lie just outside the range; the limits of 20 and 400 themselves are
    // accepted in the tempo test below. Infinity and NaN need rows of their own because NaN
    // compares false with both limits.
    for (double tempo : {19.999, 400.001, inf, nan}) {
        SCOPED_TRACE(tempo);
        EXPECT_EQ(quorl_project_warp_region_to_tempo(h, base, "audio-region-1", tempo, -1, "k", &result),
                  QUORL_STATUS_INVALID_ARGUMENT);
        expectRefused(QUORL_STATUS_INVALID_ARGUMENT, 0, "Project, region, a tempo of 20-400 BPM and key are required");
    }
    EXPECT_EQ(revision(), base);
}

TEST_F(ClipCopies, DuplicatesShareOrCopyTheMidiSource) {
    midiClip("m", "s", 0, 1920, 3);
    // A start is given in the clip's own unit, ticks for MIDI and frames for audio. At 120 BPM a
    // tick is 25 frames, so 3840 ticks and 96000 frames are the same moment, one bar after the
    // start.
    const quorl_clip_placement places[] = {{"m", "t", 3840}, {"audio-region-1", "t", 96000}};
    const char* linkedIds[] = {"linked", "audio-copy"};
    // The flag asks for linked copies: the MIDI copy keeps pointing at source "s", so editing its
    // notes changes both clips. The audio copy refers to the same asset.
    ASSERT_EQ(quorl_project_duplicate_clips_ex(project.get(), revision(), places, linkedIds, 2, true, "dup", &result),
              QUORL_STATUS_OK)
        << result.message;
    auto s = state();
    EXPECT_EQ(s.midiClips.find(EntityId("linked"))->sourceId, EntityId("s"));
    EXPECT_EQ(s.midiClips.find(EntityId("linked"))->startTicks, 3840u);
    EXPECT_EQ(s.regions.find(EntityId("audio-copy"))->assetId, EntityId("audio-asset-1"));
    EXPECT_EQ(s.regions.find(EntityId("audio-copy"))->start, 96000u);

    const quorl_clip_placement later[] = {{"m", "t", 7680}};
    const char* privateIds[] = {"c2"};
    // Without the link the copy gets a source named after the new clip, "c2" giving "c2-source",
    // and its notes are numbered from 1 under that name. The original note IDs, "s-n0" and so on,
    // aren't reused.
    ASSERT_EQ(quorl_project_duplicate_clips_ex(project.get(), revision(), later, privateIds, 1, false, "dup-2",
                                               &result),
              QUORL_STATUS_OK)
        << result.message;
    EXPECT_EQ(state().midiClips.find(EntityId("c2"))->sourceId, EntityId("c2-source"));
    EXPECT_EQ(noteIds("c2-source"),
              (std::vector<std::string>{"c2-source-note-1", "c2-source-note-2", "c2-source-note-3"}));

    const std::uint64_t base = revision();
    // The first placement is valid and the second isn't. The call is all or nothing, so the
    // revision at the end must show that "a1" wasn't created either.
    const quorl_clip_placement missing[] = {{"m", "t", 0}, {"ghost", "t", 0}};
    const char* two[] = {"a1", "a2"};
    EXPECT_EQ(quorl_project_duplicate_clips_ex(project.get(), base, missing, two, 2, false, "dup-3", &result),
              QUORL_STATUS_NOT_FOUND);
    expectRefused(QUORL_STATUS_NOT_FOUND, base, "Clip does not exist");
    // The second placement now has two problems, a missing clip and a null ID. The message names
    // the ID, so the check of the arguments comes before the lookup of that clip.
    const char* nullSecond[] = {"a1", nullptr};
    EXPECT_EQ(quorl_project_duplicate_clips_ex(project.get(), base, missing, nullSecond, 2, false, "dup-4", &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    expectRefused(QUORL_STATUS_INVALID_ARGUMENT, base, "Every duplicate needs a clip, track, and new ID");
    EXPECT_EQ(revision(), base);
}

TEST_F(ClipCopies, RepeatsResizeKeepingAReversedClipsEndAndFittingFades) {
    auto clip = audio("audio-region-1");
    // The reversed clip uses source frames 1000 to 48000 and begins playing at the upper end. That
    // end must stay fixed when the clip is resized, or the copy would open on different audio.
    clip.sourceOffset = 1000;
    clip.length = 47000;
    clip.reversed = true;
    commit(domain::UpdateAudioRegion{clip});
    auto faded = audio("audio-region-1");
    faded.id = EntityId("faded");
    faded.sourceOffset = 0;
    faded.length = 48000;
    faded.reversed = false;
    // The fades add up to 28000 + 20000 = 48000, exactly the clip's length, so any shortening
    // forces at least one of them to shrink.
    faded.fadeIn = 28000;
    faded.fadeOut = 20000;
    commit(domain::AddAudioRegion{faded});

    const quorl_clip_copy copies[] = {
        {"audio-region-1", "t", 96000, 48000}, {"faded", "t", 0, 40000}, {"faded", "t", 200000, 10000}};
    // A null ID means that the named clip is resized in place and no copy is made, so the second
    // entry changes "faded" itself.
    const char* ids[] = {"longer", nullptr, "short"};
    ASSERT_EQ(quorl_project_repeat_clips(project.get(), revision(), copies, ids, 3, false, "rep", &result),
              QUORL_STATUS_OK)
        << result.message;
    // Growing from 47000 to 48000 frames with the end held at 48000 moves the offset from 1000 to
    // 0. Keeping the offset at 1000 would have needed 1000 frames that the source doesn't have.
    EXPECT_EQ(audio("longer").sourceOffset, 0u);
    EXPECT_EQ(audio("longer").length, 48000u);
    EXPECT_EQ(audio("longer").start, 96000u);
    EXPECT_EQ(audio("faded").length, 40000u);
    // The fade-out is fitted first and the fade-in gets what is left. At 40000 frames the fade-out
    // keeps its 20000 and the fade-in drops from 28000 to 20000.
    EXPECT_EQ(audio("faded").fadeOut, 20000u);
    EXPECT_EQ(audio("faded").fadeIn, 20000u);
    // At 10000 frames the fade-out alone is too long, so it is cut to the clip's length and
    // nothing remains for the fade-in.
    EXPECT_EQ(audio("short").fadeOut, 10000u);
    EXPECT_EQ(audio("short").fadeIn, 0u);

    const std::uint64_t base = revision();
    // The source ends at frame 48000, so one more frame would push the reversed clip's offset
    // below zero.
    const quorl_clip_copy tooLong[] = {{"audio-region-1", "t", 0, 48001}};
    const char* fresh[] = {"x"};
    EXPECT_EQ(quorl_project_repeat_clips(project.get(), base, tooLong, fresh, 1, false, "rep-2", &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    expectRefused(QUORL_STATUS_INVALID_ARGUMENT, base, "The clip's audio doesn't reach that far");
    // An empty ID isn't the same as a null one: null resizes in place, empty is refused. The
    // length is still too long here, so the message also shows that the ID is checked first.
    const char* empty[] = {""};
    EXPECT_EQ(quorl_project_repeat_clips(project.get(), base, tooLong, empty, 1, false, "rep-3", &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    expectRefused(QUORL_STATUS_INVALID_ARGUMENT, base, "Every copy needs a clip and a track");

    // A MIDI repeat never lengthens the source: past its end it is refused at commit.
    midiClip("m", "s", 0, 960, 1);
    // Asks for 1920 ticks from a source of 960. The length read back below shows that the source
    // wasn't stretched to make the request fit.
    const quorl_clip_copy past[] = {{"m", "t", 0, 1920}};
    const char* inPlace[] = {nullptr};
    EXPECT_EQ(quorl_project_repeat_clips(project.get(), revision(), past, inPlace, 1, true, "rep-4", &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(state().midiSources.find(EntityId("s"))->lengthTicks, 960u);
}

TEST_F(ClipCopies, MakingUniqueCopiesSharedSourcesOnly) {
    midiClip("m", "s", 0, 960, 2);
    midiClip("alone", "own", 1920, 960, 0);
    const quorl_clip_placement places[] = {{"m", "t", 3840}, {"m", "t", 7680}};
    const char* linked[] = {"m2", "m3"};
    ASSERT_EQ(quorl_project_duplicate_clips_ex(project.get(), revision(), places, linked, 2, true, "dup", &result),
              QUORL_STATUS_OK)
        << result.message;

    std::uint64_t base = revision();
    std::uint64_t before = steps();
    // Neither clip has anything to separate: one is audio, and the other is the only user of its
    // source. The call succeeds without a commit and hands back the unchanged revision, so a
    // caller can't take OK to mean that a step was made.
    const char* nothingShared[] = {"audio-region-1", "alone"};
    EXPECT_EQ(quorl_project_make_clips_unique(project.get(), base, nothingShared, 2, "u0", &result), QUORL_STATUS_OK);
    expectRefused(QUORL_STATUS_OK, base, "Already unique");
    EXPECT_EQ(steps(), before);

    const char* twice[] = {"m", "m"};
    // The second copy of one clip is refused by the model, so the call fails as a whole.
    EXPECT_EQ(quorl_project_make_clips_unique(project.get(), base, twice, 2, "u1", &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(revision(), base);

    // "m3" is left out on purpose. The two listed clips each get a source of their own and don't
    // end up sharing a new one, while "m3" keeps "s".
    const char* listed[] = {"m", "m2"};
    ASSERT_EQ(quorl_project_make_clips_unique(project.get(), base, listed, 2, "u2", &result), QUORL_STATUS_OK)
        << result.message;
    // The new source's name includes the revision the call was based on, so with a base of 12 clip
    // "m" would get "m-source-r12". Names must be worked out from the revision passed in and not
    // from the one returned.
    const std::string suffix = "-source-r" + std::to_string(base);
    auto s = state();
    EXPECT_EQ(s.midiClips.find(EntityId("m"))->sourceId, EntityId("m" + suffix));
    EXPECT_EQ(s.midiClips.find(EntityId("m2"))->sourceId, EntityId("m2" + suffix));
    EXPECT_EQ(s.midiClips.find(EntityId("m3"))->sourceId, EntityId("s"));
    // Only the source is exchanged; the clip keeps its own ID and its place on the timeline.
    EXPECT_EQ(s.midiClips.find(EntityId("m"))->startTicks, 0u);
    EXPECT_EQ(noteIds(("m" + suffix).c_str()), (std::vector<std::string>{"m" + suffix + "-note-1",
                                                                         "m" + suffix + "-note-2"}));

    base = revision();
    before = steps();
    // An audio clip and a MIDI clip go in one call and make one commit, so a single step takes
    // both out.
    const char* removed[] = {"audio-region-1", "m3"};
    ASSERT_EQ(quorl_project_remove_clips(project.get(), base, removed, 2, "rm", &result), QUORL_STATUS_OK)
        << result.message;
    EXPECT_EQ(steps(), before + 1);
    s = state();
    EXPECT_EQ(s.regions.find(EntityId("audio-region-1")), nullptr);
    EXPECT_EQ(s.midiClips.find(EntityId("m3")), nullptr);
    // "m3" was the last clip to use "s", yet the source stays in the project. Removing clips
    // doesn't remove the notes they played.
    EXPECT_NE(s.midiSources.find(EntityId("s")), nullptr);

    base = revision();
    // The valid clip comes first, so the last check of this test can show that it wasn't removed
    // before the missing one was found.
    const char* ghost[] = {"m", "ghost"};
    EXPECT_EQ(quorl_project_remove_clips(project.get(), base, ghost, 2, "rm-2", &result), QUORL_STATUS_NOT_FOUND);
    expectRefused(QUORL_STATUS_NOT_FOUND, base, "Clip does not exist");
    const char* blank[] = {""};
    EXPECT_EQ(quorl_project_make_clips_unique(project.get(), base, blank, 1, "u3", &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    expectRefused(QUORL_STATUS_INVALID_ARGUMENT, base, "Every clip ID must be valid");
    EXPECT_NE(state().midiClips.find(EntityId("m")), nullptr);
}

// Builds a track with at least one of each thing that belongs to it, so that the copy can be
// checked for what it takes along, what it renames and what it leaves behind.
TEST_F(ClipCopies, DuplicatedTrackCopiesEverythingUnderItsOwnIds) {
    addTrack("u");
    addTrack("bus", 3);
    midiClip("m", "s", 0, 960, 2);
    commit(domain::SetTrackMute{EntityId("t"), true});
    commit(domain::SetTrackGain{EntityId("t"), -6.0});
    domain::ProcessorInstance trim;
    trim.id = EntityId("p5");
    trim.trackId = EntityId("t");
    trim.kind = domain::kProcessorKindTrim;
    trim.name = "Trim";
    trim.parameters.push_back({EntityId("p5-gain"), "gain_db", -3.0});
    commit(domain::AddProcessor{trim});
    domain::ProcessorInstance sampler;
    sampler.id = EntityId("p6");
    sampler.trackId = EntityId("t");
    sampler.kind = domain::kProcessorKindSampler;
    sampler.name = "Sampler";
    commit(domain::AddProcessor{sampler});
    commit(domain::SetSend{{EntityId("snd"), EntityId("t"), EntityId("bus"), -6.0, false}});
    domain::AutomationLane lane;
    lane.id = EntityId("lane");
    lane.trackId = EntityId("t");
    lane.kind = domain::kLaneTrackGain;
    lane.points = {{0, -3.0, 0.0}, {960, 0.0, 0.0}};
    commit(domain::SetAutomationLane{lane});
    // This lane points at a processor as well as at its track, so copying it takes two renamed
    // references. The send lane further down points at a send in the same way, and that one isn't
    // copied.
    domain::AutomationLane cutoff = lane;
    cutoff.id = EntityId("cutoff");
    cutoff.kind = domain::kLaneDeviceParameter;
    cutoff.processorId = EntityId("p6");
    cutoff.key = "cutoff";
    cutoff.points = {{0, 200.0, 0.0}, {960, 8000.0, 0.0}};
    commit(domain::SetAutomationLane{cutoff});
    domain::AutomationLane sendLevel = lane;
    sendLevel.id = EntityId("send-level");
    sendLevel.kind = domain::kLaneSendLevel;
    sendLevel.sendId = EntityId("snd");
    commit(domain::SetAutomationLane{sendLevel});
    ASSERT_EQ(quorl_project_duplicate_track(project.get(), revision(), "t", "t2", "Copy", "dup", &result),
              QUORL_STATUS_OK)
        << result.message;
    // Kept for the replay check below, because later calls overwrite result.
    const std::uint64_t copied = result.revision;
    const auto s = state();
    std::vector<std::string> order;
    for (const auto& track : s.tracks) order.push_back(track.id.value());
    // The copy is placed directly after its original and not at the end of the list.
    EXPECT_EQ(order, (std::vector<std::string>{"t", "t2", "u", "bus"}));
    const auto& track = *s.tracks.find(EntityId("t2"));
    EXPECT_EQ(track.name, "Copy");
    EXPECT_TRUE(track.muted);
    EXPECT_DOUBLE_EQ(track.gainDB, -6.0);
    EXPECT_EQ(track.audioInput, s.tracks.find(EntityId("t"))->audioInput);
    // IDs on the copied track are the old ones with the new track's ID and a hyphen in front, so
    // "audio-region-1" becomes "t2-audio-region-1". The audio itself is shared, as the same asset
    // ID shows.
    const auto* clip = s.regions.find(EntityId("t2-audio-region-1"));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->assetId, EntityId("audio-asset-1"));
    const auto* midi = s.midiClips.find(EntityId("t2-m"));
    ASSERT_NE(midi, nullptr);
    // MIDI notes aren't shared. The source is named after the new clip, "t2-m" giving
    // "t2-m-source", and the old source's name "s" plays no part.
    EXPECT_EQ(midi->sourceId, EntityId("t2-m-source"));
    EXPECT_EQ(noteIds("t2-m-source"), (std::vector<std::string>{"t2-m-source-note-1", "t2-m-source-note-2"}));
    bool processor = false;
    for (const auto& p : s.processors)
        if (p.id == EntityId("t2-p5")) {
            processor = true;
            // Parameters are renamed along with their processor, since they carry IDs of their own
            // that would otherwise occur twice in the project.
            EXPECT_EQ(p.parameters.at(0).id, EntityId("t2-p5-gain"));
        }
    EXPECT_TRUE(processor);
    std::vector<std::string> lanes;
    for (const auto& l : s.automation)
        if (l.trackId == EntityId("t2")) lanes.push_back(l.id.value());
    // The send and its lane stay with the source track.
    ASSERT_EQ(lanes, (std::vector<std::string>{"t2-lane", "t2-cutoff"}));
    const auto laneOf = [&](const char* id) -> const domain::AutomationLane& {
        return *std::find_if(s.automation.begin(), s.automation.end(),
                             [&](const domain::AutomationLane& l) { return l.id == EntityId(id); });
    };
    // The copied lane must drive the copied sampler. If it kept "p6", automation on the new track
    // would move a control on the old one. The lane left behind is checked too, as it mustn't be
    // redirected.
    EXPECT_EQ(laneOf("t2-cutoff").processorId, EntityId("t2-p6"));
    EXPECT_EQ(laneOf("t2-cutoff").points, cutoff.points);
    EXPECT_EQ(laneOf("cutoff").processorId, EntityId("p6"));
    ASSERT_EQ(s.sends.size(), 1u);
    EXPECT_EQ(s.sends[0].trackId, EntityId("t"));
    // The copy must also be known to the engine and not only to the project's state. The refusals
    // below use the same lookup to show that they leave the engine's targets as they were.
    EXPECT_TRUE(project->engine.bridge->targetFor(EntityId("t2")).has_value());

    // The base revision is out of date by now, but the key was already used, so the first answer
    // is given again with its original revision. This is what lets a caller repeat a request after
    // losing the reply, without getting a second copy.
    EXPECT_EQ(quorl_project_duplicate_track(project.get(), copied - 1, "t", "t2", "Copy", "dup", &result),
              QUORL_STATUS_OK);
    EXPECT_EQ(result.replayed, 1);
    EXPECT_EQ(result.revision, copied);

    // A taken id is refused by the model, and the existing track keeps its target.
    const std::uint64_t base = revision();
    EXPECT_EQ(quorl_project_duplicate_track(project.get(), base, "t", "u", "Again", "dup-2", &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "Track ID already exists");
    EXPECT_TRUE(project->engine.bridge->targetFor(EntityId("u")).has_value());
    EXPECT_EQ(quorl_project_duplicate_track(project.get(), base, "ghost", "g2", "G", "dup-3", &result),
              QUORL_STATUS_NOT_FOUND);
    expectRefused(QUORL_STATUS_NOT_FOUND, base, "Track does not exist");
    EXPECT_FALSE(project->engine.bridge->targetFor(EntityId("g2")).has_value());
    // The same base revision still works here because neither of the two refused calls committed
    // anything.
    EXPECT_EQ(quorl_project_duplicate_track(project.get(), base, "bus", "bus2", "Bus copy", "dup-4", &result),
              QUORL_STATUS_OK)
        << result.message;
}

TEST_F(ClipCopies, TempoWarpMovesTheDownbeatOntoABarLineAfterTheStart) {
    // At 120 BPM the source plays at the project's tempo: 0.04 ticks a frame.
    ASSERT_EQ(quorl_project_warp_region_to_tempo(project.get(), revision(), "audio-region-1", 120.0, -1, "plain",
                                                 &result),
              QUORL_STATUS_OK)
        << result.message;
    auto clip = audio("audio-region-1");
    EXPECT_EQ(clip.start, 0u);
    EXPECT_EQ(clip.sourceOffset, 0u);
    EXPECT_EQ(clip.length, 48000u);
    ASSERT_EQ(clip.warpMarkers.size(), 2u);
    EXPECT_EQ(clip.warpMarkers[1].sourceFrame, 48000u);
    // 48000 frames at 0.04 ticks each make 1920 ticks, which is two beats.
    EXPECT_DOUBLE_EQ(clip.warpMarkers[1].tick, 1920.0);

    // Tick 480 is nearest bar line 0, which would start the clip before the timeline.
    clip.warpMarkers.clear();
    // Taking the markers off first gives the second call the same unwarped clip at frame 0 that
    // the first one had.
    commit(domain::UpdateAudioRegion{clip});
    ASSERT_EQ(quorl_project_warp_region_to_tempo(project.get(), revision(), "audio-region-1", 120.0, 12000, "bar",
                                                 &result),
              QUORL_STATUS_OK)
        << result.message;
    clip = audio("audio-region-1");
    // The downbeat at frame 12000 falls on tick 480. Moved to the next bar line at tick 3840, the
    // clip starts at 3840 - 480 = 3360 ticks, and 3360 / 0.04 = 84000 frames. The downbeat then
    // sounds at 84000 + 12000 = 96000, exactly on the bar.
    EXPECT_EQ(clip.start, 84000u);
    EXPECT_EQ(clip.sourceOffset, 0u);
    EXPECT_EQ(clip.length, 48000u);

    // A downbeat at or past the end of the source is ignored, as is any other negative one.
    for (std::int64_t downbeat : {std::int64_t{48000}, std::int64_t{-7}}) {
        ASSERT_EQ(quorl_project_warp_region_to_tempo(project.get(), revision(), "audio-region-1", 120.0, downbeat,
                                                     nextKey().c_str(), &result),
                  QUORL_STATUS_OK)
            << result.message;
        EXPECT_EQ(audio("audio-region-1").start, 84000u);
    }
    // Both ends of the allowed range are included. Each call takes a new key, as a repeated one
    // would only return the earlier success.
    for (double tempo : {20.0, 400.0})
        EXPECT_EQ(quorl_project_warp_region_to_tempo(project.get(), revision(), "audio-region-1", tempo, -1,
                                                     nextKey().c_str(), &result),
                  QUORL_STATUS_OK)
            << tempo << ": " << result.message;
}

TEST_F(ClipCopies, UnwarpingKeepsTheAudioAtTheStartAndRefusalsCarryRevisionZero) {
    auto clip = audio("audio-region-1");
    // Start, offset and length are all different and not zero, so the checks after unwarping can
    // tell which of them was changed.
    clip.start = 24000;
    clip.sourceOffset = 12000;
    clip.length = 20000;
    commit(domain::UpdateAudioRegion{clip});
    // The source plays at double speed: ticks 480 after its origin is source frame 24000.
    const quorl_warp_marker markers[] = {{0, 0.0}, {48000, 960.0}};
    ASSERT_EQ(quorl_project_set_region_warp(project.get(), revision(), "audio-region-1", markers, 2, "warp", &result),
              QUORL_STATUS_OK)
        << result.message;
    EXPECT_EQ(audio("audio-region-1").warpMarkers.size(), 2u);
    // No markers and a count of 0 ask for the warp to be removed, while a null array with a count
    // above 0 is an argument error.
    ASSERT_EQ(quorl_project_set_region_warp(project.get(), revision(), "audio-region-1", nullptr, 0, "unwarp",
                                            &result),
              QUORL_STATUS_OK)
        << result.message;
    clip = audio("audio-region-1");
    EXPECT_TRUE(clip.warpMarkers.empty());
    EXPECT_EQ(clip.start, 24000u);
    // While the clip is warped its offset counts timeline frames: 12000 / 25 = 480 ticks, and 480
    // x 50 = source frame 24000. Unwarping has to convert it, or the clip would suddenly begin
    // with the audio from frame 12000. Start and length are timeline values already and stay as
    // they are.
    EXPECT_EQ(clip.sourceOffset, 24000u);
    EXPECT_EQ(clip.length, 20000u);

    const std::uint64_t base = revision();
    EXPECT_EQ(quorl_project_set_region_warp(project.get(), base, "ghost", markers, 2, "w2", &result),
              QUORL_STATUS_NOT_FOUND);
    // The warp calls report revision 0 for a missing clip, unlike duplicating, repeating and
    // removing, which return the current one. Callers can't rely on that field after a refusal
    // here.
    expectRefused(QUORL_STATUS_NOT_FOUND, 0, "No such clip");
    EXPECT_EQ(quorl_project_warp_region_to_tempo(project.get(), base, "ghost", 120.0, -1, "w3", &result),
              QUORL_STATUS_NOT_FOUND);
    expectRefused(QUORL_STATUS_NOT_FOUND, 0, "No such clip");
    // The ticks rise while the source frames fall, so the list is out of order although one of its
    // two columns is sorted.
    const quorl_warp_marker backwards[] = {{48000, 0.0}, {0, 960.0}};
    EXPECT_EQ(quorl_project_set_region_warp(project.get(), base, "audio-region-1", backwards, 2, "w4", &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "Warp markers must be in order");
    EXPECT_EQ(revision(), base);
}

} // namespace
