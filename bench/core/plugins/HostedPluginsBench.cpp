// Hosted plug-ins through the interface: attaching a zam-plugins CLAP effect in the engine's
// process (describe, load, activate; target under 50 ms) beside a bare dlopen and entry
// initialisation of the same bundle, and the display-rate poll of 8 ready plug-ins in host
// programs (target under 50 µs; it runs every 1/30 s).

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <clap/entry.h>
#include <clap/plugin-factory.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "quorl/quorl.h"

namespace {

const char* const kBundle = "/usr/lib/clap/ZamCompX2.clap";
const char* const kPluginId = "com.zamaudio.ZamCompX2";

struct Handle {
    Handle() {
        quorl_create_options options{sizeof(quorl_create_options), QUORL_ABI_VERSION};
        quorl_result result{};
        quorl_project_create(&options, &project, &result);
    }
    ~Handle() { quorl_project_destroy(project); }
    quorl_project* project = nullptr;
};

// The loader's own floor: open the shared object, initialise its entry, ask for the factory,
// and undo it all. The bundle must not be loaded yet, so this runs first.
void BM_ClapBareDlopenAndEntry(benchmark::State& state) {
    if (!std::filesystem::exists(kBundle)) return state.SkipWithError("zam-plugins is not installed");
    for (auto _ : state) {
        void* library = dlopen(kBundle, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return state.SkipWithError("dlopen failed");
        const auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry"));
        if (entry == nullptr || !entry->init(kBundle)) return state.SkipWithError("no entry");
        benchmark::DoNotOptimize(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
        entry->deinit();
        dlclose(library);
    }
}
BENCHMARK(BM_ClapBareDlopenAndEntry)->Unit(benchmark::kMillisecond);

// Describe and attach to a new processor id each time (a plug-in stays attached for the
// handle's life, so each iteration adds one instance; the bundle stays loaded after the first).
void BM_AttachZamClapInProcess(benchmark::State& state) {
    if (!std::filesystem::exists(kBundle)) return state.SkipWithError("zam-plugins is not installed");
    Handle handle;
    quorl_result result{};
    quorl_clap_plugin plugin{};
    std::size_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(quorl_clap_describe(kBundle, &plugin, 1, &result));
        const std::string id = "comp-" + std::to_string(n++);
        if (quorl_project_attach_clap(handle.project, id.c_str(), kBundle, plugin.id, &result) != QUORL_STATUS_OK)
            return state.SkipWithError(result.message);
    }
}
BENCHMARK(BM_AttachZamClapInProcess)->Unit(benchmark::kMillisecond)->Iterations(100);

// Eight ready plug-ins in host programs, already polled once: the steady display-rate poll.
void BM_PollEightReadyRemote(benchmark::State& state) {
    Handle handle;
    quorl_set_plugin_host_path(QUORL_FAKE_PLUGIN_HOST);
    quorl_result result{};
    for (int i = 0; i < 8; ++i) {
        const std::string id = "fx-" + std::to_string(i);
        if (quorl_project_attach_remote(handle.project, id.c_str(), "clap", "/nowhere/fake.clap", "pass", nullptr, 0,
                                        nullptr, &result) != QUORL_STATUS_OK)
            return state.SkipWithError(result.message);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::size_t ready = 0;
    while (ready < 8) {
        ready = 0;
        for (int i = 0; i < 8; ++i)
            ready += quorl_plugin_remote_status(handle.project, ("fx-" + std::to_string(i)).c_str(), nullptr, 0) ==
                     QUORL_REMOTE_READY;
        if (std::chrono::steady_clock::now() > deadline) return state.SkipWithError("hosts never became ready");
        std::this_thread::yield();
    }
    if (quorl_project_poll_remote(handle.project) != 8) return state.SkipWithError("expected 8 changes");
    for (auto _ : state) benchmark::DoNotOptimize(quorl_project_poll_remote(handle.project));
    quorl_set_plugin_host_path(nullptr);
}
BENCHMARK(BM_PollEightReadyRemote)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
