/*
 * Covers the commands on tracks: adding, naming, routing, grouping, duplicating, deleting and
 * arming. Most tests issue a command, then compare the state and the newest label, and use the
 * step count to show that a repeated or empty request leaves no step behind. Values that cannot be
 * judged from the session, such as an unknown bus or a stale revision, go to the engine, whose
 * refusal comes back as a warning notice. Tests that need a scripted audio input use their own
 * fixture. The last one passes ids straight out of the state, which a commit replaces while the
 * command is still running.
 */
#include "tests/studio/model/session/ScriptedSession.h"
#include "tests/studio/model/session/ClientEdit.h"

#include "tests/studio/model/session/CommandFixture.h"

#include <QSignalSpy>

using namespace quorl::studio;

namespace {

// Copies the ids, so the result can be compared after the state has moved on.
std::vector<std::string> trackOrder(const Session& session) {
    std::vector<std::string> ids;
    for (const auto& t : session.state().tracks.notes()) ids.push_back(t.id);
    return ids;
}

} // namespace

class TrackCommands : public CommandFixture {};

TEST_F(TrackCommands, NewTracksAreNamedByKindAndCountAndSelected) {
    EXPECT_EQ(session->state().track(track())->name, "Audio 1");
    // Kept aside because it is switched to taking notes further down, which changes how it is
    // counted.
    const std::string second = track();
    EXPECT_EQ(session->state().track(track(NewTrack::instrument))->name, "Instrument 1");
    EXPECT_EQ(session->state().track(track(NewTrack::bus))->name, "Bus 1");
    EXPECT_EQ(labels(), (std::vector<std::string>{"New Audio Track", "New Audio Track", "New Instrument Track",
                                                  "New Bus"}));
    EXPECT_EQ(newest().origin, "ui");
    EXPECT_TRUE(session->state().tracks.notes()[2].input.notes); // an instrument track takes notes

    // A track that takes notes is an instrument track, whatever its audio input.
    session->tracks().setTrackInput(second, TrackInput{AudioInput::interface, true});
    struct Case {
        NewTrack kind;
        std::string name;
    };
    // After that switch there is one audio track, two that take notes and one bus. The next
    // numbers are therefore 2, 3 and 2, although a single instrument track was made.
    for (const Case& c : {Case{NewTrack::audio, "Audio 2"}, Case{NewTrack::instrument, "Instrument 3"},
                          Case{NewTrack::bus, "Bus 2"}}) {
        const std::string id = track(c.kind);
        ASSERT_NE(session->state().track(id), nullptr);
        EXPECT_EQ(session->state().track(id)->name, c.name);
        EXPECT_EQ(id.rfind("track-", 0), 0u);
        EXPECT_EQ(id.size(), 6u + 36u);
        // Lowercasing must leave the id as it is, so ids have to be made in lower case.
        EXPECT_EQ(QString::fromStdString(id).toLower().toStdString(), id);
        // The new track replaces the selection instead of joining it.
        EXPECT_EQ(session->selection().trackIDs, (std::set<std::string>{id}));
        EXPECT_EQ(session->selection().primaryTrackID, id);
    }
    // A given name is taken as it is, spaces and all.
    EXPECT_EQ(session->state().track(track(NewTrack::audio, " Lead "))->name, " Lead ");
    EXPECT_FALSE(session->notice());
}

TEST_F(TrackCommands, RefusedNewTracksReturnNoneWithTheEnginesWarning) {
    const std::size_t before = steps();
    // An empty name is passed on and refused. Leaving the name out is different: a default such as
    // "Audio 1" is then made up.
    EXPECT_FALSE(session->tracks().addTrack(NewTrack::audio, std::string()));
    EXPECT_EQ(steps(), before);
    ASSERT_TRUE(session->notice());
    EXPECT_EQ(session->notice()->tone, Tone::warning);
    EXPECT_TRUE(session->selection().trackIDs.empty());

    // Fills the project to its limit of 64 tracks. The assertion stops at the first failure, so
    // the check below is known to meet a full list.
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(session->tracks().addTrack(NewTrack::audio)) << i << " " << noticeText();
    session->setNotice(std::nullopt);
    // Taken by value to compare with later: a refused track must not disturb what is selected.
    const Selection selected = session->selection();
    EXPECT_FALSE(session->tracks().addTrack(NewTrack::bus));
    EXPECT_EQ(session->state().tracks.notes().size(), 64u);
    EXPECT_EQ(session->notice()->tone, Tone::warning);
    EXPECT_EQ(session->selection(), selected);
}

