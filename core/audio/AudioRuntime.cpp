#include "core/audio/AudioRuntime.h"
#include "core/stock/dsp/FmaClones.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quorl::audio {

using realtime::RuntimeChange;
using realtime::RuntimeCommitBatch;
using realtime::RuntimeParameter;

namespace {

double dbToLinear(double db) noexcept { return std::pow(10.0, db / 20.0); }

} // namespace

AudioRuntime::AudioRuntime() : meters_(::new (meterPages_.data()) MeterRing(MeterRing::UnwrittenSlots{})) {
#if !defined(QUORL_FMA_SANITIZED)
    setFaderPath(FaderPath::Fused);
#endif
}

AudioRuntime::~AudioRuntime() = default;

void AudioRuntime::mapInMeters() const noexcept { (void)realtime::populate(meters_, sizeof(MeterRing)); }

int AudioRuntime::indexOf(std::uint32_t target) const noexcept {
    for (std::uint32_t i = 0; i < trackCount_; ++i) {
        if (tracks_[i].target == target) return static_cast<int>(i);
    }
    return -1;
}

inline void AudioRuntime::targets(const TrackRecord& t, double& left, double& right) const noexcept {
    left = right = 0.0;
    if (t.muted || t.soloSilenced) return;
    const double gainDb = t.hasAutomatedGain ? t.automatedGainDb : t.gainDb;
    const double pan = std::clamp(t.hasAutomatedPan ? t.automatedPan : t.pan, -1.0, 1.0);
    const double db = gainDb + t.trimDb;
    if (!(db == t.memoDb)) {
        t.memoGain = dbToLinear(db);
        t.memoDb = db;
    }
    const double g = t.memoGain;
    // A fader value that is not a number must not turn the whole mix into NaN.
    if (!std::isfinite(g) || !std::isfinite(pan)) return;
    left = g * std::min(1.0 - pan, 1.0);
    right = g * std::min(1.0 + pan, 1.0);
}

void AudioRuntime::setAutomationOverrides(const AutomationOverride* records, std::uint32_t count,
                                          bool masterActive, double masterGainDb) noexcept {
    overrides_ = records;
    overrideCount_ = records == nullptr ? 0 : count;
    pendingMasterActive_ = masterActive && std::isfinite(masterGainDb);
    pendingMasterDb_ = masterGainDb;
}

void AudioRuntime::installGraph(const AudioGraphSnapshot& snapshot) noexcept {
    const std::uint32_t oldCount = trackCount_;
    std::copy_n(tracks_.begin(), oldCount, previous_.begin());

    trackCount_ = std::min(snapshot.trackCount, kMaxTracks);
    ++graphsInstalled_;
    revision_ = snapshot.revision;
    if (std::isfinite(snapshot.masterGainDb)) masterGainDb_ = snapshot.masterGainDb;
    if (!masterInitialised_) {
        // The first graph sets the master at once: there is nothing to ramp from.
        currentMaster_ = dbToLinear(masterGainDb_);
        masterInitialised_ = true;
    }

    for (std::uint32_t i = 0; i < trackCount_; ++i) {
        const AudioGraphSnapshot::Track& entry = snapshot.tracks[i];
        TrackRecord record;
        record.target = entry.target;
        record.gainDb = entry.gainDb;
        record.trimDb = entry.trimDb;
        record.muted = entry.muted != 0;
        record.pan = entry.pan;
        record.soloSilenced = entry.soloSilenced != 0;
        bool kept = false;
        for (std::uint32_t j = 0; j < oldCount; ++j) {
            if (previous_[j].target == entry.target) {
                record.currentLeft = previous_[j].currentLeft;
                record.currentRight = previous_[j].currentRight;
                kept = true;
                break;
            }
        }
        if (!kept) targets(record, record.currentLeft, record.currentRight);
        tracks_[i] = record;
    }
}

void AudioRuntime::applyChange(const RuntimeChange& change, BlockResult& result) noexcept {
    const auto parameter = change.parameter;
    if (static_cast<std::uint8_t>(parameter) > static_cast<std::uint8_t>(RuntimeParameter::MasterGain)) {
        return;  // unknown parameter numbers are ignored, not counted
    }
    if (parameter == RuntimeParameter::MasterGain) {
        if (realtime::acceptsValue(parameter, change.value)) {
            masterGainDb_ = change.value;
        } else {
            ++result.rejectedChanges;
        }
        return;
    }
    const int index = indexOf(change.target);
    if (index < 0 || !realtime::acceptsValue(parameter, change.value)) {
        ++result.rejectedChanges;
        return;
    }
    TrackRecord& t = tracks_[static_cast<std::uint32_t>(index)];
    t.changed = t.changed || parameter != RuntimeParameter::Trim;
    switch (parameter) {
    case RuntimeParameter::Gain: t.gainDb = change.value; break;
    case RuntimeParameter::Mute: t.muted = change.value != 0.0; break;
    case RuntimeParameter::Pan: t.pan = change.value; break;
    case RuntimeParameter::SoloSilenced: t.soloSilenced = change.value != 0.0; break;
    case RuntimeParameter::Trim:
        // Accepted, but the trim device in the chain is what applies a trim; adding it
        // to the fader as well would play a +6 dB trim at +12 dB.
        break;
    case RuntimeParameter::MasterGain: break;
    }
}

