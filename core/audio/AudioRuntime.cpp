#include "core/audio/AudioRuntime.h"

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

AudioRuntime::AudioRuntime() : meters_(::new (meterPages_.data()) MeterRing(MeterRing::UnwrittenSlots{})) {}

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

    for (std::uint32_t i = 0; i < trackCount_; ++i) {
        TrackRecord& t = tracks_[i];
        // Automated last block: its gains go back to the fader's unless automated again. A
        // record nothing automated is only read: a render thread fades the track and writes
        // the record at every block, and a store here would take its lines from that
        // thread's cache for it to fetch back.
        if (t.hasAutomatedGain || t.hasAutomatedPan) {
            t.changed = true;
            t.hasAutomatedGain = false;
            t.hasAutomatedPan = false;
        }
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
        }
        if (o.hasPan != 0 && std::isfinite(o.pan)) {
            t.hasAutomatedPan = true;
            t.automatedPan = o.pan;
            t.changed = true;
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
    for (std::uint32_t i = 0; i < trackCount_; ++i)
        if (meter_.tracks[i].target != tracks_[i].target) meter_.tracks[i].target = tracks_[i].target;
    for (std::uint32_t i = trackCount_; i < kMaxTracks; ++i) {
        MeterSnapshot::Track& entry = meter_.tracks[i];
        if (entry.target != 0 || entry.peak != 0.0f || entry.rms != 0.0f) entry = MeterSnapshot::Track{};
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

// The four-lane partial sums of squares a pass keeps: frame k (of the frames taken four at a
// time) goes to lane k % 16, so four independent chains of additions run side by side and a
// block is not held up waiting on each addition in turn. A wider vector holds two of them.
struct SquareLanes {
    Floats part[4] = {};
};

// Frames from k on, as many lanes of F at a time as fit, k left after the last. The sums of
// squares are kept as SquareLanes whatever the width, so that they are made of the same
// additions in the same order at every width (peaks and counts do not depend on it).
// Check: inputs may hold samples that are not finite. They are sought only where a frame's
// square says so, and that vector is made again with them silenced before anything of it is
// kept: a finite input gives the same product either way. Ramp: the gain moves within the
// block; without a ramp every frame's c + k·step is c + step (step is a zero), reckoned once.
// Scaled: the inputs are a source the track plays at sourceGain, each sample 0 + gain·x as a
// render writes it, made here rather than stored and read again.
template <typename F, typename I, bool Add, bool Check, bool Ramp, bool Scaled = false>
inline __attribute__((always_inline)) void faderSpan(const float* inLeft, const float* inRight, float* outLeft,
                                                     float* outRight, std::uint32_t frames, std::uint32_t& k,
                                                     float currentLeft, float stepLeft, float currentRight,
                                                     float stepRight, SquareLanes& sums, F& peak, I& bad,
                                                     float sourceGain = 1.0f) noexcept {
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
    for (std::uint32_t s = 0; s < kSlots; ++s) std::memcpy(&acc[s], &sums.part[s * kLanes / 4], sizeof(F));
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
        made.squares = made.outL * made.outL + made.outR * made.outR;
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
        bad += (okL + 1) + (okR + 1);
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
        for (; at + 16 <= frames; at += 16) {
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
    for (std::uint32_t s = 0; s < kSlots; ++s) std::memcpy(&sums.part[s * kLanes / 4], &acc[s], sizeof(F));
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

// The lanes' peaks and counts into one of each (neither depends on the order).
template <typename F, typename I>
inline __attribute__((always_inline)) void foldLanes(const F& peak, const I& bad, float& peakAll,
                                                     std::uint32_t& badAll) noexcept {
    for (std::size_t j = 0; j < sizeof(F) / sizeof(float); ++j) {
        peakAll = std::max(peakAll, peak[j]);
        badAll += static_cast<std::uint32_t>(bad[j]);
    }
}

template <bool Add, bool Check, bool Ramp, bool Scaled = false>
void faderPass(const float* inLeft, const float* inRight, float* outLeft, float* outRight, std::uint32_t frames,
               float currentLeft, float stepLeft, float currentRight, float stepRight, float& peakOut,
               float* sumOut, std::uint32_t& badOut, float sourceGain) noexcept {
    Floats peak = {0.0f, 0.0f, 0.0f, 0.0f};
    SquareLanes sum;
    Ints bad = {0, 0, 0, 0};
    std::uint32_t k = 0;
    faderSpan<Floats, Ints, Add, Check, Ramp, Scaled>(inLeft, inRight, outLeft, outRight, frames, k, currentLeft,
                                                      stepLeft, currentRight, stepRight, sum, peak, bad, sourceGain);
    float peakAll = 0.0f;
    std::uint32_t badAll = 0;
    foldLanes(peak, bad, peakAll, badAll);
    faderTail<Add, Scaled>(inLeft, inRight, outLeft, outRight, frames, k, currentLeft, stepLeft, currentRight,
                           stepRight, sum, peakAll, badAll, peakOut, sumOut, badOut, sourceGain);
}

#if defined(__x86_64__)
// The same eight frames at a time where the processor has AVX2 (no fused multiply-add: every
// sample is the product and sum the four-lane pass makes).
template <bool Add, bool Check, bool Ramp, bool Scaled = false>
__attribute__((target("avx2"))) void faderPassWide(const float* inLeft, const float* inRight, float* outLeft,
                                                   float* outRight, std::uint32_t frames, float currentLeft,
                                                   float stepLeft, float currentRight, float stepRight,
                                                   float& peakOut, float* sumOut, std::uint32_t& badOut,
                                                   float sourceGain) noexcept {
    Floats8 peak8 = {};
    Ints8 bad8 = {};
    SquareLanes sum;
    std::uint32_t k = 0;
    faderSpan<Floats8, Ints8, Add, Check, Ramp, Scaled>(inLeft, inRight, outLeft, outRight, frames, k, currentLeft,
                                                        stepLeft, currentRight, stepRight, sum, peak8, bad8,
                                                        sourceGain);
    // The halves folded together as vectors; four frames more only where they are left.
    Floats peak;
    Floats peakHigh;
    Ints bad;
    Ints badHigh;
    std::memcpy(&peak, &peak8, sizeof peak);
    std::memcpy(&peakHigh, reinterpret_cast<const char*>(&peak8) + sizeof peak, sizeof peakHigh);
    std::memcpy(&bad, &bad8, sizeof bad);
    std::memcpy(&badHigh, reinterpret_cast<const char*>(&bad8) + sizeof bad, sizeof badHigh);
    peak = peak > peakHigh ? peak : peakHigh;
    bad += badHigh;
    if (k + 4 <= frames) {
        faderSpan<Floats, Ints, Add, Check, Ramp, Scaled>(inLeft, inRight, outLeft, outRight, frames, k,
                                                          currentLeft, stepLeft, currentRight, stepRight, sum, peak,
                                                          bad, sourceGain);
    }
    float peakAll = 0.0f;
    std::uint32_t badAll = 0;
    foldLanes(peak, bad, peakAll, badAll);
    faderTail<Add, Scaled>(inLeft, inRight, outLeft, outRight, frames, k, currentLeft, stepLeft, currentRight,
                           stepRight, sum, peakAll, badAll, peakOut, sumOut, badOut, sourceGain);
}

bool haveAvx2() noexcept {
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return have;
}
#endif

using FaderPass = void (*)(const float*, const float*, float*, float*, std::uint32_t, float, float, float, float,
                           float&, float*, std::uint32_t&, float) noexcept;

// [add][check][ramp], the widest the processor runs.
FaderPass faderPassFor(bool add, bool check, bool ramp) noexcept {
    static constexpr FaderPass kNarrow[2][2][2] = {
        {{&faderPass<false, false, false>, &faderPass<false, false, true>},
         {&faderPass<false, true, false>, &faderPass<false, true, true>}},
        {{&faderPass<true, false, false>, &faderPass<true, false, true>},
         {&faderPass<true, true, false>, &faderPass<true, true, true>}}};
#if defined(__x86_64__)
    static constexpr FaderPass kWide[2][2][2] = {
        {{&faderPassWide<false, false, false>, &faderPassWide<false, false, true>},
         {&faderPassWide<false, true, false>, &faderPassWide<false, true, true>}},
        {{&faderPassWide<true, false, false>, &faderPassWide<true, false, true>},
         {&faderPassWide<true, true, false>, &faderPassWide<true, true, true>}}};
    if (haveAvx2()) return kWide[add][check][ramp];
#endif
    return kNarrow[add][check][ramp];
}

// The passes of a scaled source added into the mix, or written: [add][check][ramp].
FaderPass scaledPassFor(bool add, bool check, bool ramp) noexcept {
    static constexpr FaderPass kNarrow[2][2][2] = {
        {{&faderPass<false, false, false, true>, &faderPass<false, false, true, true>},
         {&faderPass<false, true, false, true>, &faderPass<false, true, true, true>}},
        {{&faderPass<true, false, false, true>, &faderPass<true, false, true, true>},
         {&faderPass<true, true, false, true>, &faderPass<true, true, true, true>}}};
#if defined(__x86_64__)
    static constexpr FaderPass kWide[2][2][2] = {
        {{&faderPassWide<false, false, false, true>, &faderPassWide<false, false, true, true>},
         {&faderPassWide<false, true, false, true>, &faderPassWide<false, true, true, true>}},
        {{&faderPassWide<true, false, false, true>, &faderPassWide<true, false, true, true>},
         {&faderPassWide<true, true, false, true>, &faderPassWide<true, true, true, true>}}};
    if (haveAvx2()) return kWide[add][check][ramp];
#endif
    return kNarrow[add][check][ramp];
}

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

void AudioRuntime::renderTrack(std::uint32_t index, const float* inLeft, const float* inRight, float* outLeft,
                               float* outRight, Accumulate accumulate, std::uint32_t frames,
                               std::uint32_t* nonFinite, Samples samples) noexcept {
    if (outLeft == nullptr || outRight == nullptr || frames == 0) return;
    const bool add = accumulate == Accumulate::Add;
    if (index >= trackCount_) {
        if (!add) {
            std::fill_n(outLeft, frames, 0.0f);
            std::fill_n(outRight, frames, 0.0f);
        }
        return;
    }
    const FaderMove move = faderMove(tracks_[index], frames);
    float peak = 0.0f;
    float* sumSquares = squareSums_[index].data();
    std::uint32_t bad = 0;
    if (inLeft == nullptr) {
        if (!add) {
            std::fill_n(outLeft, frames, 0.0f);
            std::fill_n(outRight, frames, 0.0f);
        }
        std::fill_n(sumSquares, 5, 0.0f);
    } else {
        const bool check = samples != Samples::Finite;
        faderPassFor(add, check, move.ramp())(inLeft, inRight == nullptr ? inLeft : inRight, outLeft, outRight,
                                              frames, move.currentLeft, move.stepLeft, move.currentRight,
                                              move.stepRight, peak, sumSquares, bad, 1.0f);
    }
    if (inRight == nullptr) bad /= 2;  // the left was read for both sides
    if (nonFinite != nullptr) *nonFinite = bad;
    faderMoved(index, move, peak, frames);
}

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

void AudioRuntime::faderMoved(std::uint32_t index, const FaderMove& move, float peak, std::uint32_t frames) noexcept {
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

void AudioRuntime::addScaledTrack(std::uint32_t index, const float* sourceLeft, const float* sourceRight,
                                  float sourceGain, float* outLeft, float* outRight, std::uint32_t frames,
                                  std::uint32_t* nonFinite, Samples samples, Accumulate accumulate) noexcept {
    if (outLeft == nullptr || outRight == nullptr || frames == 0 || index >= trackCount_) return;
    const FaderMove move = faderMove(tracks_[index], frames);
    float peak = 0.0f;
    std::uint32_t bad = 0;
    scaledPassFor(accumulate == Accumulate::Add, samples != Samples::Finite,
                  move.ramp())(sourceLeft, sourceRight, outLeft, outRight, frames,
                                                           move.currentLeft, move.stepLeft, move.currentRight,
                                                           move.stepRight, peak, squareSums_[index].data(), bad,
                                                           sourceGain);
    if (nonFinite != nullptr) *nonFinite = bad;
    faderMoved(index, move, peak, frames);
}

bool AudioRuntime::addFiniteScaledTrack(std::uint32_t index, const float* sourceLeft, const float* sourceRight,
                                        float sourceGain, float* outLeft, float* outRight, std::uint32_t frames,
                                        Accumulate accumulate) noexcept {
    if (outLeft == nullptr || outRight == nullptr || frames == 0 || index >= trackCount_) return false;
    const FaderMove move = faderMove(tracks_[index], frames);
    float peak = 0.0f;
    std::uint32_t bad = 0;
    // Made as addScaledTrack makes them; a finite sample is added the same tested or not, and
    // one that is not is counted, so the block is kept only when none was.
    std::array<float, 5> sums;
    scaledPassFor(accumulate == Accumulate::Add, true, move.ramp())(sourceLeft, sourceRight, outLeft, outRight, frames, move.currentLeft,
                                     move.stepLeft, move.currentRight, move.stepRight, peak, sums.data(), bad,
                                     sourceGain);
    if (bad != 0) return false;
    squareSums_[index] = sums;
    faderMoved(index, move, peak, frames);
    return true;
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
        std::fill_n(masterPerFrame_.data(), kept, 1.0f);
    } else {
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
    for (std::uint32_t i = 0; i < trackCount_; ++i) {
        if (meteredIn_[i] != meter_.blockSequence) {
            meter_.tracks[i].peak = 0.0f;
            meter_.tracks[i].rms = 0.0f;
            continue;
        }
        const std::uint32_t n = rmsFrames_[i];
        const std::array<float, 5>& parts = squareSums_[i];
        double total = parts[0];
        for (int j = 1; j < 5; ++j) total += parts[j];
        squares[count] = 0.5 * total / n;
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

bool AudioRuntime::tryPopMeter(MeterSnapshot& out) noexcept { return meters_->pop(out); }

} // namespace quorl::audio