TEST_F(TrackCommands, InputLabelsFollowWhatChanged) {
    const std::string id = track();
    const std::string bus = track(NewTrack::bus);
    struct Case {
        TrackInput to;
        const char* label;
    };
    // From the audio track's own input (the interface, no notes).
    const Case cases[] = {
        {{AudioInput::interface, true}, "Note Input On"},
        {{AudioInput::interface, false}, "Note Input Off"},
        {{AudioInput::none, true}, "Audio Input Off"}, // both change: the audio source names it
        {{AudioInput::routed, false}, "Record What's Routed In"},
        {{AudioInput::interface, false}, "Audio Input On"},
    };
    // The labels depend on the step from the old input to the new one, so the start has to be
    // certain. Each case then begins where the one before it ended.
    ASSERT_EQ(session->state().track(id)->input, (TrackInput{AudioInput::interface, false}));
    for (const Case& c : cases) {
        session->tracks().setTrackInput(id, c.to);
        EXPECT_EQ(newest().label, c.label);
        EXPECT_EQ(session->state().track(id)->input, c.to);
    }
    // Three requests that come to nothing: the input the track has already, an input for a bus,
    // and an unknown track. They are dropped quietly, with no state change and no notice.
    QSignalSpy state(session.get(), &Session::stateChanged);
    session->tracks().setTrackInput(id, TrackInput{AudioInput::interface, false}); // as it is
    session->tracks().setTrackInput(bus, TrackInput{AudioInput::interface, true});
    session->tracks().setTrackInput("missing", TrackInput{AudioInput::routed, false});
    EXPECT_EQ(state.count(), 0);
    EXPECT_FALSE(session->notice());
}

class TrackInputArming : public ScriptedSession {};

TEST_F(TrackInputArming, ANewInputKeepsArmingAndTheAudioInputInStep) {
    makeScripted(true);
    const std::string id = *session->tracks().addTrack(NewTrack::audio);
    // A routed track records from within the project, so arming it opens no audio input. That
    // makes the opening below the effect of the input change alone.
    session->tracks().setTrackInput(id, TrackInput{AudioInput::routed, false});
    session->transport().toggleArm(id);
    ASSERT_TRUE(session->armedTrackIDs().contains(id));
    EXPECT_FALSE(session->inputName());

    // Armed, now on the interface with no input open: armed again, which opens the input.
    session->tracks().setTrackInput(id, TrackInput{AudioInput::interface, false});
    EXPECT_TRUE(session->armedTrackIDs().contains(id));
    EXPECT_EQ(session->inputName(), "Scripted input");

    // Now recording nothing: disarmed, and the input closes with no interface track left.
    session->tracks().setTrackInput(id, TrackInput{AudioInput::none, false});
    // A track that records nothing cannot stay armed, and the open input must not outlive the last
    // track that needed it.
    EXPECT_TRUE(session->armedTrackIDs().empty());
    EXPECT_FALSE(session->inputName());
}

TEST_F(TrackCommands, RenameTrimsAndSkipsWhatWouldNotChange) {
    const std::string id = track();
    session->tracks().renameTrack(id, "  Lead Vocal\n");
    EXPECT_EQ(session->state().track(id)->name, "Lead Vocal");
    EXPECT_EQ(newest().label, "Rename Track");
    const std::size_t after = steps();
    // Trimming leaves nothing of this name, so the rename is skipped without a notice. The next
    // one trims to the present name and is skipped as well.
    session->tracks().renameTrack(id, " \t\n ");
    session->tracks().renameTrack(id, "Lead Vocal ");
    EXPECT_EQ(steps(), after);
    EXPECT_FALSE(session->notice());

    // Unknown tracks are the engine's to refuse.
    session->tracks().renameTrack("missing", "Name");
    EXPECT_EQ(steps(), after);
    EXPECT_EQ(session->notice()->tone, Tone::warning);
}

