#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/ReferenceProject.h"
#include "core/adapters/InMemoryCapabilityAuthorizer.h"
#include "core/application/ProjectService.h"

using namespace quorl;

// One gain change as the engine sends it: principal "native-ui" with the engine's four
// grants and no undo recording, on the 64-track reference project. Reported as transactions per second (items_per_second).
static void BM_ApplyGainChange(benchmark::State& s) {
    auto authorizer = std::make_shared<adapters::InMemoryCapabilityAuthorizer>();
    const application::PrincipalId ui("native-ui");
    for (auto c : {application::Capability::ProjectRead, application::Capability::ProjectStructureWrite,
                   application::Capability::TrackParametersWrite, application::Capability::HistoryWrite})
        authorizer->grant(ui, c, std::nullopt);
    application::ProjectService service(application::ProjectSnapshot{0, bench::referenceProject()}, authorizer);
    service.setUndoHistoryLimit(0);
    const domain::EntityId track = service.snapshot(ui).snapshot.state.tracks[10].id;

    std::uint64_t n = 0;
    for (auto _ : s) {
        application::Transaction t{ui, "native-ui.mixer", "gain-" + std::to_string(n), service.revision(),
                                   {domain::SetTrackGain{track, n % 2 == 0 ? -3.0 : -4.5}}};
        application::ApplyResult result = service.apply(t);
        if (result.status != 0) {
            s.SkipWithError(result.message.c_str());
            break;
        }
        ++n;
    }
    s.SetItemsProcessed(static_cast<std::int64_t>(n));
}
BENCHMARK(BM_ApplyGainChange);

// The working copy every apply makes, for comparison.
static void BM_ReferenceStateCopy(benchmark::State& s) {
    const domain::ProjectState state = bench::referenceProject();
    for (auto _ : s) {
        domain::ProjectState copy = state;
        benchmark::DoNotOptimize(copy);
    }
    s.SetItemsProcessed(s.iterations());
}
BENCHMARK(BM_ReferenceStateCopy);

BENCHMARK_MAIN();
