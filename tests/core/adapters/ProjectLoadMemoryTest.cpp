#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "core/adapters/ProjectFile.h"
#include "core/adapters/package/ProjectPackage.h"
#include "tests/core/adapters/CountingAllocator.h"
#include "tests/core/adapters/TempFolder.h"

namespace fs = std::filesystem;
using namespace quorl::domain;
using quorl::adapters::PackageLoadResult;
using quorl::adapters::ProjectFile;
using quorl::adapters::ProjectPackage;
using quorl::adapters::testing::CountedScope;
using quorl::testing::TempFolder;

namespace {

constexpr std::string_view kProjectHeader = "QUORL_PROJECT\t10\nrevision\t0\n";

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A sparse file of `bytes`: nothing is written but its length.
void makeSparse(const fs::path& path, std::uint64_t bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes)), 0);
    ::close(fd);
}

} // namespace

// A state of a short header and 16 MiB of line feeds once took 65 times its size (a
// string per line); reading it must stay within a small multiple of the file.
TEST(ProjectLoadMemory, EmptyLinesDoNotMultiplyTheFile) {
    TempFolder dir;
    constexpr std::size_t kFeeds = std::size_t{16} << 20;
    struct Case {
        const char* name;
        std::string text;
        fs::path path;
    };
    const std::string feeds(kFeeds, '\n');
    std::string junk;  // short records the history does not know: refused, but read first
    for (std::size_t i = 0; i < kFeeds / 2; ++i) junk += "x\n";
    fs::create_directories(dir / "Song.quorl");
    const std::string package = "QUORL_PACKAGE\t1\n[state]\n" + std::string(kProjectHeader);
    const fs::path state = dir / "Song.quorl" / "project.state";
    const Case cases[] = {
        {"plain text", std::string(kProjectHeader) + feeds, dir / "Song.txt"},
        {"package", package + feeds, state},
        {"feeds in the settings and the history", package + "[settings]\n" + feeds + "[ledger]\n" + feeds, state},
        {"short records in the history", package + "[ledger]\n" + junk, state},
    };
    for (const Case& c : cases) {
        writeFile(c.path, c.text);
        std::uint64_t peak = 0;
        PackageLoadResult loaded;
        {
            CountedScope counted;
            loaded = ProjectPackage::load(c.path);
            peak = counted.peakBytes();
        }
        if (c.text.ends_with(junk)) {
            EXPECT_EQ(loaded.message, "History contains an unknown record");
        } else {
            ASSERT_TRUE(loaded.ok) << c.name << ": " << loaded.message;
        }
        EXPECT_LE(peak, 3 * c.text.size()) << c.name << ": peak " << peak << " bytes for a file of " << c.text.size();
    }
}

// Past 1 GiB the file is refused before a byte of it is read (the test's file is sparse).
TEST(ProjectLoadMemory, AFileLargerThanOneGibibyteIsRefusedUnread) {
    TempFolder dir;
    fs::create_directories(dir / "Big.quorl");
    for (const fs::path& path : {dir / "Big.txt", dir / "Big.quorl" / "project.state"}) {
        makeSparse(path, (std::uint64_t{1} << 30) + 1);
        std::uint64_t peak = 0;
        PackageLoadResult loaded;
        {
            CountedScope counted;
            loaded = ProjectPackage::load(path.filename() == "project.state" ? path.parent_path() : path);
            peak = counted.peakBytes();
        }
        EXPECT_FALSE(loaded.ok);
        EXPECT_TRUE(loaded.tooLarge);
        EXPECT_EQ(loaded.message, "The project file is too large");
        EXPECT_LT(peak, std::uint64_t{1} << 20) << "nothing of the file was read";
    }
}

// The limit's edge, with a limit the test gives: a file of exactly the limit is read, one
// byte more is refused unread, and the refused file stays as it was.
TEST(ProjectLoadMemory, TheLimitItselfIsReadAndOneByteMoreIsNot) {
    TempFolder dir;
    fs::create_directories(dir / "Song.quorl");
    const std::string plain = std::string(kProjectHeader) + "clock\t120\t4\t4\n";
    const std::string package = "QUORL_PACKAGE\t1\n[state]\n" + plain;
    writeFile(dir / "Song.txt", plain);
    writeFile(dir / "Song.quorl" / "project.state", package);
    for (const auto& [path, text] : {std::pair{dir / "Song.txt", plain}, std::pair{dir / "Song.quorl", package}}) {
        const PackageLoadResult read = ProjectPackage::load(path, text.size());
        EXPECT_TRUE(read.ok) << path << ": " << read.message;
        const PackageLoadResult refused = ProjectPackage::load(path, text.size() - 1);
        EXPECT_FALSE(refused.ok);
        EXPECT_TRUE(refused.tooLarge);
        EXPECT_EQ(refused.message, "The project file is too large");
        EXPECT_EQ(refused.contents.revision, 0u);
    }
    std::ifstream in(dir / "Song.quorl" / "project.state", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), package);
}

