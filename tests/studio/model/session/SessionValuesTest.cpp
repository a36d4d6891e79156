/*
 * Checks what a session reports when it is asked for something absent, out of range or unchanged.
 * Each test calls make() first and then drives the one session through its parts: automation,
 * tracks, transport, notes and remote gestures. Results are read back through the session's
 * accessors, its state, its history or a signal spy, so a test covers the path from the command to
 * the stored value. Steps within a test build on each other, so moving one changes the numbers
 * expected after it.
 */
#include "tests/studio/model/session/SessionFixture.h"

#include <QSignalSpy>

#include <cmath>

using namespace quorl::studio;

TEST_F(SessionFixture, DerivedValuesFallBackWhenTheirOwnerIsMissing) {
    make();
    ASSERT_TRUE(addTrack("a"));
    // The track and the master get different gains, -4 and -2, so a look-up that read the wrong
    // owner would show.
    session->tracks().setGain("a", -4);
    session->tracks().setMasterGain(-2);
    using P = AutomationParameter;
    EXPECT_EQ(session->automation().currentValue("a", P::gain()), -4);
    // A missing track, bus or macro reads as 0, while a missing device falls back to the default
    // its parameter carries.
    EXPECT_EQ(session->automation().currentValue("missing", P::gain()), 0);
    EXPECT_EQ(session->automation().currentValue("missing", P::pan()), 0);
    EXPECT_EQ(session->automation().currentValue("a", P::master()), -2);
    EXPECT_EQ(session->automation().currentValue("a", P::send("gone")), 0);
    EXPECT_EQ(session->automation().currentValue("a", P::macro("gone")), 0);
    const auto device = P::device("gone", "7");
    EXPECT_EQ(session->automation().currentValue("a", device), device.defaultValue());

    EXPECT_EQ(session->automation().automationTitle(P::send("gone")), "Send to Bus");
    // The fixed part of the title stays when the owner is gone, so a lost macro ends after the
    // separator with no name.
    EXPECT_EQ(session->automation().automationTitle(P::macro("gone")), "Macro \u00B7 ");
    EXPECT_EQ(session->automation().automationTitle(P::gain()), P::gain().title());
    EXPECT_EQ(session->automation().automationTitle(device), device.title());
    session->tracks().addTrim("a");
    const auto trim = session->state().devicesOn("a").front();
    EXPECT_EQ(session->automation().automationTitle(P::device(trim.id, "7")),
              "Trim \u00B7 " + P::device(trim.id, "7").title());

    EXPECT_EQ(session->displayName(), "Untitled");
    session->markRecovered("Lost Song", folder.filePath("Lost.quorl").toStdString());
    EXPECT_EQ(session->displayName(), "Lost Song");
    EXPECT_FALSE(session->documentURL());
    // A count of -1 matches no real number of steps, so the recovered song counts as unsaved.
    EXPECT_EQ(session->savedMarker.count, -1);
    EXPECT_TRUE(session->isDirty());
    // Once there is a document, its file name without the extension takes over from the recovered
    // name.
    session->setDocumentURL(folder.filePath("Mix.quorl").toStdString());
    EXPECT_EQ(session->displayName(), "Mix");
}

TEST_F(SessionFixture, TrackColoursAreStoredAsSixHexDigits) {
    make();
    struct Case {
        std::optional<RGBColor> color;
        std::optional<std::string> stored;
    };
    // Channels are held to 0..1, scaled by 255 and rounded: 0.5 gives 127.5, stored as 80, and
    // 0.25 gives 63.75, stored as 40. A NaN channel or no colour stores nothing.
    for (const Case& c : {Case{RGBColor{1, 0, 0, 1}, "#FF0000"}, Case{RGBColor{0.5, 0.25, 1, 1}, "#8040FF"},
                          Case{RGBColor{1.2, -0.1, 0, 1}, "#FF0000"}, Case{RGBColor{std::nan(""), 0, 0, 1}, {}},
                          Case{std::nullopt, {}}}) {
        // Blue goes in first, so the rows that expect nothing prove that an old colour is removed
        // and not just left unset.
        session->setTrackColor("a", RGBColor{0, 0, 1, 1});
        session->setTrackColor("a", c.color);
        const auto found = session->trackColors().find("a");
        EXPECT_EQ(found == session->trackColors().end() ? std::nullopt : std::optional(found->second), c.stored);
    }
    session->setTrackColor("a", RGBColor{1, 0, 0, 1});
    EXPECT_EQ(session->trackColor("a"), (RGBColor{1, 0, 0, 1}));
}

