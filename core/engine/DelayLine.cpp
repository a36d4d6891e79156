#include "core/engine/DelayLine.h"

#include <algorithm>

namespace quorl::engine {

namespace {

// The tap of x frames is heard once the line has held x frames, fading in over the next 256;
// j counts processed frames from 1.
inline float tapGain(std::uint32_t x, std::uint64_t j) noexcept {
    if (x == 0 || j > static_cast<std::uint64_t>(x) + DelayLine::kFadeFrames) return 1.0f;
    if (j > x) return static_cast<float>(j - x) / 257.0f;
    return 0.0f;
}

} // namespace

void DelayLine::reset(std::uint64_t framesProcessed) noexcept {
    writeIndex_ = 0;
    current_ = 0;
    previous_ = 0;
    counter_ = kFadeFrames;
    framesProcessed_ = framesProcessed;
    if (left_ != nullptr) std::fill_n(left_, kRingFrames, 0.0f);
    if (right_ != nullptr) std::fill_n(right_, kRingFrames, 0.0f);
}

void DelayLine::record(const float* left, const float* right, std::uint32_t frames) noexcept {
    // Only the newest kRingFrames frames can ever be heard.
    if (frames > kRingFrames) {
        left += frames - kRingFrames;
        right += frames - kRingFrames;
        writeIndex_ = (writeIndex_ + (frames - kRingFrames)) & (kRingFrames - 1);
        frames = kRingFrames;
    }
    const auto at = static_cast<std::uint32_t>(writeIndex_);
    const std::uint32_t first = std::min(frames, kRingFrames - at);
    std::copy_n(left, first, left_ + at);
    std::copy_n(right, first, right_ + at);
    std::copy_n(left + first, frames - first, left_);
    std::copy_n(right + first, frames - first, right_);
    writeIndex_ = (writeIndex_ + frames) & (kRingFrames - 1);
}

void DelayLine::process(float* left, float* right, std::uint32_t frames, std::uint32_t delay) noexcept {
    if (left_ == nullptr || right_ == nullptr || left == nullptr || right == nullptr) return;
    const std::uint32_t e = std::min(delay, kMaxDelay);
    if (e != current_) {
        // A crossfade not yet past half keeps fading from its old tap: the intermediate delay
        // was hardly heard, and starting from it would dip.
        if (counter_ > kFadeFrames / 2 - 1) previous_ = current_;
        current_ = e;
        counter_ = 0;
    }
    if (e == 0 && counter_ >= kFadeFrames) {
        // Nothing delayed: the output is the input, but the rings keep the past frames so a
        // later delay starts from real sound.
        record(left, right, frames);
        framesProcessed_ = framesProcessed_ >= kNoRampIn - frames ? kNoRampIn : framesProcessed_ + frames;
        return;
    }
    constexpr std::uint64_t kMask = kRingFrames - 1;
    for (std::uint32_t k = 0; k < frames; ++k) {
        left_[writeIndex_] = left[k];
        right_[writeIndex_] = right[k];
        const std::uint64_t j = framesProcessed_ == kNoRampIn ? kNoRampIn : framesProcessed_ + 1;
        const float g = tapGain(current_, j);
        const std::uint64_t at = (writeIndex_ - current_) & kMask;
        float outL = g * left_[at];
        float outR = g * right_[at];
        if (counter_ < kFadeFrames) {
            ++counter_;
            const float f = static_cast<float>(counter_) / static_cast<float>(kFadeFrames);
            const float gp = tapGain(previous_, j);
            const std::uint64_t back = (writeIndex_ - previous_) & kMask;
            outL = f * outL + (1.0f - f) * gp * left_[back];
            outR = f * outR + (1.0f - f) * gp * right_[back];
        }
        left[k] = outL;
        right[k] = outR;
        writeIndex_ = (writeIndex_ + 1) & kMask;
        if (framesProcessed_ != kNoRampIn) ++framesProcessed_;
    }
}

} // namespace quorl::engine
