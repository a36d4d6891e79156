#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorl::testing {

struct ToolRun {
    bool exited = false; // exited normally
    int status = -1;     // its exit status
    std::string out;     // what it wrote to standard output
};

// Runs a program (a path, or a name looked up on PATH) with these arguments, no shell,
// standard input and error on /dev/null, and the environment of this process changed by
// `environment` (an empty value removes the variable). Waits for it and returns its output.
inline ToolRun runCapturing(const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& environment = {}) {
    ToolRun run;
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string key = entry.substr(0, entry.find('='));
        if (environment.count(key) == 0) envText.push_back(entry);
    }
    for (const auto& [key, value] : environment) {
        if (!value.empty()) envText.push_back(key + "=" + value);
    }
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned == 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
            if (got <= 0) break;
            run.out.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(pipeEnds[0]);
    if (spawned != 0) return run;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return run;
    run.exited = WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : -1;
    return run;
}

// "key=value" lines (ffprobe's default writer without section wrappers) as a map; a key
// seen twice keeps its first value.
inline std::map<std::string, std::string> keyValues(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        values.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    return values;
}

// What ffprobe says about the first audio stream and the container of `file`; empty when
// it cannot read the file.
inline std::map<std::string, std::string> probe(const std::filesystem::path& file) {
    const ToolRun run = runCapturing({"ffprobe", "-v", "error", "-select_streams", "a:0", "-count_packets",
                                      "-show_entries",
                                      "stream=codec_name,sample_fmt,sample_rate,channels,duration_ts,duration,"
                                      "bit_rate,nb_read_packets:format=format_name,bit_rate:format_tags=major_brand,"
                                      "encoder",
                                      "-of", "default=noprint_wrappers=1", file.string()});
    if (!run.exited || run.status != 0) return {};
    return keyValues(run.out);
}

// The integrated loudness (LUFS) and the true peak (dB) that ffmpeg's BS.1770 meter reads in
// `file`, from the last frame of its metadata; nothing when ffmpeg cannot read the file.
struct OutsideLoudness {
    double lufs = 0.0;
    double truePeakDb = 0.0;
};
inline std::optional<OutsideLoudness> ebur128(const std::filesystem::path& file) {
    const ToolRun run = runCapturing({"ffmpeg", "-nostats", "-hide_banner", "-loglevel", "error", "-i", file.string(),
                                      "-af", "ebur128=peak=true:metadata=1,ametadata=print:file=-", "-f", "null",
                                      "-"});
    if (!run.exited || run.status != 0) return std::nullopt;
    std::optional<double> lufs;
    std::optional<double> peak;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("lavfi.r128.I=", 0) == 0) lufs = std::strtod(line.c_str() + 13, nullptr);
        if (line.rfind("lavfi.r128.true_peak=", 0) == 0) peak = std::strtod(line.c_str() + 21, nullptr);
    }
    if (!lufs || !peak) return std::nullopt;
    return OutsideLoudness{*lufs, *peak > 0.0 ? 20.0 * std::log10(*peak) : -HUGE_VAL};
}

} // namespace quorl::testing
