#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "ServiceFixture.h"

namespace quorl::application {
namespace {

using namespace testing;
using namespace quorl::domain;

// Each commit sets the master gain from the revision it produces, so any snapshot whose
// gain does not match its revision was torn between two commits.
double gainFor(std::uint64_t revision) { return -0.25 * static_cast<double>(revision); }

constexpr int kWriters = 4;
constexpr int kCommitsPerWriter = 60;
constexpr std::uint64_t kTotal = kWriters * kCommitsPerWriter;

// Writers race on the expected revision and resend with the same key after a stale
// refusal; readers snapshot meanwhile; one subscriber drains deltas in order.
TEST(ProjectServiceThreads, ConcurrentApplyAndSnapshotStayConsistent) {
    ServiceFixture f;
    std::optional<StateSubscription> subscription = std::move(f.service.subscribe(f.owner, kTotal).subscription);
    ASSERT_TRUE(subscription);

    std::latch start(kWriters + 3);
    std::atomic<int> tornSnapshots{0};       // relaxed: read after join
    std::atomic<int> unexpectedResults{0};   // relaxed: read after join
    std::atomic<bool> writersDone{false};    // release by the last writer, acquire by readers
    std::atomic<int> writersLeft{kWriters};  // acq_rel countdown
    std::vector<std::uint64_t> deltaRevisions;

    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            start.arrive_and_wait();
            for (int i = 0; i < kCommitsPerWriter; ++i) {
                const std::string key = "w" + std::to_string(w) + "-" + std::to_string(i);
                for (;;) {
                    const std::uint64_t seen = f.service.revision();
                    Transaction t{f.owner, "tests", key, seen, {SetMasterGain{gainFor(seen + 1)}}};
                    ApplyResult result = f.service.apply(t);
                    if (result.status == 0 && !result.replayed) break;
                    if (result.status != 1) {
                        unexpectedResults.fetch_add(1, std::memory_order_relaxed);
                        break;
                    }
                }
            }
            if (writersLeft.fetch_sub(1, std::memory_order_acq_rel) == 1)
                writersDone.store(true, std::memory_order_release);
        });
    }
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            do {
                SnapshotAccessResult read = f.service.snapshot(f.owner);
                if (!read.allowed || read.snapshot.state.masterGainDB != gainFor(read.snapshot.revision))
                    tornSnapshots.fetch_add(1, std::memory_order_relaxed);
            } while (!writersDone.load(std::memory_order_acquire));
        });
    }
    threads.emplace_back([&] {
        start.arrive_and_wait();
        for (;;) {
            // Read the flag before draining, so nothing published before it is missed.
            const bool done = writersDone.load(std::memory_order_acquire);
            while (std::optional<StateDelta> delta = subscription->tryTake())
                deltaRevisions.push_back(delta->toRevision);
            if (done) break;
            std::this_thread::yield();
        }
    });
    for (std::thread& t : threads) t.join();

    EXPECT_EQ(unexpectedResults.load(std::memory_order_relaxed), 0);
    EXPECT_EQ(tornSnapshots.load(std::memory_order_relaxed), 0);
    EXPECT_EQ(f.service.revision(), kTotal);
    EXPECT_EQ(f.service.snapshot(f.owner).snapshot.state.masterGainDB, gainFor(kTotal));
    EXPECT_EQ(subscription->status(), StateSubscription::Status::Open);
    ASSERT_EQ(deltaRevisions.size(), kTotal);
    for (std::uint64_t i = 0; i < kTotal; ++i) ASSERT_EQ(deltaRevisions[i], i + 1);
}

