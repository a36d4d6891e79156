/*
 * Checks how audio decoded ahead of time is stored, found again and handed over once.
 * predecodeAudio decodes a file and adds the result, good or failed, under a key made of the
 * file's path, size and write time. decodeMedia makes the key of the file as it is now, takes the
 * oldest entry waiting under it, and reads the file itself when none is there. A test that adds an
 * entry by hand must therefore make the key after its last change to the file. The other tests
 * cover the stamps and folder looks that tell whether a file changed or is still absent.
 */
#include "core/media/DecodeMedia.h"

#include "core/adapters/RenderCache.h"

#include "tests/core/adapters/TempFolder.h"
#include "tests/core/media/MediaTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using quorl::media::WavDecodeResult;
using quorl::media::decodeMedia;
using quorl::media::Predecoded;
using quorl::media::predecodeAudio;
using quorl::media::PredecodedMediaStore;
using quorl::media::predecodeKey;
using quorl::testing::CurrentFolder;
using quorl::testing::haveTool;
using quorl::testing::TempFolder;
using quorl::testing::writeFile;
using quorl::testing::writeTone;

namespace {

// The frame count decides the outcome: zero gives a failed result that holds only the message,
// anything above gives mono audio at 48000 Hz with an empty right channel. The message is set in
// both cases, so tests can tell entries apart by it. No fingerprint is set, which
// DecodesCarryTheFingerprintOfTheirSamples relies on.
WavDecodeResult resultWithMessage(std::string message, std::size_t frames = 0) {
    WavDecodeResult result;
    result.ok = frames > 0;
    result.message = std::move(message);
    if (result.ok) {
        result.wav.sampleRate = 48000;
        result.wav.channels = 1;
        result.wav.left.assign(frames, 0.125f);
    }
    return result;
}

// Makes the type that keys() returns, so the two compare directly. The call's parentheses also
// keep the commas of the braced list from splitting the arguments of EXPECT_EQ.
std::vector<std::string> keysNamed(std::initializer_list<const char*> names) {
    return std::vector<std::string>(names.begin(), names.end());
}

} // namespace

// Seventeen entries, k0 to k16, are one too many, so k0 goes and k1 to k16 stay in the order they
// were added. The results hold no samples, which leaves the count as the limit under test and not
// the bytes.
TEST(PredecodedMediaStore, KeepsTheSixteenNewest) {
    PredecodedMediaStore store;
    std::vector<std::string> expected;
    for (int i = 0; i < 17; ++i) {
        store.add(Predecoded{"k" + std::to_string(i), resultWithMessage("m")});
        if (i > 0) expected.push_back("k" + std::to_string(i));
    }
    EXPECT_EQ(store.keys(), expected);
    EXPECT_FALSE(store.take("k0"));
}

TEST(PredecodedMediaStore, KeepsItsBytesWithinTheBudgetDroppingTheOldestFirst) {
    PredecodedMediaStore store;
    EXPECT_EQ(store.budgetBytes(), PredecodedMediaStore::kDefaultBudgetBytes);
    // The measured entry has a key of the same length, the same message and the same frame count
    // as those added below. Each of them therefore counts as exactly this many bytes, and the
    // totals can be compared as whole multiples.
    const std::uint64_t one = PredecodedMediaStore::entryBytes(Predecoded{"k0", resultWithMessage("m", 48000)});
    store.setBudgetBytes(3 * one);
    // Three entries fill the budget. Adding k3 pushes out k0 and adding k4 pushes out k1, which
    // leaves k2 to k4.
    for (int i = 0; i < 5; ++i) store.add(Predecoded{"k" + std::to_string(i), resultWithMessage("m", 48000)});
    EXPECT_EQ(store.keys(), keysNamed({"k2", "k3", "k4"}));
    EXPECT_EQ(store.bytes(), 3 * one);

    // Taking an entry from the middle gives its bytes back at once: k2 and k4 remain.
    ASSERT_TRUE(store.take("k3"));
    EXPECT_EQ(store.bytes(), 2 * one);
    store.setBudgetBytes(one);  // shrinking drops at once
    // Of the two left, k2 is the older, so it goes and k4 stays.
    EXPECT_EQ(store.keys(), keysNamed({"k4"}));

    // Larger than the whole budget: not kept, and nothing else goes for it.
    store.add(Predecoded{"big", resultWithMessage("m", 4 * 48000)});
    EXPECT_EQ(store.keys(), keysNamed({"k4"}));
    EXPECT_EQ(store.bytes(), one);
    // Zero is a valid budget: it empties the store, and even the one-frame entry added next is
    // turned away.
    store.setBudgetBytes(0);
    EXPECT_TRUE(store.keys().empty());
    EXPECT_EQ(store.bytes(), 0u);
    store.add(Predecoded{"k5", resultWithMessage("m", 1)});
    EXPECT_TRUE(store.keys().empty());
}

