// The sampler panel on a real session with one sampler (null audio device, virtual time,
// preferences and the Music folder in temporary folders): the layout arithmetic, the draft's
// preview and commit through real knob gestures, a concurrent change winning over a draft, the
// dock height, the header's presets, bypass and play mode, and the panel's place in the page.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QMenu>
#include <QPushButton>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "studio/model/plugins/PluginHost.h"
#include "studio/model/devices/sampler/SamplerPresets.h"
#include "studio/model/session/Session.h"
#include "studio/ui/controls/buttons/SegmentBar.h"
#include "studio/ui/controls/buttons/ToolButton.h"
#include "studio/ui/controls/knob/Knob.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/sampler/InstrumentPanel.h"
#include "studio/ui/sampler/zones/SampleColumn.h"
#include "studio/ui/sampler/SamplerPanel.h"
#include "studio/ui/sampler/SamplerPanelLayout.h"
#include "tests/studio/ui/MenuListing.h"
#include "tests/studio/ui/controls/Pointer.h"
#include "tests/studio/ui/sampler/InstrumentPageFixture.h"

namespace {

using namespace quorl::studio;
namespace fs = std::filesystem;

// ---------------------------------------------------------------- layout arithmetic

struct LayoutCase {
    // The first field is the input; the others are what compute() must give for it. Naming them in
    // this order lets each row below read as width, then expected layout.
    double width;
    bool sideBySide;
    int columns;
    // Side by side, moduleWidth and sampleColumnWidth add up to the panel width less 20: 570 + 410
    // = 980 for 1000, 1024 + 956 = 1980 for 2000. Stacked, both take that whole width: 880 for
    // 900.
    double cardWidth, moduleWidth, sampleColumnWidth;
};
class SamplerLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(SamplerLayout, ColumnsAndWidthsFollowThePanelWidth) {
    const LayoutCase c = GetParam();
    const SamplerPanelLayout layout = SamplerPanelLayout::compute(c.width);
    EXPECT_EQ(layout.sideBySide, c.sideBySide);
    EXPECT_EQ(layout.columns, c.columns);
    EXPECT_DOUBLE_EQ(layout.cardWidth, c.cardWidth);
    EXPECT_DOUBLE_EQ(layout.moduleWidth, c.moduleWidth);
    EXPECT_DOUBLE_EQ(layout.sampleColumnWidth, c.sampleColumnWidth);
}

// 1000: S 400, A 570 → M 570, ⌊578/258⌋ 2 columns of (570−8)/2; 2000: M capped at 1024, 4 of
// (1024−24)/4; 900: A 490 stacks, ⌊888/258⌋ 3 of (880−16)/3; 260: ⌊248/258⌋ 0 raised to 1.
// A width that is no number lays out as none.
INSTANTIATE_TEST_SUITE_P(Widths, SamplerLayout,
                         ::testing::Values(LayoutCase{1000, true, 2, 281, 570, 410},
                                           LayoutCase{2000, true, 4, 250, 1024, 956},
                                           LayoutCase{900, false, 3, 288, 880, 880},
                                           LayoutCase{260, false, 1, 240, 240, 240},
                                           LayoutCase{std::numeric_limits<double>::quiet_NaN(), false, 1, 1, 0, 0}));

// rows() gives the number of cards in each row, filled from the top, so only the last row may fall
// short: 10 in 4 columns is 4, 4, 2. Zero columns count as one, giving ten rows of a single card
// rather than a division by zero.
TEST(SamplerLayoutRows, TenCardsInThreeColumnsLeaveOneInTheLastRow) {
    EXPECT_EQ(SamplerPanelLayout::rows(10, 3), (std::vector<std::size_t>{3, 3, 3, 1}));
    EXPECT_EQ(SamplerPanelLayout::rows(10, 4), (std::vector<std::size_t>{4, 4, 2}));
    EXPECT_EQ(SamplerPanelLayout::rows(10, 0), std::vector<std::size_t>(10, 1));
}

// A track name is free text, so what would leave the folder or hide the file has to go. Leading
// dots are dropped, slashes and control characters become dashes: "../x" loses its two dots, its
// slash turns into "-", and "-x" remains. A name with nothing left, such as "...", falls back to
// "Sampler". Letters beyond ASCII stay as they are.
TEST(SamplerPresetName, TheProposalStaysAPlainFileInTheFolder) {
    for (const auto& [track, proposed] :
         std::vector<std::pair<std::string, std::string>>{{"Bass", "Bass.quorlsampler"},
                                                          {"../x", "-x.quorlsampler"},
                                                          {"a/b", "a-b.quorlsampler"},
                                                          {".hidden", "hidden.quorlsampler"},
                                                          {"...", "Sampler.quorlsampler"},
                                                          {"Tab\tLine\n", "Tab-Line-.quorlsampler"},
                                                          {"Bäss · 2", "Bäss · 2.quorlsampler"}})
        EXPECT_EQ(SamplerPanel::proposedPresetName(track), proposed) << track;
}

// ---------------------------------------------------------------- on a session

class SamplerPanelTest : public InstrumentPageFixture {
protected:
    // Redirects the environment, then builds one track whose sampler has two zones. The tests lean
    // on these facts: the track is "Bass", there are exactly two zones, and the steps made here
    // are not counted by newSteps().
    void SetUp() override {
        // The Music folder, and so the presets folder, is a temporary one.
        for (const char* name : {"HOME", "XDG_MUSIC_DIR", "XDG_CONFIG_HOME"}) {
            const char* value = std::getenv(name);
            // Unset is kept apart from set, as nullopt, because TearDown must remove a variable
            // that was not there instead of leaving it defined. The value is copied into a string
            // since the setenv calls below may invalidate what getenv returned.
            savedEnvironment[name] = value ? std::optional<std::string>(value) : std::nullopt;
        }
        home = fs::path(folder.path().toStdString()) / "home";
        fs::create_directories(home / "config");
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::unsetenv("XDG_MUSIC_DIR");

        track = instrumentTrack("Bass");
        SamplerPatch patch;
        SamplerPatch::Zone low, high;
        low.source = high.source = "@keys";
        // The zones split the keys without overlap: the first ends at 59 and the second starts at
        // 60. The selection test tells them apart by that 60.
        low.high = 59;
        high.low = 60;
        patch.zones = {low, high};
        const auto made = session->devices().addSampler(track, patch, false);
        ASSERT_TRUE(made) << noticeText();
        id = *made;
        // Taken last, after the track and the sampler exist, so that newSteps() lists just what a
        // test itself records.
        before = labels(*session).size();
    }
    void TearDown() override {
        // previewing() reads this pointer, so it is cleared before the window goes. The
        // environment comes back last, once the widgets are gone and settle() has run.
        panelShown = nullptr;
        window.reset();
        settle();
        for (const auto& [name, value] : savedEnvironment)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }

