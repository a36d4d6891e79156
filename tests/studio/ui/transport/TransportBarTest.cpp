/*
 * Works the transport bar and its parts the way a user would, with clicks, typed text and menu
 * entries, and then reads both the widget and the session behind it. Data runs both ways: a
 * control changes the session, and a change made in the session shows up in the control. The
 * length of the undo history tells edits of the song from mere settings. Pauses between taps pass
 * on the fixture's timers, so no test waits for real time. The last test saves pictures of the bar
 * and checks its ground colour.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QActionGroup>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <cstdlib>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/support/Brand.h"
#include "studio/ui/controls/buttons/ToolButton.h"
#include "studio/ui/controls/number/DragNumberField.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/theme/ThemeColors.h"
#include "studio/ui/transport/BrandMark.h"
#include "studio/ui/transport/GridMenu.h"
#include "studio/ui/transport/Readouts.h"
#include "studio/ui/transport/TransportBar.h"
#include "studio/ui/transport/TransportControls.h"
#include "studio/ui/transport/TransportMenus.h"
#include "studio/ui/transport/TransportTexts.h"
#include "studio/ui/shell/StudioWindow.h"
#include "tests/studio/model/session/SessionFixture.h"

namespace {

using namespace quorl::studio;
using namespace std::chrono_literals;

class TransportBarTest : public SessionFixture {
protected:
    TransportBarTest() {
        // Must come first: it creates the session that steps() and the tests dereference.
        make();
        ThemeStore::shared().select(ThemeID::ultramarine);
        // A static flag, so it holds for bars built anywhere in the process until the destructor
        // turns it on again.
        TransportBar::animates = false;
    }
    ~TransportBarTest() override { TransportBar::animates = true; }
    // Tests read this before an action and compare afterwards: one more means one undoable edit,
    // the same number means the action was no edit.
    std::size_t steps() const { return session->history().size(); }
    QString explanationOf(QWidget* w) const {
        // Returns from the first pass, so the first direct child counts and a widget without one
        // gives an empty text. Searching deeper would pick up explanations that belong to nested
        // controls.
        for (auto* e : w->findChildren<Explained*>(Qt::FindDirectChildrenOnly)) return e->entry().text;
        return {};
    }
};

// ---------------------------------------------------------------- texts

TEST(TransportTexts, TempoAndCountInNumbers) {
    // A whole tempo is shown without decimals, any other with two. 99.999 is not whole, so it is
    // rounded but keeps its decimals.
    EXPECT_EQ(TransportTexts::tempo(120), "120");
    EXPECT_EQ(TransportTexts::tempo(120.5), "120.50");
    EXPECT_EQ(TransportTexts::tempo(99.999), "100.00");
    struct Case {
        double remaining, tempo;
        int denominator;
        std::int64_t beats;
    };
    // Beats left are seconds × tempo / 60 × denominator / 4, rounded up: 1.9 s at 120 in x/4 is
    // 3.8, shown as 4, and 0.1 s is 0.2, shown as 1. A value that is not finite gives 0 and never
    // reaches the conversion to an integer.
    for (const Case c : {Case{2, 120, 4, 4}, Case{2, 120, 8, 8}, Case{1.9, 120, 4, 4}, Case{0.1, 120, 4, 1},
                         Case{0, 120, 4, 0}, Case{std::nan(""), 120, 4, 0}, Case{2, INFINITY, 4, 0}})
        EXPECT_EQ(TransportTexts::countInBeats(c.remaining, c.tempo, c.denominator), c.beats)
            << c.remaining << " s at " << c.tempo << " in x/" << c.denominator;
}

// ---------------------------------------------------------------- tempo field

TEST_F(TransportBarTest, TempoFieldTypesClampsAndDropsLetters) {
    TempoAtPlayhead tempo(*session, session->transportClock());
    EXPECT_EQ(tempo.field()->shownText(), "120");
    EXPECT_EQ(tempo.explanation(), "Tempo \u00B7 drag or double-click to type");
    const auto before = steps();
    // Each text goes through a full edit, begin to finish, and must leave no undo step behind.
    for (const char* letters : {"fast", "120 bpm", ""}) {
        tempo.field()->beginEditing();
        static_cast<QLineEdit*>(tempo.field()->editor())->setText(QString::fromLatin1(letters));
        tempo.field()->finishEditing();
        EXPECT_EQ(steps(), before) << letters;
    }
    tempo.field()->beginEditing();
    // 10 lies below the lowest tempo, so it is raised to 20 and still committed, as a single step.
    static_cast<QLineEdit*>(tempo.field()->editor())->setText("10");
    tempo.field()->finishEditing();
    EXPECT_EQ(steps(), before + 1);
    EXPECT_DOUBLE_EQ(session->state().clock.tempo(), 20);
    EXPECT_EQ(tempo.field()->shownText(), "20");
    tempo.field()->beginEditing();
    static_cast<QLineEdit*>(tempo.field()->editor())->setText("120.5");
    tempo.field()->finishEditing();
    EXPECT_EQ(tempo.field()->shownText(), "120.50");
}

TEST_F(TransportBarTest, ASongThatChangesTempoShowsTheTempoAtThePlayhead) {
    TempoAtPlayhead tempo(*session, session->transportClock());
    const auto bar = session->state().clock.barTicks();
    // The change sits at the start of the fifth bar while the playhead is at 0. The explanation
    // changes at once because the song now has a change at all; the number stays 120 until the
    // playhead gets there.
    session->transport().addTempoChange(bar * 4, 90);
    EXPECT_EQ(tempo.explanation(), "Tempo at the playhead \u00B7 this song changes tempo (see the ruler)");
    EXPECT_EQ(tempo.field()->shownText(), "120");
    // The playhead counts samples and the song counts ticks, so the clock converts. Five bars in
    // is one bar past the change.
    session->transportClock().seek(session->state().clock.samplesForTicks(bar * 5));
    EXPECT_EQ(tempo.field()->shownText(), "90");
}

TEST_F(TransportBarTest, TapSeriesShowsAtOnceAndCommitsAfterThePause) {
    TempoAtPlayhead tempo(*session, session->transportClock());
    auto* tap = tempo.tapButton();
    QTest::mouseClick(tap, Qt::LeftButton);
    // A tempo needs the distance between two taps, so the first one yields none.
    EXPECT_FALSE(session->clips().tappedTempo());
    EXPECT_EQ(tempo.field()->shownText(), "120"); // one tap alone shows nothing new
    timers.advance(400ms);
    QTest::mouseClick(tap, Qt::LeftButton);
    ASSERT_TRUE(session->clips().tappedTempo());
    // 400 ms between taps is 60000 / 400 = 150 beats a minute.
    EXPECT_EQ(tempo.field()->shownText(), "150");
    // A pause longer than 2 s ends the series: it is committed, and the next tap starts anew.
    const auto before = steps();
    timers.advance(2100ms);
    // The tapped value is gone, but the field still reads 150, now from the song's own tempo.
    EXPECT_FALSE(session->clips().tappedTempo());
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(tempo.field()->shownText(), "150");
    QTest::mouseClick(tap, Qt::LeftButton);
    // If the tap after the pause still belonged to the old series, there would be an interval and
    // so a tempo here.
    EXPECT_FALSE(session->clips().tappedTempo());
}

// ---------------------------------------------------------------- position

TEST_F(TransportBarTest, PositionSwapsOnAClickAndIsOneAccessibleElement) {
    PositionReadout readout(*session, session->transportClock());
    readout.show();
    EXPECT_EQ(readout.size(), QSize(104, 36));
    EXPECT_EQ(readout.mainLine(), "1.1.1");
    EXPECT_EQ(readout.secondLine(), "0:00.000");
    QTest::mouseClick(&readout, Qt::LeftButton);
    EXPECT_EQ(readout.mainLine(), "0:00.000");
    EXPECT_EQ(readout.secondLine(), "1.1.1");
    // The click stores the choice at once, under a key that is not tied to one readout.
    EXPECT_EQ(preferences->optionalBoolean("positionShowsTime"), true);
    // A new readout reads the stored choice.
    PositionReadout again(*session, session->transportClock());
    EXPECT_TRUE(again.showsTime());

    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&readout);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text(QAccessible::Name), "Position");
    EXPECT_EQ(element->text(QAccessible::Value), "Bar 1.1.1, 0:00.000");
    // Both lines are spoken through the value above, so they must not appear as children and be
    // read a second time.
    EXPECT_EQ(element->childCount(), 0);

    session->transportClock().seek(48000 * 2); // two seconds: one bar at 120 in 4/4
    // This is the interface fetched before the seek. A screen reader that holds on to it gets the
    // new position without asking for another one.
    EXPECT_EQ(element->text(QAccessible::Value), "Bar 2.1.1, 0:02.000");
}

// ---------------------------------------------------------------- menus

TEST_F(TransportBarTest, MeterMenuListsItsOptionsAndStepsOnlyOnAChange) {
    MeterMenu menu(*session, TransportControls::meterOptions());
    QStringList texts;
    for (QAction* a : menu.menu()->actions()) {
        texts << a->text();
        EXPECT_FALSE(a->isChecked());
    }
    EXPECT_EQ(texts, (QStringList{"4/4", "3/4", "2/4", "5/4", "6/8", "7/8", "12/8"}));
    EXPECT_EQ(menu.popupMode(), QToolButton::InstantPopup);
    EXPECT_EQ(menu.label(), "4/4");
    const auto before = steps();
    // Picking the meter the song already has must not add an empty step to the undo history.
    menu.menu()->actions()[0]->trigger(); // 4/4 again
    EXPECT_EQ(steps(), before);
    // The entries are addressed by index, which relies on the order checked above.
    menu.menu()->actions()[4]->trigger(); // 6/8
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(session->history().back().label, "Time Signature");
    EXPECT_EQ(menu.label(), "6/8");
    EXPECT_EQ(menu.text(), "6/8");
}

TEST_F(TransportBarTest, AutomationModeMenuChecksTheModeAndExplainsIt) {
    AutomationModeMenu menu(*session);
    QStringList texts;
    for (QAction* a : menu.menu()->actions()) {
        texts << a->text();
        EXPECT_TRUE(a->isCheckable());
    }
    EXPECT_EQ(texts, (QStringList{"Read", "Touch", "Latch", "Write"}));
    // Exclusive means that checking one mode unchecks the others; the loop below confirms that
    // only Latch stays checked.
    EXPECT_TRUE(menu.group()->isExclusive());
    EXPECT_EQ(menu.look(), AutomationModeMenu::Look::plain);
    EXPECT_TRUE(menu.menu()->actions()[0]->isChecked());

    const auto before = steps();
    menu.menu()->actions()[2]->trigger();
    EXPECT_EQ(session->automation().automationMode(), AutomationMode::latch);
    EXPECT_EQ(steps(), before); // the mode is no edit of the song
    EXPECT_EQ(menu.look(), AutomationModeMenu::Look::armed);
    EXPECT_EQ(menu.label(), "Latch");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(menu.menu()->actions()[i]->isChecked(), i == 2) << i;
    EXPECT_EQ(menu.explanation(), "Automation: Moving a control while playing records it until playback stops. "
                                  "Touch, Latch and Write record the controls you move while playing.");
    // The same sentence must also sit on the widget that shows explanations, not only in the
    // menu's own getter.
    EXPECT_EQ(explanationOf(&menu), menu.explanation());
}

TEST_F(TransportBarTest, GridMenuChecksTheCurrentDivision) {
    GridMenu menu(*session);
    // An assertion rather than an expectation: the test stops here if the list is shorter, before
    // the entries are indexed.
    ASSERT_EQ(menu.menu()->actions().size(), 9);
    EXPECT_TRUE(menu.menu()->actions()[0]->isChecked()); // smart
    menu.menu()->actions()[4]->trigger();
    EXPECT_EQ(session->grid(), GridDivision::sixteenth);
    EXPECT_EQ(menu.label(), "1/16");
    EXPECT_TRUE(menu.menu()->actions()[4]->isChecked());
    EXPECT_FALSE(menu.menu()->actions()[0]->isChecked());
}

// ---------------------------------------------------------------- controls

TEST_F(TransportBarTest, PlayAndRecordFollowTheSessionAndTheExport) {
    TransportControls controls(*session);
    PlayButton* play = controls.play();
    EXPECT_EQ(play->explanation(), "Play (Space)");
    EXPECT_EQ(play->accessibleName(), "Play");
    // The export state is assigned directly, so the button is told to look again through follow().
    // The playing state set below reaches it without that call.
    session->exportState = Engine::ExportRunning{0.3};
    play->follow();
    EXPECT_FALSE(play->isEnabled()); // waits, drawn dimmed
    EXPECT_EQ(play->explanation(), "Playback waits for the export to finish");
    session->transportClock().setPlaying(true);
    // The button is disabled only while an export runs and nothing plays. Its name then says what
    // a click does, Stop, while the explanation keeps talking about the export.
    EXPECT_TRUE(play->isEnabled()); // stopping stays possible
    EXPECT_EQ(play->accessibleName(), "Stop");
    EXPECT_EQ(play->explanation(), "Playback waits for the export to finish");
    session->exportState = Engine::ExportIdle{};
    play->follow();
    EXPECT_EQ(play->explanation(), "Stop (Space)");
    session->transportClock().setPlaying(false);

    // Standby: the preference makes a stopped click arm, a second click disarm.
    preferences->set("pref.recordButton", std::string("standby"));
    RecordButton* record = controls.record();
    EXPECT_EQ(record->explanation(), "Record onto armed tracks (R)");
    QTest::mouseClick(record, Qt::LeftButton);
    EXPECT_EQ(record->look(), RecordButton::Look::standby);
    EXPECT_EQ(record->explanation(), "Record standby: Play starts recording (R to cancel)");
    QTest::mouseClick(record, Qt::LeftButton);
    EXPECT_EQ(record->look(), RecordButton::Look::idle);
    EXPECT_EQ(record->accessibleName(), "Record");
}

TEST_F(TransportBarTest, GoToStartLoopMetronomeAndFollow) {
    TransportControls controls(*session);
    session->transportClock().seek(96000);
    session->transport().setLoopEnabled(true); // on, but no range: to 0
    controls.goToStart()->click();
    EXPECT_EQ(session->transportClock().position(), 0);
    // With a range present, going to the start means the start of the loop, 48000, and no longer
    // 0.
    session->transport().setLoopRange(FrameRange{48000, 96000});
    controls.goToStart()->click();
    EXPECT_EQ(session->transportClock().position(), 48000);
    EXPECT_TRUE(controls.loop()->active);
    controls.loop()->click();
    EXPECT_FALSE(session->transport().loopEnabled());
    // The button's lit state follows the session: the click changes the loop there, and `active`
    // comes back from it.
    EXPECT_FALSE(controls.loop()->active);
    controls.metronome()->click();
    EXPECT_TRUE(controls.metronome()->active);

    // The click below toggles, so the test only makes sense if following is on to begin with.
    ASSERT_TRUE(session->followPlayhead());
    EXPECT_EQ(controls.follow()->help, "Following the playhead (F)");
    controls.follow()->click();
    EXPECT_FALSE(session->followPlayhead());
    EXPECT_EQ(controls.follow()->help, "Follow the playhead (F)");
    EXPECT_EQ(controls.follow()->symbol, "arrow.right.to.line");
    ASSERT_TRUE(session->notice());
    EXPECT_EQ(session->notice()->text, "Not following the playhead");
    // No control of the bar binds a key: key names live in the texts only.
    for (QAction* action : controls.findChildren<QAction*>()) EXPECT_TRUE(action->shortcut().isEmpty());
}

// ---------------------------------------------------------------- bar, identity, strip

TEST_F(TransportBarTest, IdentityFollowsTheDocument) {
    TransportIdentity identity(*session);
    EXPECT_FALSE(identity.showsDot());
    EXPECT_EQ(identity.subtitle(), QString::fromStdString(Brand::name()));
    EXPECT_EQ(identity.titleExplanation(), QString::fromStdString(session->displayName())); // never saved
    ASSERT_TRUE(addTrack("a", "Add Track"));
    EXPECT_TRUE(identity.showsDot());
    // The subtitle names the latest undoable step, so it changes with each edit and falls back to
    // the brand name once undo has emptied the list.
    EXPECT_EQ(identity.subtitle(), "Last: Add Track");
    session->undo();
    EXPECT_EQ(identity.subtitle(), QString::fromStdString(Brand::name())); // nothing left to undo
}

TEST_F(TransportBarTest, TrailingSwitchesAndTheFullScreenPadding) {
    TransportBar bar(*session, false);
    bar.resize(1440, 52);
    ASSERT_EQ(bar.switches().size(), 7u);
    QStringList helps;
    for (ToolButton* b : bar.switches()) helps << b->help;
    // This order gives the indexes used below their meaning: 1 zooms in, 3 is the mixer, 4 the
    // editor and 6 the command palette.
    EXPECT_EQ(helps, (QStringList{"Zoom out (Ctrl+\u2212)", "Zoom in (Ctrl+=)", "Library (Y)", "Mixer (X)",
                                  "Editor (E)", "Inspector (I)", "Command palette (Ctrl+K)"}));
    ToolButton* mixer = bar.switches()[3];
    ToolButton* editor = bar.switches()[4];
    ASSERT_EQ(session->lowerPanel(), LowerPanel::mixer);
    EXPECT_TRUE(mixer->active);
    mixer->click();
    // A click on the switch of the open panel closes it, which leaves no lower panel at all.
    EXPECT_FALSE(session->lowerPanel());
    mixer->click();
    EXPECT_EQ(session->lowerPanel(), LowerPanel::mixer);
    editor->click();
    EXPECT_TRUE(editor->active);
    // The session holds one lower panel at a time, so opening the mixer replaces the editor and
    // does not stand beside it.
    mixer->click();
    EXPECT_EQ(session->lowerPanel(), LowerPanel::mixer);
    bar.switches()[6]->click();
    bar.switches()[6]->click();
    EXPECT_TRUE(session->showsCommandPalette()); // a second click leaves it open
    const double zoom = session->arrangementViewport().pixelsPerSample();
    bar.switches()[1]->click();
    EXPECT_GT(session->arrangementViewport().pixelsPerSample(), zoom);

    EXPECT_DOUBLE_EQ(bar.leadingPadding(), 92);
    session->setIsFullScreen(true);
    // The padding follows the session's full-screen state directly; the bar is not resized in
    // between.
    EXPECT_DOUBLE_EQ(bar.leadingPadding(), 14);
}

TEST_F(TransportBarTest, TheBarMovesWhenThePreferenceFlipsWhileShown) {
    StudioWindow window(*session);
    window.resize(1280, 800);
    window.show();
    // qobject_cast gives null for another class, so this tells a full transport bar from the plain
    // title strip that takes its place later.
    ASSERT_NE(qobject_cast<TransportBar*>(window.topBar()), nullptr);
    EXPECT_FALSE(qobject_cast<TransportBar*>(window.topBar())->atBottom);
    EXPECT_EQ(window.bottomBar(), nullptr);
    preferences->set("pref.transportAtBottom", true);
    // The bars are asked for anew after each flip. The widget at the top is now of another class,
    // so a pointer taken before the flip must not be used.
    ASSERT_NE(qobject_cast<TitleStrip*>(window.topBar()), nullptr);
    EXPECT_EQ(window.topBar()->height(), 40);
    auto* bottom = qobject_cast<TransportBar*>(window.bottomBar());
    ASSERT_NE(bottom, nullptr);
    EXPECT_TRUE(bottom->atBottom);
    EXPECT_EQ(bottom->identity(), nullptr);
    // Checks the real place in the window, not just the flag: with a height of 800 the bar has to
    // start below 400.
    EXPECT_GT(bottom->geometry().y(), window.height() / 2);
    preferences->set("pref.transportAtBottom", false);
    ASSERT_NE(qobject_cast<TransportBar*>(window.topBar()), nullptr);
    EXPECT_EQ(window.bottomBar(), nullptr);
}

TEST(BrandMarkColors, EqualAccentAndSilverFallBackToGraphite) {
    // The first colour is used as long as it differs from the second; when both are equal, the
    // third steps in.
    EXPECT_EQ(BrandMark::ellipseColor(0x112233, 0x445566, 0x000001), 0x112233u);
    EXPECT_EQ(BrandMark::ellipseColor(0x445566, 0x445566, 0x000001), 0x000001u);
    EXPECT_EQ(BrandMarkShape::body.size(), 132u);
    // The outline lies in a unit square, so scaling its points by the mark's size keeps them
    // inside the mark's box.
    for (const auto& p : BrandMarkShape::body) {
        EXPECT_GE(p.x, 0);
        EXPECT_LE(p.x, 1);
        EXPECT_GE(p.y, 0);
        EXPECT_LE(p.y, 1);
    }
}

// Grabs of the bar at the top and the bottom, in a dark and a light theme, at three widths,
// into QUORL_TRANSPORT_GRABS when set (else a temporary folder). Each is checked for the bar's
// own ground at its far corner.
TEST_F(TransportBarTest, GrabsAtTwoThemesAndThreeWidths) {
    const char* target = std::getenv("QUORL_TRANSPORT_GRABS");
    // An empty variable counts as unset. The null test has to come first, since the second test
    // reads the text.
    const QString folderPath = target != nullptr && *target != '\0' ? QString::fromLocal8Bit(target) : folder.path();
    // Saving an image does not create folders, so the path is made first, with missing parents; a
    // folder that already exists is fine.
    QDir().mkpath(folderPath);
    for (const ThemeID theme : {ThemeID::ultramarine, ThemeID::daylight}) {
        ThemeStore::shared().select(theme);
        for (const bool bottom : {false, true})
            for (const int width : {640, 1024, 1600}) {
                TransportBar bar(*session, bottom);
                bar.resize(width, 52);
                bar.show();
                // Delivers events still in the queue, such as layout requests from the resize, so
                // that the grab shows the finished bar.
                QCoreApplication::sendPostedEvents();
                const QImage image = bar.grab().toImage();
                // Gives names like transport-daylight-bottom-640.png, so no combination overwrites
                // another.
                const QString name = QStringLiteral("%1/transport-%2-%3-%4.png")
                                         .arg(folderPath, QString::fromLatin1(rawValue(theme).data()),
                                              bottom ? "bottom" : "top")
                                         .arg(width);
                ASSERT_TRUE(image.save(name)) << name.toStdString();
                // Samples 2 pixels from the right and 4 from the outer edge, which is the top for
                // a bar at the top and the bottom for one at the bottom. Measuring from the
                // image's own size holds on scaled displays, where a grab has more pixels than the
                // widget has points.
                const QColor ground = image.pixelColor(image.width() - 2, bottom ? image.height() - 4 : 4);
                EXPECT_EQ(ground.rgb(), ThemeColors::current().surface.rgb()) << name.toStdString();
            }
    }
    // The theme store is shared, so the last light theme would otherwise carry over into tests
    // that run later.
    ThemeStore::shared().select(ThemeID::ultramarine);
}

} // namespace
