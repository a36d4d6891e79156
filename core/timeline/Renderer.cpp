#include "core/timeline/Renderer.h"

#include <algorithm>
#include <cstring>
#include <numbers>
#include <type_traits>

#include "core/realtime/FreshPages.h"
#include "core/stock/dsp/FmaClones.h"

namespace quorl::timeline {

namespace {

constexpr std::uint64_t kLoopSeam = 128;
constexpr std::uint32_t kChunk = 256;  // frames of one span pass (the scratch is this long)
constexpr std::uint32_t kNoRun = PlaybackPlan::kMaxClips;
constexpr std::uint64_t kLineFloats = 16;     // samples of a 64-byte cache line
constexpr std::uint64_t kAheadFrames = 1024;  // of the next block's span, fetched a block ahead

// 0.5 - 0.5·cos(πx) for x in [0, 1], computed as 0.5 + 0.5·sin(π(x - 0.5)) by the odd
// series of sine to the 15th power: on |y| <= π/2 the error is below 1e-11, and the loop
// over a span vectorises where a call of cos would not.
// By reference: a wide vector passed or returned by value would change the calling convention.
template <typename T>
inline __attribute__((always_inline)) void raisedCosine(const T& x, T& out) noexcept {
    const T y = std::numbers::pi * (x - 0.5);
    const T y2 = y * y;
    T s = T{} + -1.0 / 1307674368000.0;
    s = s * y2 + 1.0 / 6227020800.0;
    s = s * y2 - 1.0 / 39916800.0;
    s = s * y2 + 1.0 / 362880.0;
    s = s * y2 - 1.0 / 5040.0;
    s = s * y2 + 1.0 / 120.0;
    s = s * y2 - 1.0 / 6.0;
    s = s * y2 + 1.0;
    out = 0.5 + 0.5 * (s * y);
}

inline double raisedCosine(double x) noexcept {
    double out;
    raisedCosine(x, out);
    return out;
}

// What the gain of a clip depends on, in double: the edge ramp rises over g frames from the
// first frame and falls to the last (u - 1) of the effective length; the fades are measured
// against the clip length (a fade-out ends with the clip, not with the asset).
struct Shape {
    double edge;      // g: 64, or half the effective length when that is shorter than 128
    double last;      // u - 1
    double fadeIn;
    double fadeOut;
    double length;
    double gain;
};

// The gain of clip frames x (one or a vector of them), each lane reckoned as one frame's:
// the same operations in the same order, so a vector's lanes have the bits of the frames
// taken one at a time (std::min(a, b) is b < a ? b : a).
template <bool In, bool Out, typename T>
inline __attribute__((always_inline)) void gainAt(const T& x, const Shape& s, T& gain) noexcept {
    const T a = x / s.edge;
    const T b = (s.last - x) / s.edge;
    const T nearer = b < a ? b : a;
    const T one = T{} + 1.0;
    const T edge = nearer < 1.0 ? nearer : one;
    T fade = one;
    T curve;
    if constexpr (In) {
        const T r = x / s.fadeIn;
        if constexpr (std::is_same_v<T, double>) {
            fade = r < 1.0 ? raisedCosine(r) : 1.0;
        } else {
            raisedCosine(r, curve);
            fade = r < 1.0 ? curve : one;
        }
    }
    if constexpr (Out) {
        const T r = (s.length - x) / s.fadeOut;
        if constexpr (std::is_same_v<T, double>) {
            fade *= r < 1.0 ? raisedCosine(r) : 1.0;
        } else {
            raisedCosine(r, curve);
            fade *= r < 1.0 ? curve : one;
        }
    }
    gain = edge * s.gain * fade;
}

// Gains of clip frames e .. e + n - 1 where they are not constant: four frames at a time
// (their divisions and polynomials side by side), then one at a time.
template <bool In, bool Out>
inline __attribute__((always_inline)) void fillGainsOf(float* __restrict gains, std::uint32_t n, double e,
                                                       const Shape& s) noexcept {
    using Doubles = double __attribute__((vector_size(32)));
    using Floats = float __attribute__((vector_size(16)));
    std::uint32_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const auto first = static_cast<double>(static_cast<std::int32_t>(j));
        const Doubles x = e + (Doubles{0.0, 1.0, 2.0, 3.0} + first);
        Doubles gain;
        gainAt<In, Out>(x, s, gain);
        const Floats g = __builtin_convertvector(gain, Floats);
        std::memcpy(gains + j, &g, sizeof g);
    }
    for (; j < n; ++j) {
        const double x = e + static_cast<double>(static_cast<std::int32_t>(j));
        double gain;
        gainAt<In, Out>(x, s, gain);
        gains[j] = static_cast<float>(gain);
    }
}

QUORL_AVX2_CLONES
void fillGains(float* gains, std::uint32_t n, std::uint64_t e, const Shape& s) noexcept {
    const double x = static_cast<double>(e);
    const bool in = s.fadeIn > 0.0;
    const bool out = s.fadeOut > 0.0;
    if (in && out) {
        fillGainsOf<true, true>(gains, n, x, s);
    } else if (in) {
        fillGainsOf<true, false>(gains, n, x, s);
    } else if (out) {
        fillGainsOf<false, true>(gains, n, x, s);
    } else {
        fillGainsOf<false, false>(gains, n, x, s);
    }
}

// The span loops below are elementwise products and sums, so their build for AVX2 (taken where
// the processor has it; no fused multiply-add) gives every sample the same bits as the default one.
// Both channels in one loop: their two source streams are read at once, as a plain mixing
// loop reads them, so the misses of one overlap those of the other.
QUORL_AVX2_CLONES
void addScaled(float* __restrict outLeft, float* __restrict outRight, const float* __restrict inLeft,
               const float* __restrict inRight, float gain, std::uint32_t n) noexcept {
    for (std::uint32_t j = 0; j < n; ++j) {
        outLeft[j] += gain * inLeft[j];
        outRight[j] += gain * inRight[j];
    }
}

QUORL_AVX2_CLONES
void addGained(float* __restrict outLeft, float* __restrict outRight, const float* __restrict inLeft,
               const float* __restrict inRight, const float* __restrict gains, std::uint32_t n) noexcept {
    for (std::uint32_t j = 0; j < n; ++j) {
        outLeft[j] += gains[j] * inLeft[j];
        outRight[j] += gains[j] * inRight[j];
    }
}

// The same written over the buffer: 0 + g·x is what adding to a cleared buffer gives, to
// the sign of a zero, without the pass that clears it.
QUORL_AVX2_CLONES
void writeScaled(float* __restrict outLeft, float* __restrict outRight, const float* __restrict inLeft,
                 const float* __restrict inRight, float gain, std::uint32_t n) noexcept {
    for (std::uint32_t j = 0; j < n; ++j) {
        outLeft[j] = 0.0f + gain * inLeft[j];
        outRight[j] = 0.0f + gain * inRight[j];
    }
}

QUORL_AVX2_CLONES
void writeGained(float* __restrict outLeft, float* __restrict outRight, const float* __restrict inLeft,
                 const float* __restrict inRight, const float* __restrict gains, std::uint32_t n) noexcept {
    for (std::uint32_t j = 0; j < n; ++j) {
        outLeft[j] = 0.0f + gains[j] * inLeft[j];
        outRight[j] = 0.0f + gains[j] * inRight[j];
    }
}

// The last 128 frames of every pass of a long loop region blend into its first 128:
// v + (early - v)·back/127, so the seam is continuous.
void blendSeam(float* __restrict out, const float* samples, std::uint64_t i, std::uint64_t region,
               std::uint32_t n) noexcept {
    for (std::uint32_t j = 0; j < n; ++j) {
        const std::uint64_t at = i + j;
        const std::uint64_t back = at - (region - kLoopSeam);
        const float v = samples[at];
        out[j] = v + (samples[back] - v) * static_cast<float>(static_cast<double>(back) / 127.0);
    }
}

// The clip frames [from, to) where every gain term is 1: past the rise and the fade-in, before
// the fall and the fade-out (u: the frames the clip plays of its asset).
void flatRange(const PlaybackPlan::Clip& clip, std::uint64_t u, std::uint64_t& from, std::uint64_t& to) noexcept {
    const std::uint64_t g = u < 128 ? u / 2 : 64;
    from = std::max(g, clip.fadeIn);
    to = u - g;
    if (clip.fadeOut > 0) to = clip.fadeOut > clip.length ? 0 : std::min(to, clip.length - clip.fadeOut + 1);
}

// `frames` samples of each side asked of memory, a cache line at a time, into the caches
// `Locality` names (as __builtin_prefetch takes it).
template <int Locality>
void fetchLines(const float* left, const float* right, std::uint64_t frames) noexcept {
    for (std::uint64_t j = 0; j < frames; j += kLineFloats) {
        __builtin_prefetch(left + j, 0, Locality);
        __builtin_prefetch(right + j, 0, Locality);
    }
}

// How much of the next block's span, from clip frame e1 of u, is fetched ahead.
std::uint64_t aheadOf(std::uint64_t e1, std::uint64_t u, std::uint32_t frames) noexcept {
    return std::min<std::uint64_t>({u - e1, frames, kAheadFrames});
}

// The start of the next block's span is asked of memory now, a block ahead: a stream's first
// lines are the ones the hardware's prefetch does not foresee, and with many tracks each block
// starts as many streams.
void fetchAhead(const float* left, const float* right, std::uint64_t e1, std::uint64_t u,
                std::uint32_t frames) noexcept {
    fetchLines<1>(left + e1, right + e1, aheadOf(e1, u, frames));
}

// Pins what one piece of a clip reads of streamed media: its frames and, at a loop seam,
// the first frames of the region that it blends towards. False pins nothing.
bool pinPiece(const StreamedSamples& samples, std::uint64_t from, std::uint64_t count, std::uint64_t regionStart,
              bool seam) noexcept {
    if (!samples.pin(from, count)) return false;
    if (!seam || samples.pin(regionStart, kLoopSeam)) return true;
    samples.unpin(from, count);
    return false;
}

void unpinPiece(const StreamedSamples& samples, std::uint64_t from, std::uint64_t count, std::uint64_t regionStart,
                bool seam) noexcept {
    samples.unpin(from, count);
    if (seam) samples.unpin(regionStart, kLoopSeam);
}

// What a flat span reads of a clip's asset: the asset's record and its samples' own lie
// elsewhere in memory, a line or two for every track, which a block of many tracks no longer
// finds in the caches. Kept for each slot while the plans and the clip stay the same.
struct FlatSource {
    const PlaybackPlan::Clip* clip = nullptr;
    std::uint64_t installs = ~std::uint64_t{0};
    const float* left = nullptr;
    const float* right = nullptr;
    std::uint64_t frames = 0;
    float sampleBound = 0.0f;
    bool streamed = false;
};

// Where on the timeline a slot's run has one clip alone: any block inside [from, to) meets
// that clip and no other of the run, so it is found without a search. A fact of the plan,
// kept while the plans and the slot's run stay the same.
struct LoneClip {
    const PlaybackPlan::Clip* clip = nullptr;
    std::uint64_t installs = ~std::uint64_t{0};
    std::uint32_t run = PlaybackPlan::kMaxClips;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};

} // namespace