AudioRuntime::BlockResult AudioRuntime::beginBlock(const AudioGraphSnapshot* planned,
                                                   std::span<const RuntimeCommitBatch> batches,
                                                   std::uint32_t frames) noexcept {
    BlockResult result;
    if (frames == 0) {
        result.noFrames = 1;
        result.revisionApplied = revision_;
        return result;
    }

    if (planned != nullptr) {
        installGraph(*planned);
        ++result.graphsInstalled;
    }

    for (const RuntimeCommitBatch& batch : batches) {
        if (batch.revision < revision_) {
            ++result.staleBatches;
            continue;
        }
        const std::uint32_t count = std::min(batch.count, RuntimeCommitBatch::kMaxChanges);
        for (std::uint32_t i = 0; i < count; ++i) applyChange(batch.changes[i], result);
        revision_ = std::max(revision_, batch.revision);
        ++result.batchesApplied;
    }

    // Automated last block: its gains go back to the fader's unless automated again. A record
    // nothing automated is only read: a render thread fades the track and writes the record at
    // every block, and a store here would take its lines from that thread's cache for it to
    // fetch back. Only the overrides set these, so a block after one with none seeks nothing.
    if (automatedLastBlock_) {
        for (std::uint32_t i = 0; i < trackCount_; ++i) {
            TrackRecord& t = tracks_[i];
            if (t.hasAutomatedGain || t.hasAutomatedPan) {
                t.changed = true;
                t.hasAutomatedGain = false;
                t.hasAutomatedPan = false;
            }
        }
        automatedLastBlock_ = false;
    }
    for (std::uint32_t k = 0; k < overrideCount_; ++k) {
        const AutomationOverride& o = overrides_[k];
        const int index = indexOf(o.target);
        if (index < 0) continue;
        TrackRecord& t = tracks_[static_cast<std::uint32_t>(index)];
        if (o.hasGain != 0 && std::isfinite(o.gainDb)) {
            t.hasAutomatedGain = true;
            t.automatedGainDb = o.gainDb;
            t.changed = true;
            automatedLastBlock_ = true;
        }
        if (o.hasPan != 0 && std::isfinite(o.pan)) {
            t.hasAutomatedPan = true;
            t.automatedPan = o.pan;
            t.changed = true;
            automatedLastBlock_ = true;
        }
    }
    overrides_ = nullptr;
    overrideCount_ = 0;
    masterAutomated_ = pendingMasterActive_;
    masterAutomatedDb_ = pendingMasterDb_;
    pendingMasterActive_ = false;
    if (settleNext_) {
        for (std::uint32_t i = 0; i < trackCount_; ++i) targets(tracks_[i], tracks_[i].currentLeft, tracks_[i].currentRight);
        currentMaster_ = dbToLinear(masterAutomated_ ? masterAutomatedDb_ : masterGainDb_);
        settleNext_ = false;
    }

    // The snapshot's track entries are stored only where they change: the render threads
    // write the peaks of their tracks at every block, and a store here would take the lines
    // from their caches. A track is metered in a block when its stamp is the block's number;
    // endBlock clears the levels of the others.
    meter_.revision = revision_;
    meter_.blockSequence = blockSequence_ + 1;
    meter_.trackCount = trackCount_;
    // The entries' keys, and the entries past the tracks, change only with the graph.
    if (meterGraph_ != graphsInstalled_) {
        for (std::uint32_t i = 0; i < trackCount_; ++i)
            if (meter_.tracks[i].target != tracks_[i].target) meter_.tracks[i].target = tracks_[i].target;
        for (std::uint32_t i = trackCount_; i < kMaxTracks; ++i) {
            MeterSnapshot::Track& entry = meter_.tracks[i];
            if (entry.target != 0 || entry.peak != 0.0f || entry.rms != 0.0f) entry = MeterSnapshot::Track{};
        }
        meterGraph_ = graphsInstalled_;
    }

    activeRevision_.store(revision_, std::memory_order_relaxed);
    result.revisionApplied = revision_;
    return result;
}

