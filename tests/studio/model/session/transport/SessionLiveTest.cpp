/*
 * Plays notes and controller moves into a scripted session and checks which track sounds them and
 * what a running take keeps of them. Events come in through liveNote and liveController for the
 * current live target, through captureRemote with a named track and an age, and through midiNote
 * posted from a second thread. Captured events gather per track in midiTake and
 * midiTakeControllers, stamped with the transport position. That position moves on when the tests
 * play blocks, so events sent between two play calls share one frame.
 */
#include "tests/studio/model/session/ScriptedSession.h"

#include <QCoreApplication>

#include <thread>

using namespace quorl::studio;

// Gives each test two tracks that take notes, keys and pads, and one that does not, mic. A failed
// assertion in SetUp keeps the test body from running on a half-built project.
class Live : public ScriptedSession {
protected:
    void SetUp() override {
        makeScripted();
        ASSERT_TRUE(addTrackOfKind("mic", 1, "Mic"));
        ASSERT_TRUE(addTrackOfKind("keys", 2, "Keys"));
        ASSERT_TRUE(addTrackOfKind("pads", 2, "Pads"));
        ASSERT_TRUE(setInput("keys", 0, true));
        ASSERT_TRUE(setInput("pads", 0, true));
        ASSERT_TRUE(setInput("mic", 0, false)); // records nothing
    }
    bool setInput(const std::string& id, std::uint32_t audio, bool notes) {
        return session->commit("Track Input", "ui", [&](std::uint64_t revision) {
            // The change is made against the revision that commit hands in, since the engine
            // refuses an edit built on a stale one.
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_set_track_input(handle(), revision, id.c_str(), audio, notes ? 1 : 0, key, result);
            });
        });
    }
    void selectTrack(const std::string& id) {
        Selection selected;
        selected.trackIDs = {id};
        selected.primaryTrackID = id;
        session->setSelection(selected);
    }
    // A notes-only take on the armed tracks from the start, a few blocks in.
    void record(std::set<std::string> armed) {
        // The armed set is written directly instead of through toggleArm, which refuses a track
        // that records nothing. That lets a test arm mic as well.
        session->setArmedTrackIDs(std::move(armed));
        session->transport().startRecording();
        ASSERT_TRUE(session->transport().isRecording());
        // Moves the position past the take's start, which leaves room to date an event back within
        // the take.
        play(8);
    }
};

TEST_F(Live, TheLiveTargetIsTheSelectedNotesTrackThenTheEditedClipThenTheArmedOne) {
    EXPECT_FALSE(session->transport().liveTarget());
    session->transport().liveNote(60, 100, true);
    EXPECT_EQ(noticeText(), "Select a track with an instrument to play it");
    EXPECT_TRUE(session->transport().liveNotes.empty());

    // With nothing selected the armed track is the target, and selecting keys then overrides it
    // while pads stays armed.
    session->setArmedTrackIDs({"pads"});
    EXPECT_EQ(session->transport().liveTarget()->id, "pads");
    selectTrack("keys");
    EXPECT_EQ(session->transport().liveTarget()->id, "keys");

    ASSERT_TRUE(addMidiClip("pads", "clip", 0, 3840));
    // The selected mic takes no notes and the armed set is emptied below, so only the edited clip
    // can lead to pads. It counts while the editor panel is showing: switching to the mixer leaves
    // no target.
    selectTrack("mic");
    session->setEditorClipID("clip");
    session->setLowerPanel(LowerPanel::editor);
    session->setArmedTrackIDs({});
    EXPECT_EQ(session->transport().liveTarget()->id, "pads");
    session->setLowerPanel(LowerPanel::mixer);
    EXPECT_FALSE(session->transport().liveTarget());
}

TEST_F(Live, NotesAndControllersAreCapturedWithinWhatAClipKeeps) {
    selectTrack("keys");
    session->transport().liveNote(60, 100, true);
    session->transport().liveNote(60, 90, true); // the same key again: released first, one entry
    EXPECT_EQ(session->transport().liveNotes, (std::map<std::int64_t, std::string>{{60, "keys"}}));
    EXPECT_EQ(session->keyboard().sounding, (std::set<int>{60}));
    session->transport().liveNote(60, 0, false);
    EXPECT_TRUE(session->transport().liveNotes.empty());
    EXPECT_TRUE(session->keyboard().sounding.empty());
    EXPECT_TRUE(session->transport().midiTake().empty()); // nothing records

    record({"keys", "pads"});
    const std::int64_t now = session->transportClock().position();
    session->transport().liveNote(62, 0, true);   // captured at the lowest velocity a note keeps
    session->transport().liveNote(64, 300, true); // and the highest
    session->transport().liveNote(200, 100, true); // no such note: played, not captured
    session->transport().liveController(7, 300);
    session->transport().liveController(128, 20000);
    session->transport().liveController(130, 50, 0, 62); // key pressure: played, never recorded
    session->transport().liveNote(62, 0, false);
    const auto& notes = session->transport().midiTake().at("keys");
    // Pitch 200 left no entry. Note 62 was released with no block played in between, so it ends on
    // its starting frame, while 64 is still open and has no end.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], (RecordedNote{62, 1, now, now}));
    EXPECT_EQ(notes[1], (RecordedNote{64, 127, now, std::nullopt}));
    const auto& moves = session->transport().midiTakeControllers.at("keys");
    // Two entries, as controller 130 is missing. The values are held to their ranges: 300 becomes
    // 127 for controller 7, and 20000 becomes 16383 for controller 128.
    EXPECT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves.at(7), (std::vector<std::pair<std::int64_t, std::int64_t>>{{now, 127}}));
    EXPECT_EQ(moves.at(128), (std::vector<std::pair<std::int64_t, std::int64_t>>{{now, 16383}}));

    // A note off closes the newest open note of its pitch on every track of the take.
    auto take = session->transport().midiTake();
    take["pads"] = {RecordedNote{64, 80, now - 10, std::nullopt}};
    session->transport().setMidiTake(take);
    // Moves the clock on, so the release gets a later frame than the notes' starts.
    play(2);
    session->transport().liveNote(64, 0, false);
    const auto later = session->transportClock().position();
    EXPECT_EQ(session->transport().midiTake().at("keys")[1].end, later);
    EXPECT_EQ(session->transport().midiTake().at("pads")[0].end, later);
    session->transport().stopRecording();
}

