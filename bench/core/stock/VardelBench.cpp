// "Mavil 2" operator voices on one core at 48 kHz in 128-frame blocks. A tines-like patch (four
// operators, two phase-modulation routes, the 24 dB low pass at 5 kHz) plays 16 held notes for
// 10 s at 1x; beside it, in interleaved rounds, csound (a child process, no audio output)
// renders the same notes for the same time with phasor + tablei + linseg per operator, the same
// two routes and two butlp at the same cutoff, its start-up and idle cost taken off by a run of
// the same score without notes. Both are counted in processor time. Also: the share of the block 16 such voices take at Good and at Best, and
// how many blocks the governor needs to bring 32 heavy voices at Best under 60 % of the block.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bench/core/stock/MavilVoicesBench.h"
#include "core/instrument/MidiEvent.h"
#include "core/realtime/DenormalFlush.h"
#include "core/stock/mavil/Mavil.h"
#include "core/stock/mavil/Tables.h"

namespace {

using namespace quorl;
using namespace quorl::bench::mavilvoices;
using instrument::MidiEvent;
using stock::Mavil;

constexpr std::uint8_t kFirstNote = 41;

std::uint8_t noteOf(int voice) { return static_cast<std::uint8_t>(kFirstNote + 2 * voice); }

// Operators A and C carry, B (ratio 2) modulates A and D (ratio 3) modulates C; "Low Pass 24".
std::unique_ptr<Mavil> tines(double quality) {
    auto device = std::make_unique<Mavil>(Mavil::Edition::Modern);
    set(*device, "quality", quality);
    set(*device, "fx.halo", 0);
    for (const char* op : {"op.b.on", "op.c.on", "op.d.on"}) set(*device, op, 1);
    set(*device, "op.b.ratio", 5);
    set(*device, "op.c.out", 60);
    set(*device, "op.d.ratio", 7);
    set(*device, "pm.a.b", 50);
    set(*device, "pm.c.d", 35);
    set(*device, "f1.type", 1);
    set(*device, "f1.cutoff", 5000);
    return device;
}

// Every operator, the body excited by both, a driven ladder in series with the 24 dB low pass.
std::unique_ptr<Mavil> heavy() {
    auto device = tines(2);
    for (const char* op : {"op.e.on", "op.f.on"}) set(*device, op, 1);
    set(*device, "op.e.wave", 1);
    set(*device, "op.f.wave", 2);
    set(*device, "pm.e.f", 40);
    set(*device, "pm.f.f", 30);
    set(*device, "body.on", 1);
    set(*device, "body.excite", 2);
    set(*device, "f2.type", 6);
    set(*device, "f2.drive", 40);
    return device;
}

std::vector<MidiEvent> chord(int voices) {
    std::vector<MidiEvent> events;
    for (int v = 0; v < voices; ++v) events.push_back({0, MidiEvent::kNoteOn, 0, noteOf(v % 40), 100, 0.0f});
    return events;
}

// Processor milliseconds of `seconds` of held notes, and each block's wall time in microseconds.
double render(Mavil& device, int voices, int seconds, std::vector<double>& blockMicros) {
    return bench::mavilvoices::render(device, chord(voices), seconds * kBlocksPerSecond, blockMicros);
}

// Four operators on phasor, tablei and linseg, in the same two phase-modulation routes, into
// two second-order Butterworth low passes at the patch's cutoff: the 24 dB low pass.
const char* const kInstrument = R"(instr 1
  ifreq = cpsmidinn(p4)
  k1 linseg 0, 0.005, 1, 0.3, 0.7, 1, 0.7
  k2 linseg 0, 0.005, 1, 0.3, 0.7, 1, 0.7
  k3 linseg 0, 0.005, 1, 0.3, 0.7, 1, 0.7
  k4 linseg 0, 0.005, 1, 0.3, 0.7, 1, 0.7
  ap1 phasor ifreq
  ap2 phasor ifreq*2
  ap3 phasor ifreq
  ap4 phasor ifreq*3
  am2 tablei ap2, 1, 1, 0, 1
  am4 tablei ap4, 1, 1, 0, 1
  ac1 tablei ap1 + am2*k2*0.5, 1, 1, 0, 1
  ac3 tablei ap3 + am4*k4*0.25, 1, 1, 0, 1
  aout = (ac1*k1 + ac3*k3*0.6) * 0.1
  alp1 butlp aout, 5000
  alp2 butlp alp1, 5000
  outs alp2, alp2
endin
)";

} // namespace

int main(int argc, char** argv) {
    realtime::DenormalFlush flush;
    const int rounds = std::max(1, int(bench::countArgument(argc, argv, "QUORL_BENCH_ROUNDS", 3)));
    (void)stock::mavil::tables();

    const auto csound =
        csoundPeer("/tmp/quorl-vardel-bench-XXXXXX", kInstrument, "f1 0 8192 10 1\n", [](int v) { return int(noteOf(v)); });
    std::vector<double> ours, theirs, blocks;
    for (int round = 0; round < rounds; ++round) {
        auto device = tines(0);
        ours.push_back(render(*device, kVoices, kSeconds, blocks));
        csound->round(theirs);
    }
    csound->removeFolder();

    // Operator-voices: each voice counted once per operator, as both sides run four.
    printVoicesPerCore(64, "Mavil 2 at 1x: voices per core (4 operators, 2 routes, LP24)", ours,
                       "csound: voices per core (4 x phasor, tablei, linseg, 2 butlp)", *csound, theirs,
                       "operator-voices per core, Mavil 2 over csound", 1.0, "Voices/Mavil 2 tines over csound");
    for (const auto& [quality, name, target] :
         {std::tuple{1.0, "Good", 0.15}, std::tuple{2.0, "Best", 0.30}}) {
        std::vector<double> micros;
        auto device = tines(quality);
        render(*device, kVoices, 3, micros);
        const double us = bench::percentile(micros, 0.5);
        const std::string label = std::string("16 tines voices at ") + name + ": median us per block, share";
        std::printf("%-64s %12.1f %10.3f %7s%.2f\n", label.c_str(), us, us / kBlockUs, "<= ", target);
        bench::csound::printCeilingFigure(std::string("Voices/Mavil 2 16 tines at ") + name, "share of the block, median",
                                   us / kBlockUs, "of the block", target);
    }
    // 32 heavy voices at Best, live: the first block from which the load stays under 60 %.
    std::vector<double> micros;
    auto device = heavy();
    render(*device, 32, 1, micros);
    std::size_t settled = micros.size();
    for (std::size_t i = micros.size(); i-- > 0;) {
        if (micros[i] / kBlockUs >= 0.6) break;
        settled = i;
    }
    std::printf("%-64s %12.3f %10s %10s\n", "32 heavy voices at Best: load of the first block", micros.front() / kBlockUs, "", "");
    std::printf("%-64s %12zu %10.3f %10s\n", "  blocks until the load stays under 0.6, and the load then", settled,
                settled < micros.size() ? micros[settled] / kBlockUs : 0.0, "<= 3");
    bench::csound::printCeilingFigure("Voices/Mavil 2 governor, 32 heavy voices at Best", "blocks until under 0.6",
                               double(settled), "blocks", 3);
    return 0;
}
