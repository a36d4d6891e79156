// The host window offscreen, in this process, over a fake plug-in whose editor is a Qt widget
// opened through the same ControllablePlugin calls a real one gets: placement, showing and
// hiding, activation, the pop-ups, both directions of resizing, keys, and the self-checks.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QSizeGrip>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/platform/plugins/remote/RemoteProtocol.h"
#include "pluginhost/HostWindow.h"
#include "pluginhost/WindowChecks.h"
#include "studio/model/input/KeyCodes.h"
#include "tests/pluginhost/HostTestSupport.h"

namespace quorl::pluginhost {
namespace {

namespace remote = platform::remote;
namespace keys = studio::KeyCodes;
using remote::Message;

// One widgets application for the whole program, off-screen unless the run names a platform;
// ended after the last test, so Qt and the font library free what they hold.
class WidgetsApplication final : public ::testing::Environment {
public:
    // The 0 tells setenv to leave an existing value alone, so a platform named by the run wins. It
    // has to come before the QApplication is built, because that is when Qt picks its platform.
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { application_.reset(); }

private:
    // QApplication takes argc by reference and goes on using argv, so both must live as long as it
    // does. Declared before application_, they are also destroyed after it.
    int argc_ = 1;
    char name_[32] = "quorl_pluginhost_window_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};
// Runs during static initialisation, so the environment is registered before the tests start.
// googletest takes ownership of the object and deletes it; nothing here may do so.
[[maybe_unused]] const auto* registered = ::testing::AddGlobalTestEnvironment(new WidgetsApplication);

// A plug-in's editor that takes plain typing and nothing with Ctrl, Alt or Meta.
class FakeEditorView : public QWidget {
public:
    using QWidget::QWidget;
    // The Qt key codes of the presses the editor accepted. Empty means that the window kept the
    // key or that the editor refused it.
    std::vector<int> typed;

protected:
    // Shift is not in the mask, so shifted typing still counts as typing.
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0) {
            // An ignored key event is offered by Qt to the parent widget. That is the way a
            // shortcut the editor doesn't want gets back to the host window.
            event->ignore();
            return;
        }
        typed.push_back(event->key());
    }
};

// Widths in steps of 10, at least 120 × 80: a constraint that shows whether it was applied.
class FakeEditorPlugin final : public platform::ControllablePlugin {
public:
    // Both switches are set by WindowFixture before it builds the window, so the window sees the
    // wanted kind of editor from the start.
    bool editor = true;
    bool resizable = true;
    std::uint32_t openWidth = 480, openHeight = 320;
    // Counts calls of openEditor, a failed one included, because it is raised before the parent is
    // looked up.
    int opened = 0;
    // Owned by the container it is opened in, through Qt's parent and child rule. Null until
    // openEditor has found its parent.
    FakeEditorView* view = nullptr;
    // The sizes handed to the plug-in by setEditorSize, in order. Sizes the plug-in chose itself
    // are not recorded here, which lets a test tell the two directions of resizing apart.
    std::vector<QSize> editorSizes;
    ResizeHandler handler = nullptr;
    void* context = nullptr;

    // Plays a plug-in that changes its own size: its view takes the size first, then the host is
    // told. The handler is called without a null check, so a test must have let the window install
    // one first.
    void askForSize(std::uint32_t width, std::uint32_t height) {
        if (view != nullptr) view->resize(static_cast<int>(width), static_cast<int>(height));
        handler(context, width, height);
    }