TEST_F(Live, RemoteEventsAreBackDatedOntoTheirOwnTrack) {
    record({"keys", "pads", "mic"});
    const std::int64_t now = session->transportClock().position();
    const std::int64_t start = session->transport().recordStart();
    struct Case {
        const char* name;
        std::string track;
        int pitch, velocity;
        bool on;
        std::optional<int> controller;
        int value;
        std::uint64_t age;
    };
    // The rows run in order into one take, so the third can close the note the first opened. Ages
    // are in nanoseconds: at 48000 frames a second 2,400,000 is 115.2 frames, kept as 115. The
    // release is 120 frames old, which would put it before its note, so the end is held at the
    // start, now - 115.
    const std::vector<Case> events{
        {"back-dated by 115 frames", "keys", 60, 100, true, std::nullopt, 0, 2'400'000},
        {"before the take: at its start", "keys", 61, 200, true, std::nullopt, 0, 60'000'000'000},
        {"off before its note's start", "keys", 60, 0, false, std::nullopt, 0, 2'500'000},
        {"no such pitch", "keys", 128, 100, true, std::nullopt, 0, 0},
        {"bend held to its range", "keys", 0, 0, false, 128, 20000, 0},
        {"key pressure", "keys", 60, 0, false, 130, 10, 0},
        {"off on the other track only", "pads", 61, 0, false, std::nullopt, 0, 0},
        {"track without notes", "mic", 60, 100, true, std::nullopt, 0, 0},
        {"track that does not exist", "gone", 60, 100, true, std::nullopt, 0, 0},
    };
    for (const Case& e : events)
        session->transport().captureRemote(e.track, e.pitch, e.velocity, e.on, e.controller, e.value, e.age);
    // Pitch 61 is still open because its release named pads, and a remote release closes notes on
    // its own track alone.
    EXPECT_EQ(session->transport().midiTake().at("keys"),
              (std::vector<RecordedNote>{{60, 100, now - 115, now - 115}, {61, 127, start, std::nullopt}}));
    EXPECT_FALSE(session->transport().midiTake().contains("mic"));
    EXPECT_FALSE(session->transport().midiTake().contains("pads"));
    EXPECT_EQ(session->transport().midiTakeControllers.at("keys"),
              (std::map<std::int64_t, std::vector<std::pair<std::int64_t, std::int64_t>>>{{128, {{now, 16383}}}}));

    // An unarmed track, or no take at all, takes nothing.
    session->setArmedTrackIDs({"keys"});
    session->transport().captureRemote("pads", 70, 100, true, std::nullopt, 0, 0);
    session->transport().stopRecording();
    session->transport().captureRemote("keys", 70, 100, true, std::nullopt, 0, 0);
    EXPECT_TRUE(session->transport().midiTake().empty());
}

// Threaded: MIDI events arrive from another thread and reach the take in their order.
TEST_F(Live, MidiThreadEventsReachTheMainThreadInOrder) {
    record({"keys"});
    Session* target = session.get();
    std::thread midi([target] {
        for (int pitch = 0; pitch < 100; ++pitch) {
            const MidiInput::Note note{pitch, 100, true, 0};
            deliverToSession(target, [note](Session& s) { s.transport().midiNote(note); });
        }
    });
    // The thread has handed over all its events before the main thread turns its event loop, which
    // is where they reach the session. Without that turn the take would still lack them.
    midi.join();
    QCoreApplication::processEvents();
    const auto& notes = session->transport().midiTake().at("keys");
    ASSERT_EQ(notes.size(), 100u);
    // The pitches were sent as 0 to 99, so each note's index must equal its pitch if the order
    // held.
    for (int pitch = 0; pitch < 100; ++pitch) EXPECT_EQ(notes[std::size_t(pitch)].pitch, pitch);
    session->transport().stopRecording();
}
