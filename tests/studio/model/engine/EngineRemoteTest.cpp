// Plug-ins in the plug-in host program through the bridge: the conversions as tables, then a
// real handle against the test host program. Every wait is on state the host brings about;
// the limit only ends a stuck test.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/interface/ProjectHandle.h"
#include "core/interface/plugins/RemotePlugins.h"
#include "core/platform/plugins/remote/RemotePlugin.h"
#include "tests/core/platform/plugins/remote/FakeHost.h"
#include "tests/studio/model/engine/EngineEditFixture.h"

namespace {

using quorl::platform::test::eventually;
using quorl::studio::Engine;
using quorl::studio::EngineError;
using quorl::studio::PluginFormat;
using quorl::studio::PluginRole;
using Kind = EngineError::Kind;
using Status = Engine::RemoteStatus;
using Event = Engine::PluginWindowEvent;

// Each text and number is pinned by itself, so reordering an enumeration cannot change what is
// sent without failing here.
TEST(EngineRemoteConversions, FormatsAndRoles) {
    EXPECT_STREQ(Engine::formatText(PluginFormat::audioUnit), "au");
    EXPECT_STREQ(Engine::formatText(PluginFormat::vst3), "vst3");
    EXPECT_STREQ(Engine::formatText(PluginFormat::clap), "clap");
    EXPECT_STREQ(Engine::formatText(PluginFormat::stock), "stock");
    EXPECT_EQ(Engine::roleNumber(PluginRole::effect), 0);
    EXPECT_EQ(Engine::roleNumber(PluginRole::instrument), 1);
    EXPECT_EQ(Engine::roleNumber(PluginRole::noteEffect), 2);
}

TEST(EngineRemoteConversions, EnvironmentTextSortsJoinsAndLeavesOutPairsThatCouldInject) {
    struct Case {
        // The map keeps its keys in order, so B and A given in that order come out as A=1 and then
        // B=2.
        std::map<std::string, std::string> environment;
        std::string text;
    };
    // Pairs are written as KEY=VALUE, with a line feed between them and none at the end. An equals
    // sign in a value is kept, but the key A=B with the value 1 would give A=B=1, which also
    // stands for A with the value B=1. A line feed in a key or a value would begin a second pair.
    // The value with a zero byte needs its explicit length of 3, or the string would end after the
    // first letter.
    const Case cases[] = {
        {{}, ""},
        {{{"B", "2"}, {"A", "1"}}, "A=1\nB=2"},
        {{{"QUORL_API_TOKEN", "t=k e\"n"}, {"EMPTY", ""}}, "EMPTY=\nQUORL_API_TOKEN=t=k e\"n"},
        // An empty key, a key holding "=" or a line feed, a value holding a line feed.
        {{{"", "x"}, {"A=B", "1"}, {"K\nLD_PRELOAD", "/tmp/x.so"}, {"OK", "1"}}, "OK=1"},
        {{{"V", "1\nLD_PRELOAD=/tmp/evil.so"}, {"W", "2"}}, "W=2"},
        {{{"N", std::string("a\0b", 3)}, {"Z", "z"}}, "Z=z"},
        {{{"Lone", "value"}}, "Lone=value"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Engine::environmentText(c.environment), c.text);
}

TEST(EngineRemoteConversions, StatusCodesPastTheEnumerationAreNone) {
    // Code 4 is the last known one. The next code, a large one and a negative one all read like 0.
    const std::pair<int, Status> cases[] = {{0, Status::none},  {1, Status::loading}, {2, Status::ready},
                                            {3, Status::failed}, {4, Status::stopped}, {5, Status::none},
                                            {255, Status::none}, {-1, Status::none}};
    for (const auto& [code, status] : cases)
        EXPECT_EQ(Engine::remoteStatus(code), status) << code;
}

TEST(EngineRemoteConversions, WindowEventRecordsOfEveryKind) {
    struct Case {
        // What the numbers after the kind mean depends on that kind. In kind 4 the second is the
        // key code and the third chooses the event: 1 or 0 gives WindowKey with true or false, and
        // 2 gives WindowUnusedKey, whose text comes from the last number. In kind 5 the second
        // separates a preset (0) from a side chain (1 and 7 here), and the third is the index,
        // where -1 is kept.
        quorl_plugin_window_event record;
        std::optional<Event> event;
    };
    // Numbers that a kind does not use are ignored, as the record of nines shows. Characters
    // become UTF-8: 0xE9 gives C3 A9, and 0 gives a string of one zero byte. Surrogates and
    // 0x110000, one past the last code point, give empty text but still an event. A key code of
    // 0x10000 does not fit 16 bits and gives no event, rather than key 0.
    const Case cases[] = {
        {{0, 0, 0, 0, 0}, std::nullopt},
        {{1, 9, 9, 9, 9}, Engine::WindowShown{}},
        {{2, 0, 0, 0, 0}, Engine::WindowHidden{}},
        {{3, 0, 0, 0, 0}, Engine::WindowClicked{}},
        {{4, 49, 1, 0x100, 0}, Engine::WindowKey{49, true, 0x100}},
        {{4, 49, 0, 0, 0}, Engine::WindowKey{49, false, 0}},
        {{4, 12, 2, 8, 'q'}, Engine::WindowUnusedKey{12, 8, "q"}},
        {{4, 12, 2, 0, 0xE9}, Engine::WindowUnusedKey{12, 0, "\xC3\xA9"}},
        {{4, 12, 2, 0, 0x1F3B9}, Engine::WindowUnusedKey{12, 0, "\xF0\x9F\x8E\xB9"}},
        {{4, 12, 2, 0, 0}, Engine::WindowUnusedKey{12, 0, std::string(1, '\0')}},
        {{4, 12, 2, 0, 0xD800}, Engine::WindowUnusedKey{12, 0, ""}},
        {{4, 12, 2, 0, 0xDFFF}, Engine::WindowUnusedKey{12, 0, ""}},
        {{4, 12, 2, 0, 0x110000}, Engine::WindowUnusedKey{12, 0, ""}},
        {{4, 0x10000, 1, 0, 0}, std::nullopt},
        {{5, 0, 3, 0, 0}, Engine::WindowPresetChosen{3}},
        {{5, 1, 0, 0, 0}, Engine::WindowSidechainChosen{0}},
        {{5, 7, -1, 0, 0}, Engine::WindowSidechainChosen{-1}},
        {{6, 0, 0, 0, 0}, std::nullopt},
        {{255, 0, 0, 0, 0}, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Engine::windowEvent(cases[i].record), cases[i].event) << "case " << i;
}

class EngineRemote : public EngineEditFixture {
protected:
    // The host path is set without a handle, so it outlives the engine under test. The destructor
    // clears it, and the next test does not inherit it.
    EngineRemote() { quorl_set_plugin_host_path(QUORL_FAKE_PLUGIN_HOST); }
    ~EngineRemote() override { quorl_set_plugin_host_path(nullptr); }

    // The plug-in id chooses how the test host behaves: the tests use `pass`, `gain` and `probe`.
    // The bundle path must not be empty, since attaching without one is refused.
    quorl::studio::EngineResult<void> attach(const std::string& processor, const std::string& id,
                                             std::map<std::string, std::string> environment = {}) {
        return engine->attachRemote(processor, PluginFormat::clap, "/nowhere/fake.clap", id, "Fake", PluginRole::effect,
                                    environment);
    }
    // Polls, because the status changes when another process acts. False means the limit ran out
    // first.
    bool becomes(const std::string& processor, Status status) {
        return eventually([&] { return engine->remoteStatus(processor).status == status; });
    }
};

TEST_F(EngineRemote, AttachRefusalsCarryTheEnginesSentence) {
    EXPECT_EQ(engine->attachRemote("p", PluginFormat::clap, "", "pass", "", PluginRole::effect, {}).error(),
              (EngineError{Kind::invalid, "Processor, format, bundle, plug-in and role are required"}));
    // `stock` has a format text of its own, yet no such processor can be attached to a host
    // process.
    EXPECT_EQ(engine->attachRemote("p", PluginFormat::stock, "/b", "pass", "", PluginRole::effect, {}).error(),
              (EngineError{Kind::unavailable, "Only VST3, CLAP and version 2 Audio Unit plug-ins run in a host process"}));
    // Undoes the constructor's setting. The two refusals above were given while a host was set, so
    // they cannot be mistaken for this one.
    quorl_set_plugin_host_path(nullptr);
    EXPECT_EQ(attach("p", "pass").error(), (EngineError{Kind::unavailable, "No plug-in host is set"}));
    // No attach succeeded, so the id is unknown to every query below. The process id is then 0,
    // unlike the -1 that a host which has gone leaves behind.
    EXPECT_EQ(engine->remoteStatus("p"), (Engine::RemoteState{Status::none, ""}));
    EXPECT_EQ(engine->relaunchPlugin("p").error(), (EngineError{Kind::notFound, "Not a plug-in in a host process"}));
    EXPECT_EQ(engine->pluginHostPID("p"), 0);
    EXPECT_EQ(engine->pluginLateBlocks("p"), 0u);
    EXPECT_FALSE(engine->remoteEditorVisible("p"));
    EXPECT_TRUE(engine->takePluginWindowEvents("p").empty());
}

TEST_F(EngineRemote, AHostThatCrashesStopsAndIsRelaunchedWhileTheEngineRenders) {
    const std::uint64_t before = revision();
    // The abort fault reaches the host through the environment text.
    ASSERT_TRUE(attach("fx", "gain", {{"FAKE_HOST_ABORT", "1"}}).ok());
    // The other plug-in id and the missing environment are not taken over: the first attach
    // stands, and with it the abort fault that the block below sets off.
    ASSERT_TRUE(attach("fx", "pass").ok()) << "already attached: nothing new starts";
    ASSERT_TRUE(becomes("fx", Status::ready));
    EXPECT_EQ(engine->remoteStatus("fx"), (Engine::RemoteState{Status::ready, "Ready"}));
    const int firstHost = engine->pluginHostPID("fx");
    EXPECT_GT(firstHost, 0);
    // Relaunching something that is ready succeeds and does nothing, so the process id stays the
    // same.
    ASSERT_TRUE(engine->relaunchPlugin("fx").ok());
    EXPECT_EQ(engine->pluginHostPID("fx"), firstHost) << "a ready plug-in is left running";
    EXPECT_EQ(revision(), before);

    // Takes the processor itself from the handle, so the test decides when a block is sent and how
    // many there are.
    auto* remote = quorl::interface::remotePlugin(engine->handle(), "fx");
    ASSERT_NE(remote, nullptr);
    remote->setOffline(false);
    std::vector<float> left(64, 1.0f), right(64, 1.0f);
    remote->process({}, left.data(), right.data(), 64); // the host aborts serving this block
    ASSERT_TRUE(becomes("fx", Status::stopped));
    EXPECT_EQ(engine->remoteStatus("fx").text, "The plug-in stopped working");
    // The block the host aborted on is the only one so far, and it counts as late.
    EXPECT_EQ(engine->pluginLateBlocks("fx"), 1u);
    // Waited for separately, because the status can read as stopped before the process id turns to
    // -1.
    ASSERT_TRUE(eventually([&] { return engine->pluginHostPID("fx") == -1; }));
    // The engine goes on rendering without the host: the block plays dry.
    remote->process({}, left.data(), right.data(), 64);
    // The buffers are processed in place, so samples that no host has changed still hold the 1.0
    // they were filled with.
    EXPECT_EQ(left[0], 1.0f);

    ASSERT_TRUE(engine->relaunchPlugin("fx").ok());
    // The new host may be ready before this line runs, so both states are right. The status is
    // read once, so that both comparisons see the same value.
    const Status relaunched = engine->remoteStatus("fx").status;
    EXPECT_TRUE(relaunched == Status::loading || relaunched == Status::ready);
    ASSERT_TRUE(becomes("fx", Status::ready));
    EXPECT_GT(engine->pluginHostPID("fx"), 0);
    EXPECT_NE(engine->pluginHostPID("fx"), firstHost);
}

TEST_F(EngineRemote, FailedLoadsCarryTheHostsText) {
    // The `probe` id makes the test host refuse the load with a text of its own, which must arrive
    // as the status text.
    ASSERT_TRUE(attach("probe", "probe").ok());
    ASSERT_TRUE(becomes("probe", Status::failed));
    const auto failed = engine->remoteStatus("probe");
    EXPECT_NE(failed.text.find("paths="), std::string::npos) << failed.text;
    EXPECT_LE(failed.text.size(), 255u);
}

TEST_F(EngineRemote, WindowEventsAreConvertedAndDrainedAtMost64ACall) {
    // Asks the host for 70 window events, more than the 64 that one call returns.
    ASSERT_TRUE(attach("fx", "pass", {{"FAKE_HOST_WINDOW_BURST", "70"}}).ok());
    ASSERT_TRUE(becomes("fx", Status::ready));
    engine->setRemoteAccessory("fx", {"Init", "Warm"}, 1, {}, std::nullopt);
    engine->showRemoteEditor("fx", "Fake on Vocal");
    ASSERT_TRUE(eventually([&] { return engine->remoteEditorVisible("fx"); }));
    // A request answered after the window's events: all of them are queued once it returns.
    (void)quorl_plugin_get_state(engine->handle(), "fx", nullptr, 0);

    const auto events = engine->takePluginWindowEvents("fx");
    ASSERT_EQ(events.size(), 64u);
    EXPECT_TRUE(std::holds_alternative<Engine::WindowShown>(events.front()));
    // The burst numbers its keys from 0 upwards. Codes that start at 0 and rise by one show that
    // the earliest events were kept, in order, and the latest were dropped.
    std::vector<std::uint16_t> codes;
    for (const Event& event : events)
        if (const auto* key = std::get_if<Engine::WindowKey>(&event)) codes.push_back(key->code);
    ASSERT_FALSE(codes.empty());
    for (std::size_t i = 1; i < codes.size(); ++i) EXPECT_EQ(codes[i], codes[i - 1] + 1) << "in arrival order";
    EXPECT_EQ(codes.front(), 0);
    EXPECT_TRUE(engine->takePluginWindowEvents("fx").empty()) << "the rest of the burst is gone";

    engine->hideRemoteEditor("fx");
    ASSERT_TRUE(eventually([&] { return !engine->remoteEditorVisible("fx"); }));
    (void)quorl_plugin_get_state(engine->handle(), "fx", nullptr, 0);
    const auto hidden = engine->takePluginWindowEvents("fx");
    ASSERT_FALSE(hidden.empty());
    // Looks at the last event, because others may have arrived between showing and hiding the
    // window.
    EXPECT_TRUE(std::holds_alternative<Engine::WindowHidden>(hidden.back()));
}

} // namespace