struct Renderer::Scratch {
    std::array<float, kChunk> left{};
    std::array<float, kChunk> right{};
    std::array<float, kChunk> gains{};
};

// The plans and scratch, some 600 KB, in fresh pages (zeros) that making the renderer leaves
// untouched; mapIn maps them in before a stream plays. Nothing reads a plan before a take has
// copied one in (hasPlan_ guards them), nor scratch before a render has written it, so the
// zeros stand for the members' defaults.
struct Renderer::Pages {
    std::array<PlaybackPlan, 3> plans;
    std::array<std::array<float, kCrossfadeFrames>, kCrossfadeTracks> scratchLeft;
    std::array<std::array<float, kCrossfadeFrames>, kCrossfadeTracks> scratchRight;
    // One per slot, so slots render on different threads; the last serves the serial paths.
    std::array<Scratch, kMaxSlots + 1> scratch;
};

// Three plan buffers rotate between current, previous and the one a take copies into, so a
// take never copies a plan twice.
struct Renderer::Storage {
    static_assert(std::is_aggregate_v<Pages> && std::is_trivially_copyable_v<Pages> &&
                  std::is_trivially_destructible_v<Pages>);
    realtime::FreshPages pages{sizeof(Pages)};
    Pages& fresh = *static_cast<Pages*>(pages.data());

