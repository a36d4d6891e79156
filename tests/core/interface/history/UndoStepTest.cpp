// An undo or redo right after an edit restores the state kept for it: nothing of the
// project text is decoded or re-read, and the state reached shares every element the edit
// left alone with the state it had then.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/adapters/ProjectFile.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/include/quorl/quorl.h"
#include "tests/core/interface/InterfaceFixture.h"

namespace {

using namespace quorl;
using quorl::testing::textOf;

// Enough tracks, clips and notes that a state rebuilt from text shares nothing by chance.
domain::ProjectState undoSong() {
    using domain::EntityId;
    // The song holds four tracks, one asset for each, twenty clips on each track and one MIDI
    // source of a hundred notes. The ids are built from the counters, and the tests below name
    // them directly, as in "clip-2-2" or "source-1", so a change of the scheme or the counts has
    // to be carried into them.
    domain::ProjectState state;
    for (int t = 1; t <= 4; ++t) {
        domain::Track track;
        track.id = EntityId{"track-" + std::to_string(t)};
        track.name = "Track " + std::to_string(t);
        state.tracks.push_back(track);
        state.assets.push_back({EntityId{"asset-" + std::to_string(t)}, "/missing/take.wav", 48000, 2, 48000ull * 30});
        for (int c = 1; c <= 20; ++c) {
            domain::AudioRegion region;
            region.id = EntityId{"clip-" + std::to_string(t) + "-" + std::to_string(c)};
            region.trackId = track.id;
            region.assetId = state.assets.back().id;
            // Clip c starts at 8c seconds and lasts 6, at 48000 frames a second, which leaves a
            // gap of 2 seconds before the next one. "clip-3-5", for example, runs from 40 to 46
            // seconds, and the last clip of a track ends at 166.
            region.start = 48000ull * 8 * static_cast<std::uint64_t>(c);
            region.length = 48000ull * 6;
            state.regions.push_back(std::move(region));
        }
    }
    domain::MidiSource source;
    source.id = EntityId{"source-1"};
    source.lengthTicks = 3840 * 8;
    for (int n = 1; n <= 100; ++n) {
        domain::MidiNote note;
        note.id = EntityId{"note-" + std::to_string(n)};
        // The notes start at ticks 200 to 20000 and last 120, so the last one ends at 20120,
        // inside the source's 30720 ticks.
        note.start = static_cast<std::uint64_t>(n) * 200;
        note.length = 120;
        source.notes.edit().notes.push_back(std::move(note));
    }
    state.midiSources.push_back(std::move(source));
    domain::MidiClip clip;
    clip.id = EntityId{"midi-clip-1"};
    clip.trackId = EntityId{"track-1"};
    clip.sourceId = EntityId{"source-1"};
    clip.lengthTicks = 3840 * 8;
    state.midiClips.push_back(std::move(clip));
    return state;
}

// Holds a project opened directly on the song above, with a history of its own. The tests edit and
// undo through the C functions, then look into the handle for the kept states and their read
// counters.
class UndoStep : public ::testing::Test {
protected:
    UndoStep() : project(std::make_unique<quorl_project>(application::ProjectSnapshot{0, undoSong()})) {
        // The ledger has to exist before the first edit. Its "Loaded" entry is the root that
        // undoing everything returns to, and it counts as a step: quorl_project_history_count is 1
        // before any edit.
        project->ledger.emplace(project->currentBody(), "Loaded", "system", 0);
    }

    domain::ProjectState current() {
        return project->service.snapshot(project->principal).snapshot.state;
    }
    static std::string text(const domain::ProjectState& state) {
        // The revision is fixed at 0, so two equal states give equal text whatever revision each
        // was reached at.
        return adapters::ProjectFile::encode(application::ProjectSnapshot{0, state}, nullptr);
    }
    // The counters add up until a test clears them, so clear historyStates.reads after the edits
    // and before the undo under test. One call after several moves then covers all of them.
    void expectNothingRead() {
        EXPECT_EQ(project->historyStates.reads.decodes, 0u);
        EXPECT_EQ(project->historyStates.reads.records, 0u);
    }