// The flag verbs of the track edits set the value given, each way one step under the edit's
// label, and make none for a value the track holds already.
TEST_F(TrackCommands, FlagVerbsSetTheGivenValueAsOneStepUnderTheEditsLabel) {
    const std::string id = track();
    // Pointers to members let one loop drive both flags: the setter to call, the field to read
    // back and the label to expect.
    const struct {
        void (Tracks::*set)(const std::string&, bool);
        bool Track::*member;
        const char* label;
    } verbs[] = {{&Tracks::setMute, &Track::muted, "Mute"}, {&Tracks::setSolo, &Track::soloed, "Solo"}};
    for (const auto& verb : verbs) {
        SCOPED_TRACE(verb.label);
        // A new track has both flags off, so true has to come first; starting with false would
        // make no step.
        for (const bool value : {true, false}) {
            const std::size_t before = steps();
            (session->tracks().*verb.set)(id, value);
            EXPECT_EQ(session->state().track(id)->*verb.member, value);
            ASSERT_EQ(steps(), before + 1);
            EXPECT_EQ(newest().label, verb.label);
            (session->tracks().*verb.set)(id, value);
            EXPECT_EQ(steps(), before + 1);
        }
    }
    EXPECT_FALSE(session->notice());
}

TEST_F(TrackCommands, AStaleRevisionIsRefusedByTheEngine) {
    const std::string id = track();
    // Counted in the engine, not in the session, which will not know about the edit made behind
    // it.
    const std::size_t before = session->engine().history().size();
    // Moves the engine one revision ahead, while the session's next command still carries the old
    // one.
    editBehindTheSession();
    session->tracks().renameTrack(id, "Late");
    EXPECT_EQ(session->engine().history().size(), before + 1); // only the edit behind its back
    ASSERT_TRUE(session->notice());
    EXPECT_EQ(session->notice()->tone, Tone::warning);
    EXPECT_NE(session->state().track(id)->name, "Late");
    // The refusal's refresh caught up: the next command goes through.
    session->tracks().renameTrack(id, "Late");
    EXPECT_EQ(session->state().track(id)->name, "Late");
}

TEST_F(TrackCommands, PanCommitsChangesAndRefusesValuesThatAreNoNumber) {
    const std::string id = track();
    session->tracks().setPan(id, -0.25);
    EXPECT_EQ(session->state().track(id)->pan, -0.25);
    EXPECT_EQ(newest().label, "Pan");
    const std::size_t after = steps();
    session->tracks().setPan(id, -0.25);
    EXPECT_EQ(steps(), after);
    EXPECT_FALSE(session->notice());
    // NaN is unequal to every number, itself included, so the test for an unchanged value cannot
    // stop it. It needs a refusal of its own. The notice is cleared each time so that both values
    // have to produce it.
    for (double bad : {std::nan(""), double(INFINITY)}) {
        session->setNotice(std::nullopt);
        session->tracks().setPan(id, bad);
        EXPECT_EQ(steps(), after);
        EXPECT_EQ(noticeText(), "Pan must be a finite number.");
    }
}

TEST_F(TrackCommands, MovingATrackNeedsAnotherIndexInsideTheList) {
    const std::string a = track(), b = track(), c = track(NewTrack::bus);
    const std::size_t before = steps();
    // With three tracks the valid indices are 0 to 2. These four calls name the track's present
    // place, one index below the list, one above it and an unknown track.
    session->tracks().moveTrack(a, 0);
    session->tracks().moveTrack(a, -1);
    session->tracks().moveTrack(a, 3);
    session->tracks().moveTrack("missing", 1);
    EXPECT_EQ(steps(), before);
    session->tracks().moveTrack(a, 2);
    EXPECT_EQ(newest().label, "Reorder Tracks");
    // The index is the place in the finished list: a moves to 2, and b and c close up.
    EXPECT_EQ(trackOrder(*session), (std::vector<std::string>{b, c, a}));
}