    std::array<PlaybackPlan, 3>& plans = fresh.plans;
    PlaybackPlan* current = &plans[0];
    PlaybackPlan* previous = &plans[1];
    PlaybackPlan* incoming = &plans[2];
    decltype(Pages::scratchLeft)& scratchLeft = fresh.scratchLeft;
    decltype(Pages::scratchRight)& scratchRight = fresh.scratchRight;
    std::array<Scratch, kMaxSlots + 1>& scratch = fresh.scratch;
    // The block's slots: their keys and their runs in the current and previous plans.
    std::uint32_t slotCount = 0;
    std::array<std::uint32_t, kMaxSlots> slotKeys{};
    std::array<std::uint32_t, kMaxSlots> currentRun{};
    std::array<std::uint32_t, kMaxSlots> previousRun{};
    // Plans installed, and how many there were when the runs were last matched to the slots:
    // while neither the plans nor the slots' keys change, the runs stay matched.
    std::uint64_t installs = 0;
    std::uint64_t matchedInstalls = ~std::uint64_t{0};
    // Each written only by the thread that renders its slot.
    std::array<FlatSource, kMaxSlots> flatSources{};
    std::array<LoneClip, kMaxSlots> loneClips{};
};

Renderer::Renderer(const AssetStore& assets) : assets_(assets), storage_(std::make_unique<Storage>()) {}

