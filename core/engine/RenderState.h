#pragma once

// The output engine's render state: every buffer and flag the render pipeline works on,
// allocated once, before the first block. Private to the engine's own sources.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <type_traits>
#include <vector>

#include "core/audio/OutputRamp.h"
#include "core/audio/RenderPlan.h"
#include "core/instrument/bank/InstrumentOutput.h"
#include "core/engine/OutputEngine.h"
#include "core/engine/DelayLine.h"
#include "core/engine/RenderThreadChoice.h"
#include "core/engine/SourceLayout.h"
#include "core/realtime/FreshPages.h"
#include "core/realtime/RuntimeCommitBatch.h"
#include "core/timeline/Renderer.h"
#include "core/timeline/TrackOutput.h"

namespace quorl::engine {

// The render's sample buffers, some megabytes, kept apart from the rest of the state. They
// are mapped fresh from the system, whose pages read as zero before anything is written, so
// making them touches none of their pages: an open that publishes its first plan pays nothing
// for buffers a render may never use. `mapIn` maps in the pages a stream's blocks write, for
// the tracks of the plans and the stream's block size, before the stream starts and at a
// publish that needs more, so the audio thread takes no page faults for them.
struct OutputEngine::RenderBuffers {
    template <std::size_t Frames, std::size_t Rows>
    using Channel = std::array<std::array<float, Frames>, Rows>;
    static constexpr std::uint32_t kContinuationFrames = 128;

    // A track's rows lie a whole number of cache lines apart that is not a power of two (an
    // odd multiple of 32 lines): rows kept a power of two apart would all fall into the same
    // few sets of the cache, and adding many tracks' rows frame by frame would evict them
    // from each other.
    static constexpr std::size_t kRowFrames = kMaxFrames + 512;
    // Where track i's row starts: some lines into its place, by a number that follows no
    // stride. Rows an even distance apart taught the processor's stride prefetch that distance
    // while rows were added in order, and the prefetch ran on past the last row it was to read
    // into the rows after it, taking their lines from the core about to write them: those
    // tracks took up to twice what the rest did.
    static constexpr std::size_t rowStart(std::size_t i) noexcept {
        return i * kRowFrames + (5 * i * i + 3 * i) % 32 * 16;
    }
    // Each row on a cache line within its place, and no step from one row to the next the
    // same as either of the two before it.
    static constexpr bool rowsFollowNoStride() noexcept {
        const auto step = [](std::size_t i) { return rowStart(i + 1) - rowStart(i); };
        for (std::size_t i = 0; i < kMaxSlots; ++i) {
            if (rowStart(i) % 16 != 0 || rowStart(i) + kMaxFrames > (i + 1) * kRowFrames) return false;
            if (i + 2 < kMaxSlots && step(i + 1) == step(i)) return false;
            if (i + 3 < kMaxSlots && step(i + 2) == step(i)) return false;
        }
        return true;
    }
    // The rows of one side, each kMaxFrames long, where rowStart puts them.
    struct Rows {
        float* first;
        std::span<float, kMaxFrames> operator[](std::size_t i) const noexcept {
            return std::span<float, kMaxFrames>(first + rowStart(i), kMaxFrames);
        }
    };
    std::array<float, kRowFrames * kMaxSlots> trackLeft;
    std::array<float, kRowFrames * kMaxSlots> trackRight;
    Channel<kMaxFrames, kMaxSlots> busLeft;
    Channel<kMaxFrames, kMaxSlots> busRight;
    Channel<kMaxFrames, kMaxSidechains> keyLeft;
    Channel<kMaxFrames, kMaxSidechains> keyRight;
    Channel<kContinuationFrames, kMaxSlots> continuationLeft;
    Channel<kContinuationFrames, kMaxSlots> continuationRight;
    std::array<float, DelayLine::kRingFrames> clickRingLeft;
    std::array<float, DelayLine::kRingFrames> clickRingRight;
    std::array<float, kMaxFrames> clickLeft;
    std::array<float, kMaxFrames> clickRight;
    std::array<float, kMaxFrames> sendLeft;
    std::array<float, kMaxFrames> sendRight;
    std::array<float, kMaxFrames> scratchLeft;
    std::array<float, kMaxFrames> scratchRight;
    std::array<float, kMaxFrames> zeros;
    // The one-thread mix, summed here and copied out, at a place in its page of its own. The
    // processor tells a load from an older store by the low 12 bits of their addresses, and a
    // sum whose place in its page runs a few bytes ahead of its source's has every load of
    // the source wait on the store before it. Sources start where their pages do (streamed
    // media) or just past (held media), and the caller's buffers anywhere: the sum keeps a
    // kilobyte from either, whichever half of a page a block's frames fall into.
    static constexpr std::size_t kSumOffset = 260;  // floats: 1040 bytes into the page
    alignas(4096) std::array<float, kMaxFrames + kSumOffset> sumLeft;
    alignas(4096) std::array<float, kMaxFrames + kSumOffset> sumRight;