    // Shows a panel for the fixture's sampler and remembers it for previewing(). The sampler must
    // still exist, as device(id) is dereferenced. The default width of 1000 gives the side-by-side
    // layout; inWindow picks the variant for the sampler's own window instead of the dock.
    SamplerPanel* open(bool inWindow = false, QSize size = QSize(1000, 400)) {
        panelShown = show(new SamplerPanel(*session, *device(id), *session->state().track(track), inWindow), size);
        return panelShown;
    }
    // A gain knob as a module card builds one, shown over the panel.
    Knob* gainKnob(SamplerPanel& panel, int* previews = nullptr) {
        // The first callback writes a knob value into a patch and the last reads it back, which is
        // how the knob can follow a draft, a commit or an undo. The range is -48 to 12 with 0 as
        // the default, the value a double click returns to.
        Knob* knob = panel.knob(
            "Volume", panel.shown().gain, {-48, 12}, 0, KnobTaper::linear, false,
            [](double v) { return std::to_string(v); }, "Volume",
            [previews](SamplerPatch& patch, double v) {
                // Counts calls of the write callback, so the counter must outlive the knob's
                // gestures.
                if (previews) ++*previews;
                patch.gain = v;
            },
            [](const SamplerPatch& patch) { return patch.gain; });
        knob->setParent(&panel);
        knob->move(200, 200);
        // A child added to a widget that is already visible stays hidden until shown, and raise()
        // puts it above the panel's own children.
        knob->show();
        knob->raise();
        return knob;
    }
    // The patch text as the session holds it. Comparing this text, not a decoded patch, shows that
    // nothing at all was written.
    std::string stored() const { return device(id)->samplerPatch.value_or(""); }
    bool previewing() const { return panelShown != nullptr && panelShown->previewing(); }
    // The labels recorded since SetUp, oldest first. It skips the first `before` entries, so the
    // list must still hold at least that many when this is called.
    std::vector<std::string> newSteps() const {
        const auto all = labels(*session);
        return {all.begin() + static_cast<long>(before), all.end()};
    }

