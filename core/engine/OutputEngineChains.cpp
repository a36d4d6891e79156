// The insert chains of the output engine: the routing copy and its levels, chain changes with
// fades, resting, the guard against samples that are not numbers, and the mixing of each
// track into buses, sends, sidechains, stem taps and the master.

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/audio/AudioRuntime.h"
#include "core/engine/DelayLinePool.h"
#include "core/foundation/FirstIndex.h"
#include "core/engine/OutputEngine.h"
#include "core/engine/RenderState.h"
#include "core/engine/RenderWorkers.h"
#include "core/instrument/PluginProcessor.h"
#include "core/instrument/bank/InstrumentBank.h"
#include "core/media/TakeWriter.h"
#include "core/realtime/RealtimeThread.h"
#include "core/stock/dsp/FmaClones.h"
#include "core/transport/BlockState.h"

namespace quorl::engine {

namespace {
constexpr std::uint32_t kMasterKey = InsertPlan::kMasterTarget;
constexpr std::uint32_t kNoChain = 0xFFFFFFFEu;  // a feed whose processor is on no chain
constexpr float kSilent = 1e-6f;

// The comparison is negated so that a sample that is not a number counts as sound: it compares
// false with everything and must not let a chain rest.
bool silent(const float* l, const float* r, std::uint32_t n) noexcept {
    for (std::uint32_t k = 0; k < n; ++k)
        if (!(std::fabs(l[k]) < kSilent) || !(std::fabs(r[k]) < kSilent)) return false;
    return true;
}

// A sample is an infinity or not a number when its magnitude's bits are at least those of an
// infinity; adding the lowest exponent bit to them then carries into the sign bit. Tested on
// the bits with adds and ors, the block is a loop the compiler vectorises on any x86-64, where
// a test of each sample with isfinite stays one sample at a time; eight lanes wide where the
// processor has AVX2.
QUORL_AVX2_CLONES
bool finite(const float* l, const float* r, std::uint32_t n) noexcept {
    constexpr std::uint32_t kMagnitude = 0x7fffffffu;
    constexpr std::uint32_t kLowestExponent = 0x00800000u;
    // Infinity's magnitude 0x7f800000 plus 0x00800000 is 0x80000000, so the sign bit is set; the
    // largest finite 0x7f7fffff gives 0x7fffffff and leaves it clear. The or keeps a carry from
    // any sample until the one test at the end.
    std::uint32_t carried = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        carried |= (std::bit_cast<std::uint32_t>(l[k]) & kMagnitude) + kLowestExponent;
        carried |= (std::bit_cast<std::uint32_t>(r[k]) & kMagnitude) + kLowestExponent;
    }
    return (carried & 0x80000000u) == 0;
}

std::uint32_t nodeOf(const OutputEngine::Routing& r, std::uint32_t key) noexcept {
    for (std::uint32_t i = 0; i < r.nodeCount; ++i)
        if (r.nodes[i].target == key) return i;
    return OutputEngine::kMaxNodes;
}
} // namespace

// Fills one routing table from the plan without allocating: what exceeds the fixed arrays is left
// out. Without a plan the table has no nodes and no levels, and renderLevels then mixes the tracks
// as ones without a node.
void OutputEngine::copyRouting(const InsertPlan* plan, Routing& r) noexcept {
    r.nodeCount = r.sendCount = r.feedCount = r.outputCount = 0;
    r.totalLatency = 0;
    r.levelCount = 0;
    r.level.fill(0);
    r.masterTail = -1;
    if (plan == nullptr) return;
    r.nodeCount = std::min<std::size_t>(plan->nodes.size(), kMaxNodes);
    std::copy_n(plan->nodes.begin(), r.nodeCount, r.nodes.begin());
    r.sendCount = std::min<std::size_t>(plan->sends.size(), kMaxSends);
    std::copy_n(plan->sends.begin(), r.sendCount, r.sends.begin());
    r.outputCount = std::min<std::size_t>(plan->instrumentOutputs.size(), kMaxInstrumentOutputs);
    std::copy_n(plan->instrumentOutputs.begin(), r.outputCount, r.outputs.begin());
    r.feedCount = std::min<std::size_t>(plan->sidechains.size(), kMaxSidechains);
    for (std::uint32_t f = 0; f < r.feedCount; ++f) {
        Routing::Feed& feed = r.feeds[f];
        feed.feed = plan->sidechains[f];
        feed.owner = static_cast<std::uint8_t>(f);
        // Feeds into the same key input of the same processor add up in one buffer, that of the
        // first of them. If feeds 0 and 2 share an input, feed 2 has owner 0 and mixNode sums both
        // into key buffer 0.
        for (std::uint32_t e = 0; e < f; ++e) {
            if (r.feeds[e].feed.processor == feed.feed.processor && r.feeds[e].feed.keyInput == feed.feed.keyInput) {
                feed.owner = static_cast<std::uint8_t>(e);
                break;
            }
        }
        // The receiver is the track whose chain holds the processor. It has to be known before the
        // levels below are worked out, so that the source's track is mixed before the receiving
        // chain runs.
        feed.receivingTarget = kNoChain;
        for (const InsertPlan::Insert& insert : plan->inserts) {
            if (insert.processor == feed.feed.processor) {
                feed.receivingTarget = insert.target;
                break;
            }
        }
    }
    r.totalLatency = std::min(plan->totalLatency, kMaxLatency);
    r.masterTail = plan->masterTail;

    // Render order puts feeders first, so only later nodes are searched.
    auto feed = [&r](std::uint32_t from, std::uint32_t key) noexcept {
        for (std::uint32_t j = from + 1; j < r.nodeCount; ++j) {
            if (r.nodes[j].target != key) continue;
            // The highest level wins. A track at 0 that feeds a bus and also that bus's own target
            // raises the bus to 1 and the target to 2, not 1, whichever link comes first. The cap
            // at 255 keeps the value within its byte.
            const std::uint32_t next = std::min(255u, r.level[from] + 1u);
            r.level[j] = static_cast<std::uint8_t>(std::max<std::uint32_t>(r.level[j], next));
            return;
        }
    };
    // In render order a node's own level is final when its turn comes, because all that raises it
    // stands earlier. It can therefore be passed on in this single walk.
    for (std::uint32_t l = 0; l < r.nodeCount; ++l) {
        const InsertPlan::Node& node = r.nodes[l];
        r.levelCount = std::max<std::uint32_t>(r.levelCount, r.level[l] + 1u);
        if (node.outputTarget != -1) feed(l, static_cast<std::uint32_t>(node.outputTarget));
        for (std::uint32_t i = 0; i < r.sendCount; ++i)
            if (r.sends[i].sourceTarget == node.target) feed(l, r.sends[i].destinationTarget);
        for (std::uint32_t i = 0; i < r.outputCount; ++i)
            if (r.outputs[i].instrumentTrackTarget == node.target) feed(l, r.outputs[i].target);
        for (std::uint32_t i = 0; i < r.feedCount; ++i)
            if (r.feeds[i].feed.sourceTarget == node.target) feed(l, r.feeds[i].receivingTarget);
    }
}