    // From here to loadPreset the answers are those of a plug-in with no parameters, state or
    // presets; the tests are about the editor calls below.
    const std::vector<Parameter>& parameters() const override { return none_; }
    double normalized(std::uint32_t) const override { return 0.0; }
    void setNormalized(std::uint32_t, double) override {}
    std::string display(std::uint32_t, double) const override { return {}; }
    bool toPlain(std::uint32_t, double, double&) const override { return false; }
    bool fromPlain(std::uint32_t, double, double&) const override { return false; }
    std::vector<Change> takeChanges() override { return {}; }
    std::uint32_t takeRestartFlags() override { return 0; }
    bool state(std::vector<std::uint8_t>&) const override { return false; }
    bool setState(const std::uint8_t*, std::size_t) override { return false; }
    std::vector<Preset> presets() const override { return {}; }
    bool loadPreset(std::size_t) override { return false; }
    bool hasEditor() const override { return editor; }
    // The parent arrives as a native window id in a pointer. QWidget::find turns it back into the
    // widget, which works because window and plug-in share one process. Without a match it returns
    // false and leaves width and height as they were; otherwise they report the size the view
    // opened with.
    bool openEditor(void* parent, std::uint32_t& width, std::uint32_t& height) override {
        ++opened;
        QWidget* container = QWidget::find(static_cast<WId>(reinterpret_cast<std::uintptr_t>(parent)));
        if (container == nullptr) return false;
        view = new FakeEditorView(container);
        view->setFocusPolicy(Qt::StrongFocus);
        view->resize(static_cast<int>(openWidth), static_cast<int>(openHeight));
        // A child made after its parent was shown stays hidden until it is shown itself.
        view->show();
        width = openWidth;
        height = openHeight;
        return true;
    }
    // Nothing to free: the view goes with its container.
    void closeEditor() override {}
    void setResizeHandler(ResizeHandler h, void* c) override {
        handler = h;
        context = c;
    }
    bool editorResizable() const override { return resizable; }
    // The width is rounded down to a step of 10 and then raised to the minimum: 605 becomes 600,
    // and 50 becomes 120. The height has no step, so 400 stays 400 and 30 becomes 80.
    void constrainEditorSize(std::uint32_t& width, std::uint32_t& height) override {
        width = std::max<std::uint32_t>(120, width - width % 10);
        height = std::max<std::uint32_t>(80, height);
    }
    // Records the size without touching the view. When a test finds the view at the new size after
    // a user resize, the resizing was done outside this class.
    void setEditorSize(std::uint32_t width, std::uint32_t height) override {
        editorSizes.emplace_back(static_cast<int>(width), static_cast<int>(height));
    }

private:
    // parameters() returns a reference, so the empty list needs a home that outlives the call.
    std::vector<Parameter> none_;
};

struct Sent {
    Message message;
    std::vector<std::uint8_t> payload;
};

// Reads a payload as 32-bit words in a row. One to three bytes left at the end are dropped, so a
// 9-byte payload gives two words. Signed numbers come out as their unsigned bit pattern.
std::vector<std::uint32_t> words(const std::vector<std::uint8_t>& payload) {
    remote::Reader r(payload);
    std::vector<std::uint32_t> out;
    while (r.remaining() >= 4) out.push_back(r.u32());
    return out;
}

// A window over the fake plug-in, its settings in a folder of its own; every message it sends
// is kept in order.
struct WindowFixture {
    explicit WindowFixture(bool editor = true, bool resizable = true, std::string format = "clap") {
        // Set before the window is built, so that no settings are read from or written to the
        // user's own folder. The next fixture overwrites the value with its own folder.
        setenv("XDG_CONFIG_HOME", scratch.path.c_str(), 1);
        plugin.editor = editor;
        plugin.resizable = resizable;
        // The key test fills musicalKeys after this call and expects the window to go by the new
        // content, so the window must look at the fixture's set and not at a copy made here.
        window = new HostWindow(plugin, {std::move(format), "/bundle", "com.example/fake", "Fake"}, musicalKeys,
                                [this](Message m, const remote::Writer& w) {
                                    // The span is a view into the writer's bytes, so they are
                                    // copied out while the writer is still there.
                                    sent.push_back({m, std::vector<std::uint8_t>(w.span().begin(), w.span().end())});
                                });
    }
    // The body of a destructor runs before the members go, so the window can still reach the
    // plug-in, the key set and the list of sent messages while it closes. The scratch folder,
    // declared first, is removed last.
    ~WindowFixture() { delete window; }

    // Keeps the order within one kind but loses how kinds were interleaved; a test that cares
    // about that reads `sent` itself.
    std::vector<std::vector<std::uint32_t>> messages(Message kind) const {
        std::vector<std::vector<std::uint32_t>> out;
        for (const auto& s : sent)
            if (s.message == kind) out.push_back(words(s.payload));
        return out;
    }
    // Qt's own modifiers have no flag for Caps Lock, so it travels as bit 0x2 of the native
    // modifiers, next to the native scan code. sendEvent delivers before it returns, so a test can
    // look at the result right after the call.
    void key(QWidget* to, QEvent::Type type, int qtKey, Qt::KeyboardModifiers modifiers, std::uint32_t scanCode,
             bool capsLock, bool repeat = false) {
        QKeyEvent event(type, qtKey, modifiers, scanCode, 0, capsLock ? 0x2 : 0, QString(), repeat);
        QApplication::sendEvent(to, &event);
    }