    std::unique_ptr<quorl_project> project;
    quorl_result result{};
    // Gives each edit a fresh key, and in the first test also its note id, clip id and gain, so
    // that no edit repeats an earlier one.
    int keys = 0;
};

enum class Edit { fader, noteAdd, clipMute, twoEdits };

// Every element of `a` that `b` holds at the same place is the very same element.
template <class T> std::size_t sharedElements(const foundation::EntityList<T>& a, const foundation::EntityList<T>& b) {
    // Compares addresses, not values: an equal element that was rebuilt does not count. Both lists
    // must be alive during the call, and the result equals a.size() only if every place of `a` is
    // shared.
    std::size_t shared = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) shared += &a[i] == &b[i] ? 1 : 0;
    return shared;
}

TEST_F(UndoStep, UndoAndRedoRightAfterAnEditReadNoTextAndLandOnTheStatesTheyLeft) {
    struct Case {
        const char* name;
        Edit edit;
        bool inBatch;
    };
    // The cases run on one project, and each starts from the state the redo of the case before it
    // left. Eight edits are made in all, since the last case makes two, so `keys` ends at 8, well
    // within the twenty clips of track 2.
    for (const Case& c : std::vector<Case>{{"fader", Edit::fader, false},
                                           {"note add", Edit::noteAdd, false},
                                           {"clip mute", Edit::clipMute, false},
                                           {"fader in a batch", Edit::fader, true},
                                           {"note add in a batch", Edit::noteAdd, true},
                                           {"clip mute in a batch", Edit::clipMute, true},
                                           {"two edits in a batch", Edit::twoEdits, true}}) {
        SCOPED_TRACE(c.name);
        // Kept until the end of the case, so that its elements can be compared by address with
        // those of the undone state.
        const domain::ProjectState before = current();
        const std::string beforeText = text(before);
        const std::string parent = textOf(quorl_project_history_head(project.get()));
        const auto run = [&](Edit edit) {
            // Read anew for each edit, because the first edit of a pair moves the revision on and
            // the second has to name the new one.
            const std::uint64_t base = project->service.revision();
            const std::string key = "key-" + std::to_string(++keys);
            const std::string noteId = "added-" + std::to_string(keys);
            const quorl_midi_note_input note{noteId.c_str(), 64, 90, 333, 60};
            // A clip of its own for every edit, so each mute changes something.
            const std::string clipId = "clip-2-" + std::to_string(keys);
            const char* clip = clipId.c_str();
            switch (edit) {
            case Edit::fader:
                // The gain follows the counter, so each fader edit differs from the one before:
                // the first case sets -0.5 and the batched one, with the counter at 4, sets -2.0.
                return quorl_project_set_track_gain(project.get(), base, "track-2", -0.5 * keys, key.c_str(), &result);
            case Edit::noteAdd:
                return quorl_project_write_midi_notes_with_slides(project.get(), base, "source-1", &note, nullptr, 1,
                                                                  nullptr, 0, key.c_str(), &result);
            case Edit::clipMute:
            case Edit::twoEdits:
                return quorl_project_set_clips_muted(project.get(), base, &clip, 1, true, key.c_str(), &result);
            }
            return QUORL_STATUS_INTERNAL;
        };
        if (c.inBatch) quorl_project_begin_batch(project.get(), "Gesture");
        ASSERT_EQ(run(c.edit), QUORL_STATUS_OK) << result.message;
        // Both edits fall into the one open batch and must form a single step, since the single
        // undo below has to reach beforeText.
        if (c.edit == Edit::twoEdits) {
            ASSERT_EQ(run(Edit::noteAdd), QUORL_STATUS_OK) << result.message;
        }
        if (c.inBatch) {
            ASSERT_EQ(quorl_project_end_batch(project.get(), &result), QUORL_STATUS_OK);
        }
        const domain::ProjectState after = current();
        const std::string afterText = text(after);
        ASSERT_TRUE(afterText != beforeText);
        // Taken after the batch has ended, because a batch is recorded as a step only then. An
        // earlier read would still give the parent.
        const std::string step = textOf(quorl_project_history_head(project.get()));
        // Clears what the edit itself may have counted. The counters are not cleared again before
        // the redo, so the second check covers both moves and the queries between them.
        project->historyStates.reads = {};

        ASSERT_EQ(quorl_project_undo(project.get(), &result), QUORL_STATUS_OK) << result.message;
        expectNothingRead();
        // The undo moves the head back to the parent without dropping the step, which stays as the
        // redo target.
        EXPECT_EQ(textOf(quorl_project_history_head(project.get())), parent);
        EXPECT_EQ(textOf(quorl_project_history_redo_target(project.get())), step);
        const domain::ProjectState undone = current();
        // Equal text proves that the contents are right, and the address counts below prove that
        // nothing was rebuilt to get there. Either check alone would miss the other's failure.
        EXPECT_TRUE(text(undone) == beforeText);
        // The very state the edit started from: every element of it, none rebuilt.
        EXPECT_EQ(sharedElements(undone.regions, before.regions), before.regions.size());
        EXPECT_EQ(sharedElements(undone.midiSources, before.midiSources), before.midiSources.size());
        EXPECT_EQ(sharedElements(undone.tracks, before.tracks), before.tracks.size());

        ASSERT_EQ(quorl_project_redo(project.get(), &result), QUORL_STATUS_OK) << result.message;
        expectNothingRead();
        EXPECT_EQ(textOf(quorl_project_history_head(project.get())), step);
        const domain::ProjectState redone = current();
        EXPECT_TRUE(text(redone) == afterText);
        EXPECT_EQ(sharedElements(redone.regions, after.regions), after.regions.size());
        EXPECT_EQ(sharedElements(redone.midiSources, after.midiSources), after.midiSources.size());
        // After the redo the ledger's head must name the very body the project is on, not just one
        // with equal contents.
        EXPECT_EQ(project->ledger->headBody, project->currentBody());
    }
}

