// The additive instrument Fenra and the folding instrument Tovin on one core at 48 kHz in
// 128-frame blocks, 12 held voices each, beside csound rendering the same notes in the same
// run, in interleaved rounds:
//
// - Fenra, 12 voices of 48 partials, against 576 csound `oscili` with interpolated a-rate
//   amplitudes: partial-samples per second as a ratio (target at least 1.0), the 48 spectrum
//   computations of one block (target at most 50 us) and the whole block as a share of its
//   2.67 ms period (target at most 15 %).
// - Tovin, 12 voices, against 12 csound `foscili` into a `tanh` fold and `moogvcf`: voice-
//   samples per second as a ratio (target at least 0.5) and the block's share (at most 10 %).
//
// Both sides are timed by processor time (this thread for ours, the child's for csound), so
// other work on a shared machine moves neither. csound's start-up is measured with a score of
// a few milliseconds and taken off. Without csound on PATH the peers are skipped.

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "core/instrument/MidiEvent.h"
#include "core/platform/DenormalFlush.h"
#include "core/stock/Catalog.h"
#include "core/stock/fenra/Fenra.h"
#include "core/stock/tovin/Tovin.h"
#include "tests/core/platform/MediaTool.h"

namespace {

using namespace quorl;
namespace fs = std::filesystem;

constexpr std::uint32_t kBlock = 128;
constexpr double kRate = 48000.0;
constexpr double kBlockMicroseconds = 1e6 * kBlock / kRate;
constexpr int kVoices = 12;
constexpr int kPartials = 48;
// 12 notes from E2 to D4: the 48th partial of the highest stays below the band limit, so every
// partial of every voice sounds.
constexpr std::array<int, kVoices> kNotes{40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62};

double hz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

void set(stock::Device& device, const char* key, double plain) {
    if (const auto* row = device.parameter(key)) device.setPlain(row->index, plain);
}

// A device holding the 12 notes, past their attack. `sustained`: the envelope at 100 % and,
// on Tovin, the gate following it without the ping; else the defaults (on Tovin, one strike per
// note and a gate falling for as long as the keys are held).
std::unique_ptr<stock::Device> holding(const char* id, bool sustained = true) {
    auto device = stock::makeDevice(id);
    set(*device, "partials", 48);
    set(*device, "voices", 12);
    if (sustained) {
        set(*device, "ping", 0);
        set(*device, "sustain", 100);
    }
    std::vector<instrument::MidiEvent> notes;
    for (int note : kNotes)
        notes.push_back({0, instrument::MidiEvent::kNoteOn, 0, static_cast<std::uint8_t>(note), 100, 0.0f});
    std::vector<float> left(kBlock), right(kBlock);
    device->process(notes, left.data(), right.data(), kBlock);
    for (int i = 0; i < 400; ++i) device->process({}, left.data(), right.data(), kBlock);
    return device;
}

// Processor milliseconds of `blocks` blocks.
double renderMs(stock::Device& device, int blocks) {
    std::vector<float> left(kBlock), right(kBlock);
    const double start = bench::cpuMs();
    for (int i = 0; i < blocks; ++i) device.process({}, left.data(), right.data(), kBlock);
    const double took = bench::cpuMs() - start;
    asm volatile("" : : "r"(left.data()), "r"(right.data()) : "memory");
    return took;
}

// Processor milliseconds of the 48 spectrum computations of one block, averaged over `blocks`.
double spectrumMs(const stock::Fenra& fenra, int blocks) {
    std::array<double, kPartials> ratios{}, amplitudes{};
    double sink = 0.0;
    const double start = bench::cpuMs();
    for (int b = 0; b < blocks; ++b)
        for (int sub = 0; sub < 4; ++sub)
            for (int v = 0; v < kVoices; ++v) {
                fenra.spectrum(fenra.voice(v), 0.25 + 0.001 * sub, ratios.data(), amplitudes.data());
                sink += amplitudes[static_cast<std::size_t>(sub)];
            }
    const double took = bench::cpuMs() - start;
    asm volatile("" : : "r"(&sink) : "memory");
    return took / blocks;
}

double childCpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// A csound file rendering `instrument` with `score` lines for `seconds`, written into `folder`.
fs::path writeCsd(const fs::path& folder, const std::string& name, const std::string& instrument,
                  const std::vector<std::string>& score) {
    const fs::path file = folder / (name + ".csd");
    std::ofstream out(file);
    out << "<CsoundSynthesizer>\n<CsOptions>\n-n -d -m0\n</CsOptions>\n<CsInstruments>\n"
        << "sr = 48000\nksmps = 32\nnchnls = 2\n0dbfs = 1\n"
        << instrument << "</CsInstruments>\n<CsScore>\n";
    for (const auto& line : score) out << line << "\n";
    out << "</CsScore>\n</CsoundSynthesizer>\n";
    return file;
}

// The additive peer: one instrument per partial, its amplitude an a-rate ramp (interpolated
// every sample) into `oscili`, weighted to the two sides as our partials are.
const char* kAdditive = R"(instr 1
  aamp linseg 0, 0.01, p6, p3 - 0.01, p6
  a1 oscili aamp, p4 * p5
  outs a1 * p7, a1 * (2 - p7)
endin
)";

