// What one project state copy costs: the shared copy the project service takes per
// transaction and per snapshot, against a deep copy in which every id text and every
// note list is duplicated. Allocations are counted by replacing the global allocator.
//
// Then what a whole one-field commit costs (the project service's apply, the project text,
// the history entry) at 16, 32 and 64 tracks, with the allocations it makes and those of
// the state copy alone: the commit should stay flat as the song grows, so each size is
// printed as a ratio of the 16-track figure measured in the same run.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/ReferenceProject.h"
#include "core/domain/ProjectState.h"
#include "core/interface/CommitPath.h"
#include "core/interface/ProjectHandle.h"

namespace {

std::atomic<std::uint64_t> allocatedBytes{0}; // relaxed: the benchmark runs on one thread
std::atomic<std::uint64_t> allocationCount{0};

void* countedAllocation(std::size_t size) {
    allocatedBytes.fetch_add(size, std::memory_order_relaxed);
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) { return countedAllocation(size); }
void* operator new[](std::size_t size) { return countedAllocation(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace quorl::domain;

namespace {

void renew(EntityId& id) { id = EntityId{std::string(id.value())}; }
void renew(std::optional<EntityId>& id) {
    if (id) renew(*id);
}

// A copy that shares nothing with `state`: fresh id texts everywhere, own note lists.
ProjectState deepCopy(const ProjectState& state) {
    ProjectState copy = state;
    for (Track& t : copy.tracks) {
        renew(t.id);
        renew(t.output);
        if (t.source) renew(t.source->processorId);
        if (t.frozen) renew(t.frozen->assetId);
    }
    for (AudioAsset& a : copy.assets) renew(a.id);
    for (AudioRegion& r : copy.regions) {
        renew(r.id);
        renew(r.trackId);
        renew(r.assetId);
    }
    for (MidiSource& s : copy.midiSources) {
        renew(s.id);
        NoteVector own;
        auto& notes = own.edit().notes;
        notes = s.notes.notes();
        for (MidiNote& n : notes) renew(n.id);
        s.notes = std::move(own);
    }
    for (MidiClip& c : copy.midiClips) {
        renew(c.id);
        renew(c.trackId);
        renew(c.sourceId);
    }
    for (ProcessorInstance& p : copy.processors) {
        renew(p.id);
        renew(p.trackId);
        for (ProcessorParameter& q : p.parameters) renew(q.id);
        for (SidechainSource& k : p.sidechains) renew(k.trackId);
    }
    for (AutomationLane& l : copy.automation) {
        renew(l.id);
        renew(l.trackId);
        renew(l.processorId);
        renew(l.sendId);
        renew(l.macroId);
    }
    for (Send& s : copy.sends) {
        renew(s.id);
        renew(s.trackId);
        renew(s.busId);
    }
    for (Macro& m : copy.macros) {
        renew(m.id);
        for (MacroTarget& t : m.targets) renew(t.processorId);
    }
    return copy;
}

struct Measured {
    double ns = 0.0;
    std::uint64_t bytes = 0;
    std::uint64_t allocations = 0;
};

// Times and counts only the making of the copy; freeing it happens outside the measure.
template <typename MakeCopy>
Measured measure(std::optional<ProjectState>& slot, MakeCopy make) {
    const std::uint64_t bytesBefore = allocatedBytes.load(std::memory_order_relaxed);
    const std::uint64_t countBefore = allocationCount.load(std::memory_order_relaxed);
    const auto start = std::chrono::steady_clock::now();
    slot.emplace(make());
    benchmark::DoNotOptimize(*slot);
    const auto end = std::chrono::steady_clock::now();
    Measured m;
    m.ns = std::chrono::duration<double, std::nano>(end - start).count();
    m.bytes = allocatedBytes.load(std::memory_order_relaxed) - bytesBefore;
    m.allocations = allocationCount.load(std::memory_order_relaxed) - countBefore;
    slot.reset();
    return m;
}

void BM_StateCopy(benchmark::State& s) {
    // Sealed, as every state the project service stores is.
    const ProjectState reference = [] {
        ProjectState state = quorl::bench::referenceProject();
        state.seal();
        return state;
    }();
    std::optional<ProjectState> slot;
    {
        ProjectState probe = reference;
        if (!probe.midiSources[0].notes.sharesStorageWith(reference.midiSources[0].notes)) {
            s.SkipWithError("a plain state copy duplicated a note list");
            return;
        }
    }
    Measured shared, deep;
    for (auto _ : s) {
        const Measured a = measure(slot, [&] { return ProjectState(reference); });
        const Measured b = measure(slot, [&] { return deepCopy(reference); });
        shared.ns += a.ns;
        shared.bytes += a.bytes;
        shared.allocations += a.allocations;
        deep.ns += b.ns;
        deep.bytes += b.bytes;
        deep.allocations += b.allocations;
        s.SetIterationTime((a.ns + b.ns) * 1e-9);
    }
    using benchmark::Counter;
    s.counters["shared_ns_per_copy"] = Counter(shared.ns, Counter::kAvgIterations);
    s.counters["deep_ns_per_copy"] = Counter(deep.ns, Counter::kAvgIterations);
    s.counters["shared_bytes_per_copy"] = Counter(static_cast<double>(shared.bytes), Counter::kAvgIterations);
    s.counters["deep_bytes_per_copy"] = Counter(static_cast<double>(deep.bytes), Counter::kAvgIterations);
    s.counters["shared_allocs_per_copy"] = Counter(static_cast<double>(shared.allocations), Counter::kAvgIterations);
    s.counters["deep_allocs_per_copy"] = Counter(static_cast<double>(deep.allocations), Counter::kAvgIterations);
}
BENCHMARK(BM_StateCopy)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Commits measured over one stretch of a project's history.
struct Stretch {
    std::vector<double> ms;  // sorted
    double allocationsPerCommit = 0.0;
};

struct CommitRow {
    int tracks = 0;
    Stretch fresh;    // the first commits after the project was opened
    Stretch settled;  // commits once the history is long
    double copyUs = 0.0;  // a copy of the service's stored state
    double copyAllocations = 0.0;
};

std::uint64_t allocations() { return allocationCount.load(std::memory_order_relaxed); }

// Fader moves committed through the whole commit path on a project of `tracks` tracks:
// the first thousand after the open, then a thousand more after three thousand others.
// The early stretch includes the history's own start-up (keyframes hashed before the
// background tables for them are ready).
CommitRow commitsAt(int tracks) {
    constexpr int kFresh = 1000;
    constexpr int kBetween = 3000;
    constexpr int kSettled = 1000;
    CommitRow row;
    row.tracks = tracks;
    ProjectState state = quorl::bench::scaledProject({"", tracks, 1});
    auto project = std::make_unique<quorl_project>(quorl::application::ProjectSnapshot{0, state});
    project->ledger.emplace(project->currentBody(), "Loaded", "system", 0);
    // The media is not on disk; a session decodes each file once, so it counts as decoded.
    for (const AudioAsset& asset : state.assets)
        project->engine.importedRuntimes.push_back({asset.id, project->engine.nextAssetNumber++, {}});
    state = {};
    std::vector<EntityId> ids;
    project->service.read(project->principal, [&](const ProjectState& s, std::uint64_t) {
        for (const Track& t : s.tracks) ids.push_back(t.id);
    });
    std::uint64_t freshAllocations = 0;
    std::uint64_t settledAllocations = 0;
    for (int n = 0; n < kFresh + kBetween + kSettled; ++n) {
        const std::uint64_t before = allocations();
        const auto start = std::chrono::steady_clock::now();
        quorl_result result;
        const quorl_status status = quorl::interface::commit(
            *project,
            quorl::interface::transaction(*project, project->service.revision(), "fader-" + std::to_string(n),
                                          SetTrackGain{ids[(n * 7) % ids.size()], -0.01 * double(n % 997)}),
            &result);
        const auto end = std::chrono::steady_clock::now();
        if (status != QUORL_STATUS_OK) {
            std::fprintf(stderr, "%d tracks: commit failed: %s\n", tracks, result.message);
            break;
        }
        const double ms = std::chrono::duration<double, std::milli>(end - start).count();
        if (n < kFresh) {
            freshAllocations += allocations() - before;
            row.fresh.ms.push_back(ms);
        } else if (n >= kFresh + kBetween) {
            settledAllocations += allocations() - before;
            row.settled.ms.push_back(ms);
        }
    }
    for (auto [stretch, made] : {std::pair{&row.fresh, freshAllocations}, std::pair{&row.settled, settledAllocations}}) {
        stretch->allocationsPerCommit = stretch->ms.empty() ? 0.0 : double(made) / double(stretch->ms.size());
        std::sort(stretch->ms.begin(), stretch->ms.end());
    }

    std::optional<ProjectState> slot;
    constexpr int kCopies = 200;
    Measured copies;
    for (int n = 0; n < kCopies; ++n)
        project->service.read(project->principal, [&](const ProjectState& s, std::uint64_t) {
            const Measured m = measure(slot, [&] { return ProjectState(s); });
            copies.ns += m.ns;
            copies.allocations += m.allocations;
        });
    row.copyUs = copies.ns / kCopies / 1000.0;
    row.copyAllocations = double(copies.allocations) / kCopies;
    return row;
}

// The sample below which `fraction` of the sorted samples lie.
double sortedPercentile(const std::vector<double>& sorted, double fraction) {
    if (sorted.empty()) return 0.0;
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(fraction * double(sorted.size())))];
}

void printCommitRows() {
    std::vector<CommitRow> rows;
    for (const int tracks : {16, 32, 64}) rows.push_back(commitsAt(tracks));
    const auto percentile = sortedPercentile;
    for (const auto& [title, member] : {std::pair{"the first 1000 commits after the open", &CommitRow::fresh},
                                        std::pair{"1000 commits after 4000", &CommitRow::settled}}) {
        const Stretch& base = rows.front().*member;
        const double baseP50 = percentile(base.ms, 0.5);
        const double baseP99 = percentile(base.ms, 0.99);
        std::printf("\nOne-field commit (whole path), %s\n", title);
        std::printf("%-10s %10s %10s %12s %12s %14s %24s\n", "tracks", "p50 ms", "p99 ms", "x16 p50", "x16 p99",
                    "allocs/commit", "state copy us / allocs");
        for (const CommitRow& r : rows) {
            const Stretch& stretch = r.*member;
            const double p50 = percentile(stretch.ms, 0.5);
            const double p99 = percentile(stretch.ms, 0.99);
            std::printf("%-10d %10.3f %10.3f %11.2fx %11.2fx %14.1f %16.2f / %.1f\n", r.tracks, p50, p99,
                        baseP50 > 0 ? p50 / baseP50 : 0.0, baseP99 > 0 ? p99 / baseP99 : 0.0,
                        stretch.allocationsPerCommit, r.copyUs, r.copyAllocations);
        }
    }
    std::printf("target: 64 / 16 tracks <= 1.5x for commit p50 and p99\n");
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printCommitRows();
    return 0;
}