// A batch whose changes cancel out records no step and keeps no state for one: the next
// batch's step goes back to its own start.
TEST_F(UndoStep, BatchThatChangesNothingLeavesTheNextStepItsOwnStart) {
    const std::string root = textOf(quorl_project_history_head(project.get()));
    const std::string rootText = text(current());
    quorl_project_begin_batch(project.get(), "Nothing");
    // The gain goes to -3.0 and the next edit brings it back to the 0.0 the track started with, so
    // the batch ends on the state it began with although two edits were committed.
    ASSERT_EQ(quorl_project_set_track_gain(project.get(), project->service.revision(), "track-1", -3.0, "k1", &result),
              QUORL_STATUS_OK);
    ASSERT_EQ(quorl_project_set_track_gain(project.get(), project->service.revision(), "track-1", 0.0, "k2", &result),
              QUORL_STATUS_OK);
    ASSERT_EQ(quorl_project_end_batch(project.get(), &result), QUORL_STATUS_OK);
    // Only the "Loaded" entry is there.
    EXPECT_EQ(quorl_project_history_count(project.get()), 1u);

    quorl_project_begin_batch(project.get(), "Something");
    ASSERT_EQ(quorl_project_set_track_gain(project.get(), project->service.revision(), "track-1", -6.0, "k3", &result),
              QUORL_STATUS_OK);
    ASSERT_EQ(quorl_project_end_batch(project.get(), &result), QUORL_STATUS_OK);
    ASSERT_EQ(quorl_project_history_count(project.get()), 2u);
    // The undo must land on the root's state without reading. A start left over from the empty
    // batch, or none kept at all, would show here as a wrong head or as a counted read.
    project->historyStates.reads = {};
    ASSERT_EQ(quorl_project_undo(project.get(), &result), QUORL_STATUS_OK) << result.message;
    expectNothingRead();
    EXPECT_EQ(textOf(quorl_project_history_head(project.get())), root);
    EXPECT_TRUE(text(current()) == rootText);
}

