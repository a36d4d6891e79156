/*
 * Checks the commands that StudioCommands builds from a session and its preferences: how a typed
 * query scores against a title, how shortcut labels read, and which titles, enabled flags and
 * actions the rows carry. The scoring and label tests call static functions and need no session.
 * The others use the Commands fixture, which builds the table afresh at each look, so a test
 * changes the session or the preferences first and then asks for the row again. Ranking joins both
 * halves: it scores the enabled rows and falls back on the table's order for ties.
 */
#include "tests/studio/model/session/SessionFixture.h"

#include "studio/ui/commands/StudioCommands.h"

#include <QSignalSpy>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace quorl::studio;

// The expected scores all fit one sum: 1 for a matched character, 8 more at the title's start or
// after a space, 5 more directly behind the previous match, less the title's length divided by 8
// in whole numbers. "sa" in "Save As…" gives (1 + 8) + (1 + 5) - 8 / 8 = 14. Matching takes the
// first character that fits and does not go back for a better one: in "Snap Grid: Smart" the "a"
// is the one in "Snap", so the sum is 9 + 1 - 2 = 8.
TEST(StudioCommandScore, MatchesGreedilyOnUserPerceivedCharacters) {
    struct Case {
        QString query, title;
        // An empty optional means no match. Zero and negative scores are matches, so a caller has
        // to test for a value and not for a score above 0.
        std::optional<int> score;
    };
    // A long title can push a match below zero: "v" earns 1 and the 32 characters of its title
    // cost 32 / 8 = 4, which leaves -3.
    const std::vector<Case> cases{
        {"zoom", "Zoom to Fit", 26},
        {"zf", "Zoom to Fit", 17},
        {"ZF", "zoom TO fit", 17}, // case never matters
        {"sa", "Save", 15},
        {"sa", "Save As…", 14},
        {"sa", "Snap Grid: Smart", 8},
        {"nt", "New Audio Track", 17},
        {"nt", "New Instrument Track", 8},
        {"sx", "Save", std::nullopt},
        {"v", "Move the Transport to the Bottom", -3}, // negative, still a match
        {"", "", 0},
        {" \t\n", "Play", 0},                 // whitespace only: a match for everything
        {"x", "", std::nullopt},
        {"z f", "Zoom to Fit", 17},           // spaces in the query are dropped …
        {QString::fromUtf8("z\u00a0\u3000f"), "Zoom to Fit", 17}, // … and every other White_Space
        {"f", " fit", 9},                      // a leading space gives the word bonus
        {"f", "to  fit", 9},
        {"f", QString::fromUtf8("to\u00a0fit"), 1}, // only U+0020 starts a word
        {QString::fromUtf8("ñ"), QString::fromUtf8("Ñandú"), 9},
        {QString::fromUtf8("dú"), QString::fromUtf8("Ñandú"), 7},
        // One emoji is one character: seven in the title, so nothing comes off.
        {QString::fromUtf8("🎹"), QString::fromUtf8("🎹 Piano"), 9},
        {"p", QString::fromUtf8("🎹 Piano"), 9},
        // "e" plus a combining accent is one character that "e" alone does not match.
        {"e", QString::fromUtf8("Cafe\u0301"), std::nullopt},
        {QString::fromUtf8("e\u0301"), QString::fromUtf8("Cafe\u0301"), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StudioCommands::score(c.query, c.title), c.score)
            << c.query.toStdString() << " / " << c.title.toStdString();
}

// The modifiers become names with Ctrl first, although the glyph labels put ⌘ last. A label
// without modifier glyphs, such as ↩ or Space, passes through unchanged.
TEST(StudioCommandScore, ShortcutLabelsUseThePortableKeyText) {
    const std::map<QString, QString> labels{
        {QString::fromUtf8("⇧⌘D"), "Ctrl+Shift+D"}, {QString::fromUtf8("⌥⌘A"), "Ctrl+Alt+A"},
        {QString::fromUtf8("⌘Z"), "Ctrl+Z"},        {QString::fromUtf8("⇧M"), "Shift+M"},
        {QString::fromUtf8("↩"), QString::fromUtf8("↩")}, {QString::fromUtf8("⌫"), QString::fromUtf8("⌫")},
        {"Space", "Space"}};
    for (const auto& [glyphs, text] : labels) EXPECT_EQ(StudioCommands::shortcutText(glyphs), text);
}

// A real session with a lane of known width, plus helpers that read the table by row id and set up
// tracks and selections. Rows are looked up by id because titles change with the state.
class Commands : public SessionFixture {
protected:
    void SetUp() override {
        make();
        session->transport().setAudioAvailable(true);
        // The fit command divides the lane width by the samples to show, so its expected zoom
        // below counts on exactly 1000 pixels.
        session->arrangementViewport().setLaneWidth(1000);
    }
    // Built anew on each call: titles and enabled flags are fixed when a row is made, so a row
    // kept from before a change still shows the old state.
    std::vector<StudioCommand> table() { return StudioCommands::all(*session, *preferences); }
    // Returns the row by value, since the table it comes from is a temporary that ends with the
    // loop. An unknown id fails the test without stopping it and yields a default row.
    StudioCommand row(const std::string& id) {
        for (StudioCommand& command : table())
            if (command.id == id) return command;
        ADD_FAILURE() << "no row " << id;
        return {};
    }
    // Adds a track whose name is its id, then sets its inputs, as two commits and so two history
    // steps. Audio input is always off; "notes" decides whether the track takes notes, which is
    // what the arm row depends on.
    bool addTrack(const std::string& id, std::uint32_t kind, bool notes) {
        const bool added = session->commit("Add Track", "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_add_track_of_kind(handle(), revision, id.c_str(), id.c_str(), kind, key, result);
            });
        });
        // The second commit runs only if the first succeeded, and it gets its own revision,
        // because adding the track has already moved the project on.
        return added && session->commit("Track Input", "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_set_track_input(handle(), revision, id.c_str(), 0, notes ? 1 : 0, key, result);
            });
        });
    }
    // Starts from a default Selection, so nothing from an earlier selection is carried over. The
    // primary track is given separately from the set of ids and is not derived from it.
    void select(std::set<std::string> ids, std::optional<std::string> primary) {
        Selection selection;
        selection.trackIDs = std::move(ids);
        selection.primaryTrackID = std::move(primary);
        session->setSelection(selection);
    }
};

