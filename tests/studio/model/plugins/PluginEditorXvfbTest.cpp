// A real zam-plugins editor opened by the engine-hosted instance in its editor controller:
// embedded into the controller's native window, resized through the queued handler, closed by
// `detach()` or by the controller's destruction, then opened afresh by a new request. Runs
// under Xvfb (ctest label "xvfb"); skips without a display or without zam-plugins.

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "core/platform/plugins/PluginEventLoop.h"
#include "studio/model/plugins/EngineHostedInstance.h"
#include "tests/studio/model/engine/ManualScheduler.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>

namespace quorl::studio {
namespace {

const std::string kBundle = "/usr/lib/clap/ZamCompX2.clap";

// The widgets application on the display when there is one, else off-screen (the cases skip).
class EditorApplication final : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", std::getenv("DISPLAY") != nullptr ? "xcb" : "offscreen", 1);
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { application_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "editor-xvfb";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};
[[maybe_unused]] const auto* registered = ::testing::AddGlobalTestEnvironment(new EditorApplication);

class ZamEditor : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "no X display: run under xvfb-run";
        if (!std::filesystem::exists(kBundle)) GTEST_SKIP() << "zam-plugins is not installed (no " << kBundle << ")";
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        platform::setPluginEventLoop(&loop);
        auto made = Engine::init(scheduler);
        ASSERT_TRUE(made.ok()) << made.error().message;
        engine.emplace(std::move(made).value());
        quorl_result result{};
        ASSERT_EQ(quorl_project_attach_clap(engine->handle(), "comp", kBundle.c_str(), "com.zamaudio.ZamCompX2", &result),
                  QUORL_STATUS_OK)
            << result.message;
        instance = std::make_unique<EngineHostedInstance>(*engine, "comp", PluginFormat::clap);
    }
    void TearDown() override {
        instance.reset();
        engine.reset();
        platform::setPluginEventLoop(nullptr);
        if (display != nullptr) XCloseDisplay(display);
    }
    PluginEditorController* request() {
        QWidget* answer = nullptr;
        instance->requestEditor([&](QWidget* editor) { answer = editor; });
        return qobject_cast<PluginEditorController*>(answer);
    }
    // The X children of the controller's window, once both connections have caught up.
    unsigned children(QWidget* view) {
        QApplication::processEvents();
        loop.advance(100);
        XSync(display, False);
        Window root = 0, parent = 0;
        Window* list = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, Window(view->winId()), &root, &parent, &list, &count) == 0) return 0;
        if (list != nullptr) XFree(list);
        return count;
    }

    Display* display = nullptr;
    platform::ManualEventLoop loop;
    ManualScheduler scheduler;
    std::optional<Engine> engine;
    std::unique_ptr<EngineHostedInstance> instance;
};

TEST_F(ZamEditor, OpensInTheControllerResizesThroughTheHandlerAndClosesOnDetach) {
    QWidget window;
    window.resize(900, 700);
    PluginEditorController* controller = request();
    ASSERT_NE(controller, nullptr);
    controller->setParent(&window);
    window.show();
    EXPECT_GE(children(controller), 1u);
    EXPECT_GT(controller->width(), 0);

    // As the engine calls it when the plug-in asks for a size, here from another thread.
    std::thread([&] { PluginEditorController::resizeHandler(controller, 700, 500); }).join();
    QApplication::processEvents();
    EXPECT_EQ(controller->size(), QSize(700, 500));
    EXPECT_EQ(window.size(), QSize(700, 500));

    instance->detach();
    EXPECT_FALSE(controller->attached());
    EXPECT_EQ(children(controller), 0u);

    // A new request opens a fresh editor in a new controller.
    std::unique_ptr<PluginEditorController> fresh(request());
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh.get(), controller);
    EXPECT_GE(children(fresh.get()), 1u);
    fresh.reset(); // destroyed while attached: it closes the editor itself
    loop.advance(100);
    EXPECT_EQ(loop.timerCount(), 0u);
}

TEST_F(ZamEditor, ADestroyedControllerClosesTheEditorAndANewRequestOpensOneAgain) {
    PluginEditorController* first = request();
    ASSERT_NE(first, nullptr);
    EXPECT_GE(children(first), 1u);
    delete first;
    loop.advance(100);
    EXPECT_EQ(loop.timerCount(), 0u); // the editor's idle timer went with it
    std::unique_ptr<PluginEditorController> second(request());
    ASSERT_NE(second, nullptr);
    EXPECT_GE(children(second.get()), 1u);
    instance->detach();
    EXPECT_EQ(children(second.get()), 0u);
}

} // namespace
} // namespace quorl::studio