    // The mix is made in groups of kGroupTracks tracks in track order: each group summed from
    // silence, track after track, and the groups' sums then added in group order. The sums are
    // the same whichever thread makes each group, so a render on any number of threads gives
    // the bits one thread gives, while a thread that takes whole groups sums its tracks as it
    // renders them and waits for no other thread's sum. A song of up to kGroupTracks tracks is
    // one group, summed in track order. The first group is summed in `sumLeft` and
    // `sumRight`; the others here, each at the same place in its page as they are.
    static constexpr std::uint32_t kGroupTracks = 16;
    static constexpr std::uint32_t kMaxGroups = (kMaxSlots + kGroupTracks - 1) / kGroupTracks;
    struct alignas(4096) GroupRow {
        std::array<float, kMaxFrames + kSumOffset> samples;
    };
    std::array<GroupRow, kMaxGroups - 1> groupRowsLeft;
    std::array<GroupRow, kMaxGroups - 1> groupRowsRight;
    static std::uint32_t groupsOf(std::uint32_t tracks) noexcept { return (tracks + kGroupTracks - 1) / kGroupTracks; }
    float* groupLeft(std::uint32_t g) noexcept {
        return (g == 0 ? sumLeft.data() : groupRowsLeft[g - 1].samples.data()) + kSumOffset;
    }
    float* groupRight(std::uint32_t g) noexcept {
        return (g == 0 ? sumRight.data() : groupRowsRight[g - 1].samples.data()) + kSumOffset;
    }

    // [control-thread] Maps in, writable, the first `frames` of the first `slots` tracks'
    // rows, those tracks' whole bus rows (a block clears them whole) and every other buffer
    // but the sidechain rows' tails. Writes nothing, so blocks may render meanwhile.
    void mapIn(std::uint32_t slots, std::uint32_t frames) noexcept;
};

struct OutputEngine::RenderState {
    // Plain arrays of floats with no constructor to run: the fresh pages are their values.
    static_assert(std::is_aggregate_v<RenderBuffers> && std::is_trivially_default_constructible_v<RenderBuffers> &&
                  std::is_trivially_destructible_v<RenderBuffers>);

    static constexpr std::uint32_t kContinuationFrames = RenderBuffers::kContinuationFrames;
    static constexpr std::uint32_t kStopFadeFrames = 64;

    // The source layout of the render plan that brought one last.
    SourceLayout layout{};

    // The render plan this block plays (null before the first), and the parts of it the
    // block start has installed, told apart by address (see RenderPlan).
    const audio::RenderPlan* plan = nullptr;
    bool planIsNew = false;
    const void* installedLayout = nullptr;
    const void* installedGraph = nullptr;
    const void* installedTimeline = nullptr;

    realtime::FreshPages bufferPages{sizeof(RenderBuffers)};
    RenderBuffers* const buffers = static_cast<RenderBuffers*>(bufferPages.data());
    // Control side, under mapMutex: the tracks and frames of `buffers` mapped in, the most
    // tracks a plan has brought, and the stream's block size (0 until a stream starts).
    std::mutex mapMutex;
    std::uint32_t mappedSlots = 0;
    std::uint32_t mappedFrames = 0;
    std::uint32_t wantedSlots = 0;
    std::uint32_t streamFrames = 0;