Renderer::~Renderer() = default;

void Renderer::mapIn(std::uint32_t slots) const noexcept {
    // A take copies a whole plan, whatever its clips; a slot writes its scratch and, in a
    // crossfade, its row of the crossfade scratch. A kernel that cannot populate leaves the
    // faults to the first blocks.
    const Storage& s = *storage_;
    const std::uint32_t n = std::min(slots, kMaxSlots);
    (void)realtime::populate(s.plans.data(), sizeof(s.plans));
    (void)realtime::populate(s.scratch.data(), n * sizeof(Scratch));
    (void)realtime::populate(&s.scratch[kMaxSlots], sizeof(Scratch));
    (void)realtime::populate(s.scratchLeft.data(), std::min(n, kCrossfadeTracks) * sizeof(s.scratchLeft[0]));
    (void)realtime::populate(s.scratchRight.data(), std::min(n, kCrossfadeTracks) * sizeof(s.scratchRight[0]));
}

std::uint32_t findRun(const PlaybackPlan& plan, std::uint32_t trackKey) noexcept {
    if (!plan.indexed()) return kNoRun;
    const PlaybackPlan::Run* first = plan.runs.data();
    const PlaybackPlan::Run* last = first + std::min(plan.runCount, PlaybackPlan::kMaxClips);
    const PlaybackPlan::Run* at = std::lower_bound(
        first, last, trackKey, [](const PlaybackPlan::Run& r, std::uint32_t key) { return r.trackKey < key; });
    return at != last && at->trackKey == trackKey ? static_cast<std::uint32_t>(at - first) : kNoRun;
}

namespace {

// Slot i gets the run of its key: the control side's slot hint first, a search otherwise.
void matchRuns(const PlaybackPlan& plan, const std::uint32_t* keys, std::uint32_t slots,
               std::uint32_t* runs) noexcept {
    std::fill_n(runs, slots, kNoRun);
    if (!plan.indexed()) return;
    for (std::uint32_t r = 0; r < plan.runCount; ++r) {
        const PlaybackPlan::Run& run = plan.runs[r];
        if (run.slot < slots && keys[run.slot] == run.trackKey && runs[run.slot] == kNoRun) runs[run.slot] = r;
    }
    for (std::uint32_t i = 0; i < slots; ++i) {
        if (runs[i] == kNoRun) runs[i] = findRun(plan, keys[i]);
    }
}

} // namespace

const AudioAsset* Renderer::assetOf(const PlaybackPlan::Clip& clip) const noexcept {
    if (clip.source != nullptr && clip.source->number == clip.asset && !AssetStore::isInstalledNumber(clip.asset)) {
        return clip.source;
    }
    return assets_.find(clip.asset);
}

