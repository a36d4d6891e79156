// What one project state copy costs: the shared copy the project service takes per
// transaction and per snapshot, against a deep copy in which every id text and every
// note list is duplicated. Allocations are counted by replacing the global allocator.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <optional>

#include <benchmark/benchmark.h>

#include "bench/ReferenceProject.h"
#include "core/domain/ProjectState.h"

namespace {

// Replaced global allocation functions feed two running totals, and a single benchmark reads them
// around two ways of copying the same project state. The measuring helper takes the totals and the
// clock before and after a copy is made, so a figure is the difference between two readings. The
// deep copy starts as a plain copy and then replaces its ids and note lists, so its cost includes
// that of the shared copy. Sums gathered over the iterations become per-copy counters at the end.
std::atomic<std::uint64_t> allocatedBytes{0}; // relaxed: the benchmark runs on one thread
std::atomic<std::uint64_t> allocationCount{0};

void* countedAllocation(std::size_t size) {
    // The totals only grow, since the delete operators subtract nothing: a temporary freed during
    // a copy still counts, so the bytes are those requested, not those held at the end.
    allocatedBytes.fetch_add(size, std::memory_order_relaxed);
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken here for exhausted memory, so an empty
    // request asks for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) { return countedAllocation(size); }
void* operator new[](std::size_t size) { return countedAllocation(size); }
// Memory from the replaced operator new comes from malloc, so the matching deletes, sized forms
// included, must hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace quorl::domain;

namespace {

// The new id is built in full from the old text before the assignment replaces that text.
void renew(EntityId& id) { id = EntityId{std::string(id.value())}; }
void renew(std::optional<EntityId>& id) {
    // An empty optional stays empty.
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
        // The list is filled and its ids renewed in `own` before it takes the place of the one in
        // `s`, so the source state's notes are only read.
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
    // The slot must be empty here, or destroying its old value would fall inside the timing.
    // Moving the result into the slot is timed too.
    slot.emplace(make());
    benchmark::DoNotOptimize(*slot);
    const auto end = std::chrono::steady_clock::now();
    Measured m;
    m.ns = std::chrono::duration<double, std::nano>(end - start).count();
    m.bytes = allocatedBytes.load(std::memory_order_relaxed) - bytesBefore;
    m.allocations = allocationCount.load(std::memory_order_relaxed) - countBefore;
    // Runs after the clock and totals are read, and leaves the slot empty for the next call.
    slot.reset();
    return m;
}

void BM_StateCopy(benchmark::State& s) {
    const ProjectState reference = quorl::bench::referenceProject();
    std::optional<ProjectState> slot;
    {
        // The probe needs at least one MIDI source in the reference, and is freed before measuring
        // starts.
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
        // Reported time covers one copy of each kind: 1500 ns shared and 8500 ns deep give 0.00001
        // s, shown as 10 us.
        s.SetIterationTime((a.ns + b.ns) * 1e-9);
    }
    using benchmark::Counter;
    // kAvgIterations divides the sum by the iteration count: 600 ns over 3 iterations reads 200.
    s.counters["shared_ns_per_copy"] = Counter(shared.ns, Counter::kAvgIterations);
    s.counters["deep_ns_per_copy"] = Counter(deep.ns, Counter::kAvgIterations);
    s.counters["shared_bytes_per_copy"] = Counter(static_cast<double>(shared.bytes), Counter::kAvgIterations);
    s.counters["deep_bytes_per_copy"] = Counter(static_cast<double>(deep.bytes), Counter::kAvgIterations);
    s.counters["shared_allocs_per_copy"] = Counter(static_cast<double>(shared.allocations), Counter::kAvgIterations);
    s.counters["deep_allocs_per_copy"] = Counter(static_cast<double>(deep.allocations), Counter::kAvgIterations);
}
BENCHMARK(BM_StateCopy)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