// An edit from another origin first records the owned batch's changes as their own step:
// undoing both steps restores the kept states, reading nothing.
TEST_F(UndoStep, ForeignEditDuringAnOwnedBatchKeepsBothStepsStates) {
    const std::string rootText = text(current());
    quorl_project_begin_batch(project.get(), "Client group");
    // The owner is set on the open batch, and the commit info names the same origin for the next
    // commit, so the gain edit belongs to the batch.
    quorl_project_set_batch_owner(project.get(), "client");
    quorl_project_set_next_commit_info(project.get(), "Gain", "client");
    ASSERT_EQ(quorl_project_set_track_gain(project.get(), project->service.revision(), "track-1", -3.0, "k1", &result),
              QUORL_STATUS_OK);
    // Taken between the two edits: this is the state where the client's step has to end and the
    // other edit's step has to begin.
    const std::string groupText = text(current());
    const char* clip = "clip-1-1";
    // No commit info is set before this edit, so it does not carry the owner's origin. That splits
    // the history here although the batch is still open.
    ASSERT_EQ(quorl_project_set_clips_muted(project.get(), project->service.revision(), &clip, 1, true, "k2", &result),
              QUORL_STATUS_OK);
    ASSERT_EQ(quorl_project_end_batch(project.get(), &result), QUORL_STATUS_OK);
    // The "Loaded" entry, the client's gain step and the mute.
    ASSERT_EQ(quorl_project_history_count(project.get()), 3u);
    project->historyStates.reads = {};
    ASSERT_EQ(quorl_project_undo(project.get(), &result), QUORL_STATUS_OK) << result.message;
    EXPECT_TRUE(text(current()) == groupText);
    ASSERT_EQ(quorl_project_undo(project.get(), &result), QUORL_STATUS_OK) << result.message;
    EXPECT_TRUE(text(current()) == rootText);
    expectNothingRead();
}

// The clip views as a reader sees them: each clip's numbers and texts, in order.
std::vector<std::string> clipViews(quorl_project* project) {
    std::vector<std::string> views;
    const std::uint64_t count = quorl_project_timeline_region_count(project);
    for (std::uint64_t i = 0; i < count; ++i) {
        quorl_region_view view{};
        // A failed read drops the views gathered so far and leaves a single marker in their place.
        if (quorl_project_timeline_region_at(project, i, &view) != QUORL_STATUS_OK) return {"unreadable"};
        std::string texts = textOf(view.id) + "|" + textOf(view.track_id) + "|" + textOf(view.source_id) + "|" +
                            textOf(view.source_path);
        // The text pointers differ between two projects even when the texts are equal. They are
        // cleared once their contents have been copied, so that the remaining bytes can be
        // compared as they are. A new text field in the view needs the same treatment.
        view.id = view.track_id = view.source_id = view.source_path = quorl_string_view{nullptr, 0};
        views.push_back(texts + std::string(reinterpret_cast<const char*>(&view), sizeof view));
    }
    return views;
}