    static_assert(RenderBuffers::rowsFollowNoStride());
    const RenderBuffers::Rows trackLeft{buffers->trackLeft.data()};
    const RenderBuffers::Rows trackRight{buffers->trackRight.data()};
    std::array<timeline::TrackOutput, kMaxSlots> outputs{};
    // The same track buffers for the instrument bank, and the bank slot each layout slot's
    // job renders (kMaxSlots: none this block).
    std::array<instrument::InstrumentOutput, kMaxSlots> instrumentOutputs{};
    std::array<std::uint32_t, kMaxSlots> instrumentSlot{};
    decltype(RenderBuffers::continuationLeft)& continuationLeft = buffers->continuationLeft;
    decltype(RenderBuffers::continuationRight)& continuationRight = buffers->continuationRight;
    std::array<timeline::TrackOutput, kMaxSlots> continuationOutputs{};

    std::array<float, kMaxFrames>& clickLeft = buffers->clickLeft;
    std::array<float, kMaxFrames>& clickRight = buffers->clickRight;
    std::array<float, DelayLine::kRingFrames>& clickRingLeft = buffers->clickRingLeft;
    std::array<float, DelayLine::kRingFrames>& clickRingRight = buffers->clickRingRight;
    DelayLine clickDelay{clickRingLeft.data(), clickRingRight.data()};

    std::array<realtime::RuntimeCommitBatch, kBatchesPerBlock> batches{};
    audio::OutputRamp ramp{};

    // Timeline flags.
    bool wasPlaying = false;
    bool offline = false;
    // Frames in a row that were stopped, silent and ran no chain or instrument: past a second
    // of them the device may rest.
    std::uint64_t quietFrames = 0;
    // Frames in a row that were stopped with the output and meters exactly silent, whether
    // chains ran or not: past a second of them the display has nothing new to show.
    std::uint64_t silentFrames = 0;
    bool fadeInPending = false;
    bool justStarted = false;
    std::uint64_t expectedPosition = 0;
    // A start fade or a jump crossfade that a short block cut off goes on in the next block,
    // so it always spans 128 frames. 128 means none is running.
    std::uint32_t startFadeDone = 128;
    std::uint32_t crossfadeDone = 128;
    std::uint64_t crossfadeOld = 0;  // old-position frame that the next crossfade frame blends
    // The stop fade likewise spans 64 frames across short blocks: frames of it done so far
    // (64 means none is running), the frame where its timeline sound goes on, and how far the
    // start fade had come when playback stopped (the stop fades out from that level).
    std::uint32_t stopFadeDone = kStopFadeFrames;
    std::uint64_t stopFadeFrom = 0;
    std::uint32_t stopStartFade = 128;

    std::uint32_t totalLatency = 0;  // of the insert plan; 0 while no plan delays anything

    // The block's timeline work, recorded in order on the audio thread and then carried out
    // for every track by the slot jobs (on the render threads), so the block forks and joins
    // once. Each step holds the fade state it starts from.
    struct TimelineStep {
        enum class Kind : std::uint8_t { Silence, Render, FadeIn, Crossfade, StopFade };
        Kind kind = Kind::Silence;
        std::uint32_t offset = 0;
        std::uint32_t frames = 0;
        std::uint64_t position = 0;
        std::uint32_t done = 0;       // frames of the fade before this step
        std::uint32_t startFade = 0;  // StopFade: how far the start fade had come
        timeline::Renderer::Pass pass{};
    };
    static constexpr std::uint32_t kMaxSteps = 16;
    std::array<TimelineStep, kMaxSteps> steps{};
    std::uint32_t stepCount = 0;

