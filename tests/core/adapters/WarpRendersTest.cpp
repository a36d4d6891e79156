/*
 * Tests the worker that renders clips which cannot play straight from their source, such as
 * reversed, transposed or pitch-edited ones. Calling prepare queues the missing renders and
 * returns the asset numbers that can play now; the worker renders; collect installs finished audio
 * in the store, and the next prepare hands out its numbers. Replaced renders wait in a retired
 * list, stamped with a generation, until reclaim releases them. Hooks on the worker hold it at
 * chosen points, so the order of events is fixed and not a matter of timing.
 */
#include "core/adapters/WarpRenders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/adapters/RenderCache.h"
#include "tests/core/adapters/TempFolder.h"

using namespace quorl::adapters;
using quorl::domain::AudioRegion;
using quorl::domain::EntityId;
using quorl::domain::MusicalClock;
using quorl::domain::ProjectState;
using quorl::timeline::AssetStore;
using quorl::timeline::AudioAsset;

namespace {

// A gate a worker hook waits at until the test opens it; the test can wait until the
// worker has arrived. Condition variables only: no sleeps.
class Gate {
public:
    // Counts the arrival before waiting, so a test that asks later still sees it. Both sides wait
    // on one condition variable with different predicates, which is why every change notifies all.
    void arriveAndWait() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    // The count is a running total since the gate was made, not the number waiting at the moment.
    void waitForArrivals(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return arrived_ >= count; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        // The gate is never closed again, so workers that arrive later pass straight through.
        open_ = true;
        changed_.notify_all();
    }

private:
    // Guards the two values below; each is read and changed only with it held.
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    bool open_ = false;
};

// Frame i holds i + 1, so every sample names its frame and none is zero, which sets source audio
// apart from padded silence. The right channel is the negated left. Whole numbers of this size are
// exact in a float, so tests can compare for equality.
AudioAsset ramp(std::size_t frames, bool stereo) {
    AudioAsset asset;
    asset.sampleRate = 48000.0;
    for (std::size_t i = 0; i < frames; ++i) asset.left.push_back(static_cast<float>(i + 1));
    if (stereo)
        for (std::size_t i = 0; i < frames; ++i) asset.right.push_back(-static_cast<float>(i + 1));
    return asset;
}

// Mono at half of full scale, for tests that look at pitch, where a ramp would have none.
AudioAsset sine(std::size_t frames, double hz) {
    AudioAsset asset;
    asset.sampleRate = 48000.0;
    for (std::size_t i = 0; i < frames; ++i)
        asset.left.push_back(static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / 48000.0)));
    return asset;
}

// One track "t", sources by id, and the worker under test on its own store.
class WarpRendersTest : public ::testing::Test {
protected:
    WarpRendersTest() {
        quorl::domain::Track track;
        track.id = EntityId("t");
        state.tracks.push_back(track);
        // One second of mono audio; tests that need other audio replace it before their first
        // prepare.
        sources["a1"] = ramp(48000, false);
    }

    // The result needs no render as it stands. Tests then set the one field that calls for a
    // render, such as reversed.
    AudioRegion clip(const std::string& id, std::uint64_t start, std::uint64_t offset, std::uint64_t length) {
        AudioRegion region;
        region.id = EntityId(id);
        region.trackId = EntityId("t");
        region.assetId = EntityId("a1");
        region.start = start;
        region.sourceOffset = offset;
        region.length = length;
        return region;
    }

    // Hands out a pointer into the sources map. Map entries stay in place when others are added,
    // so it holds until that entry is erased. An unknown id gives an empty source, and an asset
    // without a recorded fingerprint gives nullopt.
    WarpSourceLookup lookup() {
        return [this](const EntityId& id) -> WarpSource {
            const auto found = sources.find(std::string(id.value()));
            if (found == sources.end()) return {};
            const auto print = fingerprints.find(std::string(id.value()));
            return {&found->second, print == fingerprints.end() ? std::nullopt
                                                                : std::optional<std::uint64_t>(print->second)};
        };
    }

