#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorl::testing {

// The rate the decode tests ask the decoders for.
inline constexpr double kRate = 48000.0;

// Moves the current folder for one scope and back.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::filesystem::path& to) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(to);
    }
    ~CurrentFolder() { std::filesystem::current_path(old_); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    std::filesystem::path old_;
};

// True when `name` is an executable in one of the PATH folders.
inline bool haveTool(std::string_view name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string_view folders(path);
    while (!folders.empty()) {
        const auto colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) break;
        folders.remove_prefix(colon + 1);
    }
    return false;
}

// Runs a program found on PATH with these arguments (no shell), its standard streams on
// /dev/null, and waits for it. True when it exited with 0.
inline bool runTool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Writes `seconds` of a test signal with the ffmpeg tool: channel 0 a 1000 Hz sine at
// amplitude 0.5, channel 1 a 500 Hz sine at 0.25, further channels silent. `codec` holds
// the encoder arguments ("-c:a", "pcm_s24le", …); the container follows the extension.
inline bool writeTone(const std::filesystem::path& file, int channels, int rateHz, double seconds,
                      const std::vector<std::string>& codec) {
    std::string expr = "0.5*sin(2*PI*1000*t)";
    if (channels >= 2) expr += "|0.25*sin(2*PI*500*t)";
    for (int c = 2; c < channels; ++c) expr += "|0";
    const char* layouts[] = {"", "mono", "stereo", "2.1", "quad", "5.0", "5.1"};
    std::string source = "aevalsrc=" + expr + ":s=" + std::to_string(rateHz) + ":d=" + std::to_string(seconds);
    if (channels <= 6) source += std::string(":c=") + layouts[channels];
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", source};
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(file.string());
    return runTool(args);
}

} // namespace quorl::testing
