// Plug-in panels: sizing from the editor (with its retries), the generic editor's size, the
// cascade, staying on screen, the size variable, remembered sizes, hiding and reopening,
// presses, attachment and the layout the local API reads.

#include <gtest/gtest.h>

#include <cstdlib>

#include "studio/model/plugins/PluginEditorController.h"
#include "studio/ui/app/StudioAppDelegate.h"
#include "tests/studio/ui/plugins/PluginWindowsFixture.h"

namespace {

using namespace quorl::studio;
using namespace std::chrono_literals;

// Tests the floating panels that hold plug-in editors, which reach the host in two ways. present()
// takes a finished editor and shows its panel at once, while open() goes through openWindow(),
// which asks the instance registered under that id for its editor, waits for a usable size and may
// fall back to the generic editor hook. An instance must therefore be registered before open(),
// and the waiting moves on only when advance() turns the virtual clock. Panels are found again by
// id, and the close and focus actions given by open() record that id in the fixture's lists.
class PluginWindows : public PluginWindowsFixture {};

TEST_F(PluginWindows, TheGenericEditorTakesItsHeightFromTheParameterCount) {
    struct Case {
        int parameters, height;
    };
    // With no parameters the height is 160, the same as the minimum height that fitting() sets.
    for (const Case& c : {Case{0, 160}, Case{8, 264}, Case{30, 560}}) {
        const std::string id = "generic-" + std::to_string(c.parameters);
        plugins().present(fitting(QSize(500, genericPanelHeight(c.parameters))), id, id, nullptr, nullptr, nullptr);
        ASSERT_NE(panel(id), nullptr);
        EXPECT_EQ(panel(id)->editor()->size(), QSize(500, c.height)) << c.parameters;
        // The panel's minimum includes the title row, while the editor's size above does not.
        EXPECT_EQ(panel(id)->minimumSize(), QSize(300, 160 + StudioPluginWindows::titleRowHeight));
    }
}

TEST_F(PluginWindows, AnEditorOpensOnceItReportsASize) {
    auto* editor = new SizingEditor(QSize(300, 200));
    plugins().instances["now"] = std::make_shared<EditorInstance>(editor);
    open("now");
    ASSERT_NE(panel("now"), nullptr) << "a size reported at once opens at once";
    EXPECT_EQ(panel("now")->editor()->size(), QSize(300, 200));
    EXPECT_TRUE(panel("now")->isVisible());
    EXPECT_FALSE(plugins().genericEditors.contains("now"));

    // Tall enough but only 30 wide, so one good dimension does not make a size.
    auto* late = new SizingEditor(QSize(30, 200));
    plugins().instances["late"] = std::make_shared<EditorInstance>(late);
    open("late");
    // Still inside the 0.8 s during which the host keeps looking, so neither a panel nor the
    // generic editor may appear yet.
    advance(500ms);
    EXPECT_EQ(plugins().window("late"), nullptr) << "30 points wide is no size yet";
    late->report(QSize(300, 200));
    // The looks are 20 ms apart, so one such step is enough for the new size to be noticed.
    advance(20ms);
    ASSERT_NE(panel("late"), nullptr);
    EXPECT_EQ(panel("late")->editor(), late);
    EXPECT_EQ(late->size(), QSize(300, 200));
    EXPECT_FALSE(plugins().genericEditors.contains("late"));
}

TEST_F(PluginWindows, AnEditorThatNeverSizesItselfGivesWayToTheGenericEditor) {
    // The QPointer turns null when the widget is deleted, so the test can check for that without
    // touching freed memory.
    QPointer<SizingEditor> silent = new SizingEditor(QSize(10, 10));
    auto instance = std::make_shared<EditorInstance>(silent.data());
    plugins().instances["silent"] = instance;
    PluginHost::parameterEditor = [](const std::string&) -> QWidget* { return fitting(QSize(500, 264)); };
    open("silent");
    // The first look is at 0 ms and the 40th at 39 × 20 = 780 ms, so one look is still to come.
    advance(780ms);
    EXPECT_EQ(plugins().window("silent"), nullptr);
    EXPECT_FALSE(plugins().genericEditors.contains("silent"));
    advance(20ms); // the 41st look, 0.8 s after the first
    ASSERT_NE(panel("silent"), nullptr);
    EXPECT_TRUE(plugins().genericEditors.contains("silent"));
    EXPECT_NE(dynamic_cast<FittingEditorController*>(panel("silent")->editor()), nullptr);
    EXPECT_TRUE(silent.isNull()) << "the plug-in's own editor is closed, not left open unseen";

    // Neither the hook nor the instance gives one: nothing opens.
    PluginHost::parameterEditor = nullptr;
    // This instance replies at once with no editor, so there is no size to wait for and the clock
    // need not move. The id is still marked as generic, though no window opens.
    plugins().instances["none"] = std::make_shared<EditorInstance>(nullptr);
    open("none");
    EXPECT_EQ(plugins().window("none"), nullptr);
    EXPECT_TRUE(plugins().genericEditors.contains("none"));
}

TEST_F(PluginWindows, APluginsOwnEditorResizesItsPanelBelowTheTitleRow) {
    auto* controller = new PluginEditorController(session->engine(), "own");
    plugins().present(controller, "own", "Own", nullptr, nullptr, nullptr);
    const int row = StudioPluginWindows::titleRowHeight;
    // The panel is as wide as the editor and taller by the title row.
    EXPECT_EQ(panel("own")->size(), QSize(PluginEditorController::initialWidth, PluginEditorController::initialHeight + row));
    // As the engine reports the plug-in's new size.
    PluginEditorController::resizeHandler(controller, 700, 500);
    settle();
    EXPECT_EQ(controller->size(), QSize(700, 500));
    EXPECT_EQ(panel("own")->size(), QSize(700, 500 + row));
    // Only the plug-in sets the size of its own editor, so the panel returns to the last size
    // reported, not to its initial one.
    panel("own")->resize(900, 900); // the user's drag is put back
    settle();
    EXPECT_EQ(panel("own")->size(), QSize(700, 500 + row));
}

TEST_F(PluginWindows, PanelsCascadeFromTheStudioWindowsTop) {
    for (const char* id : {"a", "b", "c"})
        plugins().present(new SizingEditor(QSize(400, 200)), id, id, nullptr, nullptr, nullptr);
    const QRect first = panel("a")->frameGeometry();
    // The last argument is the panel's place in the cascade, 0 for the first.
    EXPECT_EQ(first.topLeft(), PluginWindowRules::cascadeTopLeft(studio->frameGeometry(), first.width(), 0));
    EXPECT_EQ(first.top(), studio->frameGeometry().top() + 90);
    // Each panel is moved 24 right and 24 down from the one before, so the third is off by 2 × 24
    // = 48.
    EXPECT_EQ(panel("c")->frameGeometry().topLeft(), first.topLeft() + QPoint(48, 48));
}

TEST_F(PluginWindows, AResizableEditorTooLargeForTheScreenIsKeptOnIt) {
    plugins().present(fitting(QSize(3000, 2000)), "huge", "Huge", nullptr, nullptr, nullptr);
    const QRect frame = panel("huge")->frameGeometry();
    const QRect area = panel("huge")->screen()->availableGeometry();
    // The limits below mean something only if the screen is smaller than the 3000 × 2000 asked
    // for, so its size is checked first.
    EXPECT_EQ(area.size(), QSize(1920, 1080));
    EXPECT_GE(frame.left(), area.left() + 12);
    EXPECT_GE(frame.top(), area.top() + 12);
    // QRect::right() is left + width - 1, so 1 is added to get the true edge. On a 1920 wide area
    // starting at 0 the frame may reach 1920 - 12 = 1908.
    EXPECT_LE(frame.right() + 1, area.right() + 1 - 12);
    EXPECT_LE(frame.bottom() + 1, area.bottom() + 1 - 12);
}

TEST_F(PluginWindows, TheSizeVariableSizesResizableEditorsOnly) {
    struct Case {
        const char* value;
        QSize size;
    };
    int n = 0;
    // A value with a missing, non-numeric, NaN or overflowing part is ignored as a whole, and the
    // editor keeps the 500 × 264 it asked for. A readable one is raised to the minimum in each
    // dimension alone: 100x700 becomes 300 × 700.
    for (const Case& c : {Case{"900x700", {900, 700}}, Case{"900x", {500, 264}}, Case{"ax700", {500, 264}},
                          Case{"nanx700", {500, 264}}, Case{"1e400x700", {500, 264}}, Case{"100x700", {300, 700}}}) {
        ::setenv("QUORL_PLUGIN_WINDOW_SIZE", c.value, 1);
        // Each case gets an id of its own, so it opens a new panel instead of meeting the one
        // before.
        const std::string id = "sized-" + std::to_string(n++);
        plugins().present(fitting(QSize(500, 264)), id, id, nullptr, nullptr, nullptr);
        EXPECT_EQ(panel(id)->editor()->size(), c.size) << c.value;
    }
    ::setenv("QUORL_PLUGIN_WINDOW_SIZE", "900x700", 1);
    plugins().present(new SizingEditor(QSize(300, 200)), "own", "Own", nullptr, nullptr, nullptr);
    // EXPECT lets the test run on to unsetenv() after a failure. The variable belongs to the whole
    // process, and if left set it would resize the editors of later tests.
    EXPECT_EQ(panel("own")->editor()->size(), QSize(300, 200)) << "a plug-in's own editor keeps its size";
    ::unsetenv("QUORL_PLUGIN_WINDOW_SIZE");
}

TEST_F(PluginWindows, AResizedEditorIsRememberedOnceTheResizeHasEnded) {
    plugins().present(fitting(QSize(500, 264)), "r", "R", nullptr, nullptr, nullptr);
    // The title row is added so that the editor itself gets 640 × 400, which is the size stored.
    panel("r")->resize(640, 400 + StudioPluginWindows::titleRowHeight);
    settle();
    // The size is written 300 ms after the last resize, so 299 ms must leave the preference empty
    // and one more must fill it.
    advance(299ms);
    EXPECT_FALSE(preferences->text("pluginWindowSize.controls.test")) << "still resizing";
    advance(1ms);
    EXPECT_EQ(preferences->text("pluginWindowSize.controls.test"), "{640, 400}");
    // This controller is never given to a panel, so the test owns it and has to delete it.
    std::unique_ptr<FittingEditorController> again(fitting(QSize(500, 264)));
    EXPECT_EQ(again->size(), QSize(640, 400));

    for (const char* stored : {"{10, 10}", "junk", "{nan, 400}"}) {
        preferences->set("pluginWindowSize.controls.test", std::string(stored));
        std::unique_ptr<FittingEditorController> small(fitting(QSize(500, 264)));
        // The stored entry wins even when it is unusable: the result is the minimum, not the 500 ×
        // 264 passed in.
        EXPECT_EQ(small->size(), QSize(300, 160)) << "read as zero, raised to the minimum: " << stored;
    }
    preferences->set("pluginWindowSize.controls.test", std::string("{280, 900}"));
    std::unique_ptr<FittingEditorController> tall(fitting(QSize(500, 264)));
    // Only the width is below its minimum: 280 becomes 300, and the height of 900 stays.
    EXPECT_EQ(tall->size(), QSize(300, 900));
}

TEST_F(PluginWindows, HidingRunsTheCloseActionAndReopeningShowsTheSamePanel) {
    auto* editor = new SizingEditor(QSize(300, 200));
    plugins().instances["p"] = std::make_shared<EditorInstance>(editor);
    open("p");
    FloatingPluginPanel* shown = panel("p");
    ASSERT_NE(shown, nullptr);
    plugins().hideWindow("p");
    EXPECT_EQ(closed, std::vector<std::string>{"p"});
    EXPECT_FALSE(shown->isVisible());
    // A hidden panel no longer counts as open, yet panel("p") still finds it, which is what lets
    // it be shown again.
    EXPECT_TRUE(plugins().openWindowIDs().empty());
    plugins().openWindow("p", "Again", nullptr, nullptr);
    EXPECT_EQ(panel("p"), shown);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->windowTitle(), "Again");