// A key may be in the store more than once. From a, b, a the first take leaves b, a, the second
// leaves b, and the third finds nothing.
TEST(PredecodedMediaStore, TakeMovesOutTheOldestMatchAndKeepsTheRestInOrder) {
    PredecodedMediaStore store;
    store.add(Predecoded{"a", resultWithMessage("first")});
    store.add(Predecoded{"b", resultWithMessage("other")});
    store.add(Predecoded{"a", resultWithMessage("second")});

    auto taken = store.take("a");
    // This tells that an entry was found, not that its decode went well: the results here have no
    // frames and so are failures.
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->message, "first");
    EXPECT_EQ(store.keys(), keysNamed({"b", "a"}));
    EXPECT_EQ(store.take("a")->message, "second");
    EXPECT_FALSE(store.take("a"));
    EXPECT_EQ(store.keys(), keysNamed({"b"}));
}

namespace {

// Gives each test its own folder and its own store, so entries left by one test can't serve
// another.
class MediaStore : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so every test on this fixture is
        // skipped without the tool, even one that makes no tone.
        if (!haveTool("ffmpeg")) GTEST_SKIP() << "the ffmpeg tool is not installed";
    }
    // Writes half a second at 44100 Hz, which decodes to about 24000 frames at 48000 Hz. Calling
    // it again with the same name replaces the file, which the test of a changed file uses.
    fs::path tone(const std::string& name, int channels = 2) {
        const fs::path file = dir / name;
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and can't be
        // used in a function that returns one.
        EXPECT_TRUE(writeTone(file, channels, 44100, 0.5, {"-c:a", "pcm_s16le"}));
        return file;
    }
    TempFolder dir;
    PredecodedMediaStore store;
};

} // namespace

TEST_F(MediaStore, KeyIsAbsolutePathSizeAndWriteTime) {
    const fs::path file = tone("tone.wav");
    // The count runs from the epoch of the file clock, which need not be the Unix one, so the
    // expected time has to come from last_write_time and not from a plain stat.
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 fs::last_write_time(file).time_since_epoch())
                                 .count();
    const std::string expected = file.string() + '\x1F' + std::to_string(fs::file_size(file)) + '\x1F' +
                                 std::to_string(nanoseconds);
    EXPECT_EQ(predecodeKey(file), expected);

    // Relative paths are made absolute against the current folder; links stay unresolved.
    fs::create_symlink(file, dir / "link.wav");
    {
        CurrentFolder here(dir.path());
        EXPECT_EQ(predecodeKey("tone.wav"), expected);
        // Compares the link's own path and the separator after it, hence the + 1. The size and
        // time that follow are left out.
        EXPECT_EQ(predecodeKey("link.wav").substr(0, (dir / "link.wav").string().size() + 1),
                  (dir / "link.wav").string() + '\x1F');
    }

    // A rewrite that keeps the size still changes the key through the time.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(1));
    EXPECT_NE(predecodeKey(file), expected);

    // A missing file has a key too. Its size is the largest 64-bit value, which file_size gives on
    // an error, and its time is the earliest the file clock can hold.
    const std::string missing = predecodeKey(dir / "missing.wav");
    const auto earliest = fs::file_time_type::min().time_since_epoch().count();
    // The literal is split after \x1F because a hex escape takes in all the hex digits that follow
    // it.
    EXPECT_EQ(missing, (dir / "missing.wav").string() + "\x1F" "18446744073709551615\x1F" + std::to_string(earliest));
}