// The folding peer: FM into a tanh fold into the Moog ladder, per voice.
const char* kFolding = R"(instr 2
  kenv linseg 0, 0.003, 1, p3 - 0.003, 1
  a1 foscili 0.5, p4, 1, 2, 1.2
  afold = tanh(a1 * 4)
  aout moogvcf afold, 100 + 14000 * kenv, 0.2
  outs aout * (1 - p5), aout * (1 + p5)
endin
)";

std::vector<std::string> additiveScore(double seconds) {
    std::vector<std::string> lines;
    for (int note : kNotes)
        for (int n = 1; n <= kPartials; ++n)
            lines.push_back("i1 0 " + std::to_string(seconds) + " " + std::to_string(hz(note)) + " " + std::to_string(n) +
                            " " + std::to_string(0.05 / n) + " " + (n % 2 == 1 ? "1.15" : "0.85"));
    return lines;
}

std::vector<std::string> foldingScore(double seconds) {
    std::vector<std::string> lines;
    for (int v = 0; v < kVoices; ++v)
        lines.push_back("i2 0 " + std::to_string(seconds) + " " + std::to_string(hz(kNotes[static_cast<std::size_t>(v)])) +
                        " " + std::to_string((v % 2 == 0 ? -0.12 : 0.12) * (1 + (v / 2) % 3)));
    return lines;
}

// Processor milliseconds csound takes for one file, or a negative number when it failed.
double csoundMs(const fs::path& file) {
    const double before = childCpuMs();
    if (!quorl::testing::runTool({"csound", file.string()})) return -1.0;
    return childCpuMs() - before;
}

double median(std::vector<double> v) { return bench::percentile(std::move(v), 0.5); }

} // namespace

