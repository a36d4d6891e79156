#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/adapters/ProjectFile.h"
#include "core/adapters/ledger/ProjectLedger.h"
#include "core/interface/ProjectHandle.h"
#include "tests/core/interface/InterfaceFixture.h"

namespace {

using namespace quorl::domain;
using quorl::adapters::ProjectFile;
using quorl::adapters::ProjectLedger;

class CommitRecord : public quorl::testing::InterfaceFixture {
protected:
    // The body of the current state, written from scratch.
    std::vector<std::string> freshBody() {
        auto access = project.service.snapshot(project.principal);
        return ProjectLedger::bodyOf(ProjectFile::encode(access.snapshot, nullptr));
    }
};

// Commits record only the pieces that changed; the history must be the one whole bodies
// give: the same head body after every step and, replayed through commit(), the same ids.
TEST_F(CommitRecord, ChangedPiecesGiveTheHistoryOfWholeBodies) {
    addTrack("track-1");
    addTrack("track-2");
    edit(ImportAudioAsset{AudioAsset{EntityId("asset-1"), "/media/a.wav", 48000, 2, 480000}});
    for (int step = 0; step < 60; ++step) {
        switch (step % 7) {
        case 6: gain(step % 14 == 6 ? -0.0 : 0.0); break; // equal numbers, different texts
        case 0: gain(-0.5 * step); break;
        case 1: {
            AudioRegion region;
            region.id = EntityId("region-" + std::to_string(step));
            region.trackId = EntityId(step % 2 ? "track-1" : "track-2");
            region.assetId = EntityId("asset-1");
            region.start = 1000u * static_cast<unsigned>(step);
            region.length = 100;
            edit(AddAudioRegion{region});
            break;
        }
        case 2: edit(RenameTrack{EntityId("track-2"), "Name " + std::to_string(step)}); break;
        case 3: edit(MoveTrack{EntityId("track-1"), static_cast<std::uint64_t>(step % 2)}); break;
        case 4: edit(RemoveAudioRegion{EntityId("region-" + std::to_string(step - 3))}); break;
        default: edit(SetTrackMute{EntityId("track-1"), step % 4 == 1}); break;
        }
        ASSERT_EQ(project.ledger->headBody, freshBody()) << "step " << step;
    }

    // Replay the linear history with whole bodies: every id must come out the same.
    const auto& commits = project.ledger->commits;
    ProjectLedger replay(*project.ledger->bodyAt(commits[0].id), commits[0].label, commits[0].origin, commits[0].time);
    ASSERT_EQ(replay.head, commits[0].id);
    for (std::size_t i = 1; i < commits.size(); ++i) {
        ASSERT_TRUE(replay.commit(*project.ledger->bodyAt(commits[i].id), commits[i].label, commits[i].origin,
                                  commits[i].time));
        ASSERT_EQ(replay.commits.back(), commits[i]) << "commit " << i;
    }
}

// Edits that change pieces far apart (an audio track's own line, its output and its input
// lines around everything else), removals and reorders, each undone before the next, more
// often than recorded bodies are kept: every head body and every id must still be the one
// whole bodies give.
TEST_F(CommitRecord, EditsEachUndoneGiveTheHistoryOfWholeBodies) {
    addTrack("track-1");
    addTrack("track-2");
    edit(ImportAudioAsset{AudioAsset{EntityId("asset-1"), "/media/a.wav", 48000, 2, 480000}});
    for (int i = 0; i < 6; ++i) {
        AudioRegion region;
        region.id = EntityId("region-" + std::to_string(i));
        region.trackId = EntityId(i % 2 ? "track-1" : "track-2");
        region.assetId = EntityId("asset-1");
        region.start = 1000u * static_cast<unsigned>(i);
        region.length = 100;
        edit(AddAudioRegion{region});
    }
    for (int step = 0; step < 80; ++step) {
        const std::string id = "track-new-" + std::to_string(step);
        switch (step % 4) {
        case 0: edit(AddTrack{EntityId(id), "Audio " + std::to_string(step), kTrackKindTrack, 1, false}); break;
        case 1: edit(AddTrack{EntityId(id), "Notes " + std::to_string(step), kTrackKindTrack, 0, true}); break;
        case 2: edit(MoveTrack{EntityId("track-2"), 0}); break;
        default: edit(RemoveAudioRegion{EntityId("region-" + std::to_string(step % 6))}); break;
        }
        ASSERT_EQ(project.ledger->headBody, freshBody()) << "step " << step;
        ASSERT_EQ(quorl_project_undo(&project, &result), QUORL_STATUS_OK) << result.message;
        ASSERT_EQ(project.ledger->headBody, freshBody()) << "step " << step;
        if (step % 3 == 0) edit(SetTrackMute{EntityId("track-1"), step % 2 == 0}); // and one kept
    }

    // Every commit made again through commit() with its whole body, on its own parent and
    // with only the commits before it known, is the same commit.
    const auto& commits = project.ledger->commits;
    for (std::size_t i = 1; i < commits.size(); ++i) {
        ProjectLedger fresh = *project.ledger;
        for (std::size_t later = i; later < commits.size(); ++later) fresh.index.erase(commits[later].id);
        ASSERT_TRUE(fresh.moveHead(commits[i].parent)) << "commit " << i;
        ASSERT_TRUE(fresh.commit(*project.ledger->bodyAt(commits[i].id), commits[i].label, commits[i].origin,
                                 commits[i].time));
        EXPECT_EQ(fresh.commits.back(), commits[i]) << "commit " << i;
    }
}

// After the head moves (undo), the next commit starts from the ledger's own head body.
TEST_F(CommitRecord, ACommitAfterUndoDiffsAgainstTheNewHead) {
    addTrack("track-1");
    gain(-3.0);
    gain(-6.0);
    ASSERT_EQ(quorl_project_undo(&project, &result), QUORL_STATUS_OK) << result.message;
    edit(RenameTrack{EntityId("track-1"), "Lead"});
    EXPECT_EQ(project.ledger->headBody, freshBody());
    EXPECT_EQ(*project.ledger->bodyAt(project.ledger->head), freshBody());
}

// A song of 64 tracks (the last eight buses fed by the others) with clips, notes,
// regions, devices and lanes on every track.
ProjectState sixtyFourTracks() {
    ProjectState state;
    const auto id = [](const char* prefix, int n) { return EntityId(std::string(prefix) + std::to_string(n)); };
    for (int t = 0; t < 64; ++t) {
        Track track;
        const bool bus = t >= 56;
        track.id = id(bus ? "bus-" : "track-", t);
        track.name = "Track " + std::to_string(t);
        track.kind = bus ? kTrackKindBus : kTrackKindTrack;
        track.gainDB = -0.5 * t;
        if (!bus) track.output = id("bus-", 56 + t % 8);
        state.tracks.push_back(std::move(track));
        state.assets.push_back({id("asset-", t), "/media/take-" + std::to_string(t) + ".wav", 48000, 2, 480000});
        ProcessorInstance trim;
        trim.id = id("trim-", t);
        trim.trackId = state.tracks.back().id;
        trim.kind = kProcessorKindTrim;
        trim.name = "Trim";
        trim.parameters.push_back({id("trim-gain-", t), "gain_db", -3.0});
        state.processors.push_back(std::move(trim));
        AutomationLane lane;
        lane.id = id("lane-", t);
        lane.trackId = state.tracks.back().id;
        lane.kind = kLaneTrackGain;
        lane.points = {{0, -6.0, 0.0}, {960, -3.0, 0.5}};
        state.automation.push_back(std::move(lane));
        if (bus) continue;
        for (int r = 0; r < 2; ++r) {
            AudioRegion region;
            region.id = id("region-", 2 * t + r);
            region.trackId = state.tracks.back().id;
            region.assetId = state.assets.back().id;
            region.start = 480000u * static_cast<unsigned>(r);
            region.length = 48000;
            state.regions.push_back(std::move(region));
        }
        MidiSource source;
        source.id = id("source-", t);
        source.lengthTicks = 3840;
        for (int n = 0; n < 16; ++n) {
            MidiNote note;
            note.id = EntityId("note-" + std::to_string(t) + "-" + std::to_string(n));
            note.pitch = static_cast<std::uint8_t>(40 + n);
            note.start = 240u * static_cast<unsigned>(n);
            note.length = 120;
            source.notes.edit().notes.push_back(std::move(note));
        }
        state.midiSources.push_back(std::move(source));
        MidiClip clip;
        clip.id = id("clip-", t);
        clip.trackId = state.tracks.back().id;
        clip.sourceId = state.midiSources.back().id;
        clip.lengthTicks = 3840;
        state.midiClips.push_back(std::move(clip));
    }
    return state;
}

// Which entity lists of `after` hold other elements than those of `before`.
std::vector<std::string> listsChanged(const ProjectState& before, const ProjectState& after) {
    std::vector<std::string> changed;
    const auto check = [&](const char* name, const auto& a, const auto& b) {
        if (!a.sharesElementsWith(b)) changed.push_back(name);
    };
    check("tracks", before.tracks, after.tracks);
    check("assets", before.assets, after.assets);
    check("regions", before.regions, after.regions);
    check("midiSources", before.midiSources, after.midiSources);
    check("midiClips", before.midiClips, after.midiClips);
    check("processors", before.processors, after.processors);
    check("automation", before.automation, after.automation);
    return changed;
}

// A walk of commits at 64 tracks, each changing one list (or none: the tempo), with
// undos between, so most of every body is kept from the encode before: after every step
// the recorded head body, and the body encoded again through the memo, must be the
// whole body a fresh write gives. A part of the body kept for a list that did change, or
// a kept part whose texts moved, shows here as a wrong line.
TEST(CommitRecordAtScale, EveryCommitRecordsTheBodyAFreshWriteGives) {
    quorl_project project(quorl::application::ProjectSnapshot{0, sixtyFourTracks()});
    project.ledger.emplace(project.currentBody(), "Loaded", "system", 0);
    quorl_result result{};
    const auto current = [&] { return project.service.snapshot(project.principal).snapshot.state; };
    const auto fresh = [&] { return ProjectLedger::bodyOf(ProjectFile::encode({0, current()}, nullptr)); };

    struct Step {
        const char* list; // the one list the step changes; empty for none
        std::function<Command(const ProjectState&, int)> make;
    };
    const std::vector<Step> steps = {
        {"tracks", [](const ProjectState& s, int n) -> Command { return SetTrackGain{s.tracks[n % 64].id, -0.25 * n}; }},
        {"midiClips", [](const ProjectState& s, int n) -> Command {
             MidiClip clip = s.midiClips[n % 56];
             clip.startTicks += 960;
             return UpdateMidiClip{clip};
         }},
        {"midiSources", [](const ProjectState& s, int n) -> Command {
             const MidiSource& source = s.midiSources[n % 56];
             MidiNote note = source.notes.notes()[n % 16];
             note.velocity = static_cast<std::uint8_t>(1 + n % 120);
             return UpdateMidiNote{source.id, note};
         }},
        {"regions", [](const ProjectState& s, int n) -> Command {
             AudioRegion region = s.regions[n % 112];
             region.start += 4800;
             return UpdateAudioRegion{region};
         }},
        {"automation", [](const ProjectState& s, int n) -> Command {
             AutomationLane lane = s.automation[n % 64];
             lane.points[1].value = -0.125 * n;
             return SetAutomationLane{lane};
         }},
        {"processors", [](const ProjectState& s, int n) -> Command {
             const ProcessorInstance& trim = s.processors[n % 64];
             return SetProcessorParameter{trim.id, trim.parameters[0].id, -0.5 * (n % 7)};
         }},
        {"assets", [](const ProjectState&, int n) -> Command {
             return ImportAudioAsset{AudioAsset{EntityId("asset-new-" + std::to_string(n)), "/media/new.wav", 48000, 2, 4800}};
         }},
        // Only the source's "muted-note" lines change; its group of lines stays.
        {"midiSources", [](const ProjectState& s, int n) -> Command {
             const MidiSource& source = s.midiSources[n % 56];
             MidiNote note = source.notes.notes()[n % 16];
             note.muted = !note.muted;
             return UpdateMidiNote{source.id, note};
         }},
        {"tracks", [](const ProjectState& s, int n) -> Command {
             return SetTrackOutput{s.tracks[n % 56].id, s.tracks[56 + (n + 3) % 8].id};
         }},
        {"", [](const ProjectState&, int n) -> Command { return SetTempo{100.0 + n}; }},
    };
    for (int n = 0; n < 70; ++n) {
        const Step& step = steps[static_cast<std::size_t>(n) % steps.size()];
        const ProjectState before = current();
        ASSERT_EQ(quorl::interface::commit(project,
                                           quorl::interface::transaction(project, project.service.revision(),
                                                                         "walk-" + std::to_string(n), step.make(before, n)),
                                           &result),
                  QUORL_STATUS_OK)
            << result.message;
        const std::vector<std::string> changed = listsChanged(before, current());
        ASSERT_EQ(changed, *step.list ? std::vector<std::string>{step.list} : std::vector<std::string>{}) << "step " << n;
        const std::vector<std::string> body = fresh();
        ASSERT_EQ(project.ledger->headBody, body) << "step " << n;
        ASSERT_EQ(project.currentBody(), body) << "step " << n;
        if (n % 4 == 3) {
            ASSERT_EQ(quorl_project_undo(&project, &result), QUORL_STATUS_OK) << result.message;
            ASSERT_EQ(project.ledger->headBody, fresh()) << "undo after step " << n;
        }
    }
}

} // namespace
