// The note effects' processNotes for a 128-frame block with 64 input events while a pattern
// sounds, as a share of the block's 2.67 ms period at 48 kHz (counter "block_pct", target under
// 0.2 %), beside the processor interface's default pass-through for the same events; and
// Harmel's "notes" message for 2000 notes (off the render thread, target under 10 ms).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/instrument/PluginProcessor.h"
#include "core/stock/notes/Arp.h"
#include "core/stock/notes/Harmel.h"
#include "core/stock/notes/Strum.h"

namespace {

using namespace quorl::stock;
using quorl::instrument::MidiEvent;
using quorl::instrument::PluginProcessor;
using quorl::instrument::PluginTransport;

constexpr std::uint32_t kBlock = 128;
constexpr double kBlockSeconds = kBlock / 48000.0;

void set(Device& device, const std::string& key, double plain) { device.setPlain(device.parameter(key)->index, plain); }

void report(benchmark::State& state, double targetPercent) {
    state.counters["block_pct"] = benchmark::Counter(kBlockSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate |
                                                                                 benchmark::Counter::kInvert);
    if (targetPercent > 0.0) state.counters["target_pct"] = targetPercent;
}

// Per block: 16 keys pressed and 16 released, spread over the block, and 32 controllers.
std::vector<MidiEvent> blockEvents(int lowestKey) {
    std::vector<MidiEvent> events;
    for (std::uint32_t i = 0; i < 64; ++i) {
        MidiEvent event;
        event.frame = i * 2;
        if (i % 4 == 0) {
            event.kind = MidiEvent::kNoteOn;
            event.data1 = static_cast<std::uint8_t>(lowestKey + (i / 4));
            event.data2 = 100;
        } else if (i % 4 == 2) {
            event.kind = MidiEvent::kNoteOff;
            event.data1 = static_cast<std::uint8_t>(lowestKey + (i / 4));
            event.data2 = 0;
        } else {
            event.kind = MidiEvent::kControlChange;
            event.data1 = 1;
            event.data2 = static_cast<std::uint8_t>(i);
        }
        events.push_back(event);
    }
    return events;
}

struct Song {
    PluginTransport transport;
    Song() {
        transport.playing = 1;
        transport.tempo = 120.0;
        transport.sampleRate = 48000.0;
    }
    // Round 64 bars, so that the part always has chords to play.
    void next() {
        transport.position += kBlock * transport.tempo / 60.0 / transport.sampleRate;
        if (transport.position >= 256.0) transport.position -= 256.0;
    }
};

// Runs the device with its pattern set up, one block per iteration.
void runBlocks(benchmark::State& state, PluginProcessor& processor, Song& song, const std::vector<MidiEvent>& in) {
    std::vector<MidiEvent> out(PluginProcessor::kNoteRoom);
    processor.transport = &song.transport;
    for (auto _ : state) {
        benchmark::DoNotOptimize(processor.processNotes(in, out, kBlock));
        benchmark::ClobberMemory();
        song.next();
    }
    report(state, 0.2);
}

class PassThrough : public PluginProcessor {
public:
    Role role() const noexcept override { return Role::NoteEffect; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    void process(std::span<const MidiEvent>, float*, float*, std::uint32_t) noexcept override {}
};

void BM_DefaultPassThrough(benchmark::State& state) {
    PassThrough processor;
    Song song;
    const auto in = blockEvents(72);
    std::vector<MidiEvent> out(PluginProcessor::kNoteRoom);
    for (auto _ : state) {
        benchmark::DoNotOptimize(processor.processNotes(in, out, kBlock));
        benchmark::ClobberMemory();
    }
    report(state, 0.0);
}
BENCHMARK(BM_DefaultPassThrough);

// Eight held keys over four octaves at 1/32 in Up-Down, while 16 more come and go each block.
void BM_ArpBlock(benchmark::State& state) {
    Arp arp;
    set(arp, "mode", 2);
    set(arp, "rate", 7);
    set(arp, "octaves", 4);
    Song song;
    std::vector<MidiEvent> hold;
    for (int key = 48; key < 56; ++key) hold.push_back({0, MidiEvent::kNoteOn, 0, static_cast<std::uint8_t>(key), 90, 0.0f});
    std::vector<MidiEvent> out(PluginProcessor::kNoteRoom);
    arp.transport = &song.transport;
    arp.processNotes(hold, out, kBlock);
    song.next();
    runBlocks(state, arp, song, blockEvents(72));
}
BENCHMARK(BM_ArpBlock);

// Sixteen-note chords strummed 12 ms a string, humanised, so strings sound across blocks.
void BM_StrumBlock(benchmark::State& state) {
    Strum strum;
    Song song;
    runBlocks(state, strum, song, blockEvents(48));
}
BENCHMARK(BM_StrumBlock);

std::string progression(int notes) {
    // I–IV–V–I in C, one chord a bar, as many bars as it takes to hold `notes` notes.
    const int roots[] = {60, 65, 67, 60};
    std::string text = "notes 4|";
    for (int i = 0; i < notes; ++i) {
        const int bar = i / 3;
        const int root = roots[bar % 4];
        const int pitch = root + (i % 3 == 0 ? 0 : i % 3 == 1 ? 4 : 7);
        if (i > 0) text += ';';
        text += std::to_string(bar * 4) + " " + std::to_string(bar * 4 + 4) + " " + std::to_string(pitch) + " 96";
    }
    return text;
}

// Six strummed voices per key and the pad part playing from a reading of 64 bars.
void BM_HarmelBlock(benchmark::State& state) {
    Harmel harmel;
    harmel.message(progression(192));
    set(harmel, "mode", 3);
    set(harmel, "voices", 6);
    set(harmel, "part", 2);
    Song song;
    runBlocks(state, harmel, song, blockEvents(48));
}
BENCHMARK(BM_HarmelBlock);

void BM_HarmelNotesMessage2000(benchmark::State& state) {
    Harmel harmel;
    const std::string text = progression(2000);
    for (auto _ : state) benchmark::DoNotOptimize(harmel.message(text));
    state.counters["target_ms"] = 10.0;
}
BENCHMARK(BM_HarmelNotesMessage2000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
