#include <gtest/gtest.h>

#include "ServiceFixture.h"
#include "core/domain/ApplyCommands.h"

namespace quorl::application {
namespace {

using namespace testing;
using namespace quorl::domain;

struct ProjectServiceTest : ServiceFixture, ::testing::Test {};

std::vector<ProjectState> loadedStates(std::size_t tracks) {
    ProjectState state;
    for (std::size_t i = 0; i < tracks; ++i) {
        std::string name = "t" + std::to_string(i);
        state.tracks.push_back(track(name.c_str()));
    }
    return {state};
}

// Every refusal reports the current revision, changes nothing and never reaches the
// realtime side; the checks run in a fixed order, so the first rule broken wins.
struct RefusalCase {
    const char* name;
    const char* principal;
    const char* origin;
    const char* key;
    std::uint64_t revisionOffset;  // added to the current revision
    std::vector<Command> commands;
    std::uint32_t status;
    const char* message;  // nullptr: the command failure's own message
};
class Refusals : public ServiceFixture, public ::testing::TestWithParam<RefusalCase> {};
TEST_P(Refusals, ReportTheFirstBrokenRuleAndChangeNothing) {
    const RefusalCase& c = GetParam();
    load(twoTrackState());
    const std::uint64_t before = service.revision();
    Transaction t{PrincipalId(c.principal), c.origin, c.key, before + c.revisionOffset, c.commands};
    std::string expected = c.message ? c.message : [&] {
        ProjectState copy = twoTrackState();
        return applyCommands(copy, c.commands).message;
    }();
    EXPECT_EQ(service.apply(t), (ApplyResult{c.status, before, expected, false}));
    EXPECT_EQ(service.revision(), before);
    EXPECT_TRUE(port->calls.empty());
    EXPECT_EQ(state().tracks, twoTrackState().tracks);
}
INSTANTIATE_TEST_SUITE_P(
    InOrder, Refusals,
    ::testing::Values(
        RefusalCase{"EmptyOriginBeatsMissingRights", "nobody", "", "k", 0, {RemoveTrack{id("a")}}, 2,
                    "Transactions require an origin and idempotency key"},
        RefusalCase{"EmptyKey", "owner", "o", "", 0, {RemoveTrack{id("a")}}, 2,
                    "Transactions require an origin and idempotency key"},
        RefusalCase{"RightsBeatStaleRevision", "nobody", "o", "k", 3, {RemoveTrack{id("a")}}, 3,
                    "No grant permits project.structure.write"},
        RefusalCase{"StaleRevisionBeatsFailingCommands", "owner", "o", "k", 1, {RemoveTrack{id("zz")}}, 1,
                    "Expected project revision does not match the authoritative revision"},
        RefusalCase{"NoCommands", "owner", "o", "k", 0, {}, 2, "Transaction contains no commands"},
        RefusalCase{"FailingCommand", "owner", "o", "k", 0, {SetTrackGain{id("a"), -1.0}, RemoveTrack{id("zz")}}, 2,
                    nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProjectServiceTest, CommitAdvancesTheRevisionAfterTheRealtimeHandshake) {
    ApplyResult result = apply("k1", {SetMasterGain{-6.0}});
    EXPECT_EQ(result, (ApplyResult{0, 1, "Transaction committed", false}));
    EXPECT_EQ(service.revision(), 1u);
    EXPECT_EQ(state().masterGainDB, -6.0);
    // The port saw the old and the new state and the revision-to-be, then the commit of
    // the id it handed out; the service never cancels.
    EXPECT_EQ(port->calls, (std::vector<std::string>{"prepare 1", "commit 100"}));
    ASSERT_EQ(port->prepared.size(), 1u);
    EXPECT_EQ(port->prepared[0].currentMasterGainDB, 0.0);
    EXPECT_EQ(port->prepared[0].nextMasterGainDB, -6.0);
}

TEST_F(ProjectServiceTest, RepeatedTransactionReplaysItsFirstResult) {
    Transaction first = transaction("k1", {SetMasterGain{-6.0}});
    ASSERT_EQ(service.apply(first).status, 0u);
    ASSERT_EQ(apply("k2", {SetMasterGain{-3.0}}).status, 0u);
    port->calls.clear();
    // The stored revision comes back although the expected revision is now stale.
    EXPECT_EQ(service.apply(first), (ApplyResult{0, 1, "Previously committed transaction replayed", true}));
    EXPECT_EQ(service.revision(), 2u);
    EXPECT_EQ(state().masterGainDB, -3.0);
    EXPECT_TRUE(port->calls.empty());
}

TEST_F(ProjectServiceTest, ReusedKeyWithAnyDifferenceIsRefused) {
    Transaction first = transaction("k1", {SetMasterGain{-6.0}});
    ASSERT_EQ(service.apply(first).status, 0u);
    Transaction otherOrigin = first;
    otherOrigin.origin = "elsewhere";
    Transaction otherRevision = first;
    otherRevision.expectedRevision = 1;
    Transaction otherValue = first;
    otherValue.commands = {SetMasterGain{-5.0}};
    Transaction otherCommand = first;
    otherCommand.commands = {SetTempo{-6.0}};
    Transaction longer = first;
    longer.commands.push_back(SetMasterGain{-6.0});
    for (const Transaction& t : {otherOrigin, otherRevision, otherValue, otherCommand, longer})
        EXPECT_EQ(service.apply(t),
                  (ApplyResult{2, 1, "Idempotency key was already used with a different transaction", false}));

    // The same key under another principal is another transaction.
    PrincipalId guest("guest");
    authorizer->grant(guest, Capability::TrackParametersWrite, std::nullopt);
    EXPECT_EQ(service.apply(transaction("k1", {SetMasterGain{-6.0}}, &guest)).revision, 2u);
}

TEST_F(ProjectServiceTest, RefusedTransactionsLeaveTheirKeyFree) {
    Transaction stale = transaction("k1", {SetMasterGain{-6.0}});
    stale.expectedRevision = 7;
    ASSERT_EQ(service.apply(stale).status, 1u);
    port->script.push_back({3, 0, "Realtime commit queue is full"});
    ASSERT_EQ(apply("k1", {SetMasterGain{-6.0}}).status, 4u);
    EXPECT_EQ(apply("k1", {SetMasterGain{-6.0}}), (ApplyResult{0, 1, "Transaction committed", false}));
}

TEST_F(ProjectServiceTest, RealtimeRefusalIsPreparedButNeverCommitted) {
    for (PrepareResult refusal : {PrepareResult{3, 0, "Realtime commit queue is full"},
                                  PrepareResult{1, 0, "Changed track has no registered runtime target: a"}}) {
        port->calls.clear();
        port->script.push_back(refusal);
        EXPECT_EQ(apply("k", {SetMasterGain{-6.0}}), (ApplyResult{4, 0, refusal.message, false}));
        EXPECT_EQ(port->calls, (std::vector<std::string>{"prepare 1"}));
        EXPECT_EQ(state().masterGainDB, 0.0);
        EXPECT_EQ(service.revision(), 0u);
        EXPECT_TRUE(service.undoHistory().empty());
    }
}

TEST_F(ProjectServiceTest, TrackLimitRefusesGrowthPastSixtyFourOnly) {
    load(loadedStates(63)[0]);
    const std::uint64_t base = service.revision();
    EXPECT_EQ(apply("64th", {AddTrack{id("t63"), "Bus", kTrackKindBus}}).status, 0u);
    port->calls.clear();
    EXPECT_EQ(apply("65th", {AddTrack{id("t64"), "T"}}),
              (ApplyResult{2, base + 1, "Quorl plays up to 64 tracks and buses in a project", false}));
    EXPECT_TRUE(port->calls.empty());
    // Adding and removing in one transaction does not grow the list.
    EXPECT_EQ(apply("swap", {AddTrack{id("t64"), "T"}, RemoveTrack{id("t0")}}).status, 0u);

    // A loaded project past the limit may still change and shrink, but not grow.
    load(loadedStates(70)[0]);
    EXPECT_EQ(apply("rename", {RenameTrack{id("t3"), "Lead"}}).status, 0u);
    EXPECT_EQ(apply("remove", {RemoveTrack{id("t4")}}).status, 0u);
    EXPECT_EQ(apply("add", {AddTrack{id("new"), "T"}}).message, "Quorl plays up to 64 tracks and buses in a project");
    EXPECT_EQ(state().tracks.size(), 69u);
}

TEST_F(ProjectServiceTest, SnapshotNeedsProjectRead) {
    ASSERT_EQ(apply("k", {AddTrack{id("a"), "A"}}).status, 0u);
    SnapshotAccessResult allowed = service.snapshot(owner);
    EXPECT_TRUE(allowed.allowed);
    EXPECT_EQ(allowed.message, "Authorized");
    EXPECT_EQ(allowed.snapshot.revision, 1u);
    EXPECT_EQ(allowed.snapshot.state.tracks.size(), 1u);

    SnapshotAccessResult refused = service.snapshot(PrincipalId("nobody"));
    EXPECT_FALSE(refused.allowed);
    EXPECT_EQ(refused.message, "No grant permits project.read");
    EXPECT_EQ(refused.snapshot.revision, 0u);
    EXPECT_TRUE(refused.snapshot.state.tracks.empty());
}

TEST_F(ProjectServiceTest, LoadedProjectStartsAtItsSnapshotRevision) {
    ProjectSnapshot loaded{41, twoTrackState()};
    ProjectService fromFile(std::move(loaded), authorizer, port);
    EXPECT_EQ(fromFile.revision(), 41u);
    EXPECT_EQ(fromFile.apply({owner, "o", "k", 41, {RemoveTrack{id("a")}}}).revision, 42u);
    EXPECT_EQ(fromFile.snapshot(owner).snapshot.state.tracks.size(), 1u);
}

TEST_F(ProjectServiceTest, RestoreNeedsHistoryWriteAndTheRealtimeSide) {
    PrincipalId reader("reader");
    authorizer->grant(reader, Capability::ProjectRead, std::nullopt);
    EXPECT_EQ(service.restore(reader, twoTrackState()), (RestoreResult{2, 0, "No grant permits history.write"}));
    port->script.push_back({4, 0, "A realtime batch is already prepared"});
    EXPECT_EQ(service.restore(owner, twoTrackState()), (RestoreResult{3, 0, "A realtime batch is already prepared"}));
    EXPECT_EQ(port->calls, (std::vector<std::string>{"prepare 1"}));
    EXPECT_TRUE(state().tracks.empty());
    EXPECT_EQ(service.revision(), 0u);
}

TEST_F(ProjectServiceTest, RestoreReplacesTheStateKeepsKeysAndEmptiesTheUndoList) {
    Transaction first = transaction("k1", {SetMasterGain{-6.0}});
    ASSERT_EQ(service.apply(first).status, 0u);
    ASSERT_EQ(service.undoHistory().size(), 1u);
    port->calls.clear();

    ProjectState restored = twoTrackState();
    restored.tracks.push_back(track("a"));  // not validated: a duplicate id is taken as is
    EXPECT_EQ(service.restore(owner, restored), (RestoreResult{0, 2, "History restored"}));
    EXPECT_EQ(port->calls, (std::vector<std::string>{"prepare 2", "commit 101"}));
    EXPECT_EQ(state().tracks.size(), 3u);
    EXPECT_TRUE(service.undoHistory().empty());
    EXPECT_EQ(service.apply(first), (ApplyResult{0, 1, "Previously committed transaction replayed", true}));
}

TEST_F(ProjectServiceTest, UndoHistoryKeepsTheNewestEntriesUpToItsLimit) {
    for (int i = 1; i <= 5; ++i) ASSERT_EQ(apply("k" + std::to_string(i), {SetMasterGain{-1.0 * i}}).status, 0u);
    ASSERT_EQ(service.undoHistory().size(), 5u);
    service.setUndoHistoryLimit(2);
    std::vector<ProjectService::HistoryEntry> kept = service.undoHistory();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].before.masterGainDB, -3.0);
    EXPECT_EQ(kept[0].after.masterGainDB, -4.0);
    EXPECT_EQ(kept[1].after.masterGainDB, -5.0);
    ASSERT_EQ(apply("k6", {SetMasterGain{-6.0}}).status, 0u);
    kept = service.undoHistory();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].after.masterGainDB, -5.0);