    std::map<std::string, std::uint32_t> prepare() { return renders.prepare(state, lookup()); }
    // Prepares, lets the worker finish everything queued and installs it.
    std::map<std::string, std::uint32_t> settle() {
        // This first call only queues what is missing; the numbers of the new renders can come
        // only from the last call, after collect has installed them.
        prepare();
        renders.waitForRenders();
        renders.collect();
        return prepare();
    }

    ProjectState state;
    std::map<std::string, AudioAsset> sources;
    std::map<std::string, std::uint64_t> fingerprints;
    AssetStore store;
    // Declared after the store, which its initializer uses, and so destroyed before the store and
    // the sources that its jobs point to.
    WarpRenders renders{store, 48000.0};
};

// The change is a plain function pointer, so the lambdas in the table cannot capture anything.
struct KeyCase {
    const char* name;
    void (*change)(AudioRegion&, MusicalClock&);
    const char* key;
};

class RenderKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(RenderKeys, NameEverythingTheAudioDependsOn) {
    // The common starting clip. In the key its start, length and offset follow the asset id as
    // "48000|96000|0", while the clip's own id does not appear.
    AudioRegion region;
    region.id = EntityId("clip-1");
    region.assetId = EntityId("a1");
    region.start = 48000;
    region.length = 96000;
    region.reversed = true;
    MusicalClock clock;
    GetParam().change(region, clock);
    // Markers go between the offset and the reverse flag, pitch edits before the tempo. Numbers
    // are written with enough digits to tell neighbouring doubles apart, so 0.1 appears as
    // 0.10000000000000001 and two different values cannot share a key.
    EXPECT_EQ(WarpRenders::keyFor(region, clock), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, RenderKeys,
    ::testing::Values(
        KeyCase{"ReversedOnly", [](AudioRegion&, MusicalClock&) {}, "a1|48000|96000|0|r1|t0|l0|m0|@120"},
        // Neither the clip's sound, its track, its lane, nor the meter reach the key.
        KeyCase{"SoundAndPlaceLeftOut",
                [](AudioRegion& r, MusicalClock& c) {
                    r.gainDB = -6.0;
                    r.fadeIn = 100;
                    r.fadeOut = 200;
                    r.muted = true;
                    r.trackId = EntityId("other");
                    c.numerator = 7;
                },
                "a1|48000|96000|0|r1|t0|l0|m0|@120"},
        KeyCase{"MarkersTransposeLoopModeFormants",
                [](AudioRegion& r, MusicalClock&) {
                    r.warpMarkers = {{0, 0.0}, {24000, 480.5}};
                    r.transpose = 0.1;
                    r.looped = true;
                    r.stretchMode = 2;
                    r.keepFormants = true;
                },
                "a1|48000|96000|0|0:0|24000:480.5|r1|t0.10000000000000001|l1|m2f|@120"},
        KeyCase{"PitchEditsAndTempoChanges",
                [](AudioRegion& r, MusicalClock& c) {
                    r.pitchEdits = {{10, 20, 60.5, -2.0, 0.5, 1.0, 3}};
                    c.tempo = 98.5;
                    c.tempoChanges = {{1920, 140.0, true}, {3840, 90.0, false}};
                },
                "a1|48000|96000|0|r1|t0|l0|m0|p10:20:60.5:-2:0.5:1:3|@98.5,1920:140r,3840:90"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WarpRendersTest, JobsOnlyForRenderableClipsWithTheirLengths) {
    AudioRegion plain = clip("plain", 0, 0, 1000);
    // Longer than the 48000-frame source, yet the job keeps all 60000 frames.
    AudioRegion reversed = clip("reversed", 0, 0, 60000);
    reversed.reversed = true;
    // A looped clip is rendered for one pass and not for its own length: from offset 1000 to the
    // source's end is 48000 - 1000 = 47000 frames, although the clip lasts 500.
    AudioRegion looped = clip("looped", 0, 1000, 500);
    looped.looped = true;
    looped.transpose = 3.0;
    AudioRegion take = clip("take", 0, 0, 1000);
    take.reversed = true;
    // Set to reverse like the others that follow, so it is the take lane alone that keeps this
    // clip from getting a job.
    take.takeLane = 1;
    AudioRegion missing = clip("missing", 0, 0, 1000);
    missing.reversed = true;
    missing.assetId = EntityId("nowhere");
    AudioRegion frozen = clip("frozen", 0, 0, 1000);
    frozen.reversed = true;
    frozen.trackId = EntityId("ice");
    quorl::domain::Track ice;
    ice.id = EntityId("ice");
    // The track is frozen, so its clips get no jobs, whatever they ask for.
    ice.frozen = quorl::domain::FrozenAudio{EntityId("a1"), 0};
    state.tracks.push_back(ice);
    // Looped and warped: one pass of the 48000-frame source at 120 BPM. Markers put
    // source frame 48000 at tick 1920 (two beats, one second), so from an origin at
    // frame 0 the pass ends at frame 48000; the clip starts 1000 frames in.
    AudioRegion loopedWarp = clip("loopedWarp", 1000, 1000, 500);
    loopedWarp.looped = true;
    loopedWarp.warpMarkers = {{0, 0.0}, {24000, 960.0}};
    state.regions = {plain, reversed, looped, take, missing, frozen, loopedWarp};

    const std::vector<WarpRenders::Job> jobs = renders.jobsFor(state, lookup());
    // Four of the seven clips drop out, and the rest keep the order they have in the state.
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0].regionId, "reversed");
    EXPECT_EQ(jobs[0].length, 60000u);
    EXPECT_EQ(jobs[1].regionId, "looped");
    EXPECT_EQ(jobs[1].length, 47000u);
    EXPECT_EQ(jobs[2].regionId, "loopedWarp");
    EXPECT_EQ(jobs[2].length, 47000u);
    EXPECT_EQ(jobs[2].origin, 0);
    // The content key starts with the separator and leaves the asset id out, because the same
    // audio may carry another id in another project.
    EXPECT_EQ(jobs[0].contentKey, "|0|60000|0|r1|t0|l0|m0|@120");
}

// The render key of each job, in order: what a fresh handle, reading every clip, finds.
std::vector<std::string> keysOf(const std::vector<WarpRenders::Job>& jobs) {
    std::vector<std::string> keys;
    // The region id goes in front because clips with equal settings can share a render key.
    for (const WarpRenders::Job& job : jobs) keys.push_back(job.regionId + "=" + job.key);
    return keys;
}

// On a big song an edit, its undo and its redo read only the clips they changed to find the
// clips that need a render, and find the same jobs as a handle that reads every clip.
TEST_F(WarpRendersTest, AnEditReadsOnlyTheClipsItChanged) {
    constexpr std::size_t kClips = 4000;
    for (std::size_t i = 0; i < kClips; ++i) {
        AudioRegion region = clip("c" + std::to_string(i), 1000 * i, 0, 500);
        // Reverses clips 7, 507, 1007 and so on up to 3507, eight in all, so the job list is short
        // but not empty.
        region.reversed = i % 500 == 7;
        state.regions.push_back(region);
    }
    state.regions.seal();
    // A new handle has seen nothing and must read every clip, which makes its answer the reference
    // for the handle under test.
    const auto freshKeys = [&](const ProjectState& of) {
        AssetStore otherStore;
        WarpRenders fresh{otherStore, 48000.0};
        return keysOf(fresh.jobsFor(of, lookup()));
    };
    // The read counter only grows, so the cost of one call is a difference. The reference handle
    // counts its own reads and does not disturb this one.
    const auto check = [&](const ProjectState& of, std::uint64_t reads, const char* step) {
        const std::uint64_t before = renders.regionsRead();
        const std::vector<std::string> keys = keysOf(renders.jobsFor(of, lookup()));
        EXPECT_EQ(renders.regionsRead() - before, reads) << step;
        EXPECT_EQ(keys, freshKeys(of)) << step;
    };
    // An edit of one clip on top of `from`, sealed as the service seals what it stores.
    const auto edited = [](const ProjectState& from, std::size_t place, auto change) {
        // The copy leaves the older state as it was, which lets the undo steps below pass the very
        // same states again.
        ProjectState next = from;
        change(next.regions[place]);
        // Without sealing, the next look would read the whole list, as the last two checks show.
        next.regions.seal();
        return next;
    };
    check(state, kClips, "first look");
    const ProjectState original = state;

    // Clip 1234 is not reversed, so the transpose gives it a job it did not have.
    const ProjectState transposed = edited(original, 1234, [](AudioRegion& r) { r.transpose = 3.0; });
    check(transposed, 1, "transpose");
    // Clip 507 is one of the reversed ones, so it loses its job here.
    const ProjectState unreversed = edited(transposed, 507, [](AudioRegion& r) { r.reversed = false; });
    check(unreversed, 1, "clear reverse");
    // Muting changes no job, but the clip still has to be read once to find that out.
    const ProjectState muted = edited(unreversed, 42, [](AudioRegion& r) { r.muted = true; });
    check(muted, 1, "mute");
    // This state was looked at before, so its jobs come back without reading a clip.
    check(unreversed, 0, "undo");
    check(transposed, 0, "undo again");
    check(unreversed, 0, "redo");
    check(unreversed, 0, "again unchanged");

    // Several edits away from anything seen, with the same clips in the same places: only
    // the clips in new boxes are read.
    const ProjectState a = edited(unreversed, 10, [](AudioRegion& r) { r.reversed = true; });
    const ProjectState b = edited(a, 3007, [](AudioRegion& r) { r.looped = true; });
    const ProjectState c = edited(b, 20, [](AudioRegion& r) { r.warpMarkers = {{0, 0.0}, {24000, 960.0}}; });
    // Changes clip 3007 a second time. Four edits therefore touch three different clips, 10, 20
    // and 3007, and the check below expects three reads.
    const ProjectState d = edited(c, 3007, [](AudioRegion& r) { r.reversed = false; });
    check(d, 3, "several edits away");

    // A clip added changes the list's shape: every clip is read again.
    ProjectState grown = d;
    AudioRegion extra = clip("extra", 0, 0, 100);
    extra.transpose = -2.0;
    grown.regions.push_back(extra);
    grown.regions.seal();
    check(grown, kClips + 1, "clip added");

    // A list that was never sealed is read whole every time.
    ProjectState loose = original;
    // Writing to a clip after the copy leaves this list unsealed, even though it came from a
    // sealed one.
    loose.regions[5].reversed = true;
    check(loose, kClips, "unsealed");
    check(loose, kClips, "unsealed again");
}

TEST_F(WarpRendersTest, ReversedRenderIsTheWindowPaddedWithSilenceThenReversed) {
    sources["a1"] = ramp(1000, true);
    // Asks for frames 900 to 1049 of a source that ends at 999, so the last 50 must be made up.
    AudioRegion region = clip("c", 0, 900, 150);
    region.reversed = true;
    state.regions = {region};
    const std::vector<WarpRenders::Job> jobs = renders.jobsFor(state, lookup());
    ASSERT_EQ(jobs.size(), 1u);
    const AudioAsset out = WarpRenders::renderJob(jobs[0], 48000.0, nullptr);
    ASSERT_EQ(out.left.size(), 150u);
    ASSERT_EQ(out.right.size(), 150u);
    // Source frames 900..999 hold 901..1000, then 50 frames of silence, all reversed.
    for (std::size_t j = 0; j < 50; ++j) EXPECT_EQ(out.left[j], 0.0f) << j;
    for (std::size_t j = 50; j < 150; ++j) {
        // Counts down from the source's last sample: j = 50 gives 1000 and j = 149 gives 901.
        EXPECT_EQ(out.left[j], static_cast<float>(1000 - (j - 50))) << j;
        EXPECT_EQ(out.right[j], -out.left[j]) << j;
    }
    EXPECT_EQ(out.sampleRate, 48000.0);
}

TEST_F(WarpRendersTest, TransposedRenderKeepsLengthAndChangesPitch) {
    sources["a1"] = sine(24000, 440.0);
    AudioRegion region = clip("c", 0, 0, 24000);
    region.transpose = 12.0;
    state.regions = {region};
    const AudioAsset out = WarpRenders::renderJob(renders.jobsFor(state, lookup()).at(0), 48000.0, nullptr);
    // Raising the pitch must not shorten the clip, as playing the samples faster would.
    ASSERT_EQ(out.left.size(), 24000u);
    EXPECT_TRUE(out.right.empty());
    // An octave up doubles the zero crossings in the steady middle.
    int crossings = 0;
    // Skips the first and last 6000 frames. The 12000 between are a quarter second, in which 880
    // Hz crosses zero 440 times and the untouched 440 Hz only 220 times, far outside the tolerance
    // of 12.
    for (std::size_t i = 6001; i < 18000; ++i) crossings += (out.left[i - 1] < 0.0f) != (out.left[i] < 0.0f);
    EXPECT_NEAR(crossings, 2 * 2 * 440 / 4, 12);
}

TEST_F(WarpRendersTest, RendersInstallOnceAndRepeatedPrepareQueuesNothing) {
    int taken = 0;
    // Runs on the worker for each job it takes. The count is read only after waitForRenders, when
    // no job is left to change it.
    renders.setJobHook([&](const WarpRenders::Job&, const std::atomic<bool>&) { ++taken; });
    AudioRegion region = clip("c", 100, 0, 2000);
    region.reversed = true;
    state.regions = {region};
    EXPECT_TRUE(prepare().empty());
    // The job is still outstanding, and the second call must recognise its key and not queue it
    // again.
    EXPECT_TRUE(prepare().empty());
    EXPECT_TRUE(renders.rendering("c"));
    EXPECT_EQ(renders.pending(), 1u);
    renders.waitForRenders();
    EXPECT_TRUE(renders.collect());
    // Returns true only when something was installed, so a second call with nothing new gives
    // false.
    EXPECT_FALSE(renders.collect());
    const auto playing = prepare();
    ASSERT_EQ(playing.size(), 1u);
    const std::uint32_t asset = playing.at("c");
    EXPECT_TRUE(AssetStore::isInstalledNumber(asset));
    // The number has to lead to the audio in the store, since that is where playback finds it.
    ASSERT_NE(store.find(asset), nullptr);
    EXPECT_EQ(store.find(asset)->frames(), 2000u);
    EXPECT_EQ(renders.pending(), 0u);
    EXPECT_FALSE(renders.rendering("c"));
    EXPECT_FALSE(renders.rendering("unknown"));
    EXPECT_EQ(taken, 1);
}

TEST_F(WarpRendersTest, StaleRenderPlaysUntilItsSuccessorUnlessTheClipMoved) {
    AudioRegion region = clip("c", 100, 0, 2000);
    region.reversed = true;
    state.regions = {region};
    // The render every later step is measured against.
    const std::uint32_t first = settle().at("c");

    // Changing its gain keeps the key and the render.
    state.regions[0].gainDB = -3.0;
    EXPECT_EQ(prepare().at("c"), first);
    EXPECT_EQ(renders.pending(), 0u);

    // Set before the change, because a render is retired with the generation current at that time.
    renders.generation = 7;
    state.regions[0].transpose = 2.0;
    EXPECT_EQ(prepare().at("c"), first);  // stale, same place
    EXPECT_TRUE(renders.rendering("c"));
    const std::uint32_t second = settle().at("c");
    EXPECT_NE(second, first);
    // The old render is retired only once its successor is installed; until then it was still
    // playing.
    ASSERT_EQ(renders.retired().size(), 1u);
    EXPECT_EQ(renders.retired()[0], std::make_pair(first, std::uint64_t{7}));

    // A moved clip plays nothing stale: the old render belongs at the old place.
    state.regions[0].start = 5000;
    EXPECT_FALSE(prepare().contains("c"));
    renders.waitForRenders();
    renders.collect();
    EXPECT_TRUE(prepare().contains("c"));
}

TEST_F(WarpRendersTest, SupersededRunningRenderIsCancelledAndItsResultDropped) {
    Gate gate;
    std::vector<std::string> keys;
    bool firstSawCancel = false;
    // The hook refers to locals of this test, so the worker must be finished before they go out of
    // scope; waitForRenders sees to that.
    renders.setJobHook([&](const WarpRenders::Job& job, const std::atomic<bool>& cancel) {
        keys.push_back(job.key);
        // Holds the first job only. The second has to run freely, or nothing would be rendered.
        if (keys.size() == 1) {
            gate.arriveAndWait();
            // Read after the gate opens, by which time both later prepare calls have run and the
            // cancel must be visible.
            firstSawCancel = cancel.load();
        }
    });
    AudioRegion region = clip("c", 0, 0, 2000);
    region.reversed = true;
    state.regions = {region};
    prepare();
    gate.waitForArrivals(1);
    state.regions[0].length = 3000;  // a new key while the first render runs
    prepare();
    state.regions[0].length = 4000;  // and another while the second waits: only the newest stays queued
    prepare();
    gate.open();
    renders.waitForRenders();
    EXPECT_TRUE(firstSawCancel);
    // Three keys were asked for but two jobs ran: the one for 3000 frames was replaced in the
    // queue before the worker took it.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_NE(keys[1].find("|4000|"), std::string::npos);
    EXPECT_TRUE(renders.collect());
    const auto playing = prepare();
    EXPECT_EQ(store.find(playing.at("c"))->frames(), 4000u);
}

TEST_F(WarpRendersTest, RemovedClipIsDroppedRetiredAndItsRunningRenderCancelled) {
    AudioRegion region = clip("c", 0, 0, 2000);
    region.reversed = true;
    state.regions = {region};
    // Installed before the hook is set, so this first render passes without waiting at the gate.
    const std::uint32_t installed = settle().at("c");

    Gate gate;
    bool sawCancel = false;
    renders.setJobHook([&](const WarpRenders::Job&, const std::atomic<bool>& cancel) {
        gate.arriveAndWait();
        sawCancel = cancel.load();
    });
    state.regions[0].transpose = 1.0;
    prepare();
    gate.waitForArrivals(1);
    renders.generation = 3;
    state.regions.clear();
    // Dropping the clip does three things at once: it forgets the entry, retires the installed
    // render and cancels the one that is running.
    EXPECT_TRUE(prepare().empty());
    gate.open();
    renders.waitForRenders();
    EXPECT_TRUE(sawCancel);
    // The cancelled job leaves no result to install, or audio would appear for a clip that is
    // gone.
    EXPECT_FALSE(renders.collect());
    EXPECT_EQ(renders.entryOf("c"), nullptr);
    ASSERT_EQ(renders.retired().size(), 1u);
    EXPECT_EQ(renders.retired()[0], std::make_pair(installed, std::uint64_t{3}));
}

TEST_F(WarpRendersTest, ReclaimReleasesByGeneration) {
    AudioRegion one = clip("one", 0, 0, 1000);
    one.reversed = true;
    AudioRegion two = clip("two", 0, 0, 1200);
    two.reversed = true;
    state.regions = {one, two};
    const auto playing = settle();
    const std::uint32_t a = playing.at("one");
    const std::uint32_t b = playing.at("two");
    renders.generation = 5;
    state.regions = {two};
    // Retires the render of "one" under generation 5; the next step does the same for "two" under
    // 6.
    prepare();
    renders.generation = 6;
    state.regions.clear();
    prepare();

    // Releases what was retired at generation 5 or earlier, so the render stamped 6 stays in the
    // store.
    renders.reclaim(5, false);
    EXPECT_EQ(store.find(a), nullptr);
    ASSERT_NE(store.find(b), nullptr);
    ASSERT_EQ(renders.retired().size(), 1u);
    // With true the generation no longer matters: the render stamped 6 goes although 0 is passed.
    renders.reclaim(0, true);
    EXPECT_EQ(store.find(b), nullptr);
    EXPECT_TRUE(renders.retired().empty());
}

TEST_F(WarpRendersTest, FinishAllRendersOnTheCallingThreadAndTheWorkersLateResultIsDropped) {
    Gate gate;
    // Holds the worker inside its job. The same hook would block this thread for good if finishAll
    // called it, so passing the next step also shows that it does not.
    renders.setJobHook([&](const WarpRenders::Job&, const std::atomic<bool>&) { gate.arriveAndWait(); });
    AudioRegion region = clip("c", 0, 0, 2000);
    region.reversed = true;
    state.regions = {region};
    prepare();
    gate.waitForArrivals(1);
    EXPECT_TRUE(renders.finishAll(state, lookup()));
    EXPECT_EQ(renders.pending(), 0u);
    const std::uint32_t asset = prepare().at("c");
    gate.open();
    renders.waitForRenders();
    // The worker finishes a render whose key is already installed; taking it would replace audio
    // that may be playing.
    EXPECT_FALSE(renders.collect());
    EXPECT_EQ(prepare().at("c"), asset);
}

TEST_F(WarpRendersTest, DiskCacheFindsRendersByContentNotByAssetId) {
    quorl::testing::TempFolder folder;
    renders.setCacheDirectory(folder.path(), kRenderCacheBudgetBytes);
    // Ties the disk entry to the samples themselves; the asset id is not part of it.
    fingerprints["a1"] = sourceFingerprint(sources["a1"]);
    AudioRegion region = clip("c", 0, 0, 2000);
    region.reversed = true;
    state.regions = {region};
    settle();
    const std::vector<WarpRenders::Job> jobs = renders.jobsFor(state, lookup());
    ASSERT_TRUE(loadCached(folder.path(), jobs[0].contentKey, fingerprints["a1"], 48000.0).has_value());

    // Another project names the same audio "audio-asset-9"; a third names other audio
    // "a1". A planted render shows which file each one is served.
    AudioAsset planted;
    planted.sampleRate = 48000.0;
    // A constant 0.75 cannot come out of rendering the ramp, so finding it later proves that the
    // file was read and nothing rendered.
    planted.left.assign(2000, 0.75f);
    storeCached(folder.path(), jobs[0].contentKey, fingerprints["a1"], planted, kRenderCacheBudgetBytes);

    AssetStore otherStore;
    WarpRenders other(otherStore, 48000.0);
    other.setCacheDirectory(folder.path(), kRenderCacheBudgetBytes);
    std::map<std::string, AudioAsset> otherSources;
    otherSources["audio-asset-9"] = sources["a1"];
    // Same id as in the first project but stereo, so its fingerprint differs and the planted file
    // must not be served for it.
    otherSources["a1"] = ramp(48000, true);
    const WarpSourceLookup otherLookup = [&](const EntityId& id) -> WarpSource {
        AudioAsset& asset = otherSources.at(std::string(id.value()));
        return {&asset, sourceFingerprint(asset)};
    };
    // Keeps the clip "c" with its settings and changes only the asset id, which leaves the content
    // key the same.
    ProjectState otherState = state;
    otherState.regions[0].assetId = EntityId("audio-asset-9");
    AudioRegion lookalike = region;
    lookalike.id = EntityId("d");
    otherState.regions.push_back(lookalike);
    other.prepare(otherState, otherLookup);
    other.waitForRenders();
    ASSERT_TRUE(other.collect());
    const auto playing = other.prepare(otherState, otherLookup);
    EXPECT_EQ(otherStore.find(playing.at("c"))->left, planted.left);
    const AudioAsset* own = otherStore.find(playing.at("d"));
    ASSERT_NE(own, nullptr);
    // The planted render is mono, so a filled right channel can only come from a render of this
    // project's source.
    EXPECT_EQ(own->right.size(), 2000u);  // rendered from its own stereo audio
}

// The cache folder and the worker come with the first render: until then a handle with
// a cache set has left nothing on disk, and the first render stores and finds its file
// as one made with the folder up front did.
TEST_F(WarpRendersTest, CacheFolderIsMadeByTheFirstRenderThatNeedsIt) {
    quorl::testing::TempFolder folder;
    // Names a folder that does not exist yet, so its presence later shows who made it.
    const std::filesystem::path cache = folder.path() / "renders";
    renders.setCacheDirectory(cache, kRenderCacheBudgetBytes);
    fingerprints["a1"] = sourceFingerprint(sources["a1"]);
    // This clip plays straight from its source, so settling it gives the worker nothing to do.
    state.regions = {clip("plain", 0, 0, 2000)};
    settle();
    EXPECT_FALSE(std::filesystem::exists(cache));

    AudioRegion region = clip("c", 0, 0, 2000);
    region.reversed = true;
    state.regions.push_back(region);
    const auto playing = settle();
    ASSERT_TRUE(std::filesystem::is_directory(cache));
    const std::vector<WarpRenders::Job> jobs = renders.jobsFor(state, lookup());
    ASSERT_EQ(jobs.size(), 1u);
    const auto stored = loadCached(cache, jobs[0].contentKey, fingerprints["a1"], 48000.0);
    ASSERT_TRUE(stored.has_value());
    // The file and the installed audio must hold the same samples, so a later hit sounds like the
    // first render.
    EXPECT_EQ(stored->left, store.find(playing.at("c"))->left);
}

TEST_F(WarpRendersTest, AnalysisRequestsQueueOnceAndLandInTheCache) {
    sources["a1"] = sine(9600, 220.0);
    const AudioAsset* asset = &sources["a1"];
    Gate gate;
    renders.setAnalysisHook([&](const AudioAsset*) { gate.arriveAndWait(); });
    // Returns 0 when the request is newly queued, 1 while it is queued or running, and 2 once the
    // analysis is in the cache.
    EXPECT_EQ(renders.requestAnalysis(asset), 0);
    EXPECT_EQ(renders.requestAnalysis(asset), 1);
    // Waits until the worker is inside the job, so the next request meets a running one and not a
    // queued one.
    gate.waitForArrivals(1);
    EXPECT_EQ(renders.requestAnalysis(asset), 1);  // running counts as queued
    gate.open();
    renders.waitForAnalyses();
    EXPECT_EQ(renders.requestAnalysis(asset), 2);
    const auto analysis = renders.cache.find(asset);
    ASSERT_NE(analysis, nullptr);
    // At 48000 frames a second a hop of 240 is 5 milliseconds.
    EXPECT_EQ(analysis->hop, 240u);
    EXPECT_FALSE(analysis->frames.empty());
    // Null has nothing to analyse and also gives 0, so that value alone does not mean something
    // was queued.
    EXPECT_EQ(renders.requestAnalysis(nullptr), 0);
}

TEST_F(WarpRendersTest, PitchEditedRenderReusesTheCachedAnalysis) {
    sources["a1"] = sine(24000, 220.0);
    AudioRegion region = clip("c", 0, 0, 24000);
    region.pitchEdits = {{2400, 21600, 57.0, 2.0, 0.0, 1.0, 0}};
    state.regions = {region};
    const auto jobs = renders.jobsFor(state, lookup());
    // The function is static, yet its analysis ends up in the cache of the handle that made the
    // job, so the job itself must lead there.
    const AudioAsset out = WarpRenders::renderJob(jobs.at(0), 48000.0, nullptr);
    EXPECT_EQ(out.left.size(), 24000u);
    const auto cached = renders.cache.find(&sources["a1"]);
    ASSERT_NE(cached, nullptr);
    // Compares the pointers and not the contents: an equal analysis computed anew would fail here.
    // The cache finds it by the address of the asset.
    EXPECT_EQ(WarpRenders::analysisOf(sources["a1"], 48000.0, &renders.cache, nullptr), cached);
}

} // namespace
