#pragma once

// Synthetic test signals and the outside analysis programs, shared by the stretch and
// pitch tests and benchmarks. Every signal is deterministic.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/core/media/MediaTool.h"

namespace quorl::testing {

inline constexpr double twoPi = 2.0 * std::numbers::pi;

inline std::vector<float> sine(double hz, double seconds, double rate = 48000.0, double amplitude = 0.5) {
    std::vector<float> x(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(amplitude * std::sin(twoPi * hz * i / rate));
    return x;
}

// A tone whose pitch follows `noteOf(seconds)` (a fractional note number), with the given
// number of harmonics falling off as 1/h: a sung-like signal when harmonics > 1.
template <class NoteOf>
std::vector<float> tone(NoteOf noteOf, double seconds, int harmonics = 1, double rate = 48000.0,
                        double amplitude = 0.5) {
    std::vector<float> x(static_cast<std::size_t>(seconds * rate));
    double phase = 0.0;
    double norm = 0.0;
    for (int h = 1; h <= harmonics; ++h) norm += 1.0 / h;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double hz = 440.0 * std::pow(2.0, (noteOf(i / rate) - 69.0) / 12.0);
        phase += twoPi * hz / rate;
        double v = 0.0;
        for (int h = 1; h <= harmonics; ++h) v += std::sin(h * phase) / h;
        x[i] = static_cast<float>(amplitude * v / norm);
    }
    return x;
}

// Decaying noise-free clicks (a 1.5 kHz burst of 5 ms) every `interval` seconds from `first`.
inline std::vector<float> clicks(double interval, double seconds, double first = 0.0, double rate = 48000.0) {
    std::vector<float> x(static_cast<std::size_t>(seconds * rate), 0.0f);
    for (double t = first; t < seconds; t += interval) {
        const auto at = static_cast<std::size_t>(std::llround(t * rate));
        for (std::size_t i = 0; i < static_cast<std::size_t>(0.005 * rate) && at + i < x.size(); ++i) {
            x[at + i] = static_cast<float>(0.8 * std::exp(-double(i) / (0.001 * rate)) * std::sin(twoPi * 1500.0 * i / rate));
        }
    }
    return x;
}

// A drum pattern at `bpm`: a hat on every eighth, a kick (a falling 150-to-50 Hz sine) on
// beats 1 and 3, a noise snare on beats 2 and 4. Seeded, so always the same.
inline std::vector<float> drums(double bpm, double seconds, double rate = 48000.0) {
    std::vector<float> x(static_cast<std::size_t>(seconds * rate), 0.0f);
    std::uint32_t seed = 11;
    const auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    };
    const double eighth = 30.0 / bpm;
    int step = 0;
    for (double t = 0.0; t < seconds; t += eighth, ++step) {
        const auto at = static_cast<std::size_t>(std::llround(t * rate));
        const bool kick = step % 4 == 0, snare = step % 4 == 2;
        for (std::size_t i = 0; i < static_cast<std::size_t>(0.2 * rate) && at + i < x.size(); ++i) {
            const double u = double(i) / rate;
            double v = 0.15 * std::exp(-u / 0.01) * noise();
            if (kick) v += 0.7 * std::exp(-u / 0.04) * std::sin(twoPi * (50.0 * u + 2.0 * (1.0 - std::exp(-u / 0.02))));
            if (snare) v += 0.4 * std::exp(-u / 0.03) * noise();
            x[at + i] += static_cast<float>(v);
        }
    }
    return x;
}

// Writes 16-bit PCM WAV (what every outside program reads), one or two channels.
inline bool writeWav16(const std::filesystem::path& file, const std::vector<float>& left,
                       const std::vector<float>* right, int rate) {
    std::ofstream out(file, std::ios::binary);
    const std::uint16_t channels = right ? 2 : 1;
    const auto frames = static_cast<std::uint32_t>(left.size());
    const std::uint32_t data = frames * channels * 2;
    const auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    put32(36 + data);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(channels);
    put32(static_cast<std::uint32_t>(rate));
    put32(static_cast<std::uint32_t>(rate) * channels * 2);
    put16(static_cast<std::uint16_t>(channels * 2));
    put16(16);
    out.write("data", 4);
    put32(data);
    const auto sample = [](float v) {
        const double c = std::fmax(-1.0, std::fmin(1.0, static_cast<double>(v)));
        return static_cast<std::int16_t>(std::lround(c * 32767.0));
    };
    for (std::uint32_t i = 0; i < frames; ++i) {
        const std::int16_t l = sample(left[i]);
        out.write(reinterpret_cast<const char*>(&l), 2);
        if (right) {
            const std::int16_t r = sample((*right)[i]);
            out.write(reinterpret_cast<const char*>(&r), 2);
        }
    }
    return static_cast<bool>(out);
}

// Runs a program found on PATH (no shell) and returns what it wrote to its standard
// output; `ok` is false when it could not run or exited with another status than 0.
inline std::string captureTool(const std::vector<std::string>& args, bool& ok) {
    ok = false;
    char pattern[] = "/tmp/quorl-tool-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0) return {};
    ::close(fd);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, pattern, O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned == 0 && ::waitpid(pid, &status, 0) == pid) ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::ifstream in(pattern);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove(pattern);
    return text.str();
}

// The second column of every line of "time value" output, as aubiopitch and aubiotrack
// print it (aubiotrack prints one column: then that column).
inline std::vector<double> columnOf(const std::string& text, int column) {
    std::vector<double> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        double a = 0.0, b = 0.0;
        if (!(fields >> a)) continue;
        if (column == 0) {
            values.push_back(a);
        } else if (fields >> b) {
            values.push_back(b);
        }
    }
    return values;
}

// A private temporary folder, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorl-stretch-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace quorl::testing
