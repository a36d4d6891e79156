#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace quorl::engine {

// [audio-thread] Whether a block's track work is shared with the render threads, decided from
// what each way was measured to cost for this work on this machine. Sharing pays for wake-ups,
// a join and the tracks' data moving between caches, so light work is faster on one thread.
//
// The way not chosen is tried again after 64 blocks, then after twice as many for every trial
// it loses (at most 4096 blocks, 11 s of 128-frame blocks, so trials stay far below one block
// in a thousand; longer for trials that lose by much, below), and soon after the work changes: another track count, a block size more than
// twice or less than half the one measured, or the chosen way's cost per frame moving by half
// from where the last trial left it (upwards for one thread: more work; either way for
// sharing: less work, or busier cores; or sharing's cost rising above what one thread was
// measured to cost). Sharing is chosen only when it was measured at most
// 85% of the one-thread cost, so when both cost about the same the engine keeps to the audio
// thread and leaves the other cores and their caches alone. While sharing, one thread is not
// tried at all as long as the jobs' own spans add up to more than twice the shared block: one
// thread could not win, and a trial would be a block at the full one-thread cost, which for
// heavy work may miss the device's deadline.
//
// Back to back (an export), a trial is three measured blocks and counts their middle figure:
// on a busy machine one block in a few is slowed by another program taking a core, and one
// such block would decide for thousands after it. Before them come kBackToBackWarmBlocks
// that are not measured, for either way: the first blocks after a switch find the caches
// filled for the other way and sharing's threads just woken. On virtual cores whose threads
// slept through a run on one thread, sharing's first three blocks cost four, two and a half
// and one and a half times what it costs from the fourth on, and after a longer sleep the
// warming up lasts longer still: with two blocks not measured, the middle of the next three
// judged sharing by its warming up, and an export that sharing renders a quarter faster kept
// to one thread from its first trials to its end. At the device's
// pace a trial is one measured block, as each trial block of the losing way may be the slowest
// of its thousand, after kDeviceWarmBlocks that are not: the first block after a switch finds
// the tracks' data in the caches the other way left it in (one thread after sharing took two
// to three times what its next block did), and judged by it, the way not in use lost every
// trial to the way that was, even when it was much the cheaper.
//
// What an export takes is the sum of its blocks, the slowed ones included, and a shared block
// is slowed whenever any of its threads is off its core: on cores other programs use too, most
// shared blocks may be, while the middle of a trial's three shows none of it. So back to back,
// the blocks that share while sharing is chosen are also added up as they are, and once their
// mean over kMeanBlocks or more (up to kMeanWindow, then afresh; each block counted at most
// kHopeless times one thread's cost) comes to more than one thread was measured to cost, one
// thread is tried at once against that mean; sharing that loses so
// waits twice as long for its next trial, as a trial that lost would. An export has no
// deadline to miss, so one thread is tried then even while the jobs add up to more than twice
// the shared block.
//
// A trial that loses costs what its blocks took beyond the winner's cost, and on cores other
// programs use too that is much: a shared block waits for whichever of its threads is off its
// core, and was measured at three to thirty times the one-thread block, so that a trial of
// five such blocks cost as much as 25 to 150 blocks on one thread and, tried after the usual
// waits, made an export 4% slower than one thread throughout. So:
// - the way that lost waits at least until the blocks since then make its trial's loss
//   kTrialBudget of their time, and twice as long as before for each trial it loses in a row
//   (past kLongestInterval, up to kLongestBudgetInterval blocks, once a trial has lost ten
//   blocks' worth): a trial that loses by little is soon tried again, one that loses by much
//   only rarely;
// - back to back, after a trial of sharing that lost that much, one that heavier work on one
//   thread calls for waits as long: on busier cores one thread slows as well (at the device's
//   pace it does not wait, as heavier work may miss the deadline on one thread);
// - a measured block of a trial of sharing (past its warming up) that costs more than
//   kHopeless times one thread's ends the trial at once, lost: the other blocks would only
//   add to the loss;
// - an export measures one thread first, in its cold first blocks too: a block on one thread
//   that sharing would have won costs well under twice a shared one;
// - back to back, the first kWakingBlocks shared blocks after a trial that chose sharing are
//   not counted: the threads slept through the trial, and those blocks cost their wake-up.
//
// The bookkeeping is a few compares and multiply-adds per block; nothing allocates, locks or
// waits.
class RenderThreadChoice {
public:
    enum class Way : std::uint8_t { OneThread, Shared };
    // How blocks follow each other: at the device's pace, when the render threads have gone
    // back to sleep by the next block; or back to back (an export), when they are still
    // spinning from the block before and join the next without a wake-up.
    enum class Pace : std::uint8_t { Device, BackToBack };