namespace {

// A sample that is not a finite number plays as silence and is counted: x - x is 0 only for
// finite x. Branch-free, so the fader loop stays vectorised.
inline float finiteOrZero(float x, std::uint32_t& bad) noexcept {
    const bool ok = x - x == 0.0f;
    bad += ok ? 0u : 1u;
    return ok ? x : 0.0f;
}

// One fader pass in float: out = (c + (k + 1)·step)·in per frame k, added or written, with
// the meter's peak and sum of squares in independent accumulators (four lanes of a vector).
// Written with vector types, so it is vectorised whatever the compiler's cost model says.
using Floats = float __attribute__((vector_size(16)));
using Ints = std::int32_t __attribute__((vector_size(16)));
#if defined(__x86_64__)
using Floats8 = float __attribute__((vector_size(32)));
using Ints8 = std::int32_t __attribute__((vector_size(32)));
#endif

// By reference: a wide vector passed by value would change the calling convention.
template <typename V>
inline __attribute__((always_inline)) void load(V& v, const float* p) noexcept {
    std::memcpy(&v, p, sizeof v);
}
template <typename V>
inline __attribute__((always_inline)) void store(float* p, const V& v) noexcept {
    std::memcpy(p, &v, sizeof v);
}

// True when a lane of a sum of squares is not a finite number: a sample that is not finite
// (or, rarely, one so loud that its square overflows) makes its frame's square infinite or
// not a number, since the fader's gain is finite.
template <typename F>
inline __attribute__((always_inline)) bool anyNotFinite(const F& squares) noexcept {
    constexpr float kLargest = std::numeric_limits<float>::max();
#if defined(__x86_64__) && !defined(__clang__)
    // Clang checks the operand's width against the translation unit's own target, not the AVX2
    // clone it is inlined into, so it takes the portable test below (the same answer).
    if constexpr (sizeof(F) == 32) {
        // Only ever inlined into the AVX2 pass: the lanes above the largest float or unordered
        // with it, and one test of all eight at once (zero clear when any is set).
        F largest;
        for (std::size_t j = 0; j < 8; ++j) largest[j] = kLargest;
        F over;
        bool any;
        asm("vcmpnleps %[largest], %[squares], %[over]\n\tvptest %[over], %[over]"
            : "=@ccnz"(any), [over] "=&x"(over)
            : [squares] "x"(squares), [largest] "x"(largest));
        return any;
    }
#endif
    const auto over = ~(squares <= kLargest);  // set for infinities and for what is not a number
    // Four lanes at a time, a wider vector's halves taken together.
    Ints any;
    std::memcpy(&any, &over, sizeof any);
    for (std::size_t h = 4; h < sizeof(F) / sizeof(float); h += 4) {
        Ints half;
        std::memcpy(&half, reinterpret_cast<const char*>(&over) + h * sizeof(float), sizeof half);
        any |= half;
    }
#if defined(__x86_64__)
    return __builtin_ia32_movmskps(reinterpret_cast<Floats>(any)) != 0;
#else
    return (any[0] | any[1] | any[2] | any[3]) != 0;
#endif
}

// A frame's square l·l + r·r, for the meter. Fused: the second product and the sum rounded
// once, where the processor has the instruction (the pass that asks is compiled for it); a
// sample's square then differs from the plain one by at most half a unit in its last place.
template <typename F, bool Fused>
inline __attribute__((always_inline)) void squaresOf(F& sum, const F& l, const F& r) noexcept {
#if defined(__x86_64__) && !defined(__clang__)
    if constexpr (Fused) {
        // In assembly, as the finite test above: the helper is inlined into the fused pass, not
        // compiled for the processor itself.
        sum = l * l;
        asm("vfmadd231ps %[r], %[r], %[sum]" : [sum] "+x"(sum) : [r] "x"(r));
        return;
    }
#endif
    sum = l * l + r * r;
}

// The four-lane partial sums of squares a pass keeps: frame k (of the frames taken four at a
// time) goes to lane k % 16, so four independent chains of additions run side by side and a
// block is not held up waiting on each addition in turn. A wider vector holds two of them.
struct SquareLanes {
    Floats part[4] = {};
};

// Slot s of a pass of vectors of F, from the parts and back, kept in registers rather than
// stored whole and read back in halves.
template <typename F>
inline __attribute__((always_inline)) void takeSlot(F& slot, const SquareLanes& sums, std::uint32_t s) noexcept {
    if constexpr (sizeof(F) == sizeof(Floats)) {
        slot = sums.part[s];
    } else {
        slot = __builtin_shufflevector(sums.part[2 * s], sums.part[2 * s + 1], 0, 1, 2, 3, 4, 5, 6, 7);
    }
}
template <typename F>
inline __attribute__((always_inline)) void keepSlot(SquareLanes& sums, std::uint32_t s, const F& slot) noexcept {
    if constexpr (sizeof(F) == sizeof(Floats)) {
        sums.part[s] = slot;
    } else {
        sums.part[2 * s] = __builtin_shufflevector(slot, slot, 0, 1, 2, 3);
        sums.part[2 * s + 1] = __builtin_shufflevector(slot, slot, 4, 5, 6, 7);
    }
}

// Frames from k on, as many lanes of F at a time as fit, k left after the last. The sums of
// squares are kept as SquareLanes whatever the width, so that they are made of the same
// additions in the same order at every width (peaks and counts do not depend on it).
// Check: inputs may hold samples that are not finite. They are sought only where a frame's
// square says so, and that vector is made again with them silenced before anything of it is
// kept: a finite input gives the same product either way. Ramp: the gain moves within the
// block; without a ramp every frame's c + k·step is c + step (step is a zero), reckoned once.
// Scaled: the inputs are a source the track plays at sourceGain, each sample 0 + gain·x as a
// render writes it, made here rather than stored and read again. Such a source may be asked
// of memory ahead of the frames read, up to fetchEnd frames from its start (0: not at all).
template <typename F, typename I, bool Add, bool Check, bool Ramp, bool Scaled = false, bool Fused = false>
inline __attribute__((always_inline)) void faderSpan(const float* inLeft, const float* inRight, float* outLeft,
                                                     float* outRight, std::uint32_t frames, std::uint32_t& k,
                                                     float currentLeft, float stepLeft, float currentRight,
                                                     float stepRight, SquareLanes& sums, F& peak, std::uint32_t& bad,
                                                     float sourceGain = 1.0f, std::uint32_t fetchEnd = 0) noexcept {
    constexpr std::uint32_t kLanes = sizeof(F) / sizeof(float);
    constexpr std::uint32_t kSlots = 16 / kLanes; // vectors of F a round of the four chains takes
    static_assert(kSlots == 2 || kSlots == 4);
    F n;
    F lanes;
    I magnitude;
    for (std::uint32_t j = 0; j < kLanes; ++j) {
        n[j] = static_cast<float>(k + 1 + j);
        lanes[j] = static_cast<float>(kLanes);
        magnitude[j] = 0x7fffffff;
    }
    const F flatLeft = currentLeft + n * stepLeft;
    const F flatRight = currentRight + n * stepRight;
    // The partial sums as vectors of F: slot s holds parts s·kLanes/4 onwards.
    F acc[kSlots];
    for (std::uint32_t s = 0; s < kSlots; ++s) takeSlot(acc[s], sums, s);
    // One vector of frames from `at`, made: its gains, products and squares, nothing kept yet.
    struct Made {
        F gainLeft;
        F gainRight;
        F outL;
        F outR;
        F squares;
    };
    // One vector of the inputs from `at`, as the track plays them.
    auto read = [&](std::size_t at, F& l, F& r) __attribute__((always_inline)) {
        load(l, inLeft + at);
        load(r, inRight + at);
        if constexpr (Scaled) {
            l = 0.0f + sourceGain * l;
            r = 0.0f + sourceGain * r;
        }
    };
    // Its products at its gains, and their squares.
    auto multiply = [](Made& made, const F& l, const F& r) __attribute__((always_inline)) {
        made.outL = made.gainLeft * l;
        made.outR = made.gainRight * r;
        squaresOf<F, Fused>(made.squares, made.outL, made.outR);
    };
    auto make = [&](std::size_t at) __attribute__((always_inline)) {
        F l;
        F r;
        read(at, l, r);
        Made made{flatLeft, flatRight, {}, {}, {}};
        if constexpr (Ramp) {
            made.gainLeft = currentLeft + n * stepLeft;
            made.gainRight = currentRight + n * stepRight;
            n += lanes;
        }
        multiply(made, l, r);
        return made;
    };
    // A vector whose squares are not all finite made again with the samples that are not
    // finite silenced, and those counted: x - x is 0 only for finite x. A finite input gives
    // the same products either way.
    auto silenceNonFinite = [&](std::size_t at, Made& made) __attribute__((always_inline)) {
        // Read afresh (the barrier keeps the compiler from holding every vector's inputs in
        // registers through the round for this rare path).
        asm volatile("" ::: "memory");
        F l;
        F r;
        read(at, l, r);
        const I okL = (l - l) == 0.0f;
        const I okR = (r - r) == 0.0f;
        const I count = (okL + 1) + (okR + 1);
        for (std::uint32_t j = 0; j < kLanes; ++j) bad += static_cast<std::uint32_t>(count[j]);
        l = reinterpret_cast<F>(reinterpret_cast<I>(l) & okL);
        r = reinterpret_cast<F>(reinterpret_cast<I>(r) & okR);
        multiply(made, l, r);
    };
    // A vector made: its samples written or added, its magnitudes into the peak and its
    // squares into one of the partial sums.
    auto keep = [&](std::size_t at, const Made& made, F& into) __attribute__((always_inline)) {
        if constexpr (Add) {
            F sumL;
            F sumR;
            load(sumL, outLeft + at);
            load(sumR, outRight + at);
            sumL += made.outL;
            sumR += made.outR;
            store(outLeft + at, sumL);
            store(outRight + at, sumR);
        } else {
            store(outLeft + at, made.outL);
            store(outRight + at, made.outR);
        }
        const F absL = reinterpret_cast<F>(reinterpret_cast<I>(made.outL) & magnitude);
        const F absR = reinterpret_cast<F>(reinterpret_cast<I>(made.outR) & magnitude);
        const F loudest = absL > absR ? absL : absR;
        peak = peak > loudest ? peak : loudest;
        into += made.squares;
    };
    // Whole rounds, each vector to its own slot; only from a round's start, where slot 0 is.
    // A round's vectors are all made before any is kept, so that one test of their squares
    // added together covers the round: a square that is not finite makes the total not
    // finite too (squares are never negative), and a total that overflows only sends the
    // round to the vector-by-vector test, which finds nothing to silence.
    if (k % 16 == 0) {
        std::size_t at = k;
        // A source's frames a block ahead (the next block's, as far as fetchEnd lets) are
        // asked for a line of each side a round: the source streams of many tracks read one
        // after another then keep their lines coming while the rounds before them are made,
        // where the processor's own prefetch restarts with every track and falls behind.
        for (; at + 16 <= frames; at += 16) {
            if constexpr (Scaled) {
                if (at + frames < fetchEnd) {
                    __builtin_prefetch(inLeft + at + frames, 0, 3);
                    __builtin_prefetch(inRight + at + frames, 0, 3);
                }
            }
            [&]<std::uint32_t... S>(std::integer_sequence<std::uint32_t, S...>) __attribute__((always_inline)) {
                Made made[kSlots] = {make(at + S * kLanes)...};
                if constexpr (Check) {
                    const F total = (made[S].squares + ...);
                    if (anyNotFinite(total)) [[unlikely]] {
                        ((anyNotFinite(made[S].squares) ? silenceNonFinite(at + S * kLanes, made[S]) : void()), ...);
                    }
                }
                (keep(at + S * kLanes, made[S], acc[S]), ...);
            }(std::make_integer_sequence<std::uint32_t, kSlots>{});
        }
        k = static_cast<std::uint32_t>(at);
    }
    // Vectors left over, each to the slot its frames belong to.
    for (; k + kLanes <= frames; k += kLanes) {
        const std::uint32_t slot = (k / kLanes) % kSlots;
        Made made = make(k);
        if constexpr (Check) {
            if (anyNotFinite(made.squares)) [[unlikely]] silenceNonFinite(k, made);
        }
        for (std::uint32_t s = 0; s < kSlots; ++s) {
            if (s == slot) keep(k, made, acc[s]);
        }
    }
    for (std::uint32_t s = 0; s < kSlots; ++s) keepSlot(sums, s, acc[s]);
}

// The frames left after the vectors, one at a time; then the totals. The sum of squares goes
// out as its parts (the frames left, then the four lanes), totalled where the meter is made.
template <bool Add, bool Scaled = false>
inline __attribute__((always_inline)) void faderTail(const float* inLeft, const float* inRight, float* outLeft,
                                                     float* outRight, std::uint32_t frames, std::uint32_t k,
                                                     float currentLeft, float stepLeft, float currentRight,
                                                     float stepRight, const SquareLanes& sums, float peak,
                                                     std::uint32_t bad, float& peakOut, float* sumOut,
                                                     std::uint32_t& badOut, float sourceGain = 1.0f) noexcept {
    float peakTail = 0.0f;
    float sumTail = 0.0f;
    std::uint32_t badTail = 0;
    for (; k < frames; ++k) {
        const auto g = static_cast<float>(k + 1);
        const float l = finiteOrZero(Scaled ? 0.0f + sourceGain * inLeft[k] : inLeft[k], badTail);
        const float r = finiteOrZero(Scaled ? 0.0f + sourceGain * inRight[k] : inRight[k], badTail);
        const float outL = (currentLeft + g * stepLeft) * l;
        const float outR = (currentRight + g * stepRight) * r;
        if constexpr (Add) {
            outLeft[k] += outL;
            outRight[k] += outR;
        } else {
            outLeft[k] = outL;
            outRight[k] = outR;
        }
        peakTail = std::max(peakTail, std::max(std::fabs(outL), std::fabs(outR)));
        sumTail += outL * outL + outR * outR;
    }
    peakOut = std::max(peakOut, std::max(peakTail, peak));
    sumOut[0] = sumTail;
    const Floats lanes = (sums.part[0] + sums.part[1]) + (sums.part[2] + sums.part[3]);
    std::memcpy(sumOut + 1, &lanes, sizeof lanes);
    badOut = bad + badTail;
}

// (target - current) / frames as a float; a fader at rest spares the division, whose quotient
// is then +0 (a difference of equal finite numbers of one sign is +0).
float stepOf(double target, double current, std::uint32_t frames) noexcept {
    if (target == current && std::isfinite(target) && std::signbit(target) == std::signbit(current)) return 0.0f;
    return static_cast<float>((target - current) / frames);
}

// The lanes' peaks into one (it does not depend on the order).
inline __attribute__((always_inline)) float foldPeak(const Floats& peak) noexcept {
    const Floats high = __builtin_shufflevector(peak, peak, 2, 3, 2, 3);
    const Floats two = peak > high ? peak : high;
    return std::max(two[0], two[1]);
}

// A pass's peak lanes as four: a wide vector's halves folded together.
template <typename F>
inline __attribute__((always_inline)) void fourLanes(Floats& peak, const F& lanes) noexcept {
    if constexpr (sizeof(F) == sizeof(Floats)) {
        peak = lanes;
    } else {
        const Floats low = __builtin_shufflevector(lanes, lanes, 0, 1, 2, 3);
        const Floats high = __builtin_shufflevector(lanes, lanes, 4, 5, 6, 7);
        peak = low > high ? low : high;
    }
}

// One track's frames faded: vectors of F, then four lanes, then one frame at a time. The
// peak is kept in peakOut, the sum of squares in sumOut's parts and the samples that were not
// finite numbers in badOut.
template <typename F, typename I, bool Add, bool Check, bool Ramp, bool Scaled, bool Fused>
inline __attribute__((always_inline)) void fadeFrames(const float* inLeft, const float* inRight, float* outLeft,
                                                      float* outRight, std::uint32_t frames, float currentLeft,
                                                      float stepLeft, float currentRight, float stepRight,
                                                      float& peakOut, float* sumOut, std::uint32_t& badOut,
                                                      float sourceGain, std::uint32_t fetchEnd) noexcept {
    F peakLanes = {};
    SquareLanes sum;
    std::uint32_t bad = 0;
    std::uint32_t k = 0;
    faderSpan<F, I, Add, Check, Ramp, Scaled, Fused>(inLeft, inRight, outLeft, outRight, frames, k, currentLeft,
                                                     stepLeft, currentRight, stepRight, sum, peakLanes, bad,
                                                     sourceGain, fetchEnd);
    Floats peak;
    fourLanes(peak, peakLanes);
    if constexpr (sizeof(F) != sizeof(Floats)) {
        // Four frames more only where they are left.
        if (k + 4 <= frames) {
            faderSpan<Floats, Ints, Add, Check, Ramp, Scaled, Fused>(inLeft, inRight, outLeft, outRight, frames, k,
                                                                     currentLeft, stepLeft, currentRight, stepRight,
                                                                     sum, peak, bad, sourceGain);
        }
    }
    faderTail<Add, Scaled>(inLeft, inRight, outLeft, outRight, frames, k, currentLeft, stepLeft, currentRight,
                           stepRight, sum, foldPeak(peak), bad, peakOut, sumOut, badOut, sourceGain);
}

#if defined(__x86_64__)
// Found before main, so that a block's call asks no guard of a static whether it is set.
const bool kHaveAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
inline bool haveAvx2() noexcept { return kHaveAvx2; }
const bool kHaveFma = [] {
    __builtin_cpu_init();
    return kHaveAvx2 && __builtin_cpu_supports("fma") != 0;
}();
#endif

// The master's meters from frame k on, as many lanes of F at a time as fit: each side's peak
// (a sample that is not a number is passed over) and the samples above full scale.
template <typename F, typename I>
inline __attribute__((always_inline)) void masterMeterSpan(const float* left, const float* right,
                                                           std::uint32_t frames, std::uint32_t& k, float& peakLeft,
                                                           float& peakRight, std::uint32_t& clipped) noexcept {
    constexpr std::uint32_t kLanes = sizeof(F) / sizeof(float);
    F peakL = {};
    F peakR = {};
    I over = {};
    I magnitude;
    for (std::uint32_t j = 0; j < kLanes; ++j) magnitude[j] = 0x7fffffff;
    for (; k + kLanes <= frames; k += kLanes) {
        F l;
        F r;
        load(l, left + k);
        load(r, right + k);
        l = reinterpret_cast<F>(reinterpret_cast<I>(l) & magnitude);
        r = reinterpret_cast<F>(reinterpret_cast<I>(r) & magnitude);
        peakL = peakL < l ? l : peakL;
        peakR = peakR < r ? r : peakR;
        over -= (l > 1.0f) + (r > 1.0f);  // a true comparison is -1
    }
    for (std::uint32_t j = 0; j < kLanes; ++j) {
        peakLeft = peakLeft < peakL[j] ? peakL[j] : peakLeft;
        peakRight = peakRight < peakR[j] ? peakR[j] : peakRight;
        clipped += static_cast<std::uint32_t>(over[j]);
    }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void masterMetersWide(const float* left, const float* right, std::uint32_t frames,
                                                      std::uint32_t& k, float& peakLeft, float& peakRight,
                                                      std::uint32_t& clipped) noexcept {
    masterMeterSpan<Floats8, Ints8>(left, right, frames, k, peakLeft, peakRight, clipped);
}

// Each square root of a double correctly rounded, four at a time: the bits of std::sqrt.
__attribute__((target("avx2"))) void rootsWide(const double* squares, float* roots, std::uint32_t count,
                                               std::uint32_t& i) noexcept {
    for (; i + 4 <= count; i += 4) {
        _mm_storeu_ps(roots + i, _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_loadu_pd(squares + i))));
    }
}
#endif

