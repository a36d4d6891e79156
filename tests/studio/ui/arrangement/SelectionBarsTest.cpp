// The floating bars over the arrangement and the piano roll on a real session: their texts,
// their buttons' names and the commands the buttons run.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QCoreApplication>

#include <set>
#include <string>
#include <vector>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/arrangement/ArrangementSelectionBar.h"
#include "tests/studio/model/session/CommandFixture.h"

using namespace quorl::studio;

namespace {

std::vector<std::string> names(const SelectionBar& bar) {
    std::vector<std::string> out;
    for (QAbstractButton* button : bar.buttons()) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        out.push_back(accessible != nullptr ? accessible->text(QAccessible::Name).toStdString() : "<none>");
    }
    return out;
}

// Searches the bar's present buttons on each call, so a test calls it again after a click that may
// have changed them. Returns null when no button has the name.
QAbstractButton* named(const SelectionBar& bar, const std::string& name) {
    for (QAbstractButton* button : bar.buttons())
        if (button->accessibleName().toStdString() == name) return button;
    return nullptr;
}

// These three buttons lead the arrangement bar with or without a selection, and the tool test
// reaches them by their position in this order.
const std::vector<std::string> tools{"Pointer: select, move, trim and repeat clips",
                                     "Split: click a clip to cut it there (on the grid unless ⌃)",
                                     "Mute: click a clip, or drag across clips, to mute or unmute them"};

} // namespace

class SelectionBars : public CommandFixture {
protected:
    void SetUp() override {
        CommandFixture::SetUp();
        keys = track(NewTrack::instrument, "Keys");
    }
    // Adds a clip of 3840 ticks to the keys track. A refused command is reported with its notice,
    // and the test goes on with an empty identifier instead of reading an empty optional.
    std::string clip(std::int64_t startTicks) {
        const auto id = session->notes().createMidiClip(keys, startTicks, 3840, false);
        EXPECT_TRUE(id.has_value()) << noticeText();
        return id.value_or("");
    }
    // Starts from the session's present selection and replaces just the clip part, so whatever
    // else is selected is handed back unchanged.
    void selectClips(const std::set<std::string>& ids) {
        Selection selection = session->selection();
        selection.clipIDs = ids;
        session->setSelection(selection);
    }
    std::string keys;
};

TEST_F(SelectionBars, TheArrangementBarCountsTheClipsAndOffersTheirActions) {
    // The bar is built once, before any clip exists. All later checks read this same object, so it
    // has to follow the session's changes by itself.
    ArrangementSelectionBar bar(*session);
    EXPECT_EQ(names(bar), tools);
    EXPECT_TRUE(bar.countText().isEmpty());
    // Each clip is 3840 ticks long, so these starts lay the three end to end without overlap.
    const std::string a = clip(0), b = clip(3840), c = clip(7680);
    std::vector<std::string> withActions = tools;
    for (const char* title : {"Mute", "Split", "Duplicate", "Loop", "Delete"}) withActions.push_back(title);
    selectClips({a});
    EXPECT_EQ(bar.countText(), "1 clip");
    EXPECT_EQ(names(bar), withActions);
    selectClips({a, b, c});
    EXPECT_EQ(bar.countText(), "3 clips");
    // One muted clip of two still reads "Mute", and mutes both; then "Unmute".
    session->clips().setClipsMuted({a}, true);
    selectClips({a, b});
    ASSERT_NE(named(bar, "Mute"), nullptr);
    EXPECT_EQ(named(bar, "Mute")->toolTip(), "Mute the selection (M)");
    // Clip a is muted and b is not. The click must mute both instead of flipping each one, which
    // would leave a sounding.
    named(bar, "Mute")->click();
    EXPECT_TRUE(session->state().midiClip(a)->muted);
    EXPECT_TRUE(session->state().midiClip(b)->muted);
    ASSERT_NE(named(bar, "Unmute"), nullptr);
    EXPECT_EQ(named(bar, "Unmute")->toolTip(), "Unmute the selection (M)");
    selectClips({});
    EXPECT_EQ(names(bar), tools);
}