int main(int argc, char** argv) {
    platform::DenormalFlush flush;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const double seconds = 4.0;  // per round and side
    const int blocks = static_cast<int>(seconds * kRate / kBlock);

    std::string pattern = (fs::temp_directory_path() / "quorl-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const fs::path folder = pattern;
    const bool peer = quorl::testing::haveTool("csound");
    fs::path additive, additiveStart, folding, foldingStart;
    if (peer) {
        additive = writeCsd(folder, "additive", kAdditive, additiveScore(seconds));
        additiveStart = writeCsd(folder, "additive-start", kAdditive, additiveScore(0.01));
        folding = writeCsd(folder, "folding", kFolding, foldingScore(seconds));
        foldingStart = writeCsd(folder, "folding-start", kFolding, foldingScore(0.01));
    } else {
        std::printf("csound is not installed: the peers are skipped\n");
    }

    auto fenra = holding("stock:instrument:fenra");
    auto tovin = holding("stock:instrument:tovin");
    auto pinged = holding("stock:instrument:tovin", false);
    std::vector<double> fenraMs, tovinMs, pingedMs, spectrumUs, additiveMs, foldingMs;
    for (int r = 0; r < rounds; ++r) {
        fenraMs.push_back(renderMs(*fenra, blocks));
        spectrumUs.push_back(1e3 * spectrumMs(static_cast<const stock::Fenra&>(*fenra), 200));
        tovinMs.push_back(renderMs(*tovin, blocks));
        pingedMs.push_back(renderMs(*pinged, blocks));
        if (peer) {
            const double a = csoundMs(additive), a0 = csoundMs(additiveStart);
            const double f = csoundMs(folding), f0 = csoundMs(foldingStart);
            if (a > 0 && a0 >= 0) additiveMs.push_back(std::max(a - a0, 1e-3));
            if (f > 0 && f0 >= 0) foldingMs.push_back(std::max(f - f0, 1e-3));
        }
    }
    fs::remove_all(folder);

    const double frames = seconds * kRate;
    const double fenraBlockUs = 1e3 * median(fenraMs) / blocks;
    const double tovinBlockUs = 1e3 * median(tovinMs) / blocks;
    const double fenraRate = kVoices * kPartials * frames / (median(fenraMs) / 1e3);
    const double tovinRate = kVoices * frames / (median(tovinMs) / 1e3);
    const double pingedBlockUs = 1e3 * median(pingedMs) / blocks;
    const double pingedRate = kVoices * frames / (median(pingedMs) / 1e3);
    std::printf("%d rounds of %.0f s per side, medians; block period %.1f us\n", rounds, seconds, kBlockMicroseconds);
    std::printf("%-48s %12s %10s %10s\n", "case", "figure", "ratio", "target");
    std::printf("%-48s %9.1f us %9.2f%% %9s\n", "Fenra 12 voices x 48 partials, one block", fenraBlockUs,
                100.0 * fenraBlockUs / kBlockMicroseconds, "<= 15%");
    std::printf("%-48s %9.1f us %10s %10s\n", "Fenra spectrum, 48 per block", median(spectrumUs), "", "<= 50 us");
    std::printf("%-48s %9.3g /s %10s\n", "Fenra partial-samples", fenraRate, "");
    if (!additiveMs.empty()) {
        const double peerRate = kVoices * kPartials * frames / (median(additiveMs) / 1e3);
        std::printf("%-48s %9.3g /s %9.2fx %10s\n", "csound 576 oscili, a-rate amplitudes", peerRate, fenraRate / peerRate,
                    ">= 1.0x");
    }
    std::printf("%-48s %9.1f us %9.2f%% %9s\n", "Tovin 12 voices sustained, one block", tovinBlockUs,
                100.0 * tovinBlockUs / kBlockMicroseconds, "<= 10%");
    std::printf("%-48s %9.1f us %9.2f%% %9s\n", "Tovin 12 voices pinged, one block", pingedBlockUs,
                100.0 * pingedBlockUs / kBlockMicroseconds, "<= 10%");
    std::printf("%-48s %9.3g /s %10s\n", "Tovin voice-samples sustained", tovinRate, "");
    std::printf("%-48s %9.3g /s %10s\n", "Tovin voice-samples pinged", pingedRate, "");
    if (!foldingMs.empty()) {
        const double peerRate = kVoices * frames / (median(foldingMs) / 1e3);
        std::printf("%-48s %9.3g /s %10s\n", "csound 12 foscili, tanh, moogvcf", peerRate, "");
        std::printf("%-48s %21.2fx %10s\n", "  Tovin sustained / csound", tovinRate / peerRate, ">= 0.5x");
        std::printf("%-48s %21.2fx %10s\n", "  Tovin pinged / csound", pingedRate / peerRate, ">= 0.5x");
    }
    return 0;
}
