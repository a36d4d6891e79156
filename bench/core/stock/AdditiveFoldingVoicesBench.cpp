// The additive instrument Fenra and the folding instrument Tovin on one core at 48 kHz in
// 128-frame blocks, 12 held voices each, beside csound rendering the same notes in the same
// run, in interleaved rounds:
//
// - Fenra, 12 voices of 48 partials, against csound's additive opcode, 12 `adsynt2` of 48
//   partials each with amplitudes interpolated across every control period: partial-samples
//   per second as a ratio (target at least 1.0), the 48 spectrum computations of one block
//   (target at most 50 us) and the whole block as a share of its 2.67 ms period (target at
//   most 15 %).
// - Tovin, 12 voices, held with the gate following the envelope and pinged (the chord struck
//   again every half second), against 12 csound `foscili` into a `tanh` fold and `moogvcf`:
//   voice-samples per second as a ratio (target at least 1.0) and the block's share (at most
//   10 %).
//
// Both sides are timed by processor time (this thread for ours, the child's for csound), so
// other work on a shared machine moves neither; csound's start-up and idle, a run of the same
// score without notes, is taken off (bench/CsoundPeer.h). Outside the timing every pass checks
// that its output sounds. Without csound on PATH, or when it renders silence, no ratio is
// printed.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <span>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "bench/core/stock/CsoundPeer.h"
#include "core/instrument/MidiEvent.h"
#include "core/realtime/DenormalFlush.h"
#include "core/stock/Catalog.h"
#include "core/stock/fenra/Fenra.h"
#include "core/stock/tovin/Tovin.h"

