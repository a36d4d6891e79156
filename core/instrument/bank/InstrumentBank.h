#pragma once

// The 64 instrument slots that play the project's MIDI on the audio thread. Every track that
// has a slot plays through it, either by the slot's own sampler (the track's sampler patch, or
// the built-in keys when it has none) or by the track's instrument processor after its note
// effects.
//
// Each block the bank takes the newest MIDI playback plan, sampler patch set and instrument
// table, turns the part of the plan that falls into the block into per-slot event lists
// (chasing notes and controllers after a jump, releasing notes a new plan no longer holds),
// adds live notes from two queues, and renders each slot into its track's buffers on whichever
// render worker runs the slot's job.
//
// Order within one block: beginBlock (or beginBlockAsBefore); schedule (once, or twice around
// a loop wrap with allNotesOff at the wrap); automateSampler; prepareRender; renderSlot for
// every slot, spread over the workers; slotQuiet and blockEvents from the chain stage.
// beginBlock, schedule, allNotesOff and prepareRender finish before any renderSlot of the
// block starts. A renderSlot call touches only that slot's state, its worker's scratch and
// the slot's output buffers, so slots render in parallel as long as concurrent calls use
// distinct workers.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/foundation/FirstIndex.h"
#include "core/instrument/MidiEvent.h"
#include "core/instrument/Patch.h"
#include "core/instrument/PluginTransport.h"
#include "core/instrument/bank/InstrumentOutput.h"
#include "core/instrument/bank/InstrumentPlugins.h"
#include "core/instrument/bank/LiveNote.h"
#include "core/instrument/bank/MidiPlaybackPlan.h"
#include "core/instrument/bank/Playhead.h"
#include "core/instrument/bank/SamplerPatchSet.h"
#include "core/realtime/SpscQueue.h"
#include "core/realtime/RenderWake.h"

namespace quorl::instrument {

class PluginProcessor;
class Sampler;

class InstrumentBank {
public:
    static constexpr std::uint32_t kSlots = 64;
    static constexpr std::uint32_t kWorkers = 9;  // the audio thread is 0, render threads 1-8
    static constexpr std::uint32_t kEventRoom = 512;
    static constexpr std::uint32_t kMaxFrames = 4096;
    static constexpr std::uint32_t kPlayheads = 16;
    static constexpr std::size_t kAuditionCapacity = 256;
    static constexpr std::size_t kRemoteCapacity = 512;
    static constexpr std::uint64_t kNoFrame = ~std::uint64_t{0};
    static constexpr double kSampleRate = 48000.0;

    // One per render worker, so that no two workers share writable memory.
    struct WorkerScratch {
        std::array<MidiEvent, kEventRoom> events{};
        std::array<float, kMaxFrames> left{};
        std::array<float, kMaxFrames> right{};
    };

    // [control-thread] Synthesises the keys sample, prepares the built-in keys patch at 120
    // BPM, resets every sampler and allocates every slot and worker area. Allocates.
    InstrumentBank();
    // [control-thread] The audio thread and the render threads no longer run.
    ~InstrumentBank();
    InstrumentBank(const InstrumentBank&) = delete;
    InstrumentBank& operator=(const InstrumentBank&) = delete;

    // [control-thread] One producer each. False when the queue is full (256 and 512 entries).
    // A note pokes the render wake, so a resting output plays it at once.
    bool pushAudition(const LiveNote& note) noexcept { return woke(audition_.ring.push(note)); }
    bool pushRemote(const LiveNote& note) noexcept { return woke(remote_.ring.push(note)); }
    // [audio-thread] Consumer side: takes the oldest waiting record without playing it; false
    // when none waits. Only for a caller that stands in for the audio thread while no block
    // renders (a test reading back what was queued).
    bool takeAudition(LiveNote& note) noexcept { return audition_.ring.pop(note); }
    bool takeRemote(LiveNote& note) noexcept { return remote_.ring.pop(note); }

    // [control-thread] The engine's plug-in transport record, given once by the output engine
    // before it renders. May be null (samplers then run synced LFOs at the prepared tempo).
    void setTransport(const PluginTransport* transport) noexcept { transport_ = transport; }

    // [any-thread] The built-in keys sample (mono, 48000 frames per second); lives as long as
    // the bank. Patches that name "@keys" point into it.
    std::span<const float> keysSample() const noexcept { return keysSample_; }

