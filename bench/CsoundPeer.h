#pragma once

// csound as the peer of the synthesiser benches: a score of the same notes rendered by a child
// process with no audio output, its processor time (user and system, from the child's rusage)
// less that of the same score without notes, which is csound's start-up and idle. Before the
// rounds the notes are rendered once to a file and read back, so a peer that played silence
// never gives a ratio.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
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

extern char** environ;

namespace quorl::bench::csound {

// A csound file at 48 kHz, stereo, full scale 1: `options` on the command line part,
// `ksmps` frames a control period, `instruments` and `score` as csound reads them.
inline std::string file(const std::string& options, int ksmps, const std::string& instruments, const std::string& score) {
    return "<CsoundSynthesizer>\n<CsOptions>\n" + options + "\n</CsOptions>\n<CsInstruments>\nsr = 48000\nksmps = " +
           std::to_string(ksmps) + "\nnchnls = 2\n0dbfs = 1\n" + instruments + "</CsInstruments>\n<CsScore>\n" + score +
           "</CsScore>\n</CsoundSynthesizer>\n";
}

// Processor milliseconds (user and system) of one csound run of `path`; negative when it could
// not run or failed.
inline double run(const std::string& path) {
    const char* argv[] = {"csound", path.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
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

// Whether a program named csound is on the path.
inline bool found() {
    const char* argv[] = {"csound", "--version", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "csound", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status);
}

// The three scores of one peer in a private temporary folder, for as long as it lives: the
// notes and the same length without them, both with no output, and the notes for one second
// into a file for the check. `score(seconds, notes)` gives the score part.
class Peer {
public:
    Peer(std::string pattern, int ksmps, const std::string& instruments, double seconds,
         const std::function<std::string(double, bool)>& score)
        : folder_(std::move(pattern)) {
        if (!found()) {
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

} // namespace quorl::bench::csound