void Renderer::renderClip(const PlaybackPlan::Clip& clip, const AudioAsset& asset, std::uint64_t position,
                          std::uint32_t frames, float* left, float* right, Scratch& scratch,
                          Write write) const noexcept {
    const std::uint64_t m = asset.frames();
    const bool loops = (clip.loop & 1u) != 0;
    std::uint64_t u = clip.length;
    if (!loops && clip.sourceOffset < m) u = std::min(clip.length, m - clip.sourceOffset);
    const std::uint64_t blockEnd = position + frames;
    const std::uint64_t e0 = std::max(position, clip.start) - clip.start;
    const std::uint64_t e1 = std::min(blockEnd, clip.start + u) - clip.start;
    // Written over only where the clip plays the whole block; elsewhere the block is cleared
    // and the clip added.
    bool over = write == Write::Over;
    if (over && (clip.start + e0 != position || clip.start + e1 != blockEnd)) {
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
        over = false;
    }
    // Nothing of the asset is left to play, or a single frame is both the first and the
    // last: silent.
    if (clip.sourceOffset >= m || u < 2 || e0 >= e1) {
        if (over) {
            std::fill_n(left, frames, 0.0f);
            std::fill_n(right, frames, 0.0f);
        }
        return;
    }

    const float* sourceLeft = asset.leftSamples() + clip.sourceOffset;
    const float* sourceRight = asset.rightSamples() + clip.sourceOffset;
    const std::uint64_t region = m - clip.sourceOffset;
    // Streamed media plays only where it is resident: a piece that is not is skipped (silence)
    // and counted, so the buffer is cleared first rather than written over.
    const StreamedSamples* streamed = asset.streamed.get();
    const bool mayWait = streamed != nullptr && mayWait_.load(std::memory_order_relaxed);
    if (streamed != nullptr && over) {
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
        over = false;
    }

    const std::uint64_t g = u < 128 ? u / 2 : 64;
    std::uint64_t flatFrom = 0;
    std::uint64_t flatTo = 0;
    flatRange(clip, u, flatFrom, flatTo);
    const bool hasFlat = flatFrom < flatTo;
    const Shape shape{static_cast<double>(g),           static_cast<double>(u - 1),
                      static_cast<double>(clip.fadeIn), static_cast<double>(clip.fadeOut),
                      static_cast<double>(clip.length), static_cast<double>(clip.gain)};

    for (std::uint64_t e = e0; e < e1;) {
        std::uint64_t n = std::min<std::uint64_t>(e1 - e, kChunk);
        const bool flat = hasFlat && e >= flatFrom && e < flatTo;
        if (flat) {
            n = std::min(n, flatTo - e);
        } else if (hasFlat && e < flatFrom) {
            n = std::min(n, flatFrom - e);
        }

        const float* l = sourceLeft + e;
        const float* r = sourceRight + e;
        // The asset frames this piece reads: [readFrom, readFrom + readCount), and at a seam
        // the region's first 128 as well.
        std::uint64_t readFrom = clip.sourceOffset + e;
        bool readsSeam = false;
        if (loops) {
            std::uint64_t i;
            bool seam = false;
            if (region <= 2 * kLoopSeam) {
                i = e % region;
                n = std::min(n, region - i);
            } else {
                // Later passes restart 128 frames into the region.
                i = e < region ? e : ((e - region) % (region - kLoopSeam)) + kLoopSeam;
                seam = i >= region - kLoopSeam;
                n = std::min(n, seam ? region - i : region - kLoopSeam - i);
            }
            readFrom = clip.sourceOffset + i;
            readsSeam = seam;
            if (mayWait) {
                streamed->hold(readFrom, n);
                if (seam) streamed->hold(clip.sourceOffset, kLoopSeam);
            } else if (streamed != nullptr && !pinPiece(*streamed, readFrom, n, clip.sourceOffset, seam)) {
                underruns_.fetch_add(1, std::memory_order_relaxed);
                e += n;
                continue;
            }
            if (seam) {
                blendSeam(scratch.left.data(), sourceLeft, i, region, static_cast<std::uint32_t>(n));
                blendSeam(scratch.right.data(), sourceRight, i, region, static_cast<std::uint32_t>(n));
                l = scratch.left.data();
                r = scratch.right.data();
            } else {
                l = sourceLeft + i;
                r = sourceRight + i;
            }
        }

        const bool pinned = streamed != nullptr;
        if (pinned && !loops) {
            if (mayWait) {
                streamed->hold(readFrom, n);
            } else if (!pinPiece(*streamed, readFrom, n, clip.sourceOffset, false)) {
                underruns_.fetch_add(1, std::memory_order_relaxed);
                e += n;
                continue;
            }
        }
        const std::uint64_t k = clip.start + e - position;
        const auto count = static_cast<std::uint32_t>(n);
        if (flat && over) {
            writeScaled(left + k, right + k, l, r, clip.gain, count);
        } else if (flat) {
            addScaled(left + k, right + k, l, r, clip.gain, count);
        } else {
            fillGains(scratch.gains.data(), count, e, shape);
            if (over) {
                writeGained(left + k, right + k, l, r, scratch.gains.data(), count);
            } else {
                addGained(left + k, right + k, l, r, scratch.gains.data(), count);
            }
        }
        if (pinned) unpinPiece(*streamed, readFrom, n, clip.sourceOffset, readsSeam);
        e += n;
    }

    // Only what is resident is asked of memory ahead: a hint never waits, but it is a read.
    if (!loops && streamed == nullptr) fetchAhead(sourceLeft, sourceRight, e1, u, frames);
}