    static constexpr std::uint32_t kFirstInterval = 64;
    static constexpr std::uint32_t kLongestInterval = 4096;
    static constexpr double kSharedAtMost = 0.85;  // of the one-thread cost, to be chosen
    static constexpr double kDrift = 1.5;          // a change of cost that calls for a trial
    static constexpr double kSmoothing = 0.1;
    static constexpr double kLargestStep = 4.0;    // so one stray block moves an estimate 30% at most
    // Back to back, the chosen way's estimate follows a block 1.5 times it at most, so one
    // stray block moves it 5% at most: sharing at three quarters of one thread's cost was sent
    // to a trial of one thread by a single block the whole process was held up in, and lost it
    // on that figure. Work that got heavier still shows within blocks, and a slower way on most
    // of its blocks in the mean of its shared blocks (below).
    static constexpr double kBackToBackLargestStep = 1.5;
    static constexpr std::uint32_t kBackToBackTrialBlocks = 3;
    static constexpr std::uint32_t kBackToBackWarmBlocks = 8;  // before a trial's measured ones
    static constexpr std::uint32_t kWakingBlocks = 2;  // of them, those that no figure may end the trial on
    static constexpr std::uint32_t kDeviceWarmBlocks = 1;
    static constexpr std::uint32_t kMeanBlocks = 16;   // shared blocks before their mean counts
    static constexpr std::uint32_t kMeanWindow = 256;  // and the most it is taken over
    static constexpr std::uint32_t kColdBlocks = 8;     // an export's first, not measured
    static constexpr double kHopeless = 4.0;  // times one thread's cost: a shared trial block that ends it
    static constexpr double kTrialBudget = 0.01;  // a lost trial's loss, of the blocks until the next
    static constexpr std::uint32_t kLongestBudgetInterval = 4 * kLongestInterval;

    // The way for the next block of `frames` frames and `tracks` jobs. Either way is measured
    // once before the choice: sharing first, as heavy work would be the first to miss the
    // device's deadline on one thread (an export, with no deadline, one thread first, see
    // above); then trials as above. A trial's first blocks
    // (kBackToBackWarmBlocks back to back, kDeviceWarmBlocks at the device's pace) are not
    // measured, so that it costs what the way costs from then on rather than the caches'
    // change and, back to back, the threads' wake-up.
    Way choose(std::uint32_t frames, std::uint32_t tracks, Pace pace) noexcept {
        if (tracks != tracks_ || frames > 2ull * frames_ || 2ull * frames < frames_) {
            const std::uint32_t cold = coldLeft_;
            const bool exporting = exporting_;
            *this = RenderThreadChoice{};
            coldLeft_ = cold;
            exporting_ = exporting;
            frames_ = frames;
            tracks_ = tracks;
        } else if (warmLeft_ > 0) {
            --warmLeft_;  // at 0, the first measured block of the trial
            return running_;
        } else if (trialLeft_ > 0) {
            return running_;  // the trial's next measured block
        }
        pace_ = pace;
        trial_ = false;
        if (budgetLeft_ > 0) --budgetLeft_;
        running_ = chosen_;
        const Way first = exporting_ ? Way::OneThread : Way::Shared;
        const Way second = exporting_ ? Way::Shared : Way::OneThread;
        if (!known_[index(first)]) {
            running_ = first;
            trial_ = true;
        } else if (!known_[index(second)]) {
            running_ = second;
            trial_ = true;
        } else if (untilTrial_ > 1) {
            --untilTrial_;
        } else if (chosen_ == Way::Shared && work_ > 2.0 * cost_[kShared] && pace != Pace::BackToBack) {
            untilTrial_ = interval_[kOne];  // one thread cannot win: no trial
        } else {
            running_ = chosen_ == Way::Shared ? Way::OneThread : Way::Shared;
            trial_ = true;
        }
        warmLeft_ = trial_ ? (pace == Pace::BackToBack ? kBackToBackWarmBlocks : kDeviceWarmBlocks) : 0u;
        trialLeft_ = trial_ ? (pace == Pace::BackToBack ? kBackToBackTrialBlocks : 1u) : 0u;
        trialSeen_ = 0;
        if (trial_) {
            spent_[index(running_)] = 0.0;
            spentBlocks_[index(running_)] = 0;
        }
        return running_;
    }

