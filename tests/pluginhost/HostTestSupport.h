#pragma once

// Running the plug-in host program from a test: a program run with its output in files, and a
// hosting process started by hand (a socket pair on descriptor 3, a memory file on 4) for what
// the studio's proxy never sends.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/platform/plugins/remote/RemoteProtocol.h"

extern char** environ;

namespace quorl::pluginhost::test {

namespace remote = platform::remote;

// A private temporary folder, removed with what it holds.
struct ScratchFolder {
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorl-pluginhost-XXXXXX").string();
        path = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Ran {
    std::string out, err;
    int status = -1;  // the exit status; -1 when it ended by a signal
};

// Runs `arguments` (the first is the program) with standard input from `input` (empty: none)
// and standard output and error into files.
inline Ran runProgram(const std::vector<std::string>& arguments, const std::string& input = {}) {
    ScratchFolder scratch;
    const std::string in = (scratch.path / "in").string(), out = (scratch.path / "out").string(),
                      err = (scratch.path / "err").string();
    std::ofstream(in, std::ios::binary) << input;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    Ran ran;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ran.out = readFile(out);
    ran.err = readFile(err);
    return ran;
}

// The describe line as python3's strict JSON reader reads it (the bytes must be UTF-8), written
// back in its canonical ASCII form; "invalid: ..." when it refuses the line.
inline std::string throughPython(const std::string& line) {
    const char* script =
        "import json, sys\n"
        "try:\n"
        "    value = json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
        "    print(json.dumps(value), end='')\n"
        "except Exception as e:\n"
        "    print('invalid: ' + type(e).__name__, end='')\n";
    return runProgram({"python3", "-c", script}, line).out;
}

// A hosting process started by hand: the socket pair's far end on descriptor 3, a memory file of
// `memoryBytes` (prepared as a block when it is large enough) on descriptor 4, standard error
// into a file.
struct HostProcess {
    explicit HostProcess(std::vector<std::string> arguments, std::size_t memoryBytes = remote::kBlockBytes,
                         std::uint32_t version = remote::kVersion, bool giveMemory = true) {
        memory = memfd_create("quorl-test-block", MFD_CLOEXEC);
        EXPECT_EQ(ftruncate(memory, static_cast<off_t>(memoryBytes)), 0);
        if (memoryBytes >= remote::kBlockBytes) {
            block = remote::mapBlock(memory, false);
            remote::prepareBlock(*block);
            block->version = version;
        }
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel), 0);
        const std::string errors = (scratch.path / "err").string();
        const int highChannel = fcntl(channel[1], F_DUPFD_CLOEXEC, 10);
        const int highMemory = fcntl(memory, F_DUPFD_CLOEXEC, 10);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, highChannel, remote::kHostSocketDescriptor);
        if (giveMemory) posix_spawn_file_actions_adddup2(&actions, highMemory, remote::kHostMemoryDescriptor);
        posix_spawn_file_actions_addclosefrom_np(&actions, giveMemory ? 5 : 4);
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(highChannel);
        close(highMemory);
        close(channel[1]);
        channel[1] = -1;
    }
    ~HostProcess() {
        closeChannel();
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (block != nullptr) remote::unmapBlock(block);
        close(memory);
    }
    void closeChannel() {
        if (channel[0] >= 0) close(channel[0]);
        channel[0] = -1;
    }
    bool send(remote::Message message, std::uint32_t id, const remote::Writer& w) {
        return remote::sendFrame(channel[0], message, id, w.span());
    }
    // The next frame of the wanted kind, skipping others; empty with a failure when the host ends.
    std::vector<std::uint8_t> expect(remote::Message wanted, std::uint32_t wantedId = 0) {
        remote::Message message{};
        std::uint32_t id = 0;
        std::vector<std::uint8_t> payload;
        while (remote::receiveFrame(channel[0], message, id, payload))
            if (message == wanted && id == wantedId) return payload;
        ADD_FAILURE() << "the host ended before message " << static_cast<int>(wanted);
        return {};
    }
    // Standard error and the exit status once the process has ended.
    std::pair<std::string, int> finish() {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
        return {readFile(scratch.path / "err"), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    }
    // Raises the request word by `bumps` and waits until the done word takes the new number.
    bool call(std::uint32_t bumps = 1) {
        const std::uint32_t wanted = remote::loadAcquire(block->request) + bumps;
        remote::storeRelease(block->request, wanted);
        remote::wake(block->request);
        const std::uint64_t deadline = remote::hostTicks() + remote::ticksForSeconds(20);
        while (remote::loadAcquire(block->done) != wanted)
            if (!remote::waitChange(block->done, remote::loadAcquire(block->done), deadline)) return false;
        return true;
    }

    ScratchFolder scratch;
    int memory = -1;
    remote::Block* block = nullptr;
    int channel[2] = {-1, -1};
    pid_t pid = -1;
};

} // namespace quorl::pluginhost::test