// Neither a peak nor a count depends on the order the frames are taken in.
void masterMeters(const float* left, const float* right, std::uint32_t frames, float& peakLeft, float& peakRight,
                  std::uint32_t& clipped) noexcept {
    std::uint32_t k = 0;
#if defined(__x86_64__)
    if (haveAvx2()) masterMetersWide(left, right, frames, k, peakLeft, peakRight, clipped);
#endif
    masterMeterSpan<Floats, Ints>(left, right, frames, k, peakLeft, peakRight, clipped);
    for (; k < frames; ++k) {
        const float l = std::fabs(left[k]);
        const float r = std::fabs(right[k]);
        peakLeft = peakLeft < l ? l : peakLeft;
        peakRight = peakRight < r ? r : peakRight;
        clipped += (l > 1.0f ? 1u : 0u) + (r > 1.0f ? 1u : 0u);
    }
}

void rootsOf(const double* squares, float* roots, std::uint32_t count) noexcept {
    std::uint32_t i = 0;
#if defined(__x86_64__)
    if (haveAvx2()) rootsWide(squares, roots, count, i);
#endif
    for (; i < count; ++i) roots[i] = static_cast<float>(std::sqrt(squares[i]));
}

} // namespace

// Inlined: the move is then kept in registers, not returned through memory and read back in
// wider pieces than it was written in (a stall on every track's call).
inline __attribute__((always_inline)) AudioRuntime::FaderMove AudioRuntime::faderMove(const TrackRecord& t,
                                                                                  std::uint32_t frames) const noexcept {
    // A fader nothing has moved since its last block is at its targets: no ramp to reckon.
    FaderMove move;
    move.targetLeft = t.currentLeft;
    move.targetRight = t.currentRight;
    if (t.changed) {
        targets(t, move.targetLeft, move.targetRight);
        // Frame k (counted from 1) gets c + k·step, so the last frame plays the target.
        // Float ramps stay within 1e-6 (relative) of the double ones.
        move.stepLeft = stepOf(move.targetLeft, t.currentLeft, frames);
        move.stepRight = stepOf(move.targetRight, t.currentRight, frames);
    }
    move.currentLeft = static_cast<float>(t.currentLeft);
    move.currentRight = static_cast<float>(t.currentRight);
    return move;
}

