#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "core/instrument/PluginProcessor.h"

namespace quorl::pluginhost::test {

// A processor that records what the render loop hands it, allocating nothing: the frames,
// events, sidechain and auxiliary pointers and the tempo it sees, and the automation points in
// order. `process` writes 1 over the first `frames` samples of the left channel.
class RecordingProcessor final : public instrument::PluginProcessor {
public:
    Role role() const noexcept override { return Role::AudioEffect; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }

    void process(std::span<const instrument::MidiEvent> events, float* left, float*,
                 std::uint32_t frames) noexcept override {
        processCalls.fetch_add(1, std::memory_order_relaxed);
        seenFrames = frames;
        seenEvents = events.size();
        seenSidechain = sidechainBuffers[0];
        seenAuxCount = auxiliaryOutputBufferCount;
        seenAux = auxiliaryOutputBuffers;
        seenTempo = transport != nullptr ? transport->tempo : 0.0;
        for (std::uint32_t i = 0; i < frames; ++i) left[i] = 1.0f;
    }

    std::size_t processNotes(std::span<const instrument::MidiEvent> in, std::span<instrument::MidiEvent> out,
                             std::uint32_t frames) noexcept override {
        noteCalls.fetch_add(1, std::memory_order_relaxed);
        seenFrames = frames;
        seenEvents = in.size();
        const std::size_t count = std::min(in.size(), out.size());
        for (std::size_t i = 0; i < count; ++i) out[i] = in[i];
        return count;
    }

    void automate(std::uint32_t id, double value, std::uint32_t frameOffset) noexcept override {
        if (pointCount < points.size()) points[pointCount] = {id, frameOffset, value};
        ++pointCount;
    }

    struct Point {
        std::uint32_t id;
        std::uint32_t frame;
        double value;
    };

    std::atomic<std::uint32_t> processCalls{0};
    std::atomic<std::uint32_t> noteCalls{0};
    std::uint32_t seenFrames = 0;
    std::size_t seenEvents = 0;
    SidechainPair seenSidechain{};
    std::uint64_t seenAuxCount = 0;
    float* const* seenAux = nullptr;
    double seenTempo = 0.0;
    std::array<Point, 1024> points{};
    std::size_t pointCount = 0;
};

} // namespace quorl::pluginhost::test
