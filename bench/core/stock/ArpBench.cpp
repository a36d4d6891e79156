// The arpeggiator's block step with 16 held keys (Up over 4 octaves at "1/32", so steps fall
// inside most blocks), in 128-frame blocks, beside a plain copy of the same 16 events into the
// block's event list, the work the step replaces; and the classic preset list built anew beside
// building a vector of 1,300 key and value pairs.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/instrument/MidiEvent.h"
#include "core/stock/mavil/ClassicPresets.h"
#include "core/stock/mavil/EventList.h"
#include "core/stock/mavil/Mavil.h"

namespace quorl::stock {
// Lets main time the arpeggiator's step by itself, without a whole block being rendered around it,
// and read how many events the device's list then holds.
struct ArpBenchAccess {
    static void step(Mavil& device, std::span<const instrument::MidiEvent> events, std::uint32_t frames) {
        device.arpeggiate(events, frames);
    }
    static std::size_t listed(const Mavil& device) { return device.eventList_.size(); }
};
} // namespace quorl::stock

namespace {

using namespace quorl;
using instrument::MidiEvent;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double, std::micro>(Clock::now() - start).count(); }

// A key with no matching row is skipped silently, so after a parameter is renamed the bench would
// still run, but with that setting at its default.
void set(stock::Device& device, const char* key, double plain) {
    if (const auto* row = device.parameter(key)) device.setPlain(row->index, plain);
}

} // namespace

int main() {
    constexpr int kBlocks = 200000;
    auto device = std::make_unique<stock::Mavil>(stock::Mavil::Edition::Classic);
    set(*device, "arp.on", 1);
    set(*device, "arp.octaves", 4);
    set(*device, "arp.rate", 0);
    std::vector<MidiEvent> held;
    // Even pitches from 40 to 70 (n = 15 gives 40 + 30), all starting on frame 0.
    for (std::uint8_t n = 0; n < 16; ++n) held.push_back({0, MidiEvent::kNoteOn, 0, static_cast<std::uint8_t>(40 + 2 * n), 100, 0.0f});
    std::vector<MidiEvent> controllers;
    // One controller event on each of frames 0 to 15, so the timed blocks carry 16 events but
    // neither press nor release a key.
    for (std::uint8_t n = 0; n < 16; ++n) controllers.push_back({n, MidiEvent::kControlChange, 0, 1, n, 0.0f});
    // Presses the keys once, before the clock starts; no note-off follows, so they stay held
    // through all rounds.
    stock::ArpBenchAccess::step(*device, held, 128);

    std::size_t sink = 0;
    // Starts above any real time, so the first round replaces it; the lowest round is kept as the
    // one least disturbed by other work.
    double arpMicros = 1e300, copyMicros = 1e300;
    for (int round = 0; round < 5; ++round) {
        auto start = Clock::now();
        for (int b = 0; b < kBlocks; ++b) {
            stock::ArpBenchAccess::step(*device, controllers, 128);
            sink += stock::ArpBenchAccess::listed(*device);
        }
        arpMicros = std::min(arpMicros, since(start));
        // Allocated before the clock restarts, so the copy's figure leaves the allocation out.
        auto list = std::make_unique<stock::mavil::EventList>();
        start = Clock::now();
        for (int b = 0; b < kBlocks; ++b) {
            list->clear();
            for (const MidiEvent& e : controllers) list->add(e);
            sink += list->size();
        }
        copyMicros = std::min(copyMicros, since(start));
    }
    std::printf("arp step, 16 held keys, 16 events, 128 frames: %.3f us per block; plain copy %.3f us; ratio %.2f\n",
                arpMicros / kBlocks, copyMicros / kBlocks, arpMicros / copyMicros);

    double presetMs = 1e300, pairsMs = 1e300;
    for (int round = 0; round < 20; ++round) {
        auto start = Clock::now();
        const auto list = stock::mavil::classicPresets();
        sink += list.size();
        presetMs = std::min(presetMs, since(start) / 1000.0);
        start = Clock::now();
        std::vector<std::pair<std::string, double>> pairs;
        // No reserve, so the vector's regrowth is timed too. Both lists are freed at the end of
        // the round, after their times are taken.
        for (int i = 0; i < 1300; ++i) pairs.emplace_back("fx.trailsfeedback", i);
        sink += pairs.size();
        pairsMs = std::min(pairsMs, since(start) / 1000.0);
    }
    std::printf("classicPresets(): %.3f ms (target 5 ms); 1,300 pairs into a vector: %.3f ms; ratio %.2f\n", presetMs,
                pairsMs, presetMs / pairsMs);
    // Using sink here keeps the summed sizes observable; the pairs alone add 20 x 1,300 = 26,000,
    // so a finished run returns 0.
    return sink == 0 ? 1 : 0;
}