inline __attribute__((always_inline)) void AudioRuntime::faderMoved(std::uint32_t index, const FaderMove& move,
                                                                    float peak, std::uint32_t frames) noexcept {
    meter_.tracks[index].peak = peak;
    rmsFrames_[index] = frames;
    meteredIn_[index] = meter_.blockSequence;
    // Stored only where they change: a fader at rest leaves its record as it was, and the
    // audio thread, which reads every record at the block's start, keeps its copy.
    TrackRecord& t = tracks_[index];
    const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
    if (bits(t.currentLeft) != bits(move.targetLeft) || bits(t.currentRight) != bits(move.targetRight) || t.changed) {
        t.currentLeft = move.targetLeft;
        t.currentRight = move.targetRight;
        t.changed = false;
    }
}

// A track's whole pass in one call: its fader's move, the frames and its meters and record.
// The call, the move and the meters cost each track about what its frames do in a short
// block, so they are not split over two calls.
struct TrackPasses {
    // The samples that were not finite numbers. Kept: the meters and the fader's record, unless
    // Clean and a sample was not finite (the outputs then hold some of the block).
    // AtRest: the fader has not moved since its last block and the frames are whole rounds of
    // sixteen, as in most blocks. The same frames, meters and count then come with no ramp to
    // reckon, no frames left over and a record that stays as it is.
    template <typename F, typename I, bool Add, bool Check, bool Scaled, bool Clean, bool AtRest, bool Fused = false>
    static inline __attribute__((always_inline)) std::uint32_t run(AudioRuntime& runtime, std::uint32_t index,
                                                                   const float* inLeft, const float* inRight,
                                                                   float* outLeft, float* outRight,
                                                                   std::uint32_t frames, float sourceGain,
                                                                   std::uint32_t* nonFinite,
                                                                   std::uint32_t fetchEnd) noexcept {
        if constexpr (AtRest) {
            if (frames % 16 != 0) __builtin_unreachable();
            const AudioRuntime::TrackRecord& t = runtime.tracks_[index];
            F peakLanes = {};
            SquareLanes sum;
            std::uint32_t bad = 0;
            std::uint32_t k = 0;
            faderSpan<F, I, Add, Check, false, Scaled, Fused>(inLeft, inRight, outLeft, outRight, frames, k,
                                                              static_cast<float>(t.currentLeft), 0.0f,
                                                              static_cast<float>(t.currentRight), 0.0f, sum,
                                                              peakLanes, bad, sourceGain, fetchEnd);
            if (nonFinite != nullptr) *nonFinite = bad;
            if (Clean && bad != 0) return bad;
            Floats peak;
            fourLanes(peak, peakLanes);
            float* sums = runtime.squareSums_[index].data();
            sums[0] = 0.0f;  // no frames after the vectors
            const Floats lanes = (sum.part[0] + sum.part[1]) + (sum.part[2] + sum.part[3]);
            std::memcpy(sums + 1, &lanes, sizeof lanes);
            runtime.meter_.tracks[index].peak = std::max(0.0f, foldPeak(peak));
            runtime.rmsFrames_[index] = frames;
            runtime.meteredIn_[index] = runtime.meter_.blockSequence;
            return bad;
        } else {
            const AudioRuntime::FaderMove move = runtime.faderMove(runtime.tracks_[index], frames);
            float peak = 0.0f;
            std::uint32_t bad = 0;
            std::array<float, 5> clean;
            float* sums = Clean ? clean.data() : runtime.squareSums_[index].data();
            if (move.ramp()) {
                fadeFrames<F, I, Add, Check, true, Scaled, Fused>(inLeft, inRight, outLeft, outRight, frames,
                                                           move.currentLeft, move.stepLeft, move.currentRight,
                                                           move.stepRight, peak, sums, bad, sourceGain, fetchEnd);
            } else {
                fadeFrames<F, I, Add, Check, false, Scaled, Fused>(inLeft, inRight, outLeft, outRight, frames,
                                                            move.currentLeft, move.stepLeft, move.currentRight,
                                                            move.stepRight, peak, sums, bad, sourceGain, fetchEnd);
            }
            if (nonFinite != nullptr) *nonFinite = bad;
            if constexpr (Clean) {
                if (bad != 0) return bad;
                runtime.squareSums_[index] = clean;
            }
            runtime.faderMoved(index, move, peak, frames);
            return bad;
        }
    }