// Compares the table in use with the one just filled, so copyRouting must have run on the idle
// table first. A send's gain is left out: addSend ramps a new gain by itself and needs no fade of
// the track.
bool OutputEngine::routingChanged(std::uint32_t key) const noexcept {
    const RenderState& s = *state_;
    const Routing& a = s.routings[s.currentChains];
    const Routing& b = s.routings[s.currentChains ^ 1u];
    auto output = [key](const Routing& r) noexcept {
        const std::uint32_t i = nodeOf(r, key);
        // A key without a node counts as -1, the same as a node that plays into the master, so
        // gaining or losing such a node is no change of output.
        return i < r.nodeCount ? r.nodes[i].outputTarget : static_cast<std::int32_t>(0xFFFFFFFF);
    };
    if (output(a) != output(b)) return true;
    std::uint32_t i = 0;
    std::uint32_t j = 0;
    // Walks the key's sends in both tables side by side and skips those of other tracks. The order
    // counts: two different sends swapped are a change, and so is one list ending before the
    // other.
    for (;;) {
        while (i < a.sendCount && a.sends[i].sourceTarget != key) ++i;
        while (j < b.sendCount && b.sends[j].sourceTarget != key) ++j;
        if (i == a.sendCount || j == b.sendCount) return (i == a.sendCount) != (j == b.sendCount);
        const InsertPlan::Send& x = a.sends[i++];
        const InsertPlan::Send& y = b.sends[j++];
        if (x.number != y.number || x.destinationTarget != y.destinationTarget || x.preFader != y.preFader) return true;
    }
}

// A change of chains takes two calls: the first fills the idle table and sets phase 1, in which
// the old chains fade out; the next turns the tables round and sets phase 2, in which the new ones
// fade in. The call after that is back at phase 0 unless another plan has come.
void OutputEngine::beginChains(const InsertPlan* plan) noexcept {
    RenderState& s = *state_;
    s.phase = 0;
    // A pending swap is finished before the plan is looked at. A newer plan given in this call is
    // not lost if it is given again: its generation still differs from the stored one, so the next
    // call picks it up.
    if (s.swapPending) {
        s.currentChains ^= 1u;
        ++s.routingStamp;
        s.swapPending = false;
        s.phase = 2;
        return;
    }
    const bool same = plan != nullptr ? s.planCopied && s.lastWasPlan && plan->generation == s.planGeneration
                                      : !s.lastWasPlan;
    if (same) return;
    s.planCopied = true;
    s.lastWasPlan = plan != nullptr;
    s.planGeneration = plan != nullptr ? plan->generation : 0;
    const std::uint32_t next = s.currentChains ^ 1u;
    RenderState::ChainTable& table = s.chains[next];
    table.count = plan != nullptr ? std::min<std::size_t>(plan->inserts.size(), kMaxInserts) : 0;
    if (plan != nullptr) std::copy_n(plan->inserts.begin(), table.count, table.inserts.begin());
    copyRouting(plan, s.routings[next]);

    const RenderState::ChainTable& current = s.chains[s.currentChains];
    auto sameChain = [&](std::uint32_t key) noexcept {
        std::uint64_t i = 0;
        std::uint64_t j = 0;
        for (;;) {
            while (i < current.count && current.inserts[i].target != key) ++i;
            while (j < table.count && table.inserts[j].target != key) ++j;
            if (i == current.count || j == table.count) return i == current.count && j == table.count;
            if (current.inserts[i++].processor != table.inserts[j++].processor) return false;
        }
    };
    s.changedCount = 0;
    for (std::uint32_t i = 0; i < s.layout.count; ++i) {
        const std::uint32_t key = s.layout.keys[i];
        if (!sameChain(key) || routingChanged(key)) s.changedKeys[s.changedCount++] = key;
    }
    if (!sameChain(kMasterKey)) s.changedKeys[s.changedCount++] = kMasterKey;
    // Nothing to fade: the tables turn round at once and phase stays 0. That covers plans that
    // differ only in delays or send gains, and offline rendering, where chains change without
    // fades.
    if (s.changedCount == 0 || s.offline) {
        s.currentChains = next;
        ++s.routingStamp;
        return;
    }
    s.phase = 1;
    s.swapPending = true;
}

// Reads the owner's buffer, where all feeds of one key input are summed. A chain without feeds
// gets true. The answer holds once the sources, which lie at earlier levels, have been mixed.
bool OutputEngine::keysSilent(std::uint32_t key, std::uint32_t n) const noexcept {
    const RenderState& s = *state_;
    const Routing& r = s.routings[s.currentChains];
    for (std::uint32_t f = 0; f < r.feedCount; ++f) {
        if (r.feeds[f].receivingTarget != key) continue;
        const std::uint32_t o = r.feeds[f].owner;
        if (!silent(s.keyLeft[o].data(), s.keyRight[o].data(), n)) return false;
    }
    return true;
}