// A stamp made again from the last one is the stamp made afresh, whatever changed between
// the two looks: the file, its kind, its presence, or the path the last stamp was of.
TEST_F(MediaStore, AStampMadeFromTheLastOneIsTheFreshStamp) {
    const fs::path file = dir / "take.wav";
    // The key of this path begins with the path of take.wav, a separator and a 7, just as a key of
    // take.wav itself could. Recognising an old stamp by that beginning alone would take it for a
    // stamp of the wrong file.
    const fs::path odd = dir / "take.wav\x1F" "7";
    writeFile(file, "not audio");
    struct Case {
        const char* change;
        fs::path last;  // the stamp to start from is of this path as it was before the change
        std::function<void()> apply;
    };
    // The cases run in this order on one file, and each starts from what the one before left: "put
    // back" needs the file gone, and "made a folder" needs it there again. The last case removes
    // that folder, so both paths are missing and their size and time parts are equal.
    const std::vector<Case> cases{
        {"nothing", file, [] {}},
        {"rewritten in place", file,
         [&] { fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(3)); }},
        {"grown", file, [&] { writeFile(file, "not audio, longer"); }},
        {"removed", file, [&] { fs::remove(file); }},
        {"put back", file, [&] { writeFile(file, "back"); }},
        {"made a folder", file, [&] { fs::remove(file); fs::create_directory(file); }},
        {"another path that starts with it, both missing", odd, [&] { fs::remove(file); }},
    };
    for (const Case& c : cases) {
        // The last stamp has to be taken before the change and the other two after it, so that
        // fresh and again see the same state and differ only in how they were made.
        quorl::media::PredecodeStamp last = quorl::media::predecodeStamp(c.last);
        c.apply();
        const quorl::media::PredecodeStamp fresh = quorl::media::predecodeStamp(file);
        const quorl::media::PredecodeStamp again = quorl::media::predecodeStamp(file, std::move(last));
        EXPECT_EQ(again.key, fresh.key) << c.change;
        EXPECT_EQ(again.regularFile, fresh.regularFile) << c.change;
    }
}

// Only a name with no entry behind it is an absent file: a link whose target is missing
// may be mended anywhere, and what exists, or cannot be reached, is no absence. A stamp
// made again from the last one tells the same.
TEST(MediaLooks, AStampTellsAnAbsentFileFromOneThatIsThereOrALink) {
    TempFolder dir;
    writeFile(dir / "take.wav", "not audio");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "nowhere.wav", dir / "dangling.wav");
    // A missing name and a missing folder on the way both count as absent. A path that goes
    // through a regular file fails for another reason (ENOTDIR, not ENOENT) and doesn't.
    const struct {
        fs::path path;
        bool absent;
    } cases[] = {
        {dir / "gone.wav", true},
        {dir / "no-folder" / "gone.wav", true},
        {dir / "dangling.wav", false},
        {dir / "take.wav", false},
        {dir / "folder", false},
        {dir / "take.wav" / "inside.wav", false},  // not a folder on the way
    };
    for (const auto& c : cases) EXPECT_EQ(quorl::media::predecodeStamp(c.path).absent, c.absent) << c.path;

    // A name that becomes a dangling link keeps its key (nothing readable at either look) but
    // is no longer absent, and the other way round.
    const fs::path file = dir / "soon.wav";
    quorl::media::PredecodeStamp last = quorl::media::predecodeStamp(file);
    fs::create_symlink(dir / "nowhere.wav", file);
    // last is passed without std::move because its key is read again just below.
    quorl::media::PredecodeStamp linked = quorl::media::predecodeStamp(file, last);
    // Neither look can read a size or time, so the keys are equal and only the absent flag shows
    // the change. Comparing keys alone would miss it.
    EXPECT_EQ(linked.key, last.key);
    EXPECT_FALSE(linked.absent);
    fs::remove(file);
    EXPECT_TRUE(quorl::media::predecodeStamp(file, std::move(linked)).absent);
}

