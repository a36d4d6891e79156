#pragma once

// What the control side tells the output engine about insert chains, render order, sends,
// sidechains and instrument outputs. Built whole on the control thread, published through a
// plan handoff and never changed afterwards; the processors are owned elsewhere.

#include <cstdint>
#include <vector>

namespace quorl::instrument {
class PluginProcessor;
}

namespace quorl::media {
class TakeWriter;
} // namespace quorl::media

namespace quorl::engine {

struct InsertPlan {
    static constexpr std::uint32_t kMasterTarget = 0xFFFFFFFFu;

    // One step of a chain: the chain's key (a runtime target, or kMasterTarget) and the
    // processor, processed in plan order among the steps of the same key.
    struct Insert {
        std::uint32_t target = 0;
        instrument::PluginProcessor* processor = nullptr;
    };

    // One track or bus, in render order (feeders first).
    struct Node {
        std::uint32_t target = 0;
        std::uint8_t isBus = 0;
        std::int32_t outputTarget = -1;      // -1: the master
        std::uint32_t outputDelay = 0;       // before the slot enters its destination
        std::uint32_t masterOffset = 0;      // applied to the slot's stem taps
        std::uint32_t instrumentLatency = 0; // delays the timeline before the instrument renders
        std::uint32_t inputDelay = 0;        // delays timeline and instrument before the chain
        std::int32_t tail = 0;               // frames; -1 without end
    };

    struct Send {
        std::uint32_t number = 0;
        std::uint32_t sourceTarget = 0;
        std::uint32_t destinationTarget = 0;
        float gain = 1.0f;  // linear
        std::uint8_t preFader = 0;
        std::uint32_t delay = 0;
    };

    struct Sidechain {
        std::uint32_t sourceTarget = 0;
        instrument::PluginProcessor* processor = nullptr;  // the keyed effect
        std::uint32_t delay = 0;
        std::uint32_t keyInput = 0;  // 0 main, 1 to 3 extra
    };

    struct InstrumentOutput {
        instrument::PluginProcessor* processor = nullptr;  // the instrument
        std::uint32_t outputPair = 0;                      // 1 to 15
        std::uint32_t target = 0;                          // the receiving track
        std::uint32_t instrumentTrackTarget = 0;           // the track holding the instrument
    };

    std::uint64_t generation = 0;  // a new value for every plan
    std::vector<Insert> inserts;   // every track's chain, then the master's
    std::vector<Node> nodes;
    std::vector<Send> sends;
    std::vector<Sidechain> sidechains;
    std::vector<InstrumentOutput> instrumentOutputs;
    std::uint32_t totalLatency = 0;
    std::int32_t masterTail = 0;
};

// A track captured before or after its fader during a render, into buffers the caller owns
// (each at least one block long).
struct StemTap {
    std::uint32_t runtimeTarget = 0;
    std::uint8_t preFader = 0;
    float* left = nullptr;
    float* right = nullptr;
};

// The takes that record a track's bus input while the transport plays: each entry's writer
// receives the bus input of the track with its key.
struct RoutedTakeSet {
    struct Entry {
        std::uint32_t key = 0;
        media::TakeWriter* writer = nullptr;  // not owned
    };
    std::vector<Entry> entries;
};

} // namespace quorl::engine
