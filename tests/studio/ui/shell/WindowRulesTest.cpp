/*
 * Checks the window's layout arithmetic and status wording as plain function calls, without
 * building a widget. Most tests list inputs beside exact results, chosen on or next to the point
 * where the answer changes. They cover the sharing of width between side panes, the lower dock's
 * height, the status bar's texts and levels of detail, load figures, API connections and notices.
 * No test depends on another, and the tables print their inputs or a name when a row fails.
 */
#include <gtest/gtest.h>

#include "studio/ui/shell/WindowRules.h"

#include <cmath>
#include <limits>

namespace {

using namespace quorl::studio;

TEST(PanelWidths, ShareTheWidthLibraryFirst) {
    struct Case {
        const char* name;
        double total;
        PaneInputs in;
        PanelWidths expected;
    };
    // Panes are shown unless a case hides them, and fields left unset keep the defaults, 228 and
    // 264 in the second row below.
    PaneInputs wide;
    wide.storedLibrary = 420;
    wide.storedInspector = 480;
    PaneInputs hidden;
    hidden.showsLibrary = hidden.showsInspector = false;
    PaneInputs narrowStored;
    narrowStored.storedLibrary = 150;
    narrowStored.storedInspector = 480;
    PaneInputs dragged;
    dragged.liveLibrary = 400;
    PaneInputs libraryOnly;
    libraryOnly.showsInspector = false;
    libraryOnly.storedLibrary = 420;
    // Wherever a cut is enough, 554 is left beside the panes: 1100 - 180 - 366, and 800 - 246 with
    // one pane. The floors are 180 for the library and 230 for the inspector, so at 700 they leave
    // only 290.
    const Case cases[] = {
        // 1100 with 420 and 480: 354 over; the library gives 240, the inspector 114.
        {"both cut", 1100, wide, {180, 366}},
        {"no cut at the default widths", 1440, PaneInputs{}, {228, 264}},
        {"both hidden", 1100, hidden, {0, 0}},
        // A library already under its floor is left alone: all of the overflow falls on the inspector.
        {"stored below the floor", 1100, narrowStored, {150, 396}},
        // A live drag wider than fits is cut back first, before the inspector is touched.
        {"live drag", 1100, dragged, {282, 264}},
        {"one pane cut", 800, libraryOnly, {246, 0}},
        // Both at their floors and still too wide: what is left is not handled.
        {"overflow left", 700, wide, {180, 230}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(panelWidths(c.total, c.in), c.expected) << c.name;
    }
}

TEST(LowerDock, HeightIsClampedToTheColumn) {
    struct Case {
        double column, requested, expected;
    };
    const Case cases[] = {
        {800, 300, 300}, // limit 480
        {800, 700, 480}, // above the limit
        {350, 300, 160}, // a short column: 160 whatever is stored
        {350, 100, 160},
        {800, 100, 160}, // stored below the floor
        {1000, 160, 160},
    };
    // The table lists the column first, but the function takes the requested height first.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(dockHeight(c.requested, c.column), c.expected) << c.column << " " << c.requested;
    // Both limits agree with the column less 320, held to at least 160: 800 gives 480, while 350
    // would give 30 and is raised to 160.
    EXPECT_DOUBLE_EQ(dockLimit(800), 480);
    EXPECT_DOUBLE_EQ(dockLimit(350), 160);
    // A drag starting from 600 in an 800 column (shown at 480): the first 120 points down change nothing.
    EXPECT_DOUBLE_EQ(draggedDockHeight(600, 60, 800), 480);
    // Positive movement is downwards and shrinks the dock. 600 - 120 is exactly the limit, so the
    // next point down is the first to show.
    EXPECT_DOUBLE_EQ(draggedDockHeight(600, 120, 800), 480);
    // Counted from the stored 600, not from the 480 on screen, which would have given 310.
    EXPECT_DOUBLE_EQ(draggedDockHeight(600, 170, 800), 430);
    // Up by 50 from 300 in an 800 column.
    EXPECT_DOUBLE_EQ(draggedDockHeight(300, -50, 800), 350);
}

// The summary takes the first that applies: notes in the piano roll or clips elsewhere, then the
// selected track's name, then the track count passed last.
TEST(StatusTexts, SelectionSummaryByFocusAndSelection) {
    Selection notesAndClips;
    notesAndClips.noteIDs = {"n1", "n2", "n3"};
    notesAndClips.clipIDs = {"c1", "c2"};
    Selection oneClip;
    oneClip.clipIDs = {"c1"};
    Selection oneNote;
    oneNote.noteIDs = {"n1"};
    Track drums;
    drums.id = "t1";
    drums.name = "<b>Drums</b> & Co";
    EXPECT_EQ(selectionSummary(EditingFocus::pianoRoll, notesAndClips, std::nullopt, 2), "3 notes selected");
    EXPECT_EQ(selectionSummary(EditingFocus::arrangement, notesAndClips, std::nullopt, 2), "2 clips selected");
    EXPECT_EQ(selectionSummary(EditingFocus::mixer, notesAndClips, std::nullopt, 2), "2 clips selected");
    EXPECT_EQ(selectionSummary(EditingFocus::pianoRoll, oneNote, std::nullopt, 2), "1 note selected");
    // A selected clip wins over the track that is passed along with it.
    EXPECT_EQ(selectionSummary(EditingFocus::arrangement, oneClip, drums, 2), "1 clip selected");
    // Notes count only in the piano roll.
    EXPECT_EQ(selectionSummary(EditingFocus::arrangement, oneNote, drums, 2), "<b>Drums</b> & Co");
    EXPECT_EQ(selectionSummary(EditingFocus::arrangement, Selection{}, std::nullopt, 0), "0 tracks");
    EXPECT_EQ(selectionSummary(EditingFocus::arrangement, Selection{}, std::nullopt, 1), "1 tracks");
}

TEST(StatusTexts, LevelsHintsAndAudio) {
    // The three widths are what the full, compact and minimal levels need, and the last argument
    // is the room available. The first level that fits is chosen, and an exact fit counts.
    EXPECT_EQ(chooseDetail({300, 200, 80}, 400), StatusDetail::full);
    EXPECT_EQ(chooseDetail({300, 200, 80}, 300), StatusDetail::full);
    EXPECT_EQ(chooseDetail({300, 200, 80}, 250), StatusDetail::compact);
    EXPECT_EQ(chooseDetail({300, 200, 80}, 100), StatusDetail::minimal);
    EXPECT_EQ(chooseDetail({300, 200, 80}, 10), StatusDetail::minimal); // nothing fits: the last level

    EXPECT_EQ(audioText(true, StatusDetail::full), "Audio on \u00B7 48 kHz");
    EXPECT_EQ(audioText(true, StatusDetail::compact), "48 kHz");
    EXPECT_EQ(audioText(false, StatusDetail::full), "Audio unavailable");
    EXPECT_EQ(audioText(false, StatusDetail::compact), "Audio unavailable");
    // At the minimal level the text is empty even when audio is unavailable.
    EXPECT_EQ(audioText(false, StatusDetail::minimal), "");
    EXPECT_EQ(inputExplanation("USB Mic", true), "Recording input: USB Mic (recording)");

    EXPECT_EQ(statusHints(EditingFocus::pianoRoll, true).front(), (Hint{"\u2303", "free in time"}));
    EXPECT_EQ(statusHints(EditingFocus::pianoRoll, false).front(), (Hint{"Double-click", "adds a note"}));
    EXPECT_EQ(statusHints(EditingFocus::arrangement, true).size(), 4u);
    EXPECT_EQ(statusHints(EditingFocus::mixer, false).size(), 2u);
    EXPECT_EQ(keyLabel("\u2325-drag"), "Alt-drag");
    // A symbol directly before a key is joined to it with a plus sign, while a hyphen already in
    // the text is kept.
    EXPECT_EQ(keyLabel("\u2318T"), "Ctrl+T");
    EXPECT_EQ(keyLabel("\u2318-scroll"), "Ctrl-scroll");
    EXPECT_EQ(keyLabel("\u2303"), "Meta");
    EXPECT_EQ(keyLabel("Q"), "Q");
}

TEST(DSPTexts, LevelsPercentagesAndBars) {
    struct Case {
        double average, peak;
        std::optional<double> since;
        DSPLevel level;
    };
    // The last row sits just under both warning limits. As an average of 0.59 is still normal, the
    // 0.5 in the first row cannot cause its warning; the peak of 0.8 does.
    const Case cases[] = {
        {0.5, 0.8, std::nullopt, DSPLevel::warning},
        {0.6, 0.1, std::nullopt, DSPLevel::warning},
        {0.1, 0.9, std::nullopt, DSPLevel::overload},
        {0.1, 0.1, 2.9, DSPLevel::overload}, // a dropout less than 3 s ago
        {0.1, 0.1, 3.0, DSPLevel::normal},
        {0.59, 0.74, std::nullopt, DSPLevel::normal},
    };
    for (const Case& c : cases) EXPECT_EQ(dspLevel(c.average, c.peak, c.since), c.level) << c.average << " " << c.peak;
    EXPECT_EQ(dspText(0.5), "DSP 50%");
    EXPECT_EQ(dspText(0.125), "DSP 13%"); // halves away from zero
    EXPECT_EQ(dspText(1.4), "DSP 140%");
    // -0.5 percent rounds to -1, so negative halves also move away from zero.
    EXPECT_EQ(percent(-0.005), -1);
    // The full bar is 34 wide. A load of 2% would give 0.68 but is drawn as 4%, 1.36, so a small
    // load stays visible; loads above 100% stop at 34.
    EXPECT_DOUBLE_EQ(dspBarWidth(0.02), 1.36);
    EXPECT_DOUBLE_EQ(dspBarWidth(1.4), 34);
    EXPECT_DOUBLE_EQ(dspBarWidth(0.5), 17);
    EXPECT_EQ(pdcText(0), "");
    // The argument is in frames: at 48 kHz, 480 / 48 is 10.0 ms and 1000 / 48 is 20.83, shown as
    // 20.8.
    EXPECT_EQ(pdcText(480), "PDC 10.0 ms");
    EXPECT_EQ(pdcText(1000), "PDC 20.8 ms");
    EXPECT_EQ(dspExplanation(0.125, 0.5, 3),
              "Audio load: 13% average, 50% peak of each block's time. Dropouts since start: 3. PDC: plug-in delay "
              "compensation keeping every track and the click in time. Click for each track's share.");
}

TEST(TrackLoadTexts, LargestTwelveInStableOrder) {
    std::vector<TrackLoad> measured;
    for (int i = 0; i < 20; ++i) {
        Track t;
        t.id = "t" + std::to_string(i);
        // Tracks 3 and 7 tie at 0.5 and the others rise by 0.01 with their index. After the tied
        // pair, ten rows remain for t19 down to t10.
        measured.push_back({t, i == 3 || i == 7 ? 0.5 : 0.01 * i});
    }
    const auto rows = trackLoadRows(measured);
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[0].track.id, "t3"); // equal shares keep project order
    EXPECT_EQ(rows[1].track.id, "t7");
    EXPECT_EQ(rows[2].track.id, "t19");
    EXPECT_EQ(rows[11].track.id, "t10");
    EXPECT_TRUE(trackLoadHigh(0.3));
    EXPECT_FALSE(trackLoadHigh(0.299));
    // The full bar is 60 wide, and 1.5% is raised to a floor of 2%, which gives 1.2 instead of
    // 0.9.
    EXPECT_DOUBLE_EQ(trackLoadBarWidth(0.015), 1.2);
    EXPECT_DOUBLE_EQ(trackLoadBarWidth(0.5), 30);
    EXPECT_DOUBLE_EQ(trackLoadBarWidth(2), 60);
    EXPECT_EQ(trackLoadText(0.015), "1.5%");
    EXPECT_EQ(renderThreadsText(1), "Rendering on 1 thread");
    EXPECT_EQ(renderThreadsText(4), "Rendering on 4 threads");
}

TEST(ConnectionTexts, LabelAndRows) {
    EXPECT_EQ(connectionsLabel(false, 0), "API off");
    // A server that is off hides the client count, whatever it is.
    EXPECT_EQ(connectionsLabel(false, 2), "API off");
    EXPECT_EQ(connectionsLabel(true, 0), "API");
    EXPECT_EQ(connectionsLabel(true, 3), "API \u00B7 3");
    EXPECT_EQ(clientDetail(ClientAccess::none, 0), "Not identified \u00B7 0 requests");
    EXPECT_EQ(clientDetail(ClientAccess::read, 12), "Read only \u00B7 12 requests");
    EXPECT_EQ(clientDetail(ClientAccess::control, 1), "Can change the project \u00B7 1 requests");
}

TEST(NoticeRules, UndoOnlyAtTheRecordedRevision) {
    Notice n = Notice::make("Moved", Notice::Tone::info, 7);
    EXPECT_TRUE(noticeOffersUndo(n, 7, true));
    EXPECT_FALSE(noticeOffersUndo(n, 8, true));
    EXPECT_FALSE(noticeOffersUndo(n, 7, false));
    // Made without a revision, so it has nothing to match and never offers Undo, even when the
    // last argument allows it.
    EXPECT_FALSE(noticeOffersUndo(Notice::make("Saved", Notice::Tone::success), 7, true));
    EXPECT_EQ(revealFolder("/music/mix/Song.wav"), "/music/mix");
    // Qt replaces the [*] in a window title with its modified mark, or with nothing when the
    // window is unmodified.
    EXPECT_EQ(windowTitle("Untitled"), "Untitled[*]");
}

} // namespace
