#include "LibraryFixture.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <sys/inotify.h>

#include <cerrno>
#include <cmath>

#include "studio/model/library/FolderWatcher.h"

namespace quorl::studio {
namespace {

using namespace std::chrono_literals;

// The kernel's inotify on a temporary tree; time is virtual, events are read by hand (what
// the socket notifier does when the descriptor turns readable).
class FolderWatching : public LibraryFixture {
protected:
    void SetUp() override {
        write("Lib/A/B/keep.wav");
        index = std::make_unique<LibraryIndex>(services());
        index->addFolder(path("Lib"));
        settle(); // the first scan, and the watcher synced to the folders it walked
        scans = std::make_unique<QSignalSpy>(index.get(), &LibraryIndex::scanningChanged);
    }
    FolderWatcher& watcher() { return const_cast<FolderWatcher&>(*index->watcher()); }
    // Scans started since the set-up.
    int started() const { return int(scans->count() + 1) / 2; }
    // Reads the events, lets `span` pass and runs the scans that asks for.
    void pass(std::chrono::nanoseconds span) {
        watcher().readEvents();
        timers.advance(span);
        settle();
    }

    std::unique_ptr<QSignalSpy> scans;
};

TEST_F(FolderWatching, EachKindOfChangeLeadsToOneScanPerWindow) {
    ASSERT_NE(index->watcher(), nullptr);
    EXPECT_TRUE(watcher().watches(path("Lib/A/B")));
    struct Change {
        const char* what;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"a file written three levels down", [&] { write("Lib/A/B/new.wav"); }},
        {"a rename", [&] { std::filesystem::rename(path("Lib/A/B/new.wav"), path("Lib/A/B/renamed.wav")); }},
        {"a delete", [&] { std::filesystem::remove(path("Lib/A/B/renamed.wav")); }},
        {"a sub-folder made after the scan", [&] { std::filesystem::create_directories(path("Lib/A/New")); }},
        {"a file in that sub-folder", [&] { write("Lib/A/New/in.wav"); }},
    };
    int expected = 0;
    for (const Change& change : changes) {
        change.make();
        pass(999ms);
        EXPECT_EQ(started(), expected) << change.what << ": the window is still open";
        pass(1ms);
        EXPECT_EQ(started(), ++expected) << change.what;
        pass(5s);
        EXPECT_EQ(started(), expected) << change.what << ": nothing more";
    }
    EXPECT_EQ(index->count(path("Lib")), 2);
}

TEST_F(FolderWatching, ABurstGivesAtMostOneScanPerSecondAndOneMore) {
    const std::string source = write("source.wav", std::string(4096, 'a'));
    // 200 copies, one every 37 ms of virtual time: a trickle that never pauses for a second.
    const auto duration = 200 * 37ms;
    for (int i = 0; i < 200; ++i) {
        std::filesystem::copy_file(source, path("Lib/A/copy " + std::to_string(i) + ".wav"));
        pass(37ms);
    }
    pass(2s);
    const int bound = int(std::ceil(std::chrono::duration<double>(duration).count())) + 1;
    EXPECT_GE(started(), 6); // a debounce would have given one
    EXPECT_LE(started(), bound);
    EXPECT_EQ(index->items().size(), 201u);
}

TEST_F(FolderWatching, ScansFollowTheFoldersTheyWalked) {
    std::filesystem::remove_all(path("Lib/A/B"));
    pass(1s);
    EXPECT_FALSE(watcher().watches(path("Lib/A/B")));
    EXPECT_TRUE(watcher().watches(path("Lib/A")));
    write("Lib/C/D/x.wav");
    write("Lib/.hidden/y.wav");
    write("Lib/Song.quorl/z.wav");
    pass(1s);
    EXPECT_TRUE(watcher().watches(path("Lib/C/D")));
    EXPECT_FALSE(watcher().watches(path("Lib/.hidden")));
    EXPECT_FALSE(watcher().watches(path("Lib/Song.quorl")));
    EXPECT_EQ(watcher().watchCount(), 5u); // Music/Quorl, Lib, Lib/A, Lib/C and Lib/C/D
}

TEST_F(FolderWatching, TheSocketNotifierReadsTheDescriptorOnTheMainThread) {
    write("Lib/A/B/other.wav");
    QCoreApplication::processEvents();
    EXPECT_TRUE(watcher().windowOpen());
    timers.advance(1s);
    settle();
    EXPECT_EQ(started(), 1);
}

TEST_F(FolderWatching, AFullWatchTableAsksForAScanOnlyForANewFolder) {
    int calls = 0;
    std::unique_ptr<FolderWatcher> full;
    full = FolderWatcher::make({path("Lib")}, [&] { ++calls; }, timers, [&](int fd, const char* folder, std::uint32_t mask) {
        if (std::string(folder) == path("Lib")) return ::inotify_add_watch(fd, folder, mask);
        errno = ENOSPC;
        return -1;
    });
    ASSERT_NE(full, nullptr);
    // A scan has just read the folders it could not watch: asking again would loop for ever.
    full->sync({path("Lib"), path("Lib/A"), path("Lib/A/B")});
    EXPECT_EQ(full->watchCount(), 1u);
    timers.advance(5s);
    EXPECT_EQ(calls, 0);
    std::filesystem::create_directories(path("Lib/Fresh"));
    full->readEvents();
    timers.advance(1s);
    EXPECT_EQ(calls, 1);
    // Released, it closes its descriptor and drops an open window.
    write("Lib/late.wav");
    full->readEvents();
    EXPECT_TRUE(full->windowOpen());
    full.reset();
    timers.advance(2s);
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace quorl::studio
