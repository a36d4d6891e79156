/*
 * Tests the editor's pages, the inspector and the macro strip, first as tables of arithmetic and
 * then as widgets on a real device. The fixture opens an editor on a chosen page; put() writes
 * through the editor's control and refreshes it, after which the tests read the widgets that
 * follow the same keys. Clicks and drags take the other direction, from a widget through the
 * control to read(). Some tests build pages of their own on a separate MavilContext, either to set
 * a zoom or to use a control that has no parameters.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <map>

#include "studio/model/seams/Preferences.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/mavil/Mavil2Editor.h"
#include "studio/ui/devices/mavil/MavilCell.h"
#include "studio/ui/devices/mavil/MavilFlow.h"
#include "studio/ui/devices/mavil/MavilMacroStrip.h"
#include "studio/ui/devices/mavil/MavilOpacity.h"
#include "studio/ui/devices/mavil/pages/MavilPages.h"
#include "studio/ui/devices/mavil/pages/MavilMatrixPage.h"
#include "studio/ui/devices/mavil/pages/MavilOperatorsPage.h"
#include "tests/studio/ui/devices/DevicesFixture.h"

using namespace quorl::studio;

// ---------------------------------------------------------------- arithmetic without widgets

TEST(MavilPagesTables, EnvelopeThumbnailPath) {
    // Widths are the square roots of the times: 10 + 20, a hold of √300 = 17.32 and √900 = 30 for
    // the release, 77.32 in all. The first stage thus ends at 10 / 77.32 = 12.93 of 100 and the
    // hold at 47.32 / 77.32 = 61.20. Levels run to 100 and are measured from the bottom, so 50
    // lies at y 25 in a height of 50.
    mavil::ThumbnailEnvelope two;
    two.stages = 2;
    two.times = {100, 400};
    two.levels = {100, 50};
    two.sustain = 2;
    two.release = 900;
    EXPECT_NEAR(mavil::envelopeUnits(two), 77.3205, 1e-4);
    const std::vector<QPointF> expected{{0, 50}, {12.93, 0}, {38.80, 25}, {61.20, 25}, {100, 50}};
    auto points = mavil::envelopePath(two, QSizeF(100, 50));
    ASSERT_EQ(points.size(), expected.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(points[i].x(), expected[i].x(), 0.01) << i;
        EXPECT_NEAR(points[i].y(), expected[i].y(), 0.01) << i;
    }

    // Without a sustain both the hold's width and its extra point go. The total is 60, and the
    // second stage ends at 30 / 60, half the width.
    mavil::ThumbnailEnvelope held = two;
    held.sustain = 0;
    EXPECT_NEAR(mavil::envelopeUnits(held), 60, 1e-9) << "no hold term without a sustain";
    points = mavil::envelopePath(held, QSizeF(100, 50));
    ASSERT_EQ(points.size(), 4u);
    EXPECT_NEAR(points[2].x(), 50, 1e-9) << "the release starts from the last stage";

    // The path has six points here: the corner, three stages, the end of the hold and the end of
    // the release. A sustain of 5 still holds although there are three stages; the level is then
    // the last stage's 70, so y = 0.3 · 50 = 15.
    mavil::ThumbnailEnvelope three;
    three.stages = 3;
    three.times = {0.1, 0, 100};
    three.levels = {10, 20, 70};
    three.sustain = 5;
    three.release = 0;
    EXPECT_NEAR(mavil::envelopeUnits(three), 2 * std::sqrt(0.5) + 10 + std::sqrt(300.0) + 1, 1e-9)
        << "stages count at least 0.5 ms, the release at least 1 ms";
    points = mavil::envelopePath(three, QSizeF(100, 50));
    ASSERT_EQ(points.size(), 6u);
    EXPECT_NEAR(points[4].y(), 15, 1e-9) << "a sustain past the last stage holds the last stage's level";

    mavil::ThumbnailEnvelope none;
    none.stages = -3;
    points = mavil::envelopePath(none, QSizeF(100, 50));
    ASSERT_EQ(points.size(), 2u) << "no stages: a release from the corner";
    EXPECT_EQ(points.back(), QPointF(100, 50));
}

TEST(MavilPagesTables, CellShadingNumbersAndDrag) {
    // A patched cell starts at an opacity of 0.14 and gains 0.55 over the full range, so that 0.4
    // is already visible (0.14 + 0.0022). At 0 and below the cell has no shading at all.
    struct Shade { double amount, opacity; };
    for (const Shade c : {Shade{0.4, 0.1422}, Shade{50, 0.415}, Shade{100, 0.69}, Shade{0, 0}, Shade{-3, 0}})
        EXPECT_NEAR(mavil::cellOpacity(c.amount), c.opacity, 1e-12) << c.amount;
    // An amount of 0.4 prints as 0 while 0 itself prints nothing, which keeps a faint connection
    // apart from an empty cell.
    EXPECT_EQ(mavil::cellNumber(0.4), 0);
    EXPECT_EQ(mavil::cellNumber(42.5), 43);
    EXPECT_EQ(mavil::cellNumber(42.4), 42);
    EXPECT_EQ(mavil::cellNumber(0), std::nullopt);
    EXPECT_EQ(mavil::cellNumber(std::nan("")), std::nullopt);
    EXPECT_EQ(mavil::cellAmount(std::nan("")), 0);

    // One point of travel is worth 0.6 at zoom 1, with up as negative: 10 + 50 · 0.6 = 40. At zoom
    // 2 the same gain takes 100 points. Results are held to 0…100, so 95 + 60 ends at 100.
    struct Drag { double start, dy, zoom, written; };
    for (const Drag c : {Drag{10, -50, 1, 40}, Drag{10, 50, 1, 0}, Drag{10, -100, 2, 40}, Drag{95, -100, 1, 100},
                         Drag{0, 10, 1, 0}})
        EXPECT_NEAR(mavil::cellDrag(c.start, c.dy, c.zoom), c.written, 1e-9) << c.start << " " << c.dy;
}

TEST(MavilPagesTables, RoutesRunRowsFirstWithRingsLast) {
    std::map<std::string, double> values;
    // Reads the map by reference, so each new assignment to values below changes what
    // matrixRoutes() sees. A key that is absent reads 0, which counts as not connected.
    const mavil::ValueOf value = [&](const std::string& key) {
        const auto found = values.find(key);
        return found == values.end() ? 0.0 : found->second;
    };
    // Gives a ring key the letter of its source, 1 for A, 2 for B and so on. matrixRoutes() takes
    // the name of a ring's source from this text and not from the number.
    const mavil::TextOf display = [&](const std::string& key) {
        return key.ends_with(".ring") ? std::string(1, char('A' + int(value(key)) - 1)) : std::string();
    };
    EXPECT_TRUE(mavil::matrixRoutes(value, display).empty());

    // The key order is target first, so pm.a.b is listed as B to A. When both letters are equal
    // the route is a feedback and is called Self.
    values = {{"pm.a.b", 30}, {"pm.c.c", 10}};
    EXPECT_EQ(mavil::matrixRoutes(value, display),
              (std::vector<mavil::Route>{{"B \u2192 A", "Phase", "pm.a.b"}, {"C \u2192 C", "Self", "pm.c.c"}}));

    // The ring comes last although its operator's row is also that of the phase route. Its key is
    // the amount and not the source, because the amount is what a row in the list edits.
    values = {{"op.b.ring", 1}, {"op.b.ringamount", 50}, {"pm.b.c", 5}};
    EXPECT_EQ(mavil::matrixRoutes(value, display),
              (std::vector<mavil::Route>{{"C \u2192 B", "Phase", "pm.b.c"}, {"A \u00d7 B", "Ring", "op.b.ringamount"}}));
    values = {{"op.b.ring", 1}, {"op.b.ringamount", 0}, {"op.c.ring", 0}, {"op.c.ringamount", 40}};
    EXPECT_TRUE(mavil::matrixRoutes(value, display).empty()) << "a ring needs both a source and an amount";

    // The expected order is by target and then by source, whatever order the values were written
    // in: both routes into A come before the one into B. The key with z matches no operator and is
    // passed over.
    values = {{"pm.b.a", 1}, {"pm.a.f", 1}, {"pm.a.b", 1}, {"pm.a.z", 1}};
    std::vector<std::string> labels;
    for (const auto& route : mavil::matrixRoutes(value, display)) labels.push_back(route.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"B \u2192 A", "F \u2192 A", "A \u2192 B"}));
}

// ---------------------------------------------------------------- on the real device

class MavilPagesTest : public DevicesFixture {
protected:
    // GoogleTest constructs the fixture anew for each test, so every test starts with its own
    // device, and changes made by one test do not carry over to the next.
    MavilPagesTest() {
        synth = device("stock:instrument:mavil");
        liveModel(synth);
    }
    // The page is chosen through the preference, which has to be written before the editor is
    // constructed; a test can then fetch its page as soon as this returns. The editor belongs to
    // the window that shows it, so the pointer is valid until that window is reset.
    Mavil2Editor* open(const std::string& page, QSize size = QSize(1100, 760)) {
        preferences->set("mavil.page", page);
        return show(new Mavil2Editor(*session, synth), size);
    }
    // Writes as a control does and lets the views hear of it.
    void put(Mavil2Editor& editor, const std::string& key, double value) {
        editor.control().set({{key, value}});
        editor.control().refresh();
    }
    static double read(Mavil2Editor& editor, const std::string& key) { return editor.control().value(key); }
    // Sends the event straight to the widget and returns once it has been handled. The position
    // may lie outside the widget, as it does when a drag leaves a cell. A release reports no
    // button as still held, while a press and a move report the left one.
    static void mouse(QWidget* target, QEvent::Type type, QPointF at, Qt::KeyboardModifiers modifiers = {}) {
        QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(target, &event);
    }
    static void click(QWidget* target, QPointF at, Qt::KeyboardModifiers modifiers = {}) {
        mouse(target, QEvent::MouseButtonPress, at, modifiers);
        mouse(target, QEvent::MouseButtonRelease, at, modifiers);
    }
    // Looks the page up on each call, because a click on a tab replaces it. The result is null
    // when another kind of page is showing, so callers assert on it before use.
    template <typename Page>
    static Page* page(Mavil2Editor* editor) {
        return qobject_cast<Page*>(editor->pageArea()->page());
    }
    // Renders the view in each run, so painting code is exercised even when no folder is named.
    // The picture is written to disk only if the variable is set.
    static void keep(QWidget& view, const QString& name) {
        const char* folder = std::getenv("QUORL_TEST_ARTEFACTS");
        const QImage picture = view.grab().toImage();
        EXPECT_FALSE(picture.isNull()) << name.toStdString();
        if (folder != nullptr) picture.save(QDir(folder).filePath(name + ".png"));
    }
    std::string synth;
};

// Follows one cell through each way of changing it: drag, arrow keys, accessible actions and
// clicks. Each part writes a start value with put() first, so its expected numbers do not depend
// on the part before.
TEST_F(MavilPagesTest, CellDragsStepsAndClearsWithinItsBounds) {
    auto* editor = open("Matrix");
    auto* matrix = page<MavilMatrixPage>(editor);
    ASSERT_NE(matrix, nullptr);
    MavilCell* cell = matrix->cell(0, 1);
    EXPECT_EQ(cell->key(), "pm.a.b");
    EXPECT_EQ(cell->sizeHint(), QSize(52, 26));

    put(*editor, "pm.a.b", 10);
    // Pressing alone must not take focus or write. The move from 13 to −37 is 50 points up and
    // adds 30 to the 10. The next move ends 50 below the press, which would give −20 and is held
    // at 0.
    mouse(cell, QEvent::MouseButtonPress, {20, 13});
    EXPECT_FALSE(cell->hasFocus());
    mouse(cell, QEvent::MouseMove, {20, -37});
    EXPECT_NEAR(read(*editor, "pm.a.b"), 40, 1e-6);
    EXPECT_TRUE(cell->hasFocus()) << "the drag's first change takes focus";
    mouse(cell, QEvent::MouseMove, {20, 63});
    EXPECT_NEAR(read(*editor, "pm.a.b"), 0, 1e-9) << "never below 0";
    mouse(cell, QEvent::MouseButtonRelease, {20, 63});

    // 100 points up would add 60 to the 95, so the upper bound takes effect.
    put(*editor, "pm.a.b", 95);
    mouse(cell, QEvent::MouseButtonPress, {20, 13});
    mouse(cell, QEvent::MouseMove, {20, -87});
    EXPECT_NEAR(read(*editor, "pm.a.b"), 100, 1e-9);
    mouse(cell, QEvent::MouseButtonRelease, {20, -87});

    struct Key { double start; Qt::Key key; double written; };
    // An arrow key steps by 1. The two starts within half a step of a bound show that the step is
    // shortened there and not refused.
    for (const Key c : {Key{99.5, Qt::Key_Up, 100}, Key{0.5, Qt::Key_Down, 0}, Key{40, Qt::Key_Up, 41}}) {
        put(*editor, "pm.a.b", c.start);
        QTest::keyClick(cell, c.key);
        EXPECT_NEAR(read(*editor, "pm.a.b"), c.written, 1e-6) << c.start;
    }

    auto* accessible = QAccessible::queryAccessibleInterface(cell);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Slider);
    EXPECT_EQ(accessible->text(QAccessible::Name), "B into A");
    // The accessible actions take a larger step than the arrow keys: one increase carries 97 all
    // the way to 100, and one decrease carries 3 to 0.
    put(*editor, "pm.a.b", 97);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_NEAR(read(*editor, "pm.a.b"), 100, 1e-9);
    put(*editor, "pm.a.b", 3);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_NEAR(read(*editor, "pm.a.b"), 0, 1e-9);
    put(*editor, "pm.a.b", 42.4);
    EXPECT_EQ(accessible->text(QAccessible::Value), "42 percent");

    // The value has a fraction on purpose: if a press and release without a move wrote the rounded
    // number, 42.4 would have become 42.
    click(cell, {20, 13});
    EXPECT_NEAR(read(*editor, "pm.a.b"), 42.4, 1e-6) << "a plain click writes nothing";
    click(cell, {20, 13}, Qt::AltModifier);
    EXPECT_EQ(read(*editor, "pm.a.b"), 0) << "Alt-click clears";
    EXPECT_TRUE(cell->helpText().startsWith("B into A: drag up or down"));
}

TEST_F(MavilPagesTest, CellTravelScalesWithTheZoom) {
    auto* editor = open("Matrix");
    // A second context on the editor's control gives the cell a zoom of its own. Values still
    // travel through the one control, so put() and read() on the editor see what this cell does.
    MavilContext context(&editor->control(), nullptr, session.get());
    context.setZoom(2);
    MavilCell cell(context, nullptr, "pm.b.a", false, false, "A into B");
    EXPECT_EQ(cell.sizeHint(), QSize(104, 52));
    put(*editor, "pm.b.a", 10);
    // The travel is divided by the zoom before it counts: 50 points are 25 · 0.6 = 15, and 100
    // points are 30, so the amount goes from 10 to 25 and then to 40.
    mouse(&cell, QEvent::MouseButtonPress, {20, 20});
    mouse(&cell, QEvent::MouseMove, {20, -30});
    EXPECT_NEAR(read(*editor, "pm.b.a"), 25, 1e-6) << "50 points at zoom 2 are 25 at zoom 1";
    mouse(&cell, QEvent::MouseMove, {20, -80});
    EXPECT_NEAR(read(*editor, "pm.b.a"), 40, 1e-6) << "twice the travel at zoom 2";
    mouse(&cell, QEvent::MouseButtonRelease, {20, -80});
}

TEST_F(MavilPagesTest, MatrixCellsNameTheirKeysAndRoutesFollowTheDevice) {
    auto* editor = open("Matrix");
    auto* matrix = page<MavilMatrixPage>(editor);
    ASSERT_NE(matrix, nullptr);
    // The row is the operator that receives and the column the one that sends, hence pm.b.a at (1,
    // 0). Column 6 breaks this pattern: there the row operator is the sender and the key is its
    // own output level.
    struct Cell { int r, c; const char* key; const char* label; bool output, diagonal; };
    for (const Cell c : {Cell{1, 0, "pm.b.a", "A into B", false, false}, Cell{3, 6, "op.d.out", "D to the output", true, false},
                         Cell{4, 4, "pm.e.e", "E feedback", false, true}}) {
        EXPECT_EQ(matrix->cell(c.r, c.c)->key(), c.key);
        EXPECT_EQ(matrix->cell(c.r, c.c)->label, c.label);
        EXPECT_EQ(matrix->cell(c.r, c.c)->output, c.output);
        EXPECT_EQ(matrix->cell(c.r, c.c)->diagonal, c.diagonal);
    }
    // The output column has a colour of its own, so that what is heard can be told from what
    // modulates.
    EXPECT_EQ(matrix->cell(3, 6)->shading(), MavilLook::motion());
    EXPECT_EQ(matrix->cell(0, 1)->shading(), MavilLook::accent());
    EXPECT_EQ(matrix->depth()->key(), "pm.depth");

    EXPECT_TRUE(matrix->routes().empty()) << "the device's defaults modulate nothing";
    EXPECT_TRUE(matrix->routeRows().empty());
    EXPECT_EQ(matrix->emptyText().toStdString(),
              "Nothing modulates anything yet: drag a cell, or in the Vardel view drag one operator onto another.");

    // One write has to reach three places: the list gains a row, the row's bar fills to 0.3 of its
    // track, and the cell at (0, 1) takes the amount.
    put(*editor, "pm.a.b", 30);
    ASSERT_EQ(matrix->routeRows().size(), 1u);
    MavilRouteRow* row = matrix->routeRows()[0];
    EXPECT_EQ(row->route(), (mavil::Route{"B \u2192 A", "Phase", "pm.a.b"}));
    EXPECT_EQ(row->field()->key(), "pm.a.b");
    EXPECT_NEAR(row->fill().width(), row->track().width() * 0.3, 1e-6);
    EXPECT_NEAR(matrix->cell(0, 1)->amount(), 30, 1e-6);

    put(*editor, "op.b.ring", 1);
    put(*editor, "op.b.ringamount", 50);
    ASSERT_EQ(matrix->routes().size(), 2u);
    EXPECT_EQ(matrix->routes()[1], (mavil::Route{"A \u00d7 B", "Ring", "op.b.ringamount"}));

    // Twelve routes: nine listed, in order.
    for (const char* key : {"pm.a.c", "pm.a.d", "pm.b.b", "pm.c.a", "pm.c.d", "pm.d.a", "pm.d.e", "pm.e.f", "pm.f.a", "pm.f.f"})
        put(*editor, key, 20);
    // The phase route from above, ten new ones and the ring make twelve. The ring sorts last, so
    // it stays in routes() but is not among the nine rows.
    EXPECT_EQ(matrix->routes().size(), 12u);
    ASSERT_EQ(matrix->routeRows().size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(matrix->routeRows()[i]->route(), matrix->routes()[i]) << i;
    keep(*matrix, "mavil-matrix");
}

// Rows must be matched to routes by key when the list is rebuilt. If they were reused by position,
// the text typed for pm.a.f would be written to pm.a.b as soon as that route moved in above it.
TEST_F(MavilPagesTest, ARouteRowKeepsItsParameterWhenTheListShifts) {
    auto* editor = open("Matrix");
    auto* matrix = page<MavilMatrixPage>(editor);
    ASSERT_NE(matrix, nullptr);
    put(*editor, "pm.a.f", 25);
    ASSERT_EQ(matrix->routeRows().size(), 1u);
    MavilRouteRow* row = matrix->routeRows()[0];
    // The entry is opened and filled but not committed, so that the list changes while the typing
    // is still in progress.
    row->field()->beginTyping();
    ASSERT_TRUE(row->field()->typing());
    row->field()->entry()->setText("60");

    put(*editor, "pm.a.b", 10); // comes before pm.a.f
    ASSERT_EQ(matrix->routeRows().size(), 2u);
    EXPECT_EQ(matrix->routeRows()[1], row) << "the row moved down with its parameter";
    EXPECT_TRUE(row->field()->typing());
    QTest::keyClick(row->field()->entry(), Qt::Key_Return);
    EXPECT_NEAR(read(*editor, "pm.a.f"), 60, 1e-6);
    EXPECT_NEAR(read(*editor, "pm.a.b"), 10, 1e-6);

    // Cell (0, 5) holds pm.a.f, and Alt-click sets it to 0. The mouse helper bypasses put(), so
    // the control is refreshed by hand before the list is read.
    click(matrix->cell(0, 5), {10, 10}, Qt::AltModifier);
    editor->control().refresh();
    ASSERT_EQ(matrix->routeRows().size(), 1u) << "a cleared cell leaves the list";
    EXPECT_EQ(matrix->routeRows()[0]->route().key, "pm.a.b");
}

TEST_F(MavilPagesTest, OperatorsPageDimsOffOperatorsAndSelectsEverywhere) {
    auto* editor = open("Operators");
    auto* operators = page<MavilOperatorsPage>(editor);
    ASSERT_NE(operators, nullptr);
    auto* inspector = qobject_cast<MavilInspector*>(editor->inspector());
    ASSERT_NE(inspector, nullptr);

    EXPECT_EQ(operators->columnOpacity(0), 1);
    // In the device's initial state operator A alone is on, so the other five columns are dimmed
    // and their headers say Off in place of a wave.
    for (int op = 1; op < 6; ++op) {
        EXPECT_EQ(operators->columnOpacity(op), 0.4) << op;
        EXPECT_EQ(operators->header(op)->waveText(), "Off");
    }
    EXPECT_EQ(operators->header(0)->waveText().toStdString(), editor->control().display("op.a.wave"));
    EXPECT_FALSE(operators->header(0)->waveText().isEmpty());

    // An off operator's cell still edits.
    auto* level = qobject_cast<MavilField*>(operators->cell(2, 1)->content());
    // cell() takes the row first and the operator second. Dimming is purely visual: the level of B
    // goes from 100 to 99 although B is off, and the selection stays on A.
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->key(), "op.b.level");
    level->nudge(-1);
    EXPECT_NEAR(read(*editor, "op.b.level"), 99, 1e-6);
    EXPECT_EQ(editor->selected, 0) << "editing a column does not select it";

    // The toggle writes through the control directly and not through put(), so the refresh is
    // needed before the header and the column show the new state.
    operators->header(1)->toggle()->press();
    editor->control().refresh();
    EXPECT_EQ(operators->columnOpacity(1), 1);
    EXPECT_NE(operators->header(1)->waveText(), "Off");

    // The selection is shared state. One click on a header has to reach the editor's own index,
    // the cells of that column, the thumbnail and the inspector, and the previous column has to
    // let go of its mark.
    click(operators->header(3), {60, 15});
    EXPECT_EQ(editor->selected, 3);
    EXPECT_TRUE(operators->header(3)->selected());
    EXPECT_FALSE(operators->header(0)->selected());
    for (int row = 0; row < MavilOperatorsPage::rowCount; ++row) EXPECT_TRUE(operators->cell(row, 3)->selected());
    EXPECT_TRUE(operators->thumbnail(3)->selected());
    EXPECT_FALSE(operators->thumbnail(0)->selected());
    EXPECT_EQ(inspector->rows()[7]->title, "Level");
    // The cast is unchecked and relies on the content of this row being a MavilBound, the base
    // through which a control tells its key.
    EXPECT_EQ(static_cast<MavilBound*>(inspector->rows()[7]->content())->key(), "op.d.level");
    EXPECT_EQ(inspector->operatorSwitch()->key(), "op.d.on");
    EXPECT_EQ(inspector->operatorSwitch()->accessibleName(), "Operator D on");
    EXPECT_EQ(inspector->tile(3)->accessibleName(), "Operator D, off");
    EXPECT_EQ(inspector->tile(0)->accessibleName(), "Operator A");

    click(operators->envelopeCell(4), {30, 20});
    EXPECT_EQ(editor->selected, 4);
    EXPECT_EQ(operators->thumbnail(4)->spokenLabel(), "Operator E envelope, 2 stages");
    // Selection works in the other direction as well: a tile in the inspector moves the mark on
    // the page.
    inspector->tile(2)->click();
    EXPECT_EQ(editor->selected, 2);
    EXPECT_TRUE(operators->header(2)->selected());
    keep(*operators, "mavil-operators");
    keep(*inspector, "mavil-inspector");
}

TEST_F(MavilPagesTest, InspectorSwapsRatioForFrequencyAndSplitsItsColumns) {
    auto* editor = open("Operators");
    auto* inspector = qobject_cast<MavilInspector*>(editor->inspector());
    ASSERT_NE(inspector, nullptr);
    ASSERT_EQ(inspector->rows().size(), 18u);
    // Fetches the row anew on each use, since the row or its content may be exchanged when the
    // fixed switch or the selection changes; a stored pointer could outlive its widget.
    const auto second = [&] { return inspector->rows()[1]; };
    EXPECT_EQ(second()->title, "Ratio");
    EXPECT_NE(qobject_cast<MavilChoice*>(second()->content()), nullptr);
    EXPECT_EQ(static_cast<MavilBound*>(second()->content())->key(), "op.a.ratio");

    // The swap changes the kind of control along with the title: a ratio is picked from a list, a
    // frequency is typed or dragged. The new content must also be visible, because a widget added
    // to a parent that is already showing stays hidden until it is shown.
    put(*editor, "op.a.fixed", 1);
    EXPECT_EQ(second()->title, "Frequency");
    EXPECT_NE(qobject_cast<MavilField*>(second()->content()), nullptr);
    EXPECT_EQ(static_cast<MavilBound*>(second()->content())->key(), "op.a.hz");
    EXPECT_TRUE(second()->isVisible());
    // The fixed switch is read for the selected operator. Moving to B has to bring the ratio back
    // although A is still fixed.
    editor->selection().set(1);
    EXPECT_EQ(second()->title, "Ratio") << "B is not fixed";
    editor->selection().set(0);
    put(*editor, "op.a.fixed", 0);
    EXPECT_EQ(second()->title, "Ratio");

    // With two columns the split comes after Level, the eighth row, and the other ten go to the
    // right. The number of columns changes the placement but not the order, so row 7 is Level in
    // both forms.
    MavilInspector two(editor->context(), &editor->watch(), editor->selection(), 2);
    EXPECT_EQ(two.column(0).size(), 8u);
    EXPECT_EQ(two.column(0).front()->title, "Wave");
    EXPECT_EQ(two.column(0).back()->title, "Level");
    EXPECT_EQ(two.column(1).front()->title, "Out");
    EXPECT_EQ(two.column(1).back()->title, "Ring");
    EXPECT_EQ(inspector->column(0).size(), 18u);
    EXPECT_TRUE(inspector->column(1).empty());
}

// The inspector's fields are bound to new keys when the selection moves. An entry left open would
// then commit the number typed for A into D, so the text is dropped first. Both levels are
// checked, as the 12 must reach neither.
TEST_F(MavilPagesTest, ChangingTheOperatorCancelsAnOpenEntry) {
    auto* editor = open("Operators");
    auto* inspector = qobject_cast<MavilInspector*>(editor->inspector());
    ASSERT_NE(inspector, nullptr);
    auto* level = qobject_cast<MavilField*>(inspector->rows()[7]->content());
    ASSERT_NE(level, nullptr);
    const double before = read(*editor, "op.d.level");
    level->beginTyping();
    level->entry()->setText("12");
    editor->selection().set(3);
    EXPECT_FALSE(level->typing());
    EXPECT_EQ(level->key(), "op.d.level");
    EXPECT_EQ(read(*editor, "op.d.level"), before);
    EXPECT_EQ(read(*editor, "op.a.level"), 100);
}

TEST_F(MavilPagesTest, FeedbackRowAndDiagonalShareOneParameter) {
    auto* editor = open("Operators");
    auto* operators = page<MavilOperatorsPage>(editor);
    ASSERT_NE(operators, nullptr);
    // Row 4 of the table is the feedback. It has no parameter of its own and edits the matrix
    // diagonal, pm.c.c for operator C.
    auto* feedback = qobject_cast<MavilField*>(operators->cell(4, 2)->content());
    ASSERT_NE(feedback, nullptr);
    EXPECT_EQ(feedback->key(), "pm.c.c");
    feedback->nudge(+1);
    const double written = read(*editor, "pm.c.c");
    EXPECT_GT(written, 0);

    // The tab click replaces the page, so the operators page and its field must not be used from
    // here on. The value survives because it lives in the control.
    editor->tabs()[1]->click();
    auto* matrix = page<MavilMatrixPage>(editor);
    ASSERT_NE(matrix, nullptr);
    EXPECT_EQ(matrix->cell(2, 2)->key(), "pm.c.c");
    EXPECT_DOUBLE_EQ(matrix->cell(2, 2)->amount(), written);
    ASSERT_EQ(matrix->routes().size(), 1u);
    EXPECT_EQ(matrix->routes()[0], (mavil::Route{"C \u2192 C", "Self", "pm.c.c"}));
}

TEST_F(MavilPagesTest, MissingKeysReadAsZero) {
    // A control with an empty table knows no parameter. The pages must still build on it, reading
    // 0 for each key, which leaves the operators off, the ratio shown and the matrix empty.
    StockControl bare(*session, synth, std::vector<StockRow>{});
    MavilContext context(&bare, nullptr, session.get());
    ParamWatch watch(context);
    int selected = 0;
    // The selection works on an int that it is given and does not keep one of its own, so the int
    // is declared first and is destroyed last.
    MavilSelection selection(selected);
    MavilOperatorsPage operators(context, &watch, selection);
    for (int op = 0; op < 6; ++op) EXPECT_EQ(operators.columnOpacity(op), 0.4) << "a missing \"on\" is off";
    MavilInspector inspector(context, &watch, selection, 1);
    EXPECT_FALSE(inspector.fixedShown());
    EXPECT_EQ(inspector.rows()[1]->title, "Ratio");
    MavilMatrixPage matrix(context, &watch);
    EXPECT_TRUE(matrix.routes().empty());
    EXPECT_EQ(matrix.cell(0, 1)->amount(), 0);
    EXPECT_EQ(EnvelopeThumbnail(context, &watch, 0, false).read().stages, 0);
}

// Checks the layout in exact pixels at two zooms. Across, 110 for the labels and six columns of
// 116 make 806. Down, 4 + 30 for the header, seven rows of 27, 50 for the envelopes and 4 below
// make 277.
TEST_F(MavilPagesTest, OperatorsGeometryDoublesWithTheZoom) {
    auto* editor = open("Matrix");
    for (const double z : {1.0, 2.0}) {
        MavilContext context(&editor->control(), nullptr, session.get());
        context.setZoom(z);
        ParamWatch watch(context);
        int selected = 0;
        MavilSelection selection(selected);
        MavilOperatorsPage operators(context, &watch, selection);
        const QSize hint = operators.sizeHint();
        EXPECT_EQ(hint, QSize(int(806 * z), int(277 * z)));
        operators.resize(hint);
        operators.show();
        settle();
        // Rounds the scaled coordinate and not the unscaled one, the same way as the expected
        // rectangles, so that edges which meet at zoom 1 also meet at zoom 2.
        const auto at = [&](double v) { return int(std::lround(v * z)); };
        EXPECT_EQ(operators.header(0)->geometry(), QRect(at(110), at(4), at(116), at(30)));
        EXPECT_EQ(operators.cell(0, 1)->geometry(), QRect(at(226), at(34), at(116), at(27)));
        EXPECT_EQ(operators.cell(6, 5)->geometry(), QRect(at(690), at(196), at(116), at(27)));
        EXPECT_EQ(operators.envelopeCell(2)->geometry(), QRect(at(342), at(223), at(116), at(50)));
        // The thumbnail's position is relative to its envelope cell, with a margin of 6 on all
        // sides: 116 − 12 = 104 and 50 − 12 = 38.
        EXPECT_EQ(operators.thumbnail(2)->geometry(), QRect(at(6), at(6), at(104), at(38)));
        // The selected header's top bar and the rows' lines stay 2 and 1 points at every zoom.
        const QImage header = operators.header(0)->grab().toImage();
        // Pixel rows 0 and 1 belong to the bar and row 2 shows the background of a selected
        // header, so a bar that grew with the zoom would fail at zoom 2.
        EXPECT_EQ(header.pixelColor(header.width() / 2, 1).rgb(), MavilLook::accent().rgb());
        EXPECT_EQ(header.pixelColor(header.width() / 2, 2).rgb(), MavilLook::selected().rgb());
        const QImage table = operators.grab().toImage();
        // The line occupies the last pixel of the first row, one above the point where the next
        // row begins. The pixel before it must differ, which fixes the thickness at 1.
        const int line = at(34 + 27) - 1;
        EXPECT_EQ(table.pixelColor(5, line).rgb(), MavilLook::faintLine().rgb());
        EXPECT_NE(table.pixelColor(5, line - 1).rgb(), MavilLook::faintLine().rgb());
        EXPECT_EQ(table.pixelColor(at(112), line).rgb(), MavilLook::faintLine().rgb()) << "over the selected column too";
        operators.resize(QSize(at(1000), hint.height()));
        EXPECT_GT(operators.header(0)->width(), at(116)) << "the columns share a wider page";

        MavilMatrixPage matrix(context, &watch);
        matrix.resize(matrix.sizeHint());
        matrix.show();
        settle();
        // Cells are 52 by 26 with gaps of 2, so column 6 starts at 42 + 6 · 54 = 366 and row 1 at
        // 34 + 28 = 62.
        EXPECT_EQ(matrix.cell(0, 0)->geometry(), QRect(at(42), at(34), at(52), at(26)));
        EXPECT_EQ(matrix.cell(1, 6)->geometry().topLeft(), QPoint(at(366), at(62)));
        EXPECT_NEAR(matrix.listLeft(), 432 * z, 1e-9);
        const QImage picture = matrix.grab().toImage();
        EXPECT_EQ(picture.pixelColor(at(432) - 1, 5).rgb(), MavilLook::hairline().rgb());
        EXPECT_NE(picture.pixelColor(at(432) - 2, 5).rgb(), MavilLook::hairline().rgb());
    }
}

// ---------------------------------------------------------------- the remaining pages and the macros

TEST(MavilPagesTables, MacroStatusCountsDrivenSlots) {
    // The value is rounded, so 49.5 reads 50%, and nan reads 0% without hiding the count. The
    // cases also cover the three wordings for no target, one target and several.
    struct Status { double value; int targets; const char* text; };
    for (const Status c : {Status{0, 0, "0% · unassigned"}, Status{49.5, 1, "50% · 1 target"},
                           Status{49.4, 3, "49% · 3 targets"}, Status{std::nan(""), 2, "0% · 2 targets"}})
        EXPECT_EQ(mavil::macroStatus(c.value, c.targets).toStdString(), c.text) << c.value;

    std::map<std::string, double> values;
    const mavil::ValueOf value = [&](const std::string& key) {
        const auto found = values.find(key);
        return found == values.end() ? 0.0 : found->second;
    };
    EXPECT_EQ(mavil::macroTargets(value, 0), 0);
    // Sources are numbered as in the device's list, where 13 is the first macro, so macro index i
    // looks for 13 + i. A negative amount counts as driving its target, while 0 does not.
    values = {{"lmod1.source", 13}, {"lmod1.amount", -0.3}, {"lmod2.source", 13}, {"lmod2.amount", 0}};
    EXPECT_EQ(mavil::macroTargets(value, 0), 1) << "an amount of 0 drives nothing";
    // Adds the last slot, 16, with a source of 12.6 that rounds to 13, and a slot whose source 14
    // belongs to the second macro.
    values.insert({{"lmod16.source", 12.6}, {"lmod16.amount", 5}, {"lmod9.source", 14}, {"lmod9.amount", 5}});
    EXPECT_EQ(mavil::macroTargets(value, 0), 2) << "a source rounding to 13 is macro 1";
    EXPECT_EQ(mavil::macroTargets(value, 1), 1);
    EXPECT_EQ(mavil::macroTargets(value, 7), 0);
}

namespace {

// findChildren follows the order in which children were added to their parents. Tests index into
// this result, so the rows of a column have to be created in the order in which they are shown.
std::vector<MavilRow*> rowsOf(QWidget* column) {
    const auto found = column->findChildren<MavilRow*>();
    return {found.begin(), found.end()};
}

// The cast is unchecked, so this may be used just on rows whose content is a MavilBound.
std::string keyOf(MavilRow* row) { return static_cast<MavilBound*>(row->content())->key(); }

std::vector<std::string> titlesOf(const std::vector<MavilColumn*>& columns) {
    std::vector<std::string> titles;
    for (auto* column : columns) titles.push_back(column->title.toStdString());
    return titles;
}

// The menu is made without a parent and therefore has no owner; the unique_ptr deletes it after
// its texts have been copied.
std::vector<std::string> menuOf(MavilChoice* choice) {
    std::unique_ptr<QMenu> menu(choice->makeMenu(nullptr));
    std::vector<std::string> texts;
    for (QAction* action : menu->actions()) texts.push_back(action->text().toStdString());
    return texts;
}

} // namespace

TEST_F(MavilPagesTest, ModulationPageSlotsListTheDevicesChoicesAndDimWithoutASource) {
    auto* editor = open("Modulation");
    auto* modulation = page<MavilModulationPage>(editor);
    ASSERT_NE(modulation, nullptr);
    EXPECT_EQ(titlesOf(modulation->columns()),
              (std::vector<std::string>{"Routes", "LFO 1", "LFO 2", "LFO 3", "Mod Env 1", "Mod Env 2"}));
    // Slots are numbered from 1, like the keys they are bound to: slot(12) holds lmod12 and there
    // is no slot 0.
    MavilSlot* twelve = modulation->slot(12);
    EXPECT_EQ(twelve->source()->key(), "lmod12.source");
    EXPECT_EQ(twelve->destination()->key(), "lmod12.dest");
    EXPECT_EQ(twelve->amount()->key(), "lmod12.amount");

    // The position in the list is the stored value, so an entry inserted in the middle would
    // change the meaning of stored routes. Macro 1 stands at 13, the number that macroTargets()
    // searches for.
    const std::vector<std::string> sources{"None",      "LFO 1",   "LFO 2",   "LFO 3",   "Mod Env 1", "Mod Env 2", "Velocity",
                                           "Key",       "Mod Wheel", "Aftertouch", "Pressure", "Slide", "Random",
                                           "Macro 1",   "Macro 2", "Macro 3", "Macro 4", "Macro 5",   "Macro 6",   "Macro 7",
                                           "Macro 8"};
    const std::vector<std::string> destinations{
        "Pitch",           "Op A Level",         "Op B Level",      "Op C Level",         "Op D Level", "Op E Level",
        "Op F Level",      "Op A Pitch",         "Op B Pitch",      "Op C Pitch",         "Op D Pitch", "Op E Pitch",
        "Op F Pitch",      "Modulation Depth",   "Filter 1 Cutoff", "Filter 1 Resonance", "Filter 2 Cutoff",
        "Filter 2 Resonance", "Drive",           "Body Mix",        "Body Decay",         "Pan",        "Amp",
        "LFO 1 Rate",      "LFO 2 Rate",         "LFO 3 Rate",      "Envelope Time"};
    EXPECT_EQ(menuOf(twelve->source()), sources);
    EXPECT_EQ(menuOf(twelve->destination()), destinations);

    // A slot is dimmed by its source alone. A destination cannot serve as the sign, because 0 is a
    // real choice there: an unused slot already reads Pitch.
    for (int n = 1; n <= 16; ++n) EXPECT_EQ(modulation->slot(n)->opacity(), 0.55) << n;
    EXPECT_EQ(editor->control().display("lmod1.dest"), "Pitch");
    put(*editor, "lmod9.source", 2);
    EXPECT_EQ(modulation->slot(9)->opacity(), 1);
    EXPECT_EQ(modulation->slot(8)->opacity(), 0.55);
    // The same page object has to survive the change. Building it again on each write would lose
    // an open entry or a drag in progress.
    EXPECT_EQ(page<MavilModulationPage>(editor), modulation) << "the page follows without being built again";
    put(*editor, "lmod9.source", 0);
    EXPECT_EQ(modulation->slot(9)->opacity(), 0.55);

    // The first LFO has one row more than the others, the vibrato, whose key does not carry the
    // LFO's prefix. The row titled Phase edits the key lfo3.mode.
    const auto lfo1 = rowsOf(modulation->columns()[1]);
    ASSERT_EQ(lfo1.size(), 6u);
    EXPECT_EQ(lfo1.back()->title, "Vibrato");
    EXPECT_EQ(keyOf(lfo1.back()), "vibrato");
    EXPECT_EQ(rowsOf(modulation->columns()[2]).size(), 5u);
    const auto lfo3 = rowsOf(modulation->columns()[3]);
    ASSERT_EQ(lfo3.size(), 5u);
    EXPECT_EQ(lfo3[4]->title, "Phase");
    EXPECT_EQ(keyOf(lfo3[4]), "lfo3.mode");
    EXPECT_EQ(menuOf(static_cast<MavilChoice*>(lfo3[4]->content())), (std::vector<std::string>{"Per Note", "Free"}));
    std::vector<std::string> envelope;
    for (auto* row : rowsOf(modulation->columns()[5])) envelope.push_back(keyOf(row));
    EXPECT_EQ(envelope, (std::vector<std::string>{"menv2.attack", "menv2.decay", "menv2.sustain", "menv2.release"}));
    keep(*modulation, "mavil-modulation");

    for (const double z : {1.0, 1.5}) {
        MavilContext context(&editor->control(), nullptr, session.get());
        context.setZoom(z);
        MavilModulationPage scaled(context, nullptr, {});
        EXPECT_GE(scaled.columns()[0]->sizeHint().width(), int(640 * z));
        for (std::size_t i = 1; i < 6; ++i) EXPECT_GE(scaled.columns()[i]->sizeHint().width(), int(210 * z)) << i;
        scaled.resize(2000, 800);
        scaled.show();
        settle();
        // Slots 1 and 9 stand side by side, eight to a column, 18 apart. QRect::right() is the
        // last pixel inside the rectangle, one less than x + width, so the extra 1 is taken off to
        // get the true gap; bottom() below works the same way.
        EXPECT_EQ(scaled.slot(9)->x() - scaled.slot(1)->geometry().right() - 1, int(std::lround(18 * z)));
        EXPECT_EQ(scaled.slot(9)->y(), scaled.slot(1)->y());
        EXPECT_EQ(scaled.slot(2)->y() - scaled.slot(1)->geometry().bottom() - 1, int(std::lround(2 * z)));
    }
}

TEST_F(MavilPagesTest, BodyPageDimsAFilterThatIsOff) {
    auto* editor = open("Body & Filters");
    auto* body = page<MavilBodyPage>(editor);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(titlesOf(body->columns()), (std::vector<std::string>{"Body", "Filter 1", "Filter 2", "Routing"}));
    std::vector<std::string> keys;
    for (auto* row : rowsOf(body->filter(1))) keys.push_back(keyOf(row));
    EXPECT_EQ(keys, (std::vector<std::string>{"f1.type", "f1.cutoff", "f1.resonance", "f1.drive", "f1.keytrack", "f1.env",
                                              "f1.velocity"}));
    // Filter 1 is switched on explicitly so that the comparison does not depend on the device's
    // defaults. Type 0 is Off and gives 0.6; each other type tried here gives full opacity.
    put(*editor, "f1.type", 1);
    put(*editor, "f2.type", 0);
    EXPECT_EQ(editor->control().display("f2.type"), "Off");
    EXPECT_EQ(body->filterOpacity(2), 0.6);
    EXPECT_EQ(body->filterOpacity(1), 1);
    for (const double type : {1.0, 3.0, 6.0}) {
        put(*editor, "f2.type", type);
        EXPECT_EQ(body->filterOpacity(2), 1) << type;
    }
    // Row 1 of a filter column is the cutoff, following the key order checked above.
    auto* cutoff = static_cast<MavilField*>(rowsOf(body->filter(2))[1]->content());
    put(*editor, "f2.type", 0);
    const double before = read(*editor, "f2.cutoff");
    cutoff->nudge(+1);
    EXPECT_NE(read(*editor, "f2.cutoff"), before) << "a dimmed filter still edits";
    keep(*body, "mavil-body");

    StockControl bare(*session, synth, std::vector<StockRow>{});
    MavilContext context(&bare, nullptr, session.get());
    ParamWatch watch(context);
    MavilBodyPage missing(context, &watch);
    EXPECT_EQ(missing.filterOpacity(1), 0.6) << "a missing type reads 0";
    EXPECT_EQ(missing.filterOpacity(2), 0.6);
}

TEST_F(MavilPagesTest, EffectsAndVoicePagesBindTheirOwnKeys) {
    auto* editor = open("Effects");
    auto* effects = page<MavilEffectsPage>(editor);
    ASSERT_NE(effects, nullptr);
    EXPECT_EQ(titlesOf(effects->columns()), (std::vector<std::string>{"Ensemble · Glow", "Trails", "Halo", "Output"}));
    EXPECT_EQ(rowsOf(effects->columns()[1])[0]->title, "Mix");
    EXPECT_EQ(keyOf(rowsOf(effects->columns()[1])[0]), "fx.trails");
    EXPECT_EQ(keyOf(rowsOf(effects->columns()[2])[0]), "fx.halo");
    // Searches the whole page and finds a single choice, so the other controls of the effects are
    // fields or toggles. The count is asserted before the first element is used.
    const auto choices = effects->findChildren<MavilChoice*>();
    ASSERT_EQ(choices.size(), 1);
    EXPECT_EQ(choices[0]->key(), "fx.trailsnote");
    EXPECT_EQ(keyOf(rowsOf(effects->columns()[3])[1]), "volume");

    editor->tabs()[4]->click();
    auto* voice = page<MavilVoicePage>(editor);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(titlesOf(voice->columns()), (std::vector<std::string>{"Voice", "Expression", "Arpeggiator"}));
    const auto arp = rowsOf(voice->columns()[2]);
    ASSERT_EQ(arp.size(), 7u);
    auto* on = qobject_cast<MavilToggle*>(arp[0]->content());
    auto* latch = qobject_cast<MavilToggle*>(arp[6]->content());
    ASSERT_TRUE(on && latch);
    EXPECT_EQ(on->accessibleName(), "Arpeggiator on");
    // The host records written parameters under the definition's id and not its key, so the key is
    // translated first.
    const auto idOf = [&](const char* key) { return editor->control().definition(key)->id; };
    // The record is erased before each press. Exactly one entry afterwards means that a switch
    // writes its own parameter and does not touch another along the way.
    for (auto [toggle, key] : {std::pair{on, "arp.on"}, std::pair{latch, "arp.latch"}}) {
        host().parameterValues.erase(synth);
        toggle->press();
        ASSERT_EQ(host().parameterValues[synth].size(), 1u) << key;
        EXPECT_TRUE(host().parameterValues[synth].contains(idOf(key))) << key;
    }
    // Unlike a filter that is off, an arpeggiator that is off keeps its rows at full opacity.
    put(*editor, "arp.on", 0);
    for (auto* row : arp) EXPECT_EQ(mavilOpacity(*row->content()), 1) << row->title.toStdString();
    keep(*voice, "mavil-voice");

    StockControl bare(*session, synth, std::vector<StockRow>{});
    MavilContext context(&bare, nullptr, session.get());
    ParamWatch watch(context);
    MavilVoicePage missing(context, &watch);
    // The rows are built even though the control has no such parameter. The field then shows an
    // empty text and not a 0 that could be taken for a value.
    const auto rows = rowsOf(missing.columns()[0]);
    EXPECT_EQ(rows[0]->title, "Voices");
    EXPECT_TRUE(static_cast<MavilField*>(rows[0]->content())->valueText().isEmpty()) << "no parameter, no text";
}

// The page flows its columns by the width of the area it is put into, so each width gets its own
// area and page on the shared control. Order has to hold across the break: the column that wraps
// is the last one.
TEST_F(MavilPagesTest, PageColumnsWrapInOrderAtNarrowWidths) {
    StockControl control(*session, synth);
    MavilContext context(&control, nullptr, session.get());
    ParamWatch watch(context);
    struct Width { int width; bool oneRow; };
    for (const Width c : {Width{1100, true}, Width{520, false}}) {
        auto* area = show(new MavilPageArea, QSize(c.width, 400));
        auto* voice = new MavilVoicePage(context, &watch);
        area->setPage(voice);
        settle();
        const auto& columns = voice->columns();
        EXPECT_EQ(columns[0]->y(), 10) << "10 points above the first row";
        EXPECT_EQ(columns[1]->y(), columns[0]->y());
        EXPECT_LT(columns[0]->x(), columns[1]->x());
        if (c.oneRow) {
            EXPECT_EQ(columns[2]->y(), columns[0]->y());
            EXPECT_LT(columns[1]->x(), columns[2]->x());
        } else {
            // Voice and Expression fill the first row; the arpeggiator starts the next, 12 below.
            const int bottom = std::max(columns[0]->geometry().bottom(), columns[1]->geometry().bottom());
            // bottom() is the last pixel inside a column, so + 1 gives the first free one and 12
            // is the gap between rows. The taller of the first two columns decides where the next
            // row starts.
            EXPECT_EQ(columns[2]->geometry().topLeft(), QPoint(0, bottom + 1 + 12));
        }
        keep(*voice, QString("mavil-voice-%1").arg(c.width));
    }
}

TEST_F(MavilPagesTest, MacroStripTakesOneRowOrTwoAndCountsTargets) {
    auto* editor = open("Operators");
    MavilMacroStrip* strip = editor->macroStrip();
    ASSERT_NE(strip, nullptr);
    for (const double z : {1.0, 1.5}) {
        MavilContext context(&editor->control(), nullptr, session.get());
        context.setZoom(z);
        MavilMacroStrip scaled(context, nullptr, {}, {});
        // The strip fixes its own height from the width it is told, so the test passes the width
        // first and then resizes to the height that results.
        scaled.setAvailableWidth(1200 * z);
        scaled.resize(int(1200 * z), scaled.height());
        scaled.show();
        settle();
        EXPECT_TRUE(scaled.oneRow());
        EXPECT_EQ(scaled.height(), int(std::lround(58 * z)));
        EXPECT_EQ(scaled.item(7)->y(), 0);
        EXPECT_GT(scaled.item(7)->x(), scaled.item(6)->x());
        // One point below 1200 · z is enough to switch to two rows of four. The fifth item then
        // starts at the left edge, 50 · z down, and the strip grows from 58 · z to 100 · z.
        scaled.setAvailableWidth(1200 * z - 1);
        EXPECT_FALSE(scaled.oneRow());
        EXPECT_EQ(scaled.height(), int(std::lround(100 * z)));
        EXPECT_EQ(scaled.item(4)->geometry().topLeft(), QPoint(0, int(std::lround(50 * z))));
        EXPECT_EQ(scaled.item(3)->y(), 0);
    }

    for (int i = 0; i < 8; ++i) EXPECT_EQ(strip->item(i)->status(), "0% · unassigned") << i;
    EXPECT_EQ(strip->item(0)->name(), "Macro 1");
    put(*editor, "lmod1.source", 13);
    put(*editor, "lmod1.amount", -0.3);
    // The second slot gets a source but its amount is still 0, so the count stays at 1 until the
    // amount is written further down.
    put(*editor, "lmod2.source", 13);
    EXPECT_EQ(strip->item(0)->targets(), 1) << "counted when the slot changed, before any paint";
    EXPECT_EQ(strip->item(0)->status(), "0% · 1 target");
    put(*editor, "lmod3.source", 13);
    put(*editor, "lmod3.amount", 40);
    put(*editor, "lmod2.amount", 10);
    EXPECT_EQ(strip->item(0)->status(), "0% · 3 targets");
    EXPECT_EQ(strip->item(1)->status(), "0% · unassigned");
    // Writing the macro's own value must update the percentage and leave the count of targets as
    // it was.
    put(*editor, "macro1", 49.4);
    EXPECT_EQ(strip->item(0)->status(), "49% · 3 targets");
    put(*editor, "macro1", 60);
    EXPECT_EQ(strip->item(0)->status(), "60% · 3 targets");
    EXPECT_EQ(strip->item(0)->knob()->key(), "macro1");
    keep(*strip, "mavil-macros");
}

TEST_F(MavilPagesTest, RenamingAMacroSendsItUntrimmedAndKeepsItWithTheProject) {
    std::vector<std::string> sent;
    MavilChannel channel = MavilChannel::of(*session);
    // The original function is copied out before channel.message is replaced. The wrapper notes
    // the text and calls the copy; calling channel.message itself would make it call itself
    // without end.
    const auto forward = channel.message;
    channel.message = [&, forward](const std::string& id, const std::string& text) {
        sent.push_back(text);
        return forward(id, text);
    };
    preferences->set("mavil.page", std::string("Operators"));
    auto* editor = show(new Mavil2Editor(*session, synth, channel), QSize(1300, 880));
    MavilMacroStrip* strip = editor->macroStrip();
    MavilMacroItem* third = strip->item(2);
    // A double click counts when it lands on the name, so the position is taken from the item's
    // name rectangle and not guessed.
    const QPointF onName = third->nameRect().center();
    QMouseEvent twice(QEvent::MouseButtonDblClick, onName, third->mapToGlobal(onName), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(third, &twice);
    // renaming() gives an optional index. Macro 1 has index 0, and the optional still tells it
    // apart from no renaming at all.
    ASSERT_EQ(strip->renaming(), 2);
    ASSERT_NE(third->entry(), nullptr);
    EXPECT_EQ(third->entry()->text(), "Macro 3") << "the field starts with the name as shown";
    EXPECT_EQ(third->entry()->accessibleName(), "Macro name");

    // Messages sent while the editor was opening are cleared, so an empty list after Escape speaks
    // for Escape alone.
    sent.clear();
    third->entry()->setText("  Wobble  ");
    QTest::keyClick(third->entry(), Qt::Key_Escape);
    EXPECT_FALSE(strip->renaming());
    EXPECT_TRUE(sent.empty()) << "Escape sends nothing";
    EXPECT_EQ(third->name(), "Macro 3");

    // Leaving the field commits it, as every inline field does.
    strip->beginRename(0);
    strip->item(0)->entry()->setText("Wide");
    // Focus goes to a field elsewhere in the editor. The move of the focus is what commits the
    // name, so no key is sent here.
    editor->inspector()->findChild<MavilField*>()->setFocus(Qt::MouseFocusReason);
    settle();
    EXPECT_FALSE(strip->renaming());
    EXPECT_EQ(strip->item(0)->name(), "Wide");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), "macro.name 0 Wide");
    sent.clear();

    const std::size_t steps = session->history().size();
    strip->beginRename(2);
    third->entry()->setText("  Wobble  ");
    QTest::keyClick(third->entry(), Qt::Key_Return);
    settle();
    ASSERT_FALSE(sent.empty());
    // The index counts from 0 and is followed by one blank; the text comes after it as typed. The
    // three blanks are therefore the separator and the two leading ones of the name.
    EXPECT_EQ(sent.front(), "macro.name 2   Wobble  ");
    EXPECT_EQ(session->history().size(), steps + 1) << "the name is one step of the project";
    EXPECT_TRUE(labels(*session).back().ends_with(" Settings")) << labels(*session).back();
    EXPECT_EQ(third->name(), "  Wobble") << "the device keeps the name without its trailing blanks";
    EXPECT_EQ(third->knob()->label, "  Wobble");

    QTemporaryDir folder;
    const std::string path = folder.filePath("Named.quorl").toStdString();
    ASSERT_TRUE(session->write(path)) << noticeText();
    session->openNow(path);
    settle();
    // Closing the window destroys the first editor. The pointers editor, strip and third are dead
    // from here on, and the test goes on with reopened.
    window.reset();
    auto* reopened = show(new Mavil2Editor(*session, synth), QSize(1300, 880));
    EXPECT_EQ(reopened->macroStrip()->item(2)->name(), "  Wobble");

    // Return on an empty field is a commit and not a cancel: it stores the empty name, and that is
    // why undo has something to bring back.
    reopened->macroStrip()->beginRename(2);
    reopened->macroStrip()->item(2)->entry()->setText("");
    QTest::keyClick(reopened->macroStrip()->item(2)->entry(), Qt::Key_Return);
    settle();
    EXPECT_EQ(reopened->macroStrip()->item(2)->name(), "Macro 3") << "an empty name shows the fallback again";
    session->undo();
    settle();
    EXPECT_EQ(reopened->macroStrip()->item(2)->name(), "  Wobble") << "undo brings the stored name back";

    // An editor closed while a name is open sends nothing and commits nothing.
    reopened->macroStrip()->beginRename(4);
    reopened->macroStrip()->item(4)->entry()->setText("Gone");
    // The history is measured before the window goes, since closing moves the focus out of the
    // entry and that would normally commit. The device is asked for its names as well, in case a
    // message were sent without a history step.
    const std::size_t before = session->history().size();
    window.reset();
    settle();
    EXPECT_EQ(session->history().size(), before);
    EXPECT_EQ(session->engine().stockMessage(synth, "macro.names").find("Gone"), std::string::npos);
}

TEST_F(MavilPagesTest, SwitchesRoundHalvesAwayFromZeroOnEveryPage) {
    using Scale = StockRow::Scale;
    // A device description of its own, without a live model: values are read as given.
    std::vector<StockRow> table;
    // Each definition needs an id of its own, so the loop counts up. The pairs put 0.4 and 0.5
    // next to each other for each kind of switch, the two sides of the rounding step.
    std::uint32_t id = 1;
    for (const auto& [key, value] : std::vector<std::pair<std::string, double>>{
             {"op.a.on", 0.5}, {"op.b.on", 0.4}, {"op.a.fixed", 0.4}, {"op.b.fixed", 0.5}, {"f1.type", 0.4},
             {"f2.type", 0.5}, {"lmod1.source", 0.4}, {"lmod2.source", 0.5}})
        table.push_back(definition(key, id++, Scale::linear, 0, 1, value, key));
    StockControl control(*session, "described", table);
    MavilContext context(&control, nullptr, session.get());
    ParamWatch watch(context);
    int selected = 0;
    MavilSelection selection(selected);

    MavilOperatorsPage operators(context, &watch, selection);
    // All of these switches have to round in the same way. If one compared with 0 instead, 0.4
    // would count as on there and off elsewhere, and two pages would disagree about the same
    // device.
    EXPECT_EQ(operators.columnOpacity(0), 1) << "0.5 is on";
    EXPECT_EQ(operators.columnOpacity(1), 0.4) << "0.4 is off";
    MavilInspector inspector(context, &watch, selection, 1);
    EXPECT_FALSE(inspector.fixedShown());
    // Operator B has its fixed value at 0.5, so changing the selection alone must turn the ratio
    // row into the frequency row.
    selection.set(1);
    EXPECT_TRUE(inspector.fixedShown());
    EXPECT_EQ(inspector.rows()[1]->title, "Frequency");
    MavilBodyPage body(context, &watch);
    EXPECT_EQ(body.filterOpacity(1), 0.6);
    EXPECT_EQ(body.filterOpacity(2), 1);
    MavilModulationPage modulation(context, &watch, {});
    // The source of a slot is a choice and not a switch, but the same rounding applies: 0.4 is
    // None and dims the slot, 0.5 is the first source.
    EXPECT_EQ(modulation.slot(1)->opacity(), 0.55);
    EXPECT_EQ(modulation.slot(2)->opacity(), 1);
}
