/*
 * Checks what a project handle holds when it is new, what one built from a snapshot keeps, and
 * that destroying a handle ends its export thread. A separate parameterised test checks which
 * folder the render cache picks from environment variables. The handle tests construct
 * quorl_project directly and read its members, each with its own handle, so they can run in any
 * order. The cache test passes in a lookup function, so the variables come from its table.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/interface/ProjectHandle.h"
#include "core/interface/RenderCache.h"

namespace {

using quorl::application::Capability;

TEST(ProjectHandle, NewHandleHasOneRootEntryThatIsTheHead) {
    quorl_project project;
    // Both checks are ASSERTs because the lines below dereference the ledger and take its first
    // commit, which is undefined without one.
    ASSERT_TRUE(project.ledger.has_value());
    ASSERT_EQ(project.ledger->commits.size(), 1u);
    const quorl::adapters::LedgerCommit& root = project.ledger->commits.front();
    EXPECT_EQ(root.label, "New project");
    EXPECT_EQ(root.origin, "system");
    EXPECT_TRUE(root.parent.empty());
    EXPECT_GT(root.time, 1'600'000'000);  // whole seconds since 1970, not milliseconds or zero
    EXPECT_LT(root.time, 100'000'000'000);
    EXPECT_EQ(project.ledger->head, root.id);
    EXPECT_EQ(project.ledger->headBody, project.currentBody());
}

TEST(ProjectHandle, GrantsTheFourWritesAndReadsButNoSubscription) {
    quorl_project project;
    for (Capability granted : {Capability::ProjectRead, Capability::ProjectStructureWrite,
                               Capability::TrackParametersWrite, Capability::HistoryWrite})
        EXPECT_TRUE(project.service.authorize(project.principal, granted, std::nullopt).allowed)
            << static_cast<int>(granted);
    EXPECT_FALSE(project.service.authorize(project.principal, Capability::StateSubscribe, std::nullopt).allowed);
    EXPECT_EQ(project.principal.value(), "native-ui");
}

TEST(ProjectHandle, StartsDormantWithFreshCountersAndNoBatch) {
    quorl_project project;
    EXPECT_FALSE(project.engine.bridge->publishingEnabled());
    EXPECT_EQ(project.engine.nextRuntimeTarget, 1u);
    EXPECT_EQ(project.engine.nextAssetNumber, 10000u);
    EXPECT_EQ(project.identifierSequence, 1u);
    // The service starts at revision 0, so this all-ones value can't be mistaken for a region view
    // already built for it.
    EXPECT_EQ(project.regionViewRevision, ~std::uint64_t{0});
    EXPECT_EQ(project.batch.depth, 0);
    EXPECT_TRUE(project.nextCommit.label.empty() && project.nextCommit.origin.empty());
    EXPECT_TRUE(project.settings.empty());
    EXPECT_EQ(project.service.revision(), 0u);
}

TEST(ProjectHandle, FromSnapshotKeepsRevisionAndStateAndLeavesHistoryToTheLoader) {
    quorl::application::ProjectSnapshot snapshot;
    snapshot.revision = 17;
    snapshot.state.clock.tempo = 96.0;
    quorl_project project(std::move(snapshot));
    EXPECT_FALSE(project.ledger.has_value());
    EXPECT_EQ(project.service.revision(), 17u);
    EXPECT_EQ(project.service.snapshot(project.principal).snapshot.state.clock.tempo, 96.0);
    EXPECT_FALSE(project.engine.bridge->publishingEnabled());
}

// Destroying a handle with a joinable std::thread inside would call std::terminate.
TEST(ProjectHandle, DestroyCancelsAndJoinsARunningExport) {
    // The flag lives outside the handle, so it can still be read once the handle and its job are
    // gone.
    auto sawCancel = std::make_shared<std::atomic<bool>>(false);
    std::latch started(1);
    {
        auto project = std::make_unique<quorl_project>();
        project->exportJob = std::make_unique<quorl_project::ExportJob>();
        // The thread uses the job through this reference, so the handle has to join the thread
        // before it frees the job.
        quorl_project::ExportJob& job = *project->exportJob;
        job.thread = std::thread([&job, &started, sawCancel] {
            started.count_down();
            while (!job.cancel.load(std::memory_order_acquire)) std::this_thread::yield();
            sawCancel->store(true, std::memory_order_release);
        });
        // Without this wait the handle could be destroyed before the thread had begun, and the
        // test would not cover a running export.
        started.wait();
        // The thread leaves its loop only when cancel is set, so a destructor that joined without
        // cancelling would hang here.
        project.reset();
    }
    EXPECT_TRUE(sawCancel->load(std::memory_order_acquire));
}

// A std::thread whose function has returned stays joinable until join or detach is called, so a
// finished export needs the join as much as a running one.
TEST(ProjectHandle, DestroyJoinsAFinishedExportNobodyCollected) {
    std::latch finished(1);
    auto project = std::make_unique<quorl_project>();
    project->exportJob = std::make_unique<quorl_project::ExportJob>();
    project->exportJob->thread = std::thread([&finished] { finished.count_down(); });
    finished.wait();
    ASSERT_TRUE(project->exportJob->thread.joinable());
    project.reset();
    SUCCEED();
}

// One environment and the folder expected from it; nullopt means no cache folder at all.
struct CacheCase {
    const char* name;
    std::map<std::string, std::string> environment;
    std::optional<std::string> folder;
};

class RenderCacheFolder : public ::testing::TestWithParam<CacheCase> {};

TEST_P(RenderCacheFolder, FollowsTheEnvironment) {
    const CacheCase& c = GetParam();
    // Like getenv, answers null for a variable that is not set, while one set to "" gives a
    // non-null empty string. The pointer refers into the case's map, which outlives the call.
    const auto lookup = [&c](const char* name) -> const char* {
        auto found = c.environment.find(name);
        return found == c.environment.end() ? nullptr : found->second.c_str();
    };
    EXPECT_EQ(quorl::interface::renderCacheFolder(lookup), c.folder);
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// free of spaces. "/c/" has to give "/c/Quorl/Renders" with no doubled slash, and the relative "c"
// falls through to HOME.
INSTANTIATE_TEST_SUITE_P(
    Environments, RenderCacheFolder,
    ::testing::Values(
        CacheCase{"Chosen", {{"QUORL_RENDER_CACHE", "/tmp/renders"}, {"HOME", "/home/u"}}, "/tmp/renders"},
        CacheCase{"EmptyTurnsItOffEvenWithHome", {{"QUORL_RENDER_CACHE", ""}, {"HOME", "/home/u"}}, std::nullopt},
        CacheCase{"UserCacheFolder", {{"XDG_CACHE_HOME", "/c/"}, {"HOME", "/home/u"}}, "/c/Quorl/Renders"},
        CacheCase{"RelativeCacheFolderIgnored", {{"XDG_CACHE_HOME", "c"}, {"HOME", "/home/u"}},
                  "/home/u/.cache/Quorl/Renders"},
        CacheCase{"HomeOnly", {{"HOME", "/home/u"}}, "/home/u/.cache/Quorl/Renders"},
        CacheCase{"EmptyHome", {{"HOME", ""}}, std::nullopt},
        CacheCase{"Nothing", {}, std::nullopt}),
    [](const ::testing::TestParamInfo<CacheCase>& info) { return std::string(info.param.name); });

} // namespace
