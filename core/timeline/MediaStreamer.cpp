#include "core/timeline/MediaStreamer.h"

#include <algorithm>
#include <chrono>

#include "core/timeline/AssetStore.h"
#include "core/timeline/Renderer.h"

namespace quorl::timeline {

namespace {

constexpr std::uint64_t kStreamSeamFrames = 128;  // as the renderer blends a loop's passes
constexpr auto kStreamMovingPause = std::chrono::microseconds(2000);
// An export renders hundreds of times faster than real time: the read-ahead is gone in a few
// milliseconds, so the rounds follow closely.
constexpr auto kStreamWaitingPause = std::chrono::microseconds(200);
constexpr auto kStreamStillPause = std::chrono::microseconds(20000);
constexpr std::uint64_t kStreamRoundsPerSweep = 50;  // a sweep gives back what other readers brought in
constexpr std::uint64_t kStreamPreviousRounds = 8;
// While a reader that may wait plays (an export), the pages behind its playhead go back once
// they come to this many bytes, all sources in one request, rather than a few windows at every
// round. Each request interrupts every rendering thread, and the system also frees the page
// tables a request empties, interrupting every core once more for each: given back at every
// round, an export at hundreds of times real time drew thousands of such interruptions a
// second, and a rendering thread held up by one held up its block and made the thread choice
// see sharing lose. The device's playhead leaves a window about every second: its windows
// go back one at a time at every round, which costs it nothing.
constexpr std::uint64_t kStreamWaitingGiveBackBytes = 128ull << 20;

// Calls add(from, count) for the asset frames a looping clip reads over clip frames [e0, e1)
// of a region of r frames: the pieces the renderer plays and, at a seam, the region's start.
template <typename Add>
void streamLoopReads(std::uint64_t e0, std::uint64_t e1, std::uint64_t r, Add add) {
    if (r <= 2 * kStreamSeamFrames || e1 - e0 + kStreamSeamFrames >= r) {
        add(0, r);
        return;
    }
    for (std::uint64_t e = e0; e < e1;) {
        const std::uint64_t i = e < r ? e : ((e - r) % (r - kStreamSeamFrames)) + kStreamSeamFrames;
        const std::uint64_t n = std::min(e1 - e, r - i);
        add(i, n);
        if (i + n > r - kStreamSeamFrames) add(0, kStreamSeamFrames);
        e += n;
    }
}

} // namespace

MediaStreamer::MediaStreamer(const AssetStore& assets, const Renderer& renderer) noexcept
    : assets_(assets), renderer_(renderer) {}

MediaStreamer::~MediaStreamer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    {
        std::lock_guard lock(helpMutex_);
        helpStopping_ = true;
    }
    helpWake_.notify_all();
    for (std::thread& helper : helpers_)
        if (helper.joinable()) helper.join();
}

void MediaStreamer::setPlan(std::shared_ptr<const PlaybackPlan> plan) {
    {
        std::lock_guard lock(mutex_);
        if (plan == plan_) return;
        previous_ = std::move(plan_);
        previousRounds_ = 0;
        plan_ = std::move(plan);
    }
    step();
}

void MediaStreamer::anticipate(std::uint64_t frame) {
    {
        std::lock_guard lock(mutex_);
        anchors_[nextAnchor_] = frame;
        nextAnchor_ = (nextAnchor_ + 1) % kAnchors;
        anchorCount_ = std::min(anchorCount_ + 1, kAnchors);
    }
    step();
}

void MediaStreamer::holdWhole(std::shared_ptr<const StreamedSamples> samples) {
    if (!samples) return;
    {
        std::lock_guard lock(mutex_);
        if (std::find(held_.begin(), held_.end(), samples) != held_.end()) return;
        held_.push_back(std::move(samples));
    }
    step();
}

bool MediaStreamer::start() noexcept {
    std::lock_guard lock(mutex_);
    if (started_) return thread_.joinable();
    started_ = true;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (...) {
        return false;
    }
    // Without helpers the streaming thread brings every page in itself. Counted once they
    // run: the streaming thread's rounds have begun meanwhile.
    std::size_t started = 0;
    try {
        for (std::thread& helper : helpers_) {
            helper = std::thread([this] { help(); });
            ++started;
        }
    } catch (...) {
    }
    helpersStarted_.store(started, std::memory_order_release);
    return true;
}

void MediaStreamer::help() {
    std::uint64_t seen = 0;
    std::unique_lock lock(helpMutex_);
    for (;;) {
        helpWake_.wait(lock, [&] { return helpStopping_ || helpBatch_ != seen; });
        if (helpStopping_) return;
        seen = helpBatch_;
        const std::vector<Run>* runs = helpRuns_;
        const bool locks = helpLocks_;
        lock.unlock();
        for (std::size_t i = helpNext_.fetch_add(1, std::memory_order_relaxed); i < runs->size();
             i = helpNext_.fetch_add(1, std::memory_order_relaxed)) {
            const Run& r = (*runs)[i];
            r.samples->makeResident(r.window, r.count, locks);
        }
        lock.lock();
        if (--helpersBusy_ == 0) helpDone_.notify_all();
    }
}

