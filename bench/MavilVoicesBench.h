#pragma once

// What the two Mavil voice benches share: 48 kHz in 128-frame blocks, a device's held notes
// rendered block by block in processor time, and csound as the peer, rendering a score of the
// same notes in a child process (no audio output) beside the same score without notes, whose
// cost is taken off as csound's start-up and idle.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchFigures.h"
#include "core/instrument/MidiEvent.h"
#include "core/stock/mavil/Mavil.h"

extern char** environ;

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
// block's wall time in microseconds.
inline double render(stock::Mavil& device, const std::vector<instrument::MidiEvent>& notes, int blocks,
                     std::vector<double>& blockMicros) {
    std::vector<float> left(kBlock), right(kBlock);
    const double start = cpuMs();
    for (int block = 0; block < blocks; ++block) {
        const auto t0 = std::chrono::steady_clock::now();
        device.process(block == 0 ? std::span<const instrument::MidiEvent>(notes) : std::span<const instrument::MidiEvent>{},
                       left.data(), right.data(), kBlock);
        blockMicros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        asm volatile("" : : "r"(left.data()) : "memory");
    }
    return cpuMs() - start;
}

// A csound file at 48 kHz, 16 frames a control period, stereo: `instrument` is instr 1, the
// score starts with `tables` and, with notes, holds kVoices notes of `noteOf` for kSeconds.
inline std::string csoundScore(const std::string& instrument, const std::string& tables, bool withNotes,
                               const std::function<int(int)>& noteOf) {
    std::string csd = R"(<CsoundSynthesizer>
<CsOptions>
-n -d -m0
</CsOptions>
<CsInstruments>
sr = 48000
ksmps = 16
nchnls = 2
0dbfs = 1
)" + instrument + R"(</CsInstruments>
<CsScore>
)" + tables;
    if (withNotes)
        for (int v = 0; v < kVoices; ++v) csd += "i1 0 " + std::to_string(kSeconds) + " " + std::to_string(noteOf(v)) + "\n";
    csd += "f0 " + std::to_string(kSeconds) + "\n</CsScore>\n</CsoundSynthesizer>\n";
    return csd;
}

// Processor milliseconds (user and system) of one csound child; negative when it could not run.
inline double runCsound(const std::string& path) {
    const char* argv[] = {"csound", path.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "csound", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1.0;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The two scores in a private temporary folder, for as long as it lives.
class CsoundPeer {
public:
    // `pattern` names the folder, ending in XXXXXX; `instrument`, `tables` and `noteOf` as
    // csoundScore takes them.
    CsoundPeer(std::string pattern, const std::string& instrument, const std::string& tables,
               const std::function<int(int)>& noteOf)
        : folder_(std::move(pattern)) {
        if (mkdtemp(folder_.data()) == nullptr) {
            std::perror("mkdtemp");
            folder_.clear();
            return;
        }
        full_ = folder_ + "/notes.csd";
        empty_ = folder_ + "/empty.csd";
        std::ofstream(full_) << csoundScore(instrument, tables, true, noteOf);
        std::ofstream(empty_) << csoundScore(instrument, tables, false, noteOf);
    }
    CsoundPeer(const CsoundPeer&) = delete;
    CsoundPeer& operator=(const CsoundPeer&) = delete;
    ~CsoundPeer() { removeFolder(); }

    bool ready() const { return !folder_.empty(); }

    // One round: the notes' processor milliseconds with the empty score's taken off, into
    // `theirs`; nothing when csound could not run.
    void round(std::vector<double>& theirs) const {
        const double withNotes = runCsound(full_);
        const double idle = runCsound(empty_);
        if (withNotes >= 0.0 && idle >= 0.0) theirs.push_back(withNotes - idle);
    }

    void removeFolder() {
        if (folder_.empty()) return;
        std::remove(full_.c_str());
        std::remove(empty_.c_str());
        rmdir(folder_.c_str());
        folder_.clear();
    }

private:
    std::string folder_, full_, empty_;
};

// The voices-per-core lines: ours, csound's when it ran, and ours over csound's beside
// `target`, in a case column `width` wide.
inline double printVoicesPerCore(int width, const char* ourCase, const std::vector<double>& ours,
                                 const char* csoundCase, const std::vector<double>& theirs, const char* ratioCase,
                                 const char* target) {
    const double voiceSeconds = static_cast<double>(kVoices * kSeconds);
    const double ourVoices = voiceSeconds / (percentile(ours, 0.5) / 1e3);
    std::printf("%-*s %12s %10s %10s\n", width, "case", "figure", "ratio", "target");
    std::printf("%-*s %12.1f %10s %10s\n", width, ourCase, ourVoices, "", "");
    if (theirs.empty()) {
        std::printf("%-*s %12s\n", width, "csound: not run (install the csound package)", "-");
    } else {
        const double csoundVoices = voiceSeconds / (percentile(theirs, 0.5) / 1e3);
        std::printf("%-*s %12.1f %10s %10s\n", width, csoundCase, csoundVoices, "", "");
        std::printf("%-*s %12s %10.2f %10s\n", width, ratioCase, "", ourVoices / csoundVoices, target);
    }
    return ourVoices;
}

} // namespace quorl::bench::mavilvoices
