// The hand-over of the plug-in host program's path to the engine, decided once per process:
// a program of its own, so that no other test has read the flag first.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/interface/ProjectHandle.h"
#include "studio/model/engine/Engine.h"
#include "tests/studio/model/engine/ManualScheduler.h"

namespace {

using quorl::studio::Engine;

std::atomic<int> lookups{0};

std::optional<std::filesystem::path> countedLookup() {
    ++lookups;
    return std::filesystem::path(QUORL_FAKE_PLUGIN_HOST);
}

std::optional<std::filesystem::path> noHost() {
    ++lookups;
    return std::nullopt;
}

TEST(PluginHostOnce, TheFirstReadLooksAndHandsOverOnceForAllThreads) {
    quorl_set_plugin_host_path(nullptr);
    ManualScheduler scheduler;
    auto made = Engine::init(scheduler);
    ASSERT_TRUE(made.ok());
    Engine engine = std::move(made).value();
    const auto attach = [&](const char* processor) {
        return engine.attachRemote(processor, quorl::studio::PluginFormat::clap, "/nowhere/fake.clap", "pass", "",
                                   quorl::studio::PluginRole::effect, {});
    };
    EXPECT_EQ(attach("before").error().message, "No plug-in host is set");

    // Eight threads read it first at once: one looks, every one gets the same answer.
    std::atomic<int> answeredTrue{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 8; ++i)
        readers.emplace_back([&] {
            if (Engine::pluginHostAvailable(&countedLookup)) ++answeredTrue;
        });
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(lookups.load(), 1);
    EXPECT_EQ(answeredTrue.load(), 8);

    // Later reads neither look again nor hand over again, whatever lookup they bring.
    EXPECT_TRUE(Engine::pluginHostAvailable(&noHost));
    EXPECT_TRUE(Engine::pluginHostAvailable());
    EXPECT_EQ(lookups.load(), 1);
    EXPECT_TRUE(attach("after").ok()) << "the engine holds the path that was found";
}

} // namespace
