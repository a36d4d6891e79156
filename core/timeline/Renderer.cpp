#include "core/timeline/Renderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorl::timeline {

// Three plan buffers rotate between current, previous and the one a take copies into, so a
// take never copies a plan twice.
struct Renderer::Storage {
    std::array<PlaybackPlan, 3> plans{};
    PlaybackPlan* current = &plans[0];
    PlaybackPlan* previous = &plans[1];
    PlaybackPlan* incoming = &plans[2];
    std::array<std::array<float, kCrossfadeFrames>, kCrossfadeTracks> scratchLeft{};
    std::array<std::array<float, kCrossfadeFrames>, kCrossfadeTracks> scratchRight{};
    std::array<TrackOutput, kCrossfadeTracks> scratchOutputs{};
};

Renderer::Renderer(const AssetStore& assets) : assets_(assets), storage_(std::make_unique<Storage>()) {}

Renderer::~Renderer() = default;

namespace {

constexpr std::uint64_t kLoopSeam = 128;

// Gain of the edge ramp at frame e of a clip whose effective length is u: 0 on the first and
// last frames, rising and falling over at most 64 frames (half the clip when it is shorter
// than 128), so a clip never starts or stops with a click.
double edgeRamp(std::uint64_t e, std::uint64_t u) noexcept {
    if (u < 2) return 0.0;  // a single frame is both the first and the last
    const double g = u < 128 ? static_cast<double>(u / 2) : 64.0;
    const double rise = static_cast<double>(e) / g;
    const double fall = static_cast<double>(u - 1 - e) / g;
    return std::min({1.0, rise, fall});
}

double fadeGain(const PlaybackPlan::Clip& clip, std::uint64_t e) noexcept {
    double gain = 1.0;
    if (e < clip.fadeIn) {
        gain = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(e) / static_cast<double>(clip.fadeIn));
    }
    // Measured against the clip length: a fade-out ends with the clip, not with the asset.
    if (clip.fadeOut > 0 && e + clip.fadeOut > clip.length) {
        const double x = std::min(static_cast<double>(clip.length - e) / static_cast<double>(clip.fadeOut), 1.0);
        gain *= 0.5 - 0.5 * std::cos(std::numbers::pi * x);
    }
    return gain;
}

// Sample of one channel at clip frame e of a looping clip over the region [offset, m).
// Later passes restart 128 frames into the region; the last 128 frames of every pass blend
// into the region's first 128, so the seam is continuous. Regions of 256 frames or less wrap
// plainly.
float loopedSample(const float* samples, std::uint64_t offset, std::uint64_t region, std::uint64_t e) noexcept {
    std::uint64_t i;
    if (e < region || region <= 2 * kLoopSeam) {
        i = e % region;
    } else {
        i = ((e - region) % (region - kLoopSeam)) + kLoopSeam;
    }
    float v = samples[offset + i];
    if (region > 2 * kLoopSeam && i >= region - kLoopSeam) {
        const std::uint64_t back = i - (region - kLoopSeam);
        const float earlier = samples[offset + back];
        v += (earlier - v) * static_cast<float>(static_cast<double>(back) / 127.0);
    }
    return v;
}

} // namespace