TEST_F(SessionFixture, TempoAtThePlayheadEditsTheTempoInForce) {
    make();
    // The tempo is kept to two decimals, so 87.456 becomes 87.46. Then 500 is held at 400, and NaN
    // leaves that 400 alone.
    session->transport().setTempoAtPlayhead(87.456);
    EXPECT_EQ(session->state().clock.tempo(), 87.46);
    session->transport().setTempoAtPlayhead(500);
    EXPECT_EQ(session->state().clock.tempo(), 400);
    session->transport().setTempoAtPlayhead(std::nan(""));
    EXPECT_EQ(session->state().clock.tempo(), 400);

    session->transport().setTempoChanges({TempoChange{3840, 90, false}}, "Add Tempo Change");
    const auto steps = session->history().size();
    session->transport().setTempoAtPlayhead(120); // the playhead is before the change: the song tempo
    EXPECT_EQ(session->state().clock.tempo(), 120);
    EXPECT_EQ(session->state().clock.tempoChanges().front().tempo, 90);
    // At tick 3840 the change is the tempo in force, so the next edit reaches it and leaves the
    // song tempo at 120.
    session->transportClock().seek(session->state().clock.samplesForTicks(3840));
    session->transport().setTempoAtPlayhead(100);
    EXPECT_EQ(session->state().clock.tempo(), 120);
    EXPECT_EQ(session->state().clock.tempoChanges().front().tempo, 100);
    EXPECT_EQ(session->history().size(), steps + 2);
    EXPECT_EQ(session->history().back().label, "Tempo");

    // Releasing a drag that changed nothing ends the preview without a step.
    session->transport().tempoPreviewing = true;
    session->transport().setTempoAtPlayhead(100);
    EXPECT_FALSE(session->transport().tempoPreviewing);
    EXPECT_EQ(session->history().size(), steps + 2);
}

TEST_F(SessionFixture, SelectAllAndRemoteGestures) {
    make();
    ASSERT_TRUE(addTrack("a"));
    ASSERT_TRUE(session->demoCommit("Clip", [](const Engine& engine, std::uint64_t base) {
        std::vector<NoteWrite> notes{{"n1", 60, 100, 0, 240, {}}, {"n2", 62, 100, 240, 240, {}}, {"n3", 64, 100, 480, 240, {}}};
        return engine.createMidiClip("a", "clip", "source", 0, 3840, notes, {}, base);
    }));
    session->notes().selectAllNotes(); // no clip open
    EXPECT_TRUE(session->selection().noteIDs.empty());
    session->setEditorClipID("clip");
    session->notes().selectAllNotes();
    EXPECT_EQ(session->selection().noteIDs, (std::set<std::string>{"n1", "n2", "n3"}));
    Selection some = session->selection();
    // Only two of the three notes are selected, to show that selectedNotes() filters by the
    // selection.
    some.noteIDs = {"n3", "n1"};
    session->setSelection(some);
    const auto selected = session->notes().selectedNotes();
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0].id, "n1");
    EXPECT_EQ(selected[1].id, "n3");
    // Selecting clips leaves the note selection as it was, so both kinds can be selected together.
    session->selectAllClips();
    EXPECT_EQ(session->selection().clipIDs, (std::set<std::string>{"clip"}));
    EXPECT_EQ(session->selection().noteIDs, (std::set<std::string>{"n1", "n3"}));

    QSignalSpy moved(&session->remoteGestureBox("gain:a"), &RemoteGesture::valueChanged);
    // Clearing an idle gesture and repeating 0.5 are both silent. Only the change to 0.5 and the
    // change back to nothing signal, which makes two.
    session->setRemoteGesture("gain:a", std::nullopt);
    session->setRemoteGesture("gain:a", 0.5);
    session->setRemoteGesture("gain:a", 0.5);
    session->setRemoteGesture("gain:a", std::nullopt);
    EXPECT_EQ(moved.count(), 2);
}