// An absent file is told still absent by its folder's look alone when the look it was found
// absent after was settled (the folder missing, or both its times older than the margin
// before the clock of that look) and the folder looks the same now.
TEST(MediaLooks, AFolderLookVouchesForAnAbsenceOnlyWhenSettledAndUnchanged) {
    using quorl::media::FolderLook;
    using quorl::media::kSettledFolderAgeNs;
    constexpr std::int64_t clock = 1'900'000'000'000'000'000;
    // One nanosecond past the margin, the youngest age that counts as settled. An age of exactly
    // kSettledFolderAgeNs, as in "written within the margin", does not.
    constexpr std::int64_t old = clock - kSettledFolderAgeNs - 1;
    const auto found = [](std::uint64_t inode, std::int64_t modified, std::int64_t changed, std::int64_t at,
                          std::uint64_t device = 7) {
        return FolderLook{.kind = FolderLook::Kind::found, .device = device, .inode = inode, .modifiedNs = modified,
                          .changedNs = changed, .clockNs = at};
    };
    const FolderLook missing{.kind = FolderLook::Kind::missing, .clockNs = clock};
    // Differs from missing in its clock alone, which must not count as a change of the folder.
    const FolderLook later{.kind = FolderLook::Kind::missing, .clockNs = clock + 1'000'000};
    // Age is measured against the clock of the first look, not the second. In "written within the
    // margin" the write is twice the margin old by the second look, and the answer is still no:
    // file times can be coarse, so a change soon after the first look may leave the same time
    // behind.
    const struct {
        const char* name;
        FolderLook whenAbsent;
        FolderLook now;
        bool stillAbsent;
    } cases[] = {
        {"folder missing, still missing", missing, later, true},
        {"same settled look", found(40, old, old, clock), found(40, old, old, clock + 9), true},
        {"same look, written within the margin", found(40, clock - kSettledFolderAgeNs, old, clock),
         found(40, clock - kSettledFolderAgeNs, old, clock + kSettledFolderAgeNs), false},
        {"same look, changed within the margin", found(40, old, clock - 5, clock), found(40, old, clock - 5, clock + 9),
         false},
        {"changed inode", found(40, old, old, clock), found(41, old, old, clock + 9), false},
        {"changed device", found(40, old, old, clock), found(40, old, old, clock + 9, 8), false},
        {"changed mtime", found(40, old, old, clock), found(40, old + 1, old, clock + 9), false},
        {"changed ctime", found(40, old, old, clock), found(40, old, old + 1, clock + 9), false},
        {"folder made", missing, found(40, old, old, clock + 9), false},
        {"folder gone", found(40, old, old, clock), later, false},
        {"no look then", FolderLook{}, found(40, old, old, clock + 9), false},
        {"no look now", found(40, old, old, clock), FolderLook{}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(quorl::media::stillAbsent(c.whenAbsent, c.now), c.stillAbsent) << c.name;
}

TEST(MediaLooks, AFolderLookNamesTheFolderOrItsAbsence) {
    TempFolder dir;
    writeFile(dir / "take.wav", "not audio");
    using Kind = quorl::media::FolderLook::Kind;
    const quorl::media::FolderLook look = quorl::media::lookAtFolder(dir.path());
    ASSERT_EQ(look.kind, Kind::found);
    struct ::stat status {};
    ASSERT_EQ(::stat(dir.path().c_str(), &status), 0);
    EXPECT_EQ(look.inode, static_cast<std::uint64_t>(status.st_ino));
    EXPECT_EQ(look.device, static_cast<std::uint64_t>(status.st_dev));
    // Nanoseconds since the Unix epoch, unlike the time in a key, which counts from the file
    // clock's epoch.
    EXPECT_EQ(look.modifiedNs, status.st_mtim.tv_sec * 1'000'000'000ll + status.st_mtim.tv_nsec);
    EXPECT_TRUE(look.sameFolder(quorl::media::lookAtFolder(dir.path())));
    EXPECT_EQ(quorl::media::lookAtFolder(dir / "none").kind, Kind::missing);
    // Going through a regular file is neither found nor missing, in step with predecodeStamp,
    // which doesn't call such a path absent.
    EXPECT_EQ(quorl::media::lookAtFolder(dir / "take.wav" / "inside").kind, Kind::none);
}

TEST_F(MediaStore, WaitingResultServesOneDecodeThenTheFileIsDecodedAfresh) {
    const fs::path file = tone("tone.wav");
    store.add(Predecoded{predecodeKey(file), resultWithMessage("Audio decoded", 3)});

    // A success leaves the text as it was, whether the result was waiting or freshly decoded; the
    // check after the second decode covers both.
    std::string error = "untouched";
    auto first = decodeMedia(file, error, store);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->left.size(), 3u);  // the waiting result, not the file's 24000 frames
    EXPECT_TRUE(store.keys().empty());

    auto second = decodeMedia(file, error, store);
    ASSERT_TRUE(second);
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(second->sampleRate, 48000u);
    // 0.5 s at 48000 Hz is 24000 frames. The margin of 16 allows for small differences at the ends
    // from the change of rate.
    EXPECT_NEAR(double(second->left.size()), 24000.0, 16.0);
    // One point for each 256 frames, rounded up so that a partial last block has one too: 24000
    // frames give 94.
    EXPECT_EQ(second->points.size(), (second->left.size() + 255) / 256);
}

// The render cache files a source under its fingerprint: a decode, predecoded or fresh,
// carries the one made from the samples it hands over (mono and stereo), and a result
// added to the store by hand carries none, so the importer makes it.
TEST_F(MediaStore, DecodesCarryTheFingerprintOfTheirSamples) {
    for (int channels : {1, 2}) {
        const fs::path file = tone("tone" + std::to_string(channels) + ".wav", channels);
        ASSERT_TRUE(predecodeAudio(file, store));
        std::string error;
        for (int pass = 0; pass < 2; ++pass) { // the waiting result, then a fresh decode
            auto decoded = decodeMedia(file, error, store);
            ASSERT_TRUE(decoded) << error;
            EXPECT_EQ(decoded->right.empty(), channels == 1);
            ASSERT_TRUE(decoded->fingerprint);
            EXPECT_EQ(*decoded->fingerprint, quorl::adapters::sourceFingerprint(decoded->left, decoded->right));
        }
        // The two passes have emptied the store, so this entry is the one the next decode takes.
        // Its missing fingerprint shows that neither the store nor decodeMedia fills one in.
        store.add(Predecoded{predecodeKey(file), resultWithMessage("Audio decoded", 3)});
        auto handMade = decodeMedia(file, error, store);
        ASSERT_TRUE(handMade);
        EXPECT_FALSE(handMade->fingerprint);
    }
}

TEST_F(MediaStore, WaitingFailureIsReportedWithoutDecodingAgain) {
    const fs::path file = tone("tone.wav");
    // The tone itself is good, so this error can only come from the waiting entry.
    store.add(Predecoded{predecodeKey(file), resultWithMessage("The audio file ended unexpectedly or is damaged")});

    std::string error;
    EXPECT_FALSE(decodeMedia(file, error, store));
    EXPECT_EQ(error, "The audio file ended unexpectedly or is damaged");
    // The failure was taken by the first call, so the same file is now read and decodes well. A
    // stored failure doesn't block a later try.
    EXPECT_TRUE(decodeMedia(file, error, store));
}

TEST_F(MediaStore, PredecodeAddsFailuresTooAndRefusesAnEmptyPath) {
    EXPECT_FALSE(predecodeAudio("", store));
    EXPECT_TRUE(store.keys().empty());

    writeFile(dir / "notes.wav", "not audio");
    EXPECT_FALSE(predecodeAudio(dir / "notes.wav", store));
    // The return value tells whether the decode went well, not whether an entry was added: the
    // failure waits under the file's key. The empty path above added nothing.
    EXPECT_EQ(store.keys(), std::vector<std::string>{predecodeKey(dir / "notes.wav")});
    std::string error;
    EXPECT_FALSE(decodeMedia(dir / "notes.wav", error, store));
    EXPECT_EQ(error, "This file isn't an audio format Quorl can read");
    EXPECT_TRUE(store.keys().empty());
}

TEST_F(MediaStore, FileChangedAfterPredecodeIsDecodedAfreshAndTheStaleEntryStays) {
    const fs::path file = tone("tone.wav", 2);
    ASSERT_TRUE(predecodeAudio(file, store));
    const auto before = fs::last_write_time(file);
    tone("tone.wav", 1);
    // Sets the time a full second past the old one, so the key differs even if the rewrite fell
    // within the same tick of the file system's clock.
    fs::last_write_time(file, before + std::chrono::seconds(1));

    std::string error;
    auto decoded = decodeMedia(file, error, store);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(decoded->channels, 1u);
    // decodeMedia asks for the key of the file as it is now, so the stereo entry under the old key
    // is not taken.
    EXPECT_EQ(store.keys().size(), 1u);
}

TEST_F(MediaStore, ProcessWideStoreServesDecodeMedia) {
    const fs::path file = tone("shared.wav");
    const std::string key = predecodeKey(file);
    auto& shared = PredecodedMediaStore::shared();
    ASSERT_TRUE(predecodeAudio(file));
    auto waiting = shared.keys();
    // Counts this file's key instead of expecting an otherwise empty store, since the shared store
    // lives as long as the process and may hold entries from other tests.
    EXPECT_EQ(std::count(waiting.begin(), waiting.end(), key), 1);
    std::string error;
    EXPECT_TRUE(decodeMedia(file, error));
    waiting = shared.keys();
    EXPECT_EQ(std::count(waiting.begin(), waiting.end(), key), 0);
}

namespace {
// Adds nothing to MediaStore but a suite name of its own, by which the tests with threads can be
// picked out.
class PredecodeThreads : public MediaStore {};
} // namespace

TEST_F(PredecodeThreads, ParallelPredecodesAllLandAndEachEntryServesOneDecode) {
    std::vector<fs::path> files;
    for (int i = 0; i < 4; ++i) files.push_back(tone("t" + std::to_string(i) + ".wav"));
    constexpr int kThreads = 8;
    // Holds every thread until all eight have arrived, so that the decodes and adds are likely to
    // overlap.
    std::latch start(kThreads);
    // Ints and not bools: vector<bool> packs its elements into shared words, and threads writing
    // neighbouring ones would race.
    std::vector<int> decoded(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            decoded[t] = predecodeAudio(files[t % files.size()], store) ? 1 : 0;
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(std::count(decoded.begin(), decoded.end(), 1), kThreads);
    // Eight threads over four files decode each file twice, and both entries stay although their
    // keys are equal. Two decodes of each file then empty the store.
    EXPECT_EQ(store.keys().size(), std::size_t(kThreads));
    std::string error;
    for (const auto& file : files) {
        EXPECT_TRUE(decodeMedia(file, error, store));
        EXPECT_TRUE(decodeMedia(file, error, store));
    }
    EXPECT_TRUE(store.keys().empty());
}

TEST_F(PredecodeThreads, ParallelDecodeGivesEachFileItsOwnResultInPlace) {
    std::vector<fs::path> files;
    for (int i = 0; i < 6; ++i) {
        const fs::path file = dir / ("p" + std::to_string(i) + ".wav");
        // Channel counts alternate and lengths grow from 0.1 s to 0.35 s, so a result put in
        // another file's place shows up in the comparison.
        ASSERT_TRUE(writeTone(file, 1 + i % 2, 44100, 0.1 + 0.05 * i, {"-c:a", "pcm_s16le"}));
        files.push_back(file);
    }
    // Puts a failure in the middle of the list, where dropping it would shift the later results.
    // It also moves p2 to p5 up by one, so files[4] below is p3.
    files.insert(files.begin() + 2, dir / "missing.wav");
    ASSERT_TRUE(predecodeAudio(files[4], store));  // a waiting result serves its file

    const std::vector<quorl::media::MediaDecode> parallel = quorl::media::decodeMediaFiles(files, store);
    ASSERT_EQ(parallel.size(), files.size());
    EXPECT_TRUE(store.keys().empty()) << "the predecoded entry was taken";
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string error;
        const auto one = decodeMedia(files[i], error, store);
        // Must be an ASSERT, because the lines below read both values. The store is empty by now,
        // so one comes from a fresh decode of the file.
        ASSERT_EQ(parallel[i].wav.has_value(), one.has_value()) << files[i];
        if (!one) {
            EXPECT_EQ(parallel[i].error, error);
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(parallel[i].wav->left, one->left) << files[i];
        EXPECT_EQ(parallel[i].wav->right, one->right) << files[i];
    }
    // Returns the number of good decodes, 6 of the 7 files. The store still gains 7 entries, since
    // the missing file's failure is kept as well.
    EXPECT_EQ(quorl::media::predecodeAudioFiles(files, store), files.size() - 1);
    EXPECT_EQ(store.keys().size(), files.size());
}