    // Its own close button does the same: hidden, not deleted, the close action run.
    QPointer<FloatingPluginPanel> kept(shown);
    shown->close();
    settle();
    EXPECT_FALSE(kept.isNull());
    // The reopening passed no actions, yet the count went from 1 to 2, so the close action from
    // the first opening is still in force.
    EXPECT_EQ(closed.size(), 2u);
}

TEST_F(PluginWindows, APressRaisesThePanelAndRunsItsFocusAction) {
    auto* editor = new SizingEditor(QSize(300, 200));
    plugins().instances["f"] = std::make_shared<EditorInstance>(editor);
    open("f");
    // The click goes to the editor, not to the panel around it, so the panel has to notice presses
    // on its content.
    QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(focused, std::vector<std::string>{"f"});
    EXPECT_EQ(FloatingPluginPanel::frontmostHostWindow(1), std::nullopt);
}

TEST_F(PluginWindows, DeactivationHidesTheVisiblePanelsAndActivationShowsThem) {
    for (const char* id : {"x", "y", "z"})
        plugins().present(new SizingEditor(QSize(300, 200)), id, id, nullptr, nullptr, nullptr);
    // Closed before the deactivation, so "y" is already hidden when the others are. Showing them
    // again must bring back only the panels that the deactivation itself hid.
    plugins().performClose("y");
    plugins().setLocalWindowsShown(false);
    for (const char* id : {"x", "y", "z"}) EXPECT_FALSE(panel(id)->isVisible()) << id;
    plugins().setLocalWindowsShown(true);
    EXPECT_TRUE(panel("x")->isVisible());
    EXPECT_FALSE(panel("y")->isVisible());
    EXPECT_TRUE(panel("z")->isVisible());
}