// A text of 32 000 track records used to be read whole (quadratically) before the
// track limit refused it; it is refused at the first track past the limit.
TEST(ProjectLoadMemory, TracksPastTheLimitAreRefusedAtTheFirstOne) {
    const auto textOf = [](int tracks) {
        std::string text(kProjectHeader);
        for (int t = 0; t < tracks; ++t) text += "track\tt" + std::to_string(t) + "\tT\t0\t0\t1\t0\t0\n";
        return text;
    };
    EXPECT_TRUE(ProjectFile::decode(textOf(64)).ok);
    for (const int tracks : {65, 32000}) {
        const auto result = ProjectFile::decode(textOf(tracks));
        EXPECT_FALSE(result.ok) << tracks;
        EXPECT_EQ(result.message, "Quorl plays up to 64 tracks and buses in a project") << tracks;
    }
}

namespace {

// A project of one MIDI source holding `notes` notes, each 10 ticks after the one before.
std::string sourceOfNotes(int notes) {
    std::string text(kProjectHeader);
    text += "midi-source\tm1\t1000000\n";
    for (int n = 0; n < notes; ++n)
        text += "midi-note\tm1\tnote-" + std::to_string(n) + "\t0\t60\t100\t" + std::to_string(n * 10) + "\t5\n";
    return text;
}

} // namespace

// Reading notes makes no heap allocation per note: ids are held inline and the reader's
// note index is one array per source, so twice the notes cost only a few more
// allocations (the lists' regrowths), not twice as many.
TEST(ProjectLoadMemory, NotesAreReadWithoutAnAllocationEach) {
    const std::string small = sourceOfNotes(4000);
    const std::string large = sourceOfNotes(8000);
    std::uint64_t smallCount = 0;
    std::uint64_t largeCount = 0;
    {
        CountedScope counted;
        ASSERT_TRUE(ProjectFile::decode(small).ok);
        smallCount = counted.allocations();
    }
    {
        CountedScope counted;
        const auto result = ProjectFile::decode(large);
        ASSERT_TRUE(result.ok) << result.message;
        ASSERT_EQ(result.state.midiSources.at(0).notes.notes().size(), 8000u);
        largeCount = counted.allocations();
    }
    EXPECT_LT(largeCount - smallCount, 64u) << smallCount << " allocations for 4000 notes, " << largeCount
                                            << " for 8000";
}

// A note added to a long source that an earlier state still holds (as the history does after
// every commit) copies none of the source's other notes, and the earlier state keeps the notes
// it had; changing a note copies its chunk of them, not the source.
TEST(ProjectLoadMemory, ANoteEditOfALongSourceCopiesNoMoreThanItsChunk) {
    const auto decoded = ProjectFile::decode(sourceOfNotes(2000));
    ASSERT_TRUE(decoded.ok) << decoded.message;
    MidiSource source = decoded.state.midiSources.at(0);
    const MidiSource held = source;
    constexpr std::uint64_t kWholeSource = 2000 * sizeof(MidiNote);
    MidiNote added;
    added.id = EntityId{"added"};
    added.start = 30000;
    added.length = 5;
    {
        CountedScope counted;
        source.notes.append(added);
        EXPECT_LT(counted.peakBytes(), kWholeSource / 20);
    }
    MidiNote changed = source.notes.notes()[1000];
    changed.pitch = 61;
    {
        CountedScope counted;
        source.notes.replaceAt(1000, changed);
        EXPECT_LT(counted.peakBytes(), kWholeSource / 10);
    }
    ASSERT_EQ(source.notes.notes().size(), 2001u);
    EXPECT_EQ(source.notes.notes()[2000].id.value(), "added");
    EXPECT_EQ(source.notes.notes()[1000].pitch, 61);
    ASSERT_EQ(held.notes.notes().size(), 2000u);
    EXPECT_EQ(held.notes.notes()[1000].pitch, 60);
    EXPECT_EQ(held, decoded.state.midiSources.at(0));
}