    service.setUndoHistoryLimit(0);
    ASSERT_EQ(apply("k7", {SetMasterGain{-7.0}}).status, 0u);
    EXPECT_TRUE(service.undoHistory().empty());
}

// Deltas reach a subscriber only.
struct Deltas : ServiceFixture, ::testing::Test {
    StateSubscription subscribe(std::size_t capacity = 16) {
        SubscribeResult result = service.subscribe(owner, capacity);
        EXPECT_TRUE(result.allowed);
        return std::move(*result.subscription);
    }
};

TEST_F(Deltas, SubscribingNeedsStateSubscribe) {
    SubscribeResult refused = service.subscribe(PrincipalId("nobody"), 4);
    EXPECT_FALSE(refused.allowed);
    EXPECT_FALSE(refused.subscription.has_value());
    EXPECT_EQ(refused.message, "No grant permits state.subscribe");
    EXPECT_THROW(service.subscribe(owner, 0), std::invalid_argument);
}

TEST_F(Deltas, GainChangeYieldsOneUpdatedTrackAndTheGrantsInOrderOfFirstUse) {
    load(twoTrackState());
    StateSubscription subscription = subscribe();
    // The owner's grants: 1 read, 2 subscribe, 3 structure, 4 parameters, 5 history.
    ASSERT_EQ(apply("k", {RenameTrack{id("b"), "Bass"}, SetTrackGain{id("a"), -6.0}, RenameTrack{id("a"), "A"}}).status,
              0u);
    std::optional<StateDelta> delta = subscription.tryTake();
    ASSERT_TRUE(delta);
    EXPECT_EQ(delta->kind, StateEventKind::TransactionCommitted);
    EXPECT_EQ(delta->fromRevision, 1u);
    EXPECT_EQ(delta->toRevision, 2u);
    EXPECT_EQ(delta->principal, "owner");
    EXPECT_EQ(delta->origin, "tests");
    EXPECT_EQ(delta->grantIds, (std::vector<std::string>{"grant-3", "grant-4"}));
    ASSERT_EQ(delta->tracks.size(), 2u);
    EXPECT_EQ(delta->tracks[0].change, EntityChange::Updated);
    EXPECT_EQ(delta->tracks[0].id.value(), "a");
    EXPECT_EQ(delta->tracks[0].before->gainDB, 0.0);
    EXPECT_EQ(delta->tracks[0].after->gainDB, -6.0);
    EXPECT_EQ(delta->tracks[1].after->name, "Bass");
    EXPECT_TRUE(delta->regions.empty() && delta->midiClips.empty() && delta->processors.empty());
    EXPECT_FALSE(delta->clock || delta->masterGain);
    EXPECT_FALSE(subscription.tryTake());
}

