// The bridge's plug-in control on a plug-in in the plug-in host program (the test host program
// standing in for it): the same members over the socket, with the answers only an
// out-of-process plug-in gives (an editor it has but never embeds, no rebase). Every wait is on
// the proxy's status or on a reply that comes after what is awaited in the channel's order.

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/studio/model/engine/PluginControlFixture.h"

namespace quorl::studio::test {
namespace {

class PluginRemoteFixture : public PluginControlFixture {
protected:
    void SetUp() override {
        quorl_set_plugin_host_path(QUORL_FAKE_PLUGIN_HOST);
        PluginControlFixture::SetUp();
    }
    void TearDown() override { quorl_set_plugin_host_path(nullptr); }

    // Attaches the test host's pass-through effect and waits until it reports ready.
    void attachRemote(const char* environment) {
        quorl_result result{};
        ASSERT_EQ(quorl_project_attach_remote(engine->handle(), "fx", "clap", "/nowhere/fake.clap", "pass", nullptr, 0,
                                              environment, &result),
                  QUORL_STATUS_OK)
            << result.message;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (quorl_plugin_remote_status(engine->handle(), "fx", nullptr, 0) != QUORL_REMOTE_READY) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the host program never became ready";
            std::this_thread::yield();
        }
        quorl_project_poll_remote(engine->handle());
    }
    // A request the host answers after everything it sent before.
    void roundTrip() { (void)engine->pluginState("fx"); }
};

TEST_F(PluginRemoteFixture, ListsSetsAndDrainsThroughTheHostProgram) {
    attachRemote("FAKE_HOST_CHANGES_BURST=300");
    const auto list = engine->pluginParameters("fx", true);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].id, 7u);
    EXPECT_EQ(list[0].title, "Gain");
    EXPECT_EQ(list[1].stepCount, 3);
    EXPECT_TRUE(list[3].hidden);
    EXPECT_EQ(engine->pluginParameterText("fx", 11, 0.5), std::nullopt); // its display text is empty

    // The burst the host sent right after loading: 256 taken, the rest dropped.
    roundTrip();
    EXPECT_EQ(engine->takePluginChanges("fx").changes.size(), 256u);
    EXPECT_TRUE(engine->takePluginChanges("fx").changes.empty());

    // "Poke" makes the plug-in change Gain by itself, inside a gesture, and raise both restart
    // flags: the drain says to read the list again.
    engine->takePluginGestures("fx");
    engine->setPluginParameter("fx", 100, 0.75);
    roundTrip();
    const auto changes = engine->takePluginChanges("fx");
    // (The restart re-reads every value, so the others come along unchanged.)
    EXPECT_NE(std::find(changes.changes.begin(), changes.changes.end(), Engine::PluginChange{7, 0.75}),
              changes.changes.end());
    EXPECT_TRUE(changes.reread);
    EXPECT_EQ(engine->takePluginGestures("fx"), (std::vector<Engine::PluginGesture>{{7, true}, {7, false}}));
}

TEST_F(PluginRemoteFixture, KeepsStateAndPresetsButNeverEmbedsItsEditor) {
    attachRemote(nullptr);
    const auto state = engine->pluginState("fx");
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(std::string(state->begin(), state->end()).rfind("gain=", 0), 0u);
    EXPECT_TRUE(engine->setPluginState("fx", *state));
    EXPECT_EQ(engine->rebasedPluginState("fx", *state, *state, {7}), std::nullopt);
    EXPECT_EQ(engine->pluginPresets("fx"), (std::vector<Engine::PluginPreset>{{"Init", true, 0}, {"Warm", false, 1}}));
    EXPECT_TRUE(engine->loadPluginPreset("fx", 1));

    // Its editor opens in the host program's own window, never in one of the studio's.
    EXPECT_TRUE(engine->pluginHasEditor("fx"));
    EXPECT_EQ(engine->openPluginEditor("fx", 0x42), std::nullopt);
}

} // namespace
} // namespace quorl::studio::test