Renderer::SlotResult Renderer::renderTrack(const PlaybackPlan& plan, std::uint32_t run, std::uint32_t trackKey,
                                           std::uint64_t position, std::uint32_t frames, float* left, float* right,
                                           Scratch& scratch, Write write) const noexcept {
    SlotResult result;
    const std::uint64_t blockEnd = position + frames;
    // The first clip to play writes over the block; the others add to it.
    bool written = write == Write::Add;
    auto play = [&](const PlaybackPlan::Clip& clip) {
        if (clip.length == 0 || clip.start + clip.length <= position || clip.start >= blockEnd) return;
        const AudioAsset* asset = assetOf(clip);
        if (asset == nullptr) {
            ++result.missingAssets;
            return;
        }
        ++result.clipsRendered;
        renderClip(clip, *asset, position, frames, left, right, scratch, written ? Write::Add : Write::Over);
        written = true;
    };
    auto silenceUnwritten = [&] {
        if (written) return;
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
    };
    const std::uint32_t count = std::min(plan.count, PlaybackPlan::kMaxClips);
    if (!plan.indexed()) {
        for (std::uint32_t c = 0; c < count; ++c) {
            if (plan.clips[c].trackKey == trackKey) play(plan.clips[c]);
        }
        silenceUnwritten();
        return result;
    }
    if (run >= plan.runCount) {
        silenceUnwritten();
        return result;
    }
    const PlaybackPlan::Run& r = plan.runs[run];
    // The running end never falls, so the first clip that may still sound is found by a
    // binary search; the walk stops at the first clip starting after the block.
    const std::uint64_t* reachFirst = plan.reach.data() + r.first;
    const std::uint64_t* reachLast = reachFirst + r.count;
    const std::uint64_t* from = std::upper_bound(reachFirst, reachLast, position);
    for (std::uint32_t p = r.first + static_cast<std::uint32_t>(from - reachFirst); p < r.first + r.count; ++p) {
        const PlaybackPlan::Clip& clip = plan.clips[plan.order[p]];
        if (clip.start >= blockEnd) break;
        play(clip);
    }
    silenceUnwritten();
    return result;
}

std::uint64_t Renderer::renderPlan(const PlaybackPlan& plan, std::uint64_t position, std::uint32_t frames,
                                   std::span<const TrackOutput> outputs, Result& result) const noexcept {
    for (const TrackOutput& out : outputs) {
        if (out.left != nullptr) std::fill_n(out.left, frames, 0.0f);
        if (out.right != nullptr) std::fill_n(out.right, frames, 0.0f);
    }
    std::uint64_t rendered = 0;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const TrackOutput& out = outputs[i];
        if (out.left == nullptr || out.right == nullptr) continue;
        bool earlier = false;  // a key rendered by an earlier output plays there only
        for (std::size_t j = 0; j < i && !earlier; ++j) earlier = outputs[j].trackKey == out.trackKey;
        if (earlier) continue;
        const SlotResult r = renderTrack(plan, findRun(plan, out.trackKey), out.trackKey, position, frames, out.left,
                                         out.right, storage_->scratch[kMaxSlots]);
        rendered += r.clipsRendered;
        result.missingAssets += r.missingAssets;
    }
    return rendered;
}

void Renderer::installIncoming() noexcept {
    Storage& s = *storage_;
    if (hasPlan_ && !sameClips(*s.current, *s.incoming)) {
        std::swap(s.previous, s.current);  // the playing plan fades out
        std::swap(s.current, s.incoming);
        crossfade_ = 0;
    } else {
        std::swap(s.current, s.incoming);
    }
    ++s.installs;
    hasPlan_ = true;
}

Renderer::Result Renderer::beginBlock(const PlaybackPlan* fresh, std::span<const TrackOutput> outputs) noexcept {
    Result result;
    if (fresh != nullptr) {
        *storage_->incoming = *fresh;
        ++result.plansTaken;
        installIncoming();
    }
    matchSlots(outputs, result);
    return result;
}

void Renderer::matchSlots(std::span<const TrackOutput> outputs, Result& result) noexcept {
    Storage& s = *storage_;
    for (const TrackOutput& out : outputs) {
        if (out.left == nullptr || out.right == nullptr) result.invalidOutput = 1;
    }
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(outputs.size(), kMaxSlots));
    bool same = count == s.slotCount && s.matchedInstalls == s.installs;
    for (std::uint32_t i = 0; i < count; ++i) {
        same = same && s.slotKeys[i] == outputs[i].trackKey;
        s.slotKeys[i] = outputs[i].trackKey;
    }
    s.slotCount = count;
    if (hasPlan_ && !same) {
        s.matchedInstalls = s.installs;
        matchRuns(*s.current, s.slotKeys.data(), s.slotCount, s.currentRun.data());
        if (crossfade_ < kCrossfadeFrames) matchRuns(*s.previous, s.slotKeys.data(), s.slotCount, s.previousRun.data());
    }
}

