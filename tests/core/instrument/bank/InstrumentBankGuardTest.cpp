// The bank's audio-thread entry points and its hand-overs under the allocation and lock
// guard. A program of its own: it replaces the global operator new/delete and wraps
// pthread_mutex_lock.

#include <gtest/gtest.h>

#include "core/instrument/PatchText.h"
#include "tests/core/audio/RealtimeGuard.h"
#include "tests/core/instrument/bank/BankTestKit.h"

namespace quorl::instrument {
namespace {

using namespace quorl::instrument::test;

// Builds 300 overlapping notes across three slots. `shift` moves the notes and tunings but not the
// controllers, so each round's plan differs from the one it replaces.
PlanContent busyPlan(std::uint16_t shift) {
    PlanContent content({}, {}, {}, 3);
    for (std::uint16_t k = 0; k < 300; ++k) {
        const auto slot = static_cast<std::uint16_t>(k % 3);
        // A pitch returns to the same slot after 60 notes, or 1020 frames, so its 900-frame note
        // has ended before the next one starts.
        content.notes.push_back(note(k * 17u + shift, k * 17u + 900 + shift, static_cast<std::uint8_t>(30 + k % 60), slot));
        // Controller numbers run to 130, past the 7-bit range, so pitch bend (128) and channel
        // pressure (129) are scheduled too.
        content.controllers.push_back({k * 13u, slot, static_cast<std::uint16_t>(k % 131), static_cast<std::uint16_t>(k)});
        content.tunings.push_back({k * 17u + 5 + shift, slot, 0, static_cast<std::uint8_t>(30 + k % 60), 0.5f});
    }
    return content;
}

TEST(InstrumentBankGuard, BlocksHandOversAndRenderingNeitherAllocateNorFreeNorLock) {
    BankRig rig;
    AddingInstrument instrument;
    OctaveUp effect;
    PluginTransport transport;
    rig.bank->setTransport(&transport);
    std::uint64_t allocations = 0, frees = 0, locks = 0;
    // One frame halves to an empty first span, 37 splits unevenly into 18 and 19, and 4096 is the
    // longest block the bank renders.
    const std::uint32_t sizes[] = {512, 1, 37, 4096, 128};
    std::uint64_t position = 0;
    for (int round = 0; round < 6; ++round) {
        // The control side's part, outside the guard: a new plan, patch set and table.
        rig.publishPlan(makePlan(busyPlan(static_cast<std::uint16_t>(round))));
        auto set = std::make_unique<SamplerPatchSet>();
        set->present[2] = 1;
        set->patches[2] = preparePatch(parsePatch("v=1;mode=mono;glide=0.05;zone=src:@keys|root:60"), 120.0,
                                       [&](std::string_view) {
                                           return SampleView{rig.bank->keysSample().data(), nullptr,
                                                             rig.bank->keysSample().size()};
                                       });
        rig.publishPatchSet(std::move(set));
        auto table = std::make_unique<InstrumentPlugins>();
        // Odd rounds install the instrument and effect on slot 1 and even rounds publish an empty
        // table, so blocks cross both the arrival and the removal of a processor.
        if (round % 2 == 1) {
            table->instruments[1] = &instrument;
            table->noteEffects[1][0] = &effect;
            table->noteEffectCounts[1] = 1;
        }
        rig.publishPlugins(std::move(table));
        // An off waits for a block after its on, so these pairs spread over several measured
        // blocks instead of draining in the first.
        for (std::uint8_t k = 0; k < 20; ++k) {
            rig.bank->pushAudition(LiveNote{kKeyBase, static_cast<std::uint8_t>(40 + k), 90, 1, -1, 0, 0, 0});
            rig.bank->pushAudition(LiveNote{kKeyBase, static_cast<std::uint8_t>(40 + k), 0, 0, -1, 0, 0, 0});
            rig.bank->pushRemote(LiveNote{kKeyBase + 2, 0, 0, 0, 130, k, 1, 60});
        }
        for (std::uint32_t frames : sizes) {
            // The guard starts after the publishing, which may allocate. The round's first
            // beginBlock takes the newest plan, so the swap itself is measured.
            quorl::test::RealtimeGuard guard;
            rig.beginBlock();
            if (round == 3) position += 5000;  // a jump: chasing
            // Each block is split as at a loop wrap: a span, a cut, then the rest at its offset.
            // The cut makes the second schedule bring held notes back although the position runs
            // on.
            rig.bank->schedule(position, frames / 2, 0);
            rig.bank->allNotesOff(frames / 2);
            rig.bank->schedule(position + frames / 2, frames - frames / 2, frames / 2);
            rig.bank->automateSampler(kKeyBase, 0, 800.0);
            const std::uint32_t slots = rig.bank->prepareRender(rig.outputs, frames);
            for (std::uint32_t j = 0; j < slots; ++j) {
                // Using the slot number as the worker gives each slot a different worker's
                // scratch, though all run on this thread.
                rig.bank->renderSlot(j, j);
                (void)rig.bank->slotQuiet(j);
                (void)rig.bank->blockEvents(kKeyBase + j);
            }
            position += frames;
            allocations += guard.allocations();
            frees += guard.frees();
            locks += guard.locks();
        }
    }
    {
        quorl::test::RealtimeGuard guard;
        rig.bank->silence();
        allocations += guard.allocations();
        frees += guard.frees();
        locks += guard.locks();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
    EXPECT_EQ(locks, 0u);
    // Shows that the plugin path really ran, since zero counts would also result if the instrument
    // were never called.
    EXPECT_GT(instrument.calls, 0u);
}

} // namespace
} // namespace quorl::instrument