    fs::path home;
    std::map<std::string, std::optional<std::string>> savedEnvironment;
    std::string track, id;
    std::size_t before = 0;
    SamplerPanel* panelShown = nullptr;
};

// A gesture is judged by where it ends, not by whether it moved: the value passes through a draft
// and comes back to 0, so the release has no change to record.
TEST_F(SamplerPanelTest, AKnobDraggedAndReturnedRecordsNothingAndEndsThePreview) {
    SamplerPanel* panel = open();
    Knob* knob = gainKnob(*panel);
    Pointer pointer(knob->surface());
    const QPointF centre(14, 14);
    pointer.press(centre, 1000);
    pointer.move(centre + QPointF(0, -20));
    EXPECT_TRUE(panel->draft());
    EXPECT_TRUE(previewing());
    // Checks only that the value moved, which keeps the test independent of how many pixels make a
    // decibel.
    EXPECT_NE(panel->shown().gain, 0);
    EXPECT_EQ(knob->value(), panel->shown().gain) << "the knob follows the draft";
    pointer.move(centre);
    pointer.release(centre);
    settle();
    EXPECT_FALSE(panel->draft());
    EXPECT_FALSE(previewing());
    EXPECT_TRUE(newSteps().empty());
}

TEST_F(SamplerPanelTest, ADoubleClickPreviewsOnceAndCommitsOneStep) {
    SamplerPanel* panel = open();
    // Moves the gain off its default first, since a reset from 0 to 0 would change nothing. This
    // is the first of the two "Volume" steps expected below.
    panel->apply("Volume", [](SamplerPatch& p) { p.gain = -6; });
    int previews = 0;
    Knob* knob = gainKnob(*panel, &previews);
    Pointer pointer(knob->surface());
    pointer.click({14, 14}, 1000);
    // The second press comes 100 ms after the first click, as a double click. The plain click
    // before it must neither preview nor record, so the counter ends at 1 and one step is added.
    pointer.doublePress({14, 14}, 1100);
    pointer.release({14, 14});
    settle();
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(newSteps(), (std::vector<std::string>{"Volume", "Volume"}));
    EXPECT_EQ(SamplerPatch::decoded(device(id)->samplerPatch).gain, 0);
    EXPECT_FALSE(previewing());
}

// An undo during a drag wins: the release drops the draft instead of writing it over.
TEST_F(SamplerPanelTest, AChangeDuringADragWinsOverTheDraft) {
    SamplerPanel* panel = open();
    panel->apply("Volume", [](SamplerPatch& p) { p.gain = -6; });
    // Steps back once to learn the exact text the undo will restore, then redoes it so that the
    // drag starts from -6.
    const std::string undone = [&] {
        session->undo();
        return stored();
    }();
    session->redo();
    ASSERT_EQ(SamplerPatch::decoded(device(id)->samplerPatch).gain, -6);
    Knob* knob = gainKnob(*panel);
    Pointer pointer(knob->surface());
    pointer.press({14, 14}, 1000);
    pointer.move({14, -10});
    ASSERT_TRUE(panel->draft());
    // The stored patch changes beneath an open draft. Committing on release would bring back an
    // edit based on the undone -6, so the draft has to give way.
    session->undo();
    pointer.release({14, -10});
    settle();
    EXPECT_EQ(stored(), undone);
    EXPECT_FALSE(panel->draft());
    EXPECT_FALSE(previewing());
    // With no draft left, what the panel shows and what is committed are the same patch.
    EXPECT_EQ(panel->shown(), panel->committed());
    EXPECT_EQ(knob->value(), 0) << "the knob shows the undone state";
}

// Losing the mouse or being hidden ends a gesture like a release: the previewed value is committed
// as one step. Otherwise the preview would stay on with nothing left to end it.
TEST_F(SamplerPanelTest, AGestureCutShortCommitsWhatItPreviewed) {
    SamplerPanel* panel = open();
    Knob* knob = gainKnob(*panel);
    Pointer pointer(knob->surface());
    pointer.press({14, 14}, 1000);
    pointer.move({14, -10});
    ASSERT_TRUE(previewing());
    // The grab goes (a popup, another window): no release ever comes.
    QEvent ungrab(QEvent::UngrabMouse);
    // sendEvent delivers at once, so the commit is expected by the next line, without settle().
    QCoreApplication::sendEvent(knob->surface(), &ungrab);
    EXPECT_FALSE(panel->draft());
    EXPECT_FALSE(previewing());
    EXPECT_EQ(newSteps(), (std::vector<std::string>{"Volume"}));

    // Hidden mid-drag: the same.
    pointer.press({14, 14}, 2000);
    // Drags down this time, away from the value just committed by the upward drag, so there is a
    // change to commit again.
    pointer.move({14, 40});
    ASSERT_TRUE(panel->draft());
    panel->hide();
    EXPECT_FALSE(previewing());
    EXPECT_EQ(newSteps(), (std::vector<std::string>{"Volume", "Volume"}));
}

// Destruction differs from hiding: the draft is dropped, with no step and the stored text
// untouched. The panel is held directly, not through open(), so the test decides when it dies and
// no hide comes before it.
TEST_F(SamplerPanelTest, APanelGoingAwayLetsItsDraftGo) {
    auto panel = std::make_unique<SamplerPanel>(*session, *device(id), *session->state().track(track), false);
    const std::string was = stored();
    // Starts a draft without any knob, so no gesture is under way that could commit it.
    panel->preview([](SamplerPatch& p) { p.gain = -12; });
    ASSERT_TRUE(panel->previewing());
    panel.reset();
    EXPECT_EQ(stored(), was);
    EXPECT_TRUE(newSteps().empty());
}

// An index outside the zones lands on the nearest one: with two zones 5 gives 1 and -3 gives 0.
// With no zones the index is still 0 while zone() is empty, so a caller must test zone() and not
// rely on the index.
TEST_F(SamplerPanelTest, TheSelectedZoneIsHeldToTheZones) {
    SamplerPanel panel(*session, *device(id), *session->state().track(track), false);
    panel.setSelectedZone(5);
    EXPECT_EQ(panel.zoneIndex(), 1u);
    ASSERT_TRUE(panel.zone());
    EXPECT_EQ(panel.zone()->low, 60);
    panel.setSelectedZone(-3);
    EXPECT_EQ(panel.zoneIndex(), 0u);
    panel.apply("Clear", [](SamplerPatch& p) { p.zones.clear(); });
    panel.setSelectedZone(5);
    EXPECT_EQ(panel.zoneIndex(), 0u);
    EXPECT_FALSE(panel.zone());
}

TEST_F(SamplerPanelTest, AnUnreadablePatchShowsTheDefaultPatch) {
    // Stored before the panel is built, so the panel meets the bad text in its constructor.
    storePatchText(id, "v=2;zone=nothing");
    SamplerPanel panel(*session, *device(id), *session->state().track(track), false);
    EXPECT_EQ(panel.shown(), SamplerPatch());
    EXPECT_EQ(panel.sourceName("@keys"), "Quorl Keys");
    // An unknown source still gets a name to display, but its pyramid is null, which callers have
    // to check.
    EXPECT_EQ(panel.sourceName("no-such-source"), "Missing audio");
    EXPECT_EQ(panel.pyramid("no-such-source"), nullptr);
}

// In the dock a stored height below 400 is raised to 400 and a larger one is kept; in a window of
// its own the stored 300 stands.
TEST_F(SamplerPanelTest, TheDockRisesTo400ForTheSamplerOnly) {
    struct Row {
        std::optional<double> stored;
        bool inWindow;
        double after;
    };
    // The order matters: preferences last through the loop, so the row without a stored height has
    // to run before the first one that sets it.
    for (const Row row : {Row{std::nullopt, false, 400}, Row{300, false, 400}, Row{500, false, 500},
                          Row{300, true, 300}}) {
        if (row.stored) preferences->set("lowerPanelHeight", *row.stored);
        open(row.inWindow);
        EXPECT_DOUBLE_EQ(panelShown->dockHeight(), row.after) << row.stored.value_or(-1) << " " << row.inWindow;
        // Each round ends its own panel before the next is opened with a new height.
        window.reset();
        settle();
    }
}

// Narrowing the panel moves the column and the grid to another parent instead of building new
// ones. The pointers taken at 1000 must therefore still be the panel's own at 900.
TEST_F(SamplerPanelTest, CrossingTheThresholdMovesTheSameParts) {
    SamplerPanel* panel = open(false, QSize(1000, 400));
    QWidget* column = panel->sampleColumn();
    SamplerModuleGrid* grid = panel->grid();
    ASSERT_TRUE(panel->layoutNow().sideBySide);
    EXPECT_EQ(grid->cards().size(), 10u);
    EXPECT_EQ(grid->columns(), 2);
    EXPECT_EQ(column->parentWidget(), panel);
    EXPECT_EQ(column->width(), 400);
    QDir().mkpath(QStringLiteral(QUORL_GRAB_DIR));
    EXPECT_TRUE(panel->grab().save(QStringLiteral(QUORL_GRAB_DIR "/sampler-panel-1000.png")));
    panel->resize(900, 400);
    settle();
    EXPECT_FALSE(panel->layoutNow().sideBySide);
    EXPECT_EQ(panel->sampleColumn(), column);
    EXPECT_EQ(panel->grid(), grid);
    // Side by side the column is a direct child of the panel; stacked it shares a parent with the
    // grid, so both scroll together.
    EXPECT_NE(column->parentWidget(), panel);
    EXPECT_EQ(column->parentWidget(), grid->parentWidget()) << "both in the one scroll area";
    EXPECT_EQ(column->height(), 250);
    EXPECT_EQ(grid->columns(), 3);
    EXPECT_EQ(grid->cards().front()->width(), 288);
    // The lone last card of 3, 3, 3, 1 keeps the common width.
    EXPECT_EQ(grid->cards().back()->width(), 288);
    EXPECT_TRUE(panel->grab().save(QStringLiteral(QUORL_GRAB_DIR "/sampler-panel-900.png")));
}

// ---------------------------------------------------------------- the header

TEST_F(SamplerPanelTest, ThePresetsMenuWithoutPresets) {
    SamplerPanel* panel = open();
    std::unique_ptr<QMenu> menu(panel->presetMenu());
    EXPECT_EQ(quorl::studio::testing::menuListing(*menu), (std::vector<std::string>{"~No presets yet", "-", "Save Preset…",
                                                                     "Load Preset File…", "Show Presets Folder"}));
    fs::path opened;
    // Replacing this hook records the path and keeps the test from opening a real file manager. It
    // is set after the menu is built, so the action must look the hook up when triggered.
    panel->openFolder = [&](const fs::path& path) { opened = path; };
    quorl::studio::testing::menuItem(*menu, "Show Presets Folder")->trigger();
    EXPECT_EQ(opened, SamplerPresets::folder());
}

TEST_F(SamplerPanelTest, ASavedPresetIsListedAndLoadsBack) {
    SamplerPanel* panel = open();
    const fs::path file = SamplerPresets::folder() / SamplerPanel::proposedPresetName("Bass");
    // The answer the save dialog will give. The file has to lie in the presets folder for the menu
    // to list it.
    prompter.saves = {file.string()};
    panel->savePreset();
    ASSERT_TRUE(fs::exists(file)) << noticeText();
    EXPECT_EQ(noticeText(), "Saved preset “Bass”");
    // The patch text at the time of saving, the reference for the load further down.
    const std::string saved = stored();
    std::unique_ptr<QMenu> menu(panel->presetMenu());
    EXPECT_EQ(quorl::studio::testing::menuListing(*menu).front(), "Bass") << "read afresh: listed at once";

    auto* button = panel->findChild<QPushButton*>(QStringLiteral("presets"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Presets") << "no preset loaded yet";
    // Changes the sound after saving, so that loading has something to restore; without it the
    // comparison with `saved` would prove little.
    panel->apply("Play Mode", [](SamplerPatch& p) { p.mode = SamplerPatch::PlayMode::legato; });
    quorl::studio::testing::menuItem(*menu, "Bass")->trigger();
    auto loaded = SamplerPatch::fromText(stored());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->presetName, "Bass");
    // Loading stores the preset's name in the patch, which the saved text did not have. It is
    // cleared so that the rest can be compared exactly.
    loaded->presetName.reset();
    EXPECT_EQ(loaded->text(), saved) << "the sound as saved";
    EXPECT_EQ(newSteps().back(), "Load Preset “Bass”");
    settle();
    EXPECT_EQ(button->text(), "Bass") << "the header names the loaded preset";
    // The button takes its text from the patch, so undoing the load takes the name away together
    // with the sound.
    session->undo();
    settle();
    EXPECT_EQ(button->text(), "Presets") << "and forgets it with the undone load";
}

TEST_F(SamplerPanelTest, AMalformedPresetFileChangesNothing) {
    SamplerPanel* panel = open();
    const fs::path file = home / "broken.quorlsampler";
    std::ofstream(file) << "{ not json";
    const std::string was = stored();
    // One answer for one dialog. The second loadPresetFile() below finds none left and counts as
    // cancelled, as does savePreset(), which was given no answer here.
    prompter.opens = {{file.string()}};
    panel->loadPresetFile();
    EXPECT_EQ(noticeText(), "That isn't a sampler preset Quorl can read");
    EXPECT_EQ(stored(), was);
    EXPECT_TRUE(newSteps().empty());
    // Cancelled panels do nothing either.
    panel->loadPresetFile();
    panel->savePreset();
    EXPECT_TRUE(newSteps().empty());
}

// Each click is a separate undo step with its own label. The colour and the spoken name are read
// afresh after every change, so the button has to follow the stored bypass state.
TEST_F(SamplerPanelTest, BypassIsTwoStepsAndTheCircleChangesColour) {
    SamplerPanel* panel = open();
    const auto probe = [&] {
        // Inside the circle, clear of the power symbol.
        return panel->bypassButton()->grab().toImage().pixelColor(2, 11);
    };
    const auto spoken = [&] {
        return QAccessible::queryAccessibleInterface(panel->bypassButton())->text(QAccessible::Name);
    };
    // Kept from before the first click, to check at the end that switching back on restores the
    // very same colour.
    const QColor playing = probe();
    EXPECT_EQ(playing.rgb(), panel->tint().rgb());
    EXPECT_EQ(spoken(), QStringLiteral("Bypass (the track plays Quorl Keys)"));
    panel->bypassButton()->click();
    settle();
    EXPECT_TRUE(device(id)->bypassed);
    EXPECT_EQ(probe().rgb(), paletteColor(ThemeStore::shared().palette().raisedHigh).rgb());
    EXPECT_EQ(spoken(), QStringLiteral("Turn the sampler on"));
    panel->bypassButton()->click();
    settle();
    EXPECT_FALSE(device(id)->bypassed);
    EXPECT_EQ(probe().rgb(), playing.rgb());
    EXPECT_EQ(newSteps(), (std::vector<std::string>{"Bypass Device", "Enable Device"}));
}

// Choosing the current mode again must not leave an empty undo step. Segment 0 is what a new patch
// plays, so the first click is no change; segment 1 is mono and records one.
TEST_F(SamplerPanelTest, ThePlayModeBarCommitsOnlyAChange) {
    SamplerPanel* panel = open();
    SegmentBar* bar = panel->playModeBar();
    ASSERT_EQ(bar->segments().size(), 3u);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(bar)->text(QAccessible::Name), QStringLiteral("Play mode"));
    bar->segments()[0]->click(); // Poly, already chosen
    settle();
    EXPECT_TRUE(newSteps().empty());
    bar->segments()[1]->click();
    settle();
    EXPECT_EQ(newSteps(), (std::vector<std::string>{"Play Mode"}));
    EXPECT_EQ(SamplerPatch::decoded(device(id)->samplerPatch).mode, SamplerPatch::PlayMode::mono);
    EXPECT_TRUE(bar->segments()[1]->chosen);
}

// A panel already in its own window has no such button, so windowButton() is null there and
// callers must check.
TEST_F(SamplerPanelTest, TheWindowButtonIsTheDocksOnly) {
    EXPECT_NE(open(false)->windowButton(), nullptr);
    window.reset();
    settle();
    EXPECT_EQ(open(true)->windowButton(), nullptr);
}

TEST_F(SamplerPanelTest, TheWindowButtonIsLitWhileTheSamplersWindowIsOpen) {
    // Static, so the address stays valid for as long as the host keeps it. Nothing may dereference
    // it as a widget.
    static char standIn = 0; // never shown: the headless host only keeps it
    PluginHost::samplerEditor = [](const std::string&) { return reinterpret_cast<QWidget*>(&standIn); };
    SamplerPanel* panel = open(false);
    ASSERT_FALSE(panel->windowButton()->active);
    panel->windowButton()->click();
    settle();
    // The session's set of visible windows holds the truth; the button's light and help text are
    // checked against it after each click.
    ASSERT_TRUE(session->visiblePluginWindows().contains(id));
    EXPECT_TRUE(panel->windowButton()->active);
    EXPECT_EQ(panel->windowButton()->help, QStringLiteral("Hide the sampler's window"));
    panel->windowButton()->click();
    settle();
    EXPECT_FALSE(session->visiblePluginWindows().contains(id));
    EXPECT_FALSE(panel->windowButton()->active);
    EXPECT_EQ(panel->windowButton()->help, QStringLiteral("Open the sampler in a window of its own"));
    // The host lets go of the pointer before the hook is cleared. The hook is static and would
    // otherwise carry over into later tests.
    session->plugins().closeAll();
    PluginHost::samplerEditor = nullptr;
}

TEST_F(SamplerPanelTest, RemovingAsksFirst) {
    SamplerPanel* panel = open();
    // The scripted answer to the question; choice 1 leaves the sampler in place, so no step is
    // recorded either.
    prompter.choices = {1};
    panel->removeButton()->click();
    settle();
    ASSERT_NE(device(id), nullptr);
    EXPECT_EQ(prompter.asked.back(), "Remove “Sampler”?");
    EXPECT_TRUE(newSteps().empty());
}

// ---------------------------------------------------------------- on the instrument page

TEST_F(SamplerPanelTest, ThePageShowsTheSamplerPanelAndANewOneForAnotherSampler) {
    InstrumentPanel page(*session);
    auto* shown = qobject_cast<SamplerPanel*>(page.child());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->processor().id, id);
    EXPECT_FALSE(shown->inWindow());
    shown->preview([](SamplerPatch& p) { p.gain = -3; });
    page.refresh(); // nothing relevant changed: the draft survives
    EXPECT_EQ(page.child(), shown);
    EXPECT_TRUE(shown->draft());
    // Ends the draft before the page moves on, so the switch below starts with nothing pending.
    shown->commit("Volume");