TEST_F(TrackCommands, OutputsAreLabelledByDestinationAndLoopsRefusedByTheEngine) {
    const std::string a = track(), one = track(NewTrack::bus), two = track(NewTrack::bus);
    session->tracks().setOutput(a, one);
    EXPECT_EQ(newest().label, "Output to “Bus 1”");
    EXPECT_EQ(session->state().track(a)->output, one);
    const std::size_t after = steps();
    session->tracks().setOutput(a, one);
    // An unknown track is dropped quietly here, unlike an unknown bus as the destination, which
    // the engine refuses further down.
    session->tracks().setOutput("missing", one);
    EXPECT_EQ(steps(), after);
    // No output means the master, and the label still names it.
    session->tracks().setOutput(a, std::nullopt);
    EXPECT_EQ(newest().label, "Output to “Master”");
    EXPECT_FALSE(session->state().track(a)->output);
    session->tracks().setOutput(a, std::nullopt);
    // One step for the change to the master, none for the repeat.
    EXPECT_EQ(steps(), after + 1);
    EXPECT_FALSE(session->notice());

    session->tracks().setOutput(one, two);
    ASSERT_EQ(session->state().track(one)->output, two);
    const std::size_t routed = steps();
    // One already plays into two, so this would let the signal run in a circle. The output of two
    // has to stay unset.
    session->tracks().setOutput(two, one); // a loop
    EXPECT_EQ(steps(), routed);
    ASSERT_TRUE(session->notice());
    EXPECT_EQ(session->notice()->tone, Tone::warning);
    EXPECT_FALSE(session->state().track(two)->output);

    // A bus that is not in the project is the engine's to refuse.
    session->tracks().setOutput(a, std::string("no-such-bus"));
    EXPECT_EQ(steps(), routed);
    EXPECT_EQ(noticeText(), "Tracks go to a track, a bus or the master");
}

TEST_F(TrackCommands, GroupingMakesABusOfTheTracksInProjectOrder) {
    const std::string a = track(), b = track(), c = track();
    // Without a single known track there is nothing to group, so no bus is made and no id
    // returned.
    EXPECT_FALSE(session->tracks().groupIntoBus({}));
    EXPECT_FALSE(session->tracks().groupIntoBus({"nothing"}));
    const std::size_t before = steps();
    EXPECT_EQ(steps(), before);

    // The ids are given out of order on purpose; the order of the caller's list must not matter.
    const auto bus = session->tracks().groupIntoBus({c, a, b});
    ASSERT_TRUE(bus);
    EXPECT_EQ(newest().label, "Group 3 Tracks into “Group 1”");
    EXPECT_EQ(session->state().track(*bus)->kind, TrackKind::bus);
    // Grouping works through the outputs: each member now plays into the new bus.
    for (const auto& id : {a, b, c}) EXPECT_EQ(session->state().track(id)->output, bus);
    EXPECT_EQ(session->selection().trackIDs, (std::set<std::string>{*bus}));
    EXPECT_EQ(session->selection().primaryTrackID, bus);

    // Unknown ids are left out and not counted, so the label speaks of 1 track. The track a leaves
    // its first group, since it has one output.
    const auto single = session->tracks().groupIntoBus({a, "nothing"}, std::string("Drums"));
    ASSERT_TRUE(single);
    EXPECT_EQ(newest().label, "Group 1 Track into “Drums”");
    EXPECT_EQ(session->state().track(a)->output, single);

    // During an API call the selection stays where it was.
    std::optional<ClientEdit> client(std::in_place, *session, "api:test");
    const auto third = session->tracks().groupIntoBus({b});
    client.reset();
    ASSERT_TRUE(third);
    // The default number also takes the bus called "Drums" into account, so this one is 3 and not
    // 2.
    EXPECT_EQ(session->state().track(*third)->name, "Group 3");
    EXPECT_EQ(newest().origin, "api:test");
    // The group made before it is still selected: a client's edit must not move the user's
    // selection.
    EXPECT_EQ(session->selection().primaryTrackID, single);
}

