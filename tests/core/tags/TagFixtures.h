#pragma once

// Shared helpers of the tag tests: a private folder, whole-file reads and writes, outside
// tools with their output captured, and a reader of ID3v2.4 frames.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/core/media/MediaTool.h"

extern char** environ;

namespace quorl::tags::testing {

namespace fs = std::filesystem;
using quorl::testing::haveTool;
using quorl::testing::runTool;

inline std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

inline void writeFile(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs a program (no shell) and returns its standard output; `ok` tells whether it
// exited with 0.
inline std::string capture(const std::vector<std::string>& args, bool& ok) {
    ok = false;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string output;
    if (spawned == 0) {
        char buffer[65536];
        ssize_t got = 0;
        while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(got));
        int status = 0;
        ok = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    ::close(pipeFds[0]);
    return output;
}

// "key=value" lines into a map; a repeated key keeps its values joined with "\n".
inline std::map<std::string, std::string> keyValues(std::string_view text) {
    std::map<std::string, std::string> result;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        const auto equals = line.find('=');
        if (equals != std::string_view::npos) {
            auto& slot = result[std::string(line.substr(0, equals))];
            if (!slot.empty()) slot += "\n";
            slot += line.substr(equals + 1);
        }
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return result;
}

// The system's own Python, where the Debian mutagen package lives.
inline const char* kPython = "/usr/bin/python3";

// Reads a file's tags with mutagen: one "key=value" line per ID3 frame or MP4 item.
inline const char* kMutagenScript = R"PY(
import sys, mutagen
from mutagen.id3 import ID3, APIC, SYLT, USLT, COMM
from mutagen.mp4 import MP4Cover, MP4FreeForm
f = mutagen.File(sys.argv[1])
t = f.tags
def show(fr):
    if isinstance(fr, APIC): return "%s,%d,%s,%d" % (fr.mime, fr.type, fr.desc, len(fr.data))
    if isinstance(fr, SYLT): return fr.lang + ";" + ";".join("%s@%d" % (a, b) for a, b in fr.text)
    if isinstance(fr, USLT): return fr.lang + ";" + fr.text
    if isinstance(fr, COMM): return fr.lang + ";" + "|".join(fr.text)
    if hasattr(fr, "url"): return fr.url
    if hasattr(fr, "people"): return "|".join(r + ":" + n for r, n in fr.people)
    if hasattr(fr, "text"): return "|".join(str(x) for x in fr.text)
    return repr(fr)
if isinstance(t, ID3):
    print("version=2.%d.%d" % (t.version[1], t.version[2]))
    for k, fr in t.items(): print(k + "=" + show(fr).replace("\n", "\\n"))
else:
    for k, vs in t.items():
        parts = []
        for v in vs:
            if isinstance(v, MP4Cover): parts.append("cover%d:%d" % (v.imageformat, len(v)))
            elif isinstance(v, MP4FreeForm): parts.append(bytes(v).decode())
            elif isinstance(v, tuple): parts.append("%d/%d" % v)
            else: parts.append(str(v))
        print(k + "=" + "|".join(parts).replace("\n", "\\n"))
)PY";

inline bool haveMutagen() {
    bool ok = false;
    capture({kPython, "-c", "import mutagen"}, ok);
    return ok;
}

inline std::map<std::string, std::string> mutagenTags(const fs::path& file) {
    bool ok = false;
    const std::string out = capture({kPython, "-c", kMutagenScript, file.string()}, ok);
    EXPECT_TRUE(ok) << "mutagen could not read " << file;
    return keyValues(out);
}

// The format tags and streams that ffprobe sees, as "TAG:key=value" and "codec_type=…".
inline std::map<std::string, std::string> ffprobeTags(const fs::path& file) {
    bool ok = false;
    const std::string out = capture({"ffprobe", "-v", "error", "-show_entries",
                                     "format_tags:stream=codec_type,codec_name:stream_disposition=attached_pic",
                                     "-of", "default=nw=1", file.string()}, ok);
    EXPECT_TRUE(ok) << "ffprobe could not read " << file;
    return keyValues(out);
}

// The audio decoded to 32-bit float samples by ffmpeg ("" when it fails).
inline std::string decodedPcm(const fs::path& file) {
    bool ok = false;
    std::string pcm = capture({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-map", "0:a",
                               "-f", "f32le", "-"}, ok);
    return ok ? pcm : std::string();
}

// A private folder for one test, removed afterwards.
class TagFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        folder_ = fs::temp_directory_path() / ("quorl-tags-" + std::to_string(::getpid()) + "-" + std::to_string(seed()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    fs::path file(std::string_view name) const { return folder_ / name; }
    // Nothing but the named files is left in the folder (no temporary).
    std::vector<std::string> names() const {
        std::vector<std::string> list;
        for (const auto& entry : fs::directory_iterator(folder_)) list.push_back(entry.path().filename().string());
        std::sort(list.begin(), list.end());
        return list;
    }

    fs::path folder_;
};

// One ID3v2.4 frame as read back from our own bytes.
struct Id3Frame {
    std::string id;
    std::string payload;
};

inline std::uint32_t synchsafe(std::string_view b) {
    return (std::uint32_t(std::uint8_t(b[0])) << 21) | (std::uint32_t(std::uint8_t(b[1])) << 14) |
           (std::uint32_t(std::uint8_t(b[2])) << 7) | std::uint32_t(std::uint8_t(b[3]));
}

// The frames of a whole tag, in order; stops at the padding.
inline std::vector<Id3Frame> id3Frames(std::string_view tag) {
    std::vector<Id3Frame> frames;
    if (tag.size() < 10) return frames;
    const std::size_t end = std::min<std::size_t>(tag.size(), 10 + synchsafe(tag.substr(6, 4)));
    std::size_t at = 10;
    while (at + 10 <= end && tag[at] != '\0') {
        const std::uint32_t size = synchsafe(tag.substr(at + 4, 4));
        frames.push_back({std::string(tag.substr(at, 4)), std::string(tag.substr(at + 10, size))});
        at += 10 + size;
    }
    return frames;
}

inline std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}

} // namespace quorl::tags::testing