    const std::string other = instrumentTrack("Pads");
    ASSERT_TRUE(session->devices().addSampler(other, SamplerPatch(), true));
    settle();
    auto* second = qobject_cast<SamplerPanel*>(page.child());
    ASSERT_NE(second, nullptr);
    // Compares addresses only. The page may have let the first panel go by now, so `shown` must
    // not be dereferenced from here on.
    EXPECT_NE(second, shown);
    EXPECT_FALSE(second->draft());
    EXPECT_EQ(second->selectedZone(), 0);
}

} // namespace

// The panel hosts the real sample column and module cards: they show the panel's patch and
// write through its one edit path, so a card's change is one step and the column follows it.
TEST_F(SamplerPanelTest, TheColumnAndCardsShowThePatchAndEditThroughThePanel) {
    SamplerPanel* panel = open();
    auto* column = dynamic_cast<SampleColumn*>(panel->sampleColumn());
    ASSERT_NE(column, nullptr) << "the sample column, not a stand-in";
    // One chip for each of the two zones made in SetUp.
    EXPECT_EQ(column->chipCount(), 2);
    Knob* rate = nullptr;
    for (Knob* knob : panel->grid()->findChildren<Knob*>())
        if (knob->title() == "Rate") {
            // Takes the first knob with this title; the step label "LFO Rate" checked below
            // confirms it is the right one.
            rate = knob;
            break;
        }
    ASSERT_NE(rate, nullptr) << "the LFO card's rate knob";
    // travel() turns the value 12.5 into a knob position and setTravel() moves the knob there, as
    // one complete edit. The value goes through that mapping and back, hence the tolerance of 1e-9
    // in the check.
    rate->setTravel(rate->travel(12.5));
    settle();
    EXPECT_EQ(newSteps(), (std::vector<std::string>{"LFO Rate"}));
    EXPECT_NEAR(SamplerPatch::decoded(device(id)->samplerPatch).lfoRate, 12.5, 1e-9);
    EXPECT_FALSE(previewing());

    // Chips are numbered like the zones, from 0, so chip 1 is the zone that starts at key 60.
    column->chip(1)->click();
    settle();
    EXPECT_EQ(panel->selectedZone(), 1) << "a chip selects the panel's zone";
}