std::uint64_t Renderer::renderPlan(const PlaybackPlan& plan, std::uint64_t position, std::uint32_t frames,
                                   std::span<const TrackOutput> outputs, Result& result) const noexcept {
    for (const TrackOutput& out : outputs) {
        if (out.left != nullptr) std::fill_n(out.left, frames, 0.0f);
        if (out.right != nullptr) std::fill_n(out.right, frames, 0.0f);
    }
    std::uint64_t rendered = 0;
    const std::uint64_t blockEnd = position + frames;
    const std::uint32_t count = std::min(plan.count, PlaybackPlan::kMaxClips);
    for (std::uint32_t c = 0; c < count; ++c) {
        const PlaybackPlan::Clip& clip = plan.clips[c];
        if (clip.length == 0) continue;
        const std::uint64_t clipEnd = clip.start + clip.length;
        if (clipEnd <= position || clip.start >= blockEnd) continue;
        const AudioAsset* asset = assets_.find(clip.asset);
        if (asset == nullptr) {
            ++result.missingAssets;
            continue;
        }
        const TrackOutput* out = nullptr;
        for (const TrackOutput& o : outputs) {
            if (o.trackKey == clip.trackKey) {
                out = &o;
                break;
            }
        }
        if (out == nullptr || out->left == nullptr || out->right == nullptr) continue;
        ++rendered;

        const std::uint64_t m = asset->frames();
        const float* left = asset->left.data();
        const float* right = asset->right.empty() ? left : asset->right.data();
        const bool loops = (clip.loop & 1u) != 0;
        std::uint64_t u = clip.length;
        if (!loops && clip.sourceOffset < m) u = std::min(clip.length, m - clip.sourceOffset);

        const std::uint64_t from = std::max(position, clip.start);
        const std::uint64_t to = std::min(blockEnd, clipEnd);
        for (std::uint64_t t = from; t < to; ++t) {
            const std::uint64_t e = t - clip.start;
            if (e >= u) break;
            float l = 0.0f;
            float r = 0.0f;
            if (clip.sourceOffset < m) {
                if (loops) {
                    const std::uint64_t region = m - clip.sourceOffset;
                    l = loopedSample(left, clip.sourceOffset, region, e);
                    r = loopedSample(right, clip.sourceOffset, region, e);
                } else if (clip.sourceOffset + e < m) {
                    l = left[clip.sourceOffset + e];
                    r = right[clip.sourceOffset + e];
                }
            }
            const float g = static_cast<float>(edgeRamp(e, u) * static_cast<double>(clip.gain) * fadeGain(clip, e));
            const std::uint64_t k = t - position;
            out->left[k] += g * l;
            out->right[k] += g * r;
        }
    }
    return rendered;
}

Renderer::Result Renderer::render(PlanExchange& exchange, std::uint64_t position, std::uint32_t frames,
                                  std::span<const TrackOutput> outputs) noexcept {
    Result result;
    Storage& s = *storage_;
    while (exchange.takeOne(*s.incoming)) {
        ++result.plansTaken;
        if (hasPlan_ && !sameClips(*s.current, *s.incoming)) {
            std::swap(s.previous, s.current);  // the playing plan fades out
            std::swap(s.current, s.incoming);
            crossfade_ = 0;
        } else {
            std::swap(s.current, s.incoming);
        }
        hasPlan_ = true;
    }
    for (const TrackOutput& out : outputs) {
        if (out.left == nullptr || out.right == nullptr) {
            result.invalidOutput = 1;
            return result;
        }
    }
    if (!hasPlan_) {
        for (const TrackOutput& out : outputs) {
            std::fill_n(out.left, frames, 0.0f);
            std::fill_n(out.right, frames, 0.0f);
        }
        oldestAudible_.store(0, std::memory_order_release);
        return result;
    }
    result.clipsRendered = renderPlan(*s.current, position, frames, outputs, result);

    if (frames > 0 && crossfade_ < kCrossfadeFrames) {
        const std::uint32_t k = std::min(kCrossfadeFrames - crossfade_, frames);
        const std::size_t tracks = std::min<std::size_t>(outputs.size(), kCrossfadeTracks);
        for (std::size_t i = 0; i < tracks; ++i) {
            s.scratchOutputs[i] = {outputs[i].trackKey, s.scratchLeft[i].data(), s.scratchRight[i].data()};
        }
        Result ignored;
        renderPlan(*s.previous, position, k, std::span<const TrackOutput>(s.scratchOutputs.data(), tracks), ignored);
        for (std::size_t i = 0; i < tracks; ++i) {
            float* l = outputs[i].left;
            float* r = outputs[i].right;
            for (std::uint32_t j = 0; j < k; ++j) {
                const float x = static_cast<float>(crossfade_ + 1 + j) / static_cast<float>(kCrossfadeFrames);
                l[j] = l[j] * x + s.scratchLeft[i][j] * (1.0f - x);
                r[j] = r[j] * x + s.scratchRight[i][j] * (1.0f - x);
            }
        }
        crossfade_ += k;
    }
    const std::uint64_t oldest = crossfade_ < kCrossfadeFrames
                                     ? std::min(s.current->generation, s.previous->generation)
                                     : s.current->generation;
    oldestAudible_.store(oldest, std::memory_order_release);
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