    // Slot jobs.
    std::uint32_t jobFrames = 0;
    std::array<std::uint64_t, kMaxSlots> slotTicks{};  // cycleCounter() spans of the block's work
    // Whether the slots' spans are read this block: for the load figures (device blocks) and
    // the thread choice's measure of a shared block. An export on one thread reads neither.
    bool timeSlots = true;
    std::uint64_t blockStartTicks = 0;
    std::array<std::uint32_t, kMaxSlots> slotNonFinite{};
    std::array<int, kMaxSlots> runtimeIndex{};
    // The keys runtimeIndex was found for, and under which of the runtime's graphs.
    std::array<std::uint32_t, kMaxSlots> runtimeKey{};
    std::uint64_t runtimeGraph = ~std::uint64_t{0};
    std::array<DelayLine*, kMaxSlots> slotLines{};
    // While slot jobs render the tracks of a mix into their rows, a flat track (see
    // mixFlatSlot) is faded straight from its source into its row, in the same one pass: the
    // row then holds what the mix on one thread adds.
    bool slotRows = false;
    // Each thread's own clock (the end of its last job) and mix time, a cache line apiece:
    // threads that wrote into one line would take it from each other at every job.
    struct alignas(64) ThreadTicks {
        std::uint64_t clock = 0;
        std::uint64_t mix = 0;
    };
    std::array<ThreadTicks, kMaxRenderThreads> threadTicks{};
    // Shared slot jobs go out in parts, one run of tracks per thread. Into a mix, each part
    // is whole groups of tracks (see RenderBuffers::kGroupTracks), which it sums into their
    // groups' sums as it renders them; the audio thread adds the groups' sums after the join.
    std::uint32_t partCount = 0;
    std::array<std::uint32_t, kMaxRenderThreads + 1> partFirst{};  // part p's tracks: [partFirst[p], partFirst[p + 1])
    bool partsSum = false;      // the parts sum their groups; else they only render
    std::uint64_t partRun = 0;  // the number of the block's run of parts
    std::uint32_t partsAsked = 0;  // the parts whose tracks' figures the audio thread asked for
    // The run in which each part was rendered whole, on a line of its own: the audio thread
    // looks at them while it waits, and on a line a part's thread writes to it would take
    // that line from it at every look.
    struct alignas(64) PartDone {
        std::atomic<std::uint64_t> run{0};
    };
    std::array<PartDone, kMaxRenderThreads> partDone{};

    // Whether the render threads take part in the slot jobs.
    RenderThreadChoice threadChoice{};

    // Load smoothing (audio thread's own copies of what it publishes).
    std::array<std::uint32_t, kMaxSlots> loadKeys{};
    std::array<float, kMaxSlots> smoothedLoads{};
    float smoothedTotal = 0.0f;
    float peakTotal = 0.0f;

    // Insert chains: the current and next chain tables and routings, swapped together.
    struct ChainTable {
        std::uint64_t count = 0;
        std::array<InsertPlan::Insert, kMaxInserts> inserts{};
    };
    std::array<ChainTable, 2> chains{};
    std::array<Routing, 2> routings{};
    std::uint32_t currentChains = 0;  // index of the current table and routing
    std::uint64_t routingStamp = 0;   // counts the changes of the current routing
    std::uint64_t layoutStamp = 0;    // counts the layouts taken
    bool planCopied = false;          // a plan was taken: the block runs the chain levels
    bool lastWasPlan = false;         // the last plan copied was one (not "no plan")
    std::uint64_t planGeneration = 0;
    std::uint8_t phase = 0;           // 0 none, 1 fading out, 2 fading in
    bool swapPending = false;
    std::array<std::uint32_t, kMaxSlots + 1> changedKeys{};
    std::uint32_t changedCount = 0;
    bool restAllowed = false;
    std::array<std::uint32_t, kMaxSlots + 1> silence{};  // frames of silence per chain; 64 = master