    test::ScratchFolder scratch;
    std::set<std::uint32_t> musicalKeys;
    FakeEditorPlugin plugin;
    HostWindow* window = nullptr;
    std::vector<Sent> sent;
};

// Runs the event loop until `done` or, as a guard only, 20 s.
template <typename Done>
bool runUntil(Done done) {
    QElapsedTimer guard;
    guard.start();
    while (!done()) {
        if (guard.elapsed() > 20000) return false;
        // Sleeps until an event arrives instead of spinning. The condition and the guard are
        // looked at again after each round of events.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

struct PlacementCase {
    QRect area;
    int editorWidth;
    QPoint topLeft;
};
class HostWindowPlacement : public ::testing::TestWithParam<PlacementCase> {};
TEST_P(HostWindowPlacement, CentresTheEditorAcrossAndDropsIt90) {
    EXPECT_EQ(HostWindow::initialTopLeft(GetParam().area, GetParam().editorWidth), GetParam().topLeft);
}
// Across, half of the spare width is added to the area's left edge: 1440 + (1920 - 360) / 2 =
// 2220. Down, 90 is added to the top: 25 + 90 = 115. In the last case the editor is one wider than
// the area; (800 - 801) / 2 truncates to 0, while rounding down would give -1.
INSTANTIATE_TEST_SUITE_P(Areas, HostWindowPlacement,
                         ::testing::Values(PlacementCase{{0, 0, 1440, 875}, 600, {420, 90}},
                                           PlacementCase{{1440, 25, 1920, 1055}, 360, {2220, 115}},
                                           PlacementCase{{0, 0, 800, 800}, 801, {0, 90}}));

TEST(HostWindow, FirstShowOpensAndPlacesASecondOnlyRetitlesAndEachSendsShown) {
    WindowFixture f;
    f.window->showEditor("Comp", 0);
    EXPECT_EQ(f.plugin.opened, 1);
    EXPECT_TRUE(f.window->isVisible());
    EXPECT_EQ(f.window->contentSize(), QSize(480, 320));
    // The strip adds to the height alone, so the window is as wide as its editor.
    EXPECT_EQ(f.window->size(), QSize(480, 320 + HostWindow::kStripHeight));
    const QPoint placed = f.window->pos();
    // On an 800 × 800 screen this is (160, 90), since (800 - 480) / 2 = 160.
    EXPECT_EQ(placed, HostWindow::initialTopLeft(f.window->screen()->availableGeometry(), 480));
    // The editor view fills the container from its origin.
    EXPECT_EQ(f.plugin.view->geometry(), QRect(0, 0, 480, 320));

    // An offset no placement would produce, so a second placement on the next show would be
    // noticed.
    f.window->move(placed + QPoint(13, 7));
    f.window->showEditor("Comp 2", 0);
    EXPECT_EQ(f.plugin.opened, 1);
    EXPECT_EQ(f.window->windowTitle(), "Comp 2");
    EXPECT_EQ(f.window->pos(), placed + QPoint(13, 7));
    // The second show is answered as well, although the window was already visible.
    EXPECT_EQ(f.messages(Message::EditorShown), (std::vector<std::vector<std::uint32_t>>{{1}, {1}}));
}

TEST(HostWindow, ClosingHidesAndTheNextShowBringsBackTheSameWindowAndView) {
    WindowFixture f;
    f.window->showEditor("Comp", 0);
    FakeEditorView* view = f.plugin.view;
    const QPoint placed = f.window->pos();
    f.window->close();
    EXPECT_FALSE(f.window->isVisible());
    f.window->showEditor("Comp", 0);
    EXPECT_TRUE(f.window->isVisible());
    EXPECT_EQ(f.plugin.opened, 1);
    // The same pointer, together with one call of openEditor, shows that closing hides the view
    // and doesn't rebuild it.
    EXPECT_EQ(f.plugin.view, view);
    EXPECT_EQ(f.window->pos(), placed);
    EXPECT_EQ(f.messages(Message::EditorShown), (std::vector<std::vector<std::uint32_t>>{{1}, {0}, {1}}));
}

TEST(HostWindow, TheSavedFrameWinsOverPlacementInTheNextProcess) {
    WindowFixture f;
    f.window->showEditor("Comp", 0);
    // Far from the place a first show would choose, so the position found below can come from the
    // saved frame alone. The move itself has to store it; nothing here asks for a save.
    f.window->move(77, 66);
    const auto saved = HostWindow::storedFrame(f.window->frameName());
    ASSERT_TRUE(saved.has_value());
    // "/" in the plug-in id would make a settings group.
    EXPECT_EQ(HostWindow::settingsKey(f.window->frameName()), "window.clap.com.example-fake");

    FakeEditorPlugin other;
    std::set<std::uint32_t> none;
    // A second plug-in and window stand in for the next process. They find the frame because they
    // get the same arguments, hence the same frame name, and the settings folder is still that of
    // the first fixture.
    HostWindow again(other, f.window->arguments(), none, [](Message, const remote::Writer&) {});
    again.showEditor("Comp", 0);
    EXPECT_EQ(again.pos(), QPoint(77, 66));
}

TEST(HostWindow, CtrlWHidesLikeTheCloseButtonCtrlShiftWReachesTheStudio) {
    WindowFixture f;
    f.window->showEditor("Comp", 0);
    // Sent before plain Ctrl+W, which hides the window. The editor ignores both because of Ctrl,
    // so both come back to the window, which has to tell them apart by Shift.
    f.key(f.plugin.view, QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, 25 + 8, false);
    EXPECT_TRUE(f.window->isVisible());
    ASSERT_EQ(f.messages(Message::Key).size(), 1u);
    // The second word is the kind of key message; 2 marks a key the editor left unhandled.
    EXPECT_EQ(f.messages(Message::Key)[0][1], 2u);
    f.key(f.plugin.view, QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier, 25 + 8, false);
    EXPECT_FALSE(f.window->isVisible());
    EXPECT_EQ(f.messages(Message::EditorShown), (std::vector<std::vector<std::uint32_t>>{{1}, {0}}));
}

TEST(HostWindow, HideRequestHidesOnlyAVisibleWindowAndSaysSo) {
    WindowFixture f;
    f.window->showEditor("Comp", 0);
    f.window->hideEditor();
    // The window is already hidden here, so this call must not add a second {0} to the messages.
    f.window->hideEditor();
    EXPECT_FALSE(f.window->isVisible());
    EXPECT_EQ(f.messages(Message::EditorShown), (std::vector<std::vector<std::uint32_t>>{{1}, {0}}));
}

// Steps: 's' message 29, 'h' message 30, 'd' the studio deactivates, 'a' it activates.
struct ActivationCase {
    const char* steps;
    bool visible;
    std::size_t shownMessages;
};
class HostWindowActivation : public ::testing::TestWithParam<ActivationCase> {};
TEST_P(HostWindowActivation, FollowsTheStudioWithoutTellingIt) {
    WindowFixture f;
    for (const char* step = GetParam().steps; *step != '\0'; ++step) {
        if (*step == 's') f.window->showEditor("Comp", 0);
        if (*step == 'h') f.window->hideEditor();
        if (*step == 'd') f.window->followApplication(false);
        if (*step == 'a') f.window->followApplication(true);
    }
    // Visibility and message count are checked together: the studio's own activation changes the
    // first and must leave the second alone. The expected count is therefore the number of 's' and
    // 'h' steps.
    EXPECT_EQ(f.window->isVisible(), GetParam().visible);
    EXPECT_EQ(f.messages(Message::EditorShown).size(), GetParam().shownMessages);
}
// "shda" keeps a window hidden that was hidden on request before the studio went away. "sdsa"
// shows that a show while the studio is inactive still counts. In "sdda" the second deactivation
// finds the window already hidden, so activation doesn't bring it back; in "sdaa" the second
// activation changes nothing.
INSTANTIATE_TEST_SUITE_P(Sequences, HostWindowActivation,
                         ::testing::Values(ActivationCase{"sd", false, 1}, ActivationCase{"sda", true, 1},
                                           ActivationCase{"shda", false, 2}, ActivationCase{"sdsa", true, 2},
                                           ActivationCase{"sdda", false, 1}, ActivationCase{"sdaa", true, 1}));

struct MenuCase {
    const char* name;
    std::vector<std::uint8_t> payload;
    std::vector<QString> presets;
    int presetIndex;  // -1: none shown
    std::vector<QString> sidechains;
};
// Builds the payload for both pop-ups: a count, that many titles and the selected index, first for
// the presets and then the same for the side chains. The index is signed so that -1 can stand for
// no selection.
std::vector<std::uint8_t> menus(const std::vector<std::string>& presets, std::int32_t preset,
                                const std::vector<std::string>& sidechains, std::int32_t sidechain) {
    remote::Writer w;
    w.u32(static_cast<std::uint32_t>(presets.size()));
    for (const auto& p : presets) w.text(p);
    w.i32(preset);
    w.u32(static_cast<std::uint32_t>(sidechains.size()));
    for (const auto& s : sidechains) w.text(s);
    w.i32(sidechain);
    return {w.span().begin(), w.span().end()};
}
// Works on its own copy. `size` must not exceed the length, or resize would add zero bytes instead
// of cutting.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}
class HostWindowMenus : public ::testing::TestWithParam<MenuCase> {};
TEST_P(HostWindowMenus, FillBothPopUpsFromOnePayload) {
    WindowFixture f;
    f.window->showEditor("Comp", 0);
    f.window->fillMenus(GetParam().payload);
    QComboBox* presets = f.window->presetMenu();
    QComboBox* sidechains = f.window->sidechainMenu();
    std::vector<QString> presetItems, sidechainItems;
    for (int i = 0; i < presets->count(); ++i) presetItems.push_back(presets->itemText(i));
    for (int i = 0; i < sidechains->count(); ++i) sidechainItems.push_back(sidechains->itemText(i));
    EXPECT_EQ(presetItems, GetParam().presets);
    EXPECT_EQ(sidechainItems, GetParam().sidechains);
    // A pop-up without items is hidden, so visibility follows from the list alone.
    EXPECT_EQ(presets->isVisible(), !GetParam().presets.empty());
    EXPECT_EQ(sidechains->isVisible(), !GetParam().sidechains.empty());
    // An index the list doesn't have leaves the selection as filling made it. QComboBox selects
    // item 0 when the first item goes into an empty box, so -1 and 2 with two presets both end at
    // 0, while an empty list stays at -1.
    EXPECT_EQ(presets->currentIndex(), GetParam().presetIndex);
    // Filling is not choosing.
    EXPECT_TRUE(f.messages(Message::MenuChoice).empty());
}
// A title that isn't UTF-8 keeps its place as an empty item, so index 2 still means "C". The short
// payload is 19 bytes: 4 for the count, 9 for "Alpha" (a 4-byte length and 5 letters) and 6 of the
// 8 for "Beta". The complete title stays, and the side chain menu, whose part is cut off, stays
// empty.
INSTANTIATE_TEST_SUITE_P(
    Payloads, HostWindowMenus,
    ::testing::Values(MenuCase{"NoPresets", menus({}, 0, {"Track 2"}, 0), {}, -1, {"Track 2"}},
                      MenuCase{"SecondSelected", menus({"A", "B"}, 1, {}, -1), {"A", "B"}, 1, {}},
                      MenuCase{"MinusOneSelectsNothingNew", menus({"A", "B"}, -1, {}, 0), {"A", "B"}, 0, {}},
                      MenuCase{"IndexAtCountChangesNothing", menus({"A", "B"}, 2, {}, 0), {"A", "B"}, 0, {}},
                      MenuCase{"InvalidUtf8IsAnEmptyItem", menus({"A", "\xff\xfe", "C"}, 2, {}, 0), {"A", "", "C"}, 2, {}},
                      // The count promises three titles; the payload ends inside the second.
                      MenuCase{"ShortPayload", cut(menus({"Alpha", "Beta", "Gamma"}, 1, {"S"}, 0), 4 + 9 + 6), {"Alpha"}, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostWindow, ChoosingFromAPopUpTellsTheStudioWhichMenuAndItem) {
    WindowFixture f;
    f.window->showEditor("Comp", 0);
    f.window->fillMenus(menus({"A", "B"}, 0, {"None", "Track 2"}, 0));
    // Emitted by hand, because Qt sends activated for a user's choice and not for a selection made
    // by code.
    Q_EMIT f.window->sidechainMenu()->activated(1);
    // Item 0 is already selected. Choosing it again must still be reported, so the window can't
    // wait for a change of index.
    Q_EMIT f.window->presetMenu()->activated(0);
    // The last two messages, in the order of the choices above. The first word names the menu, 1
    // for side chains and 0 for presets; the second is the item.
    remote::Reader first(f.sent[f.sent.size() - 2].payload), second(f.sent.back().payload);
    EXPECT_EQ(f.sent.back().message, Message::MenuChoice);
    EXPECT_EQ(first.u32(), 1u);
    EXPECT_EQ(first.i32(), 1);
    EXPECT_EQ(second.u32(), 0u);
    EXPECT_EQ(second.i32(), 0);
}

TEST(HostWindow, AUserResizeIsConstrainedByThePluginAndHandedToItOnce) {
    WindowFixture f;
    f.window->showEditor("Comp", 0);
    ASSERT_NE(f.window->sizeGrip(), nullptr);
    // Drops whatever the first show handed over, so the counts below belong to the resizes.
    f.plugin.editorSizes.clear();
    // windowSizeFor turns a content size into a window size by adding the strip.
    f.window->resize(HostWindow::windowSizeFor({605, 400}));
    // 605 is no width of the plug-in: the window goes back to 600.
    EXPECT_EQ(f.window->contentSize(), QSize(600, 400));
    // One entry of 600 × 400: the plug-in sees neither the raw 605 nor the correction as a second
    // call.
    EXPECT_EQ(f.plugin.editorSizes, (std::vector<QSize>{{600, 400}}));
    EXPECT_EQ(f.plugin.view->geometry(), QRect(0, 0, 600, 400));
    f.window->resize(HostWindow::windowSizeFor({600, 400}));
    EXPECT_EQ(f.plugin.editorSizes.size(), 1u);
    f.window->resize(HostWindow::windowSizeFor({50, 30}));
    EXPECT_EQ(f.window->contentSize(), QSize(120, 80));
    EXPECT_EQ(f.plugin.editorSizes.back(), QSize(120, 80));
}

TEST(HostWindow, APluginsOwnSizeMovesTheWindowAndIsNotSentBack) {
    WindowFixture f;
    f.window->showEditor("Comp", 0);
    f.plugin.editorSizes.clear();
    f.plugin.askForSize(700, 500);
    EXPECT_EQ(f.window->contentSize(), QSize(700, 500));
    EXPECT_EQ(f.window->size(), QSize(700, 500 + HostWindow::kStripHeight));
    // Handing the plug-in its own size back could set the two answering each other, so the list
    // must stay empty.
    EXPECT_TRUE(f.plugin.editorSizes.empty());
    EXPECT_EQ(f.plugin.view->geometry(), QRect(0, 0, 700, 500));
}

TEST(HostWindow, AFixedEditorKeepsItsWindowAndIsNeverResized) {
    WindowFixture f(true, false);
    f.window->showEditor("Comp", 0);
    EXPECT_EQ(f.window->sizeGrip(), nullptr);
    // A resize from outside is undone, while the plug-in's own request below is followed.
    f.window->resize(HostWindow::windowSizeFor({900, 700}));
    EXPECT_EQ(f.window->contentSize(), QSize(480, 320));
    f.plugin.askForSize(500, 330);
    EXPECT_EQ(f.window->contentSize(), QSize(500, 330));
    // The list was not cleared after the show, so this covers opening the window too.
    EXPECT_TRUE(f.plugin.editorSizes.empty());
}

TEST(HostWindow, APluginWithoutAnEditorGetsTheExplanation) {
    WindowFixture f(false, true);
    f.window->showEditor("Comp", 0);
    EXPECT_EQ(f.plugin.opened, 0);
    EXPECT_EQ(f.window->contentSize(), QSize(360, 120));
    // The fake calls itself resizable here; having no editor must outweigh that.
    EXPECT_FALSE(f.window->editorResizable());
    const auto labels = f.window->editorContainer()->findChildren<QLabel*>();
    // An ASSERT, because the next line reads the first label.
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), "This plug-in has no window of its own.");
}

TEST(HostWindow, AMouseDownInTheWindowTellsTheStudioOnce) {
    WindowFixture f;
    f.window->showEditor("Comp", 0);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The press goes to the view, which doesn't take it, so Qt offers it to the parents in turn.
    // The window must report one click however many widgets the press passes.
    QApplication::sendEvent(f.plugin.view, &press);
    EXPECT_EQ(f.messages(Message::WindowClicked).size(), 1u);
}

// Evdev numbers + 8, as X reports them.
constexpr std::uint32_t kSpaceScan = 57 + 8, kAScan = 30 + 8, kSScan = 31 + 8;

// Space is forwarded without being in the musical set. A musical key is forwarded with Caps Lock
// on and typed into the editor with it off.
struct KeyCase {
    const char* name;
    int qtKey;
    std::uint32_t scan;
    Qt::KeyboardModifiers modifiers;
    bool capsLock;
    // The messages 10 a press and a release make: code, kind, flags; empty when none.
    std::vector<std::vector<std::uint32_t>> sent;
    bool editorTyped;
};
class HostWindowKeys : public ::testing::TestWithParam<KeyCase> {};
TEST_P(HostWindowKeys, SpaceAndMusicalTypingGoToTheStudioOtherKeysStay) {
    WindowFixture f;
    // Set after the window exists, and without Q, which makes Q the key that stays in the editor
    // even with Caps Lock on.
    f.musicalKeys = {keys::a, keys::s};
    f.window->showEditor("Comp", 0);
    const KeyCase& c = GetParam();
    f.key(f.plugin.view, QEvent::KeyPress, c.qtKey, c.modifiers, c.scan, c.capsLock);
    f.key(f.plugin.view, QEvent::KeyRelease, c.qtKey, c.modifiers, c.scan, c.capsLock);
    std::vector<std::vector<std::uint32_t>> sent;
    // The first three words are compared; anything after them in the message is left out. Kind 1
    // is a key down, 0 a key up and 2 a key that came back unhandled, for which the release adds
    // nothing.
    for (auto m : f.messages(Message::Key)) sent.push_back({m[0], m[1], m[2]});
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(!f.plugin.view->typed.empty(), c.editorTyped);
}
INSTANTIATE_TEST_SUITE_P(
    Keys, HostWindowKeys,
    ::testing::Values(
        KeyCase{"Space", Qt::Key_Space, kSpaceScan, Qt::NoModifier, false, {{49, 1, 0}, {49, 0, 0}}, false},
        KeyCase{"ShiftSpace", Qt::Key_Space, kSpaceScan, Qt::ShiftModifier, false,
                {{49, 1, keys::shiftFlag}, {49, 0, keys::shiftFlag}}, false},
        // Not forwarded; the editor does not take it either, so it comes back as unhandled.
        KeyCase{"CtrlSpace", Qt::Key_Space, kSpaceScan, Qt::ControlModifier, false, {{49, 2, keys::commandFlag}}, false},
        KeyCase{"MusicalKeyCapsOff", Qt::Key_A, kAScan, Qt::NoModifier, false, {}, true},
        KeyCase{"MusicalKeyCapsOn", Qt::Key_A, kAScan, Qt::NoModifier, true,
                {{keys::a, 1, keys::capsLockFlag}, {keys::a, 0, keys::capsLockFlag}}, false},
        KeyCase{"OtherKeyCapsOn", Qt::Key_Q, 16 + 8, Qt::NoModifier, true, {}, true},
        KeyCase{"CtrlSUnhandled", Qt::Key_S, kSScan, Qt::ControlModifier, false, {{keys::s, 2, keys::commandFlag}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostWindow, AHeldForwardedKeySendsOneDownAndOneUp) {
    WindowFixture f;
    f.window->showEditor("Comp", 0);
    f.key(f.plugin.view, QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, kSpaceScan, false);
    // A held key repeats as pairs of release and press, both marked as repeats. A window that
    // ignored the mark would send five extra ups and downs here.
    for (int i = 0; i < 5; ++i) {
        f.key(f.plugin.view, QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, kSpaceScan, false, true);
        f.key(f.plugin.view, QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, kSpaceScan, false, true);
    }
    f.key(f.plugin.view, QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, kSpaceScan, false);
    std::vector<std::uint32_t> kinds;
    for (auto m : f.messages(Message::Key)) kinds.push_back(m[1]);
    EXPECT_EQ(kinds, (std::vector<std::uint32_t>{1, 0}));
}

struct DragPlanCase {
    const char* name;
    QRect area;
    QSize frame, content;
    WindowChecks::DragPlan plan;
};
class WindowDragPlan : public ::testing::TestWithParam<DragPlanCase> {};
TEST_P(WindowDragPlan, AimsWithinTheAreaWithAtLeast40EachWay) {
    EXPECT_EQ(WindowChecks::planDrag(GetParam().area, GetParam().frame, GetParam().content), GetParam().plan);
}
// The window starts 40 in from the area's corner. The second value is the content at the start and
// the third the target: the free room each way, held between 40 and 200 across and 40 and 120
// down. With no room left, 480 × 320 aims at 520 × 360. The fourth is the target less 150 × 90, so
// 680 × 440 gives 530 × 350. The last is the point 2 inside the frame's lower right corner: 40 +
// 480 - 2 = 518 and 40 + 342 - 2 = 380.
INSTANTIATE_TEST_SUITE_P(
    Screens, WindowDragPlan,
    ::testing::Values(DragPlanCase{"AmpleRoom", {0, 0, 1920, 1080}, {480, 342}, {480, 320},
                                   {{40, 40}, {480, 320}, {680, 440}, {530, 350}, {518, 380}}},
                      DragPlanCase{"AtTheRightAndBottomEdges", {0, 0, 520, 382}, {480, 342}, {480, 320},
                                   {{40, 40}, {480, 320}, {520, 360}, {370, 270}, {518, 380}}},
                      DragPlanCase{"SmallEditor", {100, 20, 1000, 800}, {200, 142}, {200, 120},
                                   {{140, 60}, {200, 120}, {400, 240}, {250, 150}, {338, 200}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct SizeTextCase {
    const char* text;
    std::optional<QSize> size;
};
class WindowSizeOverrideText : public ::testing::TestWithParam<SizeTextCase> {};
TEST_P(WindowSizeOverrideText, ReadsWidthXHeight) {
    EXPECT_EQ(WindowChecks::parseSize(GetParam().text), GetParam().size);
}
// Text after the second number is ignored, and a zero is read as a number; turning down a zero
// size is left to the code that applies it. The last text is too large for an int and gives
// nothing instead of a wrapped value.
INSTANTIATE_TEST_SUITE_P(Texts, WindowSizeOverrideText,
                         ::testing::Values(SizeTextCase{"900x600", QSize(900, 600)}, SizeTextCase{"900x0", QSize(900, 0)},
                                           SizeTextCase{"900x600px", QSize(900, 600)}, SizeTextCase{"900", std::nullopt},
                                           SizeTextCase{"x600", std::nullopt}, SizeTextCase{"-900x600", std::nullopt},
                                           SizeTextCase{"900X600", std::nullopt}, SizeTextCase{"", std::nullopt},
                                           SizeTextCase{"99999999999x600", std::nullopt}));

struct SnapshotNameCase {
    std::string name, file;
};
class WindowSnapshotName : public ::testing::TestWithParam<SnapshotNameCase> {};
TEST_P(WindowSnapshotName, StaysInsideTheFolder) {
    EXPECT_EQ(WindowChecks::snapshotFileName(GetParam().name), GetParam().file);
}
// A slash, a zero byte and a dot at the very start each become "-"; later dots stay. So
// "../../etc/x" turns into "-.-..-etc-x", one name with no folder in it. The explicit length 3 is
// needed because a plain literal would end at the zero byte.
INSTANTIATE_TEST_SUITE_P(Names, WindowSnapshotName,
                         ::testing::Values(SnapshotNameCase{"ZamCompX2", "ZamCompX2.png"},
                                           SnapshotNameCase{"A/B Comp", "A-B Comp.png"},
                                           SnapshotNameCase{"../../etc/x", "-.-..-etc-x.png"},
                                           SnapshotNameCase{".hidden", "-hidden.png"},
                                           SnapshotNameCase{std::string("a\0b", 3), "a-b.png"}));

// Environment variables for one test.
struct ScopedVariable {
    // The name is kept as a pointer and used again in the destructor, so it must outlive the
    // object; the callers pass literals.
    ScopedVariable(const char* n, const std::string& value) : name(n) { setenv(name, value.c_str(), 1); }
    // Without this the windows of later tests would run the same override or self-check.
    ~ScopedVariable() { unsetenv(name); }
    const char* name;
};

struct SizeOverrideCase {
    const char* value;
    bool resizable;
    QSize content;
};
class WindowSizeOverride : public ::testing::TestWithParam<SizeOverrideCase> {};
TEST_P(WindowSizeOverride, SetsTheContentAsAUserResizeWould) {
    ScopedVariable size("QUORL_PLUGIN_WINDOW_SIZE", GetParam().value);
    WindowFixture f(true, GetParam().resizable);
    f.window->showEditor("Comp", 0);
    EXPECT_EQ(f.window->contentSize(), GetParam().content);
    // When the size is left alone the list may be empty, and back() on an empty vector is
    // undefined.
    if (GetParam().content != QSize(480, 320)) {
        EXPECT_EQ(f.plugin.editorSizes.back(), GetParam().content);
    }
}
// The override passes through the plug-in's constraint: 905 becomes 900, and 50 × 20 becomes 120 ×
// 80. A zero height or a fixed editor leaves the opening size of 480 × 320.
INSTANTIATE_TEST_SUITE_P(Values, WindowSizeOverride,
                         ::testing::Values(SizeOverrideCase{"900x600", true, {900, 600}},
                                           SizeOverrideCase{"905x600", true, {900, 600}},
                                           SizeOverrideCase{"50x20", true, {120, 80}},
                                           SizeOverrideCase{"900x0", true, {480, 320}},
                                           SizeOverrideCase{"900x600", false, {480, 320}}));

// Splits at newlines and marks a last line that lacks one, so a missing final newline fails the
// comparison: "a\nb" gives "a" and "b (no newline)". Empty text gives no lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    if (start != text.size()) out.push_back(text.substr(start) + " (no newline)");
    return out;
}

TEST(WindowDragCheck, AFixedEditorIsSkippedAtOnce) {
    WindowFixture f(true, false);
    const std::string result = (f.scratch.path / "drag.txt").string();
    ScopedVariable drag("QUORL_PLUGIN_WINDOW_DRAG", result);
    f.window->showEditor("Comp", 0);
    // Read with no event loop run in between, so the result must be written before showEditor
    // returns.
    EXPECT_EQ(test::readFile(result), "SKIP the editor doesn't stretch\n");
}

// The whole check against the fake resizable editor, with and without a frame saved before:
// the drag reaches its target, the editor follows, nothing moves after the mouse is up, and the
// frame stored before is the one stored after.
class WindowDragCheckRun : public ::testing::TestWithParam<bool> {};
TEST_P(WindowDragCheckRun, DragsTheCornerChecksBothWaysAndRestoresTheFrame) {
    WindowFixture f;
    const std::string result = (f.scratch.path / "drag.txt").string();
    ScopedVariable drag("QUORL_PLUGIN_WINDOW_DRAG", result);
    const QString frameName = "window.clap.com.example/fake";
    std::optional<QByteArray> before;
    // Not a real window frame, which is fine as the bytes are just compared. No value means that
    // nothing is stored under the name.
    if (GetParam()) before = QByteArray("a frame from an earlier run");
    // Comes after the fixture, whose constructor points the settings at the scratch folder, and
    // before the show that starts the check.
    HostWindow::storeFrame(frameName, before);

    f.window->showEditor("Comp", 0);
    // The file's existence is the signal that the check is over. The asserts below read it and the
    // stored frame at once, so the frame has to be back by the time the file appears.
    ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(result); }));
    const auto got = lines(test::readFile(result));
    ASSERT_EQ(got.size(), 4u) << test::readFile(result);
    // The offscreen screen is 800 × 800: room is capped at 200 across and 120 down.
    EXPECT_EQ(got[0].rfind("drag 480x320 to 680x440: ", 0), 0u) << got[0];
    // The number of resizes and the worst stall differ from run to run, so just the fixed words
    // around them are compared. The 0 is the part that matters: no resize after the mouse is up.
    EXPECT_NE(got[0].find(" window resizes; then 0 in 1.5 s, worst stall "), std::string::npos) << got[0];
    EXPECT_EQ(got[1], "PASS resizesStopAfterDrag");
    EXPECT_EQ(got[2], "PASS editorTakesDraggedSize");
    EXPECT_EQ(got[3], "SKIP windowFollowsEditor (this format asks for sizes; its view doesn't set them)");
    // The target is the opening size plus the capped room: 480 + 200 and 320 + 120.
    EXPECT_EQ(f.plugin.editorSizes.back(), QSize(680, 440));
    EXPECT_EQ(HostWindow::storedFrame(frameName), before);
    // Nor does a later move store the check's frame.
    f.window->move(5, 5);
    EXPECT_EQ(HostWindow::storedFrame(frameName), before);
}
INSTANTIATE_TEST_SUITE_P(SavedBefore, WindowDragCheckRun, ::testing::Bool());

TEST(WindowSnapshot, EveryShowWritesThePictureAgainUnderTheCleanedName) {
    WindowFixture f;
    ScopedVariable snapshot("QUORL_PLUGIN_WINDOW_SNAPSHOT", f.scratch.path.string());
    // Named after the plug-in in the fixture's arguments, not after the title given to showEditor.
    const auto file = f.scratch.path / "Fake.png";
    f.window->showEditor("Comp", 0);
    ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(file); }));
    QImage first(QString::fromStdString(file.string()));
    // The picture is in device pixels and the window size in logical ones, so a scaled screen
    // needs the ratio.
    EXPECT_EQ(first.size(), f.window->size() * f.window->devicePixelRatio());
    // Removed so that finding the file again proves a second write.
    std::filesystem::remove(file);
    f.window->showEditor("Comp", 0);
    EXPECT_TRUE(runUntil([&] { return std::filesystem::exists(file); }));
}

// The program's own window through its messages: message 8 follows 29 and 30, never 32.
TEST(HostProgramWindow, ShowActivationAndHideReachTheWindowAndOnlyShowAndHideAnswer) {
    test::ScratchFolder settings;
    // Set before the host is started, since the child process gets a copy of this environment.
    ScopedVariable config("XDG_CONFIG_HOME", settings.path.string());
    test::HostProcess host({QUORL_PLUGIN_HOST, "--format", "clap", "--bundle", QUORL_CLAP_FIXTURE, "--id",
                            "org.quorl.fixture.effect", "--name", "Fixture"});
    // Waits until the plug-in is loaded before the first window message goes out.
    host.expect(Message::Loaded);
    ASSERT_TRUE(host.send(Message::ShowEditor, 0, remote::Writer().text("Fixture")));
    EXPECT_EQ(words(host.expect(Message::EditorShown)), std::vector<std::uint32_t>{1});
    ASSERT_TRUE(host.send(Message::SetAppActive, 0, remote::Writer().u32(0)));
    ASSERT_TRUE(host.send(Message::SetAppActive, 0, remote::Writer().u32(1)));
    // The same layout as menus() builds: one preset "Init" selected, then no side chains and -1.
    ASSERT_TRUE(host.send(Message::SetAccessory, 0, remote::Writer().u32(1).text("Init").i32(0).u32(0).i32(-1)));
    ASSERT_TRUE(host.send(Message::HideEditor, 0, remote::Writer()));
    ASSERT_TRUE(host.send(Message::HideEditor, 0, remote::Writer()));
    // A request with an id of its own, used as an end mark: its reply shows that the host got past
    // the messages sent before it, with no waiting by the clock.
    ASSERT_TRUE(host.send(Message::Display, 9, remote::Writer().u32(10).f64(0.5)));
    std::vector<std::vector<std::uint32_t>> shown;
    Message message{};
    std::uint32_t id = 0;
    std::vector<std::uint8_t> payload;
    // Ends at the reply to request 9, or when the host closes the channel, and collects the
    // EditorShown messages that come before.
    while (remote::receiveFrame(host.channel[0], message, id, payload) && !(message == Message::Reply && id == 9))
        if (message == Message::EditorShown) shown.push_back(words(payload));
    // The {1} was already taken by expect above. What remains is the answer to the first hide; the
    // two activation messages and the second hide add none.
    EXPECT_EQ(shown, (std::vector<std::vector<std::uint32_t>>{{0}}));
}

} // namespace
} // namespace quorl::pluginhost