namespace {

using namespace quorl;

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

std::vector<instrument::MidiEvent> chord(std::uint8_t kind) {
    std::vector<instrument::MidiEvent> notes;
    for (int note : kNotes)
        notes.push_back({0, kind, 0, static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(kind == instrument::MidiEvent::kNoteOn ? 100 : 0), 0.0f});
    return notes;
}

// A fresh device set for the 12 notes, none played yet: each round times it from the note-on,
// as csound's score starts from its notes. `sustained`: the envelope at 100 % and, on Tovin,
// the gate following it without the ping; else the defaults (on Tovin, one strike per note and
// a gate falling for as long as the keys are held).
std::unique_ptr<stock::Device> ready(const char* id, bool sustained = true) {
    auto device = stock::makeDevice(id);
    set(*device, "partials", 48);
    set(*device, "voices", 12);
    if (sustained) {
        set(*device, "ping", 0);
        set(*device, "sustain", 100);
    }
    return device;
}

// Processor milliseconds of `blocks` blocks from the chord's note-on in the first, in runs of
// `restrike` blocks (0: one run of held notes), each later run starting with the chord released
// and struck again. Outside the timing, the last block of every run must sound (peak above
// -60 dBFS) and be finite, else the bench stops with a sentence.
double renderMs(stock::Device& device, int blocks, int restrike = 0) {
    std::vector<float> left(kBlock), right(kBlock);
    const std::vector<instrument::MidiEvent> strike = chord(instrument::MidiEvent::kNoteOn);
    std::vector<instrument::MidiEvent> again = chord(instrument::MidiEvent::kNoteOff);
    for (const auto& note : strike) again.push_back(note);
    const int run = restrike > 0 ? restrike : blocks;
    double took = 0.0;
    for (int at = 0; at < blocks; at += run) {
        const double start = bench::cpuMs();
        for (int i = at; i < std::min(blocks, at + run); ++i)
            device.process(i == 0    ? std::span<const instrument::MidiEvent>(strike)
                           : i == at ? std::span<const instrument::MidiEvent>(again)
                                     : std::span<const instrument::MidiEvent>{},
                           left.data(), right.data(), kBlock);
        took += bench::cpuMs() - start;
        float peak = 0.0f;
        for (std::uint32_t i = 0; i < kBlock; ++i) {
            if (!std::isfinite(left[i]) || !std::isfinite(right[i])) peak = -1.0f;
            if (peak >= 0.0f) peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        }
        if (!(peak > 1e-3f)) {
            std::printf("a pass's output is silent or not finite (peak %g): no figure\n", static_cast<double>(peak));
            std::exit(1);
        }
    }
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

// The additive peer: csound's own additive opcode, 48 partials of the note at ratios 1 to 48
// and amplitudes 0.05/n (tables 2 and 3) from a 16384-point sine (table 1), its envelope a
// k-rate ramp that the opcode interpolates across each control period.
const char* kAdditive = R"(instr 1
  kamp linseg 0, 0.01, 1, p3 - 0.01, 1
  asig adsynt2 kamp, p4, 1, 2, 3, 48
  outs asig * 1.15, asig * 0.85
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

std::string additiveScore(double seconds, bool notes) {
    std::string score = "f1 0 16384 10 1\nf2 0 64 -2";
    for (int n = 1; n <= kPartials; ++n) score += " " + std::to_string(n);
    score += "\nf3 0 64 -2";
    for (int n = 1; n <= kPartials; ++n) score += " " + std::to_string(0.05 / n);
    score += "\n";
    if (notes)
        for (int note : kNotes) score += "i1 0 " + std::to_string(seconds) + " " + std::to_string(hz(note)) + "\n";
    return score + "f0 " + std::to_string(seconds) + "\n";
}

std::string foldingScore(double seconds, bool notes) {
    std::string score = "f1 0 16384 10 1\n";
    if (notes)
        for (int v = 0; v < kVoices; ++v)
            score += "i2 0 " + std::to_string(seconds) + " " + std::to_string(hz(kNotes[static_cast<std::size_t>(v)])) + " " +
                     std::to_string((v % 2 == 0 ? -0.12 : 0.12) * (1 + (v / 2) % 3)) + "\n";
    return score + "f0 " + std::to_string(seconds) + "\n";
}

} // namespace

int main(int argc, char** argv) {
    realtime::DenormalFlush flush;
    const int rounds = std::max(1, int(bench::countArgument(argc, argv, "QUORL_BENCH_ROUNDS", 5)));
    const double seconds = 4.0;  // per round and side
    const int blocks = static_cast<int>(seconds * kRate / kBlock);
    const int restrike = static_cast<int>(0.5 * kRate / kBlock);

    const std::string folder = (std::filesystem::temp_directory_path() / "quorl-bench-XXXXXX").string();
    bench::csound::Peer additive(folder, 32, kAdditive, seconds, additiveScore);
    bench::csound::Peer folding(folder, 32, kFolding, seconds, foldingScore);

    std::vector<double> fenraMs, tovinMs, pingedMs, spectrumUs, additiveMs, foldingMs;
    for (int r = 0; r < rounds; ++r) {
        const auto fenra = ready("stock:instrument:fenra");
        fenraMs.push_back(renderMs(*fenra, blocks));
        spectrumUs.push_back(1e3 * spectrumMs(static_cast<const stock::Fenra&>(*fenra), 200));
        additive.round(additiveMs);
        tovinMs.push_back(renderMs(*ready("stock:instrument:tovin"), blocks));
        pingedMs.push_back(renderMs(*ready("stock:instrument:tovin", false), blocks, restrike));
        folding.round(foldingMs);
    }
    additive.removeFolder();
    folding.removeFolder();

    const double frames = seconds * kRate;
    // Samples per second of `count` oscillators from one round's milliseconds.
    const auto rates = [frames](const std::vector<double>& ms, double count) {
        std::vector<double> out;
        for (double m : ms) out.push_back(count * frames / (m / 1e3));
        return out;
    };
    const auto blockUs = [blocks](double ms) { return 1e3 * ms / blocks; };
    const auto share = [blocks](double ms) { return 100.0 * (1e3 * ms / blocks) / kBlockMicroseconds; };
    const auto same = [](double x) { return x; };
    std::printf("%d interleaved rounds of %.0f s per side, medians (lowest-highest); block period %.1f us\n", rounds,
                seconds, kBlockMicroseconds);
    std::printf("%-44s %28s %22s %10s\n", "case", "figure", "ratio", "target");
    const auto line = [](const char* name, const std::string& figure, const std::string& ratio, const char* target) {
        std::printf("%-44s %28s %22s %10s\n", name, figure.c_str(), ratio.c_str(), target);
    };
    line("Fenra 12 voices x 48 partials, us per block", bench::csound::spread(fenraMs, blockUs, "%.1f"), "", "");
    line("  share of the block, %", bench::csound::spread(fenraMs, share, "%.2f"), "", "<= 15");
    line("Fenra spectrum, 48 per block, us", bench::csound::spread(spectrumUs, same, "%.1f"), "", "<= 50");
    const auto median = [](const std::vector<double>& ms, const std::function<double(double)>& figure) {
        std::vector<double> values;
        for (double m : ms) values.push_back(figure(m));
        return bench::percentile(values, 0.5);
    };
    using bench::csound::printCeilingFigure;
    printCeilingFigure("Voices/Fenra 12 x 48", "share of the block", median(fenraMs, share), "%", 15);
    printCeilingFigure("Voices/Fenra spectrum", "48 per block", bench::percentile(spectrumUs, 0.5), "us", 50);
    const std::vector<double> fenraRate = rates(fenraMs, kVoices * kPartials);
    line("Fenra partial-samples per s", bench::csound::spread(fenraRate, same), "", "");
    if (!additive.reason().empty() || additiveMs.size() != fenraMs.size()) {
        line(additive.reason().c_str(), "-", "", "");
    } else {
        const std::vector<double> peerRate = rates(additiveMs, kVoices * kPartials);
        line("csound 12 adsynt2 x 48, partial-samples per s", bench::csound::spread(peerRate, same),
             bench::csound::ratioSpread(fenraRate, peerRate), ">= 1.0x");
        bench::csound::printRateFigure("Voices/Fenra over csound adsynt2", fenraRate, peerRate,
                                       "partial-samples per s", 1.0);
    }
    line("Tovin 12 voices sustained, us per block", bench::csound::spread(tovinMs, blockUs, "%.1f"), "", "");
    line("  share of the block, %", bench::csound::spread(tovinMs, share, "%.2f"), "", "<= 10");
    line("Tovin 12 voices pinged, us per block", bench::csound::spread(pingedMs, blockUs, "%.1f"), "", "");
    line("  share of the block, %", bench::csound::spread(pingedMs, share, "%.2f"), "", "<= 10");
    printCeilingFigure("Voices/Tovin 12 sustained", "share of the block", median(tovinMs, share), "%", 10);
    printCeilingFigure("Voices/Tovin 12 pinged", "share of the block", median(pingedMs, share), "%", 10);
    const std::vector<double> tovinRate = rates(tovinMs, kVoices), pingedRate = rates(pingedMs, kVoices);
    line("Tovin voice-samples per s, sustained", bench::csound::spread(tovinRate, same), "", "");
    line("Tovin voice-samples per s, pinged", bench::csound::spread(pingedRate, same), "", "");
    if (!folding.reason().empty() || foldingMs.size() != tovinMs.size()) {
        line(folding.reason().c_str(), "-", "", "");
    } else {
        const std::vector<double> peerRate = rates(foldingMs, kVoices);
        line("csound 12 foscili, tanh, moogvcf", bench::csound::spread(peerRate, same), "", "");
        line("  Tovin sustained over csound", "", bench::csound::ratioSpread(tovinRate, peerRate), ">= 1.0x");
        line("  Tovin pinged over csound", "", bench::csound::ratioSpread(pingedRate, peerRate), ">= 1.0x");
        bench::csound::printRateFigure("Voices/Tovin sustained over csound", tovinRate, peerRate,
                                       "voice-samples per s", 1.0);
        bench::csound::printRateFigure("Voices/Tovin pinged over csound", pingedRate, peerRate,
                                       "voice-samples per s", 1.0);
    }
    return 0;
}
