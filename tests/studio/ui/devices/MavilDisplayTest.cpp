/*
 * Drives the display row of the synthesiser editor with made-up mouse and wheel events and checks
 * what reaches the device, the model and the project history. The fixture listens in two places:
 * `sent` keeps the text commands that pass the recording channel, `writes` the parameter changes
 * the host reports for this synthesiser. A test picks a view by preference, opens the editor,
 * which empties both records, makes a gesture and compares. A call to settle() stands between a
 * gesture and the check on the history step it makes. Written values are normalised, while set()
 * takes plain ones.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "studio/model/seams/Preferences.h"
#include "studio/ui/devices/kit/StockControl.h"
#include "studio/ui/devices/mavil/EnvelopeEditorView.h"
#include "studio/ui/devices/mavil/ExplorePadView.h"
#include "studio/ui/devices/mavil/Mavil2Editor.h"
#include "studio/ui/devices/mavil/MavilDisplay.h"
#include "studio/ui/devices/mavil/live/MavilLive.h"
#include "studio/ui/devices/mavil/MavilLook.h"
#include "studio/ui/devices/mavil/pages/MavilOperatorsPage.h"
#include "studio/ui/devices/mavil/VardelGraphView.h"
#include "tests/studio/ui/devices/DevicesFixture.h"

using namespace quorl::studio;

namespace {

// Whether a pixel within one of `at` is mostly `colour` (a 1.5-point antialiased edge covers
// no pixel whole).
bool near(const QImage& picture, QPointF at, const QColor& colour) {
    // The search covers the 3 × 3 pixels around the truncated point, so `at` is in image pixels
    // and has to lie at least one pixel inside the picture. All three channels must be within 60
    // at the same pixel; a match in red alone does not count.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QColor c = picture.pixelColor(int(at.x()) + dx, int(at.y()) + dy);
            if (std::abs(c.red() - colour.red()) < 60 && std::abs(c.green() - colour.green()) < 60 &&
                std::abs(c.blue() - colour.blue()) < 60)
                return true;
        }
    return false;
}

} // namespace

// The display row of the synthesiser editor on the real device (null audio device, virtual
// time): a recording channel hears the commands, a spy on the host hears every parameter write.
class MavilDisplayTest : public DevicesFixture {
protected:
    MavilDisplayTest() {
        synth = device("stock:instrument:mavil");
        liveModel(synth);
        control = std::make_unique<StockControl>(*session, synth);
        // The spy wraps whatever handler the host already had and passes each change on, so the
        // chain below it keeps working while the test listens.
        const auto previous = host().onParameterChange;
        host().onParameterChange = [this, previous](const std::string& id, std::uint64_t address, double value) {
            if (id == synth) writes.emplace_back(address, value);
            if (previous) previous(id, address, value);
        };
    }
    // The spy captures `this` and appends to `writes`, so it is taken off the host before the
    // members go; the host belongs to the base fixture and outlives them.
    ~MavilDisplayTest() override { host().onParameterChange = nullptr; }

    // Sends to the real device and records; the frame comes from `frame` when one is set.
    MavilChannel recording() {
        // Starts from the session's own channel and replaces two of its functions. A command is
        // recorded first and then answered by the real device, so `sent` holds the order in which
        // the editor spoke even when the answer is empty.
        MavilChannel channel = MavilChannel::of(*session);
        const auto real = channel.message;
        channel.message = [this, real](const std::string& id, const std::string& text) {
            sent.push_back(text);
            return real(id, text);
        };
        channel.visualize = [this](const std::string&, std::vector<float>& into) -> std::size_t {
            // Copies no more than the shorter of the two buffers and reports that number. With
            // `frame` empty it reports 0, and a frame of 3089 values reports 3089, which lets a
            // test offer a frame that is one value short.
            const std::size_t n = std::min(frame.size(), into.size());
            std::copy(frame.begin(), frame.begin() + std::ptrdiff_t(n), into.begin());
            return n;
        };
        return channel;
    }
    Mavil2Editor* open(QSize size = QSize(1100, 760)) {
        editor = show(new Mavil2Editor(*session, synth, recording()), size);
        // In manual mode the tests call tick() themselves, so the number of frames a view has seen
        // is exact.
        editor->ticker().setManual(true);
        // Opening makes the editor read the device. Both records are emptied after that, so index
        // 0 of `sent` is the first command of the test's own gesture.
        sent.clear();
        writes.clear();
        return editor;
    }
    std::uint64_t id(const std::string& key) const { return control->definition(key)->id; }
    // The model value written last for a key, if any.
    std::optional<double> written(const std::string& key) const {
        // Reads the values the model holds for the synthesiser, in normalised form: pm.d.b at a
        // plain 50 comes back as 0.5. The result is empty when the key has no value there, so a
        // test that dereferences it relies on an earlier write.
        const auto& values = session->plugins().parameterValues;
        const auto found = values.find(synth);
        if (found == values.end() || !found->second.contains(id(key))) return std::nullopt;
        return found->second.at(id(key));
    }
    void set(const std::string& key, double plain) {
        // Takes a plain value, such as 40 for 40%, and clears `writes` after settling, so that
        // preparing a patch does not show up among the writes of the gesture under test. `sent` is
        // left as it is.
        control->set({{key, plain}});
        settle();
        writes.clear();
    }
    static void mouse(QWidget* target, QEvent::Type type, QPointF at, Qt::KeyboardModifiers modifiers = {}) {
        // The button is the left one throughout. A release reports no button as held, the way Qt
        // delivers it, while a press and a move report the left one.
        QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(target, &event);
    }
    static void drag(QWidget* target, QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = {}) {
        mouse(target, QEvent::MouseButtonPress, from, modifiers);
        // The extra move at the midpoint gives the widget a position that is not the final one, so
        // a handler that acted on each move would be caught by tests that expect a single write or
        // command.
        mouse(target, QEvent::MouseMove, (from + to) / 2, modifiers);
        mouse(target, QEvent::MouseMove, to, modifiers);
        mouse(target, QEvent::MouseButtonRelease, to, modifiers);
    }
    static bool wheel(QWidget* target, QPointF at, QPoint pixels, QPoint angle) {
        QWheelEvent event(at, target->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        // Qt creates events as accepted. Clearing the flag first makes a true result mean that a
        // receiver really took the wheel, and false that it was passed on.
        event.setAccepted(false);
        QCoreApplication::sendEvent(target, &event);
        return event.isAccepted();
    }
    std::size_t count(const std::string& prefix) const {
        // rfind with a start of 0 can match at the front alone, which makes it a prefix test:
        // "explore " counts the moves of the pad but not "explore.roll".
        return std::size_t(std::count_if(sent.begin(), sent.end(), [&](const std::string& t) { return t.rfind(prefix, 0) == 0; }));
    }
    void view(const std::string& name) {
        // The view is kept as a preference, so it can be chosen before the editor exists; the
        // tests call this ahead of open().
        session->preferences().set("mavil.view", name);
        settle();
    }

    std::string synth;
    std::unique_ptr<StockControl> control;
    Mavil2Editor* editor = nullptr;
    std::vector<std::string> sent;
    // Address and normalised value of each change to this synthesiser, in the order they arrived;
    // changes to other devices are left out.
    std::vector<std::pair<std::uint64_t, double>> writes;
    std::vector<float> frame;
};

TEST_F(MavilDisplayTest, GraphGesturesBecomeOneWriteEach) {
    view("Vardel");
    open();
    VardelGraphView* graph = editor->display()->graph();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->describe().toStdString(), "Vardel: operator A selected. A to the output 100%");

    // B onto D: pm.d.b = 50 and op.b.on = 1 in that order, nothing else.
    drag(graph, graph->center(1), graph->center(3));
    using Write = std::pair<std::uint64_t, double>;
    EXPECT_EQ(writes, (std::vector<Write>{{id("pm.d.b"), 0.5}, {id("op.b.on"), 1}}));
    settle();
    // The first index is the operator that receives, the second the one that modulates: pm[3][1]
    // is B into D, the same order as in the key pm.d.b.
    EXPECT_EQ(graph->patch().pm[3][1], 0.5) << "the next patch comes from the device";
    writes.clear();
    drag(graph, graph->center(1), graph->center(3));
    EXPECT_TRUE(writes.empty()) << "a cable that exists is not drawn again";
    EXPECT_EQ(graph->patch().selected, 1) << "the press selected B";
    EXPECT_EQ(editor->selected, 1);

    // C onto OUT when its output is 0 sets it to 100.
    drag(graph, graph->center(2), graph->outRect().center());
    EXPECT_EQ(writes, (std::vector<Write>{{id("op.c.out"), 1}}));
    writes.clear();

    // The wheel over A's output cable: pixels × 0.004, notches × 0.04; off a cable it passes on.
    const auto [s, e] = graph->edge(0, 6);
    const QPointF onCable = mavil::cablePoint(s, e, 0.5);
    // The event carries both distances, and the pixels win: 50 × 0.004 takes 0.2 off 1.0 and
    // leaves 0.8. Had the notch counted, the result would be 0.96.
    EXPECT_TRUE(wheel(graph, onCable, QPoint(0, -50), QPoint(0, -120)));
    EXPECT_NEAR(*written("op.a.out"), 0.8, 1e-9);
    settle();
    // Without pixels the angle counts. One notch is 120, so 0.04 comes off the 0.8 the last step
    // left, giving 0.76.
    EXPECT_TRUE(wheel(graph, onCable, QPoint(), QPoint(0, -120)));
    EXPECT_NEAR(*written("op.a.out"), 0.76, 1e-9);
    settle();
    EXPECT_FALSE(wheel(graph, QPointF(5, 5), QPoint(), QPoint(0, 120)));

    // Alt-click on the cable cuts it; Alt-click on empty space does nothing.
    writes.clear();
    mouse(graph, QEvent::MouseButtonPress, onCable, Qt::AltModifier);
    mouse(graph, QEvent::MouseButtonRelease, onCable, Qt::AltModifier);
    EXPECT_EQ(writes, (std::vector<Write>{{id("op.a.out"), 0}}));
    settle();
    writes.clear();
    mouse(graph, QEvent::MouseButtonPress, QPointF(3, 3), Qt::AltModifier);
    mouse(graph, QEvent::MouseButtonRelease, QPointF(3, 3), Qt::AltModifier);
    EXPECT_TRUE(writes.empty());

    // A double-click toggles a node whose value rounds to 0.
    set("op.d.on", 0);
    const QPointF d = graph->center(3);
    // Qt reports a double-click as press, release, double-click, release. The whole sequence is
    // sent because the first click must write nothing by itself; the check accepts one write in
    // total.
    mouse(graph, QEvent::MouseButtonPress, d);
    mouse(graph, QEvent::MouseButtonRelease, d);
    mouse(graph, QEvent::MouseButtonDblClick, d);
    mouse(graph, QEvent::MouseButtonRelease, d);
    EXPECT_EQ(writes, (std::vector<Write>{{id("op.d.on"), 1}}));
}

TEST_F(MavilDisplayTest, NodeMovesAndMenusSendTheirCommandsAndCommit) {
    view("Vardel");
    open();
    VardelGraphView* graph = editor->display()->graph();
    const std::size_t steps = session->history().size();
    const QPointF from = graph->center(4);
    const QPointF to = from + QPointF(0, -40);
    drag(graph, from, to);
    // The press is on the node's centre, so the node's new place is the drop point itself, turned
    // into the fractions of the view that the command carries.
    const QPointF expected = graph->geometry().fractions(to);
    ASSERT_FALSE(sent.empty());
    // The first command already names the final place. The move at the midpoint, 20 points up,
    // therefore sent nothing, and the layout goes out once at the end of the drag.
    EXPECT_EQ(sent.front(), "layout 4 " + mavil::coordinate(expected.x()) + " " + mavil::coordinate(expected.y()));
    EXPECT_EQ(sent.at(1), "layout.get") << "then the refresh reads the device back";
    settle();
    EXPECT_EQ(session->history().size(), steps + 1) << "one step per move";
    EXPECT_NEAR(editor->state().layout[4].y(), expected.y(), 1e-6) << "the node keeps what the device reports";

    // The node's menu, built apart from showing it; its items trigger by hand.
    std::unique_ptr<QMenu> menu(graph->menuFor(graph->center(0)));
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (QAction* action : menu->actions()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Turn A Off", "Disconnect from the Output", "Remove Its Modulation"}));
    writes.clear();
    menu->actions().at(1)->trigger();
    EXPECT_EQ(writes, (std::vector<std::pair<std::uint64_t, double>>{{id("op.a.out"), 0}}));
    EXPECT_EQ(graph->menuFor(QPointF(2, 2)), nullptr) << "no menu off the nodes";

    set("pm.a.b", 40);
    set("pm.b.a", 30);
    set("pm.a.a", 20);
    // The menu is built again after the three amounts are set. B into A, A into B and A into
    // itself are all non-zero now, and the third item has to clear both directions and the
    // feedback.
    std::unique_ptr<QMenu> again(graph->menuFor(graph->center(0)));
    writes.clear();
    again->actions().at(2)->trigger();
    EXPECT_EQ(*written("pm.a.b"), 0);
    EXPECT_EQ(*written("pm.b.a"), 0);
    EXPECT_EQ(*written("pm.a.a"), 0);
}

TEST_F(MavilDisplayTest, AnExploreDragSendsEveryMoveAndCommitsOnce) {
    view("Vardel");
    open();
    ExplorePadView* pad = editor->display()->pad();
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->width(), pad->height()) << "the pad is kept square";
    const std::size_t steps = session->history().size();
    const int moves = 5;
    mouse(pad, QEvent::MouseButtonPress, QPointF(10, 10));
    // The moves run from (18, 14) to (50, 30), inside the pad. With the press and the release they
    // make 5 + 2 = 7 commands, so the release is at index 6, which is moves + 1.
    for (int i = 1; i <= moves; ++i) mouse(pad, QEvent::MouseMove, QPointF(10 + 8 * i, 10 + 4 * i));
    EXPECT_EQ(session->history().size(), steps) << "nothing commits mid-gesture";
    mouse(pad, QEvent::MouseButtonRelease, QPointF(-20, 500));
    EXPECT_EQ(count("explore "), std::size_t(moves + 2));
    EXPECT_EQ(sent.at(std::size_t(moves + 1)), "explore 0.0 1.0") << "the release clamps to the pad";
    settle();
    EXPECT_EQ(session->history().size(), steps + 1);
    EXPECT_EQ(editor->state().explore, QPointF(0, 1));

    // A gesture the pointer never finishes (the view hides) still ends and commits.
    sent.clear();
    mouse(pad, QEvent::MouseButtonPress, QPointF(20, 20));
    // Hiding takes the place of the release. The press sent one command and the end of the gesture
    // a second, so the count is 2 and the history gets its step all the same.
    pad->hide();
    EXPECT_EQ(count("explore "), 2u);
    settle();
    EXPECT_EQ(session->history().size(), steps + 2);
}

TEST_F(MavilDisplayTest, ExploreColumnRollKeepAndMorphText) {
    view("Vardel");
    open();
    MavilDisplay* display = editor->display();
    EXPECT_FALSE(display->morphText()->isVisible()) << "pad 212 at 1100 × 760";
    display->rollButton()->click();
    EXPECT_EQ(sent.at(0), "explore.roll");
    EXPECT_EQ(sent.at(1), "layout.get");
    sent.clear();
    std::unique_ptr<QMenu> keep(display->keepMenu());
    ASSERT_EQ(keep->actions().size(), 4);
    EXPECT_EQ(keep->actions().at(0)->text().toStdString(), "Keep as " + editor->state().cornerNames[0]);
    // The item's position is the corner number in the command, counted from 0: the third item
    // keeps corner 2.
    keep->actions().at(2)->trigger();
    EXPECT_EQ(sent.at(0), "explore.keep 2");
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(display->keepButton());
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->text(QAccessible::Name), "Keep as a corner");
    EXPECT_EQ(spoken->childCount(), 4);
    EXPECT_EQ(display->rollButton()->accessibleName(), "Roll new corner sounds");

    // The extra height lets the pad grow from 212 to 300 points at an unchanged width, and the
    // morph text appears along with it.
    window->resize(1100, 1400);
    editor->resize(1100, 1400);
    settle();
    EXPECT_DOUBLE_EQ(editor->layout().pad, 300);
    EXPECT_TRUE(display->morphText()->isVisible());
}

TEST_F(MavilDisplayTest, EnvelopeHandlesWriteTimesLevelsCurvesAndTheRelease) {
    view("Envelope");
    set("op.a.env.release", 300);
    set("op.a.env.2.level", 20);
    open(QSize(1650, 1140)); // z = 1.5
    EnvelopeEditorView* envelope = editor->display()->envelopeView();
    ASSERT_NE(envelope, nullptr);
    const double z = editor->zoom();
    EXPECT_DOUBLE_EQ(z, 1.5);
    // A copy of the handle positions from before the first drag. It still serves the level drag
    // below, since changing the release leaves points[2] usable; after the level has moved, the
    // layout is asked for afresh.
    const auto l = envelope->layout();
    drag(envelope, l.releaseEnd, l.releaseEnd - QPointF(60 * z, 0));
    const auto* release = control->definition("op.a.env.release");
    // The model holds normalised values, so the expected 600 ms goes through the parameter's own
    // scale before comparing.
    EXPECT_NEAR(*written("op.a.env.release"), release->normalized(600), 1e-9) << "60 · z to the left doubles 300 ms";

    // Stage index 1 up to 0.8; with Alt its curve instead.
    writes.clear();
    const QPointF corner = l.points[2];
    // The level starts at 0.2 and the plot's height stands for the full range, so 0.6 of the
    // height upwards ends at 0.8.
    drag(envelope, corner, corner - QPointF(0, 0.6 * l.plot.height()));
    EXPECT_NEAR(*written("op.a.env.2.level"), 0.8, 1e-9);
    settle();
    writes.clear();
    set("op.a.env.2.curve", -20);
    // The distance is multiplied by the zoom, so at 1.5 the pointer travels 75 points for a change
    // of 50: the curve goes from -20 to 30. Alt chooses the curve over the level.
    drag(envelope, envelope->layout().points[2], envelope->layout().points[2] + QPointF(0, -50 * z), Qt::AltModifier);
    ASSERT_TRUE(written("op.a.env.2.curve"));
    EXPECT_NEAR(*written("op.a.env.2.curve"), control->definition("op.a.env.2.curve")->normalized(30), 1e-9)
        << "50 · z up adds half the curve's range";
    EXPECT_FALSE(envelope->dragging());
    EXPECT_EQ(envelope->label().toStdString(), "Envelope of operator A: 2 stages");
}

TEST_F(MavilDisplayTest, TabsStoreTheViewAndAnUnknownOneShowsTheGraph) {
    view("Graph");
    open();
    MavilDisplay* display = editor->display();
    EXPECT_NE(display->graph(), nullptr);
    // "Graph" is not the name of a tab, so none is checked, although the graph is what the display
    // falls back to.
    for (MavilTab* tab : display->tabs()) EXPECT_FALSE(tab->isChecked()) << tab->name.toStdString();
    display->tabs().at(2)->click();
    EXPECT_EQ(session->preferences().text("mavil.view"), "Spectrum");
    EXPECT_EQ(display->graph(), nullptr) << "the previous view is dropped";
    EXPECT_TRUE(display->tabs().at(2)->isChecked());
    QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(display->tabs().at(2));
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->role(), QAccessible::PageTab);
    EXPECT_TRUE(tab->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(display->tabs().at(0))->state().selected);
    EXPECT_EQ(display->hint().toStdString(), "harmonics over time \u00B7 newest in front");
    EXPECT_TRUE(sent.empty()) << "switching views sends nothing";
    set("op.a.env.stages", 4);
    display->tabs().at(1)->click();
    EXPECT_EQ(display->hint().toStdString(), "Op A \u00B7 4 stages \u00B7 drag a point, Alt for its curve");
}

TEST_F(MavilDisplayTest, LiveViewsTickFromTheFrameOnlyWhileShown) {
    view("Scope");
    open();
    MavilTicker& ticker = editor->ticker();
    MavilLiveView* scope = editor->display()->view();
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(ticker.views(), 2u) << "the scope and the header's readouts";
    // One value short of the size the live views accept. The channel reports 3089, and the tick
    // passes without the scope taking it.
    frame.assign(3089, 0.25f);
    ticker.tick();
    EXPECT_FALSE(scope->hasFrame()) << "a frame counts only at exactly 3090";
    frame.assign(3090, 0.25f);
    ticker.tick();
    EXPECT_TRUE(scope->hasFrame());
    editor->display()->tabs().at(2)->click();
    EXPECT_EQ(ticker.views(), 2u) << "the scope left with its view, the spectrum joined";
    // The cast is unchecked and holds because the tab at index 2, clicked just above, is the
    // spectrum.
    auto* spectrum = static_cast<MavilSpectrumView*>(editor->display()->view());
    // Two ticks leave the spectrum empty and the third adds its first row, so it thins the frames
    // out by three.
    ticker.tick();
    ticker.tick();
    EXPECT_EQ(spectrum->filled(), 0u);
    ticker.tick();
    EXPECT_EQ(spectrum->filled(), 1u) << "every third frame";
    window->hide();
    settle();
    EXPECT_EQ(ticker.views(), 0u);
}

TEST_F(MavilDisplayTest, EndToEndAPatchSettlesIntoOneStep) {
    view("Vardel");
    // This editor uses the session's own channel and not the recording one, and the fixture's
    // `editor` stays null, so the test goes through `real`.
    auto* real = show(new Mavil2Editor(*session, synth), QSize(1100, 760));
    VardelGraphView* graph = real->display()->graph();
    settle();
    const std::size_t steps = session->history().size();
    drag(graph, graph->center(1), graph->center(3));
    settle();
    EXPECT_NEAR(control->value("pm.d.b"), 50, 1e-9);
    EXPECT_EQ(control->value("op.b.on"), 1);
    // The timers are virtual, so this second passes at once. The two writes of the drag, pm.d.b
    // and op.b.on, have to be merged into a single history step by then.
    timers.advance(std::chrono::milliseconds(1000));
    settle();
    ASSERT_EQ(session->history().size(), steps + 1);
    const auto head = std::find_if(session->history().begin(), session->history().end(),
                                   [](const HistoryEntry& entry) { return entry.isHead; });
    ASSERT_NE(head, session->history().end());
    EXPECT_EQ(head->label, StockEditorBase::deviceName("stock:instrument:mavil").toStdString() + " Settings");
}

TEST_F(MavilDisplayTest, GrabsShowTheSelectedRingAndTheOutputBox) {
    view("Vardel");
    set("op.a.level", 100);
    open();
    VardelGraphView* graph = editor->display()->graph();
    const QImage picture = graph->grab().toImage();
    // The grab is in device pixels while the graph's geometry is in points, so positions are
    // multiplied by this ratio before a pixel is read.
    const double dpr = picture.devicePixelRatio();
    // The level ring of selected A starts at the upper left (135° on screen), in the accent.
    const mavil::VardelGeometry g = graph->geometry();
    const QPointF a = graph->center(0);
    const double ring = g.radius() + 4 * editor->zoom();
    // Just past the start, on the way down the left side.
    const double angle = 150 * M_PI / 180;
    // Screen y grows downwards, so the sine is subtracted. At 150° the point lies 0.87 of the ring
    // to the left and 0.5 above the centre, 15° past the start.
    const QPointF start = a + QPointF(ring * std::cos(angle), -ring * std::sin(angle));
    EXPECT_TRUE(near(picture, start * dpr, MavilLook::accent()));
    EXPECT_FALSE(near(picture, (a + QPointF(0, -ring)) * dpr, MavilLook::accent()))
        << "the ring is open at the top";
    const QRectF box = graph->outRect();
    EXPECT_TRUE(near(picture, QPointF(box.center().x(), box.top()) * dpr, MavilLook::motion()));
    EXPECT_EQ(picture.pixelColor(2, 2).rgb(), MavilLook::well().rgb());
    EXPECT_EQ(graph->accessibleName().toStdString(), "Vardel: operator A selected. A to the output 100%");
    if (const char* folder = std::getenv("QUORL_TEST_ARTEFACTS"))
        editor->grab().save(QDir(folder).filePath("mavil-display.png"));
}

// One selected operator across the editor: the graph's choice reaches the pages and the
// inspector through the editor's selection, and theirs reaches the graph.
TEST_F(MavilDisplayTest, TheGraphAndThePagesShareTheSelectedOperator) {
    view("Vardel");
    open();
    std::vector<int> told;
    QObject::connect(&editor->selection(), &MavilSelection::changed, [&](int index) { told.push_back(index); });
    // The list must equal {3} exactly, so choosing an operator on the display announces it once
    // and not again on the way back.
    editor->display()->selectOperator(3);
    EXPECT_EQ(told, std::vector<int>{3}) << "the pages and the inspector are told";
    editor->selection().set(1);
    // Compares the beginning alone, because the rest of the description lists cables and depends
    // on the patch.
    EXPECT_EQ(editor->display()->graph()->describe().toStdString().rfind("Vardel: operator B selected", 0), 0u)
        << editor->display()->graph()->describe().toStdString();
}
