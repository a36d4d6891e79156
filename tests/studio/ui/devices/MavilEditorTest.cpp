/*
 * Tests the synthesiser editor from its single controls up to the whole window in a session.
 * MavilControlsTest runs fields, knobs, choices and the flow layout against a table of three
 * parameters. MavilShellTest opens the editor on a channel with canned replies, or on the real
 * device, to check refreshes, scaling, pages and history. MavilOnSession follows an edit through
 * the host's settle delay into the project's stored state, and MavilOnScreen adds grabs on a real
 * display. Control tests read writes back with written() and call forget() between steps, so an
 * empty result proves that nothing was written.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "studio/model/plugins/PluginStateText.h"
#include "studio/model/seams/Preferences.h"
#include "studio/ui/devices/StockEditors.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/mavil/Mavil2Editor.h"
#include "studio/ui/devices/mavil/MavilControls.h"
#include "studio/ui/devices/mavil/MavilFlow.h"
#include "tests/studio/ui/devices/DevicesFixture.h"

using namespace quorl::studio;

namespace {

// A plain widget of a fixed ideal size, to measure the flow with.
class Sized final : public QWidget {
public:
    explicit Sized(QSize size) : size_(size) {}
    // The flow gets its wishes from this hint, so each test widget can ask for a width and height
    // without having any content.
    QSize sizeHint() const override { return size_; }

private:
    QSize size_;
};

} // namespace

// ---------------------------------------------------------------- controls

class MavilControlsTest : public DevicesFixture {
protected:
    using Scale = StockRow::Scale;
    MavilControlsTest() {
        // Three parameters cover the cases the controls differ in: a continuous one from 0 to 100
        // standing at 50, one with the steps 0 to 3 standing at 2, and an on/off switch that is
        // off.
        table = {definition("cutoff", 1, Scale::linear, 0, 100, 50, "Cutoff"),
                 definition("mode", 2, Scale::steps, 0, 3, 2, "Mode"),
                 definition("on", 3, Scale::steps, 0, 1, 0, "Power")};
        // The default differs from the current 50, so a reset to 25 can be told apart from a
        // control that writes its present value.
        table[0].initial = 25;
        liveModel("fx", table);
        control = std::make_unique<StockControl>(*session, "fx", table);
        context = std::make_unique<MavilContext>(control.get(), nullptr, session.get());
        watch = std::make_unique<ParamWatch>(*context);
    }
    // What the model holds for a parameter, or nothing if no write has come in. The continuous
    // cutoff is held as 0 to 1, so 75 reads 0.75, while the stepped rows hold the step itself,
    // such as 2 for the third mode.
    std::optional<double> written(std::uint32_t id) const {
        const auto found = session->plugins().parameterValues.find("fx");
        if (found == session->plugins().parameterValues.end() || !found->second.contains(id)) return std::nullopt;
        return found->second.at(id);
    }
    // Drops the model's record and leaves the live device at its value. The next written() is
    // empty until a control writes again, yet a nudge still starts from where the device stands.
    void forget() { session->plugins().parameterValues.erase("fx"); }
    static void mouse(QWidget* target, QEvent::Type type, QPointF at, Qt::KeyboardModifiers modifiers = {}) {
        QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(target, &event);
    }
    std::vector<StockRow> table;
    // The order matters on the way out: members are destroyed from the last to the first, so the
    // watch goes before the context it was built on, and the context before the control it points
    // to.
    std::unique_ptr<StockControl> control;
    std::unique_ptr<MavilContext> context;
    std::unique_ptr<ParamWatch> watch;
};

TEST_F(MavilControlsTest, FieldDragsNudgesAndResets) {
    auto* field = show(new MavilField(*context, watch.get(), "cutoff", 64), QSize(64, 21));
    EXPECT_EQ(field->sizeHint(), QSize(64, 21));
    mouse(field, QEvent::MouseButtonPress, {10, 10});
    mouse(field, QEvent::MouseMove, {11, 10});
    EXPECT_FALSE(written(1)) << "under 2 points is no drag";
    // From y = 10 to -80 is 90 points up. That is half the range, added to the 0.5 at the press,
    // so the value arrives at exactly 1.0.
    mouse(field, QEvent::MouseMove, {10, -80});
    EXPECT_NEAR(*written(1), 1.0, 1e-12) << "90 points up covers half the range";
    // The distance is taken from the press and not from the last move: 100 is 90 below 10, and 90
    // / 900 takes 0.1 off the starting 0.5. Counted from the previous position it would have ended
    // at 0.8.
    mouse(field, QEvent::MouseMove, {10, 100}, Qt::ShiftModifier);
    EXPECT_NEAR(*written(1), 0.4, 1e-12) << "shift: 90 points down in 900";
    mouse(field, QEvent::MouseButtonRelease, {10, 100});
    EXPECT_TRUE(field->hasFocus());

    // The drag left the device at 0.4, which the live model now holds.
    forget();
    // One key press is a hundredth of the range, from the 0.4 the drag left to 0.41.
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_NEAR(*written(1), 0.41, 1e-12);
    QTest::keyClick(field, Qt::Key_Left);
    EXPECT_NEAR(*written(1), 0.41, 1e-12) << "left and right are not the field's";

    mouse(field, QEvent::MouseButtonPress, {10, 10}, Qt::AltModifier);
    mouse(field, QEvent::MouseButtonRelease, {10, 10}, Qt::AltModifier);
    EXPECT_NEAR(*written(1), 0.25, 1e-12) << "Alt-click writes the default";
    // Clears the 0.25 of the reset, since the check after the plain click needs an empty record to
    // show that no write happened.
    forget();
    mouse(field, QEvent::MouseButtonPress, {10, 10});
    mouse(field, QEvent::MouseButtonRelease, {10, 10});
    EXPECT_FALSE(written(1)) << "a plain click writes nothing";
    EXPECT_TRUE(field->helpText().contains("Alt-click"));

    auto* accessible = QAccessible::queryAccessibleInterface(field);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Cutoff");
    EXPECT_EQ(accessible->text(QAccessible::Value), "25") << "the number stands in for a missing device text";
    // The accessible action takes the same hundredth as the arrow keys, from the default 0.25 down
    // to 0.24.
    accessible->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_NEAR(*written(1), 0.24, 1e-12);
}

TEST_F(MavilControlsTest, FieldTypingWritesNumbersAndEscapeCancels) {
    auto* field = show(new MavilField(*context, watch.get(), "cutoff", 64), QSize(64, 21));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(field->typing());
    // The entry opens with the plain value and not the normalised 0.5.
    EXPECT_EQ(field->entry()->text(), "50");
    // The unit after the number is ignored: 75 of 100 is written as 0.75.
    field->entry()->setText("75 Hz");
    QTest::keyClick(field->entry(), Qt::Key_Return);
    EXPECT_FALSE(field->typing());
    EXPECT_NEAR(*written(1), 0.75, 1e-12);
    // The focus is checked after the pending events have run, as the entry is being closed at the
    // time of the key press.
    settle();
    EXPECT_TRUE(field->hasFocus()) << "the arrows act at once after Return";

    forget();
    field->beginTyping();
    field->entry()->setText("12");
    QTest::keyClick(field->entry(), Qt::Key_Escape);
    EXPECT_FALSE(field->typing());
    EXPECT_FALSE(written(1));

    field->beginTyping();
    // Text that does not read as one number is dropped when typing ends, without a partial value
    // such as 1.2 being written.
    field->entry()->setText("1.2.3");
    field->finishTyping();
    EXPECT_FALSE(written(1));

    field->beginTyping();
    field->entry()->setText("20");
    // Changing the key while an entry is open ends the typing and discards the 20. Both parameters
    // are checked, the old one and the new, because a late write could reach either.
    field->setKey("mode");
    EXPECT_FALSE(field->typing()) << "an entry typed for one key never lands on another";
    EXPECT_FALSE(written(1));
    EXPECT_FALSE(written(2));
    EXPECT_TRUE(field->toolTip().startsWith("Mode:")) << "the help follows the key";
}

TEST_F(MavilControlsTest, NonFiniteWritesAreDropped) {
    // Calls the control directly, below the widgets, so the guard holds for whatever writes
    // through it. Both kinds are tried, a value that is not a number and an infinite one.
    control->set({{"cutoff", std::nan("")}, {"mode", INFINITY}});
    EXPECT_FALSE(written(1));
    EXPECT_FALSE(written(2));
}

TEST_F(MavilControlsTest, ChoiceToggleAndSegments) {
    MavilChoice choice(*context, watch.get(), "mode", 72);
    std::unique_ptr<QMenu> menu(choice.makeMenu(nullptr));
    // The steps 0 to 3 give four entries, both ends included, and an entry's position is the step
    // it writes.
    ASSERT_EQ(menu->actions().size(), 4);
    // The mode already stands at 2, so this also shows that picking the current entry still writes
    // it.
    menu->actions()[2]->trigger();
    EXPECT_DOUBLE_EQ(*written(2), 2);
    EXPECT_EQ(menu->palette().color(QPalette::Window), MavilLook::ground()) << "menus carry the dark look";
    auto* accessible = QAccessible::queryAccessibleInterface(&choice);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::ButtonMenu);
    EXPECT_EQ(accessible->childCount(), 4);
    // The control exists already, and its size hint follows the shared context: 72 × 1.5 = 108
    // points wide.
    context->setZoom(1.5);
    EXPECT_EQ(choice.sizeHint(), QSize(108, 32));

    MavilToggle toggle(*context, watch.get(), "on");
    EXPECT_FALSE(toggle.on());
    toggle.press();
    EXPECT_DOUBLE_EQ(*written(3), 1);
    context->setZoom(2);
    EXPECT_EQ(toggle.sizeHint(), QSize(52, 28));
    // A key that is not in the table must not break the control: it shows as off and takes the key
    // itself for its accessible name.
    MavilToggle unknown(*context, watch.get(), "missing");
    EXPECT_FALSE(unknown.on());
    EXPECT_EQ(unknown.accessibleName(), "missing");

    context->setZoom(1);
    // The strip has as many segments as labels, three here, although the parameter has four steps.
    MavilSegments segments(*context, watch.get(), "mode", {"Poly", "Mono", "Legato"});
    EXPECT_EQ(segments.current(), 2);
    auto* strip = QAccessible::queryAccessibleInterface(&segments);
    ASSERT_NE(strip, nullptr);
    ASSERT_EQ(strip->childCount(), 3);
    EXPECT_EQ(strip->child(1)->text(QAccessible::Name), "Mono");
    EXPECT_TRUE(strip->child(2)->state().selected);
    EXPECT_FALSE(strip->child(0)->state().selected);
    // Pressing a segment through its accessible action writes the segment's index, just as a click
    // is meant to select it.
    strip->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_DOUBLE_EQ(*written(2), 0);
    EXPECT_EQ(strip->indexOfChild(strip->child(1)), 1);
}

TEST_F(MavilControlsTest, KnobDragsVerticallyAndStepsForAccessibility) {
    auto* knob = show(new MavilKnob(*context, watch.get(), "cutoff", "Cutoff", 40), QSize(40, 40));
    mouse(knob, QEvent::MouseButtonPress, {20, 20});
    // The value written here is the one the drag began with, because 180 points sideways add
    // nothing.
    mouse(knob, QEvent::MouseMove, {200, 20});
    EXPECT_NEAR(*written(1), 0.5, 1e-12) << "horizontal travel does not count";
    // 45 points above the press add 45 / 180 = 0.25 to the starting 0.5, the same travel per range
    // as a field without Shift.
    mouse(knob, QEvent::MouseMove, {20, -25});
    EXPECT_NEAR(*written(1), 0.75, 1e-12);
    mouse(knob, QEvent::MouseButtonRelease, {20, -25});
    // A knob's step is 0.02, twice that of a field's arrow key: 0.75 becomes 0.77.
    knob->step(+1);
    EXPECT_NEAR(*written(1), 0.77, 1e-12) << "a step from where the drag left the device";
    EXPECT_EQ(knob->focusPolicy(), Qt::NoFocus);
}

TEST_F(MavilControlsTest, AWriteRepaintsOnlyTheViewsOfItsKey) {
    MavilField cutoff(*context, watch.get(), "cutoff", 64);
    MavilField mode(*context, watch.get(), "mode", 64);
    int cutoffTold = 0, modeTold = 0;
    watch->watch("cutoff", &cutoff, [&] { ++cutoffTold; });
    watch->watch("mode", &mode, [&] { ++modeTold; });
    // Changes the device behind the control's back. The refresh has to notice it and call the
    // watchers of "cutoff" alone; if it told everyone, modeTold would be 1 as well.
    live("fx", 1).setValue(0.9);
    control->refresh();
    EXPECT_EQ(cutoffTold, 1);
    EXPECT_EQ(modeTold, 0);
}

TEST_F(MavilControlsTest, LookScalesButtonsAndKeepsFractionalFontSizes) {
    MavilButtonStyle plain(*context, "Keep", false);
    const int plainWidth = plain.sizeHint().width();
    EXPECT_EQ(plain.sizeHint().height(), 22);
    context->setZoom(2);
    EXPECT_EQ(plain.sizeHint().height(), 44);
    EXPECT_GT(plain.sizeHint().width(), plainWidth + 17) << "the padding grows with the zoom";
    const QFont font = mavilFont(11.5, QFont::Normal, false, 1.5, 96);
    // The size is wanted in pixels, 11.5 × 1.5 = 17.25, but the font carries points. At 96 dots
    // per inch that is 12.9375 points, and a rounding to whole points or pixels would fail the
    // check.
    EXPECT_NEAR(font.pointSizeF() * 96 / 72, 17.25, 1e-6);
    const QFont mono = mavilFont(11, QFont::DemiBold, true);
    EXPECT_EQ(mono.weight(), QFont::DemiBold);
    EXPECT_EQ(mono.styleHint(), QFont::Monospace);
    EXPECT_EQ(MavilLook::ground(), MavilLook::onAccent());
    EXPECT_EQ(MavilLook::accent(), QColor(232, 102, 155));
}

// ---------------------------------------------------------------- flow and page area

TEST_F(MavilControlsTest, FlowPlacesItsWidgetsAndThePageAreaSizesThePage) {
    auto* area = show(new MavilPageArea, QSize(400, 50));
    auto* page = new QWidget;
    auto* flow = new MavilFlow(12, page);
    // The hints add up to 200 + 12 + 150 = 362 for the first two widgets. The third needs 112
    // more, which does not fit into 400, so it starts a second row.
    std::vector<QWidget*> members{new Sized({200, 50}), new Sized({150, 50}), new Sized({100, 30})};
    for (auto* m : members) flow->addWidget(m);
    area->setPage(page);
    settle();
    const int w = area->viewport()->width();
    EXPECT_EQ(page->width(), w);
    // The page fills the viewport when its content is short and takes the content's height when
    // that is larger, so the page may be taller than the area but not shorter.
    EXPECT_EQ(page->height(), std::max(area->viewport()->height(), flow->heightForWidth(w)));
    // The exact places hold for a viewport of 400 alone; a scroll bar that takes up width would
    // change the rows. The second row begins at 50 + 12 = 62 and is 30 high, which makes the page
    // 92. Both checked widgets end up wider than their hints, as a row is stretched.
    if (w == 400) {
        EXPECT_EQ(members[0]->geometry(), QRect(0, 0, 225, 50));
        EXPECT_EQ(members[2]->geometry(), QRect(0, 62, 160, 30));
        EXPECT_EQ(page->height(), 92);
    }

    context->setZoom(1.5);
    MavilColumn column(*context, "Body", 170, {});
    // The ideal width of 170 grows with the zoom to 255; content that needs more may widen the
    // column, so this is a lower bound.
    EXPECT_GE(column.sizeHint().width(), 255);
}

// ---------------------------------------------------------------- the shell

class MavilShellTest : public DevicesFixture {
protected:
    MavilShellTest() { synth = device("stock:instrument:mavil"); }
    // A channel answering from a table and counting what it hears.
    MavilChannel fake() {
        MavilChannel channel;
        // Replies are looked up by the full text of the command. One without an entry gets an
        // empty string, so a test lists just the answers it cares about and the editor has to cope
        // with the rest.
        channel.message = [this](const std::string&, const std::string& text) {
            sent.push_back(text);
            const auto found = replies.find(text);
            return found == replies.end() ? std::string() : found->second;
        };
        return channel;
    }
    std::string synth;
    std::vector<std::string> sent;
    std::map<std::string, std::string> replies;
};

TEST_F(MavilShellTest, AppearingRefreshesThenMarksAndQueriesMarkNothing) {
    replies = {{"explore.get", "0.25 0.75 set"},
               {"history.status", "undo=1 redo=0 steps=3"},
               {"ab.status", "b"},
               {"explore.names", "w\tx\ty\tz"}};
    auto* editor = show(new Mavil2Editor(*session, synth, fake()), QSize(1100, 760));
    // The reads come first and the mark last. Comparing the whole list also shows that appearing
    // sends nothing beyond these seven messages.
    const std::vector<std::string> expected{"layout.get",     "explore.get", "explore.names", "macro.names",
                                            "history.status", "ab.status",   "history.mark"};
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(editor->state().explore, QPointF(0.25, 0.75));
    EXPECT_TRUE(editor->state().canUndo);
    EXPECT_EQ(editor->state().compare, "b");
    // The names arrive in one reply separated by tabs, and the fourth belongs to the corner with
    // index 3.
    EXPECT_EQ(editor->state().cornerNames[3], "z");
    EXPECT_EQ(editor->state().layout, mavil::DeviceState().layout) << "an empty reply keeps the layout";
    EXPECT_FALSE(host().editedWhole.contains(synth)) << "reading the device does not mark it changed as a whole";
    (void)editor->message("explore.roll");
    // Rolling changes the device by a command and not by parameter writes, so the host has to be
    // told that the device as a whole was edited. The queries before it must not do that, as
    // merely opening the editor would then count as an edit.
    EXPECT_TRUE(host().editedWhole.contains(synth));
}

TEST_F(MavilShellTest, ScaleFollowsTheWindowAndTheStackHasItsSizes) {
    auto* editor = show(new Mavil2Editor(*session, synth, fake()), QSize(1100, 760));
    EXPECT_DOUBLE_EQ(editor->zoom(), 1);
    EXPECT_EQ(editor->findChild<QWidget*>("displayRow")->height(), 282);
    EXPECT_EQ(editor->findChild<QWidget*>("inspector")->width(), 290);
    EXPECT_EQ(editor->findChild<QWidget*>("pageBar")->height(), 30);
    window->resize(800, 500);
    editor->resize(800, 500);
    settle();
    // The window's own ratios would be 800 / 1100 = 0.73 and 500 / 760 = 0.66, so the zoom does
    // not shrink in step with the window down here.
    EXPECT_DOUBLE_EQ(editor->zoom(), 0.8);
    // Less than 282 × 0.8 = 226: in a low window the display row gives up more height than the
    // zoom alone would take.
    EXPECT_EQ(editor->findChild<QWidget*>("displayRow")->height(), 184);
    EXPECT_EQ(editor->layout().pad, 160);
    EXPECT_EQ(editor->palette().color(QPalette::Window), MavilLook::ground());
}

TEST_F(MavilShellTest, ZoomSettingResizesEveryOpenWindowButNotBeforeOne) {
    // An editor with no visible window around it. It listens to the same preferences, and its size
    // is compared at the end to show that the setting leaves it alone.
    Mavil2Editor unshown(*session, synth, fake());
    const QSize before = unshown.size();
    auto* editor = show(new Mavil2Editor(*session, synth, fake()), QSize(1100, 760));
    QWidget second;
    auto* other = new Mavil2Editor(*session, synth, fake(), &second);
    second.resize(1100, 760);
    second.show();
    settle();
    preferences->set("mavil.zoom", 1.5);
    settle();
    EXPECT_EQ(editor->window()->size(), QSize(1650, 1140));
    EXPECT_EQ(second.size(), QSize(1650, 1140));
    EXPECT_EQ(unshown.size(), before) << "no window, no resize";
    preferences->set("mavil.zoom", 1.75);
    settle();
    // The new size is worked out from 1100 × 760 and not from the present window: 1100 × 1.75 =
    // 1925, whereas 1650 × 1.75 would have given 2888.
    EXPECT_EQ(second.size(), QSize(1925, 1330));
    (void)other;
}

TEST_F(MavilShellTest, PageBarIsSharedAndUnknownPagesShowOperators) {
    // Not one of the page names. The operators page is shown in its place, and no tab is checked,
    // since none carries the stored name.
    preferences->set("mavil.page", std::string("Sound"));
    auto* first = show(new Mavil2Editor(*session, synth, fake()), QSize(1100, 760));
    Mavil2Editor second(*session, synth, fake());
    EXPECT_EQ(first->pageShown(), "Operators");
    for (auto* tab : first->tabs()) EXPECT_FALSE(tab->isChecked()) << tab->name.toStdString();
    ASSERT_EQ(first->tabs().size(), 6u);
    EXPECT_EQ(first->tabs()[3]->text(), "Body & Filters");
    first->tabs()[4]->click();
    EXPECT_EQ(preferences->text("mavil.page"), "Voice & Arp");
    EXPECT_EQ(first->pageShown(), "Voice & Arp");
    // The page is shared through the preference, so the second editor follows a click in the
    // first, even though it has not been shown.
    EXPECT_EQ(second.pageShown(), "Voice & Arp");
    EXPECT_TRUE(second.tabs()[4]->isChecked());
    auto* tab = QAccessible::queryAccessibleInterface(second.tabs()[4]);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->role(), QAccessible::PageTab);
    EXPECT_TRUE(tab->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(second.tabs()[0])->state().selected);
    EXPECT_EQ(second.pageArea()->page()->objectName(), "Voice & Arp");
    EXPECT_EQ(Mavil2Editor::shown("Graph"), "Graph");
    EXPECT_EQ(Mavil2Editor::op(2, "level"), "op.c.level");
    // The receiving operator comes first and the modulating one second, so (0, 5) is F into A.
    EXPECT_EQ(Mavil2Editor::pm(0, 5), "pm.a.f");
}

TEST_F(MavilShellTest, HistoryMovesRefreshOncePerTurnFromTheRealDevice) {
    auto* editor = show(new Mavil2Editor(*session, synth), QSize(1100, 760));
    const auto appeared = editor->refreshCount();
    EXPECT_EQ(appeared, 1u);
    // Three signals arrive before the event loop turns and lead to one refresh. The last one
    // reports an unchanged number of steps and must not add another.
    emit session->historyHeadChanged();
    emit session->historyHeadChanged();
    emit session->historyChanged(); // the count did not change
    settle();
    EXPECT_EQ(editor->refreshCount(), appeared + 1);
    // The real device's layout reads as it answers it.
    const std::string reply = session->engine().stockMessage(synth, "layout.get");
    EXPECT_FALSE(reply.empty());
    mavil::DeviceState direct;
    // Reads the device's answer with the editor's own parser into a fresh state, so the comparison
    // shows that the editor kept what the device said.
    mavil::readLayout(direct, reply);
    EXPECT_EQ(editor->state().layout, direct.layout);
    EXPECT_EQ(editor->state().compare, "a");

    // A real commit and its undo in the studio each move the history once.
    session->transport().setTempo(133);
    settle();
    const auto committed = editor->refreshCount();
    // Compared with "greater than", since the commit may move the history by more than one signal
    // and turn; what counts is that a refresh follows.
    EXPECT_GT(committed, appeared + 1);
    session->undo();
    settle();
    EXPECT_GT(editor->refreshCount(), committed);
}

// The real device in a real session: the editor's writes go through the live plug-in host and
// reach the project in one commit once they have settled (the fake timers stand in for 0.9 s).
class MavilOnSession : public MavilShellTest {
protected:
    std::uint32_t address(const std::string& key) const {
        // Looks the number up in the device's own table. An unknown key fails the test and returns
        // 0, so the caller runs on with a failure already recorded.
        for (const auto& row : session->engine().stockParameters(synth))
            if (row.key == key) return row.id;
        ADD_FAILURE() << "no parameter " << key;
        return 0;
    }
    std::optional<Processor> processor() const {
        for (const auto& each : session->state().processors.notes())
            if (each.id == synth) return each;
        return std::nullopt;
    }
    // A parameter's value in the state the project holds for the device, read by the device.
    double stored(const std::string& key) const {
        const auto held = processor();
        EXPECT_TRUE(held && held->pluginState) << "the device has no stored state";
        // NaN equals nothing, itself included, so a comparison with the result fails as well when
        // there is no stored state.
        if (!held || !held->pluginState) return std::nan("");
        const auto bytes = decodePluginState(*held->pluginState);
        // Loads the stored state back into the running device and reads the value from there. This
        // replaces what the device held, so whatever is needed from the live device has to be read
        // before stored() is called.
        EXPECT_TRUE(bytes && session->engine().setPluginState(synth, *bytes));
        for (const auto& row : session->engine().stockParameters(synth))
            if (row.key == key) return row.value;
        return std::nan("");
    }
    MavilField* field(Mavil2Editor& editor, const std::string& key) {
        // Finds a field among the widgets the editor has at this moment, so the tests choose the
        // page by preference before they open the editor.
        for (auto* each : editor.findChildren<MavilField*>())
            if (each->key() == key) return each;
        ADD_FAILURE() << "no field for " << key;
        return nullptr;
    }
    static void mouse(QWidget* target, QEvent::Type type, QPointF at, Qt::KeyboardModifiers modifiers = {}) {
        QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(target, &event);
    }
};

// Opening the editor only reads the device: the next commit merges the one edit into the
// stored state and leaves the automated cutoff at its stored value.
TEST_F(MavilOnSession, OpeningTheEditorLeavesAutomatedValuesOutOfTheNextCommit) {
    const std::uint32_t cutoff = address("f1.cutoff");
    const auto held = processor();
    ASSERT_TRUE(held);
    const std::string trackID = held->trackID;
    ASSERT_TRUE(session->commit("Lane", "ui", [&](std::uint64_t base) {
        return session->engine().setAutomation("lane-cutoff", trackID,
                                               AutomationParameter::device(synth, std::to_string(cutoff)),
                                               {{0, 0.95, 0.0}}, base);
    })) << noticeText();
    ASSERT_EQ(host().automatedAddresses(synth), std::set<std::uint64_t>{cutoff});
    double before = 0;
    for (const auto& row : session->engine().stockParameters(synth))
        if (row.key == "f1.cutoff") before = row.value;
    // The lane plays: its value reaches the device as playback writes it, past the host's edits.
    session->engine().setPluginParameter(synth, cutoff, 0.95);
    double automated = before;
    for (const auto& row : session->engine().stockParameters(synth))
        if (row.key == "f1.cutoff") automated = row.value;
    // Without this difference the last check would pass no matter which of the two values was
    // stored.
    ASSERT_NE(automated, before) << "the lane moved the device's cutoff";

    preferences->set("mavil.page", std::string("Effects"));
    auto* editor = show(new Mavil2Editor(*session, synth), QSize(1100, 760));
    EXPECT_FALSE(host().editedWhole.contains(synth));
    MavilField* volume = field(*editor, "volume");
    ASSERT_NE(volume, nullptr);
    const std::size_t steps = session->history().size();
    // The single edit that starts the settle delay. The commit it causes must carry the volume and
    // not pick up the cutoff at its automated value.
    volume->nudge(+1);
    timers.advance(PluginHost::settleDelay * 3);
    settle();
    ASSERT_EQ(session->history().size(), steps + 1) << noticeText();
    EXPECT_DOUBLE_EQ(stored("f1.cutoff"), before);
}

// A drag writes on every move; the project takes it once, when the last move has settled.
TEST_F(MavilOnSession, AFieldDragEndsInOneSettleCommit) {
    preferences->set("mavil.page", std::string("Effects"));
    auto* editor = show(new Mavil2Editor(*session, synth), QSize(1100, 760));
    MavilField* volume = field(*editor, "volume");
    ASSERT_NE(volume, nullptr);
    const double start = editor->context().control()->value("volume");
    const std::size_t steps = session->history().size();
    const QPointF at(volume->width() / 2.0, volume->height() / 2.0);
    mouse(volume, QEvent::MouseButtonPress, at);
    // y runs 1, 4, 7 and so on to 40, which makes 14 moves a quarter of the delay apart. Together
    // they last 3.5 delays, so a commit would fall due mid-drag unless each write started the wait
    // again.
    for (int y = 1; y <= 40; y += 3) {
        mouse(volume, QEvent::MouseMove, at - QPointF(0, y));
        timers.advance(PluginHost::settleDelay / 4);
    }
    mouse(volume, QEvent::MouseButtonRelease, at - QPointF(0, 40));
    EXPECT_EQ(session->history().size(), steps) << "no commit while the moves come faster than the settle";
    timers.advance(PluginHost::settleDelay * 3);
    settle();
    EXPECT_EQ(session->history().size(), steps + 1) << noticeText();
    // Taken from the control before stored() below loads the project's state into the device.
    const double dragged = editor->context().control()->value("volume");
    EXPECT_GT(dragged, start);
    EXPECT_DOUBLE_EQ(stored("volume"), dragged);
}

// ---------------------------------------------------------------- on a real display

// On a real X server (registered under Xvfb); the grabs land in QUORL_TEST_ARTEFACTS when set.
class MavilOnScreen : public MavilShellTest {
protected:
    void SetUp() override {
        // Skipping here keeps the test listed in runs without a display, where the variable is not
        // set.
        if (std::getenv("QUORL_TEST_ON_SCREEN") == nullptr) GTEST_SKIP() << "needs a real display (runs under Xvfb)";
    }
};

TEST_F(MavilOnScreen, TheWindowsSizeScalesTheEditorAndGrabsShowTheDarkLook) {
    auto* editor = new Mavil2Editor(*session, synth, fake());
    show(editor, QSize(1100, 760));
    const char* folder = std::getenv("QUORL_TEST_ARTEFACTS");
    for (const QSize size : {QSize(1100, 760), QSize(800, 500)}) {
        window->resize(size);
        editor->resize(size);
        settle();
        EXPECT_DOUBLE_EQ(editor->zoom(), mavil::layoutFor(size.width(), size.height()).z);
        const QImage picture = editor->grab().toImage();
        // The header's left margin (14 · z) is bare ground.
        EXPECT_EQ(picture.pixelColor(int(5 * picture.devicePixelRatio()), 20).rgb(), MavilLook::ground().rgb());
        if (folder != nullptr)
            picture.save(QString("%1/mavil-%2x%3.png").arg(folder).arg(size.width()).arg(size.height()));
    }
}

TEST_F(MavilShellTest, TheRegistryOpensTheEditorFilledToItsWindow) {
    std::unique_ptr<QWidget> opened(StockEditors::controller(synth, *session));
    ASSERT_NE(opened, nullptr);
    opened->show();
    settle();
    // The registry returns a widget that holds the editor, so the editor is looked up among its
    // children.
    auto* editor = opened->findChild<Mavil2Editor*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(StockEditors::entry("stock:instrument:mavil")->width, 1300);
    const auto expected = mavil::layoutFor(editor->width(), editor->height());
    EXPECT_DOUBLE_EQ(editor->zoom(), expected.z);
    EXPECT_LE(editor->height(), opened->height()) << "the editor fits its window; it does not scroll";
    // 1300 / 1100 = 1.18 and 880 / 760 = 1.16, so both directions leave room for a zoom above 1.1.
    EXPECT_GT(editor->zoom(), 1.1) << "a 1300 × 880 window is larger than z = 1";
}