// The order is part of the contract, since ranking breaks ties by it. Comparing whole lists also
// catches a missing, extra or doubled row.
TEST_F(Commands, TheTableListsEveryRowInItsOrder) {
    std::vector<std::string> ids;
    for (const StudioCommand& command : table()) ids.push_back(command.id);
    const std::vector<std::string> expected{
        "play", "record", "arm", "start", "loop", "loop-selection", "metronome", "follow", "return-on-stop",
        "new-audio", "new-midi", "new-bus", "group-bus", "delete-track", "mute", "mute-clips", "solo", "trim", "split",
        "duplicate", "duplicate-linked", "repeat", "fill-loop", "make-unique", "duplicate-track", "delete", "quantize",
        "undo", "redo", "import", "save", "save-as", "open", "new", "demo", "fit", "mixer", "editor", "pads",
        "library", "transport-place", "inspector", "demo-Vigil", "demo-Daybreak", "demo-Night Bus", "grid-smart",
        "grid-bar", "grid-beat", "grid-eighth", "grid-sixteenth", "grid-thirtySecond", "grid-eighthTriplet",
        "grid-sixteenthTriplet", "grid-off", "meter-4-4", "meter-3-4", "meter-6-8", "meter-5-4", "meter-7-8"};
    EXPECT_EQ(ids, expected);

    // The demo rows put the song's name into the id as it stands, space included.
    EXPECT_EQ(row("demo-Night Bus").title, "Open Demo: Night Bus");
    EXPECT_EQ(row("grid-sixteenthTriplet").title, "Snap Grid: 1/16 T");
    EXPECT_EQ(row("grid-sixteenthTriplet").group, "Grid");
    EXPECT_EQ(row("meter-6-8").title, "Time Signature 6/8");
    EXPECT_EQ(row("meter-6-8").group, "Project");
    EXPECT_EQ(row("duplicate-linked").shortcut, "Ctrl+Shift+D");
    EXPECT_EQ(row("new-audio").shortcut, "Ctrl+Alt+A");
    EXPECT_EQ(row("start").shortcut, QString::fromUtf8("↩"));
    EXPECT_EQ(row("delete").shortcut, QString::fromUtf8("⌫"));
    EXPECT_EQ(row("mute").shortcut, "Shift+M");
    EXPECT_FALSE(row("arm").shortcut.has_value());
}

