#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/instrument/MidiEvent.h"
#include "core/instrument/PluginTransport.h"
#include "core/stock/Device.h"
#include "tests/core/audio/RealtimeGuard.h"

namespace quorl::stock::test {

using instrument::MidiEvent;

inline MidiEvent noteOn(std::uint32_t frame, int key, int velocity = 100, int channel = 0) {
    return {frame, MidiEvent::kNoteOn, static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(key),
            static_cast<std::uint8_t>(velocity), 0.0f};
}
inline MidiEvent noteOff(std::uint32_t frame, int key, int channel = 0) {
    return {frame, MidiEvent::kNoteOff, static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(key), 0, 0.0f};
}
inline MidiEvent controller(std::uint32_t frame, int number, int value) {
    return {frame, MidiEvent::kControlChange, 0, static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(value), 0.0f};
}
inline MidiEvent allNotesOff(std::uint32_t frame) { return {frame, MidiEvent::kAllNotesOff, 0, 0, 0, 0.0f}; }

inline constexpr std::uint32_t kOn = MidiEvent::kNoteOn, kOff = MidiEvent::kNoteOff;

// What the device shows now: its visual floats, as many as it wrote.
inline std::vector<float> display(const Device& device) {
    std::vector<float> out(Device::kVisualFloats);
    out.resize(device.visualize(out));
    return out;
}

inline void set(Device& device, const char* key, double plain) {
    const Parameter* row = device.parameter(key);
    ASSERT_NE(row, nullptr) << key;
    device.setPlain(row->index, plain);
}

// Drives a note effect block by block as the render engine would, with a transport that moves
// on by each block while it plays. Every processNotes and reset runs under the realtime guard.
class NoteHarness {
public:
    explicit NoteHarness(Device& device, bool withTransport = true) : device_(device) {
        device_.transport = withTransport ? &transport : nullptr;
    }

    double beatsPerFrame() const { return transport.tempo / 60.0 / transport.sampleRate; }

    // Moves the song to `beat`; it plays on from there while the transport plays.
    void seek(double beat) {
        origin_ = beat;
        played_ = 0;
    }

    // One block; the output keeps the device's frames.
    std::vector<MidiEvent> block(const std::vector<MidiEvent>& in, std::uint32_t frames, std::size_t room = 512) {
        // One rounding from the frame count, so that whole beats land on whole frames exactly.
        transport.position = origin_ + static_cast<double>(played_) * transport.tempo / (60.0 * transport.sampleRate);
        std::vector<MidiEvent> out(room);
        std::size_t count = 0;
        {
            quorl::test::RealtimeGuard guard;
            count = device_.processNotes(in, out, frames);
            EXPECT_EQ(guard.allocations(), 0u);
            EXPECT_EQ(guard.frees(), 0u);
            EXPECT_EQ(guard.locks(), 0u);
        }
        EXPECT_LE(count, room);
        out.resize(count);
        EXPECT_TRUE(std::is_sorted(out.begin(), out.end(),
                                   [](const MidiEvent& a, const MidiEvent& b) { return a.frame < b.frame; }));
        if (transport.playing) played_ += frames;
        transport.samplePosition += frames;
        return out;
    }

    // Events at absolute frames from now, played in blocks of `blockSize` over `total` frames;
    // the output carries absolute frames too.
    std::vector<MidiEvent> run(std::vector<MidiEvent> in, std::uint64_t total, std::uint32_t blockSize,
                               std::size_t room = 512) {
        std::vector<MidiEvent> all;
        std::size_t next = 0;
        for (std::uint64_t at = 0; at < total; at += blockSize) {
            const auto frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(blockSize, total - at));
            std::vector<MidiEvent> chunk;
            while (next < in.size() && in[next].frame < at + frames) {
                MidiEvent event = in[next++];
                event.frame = static_cast<std::uint32_t>(event.frame - at);
                chunk.push_back(event);
            }
            for (MidiEvent event : block(chunk, frames, room)) {
                event.frame = static_cast<std::uint32_t>(event.frame + at);
                all.push_back(event);
            }
        }
        return all;
    }

    void reset() {
        quorl::test::RealtimeGuard guard;
        device_.reset();
        EXPECT_EQ(guard.allocations(), 0u);
        EXPECT_EQ(guard.frees(), 0u);
        EXPECT_EQ(guard.locks(), 0u);
    }

    instrument::PluginTransport transport;

private:
    Device& device_;
    double origin_ = 0.0;
    std::uint64_t played_ = 0;
};

inline std::vector<MidiEvent> ofKind(const std::vector<MidiEvent>& events, std::uint8_t kind) {
    std::vector<MidiEvent> kept;
    for (const MidiEvent& event : events)
        if (event.kind == kind && (kind != MidiEvent::kNoteOn || event.data2 > 0)) kept.push_back(event);
    return kept;
}

inline std::vector<int> keysOf(const std::vector<MidiEvent>& events) {
    std::vector<int> keys;
    for (const MidiEvent& event : events) keys.push_back(event.data1);
    return keys;
}

inline std::vector<std::uint32_t> framesOf(const std::vector<MidiEvent>& events) {
    std::vector<std::uint32_t> frames;
    for (const MidiEvent& event : events) frames.push_back(event.frame);
    return frames;
}

} // namespace quorl::stock::test
