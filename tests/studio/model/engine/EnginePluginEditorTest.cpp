// The bridge's editor members and channel queries: the editor contract on the CLAP host's
// recording test plug-in (open, size, a resize asked for on the plug-in's own thread arriving
// on the main thread, close), and scripted processors for the sizes, names and counts.

#include <dlfcn.h>
#include <unistd.h>

#include <utility>

#include "tests/core/platform/plugins/clap/FixtureProbe.h"
#include "tests/studio/model/engine/PluginControlFixture.h"

namespace quorl::studio::test {
namespace {

namespace clapfixture = quorl::test::clapfixture;

// The application's resize function as plug-in management installs it, recording where it ran.
struct ResizeLog {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    bool offMainThread = false;
    static void handler(void* context, std::uint32_t width, std::uint32_t height) {
        auto* log = static_cast<ResizeLog*>(context);
        if (log == nullptr) return;
        log->offMainThread = log->offMainThread || ::gettid() != ::getpid();
        log->sizes.emplace_back(width, height);
    }
};
using Sizes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

class PluginEditorFixture : public PluginControlFixture {
protected:
    void SetUp() override {
        PluginControlFixture::SetUp();
        attachClap("inst", QUORL_CLAP_FIXTURE, clapfixture::kInstrument);
        void* image = ::dlopen(QUORL_CLAP_FIXTURE, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(image, nullptr);
        auto probeOf = reinterpret_cast<clapfixture::Probe* (*)()>(::dlsym(image, "quorl_fixture_probe"));
        request = reinterpret_cast<bool (*)(int, std::uint32_t, std::uint32_t, bool)>(
            ::dlsym(image, "quorl_fixture_request"));
        ::dlclose(image); // the engine's own reference keeps it loaded
        ASSERT_NE(probeOf, nullptr);
        ASSERT_NE(request, nullptr);
        probe = probeOf();
        probe->guiCalls[0] = '\0';
    }
    // A resize the plug-in asks for from a thread of its own (joined before this returns).
    bool resizeFromPluginThread(std::uint32_t width, std::uint32_t height) {
        return request(clapfixture::kRequestResize, width, height, false);
    }
    clapfixture::Probe* probe = nullptr;
    bool (*request)(int, std::uint32_t, std::uint32_t, bool) = nullptr;
};

TEST_F(PluginEditorFixture, OpensSizesResizesOnTheMainThreadAndCloses) {
    ASSERT_TRUE(engine->pluginHasEditor("inst"));
    probe->guiGetSize = true;
    probe->guiWidth = 640;
    probe->guiHeight = 400;
    const auto size = engine->openPluginEditor("inst", 0x3a00007);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(*size, (Engine::PluginEditorSize{640, 400}));
    EXPECT_EQ(probe->parentWindow, 0x3a00007u); // the X11 window id, carried as the parent

    ResizeLog log;
    engine->setPluginResizeHandler("inst", ResizeLog::handler, &log);
    ASSERT_TRUE(resizeFromPluginThread(800, 600));
    EXPECT_TRUE(log.sizes.empty()); // never called on the plug-in's thread
    engine->takePluginChanges("inst"); // the poll serves the plug-in's main-thread work
    EXPECT_EQ(log.sizes, (Sizes{{800, 600}}));
    EXPECT_FALSE(log.offMainThread);
    EXPECT_EQ(probe->lastSetWidth, 800u); // the open editor is told its new size
    engine->takePluginChanges("inst");
    EXPECT_EQ(log.sizes.size(), 1u); // delivered once

    // Cleared before the close (the context is not retained): no further call.
    engine->setPluginResizeHandler("inst", nullptr, nullptr);
    EXPECT_FALSE(resizeFromPluginThread(300, 200));
    engine->takePluginChanges("inst");
    EXPECT_EQ(log.sizes.size(), 1u);

    probe->guiCalls[0] = '\0';
    engine->closePluginEditor("inst");
    engine->closePluginEditor("inst"); // harmless
    EXPECT_STREQ(probe->guiCalls, "hide destroy");
}

TEST_F(PluginEditorFixture, GivesNoSizeWhenThePluginRefusesTheParent) {
    probe->guiRefuseParent = true;
    EXPECT_EQ(engine->openPluginEditor("inst", 7), std::nullopt);
    EXPECT_EQ(engine->openPluginEditor("inst", 0), std::nullopt); // no parent window at all
}

TEST_F(PluginControlFixture, AnEditorOfNoSizeStillOpens) {
    ScriptedPlugin& plugin = scripted("p");
    plugin.editor = true;
    EXPECT_EQ(engine->openPluginEditor("p", 0x1234), (Engine::PluginEditorSize{0, 0}));
    EXPECT_EQ(plugin.openedIn, reinterpret_cast<void*>(std::uintptr_t{0x1234}));
    int context = 0;
    engine->setPluginResizeHandler("p", ResizeLog::handler, &context);
    EXPECT_EQ(plugin.resize, &ResizeLog::handler);
    EXPECT_EQ(plugin.resizeContext, &context);
}

TEST_F(PluginControlFixture, BuiltInDevicesHaveNoPluginEditor) {
    attachStock("eq", "stock:effect:eq");
    EXPECT_FALSE(engine->pluginHasEditor("eq"));
    EXPECT_EQ(engine->openPluginEditor("eq", 7), std::nullopt);
    EXPECT_EQ(engine->outputPairs("eq"), 0); // an effect has no extra outputs
}

struct KeyCase {
    const char* name;
    std::uint32_t inputs;
    std::vector<std::string> names;  // what the processor reports; past the end "Sidechain"
    std::vector<std::string> listed;
};
class PluginSidechainNames : public PluginControlFixture, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(PluginSidechainNames, ListAtMostFourNamesCutAt63Bytes) {
    const KeyCase& c = GetParam();
    ScriptedPlugin& plugin = scripted("p");
    plugin.keyInputs = c.inputs;
    plugin.keyNames = c.names;
    plugin.outputPairs = 5;
    EXPECT_EQ(engine->acceptsSidechain("p"), c.inputs > 0);
    EXPECT_EQ(engine->sidechainInputs("p"), c.listed);
    EXPECT_EQ(engine->outputPairs("p"), 5);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, PluginSidechainNames,
    ::testing::Values(KeyCase{"None", 0, {}, {}}, KeyCase{"DefaultName", 1, {}, {"Sidechain"}},
                      KeyCase{"SixInputs", 6, {"a", "b", "c", "d", "e", "f"}, {"a", "b", "c", "d"}},
                      KeyCase{"LongName", 2, {std::string(80, 'k'), ""}, {std::string(63, 'k'), ""}},
                      KeyCase{"InvalidUTF8", 1, {"Key \xF0\x9F"}, {"Key \xEF\xBF\xBD"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quorl::studio::test