    template <bool Add, bool Check, bool Scaled, bool Clean, bool AtRest>
    static std::uint32_t narrow(AudioRuntime& runtime, std::uint32_t index, const float* inLeft,
                                const float* inRight, float* outLeft, float* outRight, std::uint32_t frames,
                                float sourceGain, std::uint32_t* nonFinite, std::uint32_t fetchEnd) noexcept {
        return run<Floats, Ints, Add, Check, Scaled, Clean, AtRest>(runtime, index, inLeft, inRight, outLeft,
                                                                    outRight, frames, sourceGain, nonFinite, fetchEnd);
    }
#if defined(__x86_64__)
    // The same eight frames at a time where the processor has AVX2 (no fused multiply-add:
    // every sample is the product and sum the four-lane pass makes).
    template <bool Add, bool Check, bool Scaled, bool Clean, bool AtRest>
    __attribute__((target("avx2"))) static std::uint32_t wide(AudioRuntime& runtime, std::uint32_t index,
                                                              const float* inLeft, const float* inRight,
                                                              float* outLeft, float* outRight, std::uint32_t frames,
                                                              float sourceGain, std::uint32_t* nonFinite,
                                                              std::uint32_t fetchEnd) noexcept {
        return run<Floats8, Ints8, Add, Check, Scaled, Clean, AtRest>(runtime, index, inLeft, inRight, outLeft,
                                                                      outRight, frames, sourceGain, nonFinite,
                                                                      fetchEnd);
    }
    // The same eight frames at a time with the meter's squares fused (squaresOf): the samples
    // written and added and the peaks are the wide pass's bit for bit; only the sums of
    // squares the RMS meters are made of are rounded fewer times.
    template <bool Add, bool Check, bool Scaled, bool Clean, bool AtRest>
    __attribute__((target("avx2,fma"))) static std::uint32_t fused(AudioRuntime& runtime, std::uint32_t index,
                                                                   const float* inLeft, const float* inRight,
                                                                   float* outLeft, float* outRight,
                                                                   std::uint32_t frames, float sourceGain,
                                                                   std::uint32_t* nonFinite,
                                                                   std::uint32_t fetchEnd) noexcept {
        return run<Floats8, Ints8, Add, Check, Scaled, Clean, AtRest, true>(
            runtime, index, inLeft, inRight, outLeft, outRight, frames, sourceGain, nonFinite, fetchEnd);
    }
#endif

