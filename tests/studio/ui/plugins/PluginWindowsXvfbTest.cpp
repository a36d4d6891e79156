// A real zam-plugins editor opened through the host into a plug-in panel, on an X server:
// embedded, drawn (read back from the screen, where a widget grab leaves it blank), and
// everything closed while it is open. Skips off-screen or without zam-plugins.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <filesystem>
#include <set>

#include "core/platform/plugins/PluginEventLoop.h"
#include "studio/model/plugins/EngineHostedInstance.h"
#include "studio/ui/app/checks/LayoutSweep.h"
#include "tests/studio/ui/plugins/PluginWindowsFixture.h"

namespace {

using namespace quorl::studio;

// SetUp looks for this file before it hands the same path to the engine, so a computer without the
// bundle skips the tests instead of failing them.
const std::string kZamBundle = "/usr/lib/clap/ZamCompX2.clap";

class PluginWindowsXvfb : public PluginWindowsFixture {
protected:
    // GTEST_SKIP returns from SetUp at once; gtest then leaves out the test body but still runs
    // TearDown. `attached` is still false at that point, which is how TearDown knows there is
    // nothing to close.
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "no X display: run under xvfb-run";
        if (!std::filesystem::exists(kZamBundle)) GTEST_SKIP() << "zam-plugins is not installed";
        quorl::platform::setPluginEventLoop(&loop);
        quorl_result result{};
        ASSERT_EQ(quorl_project_attach_clap(session->engine().handle(), "comp", kZamBundle.c_str(),
                                            "com.zamaudio.ZamCompX2", &result),
                  QUORL_STATUS_OK)
            << result.message;
        plugins().instances["comp"] = std::make_shared<EngineHostedInstance>(session->engine(), "comp", PluginFormat::clap);
        attached = true;
    }
    // The windows close while their instances still exist, and the event loop goes last, after
    // settling has let the remaining clean-up run. `loop` is a member of this fixture, so the
    // platform's pointer to it has to be cleared before the fixture is destroyed.
    void TearDown() override {
        if (!attached) return;
        plugins().closeAll();
        plugins().instances.clear();
        settle();
        quorl::platform::setPluginEventLoop(nullptr);
    }
    // Plug-in time moves only as far as the test advances it: ten rounds of 50 add up to 500 of
    // the loop's units. Settling in each round lets Qt handle what the advance before it caused.
    void pump() {
        for (int i = 0; i < 10; ++i) {
            settle();
            loop.advance(50);
        }
    }
    quorl::platform::ManualEventLoop loop;
    bool attached = false;
};

TEST_F(PluginWindowsXvfb, AZamEditorEmbedsInItsPanelAndDraws) {
    open("comp");
    pump();
    FloatingPluginPanel* shown = panel("comp");
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(plugins().genericEditors.contains("comp")) << "its own editor, not the generic one";
    auto* editor = qobject_cast<PluginEditorController*>(shown->editor());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->attached());
    const QImage shot = shown->screen()->grabWindow(editor->winId()).toImage();
    ASSERT_FALSE(shot.isNull());
    // Every fourth pixel in both directions is enough: an area filled with one colour would leave
    // a single entry in the set, far from the nine needed.
    std::set<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 4)
        for (int x = 0; x < shot.width(); x += 4) colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 8u) << "the plug-in drew its editor";
}

// The layout sweep's capture of the whole panel shows the plug-in's own drawing in the editor's
// area, which the panel's widget rendering leaves blank.
TEST_F(PluginWindowsXvfb, TheLayoutSweepCapturesTheEmbeddedEditor) {
    open("comp");
    pump();
    FloatingPluginPanel* shown = panel("comp");
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(shown->editor(), nullptr);
    const QImage shot = LayoutSweep::capture(*shown);
    ASSERT_EQ(shot.size(), shown->size() * shown->devicePixelRatio());
    // The editor's corner is mapped into the panel's coordinates, so colours that the panel draws
    // around the editor don't count.
    const QRect area(shown->editor()->mapTo(shown, QPoint(0, 0)), shown->editor()->size());
    std::set<QRgb> colours;
    for (int y = area.top(); y < area.bottom(); y += 4)
        for (int x = area.left(); x < area.right(); x += 4) colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 8u) << "the plug-in's drawing is in the capture";
}

TEST_F(PluginWindowsXvfb, ClosingEverythingWithTheEditorOpenClosesTheEditorFirst) {
    open("comp");
    pump();
    ASSERT_NE(panel("comp"), nullptr);
    // The QPointer becomes null when the widget is destroyed. It is taken before closeAll because
    // the panel can't be asked for its editor afterwards.
    QPointer<QWidget> editor = panel("comp")->editor();
    plugins().closeAll();
    pump();
    EXPECT_EQ(plugins().window("comp"), nullptr);
    EXPECT_TRUE(editor.isNull());
    // The whole list is compared, so an editor reported closed twice would fail as well.
    EXPECT_EQ(closed, std::vector<std::string>{"comp"});
}

} // namespace