Renderer::Pass Renderer::pass(std::uint32_t frames, std::uint64_t position) noexcept {
    playhead_.store(position, std::memory_order_relaxed);
    playheadMoves_.fetch_add(1, std::memory_order_relaxed);
    return pass(frames);
}

Renderer::Pass Renderer::pass(std::uint32_t frames) noexcept {
    Pass p;
    p.hasPlan = hasPlan_;
    if (!hasPlan_) {
        oldestAudible_.store(0, std::memory_order_release);
        return p;
    }
    p.crossfadeDone = crossfade_;
    if (frames > 0 && crossfade_ < kCrossfadeFrames) {
        p.crossfadeFrames = std::min(kCrossfadeFrames - crossfade_, frames);
        crossfade_ += p.crossfadeFrames;
    }
    const Storage& s = *storage_;
    const std::uint64_t oldest = crossfade_ < kCrossfadeFrames
                                     ? std::min(s.current->generation, s.previous->generation)
                                     : s.current->generation;
    oldestAudible_.store(oldest, std::memory_order_release);
    return p;
}

Renderer::SlotResult Renderer::renderSlot(const Pass& pass, std::uint32_t slot, std::uint64_t position,
                                          std::uint32_t frames, float* left, float* right) const noexcept {
    if (left == nullptr || right == nullptr) return {};
    Storage& s = *storage_;
    if (!pass.hasPlan || slot >= s.slotCount) {
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
        return {};
    }
    const std::uint32_t key = s.slotKeys[slot];
    const SlotResult result = renderTrack(*s.current, s.currentRun[slot], key, position, frames, left, right,
                                          s.scratch[slot], Write::Over);
    const std::uint32_t k = std::min(pass.crossfadeFrames, frames);
    if (k > 0 && slot < kCrossfadeTracks) {
        float* oldLeft = s.scratchLeft[slot].data();
        float* oldRight = s.scratchRight[slot].data();
        renderTrack(*s.previous, s.previousRun[slot], key, position, k, oldLeft, oldRight, s.scratch[slot],
                    Write::Over);
        for (std::uint32_t j = 0; j < k; ++j) {
            const float x = static_cast<float>(pass.crossfadeDone + 1 + j) / static_cast<float>(kCrossfadeFrames);
            left[j] = left[j] * x + oldLeft[j] * (1.0f - x);
            right[j] = right[j] * x + oldRight[j] * (1.0f - x);
        }
    }
    return result;
}

