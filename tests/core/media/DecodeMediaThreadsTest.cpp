// The parallel decode of a project's media, watched for the threads it starts: the program
// defines pthread_create over the C library's (exported, so the engine's libraries call it
// too) and counts every call.

#include "core/media/DecodeMedia.h"

#include "tests/core/adapters/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include <dlfcn.h>
#include <pthread.h>

namespace {

using ThreadCreate = int(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

constinit std::atomic<ThreadCreate*> gThreadCreate{nullptr};
constinit std::atomic<std::uint64_t> gThreadsStarted{0};

} // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
    ThreadCreate* create = gThreadCreate.load(std::memory_order_acquire);
    if (create == nullptr) {
        // The definition this one hides: the C library's, or a sanitizer's interceptor.
        create = reinterpret_cast<ThreadCreate*>(::dlsym(RTLD_NEXT, "pthread_create"));
        if (create == nullptr) std::abort();
        gThreadCreate.store(create, std::memory_order_release);
    }
    gThreadsStarted.fetch_add(1, std::memory_order_relaxed);
    return create(thread, attributes, start, argument);
}

namespace {

namespace fs = std::filesystem;
using quorl::testing::TempFolder;
using quorl::testing::writeFile;

// A plain 16-bit PCM WAV at 48000 Hz: read without the media libraries.
void writeWav(const fs::path& file, std::uint32_t frames, std::int16_t level) {
    const auto le32 = [](std::uint32_t v) {
        return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
    };
    const auto le16 = [](std::uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
    std::string data;
    for (std::uint32_t i = 0; i < frames; ++i) data += le16(static_cast<std::uint16_t>(i % 2 == 0 ? level : -level));
    std::string bytes = "RIFF" + le32(36 + static_cast<std::uint32_t>(data.size())) + "WAVE";
    bytes += "fmt " + le32(16) + le16(1) + le16(1) + le32(48000) + le32(96000) + le16(2) + le16(16);
    bytes += "data" + le32(static_cast<std::uint32_t>(data.size())) + data;
    writeFile(file, bytes);
}

struct FileList {
    const char* what;
    std::vector<const char*> names;  // under the folder: tone, other, noise (not audio), folder, missing
    bool startsThreads;
};

void PrintTo(const FileList& list, std::ostream* os) { *os << list.what; }

class DecodeMediaThreads : public ::testing::TestWithParam<FileList> {
protected:
    void SetUp() override {
        writeWav(dir / "tone.wav", 4800, 1000);
        writeWav(dir / "other.wav", 2400, 3000);
        writeFile(dir / "noise.wav", "not audio at all");
        fs::create_directory(dir / "folder.wav");
    }
    TempFolder dir;
    quorl::media::PredecodedMediaStore store;
};

// Each list gives what decoding its files one after another gives, in place; only a list
// with more than one regular file to read uses more than the calling thread.
TEST_P(DecodeMediaThreads, GiveTheResultsOfOneAfterAnotherAndThreadsOnlyForFilesToRead) {
    const FileList& list = GetParam();
    std::vector<fs::path> files;
    for (const char* name : list.names) files.push_back(dir / name);

    const std::uint64_t before = gThreadsStarted.load();
    const std::vector<quorl::media::MediaDecode> parallel = quorl::media::decodeMediaFiles(files, store);
    const std::uint64_t started = gThreadsStarted.load() - before;
    if (!list.startsThreads) {
        EXPECT_EQ(started, 0u);
    } else if (quorl::media::decodeConcurrency() > 1) {
        EXPECT_GT(started, 0u) << "the count sees the decode's own threads";
    }

    ASSERT_EQ(parallel.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string error;
        const auto one = quorl::media::decodeMedia(files[i], error, store);
        ASSERT_EQ(parallel[i].wav.has_value(), one.has_value()) << files[i];
        EXPECT_EQ(parallel[i].error, error) << files[i];
        if (one) {
            EXPECT_EQ(parallel[i].wav->left, one->left) << files[i];
        } else {
            EXPECT_FALSE(error.empty()) << files[i];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, DecodeMediaThreads,
    ::testing::Values(FileList{"Missing", {"missing.wav", "gone/take.wav"}, false},
                      FileList{"MissingAndAFolder", {"missing.wav", "folder.wav", ""}, false},
                      FileList{"OneFileToReadAmongMissing", {"missing.wav", "noise.wav", "gone.wav"}, false},
                      FileList{"GoodUnreadableAndMissing", {"tone.wav", "missing.wav", "noise.wav", "other.wav"}, true}),
    [](const ::testing::TestParamInfo<FileList>& info) { return std::string(info.param.what); });

// The texts the decoders give a missing file, a folder, an empty path and one with a NUL
// byte, and a failure waiting in the store for a missing file's key is still what that file
// reports (and is taken).
TEST(DecodeMediaMissing, FailsWithTheDecodersTextOrTheWaitingResult) {
    TempFolder dir;
    fs::create_directory(dir / "folder.wav");
    quorl::media::PredecodedMediaStore store;
    quorl::media::WavDecodeResult waiting;
    waiting.message = "decoded ahead";
    store.add({quorl::media::predecodeKey(dir / "waited.wav"), waiting});

    const std::vector<fs::path> files = {dir / "missing.wav", dir / "folder.wav", dir / "waited.wav", fs::path(),
                                         dir / std::string("nul\0.wav", 8)};
    const std::vector<quorl::media::MediaDecode> results = quorl::media::decodeMediaFiles(files, store);
    ASSERT_EQ(results.size(), files.size());
    for (const quorl::media::MediaDecode& result : results) EXPECT_FALSE(result.wav);
    EXPECT_EQ(results[0].error, "This file isn't an audio format Quorl can read");
    EXPECT_EQ(results[1].error, "This file isn't an audio format Quorl can read");
    EXPECT_EQ(results[2].error, "decoded ahead");
    EXPECT_EQ(results[3].error, "Audio file path is invalid");
    EXPECT_EQ(results[4].error, "Audio file path is invalid");
    EXPECT_TRUE(store.keys().empty());
}

// One look at the file makes the same key as the file system's own size and time calls: a
// regular file, a folder (no size, but a time), a link and a missing file.
TEST(PredecodeStamp, KeyMatchesTheFileSystemsSizeAndTimeForEveryKindOfPath) {
    TempFolder dir;
    writeFile(dir / "take.wav", "twelve bytes");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "take.wav", dir / "link.wav");
    fs::last_write_time(dir / "take.wav", fs::last_write_time(dir / "take.wav") - std::chrono::hours(24 * 400));
    for (const fs::path& file : {dir / "take.wav", dir / "folder", dir / "link.wav", dir / "none.wav"}) {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(file, ec);
        const auto written = fs::last_write_time(file, ec);
        const std::string expected = file.string() + '\x1F' + std::to_string(size) + '\x1F' +
                                     std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                        written.time_since_epoch())
                                                        .count());
        const quorl::media::PredecodeStamp stamp = quorl::media::predecodeStamp(file);
        EXPECT_EQ(stamp.key, expected) << file;
        EXPECT_EQ(stamp.key, quorl::media::predecodeKey(file)) << file;
        EXPECT_EQ(stamp.regularFile, fs::is_regular_file(file)) << file;
    }
}

} // namespace
