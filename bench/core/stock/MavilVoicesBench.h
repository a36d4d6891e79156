#pragma once

// What the two Mavil voice benches share: 48 kHz in 128-frame blocks, a device's held notes
// rendered block by block in processor time, and csound as the peer (bench/CsoundPeer.h),
// rendering a score of the same notes.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "bench/core/stock/CsoundPeer.h"
#include "core/instrument/MidiEvent.h"
#include "core/stock/mavil/Mavil.h"

namespace quorl::bench::mavilvoices {

constexpr std::uint32_t kBlock = 128;
constexpr int kSeconds = 10;
constexpr int kVoices = 16;
constexpr int kBlocksPerSecond = 375;  // 48000 / 128
constexpr double kBlockUs = kBlock / 48.0 * 1000.0;  // 2666.7 us

inline void set(stock::Device& device, const char* key, double plain) {
    if (const auto* row = device.parameter(key)) device.setPlain(row->index, plain);
}

// Processor milliseconds of `blocks` blocks with `notes` at the start of the first, and each
// block's wall time in microseconds. Outside the timing, the last block must sound (peak above
// -60 dBFS) and every sample be finite, else the bench stops with a sentence: a figure of
// silence would say nothing. `mustSound` false: a tail timed for its cost may have died away.
inline double render(stock::Mavil& device, const std::vector<instrument::MidiEvent>& notes, int blocks,
                     std::vector<double>& blockMicros, bool mustSound = true) {
    std::vector<float> left(kBlock), right(kBlock);
    const double start = cpuMs();
    for (int block = 0; block < blocks; ++block) {
        const auto t0 = std::chrono::steady_clock::now();
        device.process(block == 0 ? std::span<const instrument::MidiEvent>(notes) : std::span<const instrument::MidiEvent>{},
                       left.data(), right.data(), kBlock);
        blockMicros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        asm volatile("" : : "r"(left.data()) : "memory");
    }
    const double took = cpuMs() - start;
    float peak = 0.0f;
    for (std::uint32_t i = 0; i < kBlock; ++i) {
        if (!std::isfinite(left[i]) || !std::isfinite(right[i])) peak = -1.0f;
        if (peak >= 0.0f) peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    }
    if (peak < 0.0f || (mustSound && !(peak > 1e-3f))) {
        std::printf("the render's last block is silent or not finite (peak %g): no figure\n", static_cast<double>(peak));
        std::exit(1);
    }
    return took;
}

// csound's score of kVoices notes of `noteOf` for `seconds`, without the notes when `notes` is
// false (the same length, so csound's idle is taken off too).
inline std::string csoundNotes(const std::function<int(int)>& noteOf, double seconds, bool notes) {
    std::string score;
    if (notes)
        for (int v = 0; v < kVoices; ++v) score += "i1 0 " + std::to_string(seconds) + " " + std::to_string(noteOf(v)) + "\n";
    return score + "f0 " + std::to_string(seconds) + "\n";
}

// The tables `tables` start the score with, then the notes: the peer for `instrument`, 16 frames
// a control period.
inline std::unique_ptr<csound::Peer> csoundPeer(const char* pattern, const std::string& instrument,
                                                const std::string& tables, const std::function<int(int)>& noteOf) {
    return std::make_unique<csound::Peer>(pattern, 16, instrument, kSeconds, [=](double seconds, bool notes) {
        return tables + csoundNotes(noteOf, seconds, notes);
    });
}

// The voices-per-core lines, each the median of the rounds and their range: ours, csound's
// when it ran and sounded (else why not), and ours over csound's beside its target of at least
// `leastTimes`, in a case column `width` wide, with that ratio's row for the closing table as
// `figureCase`. Returns our median.
inline double printVoicesPerCore(int width, const char* ourCase, const std::vector<double>& ours,
                                 const char* csoundCase, const csound::Peer& peer, const std::vector<double>& theirs,
                                 const char* ratioCase, double leastTimes, const char* figureCase) {
    const double voiceSeconds = static_cast<double>(kVoices * kSeconds);
    const auto perCore = [voiceSeconds](double ms) { return voiceSeconds / (ms / 1e3); };
    std::vector<double> ourRate, theirRate;
    for (double ms : ours) ourRate.push_back(perCore(ms));
    for (double ms : theirs) theirRate.push_back(perCore(ms));
    std::printf("%zu interleaved rounds, medians (lowest-highest)\n", ours.size());
    std::printf("%-*s %24s %22s %10s\n", width, "case", "figure", "ratio", "target");
    std::printf("%-*s %24s %22s %10s\n", width, ourCase, csound::spread(ourRate, [](double x) { return x; }, "%.1f").c_str(),
                "", "");
    if (!peer.reason().empty() || theirs.size() != ours.size()) {
        std::printf("%-*s %24s\n", width, peer.reason().c_str(), "-");
    } else {
        std::printf("%-*s %24s %22s %10s\n", width, csoundCase,
                    csound::spread(theirRate, [](double x) { return x; }, "%.1f").c_str(), "", "");
        const std::string target = ">= " + std::to_string(leastTimes).substr(0, 3);
        std::printf("%-*s %24s %22s %10s\n", width, ratioCase, "", csound::ratioSpread(ourRate, theirRate).c_str(),
                    target.c_str());
        csound::printRateFigure(figureCase, ourRate, theirRate, "voices per core", leastTimes);
    }
    return percentile(ourRate, 0.5);
}

} // namespace quorl::bench::mavilvoices
