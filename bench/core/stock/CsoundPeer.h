#pragma once

// csound as the peer of the synthesiser benches: a score of the same notes rendered by a child
// process with no audio output, its processor time (user and system, from the child's rusage)
// less that of the same score without notes, which is csound's start-up and idle. Before the
// rounds the notes are rendered once to a file and read back, so a peer that played silence
// never gives a ratio.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchFigures.h"
#include "tests/core/media/MediaTool.h"

namespace quorl::bench::csound {

// A csound file at 48 kHz, stereo, full scale 1: `options` on the command line part,
// `ksmps` frames a control period, `instruments` and `score` as csound reads them.
inline std::string file(const std::string& options, int ksmps, const std::string& instruments, const std::string& score) {
    return "<CsoundSynthesizer>\n<CsOptions>\n" + options + "\n</CsOptions>\n<CsInstruments>\nsr = 48000\nksmps = " +
           std::to_string(ksmps) + "\nnchnls = 2\n0dbfs = 1\n" + instruments + "</CsInstruments>\n<CsScore>\n" + score +
           "</CsScore>\n</CsoundSynthesizer>\n";
}

// Processor milliseconds (user and system) that this process's waited-for children took so far.
inline double childrenMs() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Processor milliseconds of one csound run of `path`; negative when it could not run or failed.
inline double run(const std::string& path) {
    const double before = childrenMs();
    if (!quorl::testing::runTool({"csound", path})) return -1.0;
    return childrenMs() - before;
}

// The largest magnitude of the 32-bit float samples of a WAV file; negative when the file is
// not one.
inline double wavPeak(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return -1.0;
    bool floats = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        const char* body = bytes.data() + at + 8;
        const std::size_t length = std::min<std::size_t>(size, bytes.size() - at - 8);
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && length >= 16) {
            std::uint16_t format = 0, bits = 0;
            std::memcpy(&format, body, 2);
            std::memcpy(&bits, body + 14, 2);
            floats = (format == 3 || format == 0xFFFE) && bits == 32;
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            if (!floats) return -1.0;
            double peak = 0.0;
            for (std::size_t i = 0; i + 4 <= length; i += 4) {
                float x = 0.0f;
                std::memcpy(&x, body + i, 4);
                if (!std::isfinite(x)) return -1.0;
                peak = std::max(peak, static_cast<double>(std::fabs(x)));
            }
            return peak;
        }
        at += 8 + size + (size & 1u);
    }
    return -1.0;
}

// The three scores of one peer in a private temporary folder, for as long as it lives: the
// notes and the same length without them, both with no output, and the notes for one second
// into a file for the check. `score(seconds, notes)` gives the score part.
class Peer {
public:
    Peer(std::string pattern, int ksmps, const std::string& instruments, double seconds,
         const std::function<std::string(double, bool)>& score)
        : folder_(std::move(pattern)) {
        if (!quorl::testing::haveTool("csound")) {
            folder_.clear();
            reason_ = "csound is not on the path (the csound package): no ratio";
            return;
        }
        if (mkdtemp(folder_.data()) == nullptr) {
            folder_.clear();
            reason_ = "no temporary folder for csound's scores: no ratio";
            return;
        }
        notes_ = folder_ + "/notes.csd";
        empty_ = folder_ + "/empty.csd";
        check_ = folder_ + "/check.csd";
        wav_ = folder_ + "/check.wav";
        std::ofstream(notes_) << file("-n -d -m0", ksmps, instruments, score(seconds, true));
        std::ofstream(empty_) << file("-n -d -m0", ksmps, instruments, score(seconds, false));
        std::ofstream(check_) << file("-d -m0 -W -f -o " + wav_, ksmps, instruments, score(1.0, true));
        if (run(check_) < 0.0) {
            reason_ = "csound failed on the score: no ratio";
        } else if (const double peak = wavPeak(wav_); !(peak > 1e-3)) {
            reason_ = "csound's render of the notes is silent (peak " + std::to_string(peak) + "): no ratio";
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer() { removeFolder(); }

    // Empty when the peer sounds and can run; else the sentence to print instead of a ratio.
    const std::string& reason() const noexcept { return reason_; }

    // One round: the notes' processor milliseconds with the empty score's taken off, into
    // `theirs`; a failed run sets the reason.
    void round(std::vector<double>& theirs) {
        if (!reason_.empty()) return;
        const double withNotes = run(notes_);
        const double idle = run(empty_);
        if (withNotes < 0.0 || idle < 0.0) reason_ = "csound failed in a round: no ratio";
        else theirs.push_back(std::max(withNotes - idle, 1e-3));
    }

    void removeFolder() {
        if (folder_.empty()) return;
        for (const std::string* path : {&notes_, &empty_, &check_, &wav_}) std::remove(path->c_str());
        rmdir(folder_.c_str());
        folder_.clear();
    }

private:
    std::string folder_, notes_, empty_, check_, wav_, reason_;
};

// "median (lowest - highest)" of a round's figures, each turned by `figure`.
inline std::string spread(const std::vector<double>& rounds, const std::function<double(double)>& figure,
                          const char* format = "%.3g") {
    std::vector<double> values;
    for (double r : rounds) values.push_back(figure(r));
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    char text[96];
    char pattern[48];
    std::snprintf(pattern, sizeof pattern, "%s (%s-%s)", format, format, format);
    std::snprintf(text, sizeof text, pattern, percentile(values, 0.5), *low, *high);
    return text;
}

// Ours over theirs: the ratio of the medians, and the lowest and highest of the rounds' own
// ratios, in "median (lowest - highest)".
inline std::string ratioSpread(const std::vector<double>& ourRate, const std::vector<double>& theirRate) {
    std::vector<double> ratios;
    for (std::size_t r = 0; r < std::min(ourRate.size(), theirRate.size()); ++r) ratios.push_back(ourRate[r] / theirRate[r]);
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    char text[96];
    std::snprintf(text, sizeof text, "%.2fx (%.2f-%.2f)", percentile(ourRate, 0.5) / percentile(theirRate, 0.5), *low, *high);
    return text;
}

// Our rate beside csound's on the same notes as the closing table's row: the medians, and as
// its ratio our time over csound's for the same work, which at least `leastTimes` csound's
// rate holds at most 1 / `leastTimes`.
inline void printRateFigure(const std::string& caseName, const std::vector<double>& ourRate,
                            const std::vector<double>& theirRate, const std::string& unit, double leastTimes) {
    const double ours = percentile(ourRate, 0.5), theirs = percentile(theirRate, 0.5);
    char baseline[96];
    std::snprintf(baseline, sizeof baseline, "csound %.4g %s", theirs, unit.c_str());
    printFigure(caseName, {"median", ours, unit, baseline, ours > 0 ? theirs / ours : 0, 1.0 / leastTimes});
}

// A median of the rounds held to at most `most` in its own unit.
inline void printCeilingFigure(const std::string& caseName, const std::string& what, double median,
                               const std::string& unit, double most) {
    printFigure(caseName, {what, median, unit, "", 0, most, true, false});
}

} // namespace quorl::bench::csound
