// The plug-in host's display-rate work, each figure beside a baseline of the same run, in
// interleaved rounds, printed as a ratio:
// - `sync` over 512 devices whose 1 MB stored states did not change (bound 2 ms), beside one
//   content comparison of one such state (what a sync that compared every text would do 512 times);
// - one poll round over 64 quiet built-in devices in the engine (bound 0.5 ms), beside draining
//   the same 64 devices' change and gesture queues straight from the engine;
// - the batch apply of 1000 parameter changes (bound 2 ms), beside moving the same 1000 live
//   parameters of the models directly;
// - `setParameters` of one value (bound 20 µs), beside the engine call that sets it.
// The target ratios are the bounds divided by the baselines measured on the reference machine.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "studio/model/engine/Engine.h"
#include "studio/model/plugins/EngineHostedInstance.h"
#include "studio/model/plugins/PluginHost.h"
#include "studio/model/seams/FakeTimerService.h"

using namespace quorl;
using namespace quorl::studio;

namespace {

// Bounds over the baselines of the reference machine (release build).
constexpr double syncTarget = 2.0 / 0.052;  // 2 ms over one 1 MB comparison
constexpr double pollTarget = 0.5 / 0.048;  // 0.5 ms over draining 64 devices
constexpr double applyTarget = 2.0 / 0.57;  // 2 ms over 1000 direct model moves
constexpr double setTarget = 20.0 / 0.355;  // 20 µs over one engine set

constexpr int rounds = 20;
constexpr std::size_t stateBytes = 1 << 20;

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

ProjectState devices(std::size_t count, const std::string& identifier, const std::optional<std::string>& state) {
    ProjectState project;
    auto& list = project.processors.edit().notes;
    for (std::size_t i = 0; i < count; ++i) {
        Processor p;
        p.id = "p" + std::to_string(i);
        p.trackID = "t";
        p.name = "Device " + std::to_string(i);
        p.plugin = identifier;
        if (state) p.pluginState = *state + std::to_string(i); // every text its own
        list.push_back(std::move(p));
    }
    return project;
}

void report(const char* what, const std::vector<double>& ours, const std::vector<double>& base, double target,
            const char* unit, double scale) {
    const double a = bench::percentile(ours, 0.5), b = bench::percentile(base, 0.5);
    std::printf("%-44s %10.4f%s %10.4f%s %8.2f %8.1f\n", what, a * scale, unit, b * scale, unit, a / b, target);
}

} // namespace

int main() {
    FakeTimerService timers;
    auto made = Engine::init(timers);
    if (!made.ok()) {
        std::printf("no engine: %s\n", made.error().message.c_str());
        return 1;
    }
    Engine engine = std::move(made).value();
    std::size_t sink = 0;

    // ---- sync over 512 unchanged 1 MB states
    std::vector<double> syncMs, compareMs;
    {
        PluginHost host;
        host.scheduler = &timers;
        const ProjectState project = devices(512, "stock:effect:compressor", std::string(stateBytes, 'A'));
        for (const auto& p : project.processors.notes()) {
            host.instances[p.id] = std::make_shared<PluginInstance>();
            host.appliedState[p.id] = *p.pluginState; // an equal text in a buffer of its own
        }
        host.sync(project, engine, {}); // the first sync compares contents once
        const std::string& a = *project.processors.notes()[0].pluginState;
        const std::string b = host.appliedState.at("p0");
        for (int round = 0; round < rounds; ++round) {
            auto start = std::chrono::steady_clock::now();
            host.sync(project, engine, {});
            syncMs.push_back(msSince(start));
            start = std::chrono::steady_clock::now();
            sink += std::memcmp(a.data(), b.data(), a.size()) == 0 ? 1 : 0;
            compareMs.push_back(msSince(start));
        }
    }

    // ---- 64 built-in devices in the engine: the poll, the apply and one set
    std::vector<double> pollMs, drainMs, applyMs, moveMs, setUs, engineSetUs;
    {
        PluginHost host;
        host.scheduler = &timers;
        const ProjectState project = devices(64, "stock:effect:compressor", std::nullopt);
        host.sync(project, engine, {});
        if (host.instances.size() != 64) {
            std::printf("only %zu devices loaded\n", host.instances.size());
            return 1;
        }
        std::vector<std::string> ids;
        for (const auto& p : project.processors.notes()) ids.push_back(p.id);

        // 1000 changes spread over the devices' parameters.
        struct Change {
            std::string id;
            std::uint64_t address;
            LiveParameter* parameter;
        };
        std::vector<Change> changes;
        for (std::size_t i = 0; changes.size() < 1000; ++i) {
            const std::string& id = ids[i % ids.size()];
            const PluginModel* model = host.model(id);
            const auto& list = model->parameters;
            const std::size_t at = (i / ids.size()) % list.size();
            changes.push_back({id, list[at]->address, list[at].get()});
        }
        const std::string key = std::to_string(changes.front().address);

        for (int round = 0; round < rounds; ++round) {
            auto start = std::chrono::steady_clock::now();
            timers.advance(PluginHost::pollInterval); // one poll round
            pollMs.push_back(msSince(start));
            start = std::chrono::steady_clock::now();
            for (const auto& id : ids) {
                sink += engine.takePluginChanges(id).changes.size();
                sink += engine.takePluginGestures(id).size();
            }
            drainMs.push_back(msSince(start));

            const double value = (round % 2 == 0) ? 0.25 : 0.75;
            for (const auto& change : changes)
                dynamic_cast<EngineHostedInstance&>(*host.instances.at(change.id)).post(change.address, value);
            start = std::chrono::steady_clock::now();
            timers.advance(ParameterChangeQueue::window); // the batch apply
            applyMs.push_back(msSince(start));
            start = std::chrono::steady_clock::now();
            for (const auto& change : changes) change.parameter->update(1.0 - value);
            moveMs.push_back(msSince(start));

            start = std::chrono::steady_clock::now();
            sink += host.setParameters(ids.front(), {{key, value}}, false).size();
            setUs.push_back(msSince(start) * 1000.0);
            start = std::chrono::steady_clock::now();
            engine.setPluginParameter(ids.front(), std::uint32_t(changes.front().address), 1.0 - value);
            engineSetUs.push_back(msSince(start) * 1000.0);
        }
        host.onSettled = nullptr;
        timers.advance(std::chrono::seconds(2)); // the pending settles end with nobody to tell
    }

    std::printf("\n%-44s %12s %12s %8s %8s\n", "figure", "ours", "baseline", "ratio", "target");
    report("sync, 512 unchanged 1 MB states / one compare", syncMs, compareMs, syncTarget, "ms", 1.0);
    report("poll round, 64 quiet / draining 64 queues", pollMs, drainMs, pollTarget, "ms", 1.0);
    report("apply, 1000 changes / 1000 model moves", applyMs, moveMs, applyTarget, "ms", 1.0);
    report("setParameters, one value / engine set", setUs, engineSetUs, setTarget, "us", 1.0);
    std::printf("(%zu)\n", sink);
    return 0;
}