TEST_F(Commands, TitlesAndEnabledFlagsFollowTheState) {
    // Nothing selected: the selection's commands are not offered.
    for (const char* id : {"arm", "loop-selection", "group-bus", "delete-track", "mute", "mute-clips", "solo", "trim",
                           "duplicate", "duplicate-linked", "repeat", "fill-loop", "duplicate-track", "make-unique",
                           "quantize", "undo", "redo"})
        EXPECT_FALSE(row(id).enabled) << id;
    for (const char* id : {"play", "record", "start", "loop", "fit", "mixer", "library", "grid-off", "meter-7-8"})
        EXPECT_TRUE(row(id).enabled) << id;

    // A toggle's title names what choosing it will do, not the present state: with the loop off it
    // reads "Turn Loop On".
    EXPECT_EQ(row("play").title, "Play");
    EXPECT_EQ(row("loop").title, "Turn Loop On");
    EXPECT_EQ(row("metronome").title, "Turn Metronome On");
    EXPECT_EQ(row("follow").title, "Stop Following Playhead");
    EXPECT_EQ(row("return-on-stop").title, "Keep Position on Stop");
    EXPECT_EQ(row("library").title, "Hide Library");
    EXPECT_EQ(row("inspector").title, "Hide Inspector");
    EXPECT_EQ(row("transport-place").title, "Move the Transport to the Bottom");
    EXPECT_EQ(row("pads").title, "Trackpad Pads");
    session->transport().togglePlayback();
    session->transport().setMetronomeEnabled(true);
    session->setFollowPlayhead(false);
    session->setShowsLibrary(false);
    preferences->set("pref.transportAtBottom", true);
    EXPECT_EQ(row("play").title, "Stop");
    EXPECT_EQ(row("metronome").title, "Turn Metronome Off");
    EXPECT_EQ(row("follow").title, "Follow Playhead");
    EXPECT_EQ(row("library").title, "Show Library");
    EXPECT_EQ(row("transport-place").title, "Move the Transport to the Top");

    // A primary track that takes neither audio nor notes cannot be armed; one that takes notes can.
    ASSERT_TRUE(addTrack("silent", 2, false));
    ASSERT_TRUE(addTrack("keys", 2, true));
    // Mute and trim need just a selected track, whereas arm also looks at the inputs of the
    // primary track.
    select({"silent"}, "silent");
    EXPECT_FALSE(row("arm").enabled);
    EXPECT_TRUE(row("mute").enabled);
    EXPECT_TRUE(row("trim").enabled);
    select({"keys"}, "keys");
    EXPECT_TRUE(row("arm").enabled);
    EXPECT_TRUE(row("delete-track").enabled);

    // The history rows carry the session's own titles.
    EXPECT_TRUE(row("undo").enabled);
    EXPECT_EQ(row("undo").title.toStdString(), session->undoTitle());
    // This takes back the newest commit, the input setting of "keys", which gives redo a step to
    // name.
    session->undo();
    EXPECT_TRUE(row("redo").enabled);
    EXPECT_EQ(row("redo").title.toStdString(), session->redoTitle());
}