// After every edit, undo and redo of clips the views are those a project opened from the
// state's text shows, whether they were last read one step before or several.
TEST_F(UndoStep, ClipViewsAfterEditsUndosAndRedosAreThoseOfTheStateDecodedAfresh) {
    // Encodes the current state, decodes it and opens a second project on the result, which has no
    // earlier views to build on. The views are copied into strings, so they do not depend on that
    // project's lifetime. A failed ASSERT leaves only this lambda, and the calling test goes on.
    const auto expectFreshViews = [&](const std::string& when) {
        SCOPED_TRACE(when);
        adapters::ProjectLoadResult decoded = adapters::ProjectFile::decode(text(current()));
        ASSERT_TRUE(decoded.ok) << decoded.message;
        quorl_project fresh(application::ProjectSnapshot{0, std::move(decoded.state)});
        EXPECT_EQ(clipViews(project.get()), clipViews(&fresh));
    };
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below can capture nothing and get the project,
        // revision, key and result as arguments.
        quorl_status (*edit)(quorl_project*, std::uint64_t, const char*, quorl_result*);
    };
    // Each case ends redone, so the edits pile up and later ones work on clips that earlier ones
    // changed. The order matters, and the number of cases has to stay even for the last loop of
    // the test.
    const std::vector<Case> cases{
        {"mute a clip",
         [](quorl_project* p, std::uint64_t base, const char* key, quorl_result* r) {
             const char* clip = "clip-1-3";
             return quorl_project_set_clips_muted(p, base, &clip, 1, true, key, r);
         }},
        {"mute two clips on two tracks",
         [](quorl_project* p, std::uint64_t base, const char* key, quorl_result* r) {
             const char* clips[] = {"clip-2-1", "clip-4-20"};
             return quorl_project_set_clips_muted(p, base, clips, 2, true, key, r);
         }},
        {"trim a clip",
         [](quorl_project* p, std::uint64_t base, const char* key, quorl_result* r) {
             // The clip ran from 40 to 46 seconds. It now starts at 41 with an offset of one
             // second and lasts 4, so its left edge moves in by a second and its right edge from
             // 46 to 45.
             return quorl_project_trim_region(p, base, "clip-3-5", 48000ull * 41, 48000, 48000ull * 4, key, r);
         }},
        {"a clip's sound",
         [](quorl_project* p, std::uint64_t base, const char* key, quorl_result* r) {
             // This clip is still muted from the first case, so its view has to show both edits
             // together.
             return quorl_project_set_region_sound(p, base, "clip-1-3", 480, 960, true, key, r, -6.0, 2.0);
         }},
        {"move a clip to another track",
         [](quorl_project* p, std::uint64_t base, const char* key, quorl_result* r) {
             // Placed at 200 seconds, beyond the 166 at which the last clip of track 3 ends, so it
             // overlaps nothing there.
             const quorl_clip_placement placement{"clip-1-7", "track-3", 48000ull * 200};
             return quorl_project_place_clips(p, base, &placement, 1, key, r);
         }},
        {"move a track",
         [](quorl_project* p, std::uint64_t base, const char* key, quorl_result* r) {
             // The edit names no clip, yet the views must still match those of a fresh project.
             return quorl_project_move_track(p, base, "track-4", 0, key, r);
         }},
        {"split a clip",
         [](quorl_project* p, std::uint64_t base, const char* key, quorl_result* r) {
             const char* clip = "clip-2-2";
             const char* piece = "clip-2-2-right";
             // The clip runs from 16 to 22 seconds, so a cut at 19 falls inside it and leaves two
             // pieces of 3 seconds.
             return quorl_project_split_clips(p, base, &clip, &piece, 1, 48000ull * 19, key, r);
         }},
        {"remove a clip",
         [](quorl_project* p, std::uint64_t base, const char* key, quorl_result* r) {
             const char* clip = "clip-4-4";
             return quorl_project_remove_clips(p, base, &clip, 1, key, r);
         }},
    };
    expectFreshViews("opened");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = "key-" + std::to_string(++keys);
        ASSERT_EQ(c.edit(project.get(), project->service.revision(), key.c_str(), &result), QUORL_STATUS_OK)
            << result.message;
        // Reading the views after every single move means that each comparison starts from views
        // that are just one step old.
        expectFreshViews("edited");
        ASSERT_EQ(quorl_project_undo(project.get(), &result), QUORL_STATUS_OK) << result.message;
        expectFreshViews("undone");
        ASSERT_EQ(quorl_project_redo(project.get(), &result), QUORL_STATUS_OK) << result.message;
        expectFreshViews("redone");
    }
    // Back to the start and forward again, the views read one step apart, then two.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ASSERT_EQ(quorl_project_undo(project.get(), &result), QUORL_STATUS_OK) << result.message;
        expectFreshViews("walked back " + std::to_string(i + 1));
    }
    // Two redos pass between the reads, so the views have to catch up over two steps at once.
    // Eight cases take four rounds; with an odd number the last round would ask for a redo past
    // the newest step.
    for (std::size_t i = 0; i < cases.size(); i += 2) {
        ASSERT_EQ(quorl_project_redo(project.get(), &result), QUORL_STATUS_OK) << result.message;
        ASSERT_EQ(quorl_project_redo(project.get(), &result), QUORL_STATUS_OK) << result.message;
        expectFreshViews("walked forward " + std::to_string(i + 2));
    }
}

} // namespace