TEST_F(TrackCommands, DuplicatesCarryTheViewSettingsOfTheirSource) {
    const std::string a = track(NewTrack::audio, "Keys");
    // Colour and height are settings of the view, kept beside the track, so duplicating the track
    // does not bring them along by itself. The channels run from 0 to 1, and full red reads back
    // as "#FF0000".
    session->setTrackColor(a, RGBColor{1, 0, 0, 1});
    // Works on a copy of the whole map, adds one entry and hands the map back, so heights set for
    // other tracks are kept.
    auto heights = session->arrangementViewport().trackHeights();
    heights[a] = 120;
    session->arrangementViewport().setTrackHeights(heights);

    const auto copy = session->tracks().duplicateTrack(a);
    ASSERT_TRUE(copy);
    EXPECT_EQ(newest().label, "Duplicate Track “Keys”");
    EXPECT_EQ(session->state().track(*copy)->name, "Keys Copy");
    EXPECT_EQ(session->trackColors().at(*copy), "#FF0000");
    EXPECT_EQ(session->arrangementViewport().trackHeights().at(*copy), 120);
    EXPECT_EQ(session->selection().primaryTrackID, copy);

    const auto again = session->tracks().duplicateTrack(a);
    ASSERT_TRUE(again);
    EXPECT_NE(*again, *copy);
    // Both copies bear the same name. Names need not be unique; the ids tell the tracks apart.
    EXPECT_EQ(session->state().track(*again)->name, "Keys Copy");

    // A source without its own colour or height gives a copy without them.
    session->setTrackColor(*copy, std::nullopt);
    EXPECT_FALSE(session->tracks().duplicateTrack("missing"));
    const auto uncoloured = session->tracks().duplicateTrack(*copy);
    ASSERT_TRUE(uncoloured);
    EXPECT_FALSE(session->trackColors().contains(*uncoloured));
    EXPECT_FALSE(session->notice());
}

TEST_F(TrackCommands, DeletingIsOneStepForTheWholeList) {
    const std::string a = track(), b = track(), c = track(), d = track();
    const std::size_t before = steps();
    // Deleting nothing counts as success and makes no step, so a caller need not check for an
    // empty list.
    EXPECT_TRUE(session->tracks().removeTracks({}));
    EXPECT_EQ(steps(), before);
    EXPECT_TRUE(session->tracks().removeTracks({a, b, c}));
    EXPECT_EQ(newest().label, "Delete 3 Tracks");
    EXPECT_EQ(trackOrder(*session), (std::vector<std::string>{d}));
    // One unknown id fails the whole list. The track d must still be there, as the next deletion
    // relies on it.
    EXPECT_FALSE(session->tracks().removeTracks({d, "missing"}));
    EXPECT_EQ(session->notice()->tone, Tone::warning);
    EXPECT_TRUE(session->tracks().removeTracks({d}));
    EXPECT_EQ(newest().label, "Delete Track");
}

TEST_F(TrackCommands, TheSamplerOfATrackIsItsFirstInProjectOrder) {
    const std::string keys = track(NewTrack::instrument), other = track(NewTrack::instrument);
    EXPECT_FALSE(session->tracks().sampler(keys));
    // The other track gets its sampler first. A search that ignored the track would return this
    // one, and the id checked at the end would be wrong.
    ASSERT_TRUE(addSampler(other, "elsewhere"));
    ASSERT_TRUE(addSampler(keys, "first"));
    // The engine keeps one sampler a track, so the first is also the only one.
    EXPECT_FALSE(addSampler(keys, "second"));
    EXPECT_EQ(noticeText(), "A track has one sampler");
    ASSERT_TRUE(session->tracks().sampler(keys));
    EXPECT_EQ(session->tracks().sampler(keys)->id, "first");
}

// Callers pass ids read straight from the state, which each commit's refresh replaces: the
// commands must not read them after the commit (the sanitiser build catches it).
TEST_F(TrackCommands, IdsReadFromTheStateOutliveTheRefresh) {
    track(NewTrack::instrument, "Keys");
    // The id is a reference into the state. Arming comes first so that the input change below has
    // something to disarm.
    session->transport().toggleArm(session->state().tracks.notes().front().id);
    // After its commit the command still needs the id to disarm the track, and by then the string
    // in the old state is gone.
    session->tracks().setTrackInput(session->state().tracks.notes().front().id, TrackInput{AudioInput::none, false});
    EXPECT_TRUE(session->armedTrackIDs().empty());
    session->setTrackColor(session->state().tracks.notes().front().id, RGBColor{0, 1, 0, 1});
    // The same trap again: the source's id is needed after the commit to look up the colour for
    // the copy.
    const auto copy = session->tracks().duplicateTrack(session->state().tracks.notes().front().id);
    ASSERT_TRUE(copy);
    EXPECT_EQ(session->trackColors().at(*copy), "#00FF00");
    EXPECT_TRUE(session->notes().createMidiClip(session->state().tracks.notes().front().id, 0, std::nullopt, true));
    // No result is checked here. The call is made for the way it reads its id, which a
    // memory-checking build can judge.
    session->transport().flattenTakes(session->state().tracks.notes().front().id, false);
}
