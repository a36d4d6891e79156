/*
 * Tests the editors of built-in devices from the bottom up: StockControl, which binds parameter
 * keys to a device, then the kit cells that read and write through it, the layouts, the host that
 * sizes a whole editor, and the registry that creates them. Writes are checked in the plug-in
 * host's parameterValues, and outside changes are played in through live(...).update(). Both carry
 * model values, while the cells show plain ones, so many expectations convert between the two.
 * Widgets follow a change on a later turn of the event loop, which is why settle() stands between
 * a change and most checks of what is shown.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QScrollArea>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <cmath>

#include "DevicesFixture.h"
#include "studio/ui/controls/knob/Knob.h"
#include "studio/ui/devices/mavil/Mavil2Editor.h"
#include "studio/ui/devices/mavil/classic/MavilClassicEditor.h"
#include "studio/ui/devices/StockEditors.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/kit/StockEditorBase.h"
#include "studio/ui/devices/kit/StockEditorHost.h"
#include "studio/ui/devices/kit/StockKit.h"
#include "studio/ui/devices/kit/StockKitParts.h"
#include "studio/ui/devices/kit/StockLayouts.h"
#include "studio/ui/devices/kit/StockLiveView.h"
#include "studio/ui/plugins/PluginWindows.h"

using namespace quorl::studio;

namespace {

// The first continuous parameter of a device's table.
Engine::StockParameter continuous(const StockControl& control) {
    // The lowest id wins, so the pick does not depend on the order in which definitions() yields
    // its keys. Stepped parameters and empty ranges are passed over because the callers need
    // values between the two ends.
    Engine::StockParameter best;
    bool found = false;
    for (const auto& [key, definition] : control.definitions())
        if (definition.scale != Engine::StockParameter::Scale::steps && definition.minimum < definition.maximum &&
            (!found || definition.id < best.id)) {
            best = definition;
            found = true;
        }
    // EXPECT rather than ASSERT, since ASSERT can only be used in a function returning void. If
    // nothing is found the test is marked failed and goes on with a default-constructed parameter.
    EXPECT_TRUE(found);
    return best;
}

QString accessibleText(QObject* object, QAccessible::Text text) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    return face != nullptr ? face->text(text) : QStringLiteral("<none>");
}

} // namespace

// ---------------------------------------------------------------- binding on a real device

using StockControlOnDevice = DevicesFixture;

TEST_F(StockControlOnDevice, ReadsFormatsAndWritesByKeyInOneBatch) {
    const std::string compressor = device("stock:effect:compressor");
    // The device as before its plug-in loaded: no instance and no model.
    host().instances.erase(compressor);
    host().models.erase(compressor);
    StockControl control(*session, compressor);
    ASSERT_FALSE(control.definitions().empty());
    const auto definition = continuous(control);
    EXPECT_DOUBLE_EQ(control.value(definition.key), definition.value) << "no live model: the table's value";
    EXPECT_FALSE(control.display(definition.key).empty());
    // An unknown key never fails: its text is empty, its value 0, and its spoken name the key
    // itself unless the caller passes a fallback name.
    EXPECT_EQ(control.display("no-such-key"), "");
    EXPECT_EQ(control.value("no-such-key"), 0);
    EXPECT_EQ(control.spokenName("no-such-key"), "no-such-key");
    EXPECT_EQ(control.spokenName("no-such-key", std::string("Drive")), "Drive");

    control.set({{definition.key, definition.maximum}});
    EXPECT_FALSE(host().parameterValues.contains(compressor)) << "without a live instance nothing is set";

    liveModel(compressor);
    // A quarter of the way up the range, so it is neither end: between −24 and 24 this would be
    // −12.
    const double plain = definition.minimum + 0.25 * (definition.maximum - definition.minimum);
    control.set({{"no-such-key", 1}, {definition.key, plain}});
    // at() throws if set() wrote nothing for this device, so the test also fails when the unknown
    // key, which comes first in the batch, stops the known one from being written.
    const auto& written = host().parameterValues.at(compressor);
    ASSERT_EQ(written.size(), 1u) << "the unknown key is skipped";
    // The host is given the model value, not the plain one passed to set().
    EXPECT_NEAR(written.at(definition.id), StockControl::modelFromPlain(definition, plain), 1e-12);

    // There is no settle() before the next check: value() reads the live parameter at once, and
    // only the refreshed signal waits for the next turn.
    live(compressor, definition.id).update(0.75);
    EXPECT_DOUBLE_EQ(control.value(definition.key), StockControl::plainFromModel(definition, 0.75));
}

TEST_F(StockControlOnDevice, EveryChangeOfOneTurnIsOneRefresh) {
    const std::string compressor = device("stock:effect:compressor");
    StockControl control(*session, compressor);
    // The spy is set up before the model exists, so that the refresh caused by the model's arrival
    // is counted too.
    QSignalSpy refreshed(&control, &StockControl::refreshed);
    liveModel(compressor);
    settle();
    EXPECT_EQ(refreshed.count(), 1) << "the new model is followed";
    auto definitions = session->engine().stockParameters(compressor);
    ASSERT_GE(definitions.size(), 2u);
    // Three changes from two sources, two parameter values and the preset name, must collapse into
    // a single refresh.
    live(compressor, definitions[0].id).update(0.11);
    live(compressor, definitions[1].id).update(0.12);
    host().models.at(compressor)->setPresetName(std::string("Gentle"));
    EXPECT_EQ(refreshed.count(), 1) << "nothing is read before the next turn";
    settle();
    EXPECT_EQ(refreshed.count(), 2);

    // The model goes (the host drops it after a preset or state load): the device's table is
    // read again, so the value shown is the device's new one.
    session->engine().setPluginParameter(compressor, definitions[0].id, 1.0);
    host().refresh(compressor);
    settle();
    EXPECT_EQ(refreshed.count(), 3);
    EXPECT_DOUBLE_EQ(control.value(definitions[0].key), session->engine().stockParameters(compressor)[0].value);
    // Without this the check above could also pass on a stale table, if setting the parameter to
    // 1.0 happened to leave its value as it was.
    EXPECT_NE(control.value(definitions[0].key), definitions[0].value);
}

TEST_F(StockControlOnDevice, WithoutAModelAStateRefreshReadsTheTableAgain) {
    const std::string compressor = device("stock:effect:compressor");
    host().instances.erase(compressor);
    host().models.erase(compressor);
    StockControl control(*session, compressor);
    const auto definition = continuous(control);
    session->engine().setPluginParameter(compressor, definition.id, 1.0);
    // Read straight from the engine as the reference, because the control still holds the table it
    // took when it was made.
    const auto after = session->engine().stockParameters(compressor);
    const auto changed = std::find_if(after.begin(), after.end(), [&](const auto& p) { return p.id == definition.id; });
    ASSERT_NE(changed, after.end());
    EXPECT_DOUBLE_EQ(control.value(definition.key), definition.value) << "a snapshot until told";
    // With no model to report changes, the session's stateChanged is the cue that makes the
    // control read the table again.
    emit session->stateChanged();
    settle();
    EXPECT_DOUBLE_EQ(control.value(definition.key), changed->value);
}

TEST_F(StockControlOnDevice, ANewDocumentEmptiesTheTableAndLeavesTheOldHostAlone) {
    const std::string compressor = device("stock:effect:compressor");
    auto* editor = new QWidget;
    // The control and the knob are both children of editor, so they are destroyed with it when the
    // window is reset at the end.
    auto* control = new StockControl(*session, compressor, editor);
    const auto definition = continuous(*control);
    auto* knob = new StockKnob(*control, definition.key, std::nullopt, 34, std::nullopt, editor);
    show(editor, QSize(100, 100));
    ASSERT_TRUE(knob->isVisible());
    // The new engine has no compressor, so the same processor id finds no parameters after the
    // swap.
    auto next = Engine::init(timers);
    ASSERT_TRUE(next);
    // The host the binding observes is replaced with the engine: it must let go of it first.
    session->replaceEngine(std::move(next.value()), std::nullopt);
    settle();
    EXPECT_TRUE(control->definitions().empty()) << "the processor is not in the new project";
    EXPECT_FALSE(knob->isVisible());
    // The binding now follows the new host: a model made there reaches it.
    QSignalSpy refreshed(control, &StockControl::refreshed);
    host().modelAdded(compressor);
    settle();
    EXPECT_EQ(refreshed.count(), 1);
    window.reset(); // the binding goes: it stops observing the new host without touching the old
    // Nothing is expected of this call. It would reach the destroyed binding if that were still
    // registered with the new host, so the test passes by getting through it.
    host().modelAdded(compressor);
}

// ---------------------------------------------------------------- the kit

class StockKitTest : public DevicesFixture {
protected:
    using Scale = StockRow::Scale;
    // The arguments are key, id, scale, minimum, maximum, current value, title and an optional
    // group.
    StockKitTest() {
        // Each row sets up an edge case. Only "gain" has a range that crosses zero, and only it
        // has a group. "mode" and "low" start above 0, so their step number differs from their
        // plain value: plain 3 of "mode" is step 2. "shape" stands at 5, beyond the three names
        // the tests give it.
        table = {definition("gain", 1, Scale::linear, -24, 24, 0, "Gain", "Band 3"),
                 definition("level", 2, Scale::linear, 0, 24, 6, "Level"),
                 definition("on", 3, Scale::steps, 0, 1, 1, "Power"),
                 definition("mode", 4, Scale::steps, 1, 3, 2, "Mode"),
                 definition("shape", 5, Scale::steps, 0, 5, 5, "Shape"),
                 definition("low", 6, Scale::steps, 2, 6, 2, "Low")};
        // The live model and the control are built from the same table, so ids and ranges agree on
        // both sides without a real device behind "fx".
        liveModel("fx", table);
        control = std::make_unique<StockControl>(*session, "fx", table);
    }
    // The model value last written for this id. It throws if nothing was written, so tests that
    // expect no write ask wrote() instead.
    double written(std::uint32_t id) const { return session->plugins().parameterValues.at("fx").at(id); }
    bool wrote(std::uint32_t id) const {
        const auto found = session->plugins().parameterValues.find("fx");
        return found != session->plugins().parameterValues.end() && found->second.contains(id);
    }
    std::vector<StockRow> table;
    // Declared after the table and so destroyed before it. It also goes before the base fixture,
    // whose session it was built on.
    std::unique_ptr<StockControl> control;
};

TEST_F(StockKitTest, SwitchIsOnWhenTheValueLeavesItsMinimumAndPressWritesTheOtherEnd) {
    StockSwitch power(*control, "on");
    EXPECT_TRUE(power.isOn());
    // A switch only ever writes one of the two ends: the minimum when it is on, the maximum when
    // it is off.
    power.toggle();
    EXPECT_DOUBLE_EQ(written(3), 0) << "on writes the minimum";
    StockSwitch mode(*control, "mode");
    EXPECT_TRUE(mode.isOn()) << "2 differs from the minimum 1";
    mode.toggle();
    EXPECT_DOUBLE_EQ(written(4), 0) << "the minimum 1 is step 0";
    // Model value 0 is the plain minimum 1, which is what counts as off for this parameter,
    // although 1 is not zero.
    live("fx", 4).update(0);
    settle();
    EXPECT_FALSE(mode.isOn());
    mode.toggle();
    EXPECT_DOUBLE_EQ(written(4), 2) << "off writes the maximum 3, step 2";

    // The interface is asked of the inner control and not of the cell around it, as the inner
    // control is what assistive technology presents as a check box.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(power.cellControl());
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::CheckBox);
    EXPECT_EQ(face->text(QAccessible::Name), "Power");
    EXPECT_EQ(face->text(QAccessible::Description), "What Power does.");
    EXPECT_TRUE(face->state().checkable);
    EXPECT_FALSE(face->state().checked) << "the press moved the live value to the minimum";
}

TEST_F(StockKitTest, SwitchSlidesOverATenthOfASecondEasingOut) {
    // The clock counts nanoseconds and moves only when the test adds to it, so each position on
    // the way can be computed exactly.
    std::int64_t now = 1'000'000'000;
    MediaClock::now() = [&] { return now; };
    // In manual mode frames come only from the tick() calls below, not from a timer.
    DisplayTicker::shared().setManual(true);
    StockSwitch mode(*control, "mode");
    auto* pill = static_cast<StockSwitchPill*>(mode.cellControl());
    EXPECT_DOUBLE_EQ(pill->position(), 1) << "the first state shows at once";
    EXPECT_FALSE(pill->animating());
    live("fx", 4).update(0);
    settle();
    EXPECT_TRUE(pill->animating());
    // 60 ms is half of the 120 ms slide. Easing out covers 1 − (1 − 0.5)² = 0.75 of the way, and
    // the pill moves from 1 to 0, so it stands at 0.25.
    now += 60'000'000;
    DisplayTicker::shared().tick();
    EXPECT_DOUBLE_EQ(pill->position(), 0.25) << "half the time, three quarters of the way (ease-out)";
    now += 60'000'000;
    DisplayTicker::shared().tick();
    EXPECT_DOUBLE_EQ(pill->position(), 0);
    EXPECT_FALSE(pill->animating());
    // A finished slide gives up its subscription, otherwise the ticker would go on running for a
    // pill at rest.
    EXPECT_EQ(DisplayTicker::shared().subscribers(), 0u);
    pill->click();
    EXPECT_FALSE(pill->isChecked()) << "a click writes; only the parameter moves the pill";
    // Ticker and clock are shared by the whole process and must be put back, all the more because
    // the clock function refers to the local variable now. The test uses no ASSERT, which could
    // return early and skip these two lines.
    DisplayTicker::shared().setManual(false);
    MediaClock::now() = &MediaClock::monotonic;
}

TEST_F(StockKitTest, ChoiceHoldsItsSelectionToTheNamesAndSpeaksAsAMenu) {
    // The parameter ranges from 0 to 5 but there are only three names, so its value 5 is held to
    // the last index, 2.
    StockChoice shape(*control, "shape", std::nullopt, {"Sine", "Saw", "Square"});
    EXPECT_EQ(shape.selected(), 2) << "5 lies above the last name";
    EXPECT_EQ(shape.selectedName(), "Square");
    live("fx", 6).update(-1); // plain 1, below the minimum 2
    StockChoice low(*control, "low", QStringLiteral("Floor"), {"A", "B"});
    EXPECT_EQ(low.selected(), 0);
    // Choosing writes the minimum plus the index, here plain 2 + 1 = 3, which the host receives as
    // step 1.
    low.choose(1);
    EXPECT_DOUBLE_EQ(written(6), 1) << "minimum + 1 is step 1";

    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(shape.cellControl());
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::ButtonMenu);
    EXPECT_EQ(face->text(QAccessible::Name), "Shape");
    EXPECT_EQ(face->text(QAccessible::Value), "Square");
    // ASSERT, because child(1) is dereferenced next.
    ASSERT_EQ(face->childCount(), 3);
    EXPECT_EQ(face->child(1)->role(), QAccessible::MenuItem);
    EXPECT_EQ(face->child(1)->text(QAccessible::Name), "Saw");

    // The interface obtained before this change is used again afterwards, to show that it reads
    // the current value rather than a copy made when it was first queried.
    live("fx", 5).update(1);
    settle();
    EXPECT_EQ(shape.selected(), 1);
    EXPECT_EQ(face->text(QAccessible::Value), "Saw") << "the accessible value follows the parameter";
}

TEST_F(StockKitTest, KnobsTakeTheirDiameterRangeAndSpokenName) {
    StockKnob big(*control, "gain", std::nullopt, 50);
    ASSERT_NE(big.knob(), nullptr);
    EXPECT_DOUBLE_EQ(big.knob()->size(), 38) << "a cell holds at most a 38-point knob";
    // "gain" is bipolar because its range of −24 to 24 crosses zero. "level" starts at 0 and is
    // not.
    EXPECT_TRUE(big.knob()->bipolar());
    EXPECT_EQ(big.title(), "Gain");
    StockKnob level(*control, "level");
    EXPECT_DOUBLE_EQ(level.knob()->size(), 34);
    EXPECT_FALSE(level.knob()->bipolar());
    // The current value of "level" is 6, so a default of 0 shows that the two are kept apart.
    EXPECT_DOUBLE_EQ(level.knob()->defaultValue(), 0);
    StockInlineKnob small(*control, "gain");
    EXPECT_DOUBLE_EQ(small.knob()->size(), 24);

    // The spoken name adds the group, which the visible title leaves out, so that knobs of the
    // same title in different groups can be told apart by ear.
    EXPECT_EQ(accessibleText(big.knob(), QAccessible::Name), "Gain, Band 3");
    EXPECT_EQ(accessibleText(big.knob(), QAccessible::Description), "What Gain does.");
    EXPECT_EQ(accessibleText(level.knob(), QAccessible::Name), "Level");
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(big.knob());
    ASSERT_NE(face->valueInterface(), nullptr);
    // The accessible value is the position in the range from 0 to 1, not decibels: (0 + 24) / 48 =
    // 0.5.
    EXPECT_DOUBLE_EQ(face->valueInterface()->currentValue().toDouble(), 0.5) << "0 dB is half way from −24 to 24";
}

TEST_F(StockKitTest, AMissingKeyHidesItsControlButSegmentsStayInert) {
    auto* editor = new QWidget;
    auto* knob = new StockKnob(*control, "absent", std::nullopt, 34, std::nullopt, editor);
    auto* toggle = new StockSwitch(*control, "absent", std::nullopt, editor);
    auto* choice = new StockChoice(*control, "absent", std::nullopt, {"A"}, editor);
    auto* inlined = new StockInlineKnob(*control, "absent", std::nullopt, editor);
    // The control case: a cell with a known key in the same editor does show, so the others are
    // hidden because of their key and not because the editor is.
    auto* present = new StockKnob(*control, "gain", std::nullopt, 34, std::nullopt, editor);
    auto* segments = new StockSegments(*control, "absent", {"A", "B"}, {}, editor);
    show(editor, QSize(400, 200));
    for (QWidget* view : std::vector<QWidget*>{knob, toggle, choice, inlined})
        EXPECT_FALSE(view->isVisible()) << view->metaObject()->className();
    EXPECT_TRUE(present->isVisible());
    // A cell whose key is missing makes no Knob at all, so callers of knob() must be ready for a
    // null pointer.
    EXPECT_EQ(knob->knob(), nullptr);

    EXPECT_TRUE(segments->isVisible());
    EXPECT_EQ(segments->selected(), 0);
    segments->choose(1);
    EXPECT_FALSE(wrote(1) || wrote(2) || wrote(3)) << "nothing is written";
    // No entry at all for the device, which also covers the ids the line above does not name.
    EXPECT_FALSE(session->plugins().parameterValues.contains("fx"));
}

TEST_F(StockKitTest, SegmentsShowSymbolsWhereGivenAndSelectWithoutClamping) {
    // Two symbols for three names: the third segment has none and falls back to its name.
    StockSegments segments(*control, "shape", {"Sine", "Saw", "Square"}, {"waveform", "bolt"});
    EXPECT_TRUE(segments.showsSymbol(0));
    EXPECT_TRUE(segments.showsSymbol(1));
    EXPECT_FALSE(segments.showsSymbol(2));
    // Segments report the raw value, where StockChoice would give 2 for the same parameter. The
    // segments have indices 0 to 2, so none of them matches 5.
    EXPECT_EQ(segments.selected(), 5) << "not held to the names";
    segments.choose(1);
    EXPECT_DOUBLE_EQ(written(5), 1);
    EXPECT_EQ(accessibleText(segments.segments()[2], QAccessible::Name), "Square");
}

// ---------------------------------------------------------------- live values in the knob

using StockKnobLive = DevicesFixture;

TEST_F(StockKnobLive, DragWritesTheDeviceAndOutsideChangesShowWithoutARebuild) {
    const std::string compressor = device("stock:effect:compressor");
    liveModel(compressor);
    auto* editor = new QWidget;
    auto* control = new StockControl(*session, compressor, editor);
    const auto definition = continuous(*control);
    // Any other parameter will do for the neighbour, as long as a change to the dragged one leaves
    // its texts alone.
    const auto other = std::find_if(control->definitions().begin(), control->definitions().end(),
                                    [&](const auto& entry) { return entry.second.id != definition.id; })->second;
    auto* cell = new StockKnob(*control, definition.key, std::nullopt, 34, std::nullopt, editor);
    auto* neighbour = new StockKnob(*control, other.key, std::nullopt, 34, std::nullopt, editor);
    // Both cells start at the editor's origin, where the later sibling lies on top and would take
    // the mouse press meant for the first.
    neighbour->move(100, 0);
    show(editor, QSize(200, 100));
    Knob* knob = cell->knob();
    ASSERT_NE(knob, nullptr);
    const double before = knob->value();

    const QPoint centre = knob->surface()->rect().center();
    // The events go to the native window at mapped positions, so they reach the knob through Qt's
    // ordinary dispatch, as a user's would.
    QTest::mousePress(qwindow(), Qt::LeftButton, {}, at(*knob->surface(), centre));
    // Four moves of 10 pixels each, upwards because y grows downwards. The release happens where
    // the last move ended and adds no travel.
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(qwindow(), at(*knob->surface(), centre - QPoint(0, 10 * step)));
    QTest::mouseRelease(qwindow(), Qt::LeftButton, {}, at(*knob->surface(), centre - QPoint(0, 40)));
    settle();
    ASSERT_TRUE(host().parameterValues.contains(compressor)) << "the drag wrote through the plug-in host";
    const double model = host().parameterValues.at(compressor).at(definition.id);
    EXPECT_GT(model, definition.normalized(before)) << "dragging up raises the value";
    // The written model value, converted back, must be what the knob shows. The tolerance covers
    // rounding in the two conversions.
    EXPECT_NEAR(StockControl::plainFromModel(definition, model), knob->value(), 1e-9);

    // Automation, undo or the API move the live value: the same knob shows it.
    const int paintsBefore = neighbour->paints();
    live(compressor, definition.id).update(0.9);
    settle();
    EXPECT_EQ(cell->knob(), knob) << "no knob is made anew";
    EXPECT_DOUBLE_EQ(knob->value(), StockControl::plainFromModel(definition, 0.9));
    EXPECT_EQ(cell->valueText().toStdString(), control->display(definition.key));
    EXPECT_EQ(neighbour->paints(), paintsBefore) << "a cell whose texts stayed is not painted again";
}

// ---------------------------------------------------------------- layouts on widgets

namespace {

// A widget of a fixed ideal size in design points, scaled by the editor's metrics.
class Block final : public QWidget {
public:
    Block(double width, double height) : width_(width), height_(height) {}
    // Asks for the metrics on each call rather than keeping them, so the hint follows the scale of
    // the host the block is in: 800 points at a scale of 0.75 give 600 pixels.
    QSize sizeHint() const override {
        const auto m = EditorMetrics::of(this);
        return {m.pixels(width_), m.pixels(height_)};
    }

private:
    double width_, height_;
};

} // namespace

using StockLayoutWidgets = DevicesFixture;

TEST_F(StockLayoutWidgets, CellsAndRowsPlaceTheirChildrenSkippingHiddenOnes) {
    auto* editor = new QWidget;
    auto* column = new QVBoxLayout(editor);
    // The layout's own margins would shift the positions expected below.
    column->setContentsMargins(0, 0, 0, 0);
    auto* cellsBox = new QWidget;
    auto* cells = new StockCellsLayout(cellsBox);
    std::vector<StockEmptyCell*> empties;
    for (int i = 0; i < 4; ++i) {
        empties.push_back(new StockEmptyCell);
        cells->addWidget(empties.back());
    }
    // Hidden before anything is shown, so the layout has to leave it out from the first pass.
    empties[3]->hide();
    auto* rowBox = new QWidget;
    auto* row = new StockRowLayout(10, rowBox);
    std::vector<Block*> blocks;
    for (int i = 0; i < 4; ++i) {
        blocks.push_back(new Block(100, 20));
        row->addWidget(blocks.back());
    }
    column->addWidget(cellsBox);
    column->addWidget(rowBox);
    column->addStretch(1);
    show(editor, QSize(400, 300));
    // Three visible cells of 76 with gaps of 26 take 280, and (400 − 280) / 2 = 60 centres them.
    // The third stands at 60 + 2 × 102 = 264. Were the hidden cell counted, the four would take
    // 382 and the first would start at 9.
    EXPECT_EQ(empties[0]->geometry(), QRect(60, 0, 76, 71));
    EXPECT_EQ(empties[2]->geometry().x(), 264);

    rowBox->setFixedWidth(330);
    settle();
    // Four blocks with gaps of 10 need 430 in one row and do not fit into 330. They go two by two,
    // each (330 − 10) / 2 = 160 wide, so the second starts at 170. Three would fit into 320, yet
    // no row of three and one is made. Two rows of 20 and the gap make 50.
    EXPECT_EQ(blocks[1]->geometry(), QRect(170, 0, 160, 20));
    EXPECT_EQ(blocks[2]->geometry(), QRect(0, 30, 160, 20));
    EXPECT_EQ(rowBox->height(), 50);
}

// ---------------------------------------------------------------- host

using StockHost = DevicesFixture;

TEST_F(StockHost, OffersTheHeaderHalfTheSpareHeightUpToTheMaximum) {
    // The compressor: default height 500, so stretched to at most 675.
    auto* editor = new Block(400, 300);
    auto* host = show(new StockEditorHost(editor, false, true, StockEditors::maximumHeight(500)), QSize(1120, 800));
    // The content asks for only 300 but is stretched to the maximum of 675. In 800 that leaves 125
    // to spare, and half of it, 62.5, is rounded to a header gap of 63. The editor's height
    // includes the gap: 675 + 63 = 738.
    EXPECT_DOUBLE_EQ(host->fit().natural, 675);
    EXPECT_DOUBLE_EQ(host->headerGap(), 63);
    EXPECT_DOUBLE_EQ(StockEditorHost::headerGapOf(editor), 63);
    EXPECT_EQ(editor->height(), 738);
    EXPECT_FALSE(host->scrolls());

    // 600 is less than the 675 the editor may grow to, so there is no spare height: the gap drops
    // to 0 and the editor fills the host.
    window->resize(1120, 600);
    host->resize(1120, 600);
    settle();
    EXPECT_DOUBLE_EQ(host->headerGap(), 0);
    EXPECT_EQ(editor->height(), 600);
}

TEST_F(StockHost, ScalesTallContentDownToThreeQuartersThenScrolls) {
    struct Case {
        double content;
        double scale;
        bool scrolls;
    };
    // In a host 600 high, 800 needs 600 / 800 = 0.75, exactly the lowest scale, and still fits.
    // 700 needs about 0.857. 1200 would need 0.5 but is held at 0.75, which makes it 900 high, so
    // it scrolls.
    for (const Case c : {Case{800, 0.75, false}, Case{700, 600.0 / 700, false}, Case{1200, 0.75, true}}) {
        auto* block = new Block(400, c.content);
        auto* host = show(new StockEditorHost(block, false, true, StockEditorHost::unbounded), QSize(900, 600));
        EXPECT_NEAR(host->fit().scale, c.scale, 0.001) << c.content;
        EXPECT_EQ(host->scrolls(), c.scrolls) << c.content;
        // One pixel of tolerance, because the scaled height is rounded to whole pixels.
        EXPECT_NEAR(block->height(), c.content * host->fit().scale, 1.0) << "the content is drawn at the scale";
    }
    // The kit takes the scale too: a cell at 0.75 is 57 × 54.
    auto* editor = new QWidget;
    auto* column = new QVBoxLayout(editor);
    auto* cell = new StockEmptyCell;
    column->addWidget(cell);
    // Makes the content taller than 800, the most that 0.75 can fit into 600, so that the host
    // settles on its lowest scale.
    column->addWidget(new Block(400, 900));
    show(new StockEditorHost(editor, false, true, StockEditorHost::unbounded), QSize(900, 600));
    EXPECT_EQ(cell->sizeHint(), QSize(57, 54));
}

TEST_F(StockHost, InTheInstrumentPanelATallEditorScrollsAtFullSize) {
    auto* block = new Block(400, 1200);
    // The third argument turns scaling off, so content that is too tall keeps its size and
    // scrolls.
    auto* host = show(new StockEditorHost(block, false, false, StockEditorHost::unbounded), QSize(900, 600));
    EXPECT_DOUBLE_EQ(host->fit().scale, 1.0);
    EXPECT_TRUE(host->scrolls());
    EXPECT_EQ(block->height(), 1200);
    // A resizable scroll area would fit the widget to its own viewport and so override the size
    // the host gives it.
    EXPECT_FALSE(host->scrollArea()->widgetResizable());
}

// ---------------------------------------------------------------- registry

TEST(StockEditorRegistry, SizesAndIdentifiers) {
    struct Case {
        const char* identifier;
        int width, height;
    };
    // Registering or removing an editor means changing this count.
    EXPECT_EQ(StockEditors::table().size(), 17u);
    for (const Case c : {Case{"stock:effect:eq", 880, 560}, Case{"stock:effect:reverb", 1240, 480},
                         Case{"stock:instrument:mavil", 1300, 880}, Case{"stock:instrument:mavil-classic", 1240, 680},
                         Case{"stock:effect:vocoder", 1380, 470}, Case{"stock:effect:compressor", 1120, 500},
                         Case{"stock:note-effect:arp", 760, 420}, Case{"stock:note-effect:strum", 820, 440}}) {
        const auto entry = StockEditors::entry(c.identifier);
        ASSERT_TRUE(entry) << c.identifier;
        EXPECT_EQ(entry->width, c.width) << c.identifier;
        EXPECT_EQ(entry->height, c.height) << c.identifier;
    }
    // The match is exact: a trailing blank, another plug-in format, an empty string or the bare
    // prefix finds no entry.
    for (const char* none : {"stock:effect:eq ", "vst3:effect:0123", "clap:instrument:org.example", "", "stock:"})
        EXPECT_FALSE(StockEditors::entry(none)) << none;
    EXPECT_EQ(StockEditors::minimumSize("stock:instrument:mavil"), QSize(780, 560));
    EXPECT_EQ(StockEditors::minimumSize("stock:instrument:mavil-classic"), QSize(560, 320));
    EXPECT_EQ(StockEditors::minimumSize("stock:effect:eq"), QSize(560, 320));
    // 675 is 1.35 times 500. The same factor would give 405 for 300, but 520 is expected, so low
    // editors may grow by a larger share.
    EXPECT_DOUBLE_EQ(StockEditors::maximumHeight(500), 675);
    EXPECT_DOUBLE_EQ(StockEditors::maximumHeight(300), 520);
}

using StockEditorWindows = DevicesFixture;

TEST_F(StockEditorWindows, ABuiltInDeviceOpensInAFittingWindowOthersGetNone) {
    QWidget* opened = StockEditors::controller(device("stock:effect:compressor"), *session);
    ASSERT_NE(opened, nullptr);
    // controller() returns a raw pointer and the caller owns the widget. The same goes for
    // makeEditor() below.
    std::unique_ptr<QWidget> owned(opened);
    auto* fitting = qobject_cast<FittingEditorController*>(opened);
    ASSERT_NE(fitting, nullptr);
    EXPECT_EQ(fitting->sizeHint(), QSize(1120, 500));
    EXPECT_EQ(fitting->minimumEditorSize(), QSize(560, 320));
    // The size is kept under the device's identifier and not under the processor's id, so it
    // belongs to the kind of device.
    EXPECT_EQ(fitting->sizeKey, "stock:effect:compressor");
    auto* host = opened->findChild<StockEditorHost*>();
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(host->scales());
    EXPECT_FALSE(host->fitsItself());
    EXPECT_DOUBLE_EQ(host->maximumHeight(), 675);

    std::unique_ptr<QWidget> synth(StockEditors::controller(device("stock:instrument:mavil"), *session));
    ASSERT_NE(synth, nullptr);
    ASSERT_NE(qobject_cast<FittingEditorController*>(synth.get()), nullptr);
    EXPECT_EQ(qobject_cast<FittingEditorController*>(synth.get())->minimumEditorSize(), QSize(780, 560));
    EXPECT_TRUE(synth->findChild<StockEditorHost*>()->fitsItself());

    EXPECT_EQ(StockEditors::controller("no-such-processor", *session), nullptr);
}

TEST_F(StockEditorWindows, SynthesiserEditorsStartFromTheirStoredPreferences) {
    // The editor can be made for a processor id that names no device, here "m", which is enough to
    // see its starting page.
    std::unique_ptr<QWidget> fresh(StockEditors::makeEditor("stock:instrument:mavil", "m", *session));
    auto* mavil = qobject_cast<Mavil2Editor*>(fresh.get());
    ASSERT_NE(mavil, nullptr);
    EXPECT_EQ(mavil->view(), "Vardel");
    EXPECT_EQ(mavil->page(), "Operators");
    // Stored between the two makeEditor() calls: the editor made before shows the defaults, the
    // one made after shows what was stored.
    preferences->set("mavil.zoom", 1.25);
    preferences->set("mavil.page", std::string("Effects"));
    preferences->set("mavil.tab", std::int64_t{3});
    std::unique_ptr<QWidget> stored(StockEditors::makeEditor("stock:instrument:mavil", "m", *session));
    EXPECT_EQ(qobject_cast<Mavil2Editor*>(stored.get())->page(), "Effects");
    std::unique_ptr<QWidget> classic(StockEditors::makeEditor("stock:instrument:mavil-classic", "c", *session));
    ASSERT_NE(qobject_cast<MavilEditor*>(classic.get()), nullptr);
    EXPECT_EQ(qobject_cast<MavilEditor*>(classic.get())->tab(), 3);
}

// One case per registered editor: every key it names is in the real device's table.
class StockEditorKeys : public DevicesFixture, public ::testing::WithParamInterface<StockEditors::Entry> {};

TEST_P(StockEditorKeys, EveryKeyTheEditorNamesIsTheDevices) {
    const std::string identifier(GetParam().identifier);
    const std::string processor = device(identifier);
    std::unique_ptr<QWidget> made(StockEditors::makeEditor(identifier, processor, *session));
    auto* editor = qobject_cast<StockEditorBase*>(made.get());
    ASSERT_NE(editor, nullptr) << identifier;
    EXPECT_FALSE(editor->title().isEmpty());
    // A key the device lacks raises no error in use, it just hides its cell or leaves it inert. A
    // misspelt or renamed key is therefore caught here.
    for (const std::string& key : editor->keys()) EXPECT_TRUE(editor->control().has(key)) << identifier << ": " << key;
    const auto panel = StockEditors::view(identifier, processor, *session);
    ASSERT_TRUE(panel);
    // The view comes as a raw pointer inside the panel, so the test takes ownership of it.
    std::unique_ptr<QWidget> owned(panel->view);
    EXPECT_FALSE(static_cast<StockEditorHost*>(panel->view)->scales()) << "the instrument panel never scales";
}

// The cases come from the registry's own table, so a newly registered editor is covered without a
// change here.
INSTANTIATE_TEST_SUITE_P(Registered, StockEditorKeys, ::testing::ValuesIn(StockEditors::table()),
                         [](const ::testing::TestParamInfo<StockEditors::Entry>& info) {
                             std::string name(info.param.identifier);
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, and they must be unique: "stock:effect:eq" becomes
                             // "stock_effect_eq". The cast is needed because std::isalnum is
                             // undefined for negative char values.
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });
