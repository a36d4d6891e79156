// The bank's hand-overs, live queues and playheads with the control side and the audio
// thread on threads of their own (also run under ThreadSanitizer).

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

#include "tests/core/instrument/bank/BankTestKit.h"

namespace quorl::instrument {
namespace {

using namespace quorl::instrument::test;

TEST(InstrumentBankThreads, PlansPatchSetsLiveNotesAndPlayheadsCrossWithoutRaces) {
    constexpr std::uint64_t kLast = 200;
    BankRig rig;
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> livePushed{0};
    std::atomic<std::uint64_t> badPlayheads{0};

    std::thread control([&] {
        for (std::uint64_t revision = 1; !done.load(std::memory_order_acquire); ++revision) {
            auto plan = makePlan(PlanContent({note(revision * 10, revision * 10 + 3000, 60, 0),
                                           note(revision * 10, revision * 10 + 3000, 64, 1)},
                                          {}, {}, 2));
            // From the 200th plan on, the number stays at 200, so the audio loop still meets its
            // end condition when it skips over individual plans.
            plan->revision = std::min(revision, kLast);
            rig.publishPlan(std::move(plan));
            if (revision % 4 == 0) rig.publishPatchSet(std::make_unique<SamplerPatchSet>());
            if (revision % 8 == 0) rig.publishPlugins(std::make_unique<InstrumentPlugins>());
            if (rig.bank->pushAudition(LiveNote{kKeyBase, 70, 90, static_cast<std::uint8_t>(revision % 2), -1, 0, 0, 0}))
                livePushed.fetch_add(1, std::memory_order_relaxed);
            Playhead heads[16];
            const std::size_t n = rig.bank->playheads(0, heads, 16);
            // The range test is negated so that a NaN level, which fails both comparisons, also
            // counts as bad.
            for (std::size_t k = 0; k < n; ++k)
                if (!(heads[k].level >= 0.0f && heads[k].level <= 1.0f)) badPlayheads.fetch_add(1);
        }
    });

    // The audio thread renders slot 0 itself and slot 1 on a render thread, one block at a
    // time, as the render workers share a block.
    std::barrier sync(2);
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        for (;;) {
            sync.arrive_and_wait();
            // The flag is read only after the first meeting of a block, so the worker leaves here
            // and not between its render and the second meeting.
            if (stop.load(std::memory_order_acquire)) return;
            rig.bank->renderSlot(1, 1);
            sync.arrive_and_wait();
        }
    });
    std::uint64_t position = 0;
    std::uint64_t blocks = 0;
    for (;; ++blocks) {
        rig.beginBlock();
        const MidiPlaybackPlan* plan = rig.bank->blockPlan();
        rig.bank->schedule(position, 128, 0);
        position += 128;
        rig.bank->prepareRender(rig.outputs, 128);
        // beginBlock, schedule and prepareRender run while the worker is held at the barrier, so
        // neither slot is rendered before they finish.
        sync.arrive_and_wait();
        rig.bank->renderSlot(0, 0);
        sync.arrive_and_wait();
        if (plan != nullptr && plan->revision == kLast) break;
    }
    // The worker's next wait is the first meeting of a block, so stop is set first and one more
    // arrival lets it through; joining without that arrival would hang.
    stop.store(true, std::memory_order_release);
    sync.arrive_and_wait();
    worker.join();
    done.store(true, std::memory_order_release);
    control.join();
    // The block that breaks out of the loop is not counted, so this needs at least one block
    // before the one that saw revision 200.
    EXPECT_GT(blocks, 0u);
    EXPECT_GT(livePushed.load(), 0u);
    EXPECT_EQ(badPlayheads.load(), 0u);
}

} // namespace
} // namespace quorl::instrument