    // The block's level records, job list and instrument assignments.
    struct LevelRecord {
        std::uint32_t node = 0;
        std::uint32_t slot = 0;
        DelayLine* instrumentLine = nullptr;
        DelayLine* inputLine = nullptr;
        bool rests = false;
    };
    std::array<LevelRecord, kMaxSlots> records{};
    std::uint32_t recordCount = 0;
    std::array<std::uint32_t, kMaxSlots> jobs{};
    std::uint32_t jobCount = 0;
    // The first level's records and jobs, as collected with the timelines: they stand while
    // the routing and the layout they came from do and the delay pool holds no line.
    struct KeptFirstLevel {
        bool kept = false;
        std::uint64_t routing = 0;
        std::uint64_t layout = 0;
        std::uint32_t records = 0;
        std::uint32_t jobs = 0;
        // Made from these records once: the slots' first-level records (firstLevelRecord),
        // whether the levels can mix in the slot jobs apart from stem taps, and whether any
        // track has an insert.
        bool mapped = false;
        bool mixesInJobs = false;
        bool trackChains = false;
        // The slots whose track has an insert that processes it (see insertedSlots): the chain
        // table changes only with the routing.
        std::uint64_t inserted = 0;
        // No record has a line, and no processor is on a record's chain.
        bool plain = false;
        // No record's node delays its track after the fader.
        bool noOutputDelay = false;
    } firstLevelKept;
    // The instruments' plan (the map and the jobs), as made: it stands while the routing, the
    // layout and the bank's keys it came from do, for blocks of as many frames.
    struct KeptInstruments {
        bool kept = false;
        std::uint64_t routing = 0;
        std::uint64_t layout = 0;
        std::uint64_t keys = 0;
        std::uint32_t frames = 0;
        std::uint32_t jobs = 0;
    } instrumentsKept;
    std::array<std::int16_t, kMaxSlots> instrumentMap{};
    std::array<std::uint32_t, kMaxSlots> instrumentJobs{};
    std::uint32_t instrumentJobCount = 0;
    std::uint32_t instrumentCount = 0;
    bool timelineOnly = false;  // the slot jobs render the timeline alone (chains do the rest)
    // While the slot jobs render timelines alone, the first level's record of each track (-1:
    // none): a chain with nothing to wait for runs in the job that renders its timeline.
    std::array<std::int16_t, kMaxSlots> firstLevelRecord{};
    bool chainsWithTimelines = false;  // some track's chain runs in its timeline's job
    // Every first-level chain leaves this block's samples as they are (see
    // recordPassesThrough), known once for the block: no instrument can play.
    bool chainsPassThrough = false;
    // The slot jobs go on past the first level's chain to the fader, the output delay and the
    // mix, in place of the levels (see renderRouted).
    bool mixInJobs = false;

    // Mixing: bus inputs, sidechain buffers, mixed flags, send state and scratch.
    decltype(RenderBuffers::busLeft)& busLeft = buffers->busLeft;
    decltype(RenderBuffers::busRight)& busRight = buffers->busRight;
    std::array<bool, kMaxSlots> busInUse{};
    decltype(RenderBuffers::keyLeft)& keyLeft = buffers->keyLeft;
    decltype(RenderBuffers::keyRight)& keyRight = buffers->keyRight;
    std::array<bool, kMaxSlots> mixed{};
    struct SendState {
        std::uint32_t number = 0;
        float gain = 0.0f;
        std::uint64_t lastUsed = 0;
    };
    std::array<SendState, kMaxSends> sendStates{};
    std::uint64_t sendBlock = 1;
    std::array<float, kMaxFrames>& sendLeft = buffers->sendLeft;
    std::array<float, kMaxFrames>& sendRight = buffers->sendRight;
    std::array<float, kMaxFrames>& scratchLeft = buffers->scratchLeft;
    std::array<float, kMaxFrames>& scratchRight = buffers->scratchRight;

    // Auxiliary outputs of instruments: up to 16 bound processors with 15 stereo pairs.
    static constexpr std::uint32_t kMaxAuxBindings = 16;
    static constexpr std::uint32_t kAuxPairs = 15;
    struct AuxBinding {
        instrument::PluginProcessor* processor = nullptr;
        std::array<float*, kAuxPairs * 2> channels{};
    };
    std::array<AuxBinding, kMaxAuxBindings> aux{};
    std::uint32_t auxCount = 0;

    // Stem taps, set by the control side with output stopped; one delay line each.
    std::vector<StemTap> taps;
    std::vector<float> tapRings;
    std::vector<DelayLine> tapLines;

    // Routed takes of the block.
    const RoutedTakeSet* routedTakes = nullptr;
    bool recording = false;
    std::uint32_t recordingOffset = 0;
    std::array<float, kMaxFrames>& zeros = buffers->zeros;

    RenderState() {
        ramp.reset(false);
    }
};

namespace detail {

// [audio-thread] Adds `n` samples of `in` to `out`; the two do not overlap.
inline void addInto(float* __restrict out, const float* __restrict in, std::uint32_t n) noexcept {
    for (std::uint32_t k = 0; k < n; ++k) out[k] += in[k];
}

} // namespace detail

} // namespace quorl::engine