    // [audio-thread] Does not allocate, lock or wait. First call of every block: plays the
    // parts of the block's render plan (null: none; the plan keeps them alive), clears the
    // block's event lists and automation, follows slot and instrument changes, and delivers
    // live input.
    void beginBlock(const MidiPlaybackPlan* plan, const SamplerPatchSet* set, const InstrumentPlugins* table) noexcept;
    // [audio-thread] beginBlock for a caller that knows the parts it gives to hold what they
    // held when they were given at the same addresses before (the same render plan): where
    // they are those of the last call, the block's event lists and automation are cleared and
    // live input delivered without a look at the slots; else it is beginBlock.
    void beginBlockAsBefore(const MidiPlaybackPlan* plan, const SamplerPatchSet* set,
                            const InstrumentPlugins* table) noexcept;
    // [audio-thread] Schedules the plan items whose frame lies in [start, start + frames) at
    // block offset `offset` + (frame - start), chasing first when the span does not continue
    // the previous one and releasing orphans when a new plan arrived during playback.
    void schedule(std::uint64_t start, std::uint32_t frames, std::uint32_t offset) noexcept;
    // [audio-thread] Clears every sounding set and appends an all-notes-off at `offset` to every
    // slot below the plan's slot count. The next schedule chases, so that notes under the
    // playhead sound again after the cut.
    void allNotesOff(std::uint32_t offset) noexcept;
    // [audio-thread] Automation value `index` (0-5, in the sampler's order) for this block of the
    // slot whose plan key is `trackKey`; key 0, no plan or no such slot: nothing.
    void automateSampler(std::uint32_t trackKey, std::uint32_t index, double value) noexcept;
    // [audio-thread] Records the block length and each slot's output buffers (the first entry
    // with the slot's key). Returns the number of slots to render (the plan's slot count), or 0
    // when `frames` exceeds 4096 or there is no plan.
    std::uint32_t prepareRender(std::span<const InstrumentOutput> outputs, std::uint32_t frames) noexcept;
    // [audio-thread] prepareRender for outputs that hold what they held at the last call, while
    // keyChanges() stands: the slots keep their buffers, and only the block length is recorded.
    std::uint32_t prepareRenderAsBefore(std::uint32_t frames) noexcept;
    // [audio-thread] Changes with the slots' keys, their count and having a plan at all, at
    // block starts, to a value no bank has shown before: slotOf answers as before while it stands.
    std::uint64_t keyChanges() const noexcept { return keyChanges_; }
    // [audio-thread] or [render-thread] Renders one slot and adds it into its output buffers,
    // using worker `worker`'s scratch. Nothing for a worker above 8, a slot not below the slot
    // count, or a slot without both buffers.
    void renderSlot(std::uint32_t slot, std::uint32_t worker) noexcept;
    // [audio-thread] or [render-thread] True when renderSlot would add nothing into the slot's
    // buffers this block (it then only clears the slot's playheads): no plan or buffers for it,
    // or no instrument, note effect, event or sounding voice.
    bool rendersNothing(std::uint32_t slot) const noexcept;
    // [audio-thread] False when no slot can add anything this block, so that rendersNothing
    // holds for every slot and renderSlot does nothing for any; asked after the block's
    // scheduling.
    bool mayPlayAny() const noexcept;
    // [audio-thread] or [render-thread] True when the slot cannot sound this block.
    bool slotQuiet(std::uint32_t slot) const noexcept;
    // [audio-thread] or [render-thread] slotQuiet but for an instrument with an unbounded
    // tail, which may sound at any time: no event waits, no voice sounds, no note is held.
    bool slotStill(std::uint32_t slot) const noexcept;
    // [audio-thread] or [render-thread] The processed events of the slot whose plan key is
    // `trackKey`, as its renderSlot of this block left them; empty before it, and for key 0, no
    // plan or no such slot.
    std::span<const MidiEvent> blockEvents(std::uint32_t trackKey) const noexcept;
    // [audio-thread] The slot whose plan key is `trackKey`, or kSlots.
    std::uint32_t slotOf(std::uint32_t trackKey) const noexcept;
    // [audio-thread] The plan and the patch set the block took (null before the first).
    const MidiPlaybackPlan* blockPlan() const noexcept { return plan_; }
    const SamplerPatchSet* blockPatchSet() const noexcept { return patchSet_; }
    // [audio-thread] At offline start: every sampler reset, both live queues emptied and their
    // held-over entries dropped.
    void silence() noexcept;

    // [control-thread] The slot's sounding voices (up to 16, in voice order) while capacity
    // lasts; 0 for a slot above 63. Lock-free: each word was written whole.
    std::size_t playheads(std::uint32_t slot, Playhead* out, std::size_t capacity) const noexcept;