TEST_F(Deltas, ReplayAndRefusalPublishNothing) {
    StateSubscription subscription = subscribe();
    Transaction t = transaction("k", {SetMasterGain{-6.0}});
    ASSERT_EQ(service.apply(t).status, 0u);
    ASSERT_TRUE(service.apply(t).replayed);
    ASSERT_EQ(apply("bad", {SetMasterGain{99.0}}).status, 2u);
    ASSERT_EQ(subscription.pending(), 1u);
    EXPECT_EQ(subscription.tryTake()->masterGain, (MasterGainDelta{0.0, -6.0}));
}

TEST_F(Deltas, RestoreListsRemovalsAndUpdatesInOldOrderThenAdditionsInNewOrder) {
    ProjectState before = twoTrackState();
    before.tracks.push_back(track("c"));
    AudioRegion region;
    region.id = id("r1");
    region.trackId = id("a");
    region.assetId = id("asset");
    before.regions = {region};
    load(before);
    StateSubscription subscription = subscribe();

    // What removing "a" would leave, plus a moved "c", a louder "b", a new track and clip.
    ProjectState after = before;
    after.tracks = {track("c"), track("b"), track("d"), track("e")};
    after.tracks[1].gainDB = -2.0;
    after.regions.clear();
    after.processors = {processor("trim-b", "b")};
    AudioRegion added = region;
    added.id = id("r2");
    added.trackId = id("d");
    after.regions = {added};
    after.metadata.fields["TITLE"] = {"Song"};
    ASSERT_EQ(service.restore(owner, after).status, 0u);

    std::optional<StateDelta> delta = subscription.tryTake();
    ASSERT_TRUE(delta);
    EXPECT_EQ(delta->kind, StateEventKind::HistoryRestored);
    EXPECT_EQ(delta->origin, "history.restore");
    EXPECT_EQ(delta->grantIds, (std::vector<std::string>{"grant-5"}));
    auto describe = [](const auto& list) {
        std::vector<std::string> out;
        for (const auto& d : list) out.push_back(std::to_string(static_cast<unsigned>(d.change)) + d.id.value());
        return out;
    };
    EXPECT_EQ(describe(delta->tracks), (std::vector<std::string>{"1a", "2b", "0d", "0e"}));
    EXPECT_FALSE(delta->tracks[0].after);
    EXPECT_EQ(delta->tracks[0].before->id.value(), "a");
    EXPECT_EQ(describe(delta->regions), (std::vector<std::string>{"1r1", "0r2"}));
    EXPECT_FALSE(delta->regions[1].before);
    EXPECT_EQ(describe(delta->processors), (std::vector<std::string>{"1trim-a"}));
    EXPECT_FALSE(delta->clock || delta->masterGain);
}

TEST_F(Deltas, UncomparedPartsYieldTheHeaderAloneAndClockChangesCarryBothClocks) {
    StateSubscription subscription = subscribe();
    ProjectState sameClock;
    sameClock.clock.tempo = 120.0;
    sameClock.metadata.fields["TITLE"] = {"Song"};
    sameClock.automation = {lane("l", "@master")};
    ASSERT_EQ(service.restore(owner, sameClock).status, 0u);
    StateDelta headerOnly = *subscription.tryTake();
    EXPECT_EQ(headerOnly.toRevision, 1u);
    EXPECT_TRUE(headerOnly.tracks.empty() && headerOnly.processors.empty());
    EXPECT_FALSE(headerOnly.clock || headerOnly.masterGain);

    ProjectState withChange = sameClock;
    withChange.clock.tempoChanges = {{1920, 90.0, true}};
    ASSERT_EQ(service.restore(owner, withChange).status, 0u);
    StateDelta clockDelta = *subscription.tryTake();
    ASSERT_TRUE(clockDelta.clock);
    EXPECT_EQ(clockDelta.clock->before, sameClock.clock);
    EXPECT_EQ(clockDelta.clock->after, withChange.clock);
}

} // namespace
} // namespace quorl::application