    // Before an export. What was measured before is other work: the device's blocks, with
    // the threads asleep between them, or another export's, whose last trials measured its
    // fade-out; carried over, such a trial left an export on one thread for its first 4096
    // blocks. So both ways are measured afresh. The export's first kColdBlocks blocks find
    // the caches cold for either way (its sources not yet read, every core's cache full of
    // what played before) and cost a few times what they do from then on: they are not
    // measured, and the first trials come after them.
    void startExport() noexcept {
        *this = RenderThreadChoice{};
        coldLeft_ = kColdBlocks;
        exporting_ = true;
    }

    // The block chosen last measures a way for the first time or tries the way not chosen.
    bool trial() const noexcept { return trial_; }
    // After the block chosen last the render threads should go to sleep rather than spin: it
    // ends a trial, so the next block most likely runs on one thread, and spinning threads
    // would only take cores and memory traffic from it.
    bool restAfter() const noexcept { return trial_ && warmLeft_ == 0 && trialLeft_ <= 1; }
    Way chosen() const noexcept { return chosen_; }

    // The block's measured track work, per frame, in any unit that stays the same: `cost` from
    // its start to its join, `work` the jobs' own spans added up (the same as `cost` on one
    // thread).
    void record(double cost, double work) noexcept {
        if (coldLeft_ > 0) {
            --coldLeft_;  // an export's cold first blocks
            return;
        }
        const std::size_t w = index(running_);
        cost = std::max(cost, 0.0);
        if (trial_) {
            spent_[w] += cost;  // what the trial takes, its warming up too
            ++spentBlocks_[w];
        }
        // The way's warming up, not what it costs back to back: on idle cores sharing's first
        // kWakingBlocks of a light song cost many times one thread's for waking the threads
        // alone, so no figure of them may end a trial. Past them a shared block far dearer
        // than one thread ends it, warming up or not: on cores other programs keep busy each
        // such block costs as much as several on one thread.
        const bool hopeless = trial_ && w == kShared && known_[kOne] && cost > kHopeless * cost_[kOne] &&
                              (warmLeft_ == 0 || spentBlocks_[w] > kWakingBlocks);
        if (hopeless) {
            warmLeft_ = 0;
            trialLeft_ = 0;  // lost on this block's figure
        } else if (warmLeft_ > 0) {
            return;
        } else if (trial_ && trialLeft_ > 0) {
            trialCosts_[trialSeen_] = cost;
            trialWorks_[trialSeen_] = work;
            ++trialSeen_;
            if (--trialLeft_ > 0) return;  // more blocks of the trial to come
            cost = middle(trialCosts_, trialSeen_);
            work = middle(trialWorks_, trialSeen_);
        }
        if (!trial_ && w == kShared && wakingLeft_ > 0) {
            --wakingLeft_;  // the threads' wake-up after a trial, not what sharing costs
            return;
        }
        if (!known_[w] || trial_) {
            cost_[w] = cost;  // a trial's own figure: the last one may be 4096 blocks old
            if (w == kShared) work_ = std::max(work, 0.0);
            known_[w] = true;
        } else {
            const double step = pace_ == Pace::BackToBack ? kBackToBackLargestStep : kLargestStep;
            cost_[w] = smooth(cost_[w], cost, step);
            if (w == kShared) work_ = smooth(work_, std::max(work, 0.0), step);
        }
        if (trial_) {
            sharedSum_ = 0.0;
            sharedBlocks_ = 0;
            if (!known_[kOne] || !known_[kShared]) return;
            const Way winner = cost_[kShared] <= kSharedAtMost * cost_[kOne] ? Way::Shared : Way::OneThread;
            const bool lostOnItsMean = sharedLost_ && winner == Way::OneThread;
            sharedLost_ = false;
            // Each way keeps its own wait: what doubles is the wait of the way that lost, so
            // a long run of one-thread trials that sharing won does not become the wait of
            // sharing once it loses.
            std::uint32_t& wait = interval_[winner == Way::Shared ? kOne : kShared];
            // Back to back, sharing that wins a trial keeps the wait it had: its mean soon
            // shows whether it wins on every block, and if not its next trial waits longer.
            // A way whose trial lost by much (its budget's wait above a quarter of
            // kLongestInterval: the loss of ten blocks) goes on doubling its wait past that.
            const std::uint32_t budget = budgetWait(winner);
            const std::uint32_t longest = budget > kLongestInterval / 4 ? kLongestBudgetInterval : kLongestInterval;
            if (winner == chosen_ || lostOnItsMean) {
                wait = std::min(std::max(2 * wait, budget), longest);
            } else if (winner == Way::OneThread || pace_ != Pace::BackToBack) {
                wait = std::max(kFirstInterval, budget);
            } else {
                wait = std::max({wait, kFirstInterval, budget});
            }
            spent_[kOne] = spent_[kShared] = 0.0;
            spentBlocks_[kOne] = spentBlocks_[kShared] = 0;
            chosen_ = winner;
            // The threads slept through the trial (a trial of sharing ends with them asleep):
            // back to back, the first shared blocks after it cost their wake-up, several
            // times what sharing does, and counted they sent the choice to one thread again
            // within blocks of its choosing sharing.
            wakingLeft_ = winner == Way::Shared && pace_ == Pace::BackToBack ? kWakingBlocks : 0u;
            untilTrial_ = wait;
            budgetLeft_ = winner == Way::OneThread && longest == kLongestBudgetInterval && pace_ == Pace::BackToBack
                              ? wait
                              : 0;
            settled_ = cost_[chosen_ == Way::Shared ? kShared : kOne];
            return;
        }
        if (!known_[kShared]) return;
        if (pace_ == Pace::BackToBack && chosen_ == Way::Shared && w == kShared && known_[kOne]) {
            // A block counts at most kHopeless times one thread's cost: sharing slowed on most
            // of its blocks still shows, while one block the whole process was held up in (the
            // disk, the machine's own host), which one thread would have waited out as well,
            // no longer outweighs the hundreds around it and sends the export to one thread.
            sharedSum_ += std::min(cost, kHopeless * cost_[kOne]);
            if (++sharedBlocks_ >= kMeanBlocks && sharedSum_ > static_cast<double>(sharedBlocks_) * cost_[kOne]) {
                cost_[kShared] = sharedSum_ / static_cast<double>(sharedBlocks_);  // what the trial is held against
                sharedLost_ = true;
                untilTrial_ = 1;
                return;
            }
            if (sharedBlocks_ >= kMeanWindow) {
                sharedSum_ = 0.0;  // a fresh window: a machine that got busy shows within one
                sharedBlocks_ = 0;
            }
        }
        const double now = cost_[w];
        const bool more = now > kDrift * settled_;
        const bool less = kDrift * now < settled_;
        // Sharing that has come to cost more than one thread did is not kept to the next
        // trial: on a machine that got busy, every block until then would be slower.
        const bool lost = chosen_ == Way::Shared && w == kShared && known_[kOne] && now > cost_[kOne];
        if (lost && pace_ == Pace::BackToBack) sharedLost_ = true;
        // Work that got heavier on one thread may be cores that got busier, on which sharing
        // lost by much: its next trial then still keeps to its wait.
        if (more && chosen_ == Way::OneThread) untilTrial_ = std::min(untilTrial_, std::max(1u, budgetLeft_));
        if (lost || (less && chosen_ == Way::Shared) || (more && chosen_ == Way::Shared)) untilTrial_ = 1;
    }

private:
    static constexpr std::size_t kOne = 0;
    static constexpr std::size_t kShared = 1;

    static std::size_t index(Way way) noexcept { return way == Way::Shared ? kShared : kOne; }

    // The blocks the way that lost to `winner` waits for its next trial at least: as many as
    // make the loss of its last trial (what its blocks took beyond the winner's cost) the
    // budget's share of their time.
    std::uint32_t budgetWait(Way winner) const noexcept {
        const std::size_t lost = winner == Way::Shared ? kOne : kShared;
        const double cost = cost_[index(winner)];
        if (spentBlocks_[lost] == 0 || !(cost > 0.0)) return 0;
        const double loss = spent_[lost] / cost - static_cast<double>(spentBlocks_[lost]);
        if (!(loss > 0.0)) return 0;
        return static_cast<std::uint32_t>(std::min(loss / kTrialBudget, static_cast<double>(kLongestBudgetInterval)));
    }

    // The middle of the first `n` (1..3) figures.
    static double middle(const double* v, std::uint32_t n) noexcept {
        if (n < 3) return v[0];
        return std::max(std::min(v[0], v[1]), std::min(std::max(v[0], v[1]), v[2]));
    }

    static double smooth(double estimate, double sample, double largestStep) noexcept {
        const double capped = estimate > 0.0 ? std::min(sample, largestStep * estimate) : sample;
        return estimate + kSmoothing * (capped - estimate);
    }

