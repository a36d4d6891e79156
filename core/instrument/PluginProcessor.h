#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/instrument/MidiEvent.h"
#include "core/instrument/PluginTransport.h"

namespace quorl::instrument {

// What the render engine drives on the audio thread: one object per processor slot of a track,
// whether a hosted plug-in, a built-in device or the trim. The render engine never knows which
// kind it holds. The control side reaches parameters, state and editors through
// platform::ControllablePlugin, by a checked cross-cast from this class.
//
// The virtual operations are declared in their table-slot order (after the two destructor
// slots); out-of-process hosts and in-process ones rely on the same order, so keep it.
//
// Threads: `process`, `processNotes` and `automate` run on the audio thread, as do the reads of
// `role`, `acceptsSidechain`, `sidechainInputs` and `auxiliaryOutputPairs` while a plan runs; one
// processor is called by one thread at a time, as the render plan orders it. Everything else runs
// on the control thread. The interface takes no lock itself.
class PluginProcessor {
public:
    // Fixed for the processor's life; the engine treats a role mismatch as no processor at all.
    enum class Role : std::uint8_t { AudioEffect = 0, Instrument = 1, NoteEffect = 2 };

    // `restFrames` of a processor that may sound for ever, or does not know.
    static constexpr std::uint32_t kUnboundedRest = 0xFFFFFFFFu;
    // The most frames the render engine hands over in one call.
    static constexpr std::uint32_t kMaxFrames = 4096;
    // The number of sidechain inputs the render engine can feed.
    static constexpr std::size_t kSidechainPairs = 4;
    // The room of the output run that an instrument slot hands each note effect.
    static constexpr std::size_t kNoteRoom = 512;

    // One sidechain input: left and right, null where that channel carries nothing.
    using SidechainPair = std::array<const float*, 2>;

    PluginProcessor() = default;
    PluginProcessor(const PluginProcessor&) = delete;
    PluginProcessor& operator=(const PluginProcessor&) = delete;
    virtual ~PluginProcessor();

    // 1. [audio-thread] Also read while plans are built.
    virtual Role role() const noexcept = 0;
    // 2. [control-thread] The processing delay reported last; cheap, never calls the plug-in.
    //    The engine sums it along each chain for delay compensation.
    virtual std::uint32_t latencyFrames() const noexcept = 0;
    // 3. [control-thread] Asks the plug-in for its latency again and stores it; true only when
    //    the stored value changed. Default: false.
    virtual bool refreshLatency();
    // 4. [control-thread] True while driven faster or slower than real time. Default: nothing.
    virtual void setOffline(bool offline);
    // 5. [control-thread] Drops tails, held notes and smoothing. Default: nothing.
    virtual void reset();
    // 6. [audio-thread] Does not allocate, lock, block or throw. `events` are this block's,
    //    sorted by frame; `left` and `right` hold `frames` samples, processed in place (an
    //    effect reads and overwrites them, an instrument overwrites them).
    virtual void process(std::span<const MidiEvent> events, float* left, float* right,
                         std::uint32_t frames) noexcept = 0;
    // 7. [control-thread] Frames the processor keeps sounding once its input is silent;
    //    kUnboundedRest makes the whole chain unbounded. Default: kUnboundedRest.
    virtual std::uint32_t restFrames() const noexcept;
    // 8. [audio-thread] The processor reads `sidechainBuffers`. Default: false.
    virtual bool acceptsSidechain() const noexcept;
    // 9. [audio-thread] How many sidechain inputs it has. Default: 1 when it accepts a
    //    sidechain, else 0.
    virtual std::uint32_t sidechainInputs() const noexcept;
    // 10. [control-thread] The label of input `index` (asked only below sidechainInputs()); the
    //     text lives as long as the processor. Default: "Sidechain".
    virtual const char* sidechainInputName(std::uint32_t index) const noexcept;
    // 11. [audio-thread] Does not allocate, lock, block or throw. Note effects only: writes at
    //     most out.size() events, sorted by frame, and returns how many. Default: copies the
    //     first min(in, out) events unchanged.
    virtual std::size_t processNotes(std::span<const MidiEvent> in, std::span<MidiEvent> out,
                                     std::uint32_t frames) noexcept;
    // 12. [audio-thread] Does not allocate, lock, block or throw. Parameter `id` takes the
    //     normalised `value` at `frameOffset` of the coming block; called before that block's
    //     process or processNotes. Default: nothing.
    virtual void automate(std::uint32_t id, double value, std::uint32_t frameOffset) noexcept;
    // 13. [audio-thread] How many extra stereo output pairs it can write. Default: 0.
    virtual std::uint32_t auxiliaryOutputPairs() const noexcept;
    // 14. [audio-thread] Note effects only: true while it may still write notes with no new
    //     input (a held arpeggio, notes due later, a part of its own); a track whose note
    //     effects all answer false may rest like one without them. Default: true, since a
    //     processor that does not say may go on for ever.
    virtual bool holdsNotes() const noexcept;

    // Per-block state the render engine writes before each call; the processor reads it and
    // never frees it. Both buffer kinds hold exactly as many frames as the call's count.
    //
    // Extra pair k (from 1) uses entries 2(k-1) (left) and 2(k-1)+1 (right); an entry past
    // `auxiliaryOutputBufferCount` or null is skipped. A processor adds into these buffers.
    float* const* auxiliaryOutputBuffers = nullptr;
    std::uint64_t auxiliaryOutputBufferCount = 0;
    // The project's one transport record, refreshed once per block; null until attached.
    const PluginTransport* transport = nullptr;
    // Sidechain input i for this block: cleared before each call, the routed ones filled. A null
    // channel carries nothing (hosts feed silence; a device may reuse left for a null right).
    std::array<SidechainPair, kSidechainPairs> sidechainBuffers{};
};

} // namespace quorl::instrument