void MediaStreamer::makeRunsResident(const std::vector<Run>& runs, bool waits) {
    const std::size_t helpers = helpersStarted_.load(std::memory_order_acquire);
    if (helpers == 0 || runs.size() < 2) {
        for (const Run& r : runs) r.samples->makeResident(r.window, r.count, !waits);
        return;
    }
    {
        std::lock_guard lock(helpMutex_);
        helpRuns_ = &runs;
        helpLocks_ = !waits;
        helpNext_.store(0, std::memory_order_relaxed);
        helpersBusy_ = helpers;
        ++helpBatch_;
    }
    helpWake_.notify_all();
    for (std::size_t i = helpNext_.fetch_add(1, std::memory_order_relaxed); i < runs.size();
         i = helpNext_.fetch_add(1, std::memory_order_relaxed)) {
        runs[i].samples->makeResident(runs[i].window, runs[i].count, !waits);
    }
    // The runs outlive every helper's look at them.
    std::unique_lock lock(helpMutex_);
    helpDone_.wait(lock, [&] { return helpersBusy_ == 0 || helpStopping_; });
    helpRuns_ = nullptr;
}

void MediaStreamer::run() {
    std::uint64_t moves = renderer_.playheadMoves();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        step();
        const std::uint64_t now = renderer_.playheadMoves();
        const bool moving = now != moves;
        moves = now;
        const auto pause = !moving ? kStreamStillPause : renderer_.mayWait() ? kStreamWaitingPause : kStreamMovingPause;
        lock.lock();
        wake_.wait_for(lock, pause, [&] { return stopping_; });
    }
}

void MediaStreamer::step() { stepAt(renderer_.playhead()); }

void MediaStreamer::stepAt(std::uint64_t position) {
    std::lock_guard one(roundMutex_);
    round(position);
}

void MediaStreamer::addSpan(const PlaybackPlan& plan, std::uint64_t from, std::uint64_t to,
                            std::vector<Need>& needs) const {
    const std::uint32_t count = std::min(plan.count, PlaybackPlan::kMaxClips);
    for (std::uint32_t c = 0; c < count; ++c) {
        const PlaybackPlan::Clip& clip = plan.clips[c];
        if (clip.length == 0 || clip.start >= to || clip.start + clip.length <= from) continue;
        // Only base assets stream (they live as long as the store); an installed render is
        // held, and the control side may free it at any time.
        if (AssetStore::isInstalledNumber(clip.asset)) continue;
        const AudioAsset* asset =
            clip.source != nullptr && clip.source->number == clip.asset ? clip.source : assets_.find(clip.asset);
        if (asset == nullptr || !asset->streamed) continue;
        const StreamedSamples& samples = *asset->streamed;
        const std::uint64_t m = samples.frames();
        if (clip.sourceOffset >= m) continue;
        const bool loops = (clip.loop & 1u) != 0;
        const std::uint64_t u = loops ? clip.length : std::min(clip.length, m - clip.sourceOffset);
        const std::uint64_t e0 = std::max(from, clip.start) - clip.start;
        const std::uint64_t end = std::min(to, clip.start + u);
        if (end <= clip.start + e0) continue;
        const std::uint64_t f1 = end - clip.start;
        auto add = [&](std::uint64_t at, std::uint64_t n) {
            if (n == 0) return;
            const std::uint64_t first = (clip.sourceOffset + at) / StreamedSamples::kWindowFrames;
            const std::uint64_t last = (clip.sourceOffset + at + n - 1) / StreamedSamples::kWindowFrames;
            for (std::uint64_t w = first; w <= last; ++w) needs.push_back({&samples, w});
        };
        if (loops) {
            streamLoopReads(e0, f1, m - clip.sourceOffset, add);
        } else {
            add(e0, f1 - e0);
        }
    }
}