    using Pass = std::uint32_t (*)(AudioRuntime&, std::uint32_t, const float*, const float*, float*, float*,
                                   std::uint32_t, float, std::uint32_t*, std::uint32_t) noexcept;

    // renderTrack for a track not installed, a silent input or one input played on both sides:
    // apart, so that the block's call for a track is short.
    static __attribute__((noinline)) void renderAside(AudioRuntime& runtime, std::uint32_t index,
                                                      const float* inLeft, float* outLeft, float* outRight, bool add,
                                                      std::uint32_t frames, std::uint32_t* nonFinite,
                                                      AudioRuntime::Samples samples) noexcept {
        if (index >= runtime.trackCount_ || inLeft == nullptr) {
            if (!add) {
                std::fill_n(outLeft, frames, 0.0f);
                std::fill_n(outRight, frames, 0.0f);
            }
            if (index >= runtime.trackCount_) return;
            // Silence: the fader moves on all the same, and the meters read nothing.
            const AudioRuntime::FaderMove move = runtime.faderMove(runtime.tracks_[index], frames);
            runtime.squareSums_[index] = {};
            if (nonFinite != nullptr) *nonFinite = 0;
            runtime.faderMoved(index, move, 0.0f, frames);
            return;
        }
        const std::uint32_t bad = passFor<false, false>(runtime, index, frames, add,
                                                        samples != AudioRuntime::Samples::Finite)(
            runtime, index, inLeft, inLeft, outLeft, outRight, frames, 1.0f, nullptr, 0);
        if (nonFinite != nullptr) *nonFinite = bad / 2;  // the left was read for both sides
    }

    // [at rest][add][check], the widest the processor runs. At rest: the fader has not moved
    // since its last block and the frames are whole rounds of sixteen.
    template <bool Scaled, bool Clean>
    static Pass passFor(const AudioRuntime& runtime, std::uint32_t index, std::uint32_t frames, bool add,
                        bool check) noexcept {
        const bool atRest = !runtime.tracks_[index].changed && frames % 16 == 0;
        static constexpr Pass kNarrow[2][2][2] = {
            {{&narrow<false, false, Scaled, Clean, false>, &narrow<false, true, Scaled, Clean, false>},
             {&narrow<true, false, Scaled, Clean, false>, &narrow<true, true, Scaled, Clean, false>}},
            {{&narrow<false, false, Scaled, Clean, true>, &narrow<false, true, Scaled, Clean, true>},
             {&narrow<true, false, Scaled, Clean, true>, &narrow<true, true, Scaled, Clean, true>}}};
#if defined(__x86_64__)
        static constexpr Pass kWide[2][2][2] = {
            {{&wide<false, false, Scaled, Clean, false>, &wide<false, true, Scaled, Clean, false>},
             {&wide<true, false, Scaled, Clean, false>, &wide<true, true, Scaled, Clean, false>}},
            {{&wide<false, false, Scaled, Clean, true>, &wide<false, true, Scaled, Clean, true>},
             {&wide<true, false, Scaled, Clean, true>, &wide<true, true, Scaled, Clean, true>}}};
        static constexpr Pass kFused[2][2][2] = {
            {{&fused<false, false, Scaled, Clean, false>, &fused<false, true, Scaled, Clean, false>},
             {&fused<true, false, Scaled, Clean, false>, &fused<true, true, Scaled, Clean, false>}},
            {{&fused<false, false, Scaled, Clean, true>, &fused<false, true, Scaled, Clean, true>},
             {&fused<true, false, Scaled, Clean, true>, &fused<true, true, Scaled, Clean, true>}}};
        if (runtime.faderPath_ == AudioRuntime::FaderPath::Fused) return kFused[atRest][add][check];
        if (haveAvx2()) return kWide[atRest][add][check];
#endif
        return kNarrow[atRest][add][check];
    }
};

bool AudioRuntime::fusedFaderAvailable() noexcept {
#if defined(__x86_64__) && !defined(__clang__)
    return kHaveFma;
#else
    return false;
#endif
}

void AudioRuntime::setFaderPath(FaderPath path) noexcept {
    faderPath_ = path == FaderPath::Fused && fusedFaderAvailable() ? FaderPath::Fused : FaderPath::Plain;
}

void AudioRuntime::renderTrack(std::uint32_t index, const float* inLeft, const float* inRight, float* outLeft,
                               float* outRight, Accumulate accumulate, std::uint32_t frames,
                               std::uint32_t* nonFinite, Samples samples) noexcept {
    if (outLeft == nullptr || outRight == nullptr || frames == 0) return;
    const bool add = accumulate == Accumulate::Add;
    if (index >= trackCount_ || inLeft == nullptr || inRight == nullptr) [[unlikely]] {
        TrackPasses::renderAside(*this, index, inLeft, outLeft, outRight, add, frames, nonFinite, samples);
        return;
    }
    TrackPasses::passFor<false, false>(*this, index, frames, add, samples != Samples::Finite)(
        *this, index, inLeft, inRight, outLeft, outRight, frames, 1.0f, nonFinite, 0);
}

void AudioRuntime::addScaledTrack(std::uint32_t index, const float* sourceLeft, const float* sourceRight,
                                  float sourceGain, float* outLeft, float* outRight, std::uint32_t frames,
                                  std::uint32_t* nonFinite, Samples samples, Accumulate accumulate,
                                  std::uint32_t fetchEnd) noexcept {
    if (outLeft == nullptr || outRight == nullptr || frames == 0 || index >= trackCount_) return;
    TrackPasses::passFor<true, false>(*this, index, frames, accumulate == Accumulate::Add,
                                      samples != Samples::Finite)(*this, index, sourceLeft, sourceRight, outLeft,
                                                                  outRight, frames, sourceGain, nonFinite, fetchEnd);
}