    // Packs one playhead: bit 0 valid, bits 8-15 zone, bits 16-31 the level (clamped 0-1) times
    // 65535, bits 32-63 the bits of the position as f32.
    static std::uint64_t packPlayhead(std::uint8_t zone, double position, double level) noexcept;
    static Playhead unpackPlayhead(std::uint64_t word) noexcept;

private:
    static bool woke(bool pushed) noexcept {
        if (pushed) realtime::RenderWake::poke();
        return pushed;
    }

    struct Slot;
    template <std::size_t N>
    struct LiveQueue {
        realtime::SpscQueue<LiveNote, N> ring;
        LiveNote heldOver{};
        bool hasHeldOver = false;
    };
    enum class Delivery : std::uint8_t { Done, Retry };

    template <std::size_t N>
    void takeLive(LiveQueue<N>& queue) noexcept;
    Delivery deliver(const LiveNote& note) noexcept;
    void append(Slot& slot, const MidiEvent& event) noexcept;
    void chaseControllers(std::uint64_t start, std::uint32_t offset) noexcept;
    void chaseNotes(std::uint64_t start, std::uint32_t offset) noexcept;
    void releaseOrphans(std::uint64_t start, std::uint32_t offset) noexcept;
    void appendScheduled(std::uint64_t start, std::uint32_t frames, std::uint32_t offset) noexcept;
    void packPlayheads(Slot& slot) noexcept;
    void clearPlayheads(Slot& slot) noexcept;
    void clearBlockLists() noexcept;
    std::uint32_t noteEffectCount(std::uint32_t slot) const noexcept;
    bool idle(std::uint32_t slot, std::uint32_t effects) const noexcept;
    // False when the slot can add nothing this block: no instrument, note effect or event,
    // and no voice that may sound.
    bool mayPlay(std::uint32_t slot) const noexcept;

    // Audio thread.
    const MidiPlaybackPlan* plan_ = nullptr;       // the block's plan
    // Each track key's slot in the block's plan, made at the block's start when the plan's
    // keys or slot count change: slotOf is asked for every track and every note a block
    // schedules.
    foundation::FirstIndex<kSlots> slotIndex_;
    bool indexed_ = false;  // slotIndex_ holds the keys of indexedCount_ slots
    std::uint32_t indexedCount_ = 0;
    std::uint64_t keyChanges_ = 0;
    // Counts the plans taken, so that scheduling notices every new plan (a freed plan's address
    // may come back for a later one, so pointers are not compared).
    std::uint64_t planGeneration_ = 0;
    std::uint64_t scheduledGeneration_ = 0;
    const InstrumentPlugins* table_ = nullptr;
    const SamplerPatchSet* patchSet_ = nullptr;
    std::uint64_t expectedStart_ = kNoFrame;
    std::uint32_t blockFrames_ = 0;
    const PluginTransport* transport_ = nullptr;
    // What the block's start and prepareRender compare for every slot, kept beside the slots
    // in a few contiguous lines: with the slots spread over their kilobytes, the 64 compares
    // fetched two lines of each slot, at every block, on the audio thread alone. Each holds
    // what its slot holds (the keys and patches only here); a slot is touched only where the
    // block changes it.
    std::array<std::uint32_t, kSlots> keys_{};
    std::array<const Patch*, kSlots> patches_{};
    std::array<PluginProcessor*, kSlots> instruments_{};
    std::array<float*, kSlots> outLefts_{};
    std::array<float*, kSlots> outRights_{};
    std::uint64_t silenced_ = 0;  // a bit a slot
    // The slots whose event counts or automation may not be cleared: appended to or automated
    // since the last block's start, or rendered through note effects (which make events of
    // none) in the last block.
    std::uint64_t appended_ = 0;
    std::uint64_t automated_ = 0;
    std::uint64_t withEffects_ = 0;
    std::uint64_t withInstrument_ = 0;  // a bit a slot: instruments_ holds a processor
    // Whether the slot's sampler may hold an active voice: it starts voices only while the
    // slot lets it play, so a slot that rests keeps a quiet sampler, and the sampler's own
    // count (past its voices, lines away) is read only after it played. Written by the
    // slot's renderSlot, on whichever worker runs it, and only where it changes: every job
    // reads these bytes at every block.
    std::array<std::uint8_t, kSlots> voicesMaySound_{};

    std::unique_ptr<Slot[]> slots_;
    std::unique_ptr<WorkerScratch[]> scratch_;
    std::span<const float> keysSample_;
    std::unique_ptr<Patch> keysPatch_;

    LiveQueue<kAuditionCapacity> audition_;
    LiveQueue<kRemoteCapacity> remote_;
};

} // namespace quorl::instrument
