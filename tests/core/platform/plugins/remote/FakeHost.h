#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/plugins/remote/RemotePlugin.h"

namespace quorl::platform::test {

using Role = instrument::PluginProcessor::Role;

// A launch request for the fake host with one of its scripted plug-ins and faults.
inline RemotePlugin::LaunchOptions fakeLaunch(const std::string& id, Role role, std::vector<std::string> environment = {}) {
    RemotePlugin::LaunchOptions options;
    options.path = QUORL_FAKE_PLUGIN_HOST;
    options.format = "clap";
    options.bundle = "/nowhere/fake.clap";
    options.pluginId = id;
    options.name = "Fake " + id;
    options.role = role;
    options.environment = std::move(environment);
    return options;
}

// Waits for a state that another process or thread brings about. The outcome never depends on
// timing: the limit only ends a test whose state never comes.
template <typename Condition>
bool eventually(Condition condition, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// Launches and waits until the plug-in has loaded or failed, with its parameters installed.
// Offline unless told otherwise, so that a call only comes back late when the host withholds it
// (a host that never answers would hold the offline request for its 5 s).
inline std::unique_ptr<RemotePlugin> launchReady(const RemotePlugin::LaunchOptions& options, bool offline = true) {
    std::string error;
    auto plugin = RemotePlugin::launch(options, error);
    if (plugin == nullptr) return nullptr;
    if (!eventually([&] { return plugin->status() != RemotePlugin::kLoading; })) return nullptr;
    plugin->takeStatusChange();
    if (plugin->status() == RemotePlugin::kReady && offline) plugin->setOffline(true);
    return plugin;
}

} // namespace quorl::platform::test
