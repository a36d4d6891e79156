#include <benchmark/benchmark.h>

#include "core/domain/ProjectState.h"

using namespace quorl::domain;

static void BM_EmptyStateCopy(benchmark::State& s) {
    ProjectState state;
    for (auto _ : s) {
        ProjectState copy = state;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_EmptyStateCopy);

BENCHMARK_MAIN();