// A forecast made before the chain's job runs, while instrument and bus are not yet in the track's
// buffer; that is why each source is tested on its own here. runChainOrRest decides afresh on the
// finished input.
bool OutputEngine::restsThisBlock(std::uint32_t slot, const InsertPlan::Node& node, bool hasLines,
                                  std::uint32_t n) noexcept {
    RenderState& s = *state_;
    if (hasLines || !s.restAllowed || node.tail == -1 || s.phase != 0) return false;
    if (s.silence[slot] < static_cast<std::uint32_t>(node.tail)) return false;
    if (s.instrumentMap[slot] >= 0 && !bank_->slotQuiet(static_cast<std::uint32_t>(s.instrumentMap[slot]))) return false;
    if (!silent(s.trackLeft[slot].data(), s.trackRight[slot].data(), n)) return false;
    if (s.busInUse[slot] && !silent(s.busLeft[slot].data(), s.busRight[slot].data(), n)) return false;
    return keysSilent(node.target, n);
}

// silence[slot] counts the frames for which input and output were both silent, and the chain is
// left out once the count reaches the tail. With a tail of 1000 and blocks of 512, two silent
// blocks still run (512, then 1024) and the third rests; with a tail of 0 the first one rests.
void OutputEngine::runChainOrRest(std::uint32_t slot, std::uint32_t key, std::int32_t tail, float* l, float* r,
                                  std::uint32_t n) noexcept {
    RenderState& s = *state_;
    std::uint32_t& c = s.silence[slot];
    // The silence of the block first: a sounding track (the common case) ends the test there,
    // before the search for its notes.
    const bool quiet = tail != -1 && s.restAllowed && s.phase == 0 && silent(l, r, n) &&
                       (key == kMasterKey || bank_ == nullptr || bank_->blockEvents(key).empty()) &&
                       keysSilent(key, n);
    if (!quiet) {
        runChainFor(key, l, r, n);
        c = 0;
        return;
    }
    if (c >= static_cast<std::uint32_t>(tail)) {
        restedThisBlock_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    runChainFor(key, l, r, n);
    // A chain that still rings on silent input puts the count back to 0, so the tail is measured
    // from its last audible block.
    c = silent(l, r, n) ? (c > 0xFFFFFFFFu - n ? 0xFFFFFFFFu : c + n) : 0;
}

void OutputEngine::runChainFor(std::uint32_t key, float* l, float* r, std::uint32_t n) noexcept {
    RenderState& s = *state_;
    // The input is tested as well as each insert's output: a filter or delay that once takes in
    // such a sample can carry it in its memory for good.
    if (!finite(l, r, n)) {
        std::fill_n(l, n, 0.0f);
        std::fill_n(r, n, 0.0f);
        nonFiniteEvents_.fetch_add(1, std::memory_order_relaxed);
    }
    const RenderState::ChainTable& table = s.chains[s.currentChains];
    const Routing& routing = s.routings[s.currentChains];
    // The track's notes are looked up at its first insert: a track without one needs none.
    std::span<const instrument::MidiEvent> events;
    bool eventsFound = false;
    for (std::uint64_t i = 0; i < table.count; ++i) {
        const InsertPlan::Insert& insert = table.inserts[i];
        if (insert.target != key || insert.processor == nullptr) continue;
        if (!eventsFound) {
            if (key != kMasterKey && bank_ != nullptr) events = bank_->blockEvents(key);
            eventsFound = true;
        }
        instrument::PluginProcessor* p = insert.processor;
        p->sidechainBuffers = {};
        for (std::uint32_t f = 0; f < routing.feedCount; ++f) {
            const Routing::Feed& feed = routing.feeds[f];
            if (feed.feed.processor != p || feed.owner != f) continue;
            if (feed.feed.keyInput >= instrument::PluginProcessor::kSidechainPairs) continue;
            p->sidechainBuffers[feed.feed.keyInput] = {s.keyLeft[f].data(), s.keyRight[f].data()};
        }
        chainsRunThisBlock_.fetch_add(1, std::memory_order_relaxed);
        p->process(events, l, r, n);
        p->sidechainBuffers = {};
        if (!finite(l, r, n)) {
            std::fill_n(l, n, 0.0f);
            std::fill_n(r, n, 0.0f);
            nonFiniteEvents_.fetch_add(1, std::memory_order_relaxed);
            lastNonFinite_.store(p, std::memory_order_relaxed);
        }
    }
    if (s.phase == 0) return;
    bool changed = false;
    for (std::uint32_t i = 0; i < s.changedCount && !changed; ++i) changed = s.changedKeys[i] == key;
    if (!changed) return;
    const std::uint32_t h = std::min(n, kChainFadeFrames);
    const float fh = static_cast<float>(h);
    if (s.phase == 1) {
        // The last h frames fall to zero on the block's final sample: with h = 4 the factors are
        // 0.75, 0.5, 0.25 and 0. The tables turn round right after, and the next block opens with
        // the mirrored rise 0.25, 0.5, 0.75 and 1.
        for (std::uint32_t k = 0; k < h; ++k) {
            const float g = 1.0f - static_cast<float>(k + 1) / fh;
            l[n - h + k] *= g;
            r[n - h + k] *= g;
        }
    } else {
        for (std::uint32_t k = 0; k < h; ++k) {
            const float g = static_cast<float>(k + 1) / fh;
            l[k] *= g;
            r[k] *= g;
        }
    }
}

void OutputEngine::chainJob(void* context, std::uint32_t index, std::uint32_t thread) noexcept {
    auto* self = static_cast<OutputEngine*>(context);
    RenderState& s = *self->state_;
    const std::uint64_t start = realtime::cycleCounter();
    self->runChainRecord(index, std::min(thread, kMaxRenderThreads - 1));
    // Jobs of one level may add here at the same time, since collectLevel gives each slot at most
    // one record.
    s.slotTicks[s.records[index].slot] += realtime::cycleCounter() - start;
}

void OutputEngine::runChainRecord(std::uint32_t index, std::uint32_t worker) noexcept {
    RenderState& s = *state_;
    const RenderState::LevelRecord& rec = s.records[index];
    const InsertPlan::Node& node = s.routings[s.currentChains].nodes[rec.node];
    const std::uint32_t slot = rec.slot;
    const std::uint32_t n = s.jobFrames;
    float* l = s.trackLeft[slot].data();
    float* r = s.trackRight[slot].data();
    // The order matters. This line delays what the buffer holds before the instrument renders, so
    // the instrument's own sound is not held back by it; the input line after it delays both
    // together. The bus comes in last and passes neither.
    if (rec.instrumentLine != nullptr) rec.instrumentLine->process(l, r, n, node.instrumentLatency);
    if (s.instrumentMap[slot] >= 0) bank_->renderSlot(static_cast<std::uint32_t>(s.instrumentMap[slot]), worker);
    if (rec.inputLine != nullptr) rec.inputLine->process(l, r, n, node.inputDelay);
    if (s.recording && s.routedTakes != nullptr) {
        // A take gets the bus input alone, ahead of the track's own sound and its chain. With
        // nothing on the bus zeros are pushed, so that the take's length keeps pace with the
        // blocks.
        const float* bl = s.busInUse[slot] ? s.busLeft[slot].data() : s.zeros.data();
        const float* br = s.busInUse[slot] ? s.busRight[slot].data() : s.zeros.data();
        // Recording may begin within the block: with an offset of 100 and 512 frames the last 412
        // are pushed, and an offset at or past n pushes none.
        const std::uint32_t off = s.recordingOffset;
        for (const RoutedTakeSet::Entry& entry : s.routedTakes->entries)
            if (entry.key == node.target && entry.writer != nullptr && off < n)
                entry.writer->push(bl + off, br + off, n - off);
    }
    if (s.busInUse[slot]) {
        detail::addInto(l, s.busLeft[slot].data(), n);
        detail::addInto(r, s.busRight[slot].data(), n);
    }
    runChainOrRest(slot, node.target, node.tail, l, r, n);
}

// Tells whether the chain job would add nothing to the track's buffer: no delay, bus, insert, fade
// or instrument sound. The insert mask it reads belongs to the first level, so the answer holds
// for records of that level.
bool OutputEngine::recordPassesThrough(std::uint32_t index) const noexcept {
    const RenderState& s = *state_;
    // What holds for the whole block first. A chain may rest, or fade in or out, only in
    // blocks the engine marks for it.
    if (s.recording || s.restAllowed || s.phase != 0) return false;
    const RenderState::LevelRecord& rec = s.records[index];
    const std::uint32_t slot = rec.slot;
    if (rec.instrumentLine != nullptr || rec.inputLine != nullptr || s.busInUse[slot]) return false;
    if (((s.firstLevelKept.inserted >> slot) & 1u) != 0) return false;
    return s.instrumentMap[slot] < 0 || bank_->rendersNothing(static_cast<std::uint32_t>(s.instrumentMap[slot]));
}

void OutputEngine::busyJob(void* context, std::uint32_t job, std::uint32_t thread) noexcept {
    auto* self = static_cast<OutputEngine*>(context);
    chainJob(context, self->state_->jobs[job], thread);
}

void OutputEngine::instrumentJob(void* context, std::uint32_t job, std::uint32_t thread) noexcept {
    auto* self = static_cast<OutputEngine*>(context);
    RenderState& s = *self->state_;
    const std::uint64_t start = realtime::cycleCounter();
    const std::uint32_t slot = s.instrumentJobs[job];
    self->bank_->renderSlot(slot, std::min(thread, kMaxRenderThreads - 1));
    // The time counts for the track the instrument plays into, when it has a layout slot.
    for (std::uint32_t i = 0; i < s.layout.count; ++i) {
        if (self->bank_->slotOf(s.layout.keys[i]) == slot) {
            s.slotTicks[i] += realtime::cycleCounter() - start;
            break;
        }
    }
}

// Splits the bank's slots in two. A slot whose track has a node is rendered inside that track's
// chain job, through instrumentMap; the rest become jobs of their own. With slots 0 to 2, of which
// 0 and 2 are claimed, instrumentJobs holds 1.
void OutputEngine::planInstruments(std::uint32_t n) noexcept {
    RenderState& s = *state_;
    RenderState::KeptInstruments& kept = s.instrumentsKept;
    // The map follows from the routing's nodes, the layout's keys (and so the outputs, the
    // tracks' own buffers) and the bank's slot keys: while none of them has changed, it is what
    // it was, and the bank's slots keep their buffers.
    if (bank_ != nullptr && kept.kept && kept.routing == s.routingStamp && kept.layout == s.layoutStamp &&
        kept.keys == bank_->keyChanges() && kept.frames == n) {
        bank_->prepareRenderAsBefore(n);
        s.instrumentJobCount = kept.jobs;
        return;
    }
    // The map is stored only where it changes: the render threads read it at every block.
    std::array<std::int16_t, kMaxSlots> map;
    map.fill(-1);
    s.instrumentJobCount = 0;
    const std::uint32_t m =
        bank_ != nullptr
            ? bank_->prepareRender(std::span<const instrument::InstrumentOutput>(s.instrumentOutputs.data(), s.layout.count), n)
            : 0;
    if (m > 0) {
        const Routing& routing = s.routings[s.currentChains];
        const foundation::FirstIndex<kMaxNodes> nodes(routing.nodeCount,
                                                      [&](std::uint32_t l) { return routing.nodes[l].target; });
        std::array<bool, kMaxSlots> claimed{};
        for (std::uint32_t i = 0; i < s.layout.count; ++i) {
            const std::uint32_t key = s.layout.keys[i];
            const std::uint32_t b = bank_->slotOf(key);
            // The first track in the layout that a bank slot belongs to claims it, so that it is
            // rendered once. A track without a node has no chain job that could render its
            // instrument.
            if (b >= m || b >= kMaxSlots || claimed[b] || nodes[key] == nodes.kNone) continue;
            map[i] = static_cast<std::int16_t>(b);
            claimed[b] = true;
        }
        for (std::uint32_t b = 0; b < std::min(m, kMaxSlots); ++b)
            if (!claimed[b]) s.instrumentJobs[s.instrumentJobCount++] = b;
    }
    for (std::uint32_t i = 0; i < kMaxSlots; ++i)
        if (s.instrumentMap[i] != map[i]) s.instrumentMap[i] = map[i];
    kept = {bank_ != nullptr, s.routingStamp, s.layoutStamp, bank_ != nullptr ? bank_->keyChanges() : 0, n,
            s.instrumentJobCount};
}

void OutputEngine::renderUnboundInstruments() noexcept {
    RenderState& s = *state_;
    if (s.instrumentJobCount == 0) return;
    if (workers_ && workers_->threadCount() > 0 && s.instrumentJobCount > 1) {
        workers_->run(s.instrumentJobCount, &OutputEngine::instrumentJob, this);
    } else {
        for (std::uint32_t j = 0; j < s.instrumentJobCount; ++j) instrumentJob(this, j, 0);
    }
}

bool OutputEngine::collectFirstLevel(std::uint32_t n) noexcept {
    RenderState& s = *state_;
    RenderState::KeptFirstLevel& kept = s.firstLevelKept;
    // Collected with no timeline rendered, nothing rests, and a pool that holds no line gives
    // every node no line: the records are what they were while their sources stand.
    if (kept.kept && kept.routing == s.routingStamp && kept.layout == s.layoutStamp && delays_->holdsNone()) {
        s.recordCount = kept.records;
        s.jobCount = kept.jobs;
        // renderRouted has cleared the marks for this block. Without setting them again
        // renderLevels would take these tracks for ones without a node and mix them a second time.
        for (std::uint32_t i = 0; i < s.recordCount; ++i) s.mixed[s.records[i].slot] = true;
        return true;
    }
    // The timelines are not rendered yet, so silence cannot be judged; no record rests and each
    // becomes a job.
    collectLevel(0, n, false);
    // Written after collectLevel, which takes the flag back. The records count as kept only while
    // the pool holds no line.
    kept = {delays_->holdsNone(), s.routingStamp, s.layoutStamp, s.recordCount, s.jobCount};
    return false;
}

// Gathers the nodes of one level in render order. A target without a layout slot has no buffers
// and is passed over, and so is a second node for a slot already taken.
void OutputEngine::collectLevel(std::uint32_t level, std::uint32_t n, bool timelinesRendered) noexcept {
    RenderState& s = *state_;
    const Routing& routing = s.routings[s.currentChains];
    s.firstLevelKept.kept = false;  // the records are collected afresh
    s.recordCount = 0;
    s.jobCount = 0;
    const foundation::FirstIndex<kMaxSlots> slots(s.layout.count, [&](std::uint32_t i) { return s.layout.keys[i]; });
    for (std::uint32_t l = 0; l < routing.nodeCount; ++l) {
        if (routing.level[l] != level) continue;
        const InsertPlan::Node& node = routing.nodes[l];
        const std::uint32_t slot = slots[node.target];
        if (slot == slots.kNone || s.mixed[slot]) continue;
        // Set at collection and not at mixing: from here on mixNode no longer takes this track as
        // a bus, because input added after its chain has run would be lost.
        s.mixed[slot] = true;
        // Stored only where it changes: the render threads read the records at every block,
        // and a store here, even of what a record holds, would take its line from their caches.
        RenderState::LevelRecord& rec = s.records[s.recordCount];
        RenderState::LevelRecord made;
        made.node = l;
        made.slot = slot;
        made.instrumentLine =
            delays_->waitingLineFor(DelayLinePool::instrumentLatencyKey(node.target), node.instrumentLatency);
        made.inputLine = delays_->waitingLineFor(DelayLinePool::inputDelayKey(node.target), node.inputDelay);
        // Whether a chain rests only decides which thread runs it; it does the same either way.
        made.rests = timelinesRendered &&
                     restsThisBlock(slot, node, made.instrumentLine != nullptr || made.inputLine != nullptr, n);
        if (rec.node != made.node || rec.slot != made.slot || rec.instrumentLine != made.instrumentLine ||
            rec.inputLine != made.inputLine || rec.rests != made.rests)
            rec = made;
        if (!rec.rests) s.jobs[s.jobCount++] = s.recordCount;
        ++s.recordCount;
    }
}

// Each level's chains run first, side by side where there are workers, and only then are their
// tracks mixed one after another on the calling thread. So no two threads add to one bus, and the
// buses and keys of the next level are complete before its chains read them.
void OutputEngine::renderLevels(float* outLeft, float* outRight, std::uint32_t n, bool firstLevelRan) noexcept {
    RenderState& s = *state_;
    const Routing& routing = s.routings[s.currentChains];
    for (std::uint32_t level = 0; level < routing.levelCount; ++level) {
        if (level > 0 || !firstLevelRan) {
            collectLevel(level, n, true);
            for (std::uint32_t i = 0; i < s.recordCount; ++i)
                if (s.records[i].rests) chainJob(this, i, 0);
            if (workers_ && workers_->threadCount() > 0 && s.jobCount > 1) {
                workers_->run(s.jobCount, &OutputEngine::busyJob, this);
            } else {
                for (std::uint32_t j = 0; j < s.jobCount; ++j) busyJob(this, j, 0);
            }
        }
        // Mixed in record order and not in the order in which jobs finish: sums of floats depend
        // on the order, and this way it stays the same from run to run.
        for (std::uint32_t i = 0; i < s.recordCount; ++i) {
            const InsertPlan::Node& node = routing.nodes[s.records[i].node];
            mixNode(s.records[i].slot, node.outputTarget, node.outputDelay, node.masterOffset, &routing, outLeft,
                    outRight, n, true);
        }
    }
    // Tracks without a node play straight into the master. They are delayed by the plan's whole
    // latency to line up with the tracks whose chains take that time.
    for (std::uint32_t i = 0; i < s.layout.count; ++i)
        if (!s.mixed[i]) mixNode(i, -1, routing.totalLatency, 0, nullptr, outLeft, outRight, n, false);
}

void OutputEngine::tapInto(std::uint32_t key, bool preFader, std::uint32_t masterOffset, const float* l,
                           const float* r, std::uint32_t n) noexcept {
    RenderState& s = *state_;
    for (std::size_t i = 0; i < s.taps.size(); ++i) {
        const StemTap& tap = s.taps[i];
        if (tap.runtimeTarget != key || (tap.preFader != 0) != preFader) continue;
        if (tap.left == nullptr || tap.right == nullptr) continue;
        std::copy_n(l, n, tap.left);
        std::copy_n(r, n, tap.right);
        s.tapLines[i].process(tap.left, tap.right, n, masterOffset);
    }
}

// The buffer changes in place, so the order of the steps is the signal path: feeds and pre-fader
// sends and taps read it before the fader, the others after it. The output delay comes last, so it
// touches only the sound on its way to the bus or master.
void OutputEngine::mixNode(std::uint32_t slot, std::int32_t outputTarget, std::uint32_t outputDelay,
                           std::uint32_t masterOffset, const Routing* routing, float* masterLeft,
                           float* masterRight, std::uint32_t n, bool chainRan) noexcept {
    RenderState& s = *state_;
    s.mixed[slot] = true;
    const std::uint32_t key = s.layout.keys[slot];
    float* l = s.trackLeft[slot].data();
    float* r = s.trackRight[slot].data();
    // collectLevel made no record for this track, so no job has run its chain; bus input is added
    // here and the chain runs without the test for resting.
    if (!chainRan) {
        const std::uint64_t start = realtime::cycleCounter();
        if (s.busInUse[slot]) {
            detail::addInto(l, s.busLeft[slot].data(), n);
            detail::addInto(r, s.busRight[slot].data(), n);
        }
        runChainFor(key, l, r, n);
        s.slotTicks[slot] += realtime::cycleCounter() - start;
    }
    if (routing != nullptr) {
        for (std::uint32_t f = 0; f < routing->feedCount; ++f) {
            const Routing::Feed& feed = routing->feeds[f];
            if (feed.feed.sourceTarget != key) continue;
            // Delayed in a copy, as delaying the track's buffer would shift its own output too.
            // The result is added, since other feeds may share the owner's buffer.
            std::copy_n(l, n, s.scratchLeft.data());
            std::copy_n(r, n, s.scratchRight.data());
            if (DelayLine* line = delays_->waitingLineFor(
                    DelayLinePool::sidechainKey(feed.feed.processor, feed.feed.sourceTarget, feed.feed.keyInput),
                    std::min(feed.feed.delay, kMaxLatency)))
                line->process(s.scratchLeft.data(), s.scratchRight.data(), n, std::min(feed.feed.delay, kMaxLatency));
            detail::addInto(s.keyLeft[feed.owner].data(), s.scratchLeft.data(), n);
            detail::addInto(s.keyRight[feed.owner].data(), s.scratchRight.data(), n);
        }
        for (std::uint32_t i = 0; i < routing->sendCount; ++i)
            if (routing->sends[i].sourceTarget == key && routing->sends[i].preFader != 0)
                addSend(routing->sends[i], l, r, n);
    }
    if (!s.taps.empty()) tapInto(key, true, masterOffset, l, r, n);
    std::uint32_t replaced = 0;
    runtime_.applyFaderAt(runtime_.indexOf(key), l, r, n, &replaced);
    if (replaced != 0) nonFinite_.fetch_add(replaced, std::memory_order_relaxed);
    if (routing != nullptr) {
        for (std::uint32_t i = 0; i < routing->sendCount; ++i)
            if (routing->sends[i].sourceTarget == key && routing->sends[i].preFader == 0)
                addSend(routing->sends[i], l, r, n);
    }
    if (!s.taps.empty()) tapInto(key, false, masterOffset, l, r, n);
    const std::uint32_t delay = std::min(outputDelay, kMaxLatency);
    if (DelayLine* line = delays_->waitingLineFor(key, delay)) line->process(l, r, n, delay);
    float* dl = masterLeft;
    float* dr = masterRight;
    // If the target has no layout slot, or its chain has been collected already, the sound goes
    // into the master instead of a bus that is no longer read in this block.
    if (outputTarget != -1) {
        for (std::uint32_t i = 0; i < s.layout.count; ++i) {
            if (s.layout.keys[i] != static_cast<std::uint32_t>(outputTarget)) continue;
            if (!s.mixed[i]) {
                dl = s.busLeft[i].data();
                dr = s.busRight[i].data();
                s.busInUse[i] = true;
            }
            break;
        }
    }
    detail::addInto(dl, l, n);
    detail::addInto(dr, r, n);
}

void OutputEngine::addSend(const InsertPlan::Send& send, const float* l, const float* r, std::uint32_t n) noexcept {
    RenderState& s = *state_;
    std::uint32_t dest = kMaxSlots;
    for (std::uint32_t i = 0; i < s.layout.count; ++i) {
        if (s.layout.keys[i] == send.destinationTarget) {
            dest = i;
            break;
        }
    }
    if (dest == kMaxSlots) return;
    const float planned = automatedSendGain(send.number, send.gain);
    const float g = std::isfinite(planned) ? planned : 0.0f;
    // An entry holds only from one block to the next: in block 10 one last used in 9 or 10 is in
    // use, one from 8 is free. A send that paused therefore starts anew at its target gain instead
    // of ramping from an old one. Number 0 marks an empty entry.
    auto inUse = [&s](const RenderState::SendState& e) noexcept {
        return e.number != 0 && e.lastUsed + 1 >= s.sendBlock;
    };
    RenderState::SendState* state = nullptr;
    for (RenderState::SendState& e : s.sendStates) {
        if (e.number == send.number && inUse(e)) {
            state = &e;
            break;
        }
    }
    float start = g;
    if (state != nullptr) {
        start = state->gain;
    } else {
        // With no free entry state stays null: the send still sounds, but each block starts at its
        // target without a ramp.
        for (RenderState::SendState& e : s.sendStates) {
            if (!inUse(e)) {
                state = &e;
                break;
            }
        }
    }
    // The new gain is reached on the last frame: from 0.5 to 1 over 4 frames the step is 0.125 and
    // the gains are 0.625, 0.75, 0.875 and 1. The next block goes on from there without a jump.
    const float step = (g - start) / static_cast<float>(n);
    for (std::uint32_t k = 0; k < n; ++k) {
        const float gain = start + static_cast<float>(k + 1) * step;
        s.sendLeft[k] = gain * l[k];
        s.sendRight[k] = gain * r[k];
    }
    if (state != nullptr) *state = {send.number, g, s.sendBlock};
    const std::uint32_t delay = std::min(send.delay, kMaxLatency);
    if (DelayLine* line = delays_->waitingLineFor(DelayLinePool::sendKey(send.number), delay))
        line->process(s.sendLeft.data(), s.sendRight.data(), n, delay);
    s.busInUse[dest] = true;
    detail::addInto(s.busLeft[dest].data(), s.sendLeft.data(), n);
    detail::addInto(s.busRight[dest].data(), s.sendRight.data(), n);
}

// Lets an instrument write its extra outputs straight into the buffers of the tracks they play
// into. clearInstrumentOutputs must follow before the next call, which sets the count to 0 and so
// forgets which processors hold pointers.
void OutputEngine::prepareInstrumentOutputs() noexcept {
    RenderState& s = *state_;
    s.auxCount = 0;
    const Routing& routing = s.routings[s.currentChains];
    for (std::uint32_t o = 0; o < routing.outputCount; ++o) {
        const InsertPlan::InstrumentOutput& out = routing.outputs[o];
        if (out.processor == nullptr || out.outputPair < 1 || out.outputPair > RenderState::kAuxPairs) continue;
        std::uint32_t slot = kMaxSlots;
        for (std::uint32_t i = 0; i < s.layout.count; ++i)
            if (s.layout.keys[i] == out.target) slot = i;
        if (slot == kMaxSlots) continue;
        RenderState::AuxBinding* binding = nullptr;
        for (std::uint32_t b = 0; b < s.auxCount; ++b)
            if (s.aux[b].processor == out.processor) binding = &s.aux[b];
        if (binding == nullptr) {
            if (s.auxCount == RenderState::kMaxAuxBindings) continue;
            binding = &s.aux[s.auxCount++];
            binding->processor = out.processor;
            binding->channels.fill(nullptr);
        }
        // Pairs count from 1 and take two channels each: pair 1 is channels 0 and 1, pair 3 is 4
        // and 5.
        binding->channels[(out.outputPair - 1) * 2] = s.trackLeft[slot].data();
        binding->channels[(out.outputPair - 1) * 2 + 1] = s.trackRight[slot].data();
    }
    for (std::uint32_t b = 0; b < s.auxCount; ++b) {
        s.aux[b].processor->auxiliaryOutputBuffers = s.aux[b].channels.data();
        s.aux[b].processor->auxiliaryOutputBufferCount = RenderState::kAuxPairs * 2;
    }
}

void OutputEngine::clearInstrumentOutputs() noexcept {
    RenderState& s = *state_;
    for (std::uint32_t b = 0; b < s.auxCount; ++b) {
        s.aux[b].processor->auxiliaryOutputBuffers = nullptr;
        s.aux[b].processor->auxiliaryOutputBufferCount = 0;
    }
    s.auxCount = 0;
}

// True when the first level is all there is: one record per layout slot, in slot order, each
// playing into the master. Then summing track by track gives the same order of additions as
// renderLevels.
bool OutputEngine::levelsMixInJobs() const noexcept {
    const RenderState& s = *state_;
    const Routing& routing = s.routings[s.currentChains];
    if (routing.levelCount != 1 || routing.sendCount != 0 || routing.feedCount != 0 || s.recordCount != s.layout.count)
        return false;
    for (std::uint32_t i = 0; i < s.recordCount; ++i)
        if (s.records[i].slot != i || routing.nodes[s.records[i].node].outputTarget != -1) return false;
    return true;
}

// One bit per layout slot with a processor in its chain: inserts on slots 0 and 3 give 9. Inserts
// of a target outside the layout leave no bit. The shift needs slots below 64.
std::uint64_t OutputEngine::insertedSlots() const noexcept {
    const RenderState& s = *state_;
    const foundation::FirstIndex<kMaxSlots> slots(s.layout.count, [&](std::uint32_t i) { return s.layout.keys[i]; });
    const RenderState::ChainTable& table = s.chains[s.currentChains];
    std::uint64_t inserted = 0;
    for (std::uint64_t i = 0; i < table.count; ++i) {
        const InsertPlan::Insert& insert = table.inserts[i];
        if (insert.processor == nullptr) continue;
        const std::uint32_t slot = slots[insert.target];
        if (slot != slots.kNone) inserted |= std::uint64_t{1} << slot;
    }
    return inserted;
}

bool OutputEngine::firstLevelPlain(std::uint64_t inserted) const noexcept {
    const RenderState& s = *state_;
    for (std::uint32_t i = 0; i < s.recordCount; ++i) {
        const RenderState::LevelRecord& rec = s.records[i];
        if (rec.instrumentLine != nullptr || rec.inputLine != nullptr || ((inserted >> rec.slot) & 1u) != 0)
            return false;
    }
    return true;
}

bool OutputEngine::trackChains() const noexcept {
    const RenderState& s = *state_;
    const RenderState::ChainTable& table = s.chains[s.currentChains];
    for (std::uint64_t i = 0; i < table.count; ++i)
        if (table.inserts[i].target != kMasterKey) return true;
    return false;
}

// The order is fixed: outputs are bound and instruments planned first, since both decide whether
// the first level can run along with the timelines; then buffers are cleared, the tracks rendered,
// the levels mixed, and the master's chain runs last on the finished sum.
void OutputEngine::renderRouted(const transport::BlockState& block, float* outLeft, float* outRight,
                                std::uint32_t n) noexcept {
    RenderState& s = *state_;
    s.restAllowed = block.playing == 0 && !s.offline;
    restedThisBlock_.store(0, std::memory_order_relaxed);
    s.totalLatency = s.routings[s.currentChains].totalLatency;

    prepareInstrumentOutputs();
    planInstruments(n);
    // A tap whose track is not mixed in this block would otherwise still hold the sound of an
    // earlier one.
    for (const StemTap& tap : s.taps) {
        if (tap.left != nullptr) std::fill_n(tap.left, n, 0.0f);
        if (tap.right != nullptr) std::fill_n(tap.right, n, 0.0f);
    }
    ++s.sendBlock;
    s.mixed.fill(false);
    // Only buses marked as used are cleared, but over their full length: the block to come may be
    // longer than the one that filled them.
    for (std::uint32_t i = 0; i < kMaxSlots; ++i) {
        if (!s.busInUse[i]) continue;
        std::fill_n(s.busLeft[i].data(), kMaxFrames, 0.0f);
        std::fill_n(s.busRight[i].data(), kMaxFrames, 0.0f);
        s.busInUse[i] = false;
    }
    const Routing& routing = s.routings[s.currentChains];
    for (std::uint32_t f = 0; f < routing.feedCount; ++f) {
        std::fill_n(s.keyLeft[f].data(), n, 0.0f);
        std::fill_n(s.keyRight[f].data(), n, 0.0f);
    }

    // Every track's timeline in one fork and join, and with it the whole chain (instrument,
    // delays, inserts) of each track at the first level: nothing is mixed into those before
    // they run. An instrument that plays into other tracks (extra outputs) or into a track
    // without a chain writes into buffers that other jobs render, so it waits for them all.
    const bool withTimelines = s.auxCount == 0 && s.instrumentJobCount == 0;
    // What follows from the first level's records is made once for them: while they stand
    // (the routing, the layout and the pool as they were), so does all of it.
    RenderState::KeptFirstLevel& kept = s.firstLevelKept;
    // collectFirstLevel has to run in each block with timelines, for it also restores the marks
    // and counts; its answer only says whether the facts below still stand.
    if (!(withTimelines && collectFirstLevel(n) && kept.mapped)) {
        // Stored only where it changes, as the records are.
        std::array<std::int16_t, kMaxSlots> firstLevel;
        firstLevel.fill(-1);
        if (withTimelines)
            for (std::uint32_t i = 0; i < s.recordCount; ++i)
                firstLevel[s.records[i].slot] = static_cast<std::int16_t>(i);
        for (std::uint32_t i = 0; i < kMaxSlots; ++i)
            if (s.firstLevelRecord[i] != firstLevel[i]) s.firstLevelRecord[i] = firstLevel[i];
        kept.mapped = withTimelines;
        kept.mixesInJobs = withTimelines && levelsMixInJobs();
        kept.trackChains = withTimelines && trackChains();
        kept.inserted = withTimelines ? insertedSlots() : 0;
        kept.plain = withTimelines && firstLevelPlain(kept.inserted);
        kept.noOutputDelay = true;
        for (std::uint32_t i = 0; i < s.recordCount; ++i)
            kept.noOutputDelay = kept.noOutputDelay && routing.nodes[s.records[i].node].outputDelay == 0;
    }
    // The buses were all cleared above, and nothing is mixed into them before the levels.
    s.chainsPassThrough = kept.plain && !s.recording && !s.restAllowed && s.phase == 0 &&
                          (bank_ == nullptr || !bank_->mayPlayAny());
    // Where every track has its chain at the first level and plays straight into the master
    // in track order, with no send, feed or tap to wait for, the fader and the sum follow the
    // chain in the track's own job, while its samples are still in that core's cache.
    s.mixInJobs = withTimelines && s.taps.empty() && kept.mixesInJobs;
    // Mixed in the jobs, the track stage writes every frame of the output itself.
    if (!s.mixInJobs) {
        std::fill_n(outLeft, n, 0.0f);
        std::fill_n(outRight, n, 0.0f);
    }
    s.chainsWithTimelines = withTimelines && s.recordCount > 0 && (!s.mixInJobs || kept.trackChains);
    s.timelineOnly = true;
    if (s.mixInJobs) {
        renderSlots(n, outLeft, outRight);
    } else {
        renderSlots(n);
    }
    s.timelineOnly = false;
    s.chainsWithTimelines = false;
    if (!withTimelines) renderUnboundInstruments();

    if (!s.mixInJobs) renderLevels(outLeft, outRight, n, withTimelines);
    s.mixInJobs = false;
    clearInstrumentOutputs();
    // The master's silence counter sits at kMaxSlots, right behind those of the tracks.
    runChainOrRest(kMaxSlots, kMasterKey, routing.masterTail, outLeft, outRight, n);
    // Stored once at the end, so a reader on another thread gets a whole block's count and not one
    // still growing.
    restedLastBlock_.store(restedThisBlock_.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

} // namespace quorl::engine
