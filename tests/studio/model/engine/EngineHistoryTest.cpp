/*
 * Checks the history ledger, its checkpoints and both ways of saving, on a project that starts
 * empty. Tests commit tracks to make history entries and then read the ledger back from the engine
 * or from a reopened package. A plain save returns its outcome directly. A background save has two
 * halves: beginSave hands out a job, and finishSave takes it over and reports through a callback.
 * Its polls wait on the manual scheduler, so a test must advance that clock itself or the callback
 * never comes.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "studio/model/engine/Engine.h"
#include "tests/studio/model/engine/EngineFixture.h"

namespace {

using quorl::studio::Engine;
using quorl::studio::EngineError;
using quorl::studio::EngineResult;
using Kind = quorl::studio::EngineError::Kind;

class EngineHistory : public EngineFixture {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(openEmpty()); }

    // The id serves as the name too. The base revision is read inside the call, so tracks can be
    // added one after another without passing revisions along. A refusal is recorded and gives 0.
    std::uint64_t addTrack(const std::string& id) {
        auto added = engine->run([&](const char* key, quorl_result* result) {
            return quorl_project_add_track_of_kind(engine->handle(), engine->snapshot().revision, id.c_str(),
                                                   id.c_str(), QUORL_TRACK_KIND_AUDIO, key, result);
        });
        EXPECT_TRUE(added.ok()) << added.error().message;
        return added.ok() ? added.value() : 0;
    }

    // Waits, without sleeping, until the engine's save thread has finished.
    static void untilWritten(const Engine::SaveJob& job) {
        while (quorl_save_job_done(job.job) == 0)
            std::this_thread::yield();
    }

    // Drives the manual main thread until `finishSave` reports; the delays it asked for.
    std::vector<std::chrono::milliseconds> finish(Engine::SaveJob job, std::optional<EngineResult<void>>& outcome) {
        engine->finishSave(std::move(job), [&](EngineResult<void> result) { outcome = std::move(result); });
        // The save thread runs in real time while the scheduler's clock moves only here, so the
        // number of rounds varies from run to run.
        while (!outcome) {
            EXPECT_EQ(scheduler.timedCount(), 1u) << "one poll pending while the save runs";
            scheduler.advance(std::chrono::milliseconds(10));
        }
        const auto delays = scheduler.delays();
        return {delays.begin(), delays.end()};
    }
};

// Two added tracks make three entries, because a new project already has a root, the one without a
// parent. The newest entry is the head.
TEST_F(EngineHistory, ListsTheLedgerWithHeadAndCheckpointNames) {
    addTrack("track-1");
    addTrack("track-2");
    auto entries = engine->history();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].parentID, "");
    EXPECT_EQ(entries[1].parentID, entries[0].id);
    EXPECT_EQ(entries[2].depth, 2);
    EXPECT_EQ(entries[1].childCount, 1);
    EXPECT_EQ((std::vector<bool>{entries[0].isHead, entries[1].isHead, entries[2].isHead}),
              (std::vector<bool>{false, false, true}));
    EXPECT_GT(entries[2].date.time_since_epoch().count(), 0);

    const std::uint64_t current = engine->snapshot().revision;
    auto named = engine->setCheckpoint(entries[1].id, "Verse");
    ASSERT_TRUE(named.ok()) << named.error().message;
    // A checkpoint is a label on an existing entry, so the revision that edits are based on stays
    // valid.
    EXPECT_EQ(named.value(), current) << "naming changes the ledger, not the state";
    entries = engine->history();
    EXPECT_EQ(entries[1].checkpoint, "Verse");
    EXPECT_EQ(entries[0].checkpoint, std::nullopt);
    for (const auto& entry : entries)
        EXPECT_EQ(entry.clientName, std::nullopt);
    const auto checkpoints = engine->checkpoints();
    ASSERT_EQ(checkpoints.size(), 1u);
    EXPECT_EQ(checkpoints[0].commitID, entries[1].id);
    EXPECT_EQ(checkpoints[0].name, "Verse");

    // Passing no name removes the checkpoint.
    ASSERT_TRUE(engine->setCheckpoint(entries[1].id, std::nullopt).ok());
    EXPECT_TRUE(engine->checkpoints().empty());
    // With three entries, index 99 is out of range and gives no value.
    EXPECT_EQ(engine->historyEntry(99, {}), std::nullopt);
}

TEST_F(EngineHistory, CheckoutAndCheckpointRefusalsAreTheEnginesErrors) {
    addTrack("track-1");
    const auto entries = engine->history();
    const std::uint64_t current = engine->snapshot().revision;

    // Checking out the head moves nothing, so the current revision comes back.
    auto same = engine->checkout(entries.back().id);
    ASSERT_TRUE(same.ok()) << "already at that point is no failure";
    EXPECT_EQ(same.value(), current);

    EXPECT_EQ(engine->checkout("commit-none").error(), (EngineError{Kind::notFound, "History entry does not exist"}));
    EXPECT_EQ(engine->checkout("").error().kind, Kind::invalid);
    // Removing a checkpoint that was never set is an error, unlike checking out the point one is
    // already at.
    EXPECT_EQ(engine->setCheckpoint(entries[0].id, std::nullopt).error(),
              (EngineError{Kind::notFound, "No checkpoint there"}));
    EXPECT_EQ(engine->setCheckpoint("", "Verse").error(), (EngineError{Kind::invalid, "A point in history is required"}));

    auto back = engine->checkout(entries[0].id);
    ASSERT_TRUE(back.ok()) << back.error().message;
    const auto state = engine->snapshot();
    EXPECT_EQ(state.revision, back.value());
    // The root entry is older than the track, so going back to it leaves the project without
    // tracks.
    EXPECT_TRUE(state.tracks.notes().empty());
}

TEST_F(EngineHistory, SavedPackagesReopenWithStateSettingsAndHistory) {
    addTrack("track-1");
    engine->setSetting("view.zoom", "4");
    const auto package = folder / "Song.quorl";
    ASSERT_TRUE(engine->save(package).ok());
    const auto history = engine->history();

    // A second engine next to the first, so whatever it knows must have come from the package.
    auto opened = Engine::load(package, scheduler);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    EXPECT_EQ(opened->message, "Project loaded");
    Engine& reopened = opened->engine;
    ASSERT_EQ(reopened.snapshot().tracks.notes().size(), 1u);
    EXPECT_EQ(reopened.setting("view.zoom"), "4");
    EXPECT_EQ(reopened.history().size(), history.size());

    // A place below a plain file can never be written, whoever runs the test.
    std::ofstream(folder / "plain") << "x";
    auto failed = engine->save(folder / "plain" / "Song.quorl");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, Kind::unavailable);
}

TEST_F(EngineHistory, BackgroundSaveFailsInFinishNotInBegin) {
    addTrack("track-1");
    std::ofstream(folder / "plain") << "x";
    auto job = engine->beginSave(folder / "plain" / "Song.quorl");
    // Beginning succeeds although the path can't be written, because the writing happens later on
    // the save thread. The failure therefore reaches only the callback.
    ASSERT_TRUE(job.ok()) << job.error().message;
    std::optional<EngineResult<void>> outcome;
    const auto delays = finish(std::move(job).value(), outcome);
    ASSERT_FALSE(outcome->ok());
    EXPECT_EQ(outcome->error().kind, Kind::unavailable);
    for (auto delay : delays)
        EXPECT_EQ(delay, std::chrono::milliseconds(10));
}

TEST_F(EngineHistory, BackgroundSaveWritesThePackageAndAJobDoneEarlyNeedsNoWait) {
    addTrack("track-1");
    const auto package = folder / "Song.quorl";
    auto job = engine->beginSave(package);
    ASSERT_TRUE(job.ok()) << job.error().message;
    // Waiting first makes sure the job is done, so finishSave has no reason to schedule a poll.
    untilWritten(job.value());

    std::optional<EngineResult<void>> outcome;
    engine->finishSave(std::move(job).value(), [&](EngineResult<void> result) { outcome = std::move(result); });
    ASSERT_TRUE(outcome) << "a finished job reports before finishSave returns";
    EXPECT_TRUE(outcome->ok()) << outcome->error().message;
    EXPECT_TRUE(scheduler.delays().empty());
    EXPECT_EQ(scheduler.timedCount(), 0u);

    auto reopened = Engine::load(package, scheduler);
    ASSERT_TRUE(reopened.ok()) << reopened.error().message;
    EXPECT_EQ(reopened->engine.snapshot().tracks.notes().size(), 1u);

    // A job dropped unfinished is finished by its owner, so no save thread stays behind.
    auto dropped = engine->beginSave(folder / "Other.quorl");
    ASSERT_TRUE(dropped.ok());
}

TEST_F(EngineHistory, BeginSaveRefusesAnEmptyPath) {
    // An empty path is refused at once, unlike one that turns out to be unwritable, so there is no
    // job to finish.
    auto job = engine->beginSave("");
    ASSERT_FALSE(job.ok());
    EXPECT_EQ(job.error(), (EngineError{Kind::invalid, "Project, path and output are required"}));
}

} // namespace
