// "Mavil Classic" voices on one core at 48 kHz in 128-frame blocks. A patch of two oscillators
// with four unison copies each, the 24 dB low-pass and its three envelopes plays 16 held notes
// for 10 s; beside it, in interleaved rounds, csound (a child process, no audio output) renders
// the same 16 notes for the same 10 s with eight vco2 oscillators, a moogladder and madsr
// envelopes per note, its start-up and idle cost taken off by a run of the same score without
// notes. Both are counted in processor time, so a busy machine moves both alike. Also: the
// share of a block that 16 such voices take, a held Pluck tail's 30th second against its first,
// and the wavetables built by the inverse FFT against the direct harmonic sum.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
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

std::uint8_t noteOf(int voice) { return static_cast<std::uint8_t>(kFirstNote + 3 * voice); }

// The measured patch: A and B on (B 7 cents up, as the default), four copies each with the
// default 18-cent detune, "Low Pass 24", the default envelopes, no halo and no drift.
std::unique_ptr<Mavil> patch(double engine) {
    auto device = std::make_unique<Mavil>(Mavil::Edition::Classic);
    set(*device, "a.engine", engine);
    set(*device, "b.on", engine == 0.0 ? 1.0 : 0.0);
    set(*device, "a.unison", engine == 0.0 ? 4.0 : 1.0);
    set(*device, "b.unison", 4);
    set(*device, "filter", 1);
    set(*device, "fx.halo", 0);
    set(*device, "drift", 0);
    return device;
}

std::vector<MidiEvent> chord() {
    std::vector<MidiEvent> events;
    for (int v = 0; v < kVoices; ++v) events.push_back({0, MidiEvent::kNoteOn, 0, noteOf(v), 100, 0.0f});
    return events;
}

// Processor milliseconds of 10 s of 16 held notes, and each block's wall time in microseconds.
double renderOurs(std::vector<double>& blockMicros) {
    auto device = patch(0.0);
    return render(*device, chord(), kSeconds * kBlocksPerSecond, blockMicros);
}

// Eight detuned vco2 into a moogladder, with madsr envelopes for the amplitude and the cutoff.
const char* const kInstrument = R"(instr 1
  ifreq = cpsmidinn(p4)
  aenv madsr 0.004, 0.3, 0.8, 0.35
  kfenv madsr 0.002, 0.45, 0.25, 0.4
  kmenv madsr 0.001, 0.25, 0, 0.25
  a1 vco2 0.2, ifreq*cent(-18)
  a2 vco2 0.2, ifreq*cent(-6)
  a3 vco2 0.2, ifreq*cent(6)
  a4 vco2 0.2, ifreq*cent(18)
  a5 vco2 0.2, ifreq*cent(-11)
  a6 vco2 0.2, ifreq*cent(1)
  a7 vco2 0.2, ifreq*cent(13)
  a8 vco2 0.2, ifreq*cent(25)
  kcut limit 6500 * 2^(kfenv*1.4 + kmenv*0), 20, 20000
  afl moogladder a1+a2+a3+a4+a5+a6+a7+a8, kcut, 0.18
  outs afl*aenv*0.25, afl*aenv*0.25
endin
)";

// Median block time (us) of 16 held Pluck notes in their first second and their 30th.
std::pair<double, double> pluckTail() {
    auto device = patch(3.0);
    std::vector<double> blocks;
    render(*device, chord(), 30 * kBlocksPerSecond, blocks, false);
    const std::vector<double> first(blocks.begin(), blocks.begin() + kBlocksPerSecond);
    const std::vector<double> last(blocks.end() - kBlocksPerSecond, blocks.end());
    return {bench::percentile(first, 0.5), bench::percentile(last, 0.5)};
}

double buildMs(stock::mavil::TableBuild method) {
    const double start = bench::cpuMs();
    const stock::mavil::Tables t = stock::mavil::buildTables(method);
    asm volatile("" : : "r"(t.analog.data()) : "memory");
    return bench::cpuMs() - start;
}

} // namespace

int main(int argc, char** argv) {
    realtime::DenormalFlush flush;
    const int rounds = std::max(1, int(bench::countArgument(argc, argv, "QUORL_BENCH_ROUNDS", 3)));
    (void)stock::mavil::tables();

    const auto csound = csoundPeer("/tmp/quorl-classic-bench-XXXXXX", kInstrument, "", [](int v) { return int(noteOf(v)); });
    std::vector<double> ours, theirs, blocks;
    for (int round = 0; round < rounds; ++round) {
        ours.push_back(renderOurs(blocks));
        csound->round(theirs);
    }
    csound->removeFolder();

    printVoicesPerCore(60, "Mavil Classic: voices per core (2 osc x 4 unison, LP24)", ours,
                       "csound: voices per core (8 vco2, moogladder, madsr)", *csound, theirs,
                       "voices per core, Mavil Classic over csound", 2.5, "Voices/Mavil Classic over csound");
    const double blockUs = bench::percentile(blocks, 0.5);
    std::printf("%-60s %12.1f %10.3f %10s\n", "16 voices: median us per 128-frame block, share of the block", blockUs,
                blockUs / kBlockUs, "<= 0.10");
    bench::csound::printCeilingFigure("Voices/Mavil Classic 16 voices", "share of the block, median", blockUs / kBlockUs,
                               "of the block", 0.10);

    const auto [first, last] = pluckTail();
    std::printf("%-60s %12.1f %10s %10s\n", "16 held Pluck notes: median us per block, first second", first, "", "");
    std::printf("%-60s %12.1f %10.2f %10s\n", "16 held Pluck notes: 30th second, over the first", last, last / first, "<= 1.2");
    char firstSecond[64];
    std::snprintf(firstSecond, sizeof firstSecond, "first second %.1f us", first);
    bench::printFigure("Voices/Mavil Classic Pluck tail", {"30th second, median", last, "us per block", firstSecond,
                                                           first > 0 ? last / first : 0, 1.2});

    std::vector<double> transform, recurrence;
    for (int round = 0; round < rounds; ++round) {
        transform.push_back(buildMs(stock::mavil::TableBuild::Transform));
        recurrence.push_back(buildMs(stock::mavil::TableBuild::Recurrence));
    }
    const double fast = bench::percentile(transform, 0.5), slow = bench::percentile(recurrence, 0.5);
    std::printf("%-60s %12.1f %10s %10s\n", "wavetables by the direct harmonic sum: ms", slow, "", "");
    std::printf("%-60s %12.1f %10.3f %10s\n", "wavetables by the inverse FFT: ms, over the direct sum", fast, fast / slow, "<= 0.2");
    char direct[64];
    std::snprintf(direct, sizeof direct, "direct harmonic sum %.1f ms", slow);
    bench::printFigure("Voices/Mavil Classic wavetables", {"inverse FFT", fast, "ms", direct, slow > 0 ? fast / slow : 0, 0.2});
    return 0;
}