TEST_F(SelectionBars, ToolIconsSetTheToolOnlyWhenItChanges) {
    ArrangementSelectionBar bar(*session);
    int changes = 0;
    QObject::connect(session.get(), &Session::arrangementToolChanged, [&] { ++changes; });
    // Choosing the tool that is already current must not send the change signal; the click on the
    // next tool brings the count to exactly one.
    bar.buttons()[0]->click(); // the pointer, already current
    EXPECT_EQ(changes, 0);
    bar.buttons()[1]->click();
    EXPECT_EQ(session->arrangementTool(), ArrangementTool::split);
    EXPECT_EQ(changes, 1);
    bar.buttons()[2]->click();
    EXPECT_EQ(session->arrangementTool(), ArrangementTool::mute);
}

// With a note selected and the focus on the piano roll, a command that followed the focus would
// act on the note. The clip bar must still duplicate and delete clips.
TEST_F(SelectionBars, TheClipBarActsOnClipsWhileThePianoRollHasTheFocus) {
    const auto open = session->notes().createMidiClip(keys, 0, 3840, true);
    ASSERT_TRUE(open.has_value()) << noticeText();
    ASSERT_TRUE(session->notes().addNote(60, 0).has_value()) << noticeText();
    selectClips({*open});
    session->setFocus(EditingFocus::pianoRoll);
    // Makes sure a selected note is really there to compete with the clip; without it the rest
    // would prove nothing.
    ASSERT_EQ(session->notes().selectedNotes().size(), 1u);
    ArrangementSelectionBar bar(*session);
    ASSERT_EQ(bar.countText(), "1 clip");
    named(bar, "Duplicate")->click();
    ASSERT_EQ(session->state().midiClips.notes().size(), 2u) << noticeText();
    // Held by value, because the delete further down empties the list it comes from.
    const auto copy = session->state().midiClips.notes()[1];
    EXPECT_EQ(copy.startTicks, 3840); // right after itself
    selectClips({*open, copy.id});
    // The focus is set again after the selection, so that Delete is also tried with the piano roll
    // focused.
    session->setFocus(EditingFocus::pianoRoll);
    named(bar, "Delete")->click();
    EXPECT_TRUE(session->state().midiClips.notes().empty()) << noticeText();
}

TEST_F(SelectionBars, TheNoteBarShowsOnlyWithSelectedNotes) {
    NoteSelectionBar bar(*session);
    // Without selected notes the bar has no buttons and shrinks to nothing, so it covers no part
    // of the piano roll.
    EXPECT_TRUE(bar.buttons().empty());
    EXPECT_EQ(bar.size(), QSize(0, 0));
    const auto open = session->notes().createMidiClip(keys, 0, 3840, true);
    ASSERT_TRUE(open.has_value());
    const auto note = session->notes().addNote(60, 0);
    ASSERT_TRUE(note.has_value()) << noticeText();
    EXPECT_EQ(bar.countText(), "1 note");
    // The name for an octave down starts with the true minus sign, U+2212; a lookup with an
    // ordinary hyphen would find no button.
    EXPECT_EQ(names(bar), (std::vector<std::string>{"Mute", "+8va", "\u22128va", "Quantize", "Duplicate", "Delete"}));
    // The keys are named as shortcuts are shown here, never by their glyphs.
    std::vector<std::string> tips;
    for (QAbstractButton* button : bar.buttons()) tips.push_back(button->toolTip().toStdString());
    EXPECT_EQ(tips, (std::vector<std::string>{"Mute the notes (M)", "Up an octave (Shift+↑)",
                                              "Down an octave (Shift+↓)", "Snap the notes to the grid (Q)",
                                              "Duplicate the notes after themselves", "Delete (Delete)"}));
    // Both helpers read the selection afresh on each call, as every command changes the notes.
    // They need at least one selected note, so the commands must also keep the selection.
    const auto pitchOf = [&] { return session->notes().selectedNotes().front().pitch; };
    const auto startOf = [&] { return session->notes().selectedNotes().front().start; };
    const auto start = startOf();
    // An octave is 12 semitones: 60 goes up to 72, then down twice to 48, while the start must not
    // move.
    named(bar, "+8va")->click();
    EXPECT_EQ(pitchOf(), 72);
    named(bar, "\u22128va")->click();
    named(bar, "\u22128va")->click();
    EXPECT_EQ(pitchOf(), 48);
    EXPECT_EQ(startOf(), start);
    named(bar, "Mute")->click();
    ASSERT_NE(named(bar, "Unmute"), nullptr);
    EXPECT_EQ(named(bar, "Unmute")->toolTip(), "Unmute the notes (M)");
}