TEST_F(PluginWindows, PanelsFollowTheStudioUnlessPluginWindowsAreDetached) {
    plugins().present(new SizingEditor(QSize(300, 200)), "on", "On", nullptr, nullptr, nullptr);
    EXPECT_TRUE(panel("on")->attached());
    // With this hint the panel would stay above the windows of other applications too, not just
    // above the studio.
    EXPECT_FALSE(panel("on")->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(panel("on")->windowType(), Qt::Tool);
    EXPECT_EQ(WindowLevels::level(*panel("on")), WindowLevels::floating);
    // Must be set before the next present() for the new panel to open detached.
    preferences->setTextList("detachedWindows", {"plugin"});
    plugins().present(new SizingEditor(QSize(300, 200)), "off", "Off", nullptr, nullptr, nullptr);
    EXPECT_FALSE(panel("off")->attached());
}

TEST_F(PluginWindows, TheLayoutGivesTheContentAndWhereTheEditorSitsInIt) {
    EXPECT_EQ(plugins().editorLayout("nothing"), std::nullopt);
    auto* controller = fitting(QSize(500, 264));
    plugins().present(controller, "l", "L", nullptr, nullptr, nullptr);
    settle();
    const auto layout = plugins().editorLayout("l");
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->contentWidth, 500);
    EXPECT_EQ(layout->contentHeight, 264 + StudioPluginWindows::titleRowHeight);
    // The editor starts right below the title row, so its offset plus its height is the content
    // height.
    EXPECT_EQ(layout->editorY, StudioPluginWindows::titleRowHeight);
    EXPECT_EQ(layout->editorWidth, 500);
    EXPECT_EQ(layout->editorHeight, 264);
}

TEST_F(PluginWindows, ClosingEverythingLetsTheInstancesGoFirst) {
    auto* editor = new SizingEditor(QSize(300, 200));
    auto instance = std::make_shared<EditorInstance>(editor);
    plugins().instances["c"] = instance;
    open("c");
    plugins().closeAll();
    // The test's own shared pointer keeps the instance alive after closeAll(), so the count can
    // still be read. It must be exactly 1: detached, and not twice.
    EXPECT_EQ(instance->detached, 1);
    EXPECT_EQ(closed, std::vector<std::string>{"c"});
    EXPECT_EQ(plugins().window("c"), nullptr);
}

} // namespace