TEST_F(Commands, ActionsRunThroughTheSession) {
    ASSERT_TRUE(addTrack("a", 2, true));
    ASSERT_TRUE(addTrack("b", 2, true));
    ASSERT_TRUE(addTrack("c", 2, true));
    // One track of the three is muted beforehand, so the selection is mixed when the mute row
    // runs.
    session->tracks().toggleMute("b");
    select({"a", "b", "c"}, "a");

    // Mute on a mixed selection brings the tracks to one state instead of flipping each: "b" stays
    // muted while "a" and "c" join it. Once all three are muted, the same row unmutes them.
    row("mute").perform();
    for (const char* id : {"a", "b", "c"}) EXPECT_TRUE(session->state().track(id)->muted) << id;
    EXPECT_EQ(session->history().back().label, "Mute 3 Tracks");
    row("mute").perform();
    for (const char* id : {"a", "b", "c"}) EXPECT_FALSE(session->state().track(id)->muted) << id;
    EXPECT_EQ(session->history().back().label, "Unmute 3 Tracks");
    row("solo").perform();
    EXPECT_EQ(session->history().back().label, "Solo 3 Tracks");
    row("trim").perform();
    EXPECT_EQ(session->history().back().label, "Add Trim");

    // The track rows reach the track commands: a new track of each kind, and a copy of the
    // primary track.
    const std::size_t tracks = session->state().tracks.notes().size();
    row("new-audio").perform();
    EXPECT_EQ(session->history().back().label, "New Audio Track");
    row("new-bus").perform();
    EXPECT_EQ(session->history().back().label, "New Bus");
    // Selecting "a" again settles which track is copied. The audio track, the bus and the copy
    // make the three additions counted below.
    select({"a"}, "a");
    row("duplicate-track").perform();
    EXPECT_EQ(session->state().tracks.notes().size(), tracks + 3);

    // The current time signature and grid write nothing.
    const std::size_t steps = session->history().size();
    row("meter-4-4").perform();
    EXPECT_EQ(session->history().size(), steps);
    row("meter-6-8").perform();
    EXPECT_EQ(session->state().clock.numerator(), 6);
    EXPECT_EQ(session->state().clock.denominator(), 8);
    EXPECT_EQ(session->history().back().label, "Time Signature");
    // The spy has to exist before the row runs, as it records only signals sent after its
    // creation.
    QSignalSpy grid(session.get(), &Session::gridChanged);
    row("grid-smart").perform();
    EXPECT_EQ(grid.count(), 0);
    row("grid-bar").perform();
    EXPECT_EQ(session->grid(), GridDivision::bar);

    // Go to Start reads the loop when it runs, not when the table was made.
    StudioCommand start = row("start");
    // The same stored row runs twice. With the loop on it goes from 96000 to the loop's start at
    // 48000; with the loop off it goes from 96000 to 0.
    session->transport().seek(96000);
    session->transport().setLoop(FrameRange{48000, 240000}, true);
    start.perform();
    EXPECT_EQ(session->transportClock().position(), 48000);
    session->transport().setLoopEnabled(false);
    session->transport().seek(96000);
    start.perform();
    EXPECT_EQ(session->transportClock().position(), 0);

    row("loop").perform();
    EXPECT_TRUE(session->transport().loopEnabled());
    row("fit").perform();
    // The time signature was changed above, so the length of a bar is read from the clock. The
    // span shown is the longer of eight bars and 384000 samples, plus 4 percent: at the lower
    // bound that is 1000 / 399360, about 0.0025 pixels per sample.
    const double eightBars = std::floor(8 * session->state().clock.samplesPerBar());
    EXPECT_DOUBLE_EQ(session->arrangementViewport().pixelsPerSample(), 1000.0 / (std::max(eightBars, 384000.0) * 1.04));
    row("editor").perform();
    EXPECT_EQ(session->lowerPanel(), LowerPanel::editor);
    row("return-on-stop").perform();
    EXPECT_FALSE(session->transport().returnToStartOnStop());
    row("transport-place").perform();
    EXPECT_TRUE(preferences->boolean("pref.transportAtBottom"));
    row("inspector").perform();
    EXPECT_FALSE(session->showsInspector());
}

// For "snap" the four letters earn 9 + 6 + 6 + 6 = 27. Titles of 8 to 15 characters lose 1 and
// those of 16 to 23 lose 2, so "Snap Grid: Smart" with 16 characters falls behind the shorter grid
// titles, although its row comes first in the table.
TEST_F(Commands, RankingKeepsEnabledRowsBestFirstWithTiesInTableOrder) {
    auto ids = [](const std::vector<StudioCommand>& rows) {
        std::vector<std::string> out;
        for (const StudioCommand& r : rows) out.push_back(r.id);
        return out;
    };
    // Taken from the table at run time, so the expectation follows whichever rows are enabled. A
    // blank query scores 0 for each of them, which leaves the table's order untouched.
    std::vector<std::string> enabled;
    for (const StudioCommand& r : table())
        if (r.enabled) enabled.push_back(r.id);
    EXPECT_EQ(ids(StudioCommands::rank(table(), "")), enabled);
    EXPECT_EQ(ids(StudioCommands::rank(table(), "  ")), enabled);
    EXPECT_TRUE(StudioCommands::rank(table(), "qqqq").empty());
    EXPECT_EQ(ids(StudioCommands::rank(table(), "zo")).front(), "fit");

    // Shorter titles score higher; equal scores keep the table's order.
    EXPECT_EQ(ids(StudioCommands::rank(table(), "snap")),
              (std::vector<std::string>{"grid-bar", "grid-beat", "grid-eighth", "grid-sixteenth", "grid-thirtySecond",
                                        "grid-off", "grid-smart", "grid-eighthTriplet", "grid-sixteenthTriplet"}));
}
