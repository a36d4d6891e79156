/*
 * Clicks and moves clips on two tracks and checks how the clip, track and note selections follow.
 * Clip selection and track selection are separate sets with a primary track beside them, and a
 * click may change one without the others. Moves are checked in the project and in the selection,
 * because a move made by the user selects the track it lands on, while one made through the local
 * API leaves the track selection alone.
 */
#include "tests/studio/model/session/editing/EditingFixture.h"
#include "tests/studio/model/session/ClientEdit.h"

using namespace quorl::studio;

class ClipSelection : public EditingFixture {
protected:
    std::string a, b;
    std::string clip1, clip2, clip3;
    // The base setup runs first, since it creates the session. Track a is added before b, so a
    // move by +1 goes from a to b and -1 goes back. Clips 1 and 2 sit on a with a gap of 960
    // ticks; clip 3 sits on b.
    void SetUp() override {
        EditingFixture::SetUp();
        a = track();
        b = track();
        clip1 = session->notes().createMidiClip(a, 0, 960, false).value_or("");
        clip2 = session->notes().createMidiClip(a, 1920, 960, false).value_or("");
        clip3 = session->notes().createMidiClip(b, 0, 960, false).value_or("");
    }
};

TEST_F(ClipSelection, PlainAndExtendingClicksFollowTheUsualRules) {
    session->clips().selectClip(clip1, false);
    EXPECT_EQ(session->selection().clipIDs, std::set<std::string>{clip1});
    EXPECT_EQ(session->selection().trackIDs, std::set<std::string>{a});
    EXPECT_EQ(session->selection().primaryTrackID, a);

    session->clips().selectClip(clip3, true);
    // Clicked last and on track a, so a is primary again even though the click before it was on b.
    session->clips().selectClip(clip2, true);
    EXPECT_EQ(session->selection().clipIDs, (std::set<std::string>{clip1, clip2, clip3}));
    EXPECT_EQ(session->selection().trackIDs, std::set<std::string>{a}) << "extending leaves the tracks";
    EXPECT_EQ(session->selection().primaryTrackID, a);

    // A plain click inside the selection keeps it and makes the clip's track the only one.
    session->clips().selectClip(clip3, false);
    EXPECT_EQ(session->selection().clipIDs, (std::set<std::string>{clip1, clip2, clip3}));
    EXPECT_EQ(session->selection().trackIDs, std::set<std::string>{b});
    EXPECT_EQ(session->selection().primaryTrackID, b);

    // Extending on a selected clip takes it out; its track still becomes primary.
    session->clips().selectClip(clip1, true);
    EXPECT_EQ(session->selection().clipIDs, (std::set<std::string>{clip2, clip3}));
    EXPECT_EQ(session->selection().trackIDs, std::set<std::string>{b});
    EXPECT_EQ(session->selection().primaryTrackID, a);

    const Selection before = session->selection();
    // An unknown id leaves the whole selection as it was, although a plain click normally replaces
    // it.
    session->clips().selectClip("clip-unknown", false);
    EXPECT_EQ(session->selection(), before);
}

TEST_F(ClipSelection, ClearingKeepsTracksAndNotes) {
    session->clips().selectClip(clip1, false);
    auto next = session->selection();
    // No note has this id; the selection holds ids as given, which is enough to see that clearing
    // leaves them alone.
    next.noteIDs = {"n1"};
    session->setSelection(next);
    session->clips().clearClipSelection();
    EXPECT_TRUE(session->selection().clipIDs.empty());
    EXPECT_EQ(session->selection().trackIDs, std::set<std::string>{a});
    EXPECT_EQ(session->selection().primaryTrackID, a);
    EXPECT_EQ(session->selection().noteIDs, std::set<std::string>{"n1"});
}

TEST_F(ClipSelection, MovesAcrossTracksAreOneStepAndSelectTheTrack) {
    session->clips().selectClip(clip1, false);
    session->clips().selectClip(clip2, true);
    const std::size_t before = steps();
    // 48000 frames are two beats at 120 BPM, or 1920 ticks, so clip 2 goes from 1920 to 3840. The
    // 1 moves both clips one track down, and the two together make a single step.
    session->clips().moveClips({clip1, clip2}, 48000, 1, false, false);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(newest().label, "Move 2 Clips");
    EXPECT_EQ(session->state().midiClip(clip1)->trackID, b);
    EXPECT_EQ(session->state().midiClip(clip2)->startTicks, 1920 + 1920);
    EXPECT_EQ(session->selection().trackIDs, std::set<std::string>{b});

    // The first flag asks for a copy. The original stays on b, and the new clip on a becomes the
    // selection.
    session->clips().moveClips({clip3}, 0, -1, true, false);
    EXPECT_EQ(newest().label, "Duplicate Clip");
    ASSERT_EQ(session->selection().clipIDs.size(), 1u);
    // Copied out of the selection, whose contents later commands may replace.
    const std::string copy = *session->selection().clipIDs.begin();
    EXPECT_EQ(session->state().midiClip(copy)->trackID, a);
    EXPECT_EQ(session->selection().trackIDs, std::set<std::string>{a});

    // Through the local API: the project changes, the selected track does not.
    std::optional<ClientEdit> client(std::in_place, *session, "api:test");
    session->clips().moveClips({copy}, 0, 1, false, false);
    // Edits made while the client object exists carry its origin, so it is held in an optional and
    // ended here, right after the move.
    client.reset();
    EXPECT_EQ(session->state().midiClip(copy)->trackID, b);
    EXPECT_EQ(newest().origin, "api:test");
    EXPECT_EQ(session->selection().trackIDs, std::set<std::string>{a});
    EXPECT_EQ(session->selection().primaryTrackID, a);
}