// States shared between threads: writers commit one track's gain at a time while readers
// take snapshots, copy them again, read every track and change their own copies. Each
// revision r set track r % 16 and the master to gainFor(r), so a snapshot whose tracks
// disagree with its revision saw a write that leaked between copies, or a torn one.
TEST(ProjectServiceThreads, ReadersOfSharedStatesSeeEachRevisionWhole) {
    constexpr int kTracks = 16;
    ServiceFixture f;
    ProjectState loaded;
    for (int t = 0; t < kTracks; ++t) loaded.tracks.push_back(track(("t" + std::to_string(t)).c_str()));
    MidiSource source;
    source.id = id("s");
    source.lengthTicks = 3840;
    for (int n = 0; n < 8; ++n)
        source.notes.edit().notes.push_back(MidiNote{id(("n" + std::to_string(n)).c_str()), 0, 60, 100,
                                                     480ull * n, 240, {}, false});
    loaded.midiSources.push_back(source);
    f.load(std::move(loaded));
    const std::uint64_t base = f.service.revision();

    std::latch start(kWriters + 2);
    std::atomic<int> wrongSnapshots{0};      // relaxed: read after join
    std::atomic<bool> writersDone{false};    // release by the last writer, acquire by readers
    std::atomic<int> writersLeft{kWriters};  // acq_rel countdown
    auto expectedGain = [&](std::uint64_t revision, int t) {
        // The last revision after the load that set track t, if any.
        for (std::uint64_t r = revision; r > base; --r)
            if (static_cast<int>(r % kTracks) == t) return gainFor(r);
        return 0.0;
    };
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            start.arrive_and_wait();
            for (int i = 0; i < kCommitsPerWriter; ++i) {
                const std::string key = "w" + std::to_string(w) + "-" + std::to_string(i);
                for (;;) {
                    const std::uint64_t seen = f.service.revision();
                    const std::uint64_t next = seen + 1;
                    const std::string trackId = "t" + std::to_string(next % kTracks);
                    Transaction t{f.owner, "tests", key, seen,
                                  {SetTrackGain{id(trackId.c_str()), gainFor(next)}, SetMasterGain{gainFor(next)}}};
                    const ApplyResult result = f.service.apply(t);
                    if (result.status != 1) break;
                }
            }
            if (writersLeft.fetch_sub(1, std::memory_order_acq_rel) == 1)
                writersDone.store(true, std::memory_order_release);
        });
    }
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            do {
                const SnapshotAccessResult read = f.service.snapshot(f.owner);
                ProjectState copy = read.snapshot.state;  // a second sharer, on this thread
                const std::uint64_t revision = read.snapshot.revision;
                bool right = read.allowed && copy.masterGainDB == (revision == base ? 0.0 : gainFor(revision));
                for (int t = 0; t < kTracks; ++t)
                    right = right && copy.tracks[t].gainDB == expectedGain(revision, t);
                // Written on this thread only: the copy detaches, the snapshot stays as read.
                copy.tracks[0].gainDB = 99.0;
                copy.midiSources[0].notes.edit().notes[0].pitch = 10;
                right = right && read.snapshot.state.tracks[0].gainDB == expectedGain(revision, 0);
                right = right && read.snapshot.state.midiSources[0].notes.notes()[0].pitch == 60;
                if (!right) wrongSnapshots.fetch_add(1, std::memory_order_relaxed);
            } while (!writersDone.load(std::memory_order_acquire));
        });
    }
    for (std::thread& t : threads) t.join();

    EXPECT_EQ(wrongSnapshots.load(std::memory_order_relaxed), 0);
    EXPECT_EQ(f.service.revision(), base + kTotal);
    const ProjectState last = f.service.snapshot(f.owner).snapshot.state;
    for (int t = 0; t < kTracks; ++t) EXPECT_EQ(last.tracks[t].gainDB, expectedGain(base + kTotal, t)) << t;
}

// Many threads send the very same transaction: exactly one commits, the rest replay it.
TEST(ProjectServiceThreads, RacingRetriesOfOneTransactionCommitOnce) {
    ServiceFixture f;
    const Transaction t{f.owner, "tests", "same", 0, {AddTrack{id("a"), "A"}}};
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<ApplyResult> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            results[i] = f.service.apply(t);
        });
    for (std::thread& thread : threads) thread.join();

    int fresh = 0;
    for (const ApplyResult& r : results) {
        EXPECT_EQ(r.status, 0u);
        EXPECT_EQ(r.revision, 1u);
        fresh += r.replayed ? 0 : 1;
    }
    EXPECT_EQ(fresh, 1);
    EXPECT_EQ(f.service.revision(), 1u);
}

} // namespace
} // namespace quorl::application