    double cost_[2] = {0.0, 0.0};  // per frame: one thread, shared
    bool known_[2] = {false, false};
    std::uint32_t coldLeft_ = 0;  // an export's first blocks still to come, not measured
    double work_ = 0.0;     // shared blocks: the jobs' spans added up, per frame
    double settled_ = 0.0;  // the chosen way's cost when the last trial ended
    Way chosen_ = Way::OneThread;
    Way running_ = Way::OneThread;
    bool trial_ = false;
    // The trial's blocks not measured: the block chosen last and, after it, this many less one.
    std::uint32_t warmLeft_ = 0;
    std::uint32_t trialLeft_ = 0;  // measured blocks of the trial not yet recorded
    std::uint32_t trialSeen_ = 0;
    double trialCosts_[kBackToBackTrialBlocks] = {};
    double trialWorks_[kBackToBackTrialBlocks] = {};
    // Of each way, the blocks it waits for its next trial while the other is chosen: doubled
    // by the first trial it loses.
    std::uint32_t interval_[2] = {kFirstInterval / 2, kFirstInterval / 2};
    std::uint32_t untilTrial_ = kFirstInterval;
    std::uint32_t frames_ = 0;
    std::uint32_t tracks_ = 0;
    Pace pace_ = Pace::Device;
    // Back to back: the shared blocks since the last trial, as measured, and whether their mean
    // called for the trial under way.
    double sharedSum_ = 0.0;
    std::uint32_t sharedBlocks_ = 0;
    bool sharedLost_ = false;
    bool exporting_ = false;  // since startExport: one thread is measured first
    std::uint32_t wakingLeft_ = 0;  // shared blocks after a trial not counted (see record)
    // Blocks before sharing may be tried at all, after a trial that lost by much.
    std::uint32_t budgetLeft_ = 0;
    // Of each way, what the blocks of its trial under way or last decided took, added up (per
    // frame), and how many they were; cleared once a trial decides.
    double spent_[2] = {0.0, 0.0};
    std::uint32_t spentBlocks_[2] = {0, 0};
};

} // namespace quorl::engine