void MediaStreamer::round(std::uint64_t position) {
    std::shared_ptr<const PlaybackPlan> plan;
    std::shared_ptr<const PlaybackPlan> previous;
    std::vector<std::uint64_t> anchors;
    std::vector<Need> needs;
    // A reader that may wait (an export) reads what is not resident itself, and its playhead
    // runs so fast that it passes the read-ahead between two rounds: that is no jump.
    const bool waits = renderer_.mayWait();
    {
        std::lock_guard lock(mutex_);
        // A jump (a loop's wrap, a seek) leaves its target as an anchor: the next pass of a
        // loop then finds its start ready.
        if (rounds_ > 0 && !waits && (position < lastPosition_ || position > lastPosition_ + kAheadFrames)) {
            anchors_[nextAnchor_] = position;
            nextAnchor_ = (nextAnchor_ + 1) % kAnchors;
            anchorCount_ = std::min(anchorCount_ + 1, kAnchors);
        }
        lastPosition_ = position;
        ++rounds_;
        // The renderer's crossfade from the previous plan lasts 256 frames: a few rounds.
        if (previous_ && ++previousRounds_ > kStreamPreviousRounds) previous_.reset();
        plan = plan_;
        previous = previous_;
        anchors.assign(anchors_.begin(), anchors_.begin() + static_cast<std::ptrdiff_t>(anchorCount_));
        for (const auto& samples : held_) {
            for (std::uint64_t w = 0; w < samples->windows(); ++w) needs.push_back({samples.get(), w});
            if (std::find(known_.begin(), known_.end(), samples) == known_.end()) known_.push_back(samples);
        }
    }
    // The previous plan still sounds while the renderer crossfades from it.
    for (const PlaybackPlan* p : {plan.get(), previous.get()}) {
        if (p == nullptr) continue;
        addSpan(*p, position, position + (waits ? kExportAheadFrames : kAheadFrames), needs);
        for (const std::uint64_t a : anchors) addSpan(*p, a, a + StreamedSamples::kWindowFrames, needs);
    }
    std::sort(needs.begin(), needs.end());
    needs.erase(std::unique(needs.begin(), needs.end()), needs.end());

    // Every source met stays known, so its windows are given back once nothing needs them.
    for (const Need& need : needs) {
        const bool seen = std::any_of(known_.begin(), known_.end(),
                                      [&](const auto& k) { return k.get() == need.samples; });
        if (seen) continue;
        // The plan's asset owns the mapping; the store keeps its assets for the project's life.
        for (const PlaybackPlan* p : {plan.get(), previous.get()}) {
            if (p == nullptr) continue;
            const std::uint32_t count = std::min(p->count, PlaybackPlan::kMaxClips);
            bool found = false;
            for (std::uint32_t c = 0; c < count && !found; ++c) {
                if (AssetStore::isInstalledNumber(p->clips[c].asset)) continue;
                const AudioAsset* asset = assets_.find(p->clips[c].asset);
                if (asset != nullptr && asset->streamed.get() == need.samples) {
                    known_.push_back(asset->streamed);
                    found = true;
                }
            }
            if (found) break;
        }
    }

    // Each run of neighbouring windows is brought in with one call (see StreamedSamples::map
    // for why nothing is asked for ahead). A reader that may wait (an export) needs no lock
    // on the pages: were they taken, it would read them again.
    std::vector<Run> runs;
    for (std::size_t i = 0; i < needs.size();) {
        std::size_t j = i + 1;
        while (j < needs.size() && needs[j].samples == needs[i].samples && needs[j].window == needs[j - 1].window + 1)
            ++j;
        bool absent = false;  // a run already resident is left alone, as making it resident would
        for (std::size_t k = i; k < j && !absent; ++k) absent = !needs[k].samples->resident(needs[k].window);
        if (absent) runs.push_back({needs[i].samples, needs[i].window, needs[j - 1].window - needs[i].window + 1});
        i = j;
    }
    makeRunsResident(runs, waits);

    std::vector<const StreamedSamples*> sources;
    sources.reserve(known_.size());
    std::uint64_t behind = 0;  // bytes of absent windows whose pages are in
    for (const auto& samples : known_) {
        auto at = std::lower_bound(needs.begin(), needs.end(), Need{samples.get(), 0});
        std::uint64_t windows = 0;
        for (std::uint64_t w = 0; w < samples->windows(); ++w) {
            while (at != needs.end() && at->samples == samples.get() && at->window < w) ++at;
            const bool needed = at != needs.end() && at->samples == samples.get() && at->window == w;
            if (!needed && samples->resident(w)) samples->release(w);
            if (waits && samples->givesBack(w)) ++windows;
        }
        behind += windows * StreamedSamples::kWindowFrames * sizeof(float) * (samples->stereo() ? 2 : 1);
        sources.push_back(samples.get());
    }
    // Every source's pages go back together: each request interrupts the rendering threads.
    // Every read of a reader that may wait is noted, so its pages need no sweep meanwhile.
    if (waits) {
        if (behind >= kStreamWaitingGiveBackBytes) StreamedSamples::giveBackRead(sources);
    } else if (rounds_ % kStreamRoundsPerSweep == 0) {
        StreamedSamples::giveBackAbsent(sources);
    } else {
        StreamedSamples::giveBackRead(sources);
    }
}

} // namespace quorl::timeline
