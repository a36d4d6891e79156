// The track list and freeze methods through the real table: names and step labels the session
// gives, the client's origin and label on every step, and refusals that change nothing.

#include "tests/studio/model/api/EditMethodsFixture.h"

#include <filesystem>
#include <fstream>
#include <thread>

using namespace quorl::studio;
using apitest::EditMethodsFixture;
using json = nlohmann::json;

namespace {

// Two instrument tracks, an audio track and a bus, in that order.
class TrackMethods : public EditMethodsFixture {
protected:
    // The order of these adds is the project order that the move, duplicate and group checks spell
    // out. It also fixes the default names used later, such as "Instrument 1" for keys and "Audio
    // 1" for voice.
    void SetUp() override {
        EditMethodsFixture::SetUp();
        keys = *session->tracks().addTrack(NewTrack::instrument);
        pads = *session->tracks().addTrack(NewTrack::instrument);
        voice = *session->tracks().addTrack(NewTrack::audio);
        bus = *session->tracks().addTrack(NewTrack::bus);
    }
    // Track ids in project order, copied out so that a later edit does not change a list already
    // taken.
    std::vector<std::string> order() const {
        std::vector<std::string> ids;
        for (const Track& track : session->state().tracks.notes()) ids.push_back(track.id);
        return ids;
    }
    // Every step after `from` was made for the client, under these labels.
    void expectClientSteps(std::size_t from, const std::vector<std::string>& labels) const {
        std::vector<std::string> seen;
        for (std::size_t i = from; i < session->history().size(); ++i) {
            seen.push_back(session->history()[i].label);
            EXPECT_EQ(session->history()[i].origin, "api:ci") << session->history()[i].label;
        }
        EXPECT_EQ(seen, labels);
    }
    std::string keys, pads, voice, bus;
};

// One track.add call and what it must make: the track's name and kind, whether its input takes
// notes, and the label of its step.
struct AddCase {
    json params;
    std::string name;
    TrackKind kind;
    bool notes;
    std::string step;
};

// The rows run in one session and build on each other, so their order matters: "Audio 3" is right
// only because the row before it made "Audio 2". The unknown kind "drums" gives an audio track,
// just as no kind does. In the last row the client's label replaces the usual step label.
TEST_F(TrackMethods, AddNamesByKindCountAndLabelsTheStepForTheClient) {
    // Two instrument tracks, one audio track and one bus exist.
    const std::vector<AddCase> cases{
        {{{"kind", "midi"}}, "Instrument 3", TrackKind::track, true, "New Instrument Track"},
        {{{"kind", "instrument"}, {"name", "Lead"}}, "Lead", TrackKind::track, true, "New Instrument Track"},
        {{{"kind", "drums"}}, "Audio 2", TrackKind::track, false, "New Audio Track"},
        {json::object(), "Audio 3", TrackKind::track, false, "New Audio Track"},
        {{{"kind", "bus"}, {"label", "Make room for stems"}}, "Bus 2", TrackKind::bus, false, "Make room for stems"},
    };
    for (const AddCase& c : cases) {
        // Taken anew for each row, so that only this row's step is checked.
        const auto before = steps();
        const json reply = ok("track.add", c.params);
        // Stops here if the reply is no object, since at() below would throw instead of showing
        // the parameters.
        ASSERT_TRUE(reply.is_object()) << c.params.dump();
        const std::string id = reply.at("id");
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(id.rfind("track-", 0), 0u) << id;
        expectPositioned(reply);
        const Track& made = trackNamed(id);
        EXPECT_EQ(made.name, c.name) << c.params.dump();
        EXPECT_EQ(made.kind, c.kind) << c.params.dump();
        EXPECT_EQ(made.input.notes, c.notes) << c.params.dump();
        expectClientSteps(before, {c.step});
        EXPECT_EQ(session->selection().primaryTrackID, id) << "a new track is selected";
    }
}

TEST_F(TrackMethods, AddFailsWithTheEnginesWordsAndKeepsNothing) {
    const auto revision = session->state().revision;
    // The engine's own sentence for a name it cannot take, whatever its wording.
    const std::string refused = refusal("track.add", {{"name", ""}});
    // Only the prefix is fixed, because the sentence after it is the engine's. The next check
    // rules out the general text, which would mean that the engine's reason was lost.
    EXPECT_EQ(refused.rfind("failed: ", 0), 0u) << refused;
    EXPECT_NE(refused, "failed: Track not added") << "the session's reason, not the fallback";
    EXPECT_EQ(session->state().revision, revision);
    EXPECT_EQ(noticeText(), "<none>") << "the client hears the refusal, the studio shows nothing";
}

TEST_F(TrackMethods, AProjectHoldsAtMost64TracksAndBuses) {
    while (session->state().tracks.notes().size() < 64) ASSERT_TRUE(session->tracks().addTrack(NewTrack::audio));
    // Taken once the project is full, so the steps that filled it don't count.
    const auto revision = session->state().revision;
    const auto before = steps();
    const std::string refused = refusal("track.add", json::object());
    EXPECT_EQ(refused, "failed: Quorl plays up to 64 tracks and buses in a project");
    EXPECT_EQ(session->state().tracks.notes().size(), 64u) << refused;
    EXPECT_EQ(session->state().revision, revision);
    EXPECT_EQ(steps(), before);
}

TEST_F(TrackMethods, DuplicateRemoveMoveAndGroupMakeOneClientStepEach) {
    const auto start = steps();
    // No label is given in this test, so each step must carry the session's own wording, which the
    // last check lists.
    const json copy = ok("track.duplicate", {{"id", voice}});
    const std::string copyID = copy.at("id");
    EXPECT_EQ(trackNamed(copyID).name, "Audio 1 Copy");
    EXPECT_EQ(order(), (std::vector<std::string>{keys, pads, voice, copyID, bus})) << "the copy follows its track";
    EXPECT_NE(session->selection().primaryTrackID, copyID) << "a client's copy is not selected";
    expectPositioned(copy);

    // 0.5 rounds away from zero to 1.
    EXPECT_EQ(ok("track.move", {{"id", bus}, {"index", 0.5}}).at("id"), bus);
    EXPECT_EQ(order(), (std::vector<std::string>{keys, bus, pads, voice, copyID}));
    // The end of the list or the current place moves nothing and still answers.
    const auto beforeIdle = steps();
    // Index 5 is one past the last of five tracks, and 1.4 rounds to 1, where the bus already is.
    // Neither call may leave a step, or the label list at the end would not match.
    EXPECT_EQ(ok("track.move", {{"id", bus}, {"index", 5}}).at("id"), bus);
    EXPECT_EQ(ok("track.move", {{"id", bus}, {"index", 1.4}}).at("id"), bus);
    EXPECT_EQ(steps(), beforeIdle);

    // Given against project order and with a repeat: routed in project order, counted once.
    const json grouped = ok("track.group", {{"ids", {voice, keys, voice}}, {"name", "Stems"}});
    const std::string stems = grouped.at("id");
    EXPECT_EQ(trackNamed(stems).kind, TrackKind::bus);
    EXPECT_EQ(trackNamed(keys).output, stems);
    EXPECT_EQ(trackNamed(voice).output, stems);
    // pads was not in the list, so its output stays unset.
    EXPECT_FALSE(trackNamed(pads).output);
    EXPECT_NE(session->selection().primaryTrackID, stems);

    const json removed = ok("track.remove", {{"ids", {copyID, pads}}});
    // The reply keeps the order of the request, although pads stands before the copy in the
    // project.
    EXPECT_EQ(removed.at("removed"), json({copyID, pads}));
    EXPECT_EQ(session->state().track(pads), nullptr);

    // Seven calls but four steps: the two idle moves are missing, and removing two tracks at once
    // is a single step.
    expectClientSteps(start, {"Duplicate Track \u201CAudio 1\u201D", "Reorder Tracks",
                              "Group 2 Tracks into \u201CStems\u201D", "Delete 2 Tracks"});
}

// One call of each kind with a label of its own. The list at the end has exactly four entries, so
// a call that split its work into several steps would fail here.
TEST_F(TrackMethods, AClientLabelNamesEveryStepOfItsCall) {
    const auto start = steps();
    ok("track.duplicate", {{"id", keys}, {"label", "Double the keys"}});
    ok("track.group", {{"ids", {pads}}, {"label", "Pads to a bus"}});
    ok("track.move", {{"id", voice}, {"index", 0}, {"label", "Voice first"}});
    ok("track.remove", {{"ids", {bus}}, {"label", "Drop the bus"}});
    expectClientSteps(start, {"Double the keys", "Pads to a bus", "Voice first", "Drop the bus"});
}

TEST_F(TrackMethods, EmptyListsChangeNothing) {
    const auto revision = session->state().revision;
    // Removing nothing succeeds and answers with the current revision, while grouping nothing is
    // refused, as there is no track to route into a bus.
    const json removed = ok("track.remove", {{"ids", json::array()}});
    EXPECT_EQ(removed.at("removed"), json::array());
    EXPECT_EQ(removed.at("revision"), revision);
    EXPECT_EQ(refusal("track.group", {{"ids", json::array()}}), "failed: Bus not created");
    EXPECT_EQ(session->state().revision, revision);
}

// ---------------------------------------------------------------- freezing

TEST_F(TrackMethods, FreezeRefusesBusesTracksWithoutClipsAndAMissingFlag) {
    const auto revision = session->state().revision;
    EXPECT_EQ(refusal("track.freeze", {{"id", bus}, {"frozen", true}}), "invalidParams: Buses can't be frozen");
    // keys has no clips yet; the later freeze tests create one first to get past this check.
    EXPECT_EQ(refusal("track.freeze", {{"id", keys}, {"frozen", true}}), "conflict: Instrument 1 has nothing to render");
    EXPECT_EQ(refusal("track.freeze", {{"id", keys}}), "invalidParams: frozen must be true or false");
    EXPECT_EQ(refusal("track.freeze", {{"id", keys}, {"frozen", nullptr}}), "invalidParams: frozen must be true or false");
    // The label is checked before the clips: this track has nothing to render, yet the label's
    // type is what gets reported.
    EXPECT_EQ(refusal("track.freeze", {{"id", keys}, {"frozen", true}, {"label", 5}}),
              "invalidParams: \u201Clabel\u201D must be a string");
    // Unfreezing a track that is not frozen commits nothing and still answers.
    const json thawed = ok("track.freeze", {{"id", keys}, {"frozen", false}});
    EXPECT_EQ(thawed.at("frozen"), false);
    EXPECT_EQ(thawed.at("revision"), revision);
    EXPECT_EQ(session->state().revision, revision);
    // None of the calls above may have left a render running.
    EXPECT_FALSE(session->clips().freezingTrackID());
}

// A render that cannot start must not be reported to the client as rendering.
TEST_F(TrackMethods, AFreezeThatCannotStartIsAFailureNotARender) {
    // Gives the track something to render; without the clip the call would stop at "nothing to
    // render" and never reach the folder.
    ASSERT_TRUE(session->notes().createMidiClip(keys, 0, 3840, false));
    // The data folder is a file, so the freeze folder cannot be made inside it.
    std::filesystem::remove_all(socketFolder / "data");
    // The unnamed stream is destroyed at the end of this statement, so the file is written and
    // closed before the freeze is asked for.
    std::ofstream(socketFolder / "data") << "not a folder";
    const auto revision = session->state().revision;
    const std::string refused = refusal("track.freeze", {{"id", keys}, {"frozen", true}});
    // Only the beginning is compared; the reason after the colon is left open and printed if the
    // check fails.
    EXPECT_EQ(refused.rfind("failed: Couldn't make room for the render: ", 0), 0u) << refused;
    // A track id left here would make later freezes wait for a render that never started.
    EXPECT_FALSE(session->clips().freezingTrackID());
    EXPECT_EQ(session->state().revision, revision);
}

// Freezing takes two stages: the call only starts the render, and the step is committed when the
// render ends. That step therefore has the session's own label and the "ui" origin, and the
// client's label is not used. Unfreezing commits within the call, so it counts as the client's
// step.
TEST_F(TrackMethods, FreezeRendersAsTheUsersStepAndUnfreezeIsTheClients) {
    ASSERT_TRUE(session->notes().createMidiClip(keys, 0, 3840, false));
    const json started = ok("track.freeze", {{"id", keys}, {"frozen", true}, {"label", "ignored"}});
    // Compares the whole object, so an added revision key would fail as well.
    EXPECT_EQ(started, json({{"id", keys},
                             {"rendering", true},
                             {"note", "Rendering; the track freezes when it's done (see state.get)"}}))
        << "no revision: nothing is committed yet";
    // voice has no clips either, so this answer also shows that a running render is reported
    // before an empty track.
    EXPECT_EQ(refusal("track.freeze", {{"id", voice}, {"frozen", true}}),
              "conflict: Wait for the current render to finish");

    // Real time limits the wait to 60 seconds, so a render that hangs fails the test instead of
    // blocking the run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (session->clips().freezingTrackID() && std::chrono::steady_clock::now() < deadline) {
        // The test has to move its timers forward itself while it waits. Yielding gives other
        // threads a chance to run between the turns.
        timers.advance(std::chrono::milliseconds(10));
        std::this_thread::yield();
    }
    // The loop also ends at the deadline, so this tells a finished render from a timeout before
    // the results are read.
    ASSERT_FALSE(session->clips().freezingTrackID()) << "the render never ended";
    ASSERT_TRUE(trackNamed(keys).frozenSource);
    EXPECT_EQ(head().label, "Freeze Instrument 1");
    EXPECT_EQ(head().origin, "ui");

    // Already frozen: answered at once, without a history position.
    const auto revision = session->state().revision;
    // A repeated freeze gives a shorter answer than the first: no rendering flag, no note and no
    // revision, as no step is made.
    EXPECT_EQ(ok("track.freeze", {{"id", keys}, {"frozen", true}}), json({{"id", keys}, {"frozen", true}}));
    EXPECT_EQ(session->state().revision, revision);

    const json thawed = ok("track.freeze", {{"id", keys}, {"frozen", false}});
    EXPECT_EQ(thawed.at("frozen"), false);
    // Unlike the two freeze answers, this one belongs to a committed step and so carries its place
    // in the history.
    expectPositioned(thawed);
    EXPECT_FALSE(trackNamed(keys).frozenSource);
    EXPECT_EQ(head().label, "Unfreeze Instrument 1");
    EXPECT_EQ(head().origin, "api:ci");
}

} // namespace