bool AudioRuntime::addFiniteScaledTrack(std::uint32_t index, const float* sourceLeft, const float* sourceRight,
                                        float sourceGain, float* outLeft, float* outRight, std::uint32_t frames,
                                        Accumulate accumulate, std::uint32_t fetchEnd) noexcept {
    if (outLeft == nullptr || outRight == nullptr || frames == 0 || index >= trackCount_) return false;
    // Made as addScaledTrack makes them; a finite sample is added the same tested or not, and
    // one that is not is counted, so the block is kept only when none was.
    return TrackPasses::passFor<true, true>(*this, index, frames, accumulate == Accumulate::Add, true)(
               *this, index, sourceLeft, sourceRight, outLeft, outRight, frames, sourceGain, nullptr, fetchEnd) == 0;
}

bool AudioRuntime::applyFader(std::uint32_t target, float* left, float* right, std::uint32_t frames,
                              std::uint32_t* nonFinite) noexcept {
    return applyFaderAt(indexOf(target), left, right, frames, nonFinite);
}

bool AudioRuntime::applyFaderAt(int index, float* left, float* right, std::uint32_t frames,
                                std::uint32_t* nonFinite, Samples samples) noexcept {
    if (index < 0 || static_cast<std::uint32_t>(index) >= trackCount_) {
        if (nonFinite != nullptr) {
            // Silenced all the same, but what arrived is still counted.
            std::uint32_t bad = 0;
            for (std::uint32_t k = 0; k < frames; ++k) {
                if (left != nullptr) finiteOrZero(left[k], bad);
                if (right != nullptr) finiteOrZero(right[k], bad);
            }
            *nonFinite = bad;
        }
        if (left != nullptr) std::fill_n(left, frames, 0.0f);
        if (right != nullptr) std::fill_n(right, frames, 0.0f);
        return false;
    }
    renderTrack(static_cast<std::uint32_t>(index), left, right, left, right, Accumulate::Replace, frames, nonFinite,
                samples);
    return true;
}

void AudioRuntime::prefetchMeters(std::uint32_t index) const noexcept {
    if (index >= kMaxTracks) return;
    __builtin_prefetch(&meteredIn_[index], 0, 3);
    __builtin_prefetch(&rmsFrames_[index], 0, 3);
    // A track's sums may end on the next line.
    __builtin_prefetch(squareSums_[index].data(), 0, 3);
    __builtin_prefetch(squareSums_[index].data() + squareSums_[index].size() - 1, 0, 3);
    __builtin_prefetch(&meter_.tracks[index], 1, 3);  // its level is written there
}

void AudioRuntime::endBlock(float* outLeft, float* outRight, std::uint32_t frames, BlockResult& result) noexcept {
    if (outLeft == nullptr || outRight == nullptr || frames == 0) return;
    const double db = masterAutomated_ ? masterAutomatedDb_ : masterGainDb_;
    if (!(db == masterMemoDb_)) {
        masterMemoGain_ = dbToLinear(db);
        masterMemoDb_ = db;
    }
    const double target = masterMemoGain_;
    const double step = (target - currentMaster_) / frames;
    const double current = currentMaster_;
    const std::uint32_t kept = std::min(frames, kMaxFrames);
    if (step == 0.0 && current == 1.0) {
        // A master at rest at unity gives every frame a gain of 1, and a float times 1 in
        // double is that float again: the samples stay as they are.
        if (unityFrames_ < kept) {
            std::fill_n(masterPerFrame_.data() + unityFrames_, kept - unityFrames_, 1.0f);
            unityFrames_ = kept;
        }
    } else {
        unityFrames_ = 0;
        // The gain, then the meters, each a loop of its own the compiler turns into vectors.
        for (std::uint32_t k = 0; k < kept; ++k) {
            const double g = current + (k + 1) * step;
            masterPerFrame_[k] = static_cast<float>(g);
            outLeft[k] = static_cast<float>(outLeft[k] * g);
            outRight[k] = static_cast<float>(outRight[k] * g);
        }
        for (std::uint32_t k = kept; k < frames; ++k) {
            const double g = current + (k + 1) * step;
            outLeft[k] = static_cast<float>(outLeft[k] * g);
            outRight[k] = static_cast<float>(outRight[k] * g);
        }
    }
    float peakLeft = 0.0f;
    float peakRight = 0.0f;
    std::uint32_t clipped = 0;
    masterMeters(outLeft, outRight, frames, peakLeft, peakRight, clipped);
    currentMaster_ = target;
    masterAutomated_ = false;
    clippedTotal_ += clipped;
    ++blockSequence_;

    // The tracks' mean squares gathered, then rooted together.
    std::array<double, kMaxTracks> squares;
    std::array<std::uint32_t, kMaxTracks> metered;
    std::uint32_t count = 0;
    std::uint32_t scaledFrames = 0;
    bool powerOfTwo = false;
    double scale = 0.0;
    for (std::uint32_t i = 0; i < trackCount_; ++i) {
        if (meteredIn_[i] != meter_.blockSequence) {
            meter_.tracks[i].peak = 0.0f;
            meter_.tracks[i].rms = 0.0f;
            continue;
        }
        const std::uint32_t n = rmsFrames_[i];
        if (n != scaledFrames) {
            scaledFrames = n;
            powerOfTwo = (n & (n - 1)) == 0;
            scale = 0.5 / n;
        }
        const std::array<float, 5>& parts = squareSums_[i];
        double total = parts[0];
        for (int j = 1; j < 5; ++j) total += parts[j];
        // Over a power of two frames the division only scales, and so does the product by its
        // exact inverse: the same mean, without a division for every track.
        squares[count] = powerOfTwo ? total * scale : 0.5 * total / n;
        metered[count++] = i;
    }
    std::array<float, kMaxTracks> roots;
    rootsOf(squares.data(), roots.data(), count);
    for (std::uint32_t j = 0; j < count; ++j) meter_.tracks[metered[j]].rms = roots[j];
    meter_.masterPeakLeft = peakLeft;
    meter_.masterPeakRight = peakRight;
    meter_.clippedSamples = clippedTotal_;
    if (!meters_->push(meter_)) result.meterDropped = 1;
}

bool AudioRuntime::metersSilent() const noexcept {
    if (meter_.masterPeakLeft != 0.0f || meter_.masterPeakRight != 0.0f) return false;
    for (std::uint32_t i = 0; i < trackCount_; ++i)
        if (meter_.tracks[i].peak != 0.0f || meter_.tracks[i].rms != 0.0f) return false;
    return true;
}

bool AudioRuntime::tryPopMeter(MeterSnapshot& out) noexcept { return meters_->pop(out); }

} // namespace quorl::audio
