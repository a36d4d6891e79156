/*
 * Runs mixer, device and song-wide commands on a session and compares the state and the undo
 * history with what each should leave. A command that finds nothing to change adds no history
 * entry, and one that the engine refuses adds none either. The history already holds one entry
 * when the first command runs, so its size is one more than the number of labels listed.
 */
#include "tests/studio/model/session/SessionFixture.h"

#include <QSignalSpy>

#include <vector>

using namespace quorl::studio;

TEST_F(SessionFixture, MixerTogglesAndValuesAreOneLabelledStepEach) {
    make();
    ASSERT_TRUE(addTrack("a"));
    // The direction comes from the track's present state, and so does the label: the first call
    // writes "Mute", the second "Unmute".
    session->tracks().toggleMute("a");
    EXPECT_TRUE(session->state().track("a")->muted);
    session->tracks().toggleMute("a");
    EXPECT_FALSE(session->state().track("a")->muted);
    session->tracks().toggleSolo("a");
    EXPECT_TRUE(session->state().track("a")->soloed);
    session->tracks().toggleSolo("a");
    session->tracks().setGain("a", -6);
    EXPECT_EQ(session->state().track("a")->gainDB, -6);
    session->tracks().setMasterGain(-3);
    EXPECT_EQ(session->state().masterGainDB, -3);
    EXPECT_EQ(labels(*session), (std::vector<std::string>{"Add Track", "Mute", "Unmute", "Solo", "Unsolo", "Volume",
                                                          "Master Volume"}));

    // Nothing to change, or no such track: no step, no refresh, no notice.
    QSignalSpy state(session.get(), &Session::stateChanged);
    // These values equal the ones set above, so they count as no change; an unknown track is
    // passed over in silence by both toggles.
    session->tracks().setGain("a", -6);
    session->tracks().setMasterGain(-3);
    session->tracks().toggleMute("missing");
    session->tracks().toggleSolo("missing");
    EXPECT_EQ(state.count(), 0);
    // One entry from the start plus the seven steps labelled above.
    EXPECT_EQ(session->history().size(), 8u);
    EXPECT_FALSE(session->notice());

    // The volume hands an unknown track to the engine, which refuses it.
    session->tracks().setGain("missing", -1);
    EXPECT_EQ(session->history().size(), 8u);
    EXPECT_TRUE(session->notice());
    EXPECT_EQ(session->notice()->tone, Tone::warning);
}

TEST_F(SessionFixture, TrimAndBypassWorkOnTheDeviceAsTheStateShowsIt) {
    make();
    ASSERT_TRUE(addTrack("a"));
    session->tracks().addTrim("a");
    const auto devices = session->state().devicesOn("a");
    ASSERT_EQ(devices.size(), 1u);
    // A copy, which does not follow later changes. Its value still matches the state at the next
    // call, so setting that value again is no change.
    const Processor trim = devices.front();
    EXPECT_EQ(trim.name, "Trim");
    session->tracks().setTrim(trim, trim.value); // unchanged: no step
    session->tracks().setTrim(trim, 4.5);
    EXPECT_EQ(session->state().devicesOn("a").front().value, 4.5);
    // The device is read from the state again before each toggle, so the one passed in carries the
    // current bypass flag.
    session->toggleBypass(session->state().devicesOn("a").front());
    EXPECT_TRUE(session->state().devicesOn("a").front().bypassed);
    session->toggleBypass(session->state().devicesOn("a").front());
    EXPECT_FALSE(session->state().devicesOn("a").front().bypassed);
    EXPECT_EQ(labels(*session),
              (std::vector<std::string>{"Add Track", "Add Trim", "Trim", "Bypass Device", "Enable Device"}));
}

TEST_F(SessionFixture, SongCommandsSkipWhatIsAlreadySo) {
    make();
    // A new session is already in 4/4 without tempo changes, so both calls leave the single first
    // entry alone.
    session->transport().setMeter(4, 4);
    session->transport().setTempoChanges({}, "Tempo Changes");
    EXPECT_EQ(session->history().size(), 1u);
    session->transport().setMeter(3, 4);
    EXPECT_EQ(session->state().clock.numerator(), 3);
    session->transport().setTempoChanges({TempoChange{3840, 90, false}}, "Add Tempo Change");
    EXPECT_EQ(session->state().clock.tempoChanges(), (std::vector<TempoChange>{{3840, 90, false}}));

    // Metadata is edited as a copy and handed back whole, so the return value tells whether the
    // full set was taken.
    SongMetadata metadata = session->state().metadata;
    EXPECT_TRUE(session->setMetadata(metadata)); // unchanged: success without a step
    metadata.fields["title"] = {"Night Song"};
    EXPECT_TRUE(session->setMetadata(metadata));
    EXPECT_EQ(session->state().metadata.fields.at("title"), (std::vector<std::string>{"Night Song"}));
    // The copy still holds the title accepted above; the unknown field alone makes the session
    // refuse the set.
    metadata.fields["no such field"] = {"x"};
    EXPECT_FALSE(session->setMetadata(metadata));
    EXPECT_EQ(labels(*session), (std::vector<std::string>{"Time Signature", "Add Tempo Change", "Song Info"}));

    session->removeMacro("missing");
    // One first entry plus the three labels above: the refused metadata and the missing macro
    // added nothing.
    EXPECT_EQ(session->history().size(), 4u);

    // Unwarping is the engine's to judge: a clip that does not exist is refused there.
    session->clips().unwarpClip("missing");
    EXPECT_TRUE(session->notice());
    EXPECT_FALSE(session->clips().setWarpMarkers("missing", {WarpMarker{0, 0}}, "Demo Markers"));

    // The callback gets the engine and the base revision for its edit. The step takes the label
    // given here and the origin "ui".
    EXPECT_TRUE(session->demoCommit("Demo Tempo", [](const Engine& engine, std::uint64_t base) {
        return engine.setTempo(100, base);
    }));
    EXPECT_EQ(session->history().back().label, "Demo Tempo");
    EXPECT_EQ(session->history().back().origin, "ui");
    EXPECT_EQ(session->state().clock.tempo(), 100);
}