bool Renderer::flatSpan(const Pass& pass, std::uint32_t slot, std::uint64_t position, std::uint32_t frames,
                        FlatSpan& span) const noexcept {
    const Storage& s = *storage_;
    if (!pass.hasPlan || slot >= s.slotCount || frames == 0) return false;
    if (pass.crossfadeFrames > 0 && slot < kCrossfadeTracks) return false;
    const PlaybackPlan& plan = *s.current;
    const std::uint32_t run = s.currentRun[slot];
    if (!plan.indexed() || run >= plan.runCount) return false;
    const std::uint64_t blockEnd = position + frames;
    const PlaybackPlan::Clip* only = nullptr;
    LoneClip& lone = storage_->loneClips[slot];
    if (lone.installs == s.installs && lone.run == run && position >= lone.from && blockEnd <= lone.to &&
        blockEnd > position) {
        only = lone.clip;
    } else {
        // The clips that sound in the block, found as renderTrack finds them: one, or none taken.
        const PlaybackPlan::Run& r = plan.runs[run];
        const std::uint64_t* reachFirst = plan.reach.data() + r.first;
        const std::uint64_t* from = std::upper_bound(reachFirst, reachFirst + r.count, position);
        const std::uint32_t end = r.first + r.count;
        std::uint32_t at = end;
        for (std::uint32_t p = r.first + static_cast<std::uint32_t>(from - reachFirst); p < end; ++p) {
            const PlaybackPlan::Clip& clip = plan.clips[plan.order[p]];
            if (clip.start >= blockEnd) break;
            if (clip.length == 0 || clip.start + clip.length <= position) continue;
            if (only != nullptr) return false;
            only = &clip;
            at = p;
        }
        if (only == nullptr) return false;
        // The clips before it in the run end by its window's start (their running end), and
        // those after it start at its window's end or later.
        const std::uint64_t earlier = at > r.first ? plan.reach[at - 1] : 0;
        const std::uint64_t later = at + 1 < end ? plan.clips[plan.order[at + 1]].start : ~std::uint64_t{0};
        lone = {only, s.installs, run, std::max(earlier, only->start), std::min(later, only->start + only->length)};
    }
    if ((only->loop & 1u) != 0) return false;
    const PlaybackPlan::Clip& clip = *only;
    FlatSource& source = storage_->flatSources[slot];
    if (source.clip != &clip || source.installs != s.installs) {
        const AudioAsset* asset = assetOf(clip);
        if (asset == nullptr) return false;
        // An installed render is looked up afresh every block, as renderSlot does; a base
        // asset lives as long as the store and never changes.
        const bool keeps = !AssetStore::isInstalledNumber(clip.asset);
        source = {keeps ? &clip : nullptr, s.installs,       asset->leftSamples(),
                  asset->rightSamples(),   asset->frames(), asset->sampleBound,
                  asset->streamed != nullptr};
    }
    // Streamed samples are read only under a pin, which a span handed out could not hold;
    // a reader that may wait (an export) needs none: a page given back comes in again.
    if (source.streamed && !mayWait_.load(std::memory_order_relaxed)) return false;
    const std::uint64_t m = source.frames;
    if (clip.sourceOffset >= m) return false;
    const std::uint64_t u = std::min(clip.length, m - clip.sourceOffset);
    if (u < 2 || position < clip.start || blockEnd > clip.start + u) return false;
    const std::uint64_t e0 = position - clip.start;
    const std::uint64_t e1 = e0 + frames;
    std::uint64_t flatFrom = 0;
    std::uint64_t flatTo = 0;
    flatRange(clip, u, flatFrom, flatTo);
    if (e0 < flatFrom || e1 > flatTo) return false;
    const float* sourceLeft = source.left + clip.sourceOffset;
    const float* sourceRight = source.right + clip.sourceOffset;
    span.left = sourceLeft + e0;
    span.right = sourceRight + e0;
    span.gain = clip.gain;
    span.sampleBound = source.sampleBound;
    span.nextLeft = sourceLeft + e1;
    span.nextRight = sourceRight + e1;
    span.ahead = static_cast<std::uint32_t>(aheadOf(e1, u, frames));
    return true;
}

Renderer::SlotResult Renderer::continueSlot(std::uint32_t slot, std::uint64_t position, std::uint32_t frames,
                                            float* left, float* right) const noexcept {
    if (left == nullptr || right == nullptr) return {};
    Storage& s = *storage_;
    if (!hasPlan_ || slot >= s.slotCount) {
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
        return {};
    }
    return renderTrack(*s.current, s.currentRun[slot], s.slotKeys[slot], position, frames, left, right,
                       s.scratch[slot], Write::Over);
}

Renderer::Result Renderer::render(const PlaybackPlan* fresh, std::uint64_t position, std::uint32_t frames,
                                  std::span<const TrackOutput> outputs) noexcept {
    Result result = beginBlock(fresh, outputs);
    if (result.invalidOutput != 0) return result;
    const Pass p = pass(frames, position);
    Storage& s = *storage_;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const TrackOutput& out = outputs[i];
        SlotResult r;
        if (i < kMaxSlots) {
            r = renderSlot(p, static_cast<std::uint32_t>(i), position, frames, out.left, out.right);
        } else {
            std::fill_n(out.left, frames, 0.0f);
            std::fill_n(out.right, frames, 0.0f);
            if (p.hasPlan) {
                r = renderTrack(*s.current, findRun(*s.current, out.trackKey), out.trackKey, position, frames,
                                out.left, out.right, s.scratch[kMaxSlots]);
            }
        }
        result.clipsRendered += r.clipsRendered;
        result.missingAssets += r.missingAssets;
    }
    return result;
}

void Renderer::renderContinuation(std::uint64_t position, std::uint32_t frames,
                                  std::span<const TrackOutput> outputs) noexcept {
    if (!hasPlan_) {
        for (const TrackOutput& out : outputs) {
            if (out.left != nullptr) std::fill_n(out.left, frames, 0.0f);
            if (out.right != nullptr) std::fill_n(out.right, frames, 0.0f);
        }
        return;
    }
    Result ignored;
    renderPlan(*storage_->current, position, frames, outputs, ignored);
}

void Renderer::forgetPlan() noexcept {
    hasPlan_ = false;
    crossfade_ = kCrossfadeFrames;
}

} // namespace quorl::timeline
