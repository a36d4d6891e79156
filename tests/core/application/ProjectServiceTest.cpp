/*
 * Exercises ProjectService from commit to undo, restore and subscription. A transaction passes its
 * checks in a fixed order, is applied, advances the revision by one, stores its result under its
 * key, adds an undo entry and publishes a delta; the tests take these effects one at a time.
 * Restore follows another path: it replaces the state without validating it, advances the revision
 * and empties the undo list. The later tests use a 64-track state to show which lists successive
 * states share in memory, and when a commit checks the whole state again instead of just what it
 * changed.
 */
#include <gtest/gtest.h>

#include <utility>

#include "ServiceFixture.h"
#include "core/domain/ApplyCommands.h"

namespace quorl::application {
namespace {

using namespace testing;
using namespace quorl::domain;

struct ProjectServiceTest : ServiceFixture, ::testing::Test {};

// Returns a vector holding a single state, which callers take with [0]. Track ids run from "t0" to
// one below the count, so 63 tracks end at "t62" and leave "t63" free.
std::vector<ProjectState> loadedStates(std::size_t tracks) {
    ProjectState state;
    for (std::size_t i = 0; i < tracks; ++i) {
        std::string name = "t" + std::to_string(i);
        state.tracks.push_back(track(name.c_str()));
    }
    return {state};
}

// Every refusal reports the current revision and changes nothing; the checks run in a
// fixed order, so the first rule broken wins.
struct RefusalCase {
    const char* name;
    const char* principal;
    const char* origin;
    const char* key;
    // An offset keeps the rows independent of how far load() has moved the revision: 0 is current,
    // anything else is stale.
    std::uint64_t revisionOffset;  // added to the current revision
    std::vector<Command> commands;
    // 1 is a stale revision, 2 an invalid transaction and 3 a missing right; 0, a commit, does not
    // occur in this table.
    std::uint32_t status;
    const char* message;  // nullptr: the command failure's own message
};
class Refusals : public ServiceFixture, public ::testing::TestWithParam<RefusalCase> {};
TEST_P(Refusals, ReportTheFirstBrokenRuleAndChangeNothing) {
    const RefusalCase& c = GetParam();
    load(twoTrackState());
    // Read after load(), which advances the revision itself.
    const std::uint64_t before = service.revision();
    Transaction t{PrincipalId(c.principal), c.origin, c.key, before + c.revisionOffset, c.commands};
    // Without a fixed message, the expected text comes from running the same commands on a
    // separate copy, so the wording of command failures is not repeated here.
    std::string expected = c.message ? c.message : [&] {
        ProjectState copy = twoTrackState();
        return applyCommands(copy, c.commands).message;
    }();
    EXPECT_EQ(service.apply(t), (ApplyResult{c.status, before, expected, false}));
    EXPECT_EQ(service.revision(), before);
    // Matters most for FailingCommand: its first command sets the gain of "a" before the second
    // one fails, and that gain must not survive.
    EXPECT_EQ(state().tracks, twoTrackState().tracks);
}
// Several rows break two rules at once to pin the order: origin and key come first, then rights,
// then the revision, then the commands themselves. RightsBeatStaleRevision, for example, expects a
// revision three too high and still gets status 3 rather than 1.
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

TEST_F(ProjectServiceTest, CommitAdvancesTheRevision) {
    ApplyResult result = apply("k1", {SetMasterGain{-6.0}});
    // A new service starts at revision 0, so its first commit reports 1.
    EXPECT_EQ(result, (ApplyResult{0, 1, "Transaction committed", false}));
    EXPECT_EQ(service.revision(), 1u);
    EXPECT_EQ(state().masterGainDB, -6.0);
}

TEST_F(ProjectServiceTest, RepeatedTransactionReplaysItsFirstResult) {
    // Kept in a variable so that the very same transaction can be sent twice. Building it again
    // after a commit would give it the newer expected revision, and it would no longer match.
    Transaction first = transaction("k1", {SetMasterGain{-6.0}});
    ASSERT_EQ(service.apply(first).status, 0u);
    ASSERT_EQ(apply("k2", {SetMasterGain{-3.0}}).status, 0u);
    // The stored revision comes back although the expected revision is now stale.
    EXPECT_EQ(service.apply(first), (ApplyResult{0, 1, "Previously committed transaction replayed", true}));
    EXPECT_EQ(service.revision(), 2u);
    // Still the value from "k2": the replay returned a stored result and did not apply -6.0 again.
    EXPECT_EQ(state().masterGainDB, -3.0);
}

TEST_F(ProjectServiceTest, ReusedKeyWithAnyDifferenceIsRefused) {
    Transaction first = transaction("k1", {SetMasterGain{-6.0}});
    ASSERT_EQ(service.apply(first).status, 0u);
    Transaction otherOrigin = first;
    otherOrigin.origin = "elsewhere";
    // This one expects revision 1, which is current, so it would commit if the key were free.
    Transaction otherRevision = first;
    otherRevision.expectedRevision = 1;
    Transaction otherValue = first;
    otherValue.commands = {SetMasterGain{-5.0}};
    // SetTempo carries the same number as the original command, so comparing values without the
    // kind of command would miss the difference.
    Transaction otherCommand = first;
    otherCommand.commands = {SetTempo{-6.0}};
    // The original commands are a prefix of these, so the length has to count as well.
    Transaction longer = first;
    longer.commands.push_back(SetMasterGain{-6.0});
    // Apart from otherRevision, these still expect revision 0 while the service is at 1. Status 2
    // instead of 1 shows that the key is compared before the revision is checked.
    for (const Transaction& t : {otherOrigin, otherRevision, otherValue, otherCommand, longer})
        EXPECT_EQ(service.apply(t),
                  (ApplyResult{2, 1, "Idempotency key was already used with a different transaction", false}));

    // The same key under another principal is another transaction.
    PrincipalId guest("guest");
    authorizer->grant(guest, Capability::TrackParametersWrite, std::nullopt);
    // Revision 2 means a fresh commit, since a replay would have reported 1. The gain was already
    // -6.0, so a commit that changes no value advances the revision too.
    EXPECT_EQ(service.apply(transaction("k1", {SetMasterGain{-6.0}}, &guest)).revision, 2u);
}

TEST_F(ProjectServiceTest, RefusedTransactionsLeaveTheirKeyFree) {
    Transaction stale = transaction("k1", {SetMasterGain{-6.0}});
    stale.expectedRevision = 7;
    ASSERT_EQ(service.apply(stale).status, 1u);
    // Had the stale attempt been stored, this would be refused as a reused key, because its
    // expected revision differs.
    EXPECT_EQ(apply("k1", {SetMasterGain{-6.0}}), (ApplyResult{0, 1, "Transaction committed", false}));
}

TEST_F(ProjectServiceTest, TrackLimitRefusesGrowthPastSixtyFourOnly) {
    // Leaves room for exactly one more track.
    load(loadedStates(63)[0]);
    const std::uint64_t base = service.revision();
    // A bus takes up a place in the limit just as a track does.
    EXPECT_EQ(apply("64th", {AddTrack{id("t63"), "Bus", kTrackKindBus}}).status, 0u);
    // The revision stays at base + 1, where the 64th track left it.
    EXPECT_EQ(apply("65th", {AddTrack{id("t64"), "T"}}),
              (ApplyResult{2, base + 1, "Quorl plays up to 64 tracks and buses in a project", false}));
    // Adding and removing in one transaction does not grow the list.
    EXPECT_EQ(apply("swap", {AddTrack{id("t64"), "T"}, RemoveTrack{id("t0")}}).status, 0u);

    // A loaded project past the limit may still change and shrink, but not grow.
    load(loadedStates(70)[0]);
    EXPECT_EQ(apply("rename", {RenameTrack{id("t3"), "Lead"}}).status, 0u);
    EXPECT_EQ(apply("remove", {RemoveTrack{id("t4")}}).status, 0u);
    // The project has 69 tracks at this point. One more would stay within the 70 it was loaded
    // with, but growth is measured against 64 and the current size.
    EXPECT_EQ(apply("add", {AddTrack{id("new"), "T"}}).message, "Quorl plays up to 64 tracks and buses in a project");
    EXPECT_EQ(state().tracks.size(), 69u);
}

TEST_F(ProjectServiceTest, SnapshotNeedsProjectRead) {
    // Gives the service a revision and a track that differ from an empty snapshot, so the refusal
    // below can be told apart from real data.
    ASSERT_EQ(apply("k", {AddTrack{id("a"), "A"}}).status, 0u);
    SnapshotAccessResult allowed = service.snapshot(owner);
    EXPECT_TRUE(allowed.allowed);
    EXPECT_EQ(allowed.message, "Authorized");
    EXPECT_EQ(allowed.snapshot.revision, 1u);
    EXPECT_EQ(allowed.snapshot.state.tracks.size(), 1u);

    SnapshotAccessResult refused = service.snapshot(PrincipalId("nobody"));
    EXPECT_FALSE(refused.allowed);
    EXPECT_EQ(refused.message, "No grant permits project.read");
    // A refused read carries a default snapshot: revision 0 and no tracks, although the service is
    // at revision 1 with one track.
    EXPECT_EQ(refused.snapshot.revision, 0u);
    EXPECT_TRUE(refused.snapshot.state.tracks.empty());
}

TEST_F(ProjectServiceTest, LoadedProjectStartsAtItsSnapshotRevision) {
    ProjectSnapshot loaded{41, twoTrackState()};
    ProjectService fromFile(std::move(loaded), authorizer);
    EXPECT_EQ(fromFile.revision(), 41u);
    // The expected revision has to be 41 here, as numbering continues from the loaded snapshot
    // instead of restarting at 0.
    EXPECT_EQ(fromFile.apply({owner, "o", "k", 41, {RemoveTrack{id("a")}}}).revision, 42u);
    EXPECT_EQ(fromFile.snapshot(owner).snapshot.state.tracks.size(), 1u);
}

TEST_F(ProjectServiceTest, RestoreNeedsHistoryWrite) {
    PrincipalId reader("reader");
    authorizer->grant(reader, Capability::ProjectRead, std::nullopt);
    // RestoreResult has its own numbering: a missing right is 2 here, whereas ApplyResult reports
    // it as 3.
    EXPECT_EQ(service.restore(reader, twoTrackState()), (RestoreResult{2, 0, "No grant permits history.write"}));
    EXPECT_TRUE(state().tracks.empty());
    EXPECT_EQ(service.revision(), 0u);
}

TEST_F(ProjectServiceTest, RestoreReplacesTheStateKeepsKeysAndEmptiesTheUndoList) {
    Transaction first = transaction("k1", {SetMasterGain{-6.0}});
    ASSERT_EQ(service.apply(first).status, 0u);
    ASSERT_EQ(service.undoHistory().size(), 1u);

    ProjectState restored = twoTrackState();
    restored.tracks.push_back(track("a"));  // not validated: a duplicate id is taken as is
    // The revision moves forward from 1 to 2, since a restore counts as a new change and does not
    // bring back an old number.
    EXPECT_EQ(service.restore(owner, restored), (RestoreResult{0, 2, "History restored"}));
    EXPECT_EQ(state().tracks.size(), 3u);
    EXPECT_TRUE(service.undoHistory().empty());
    // The key outlives the restore, so the repeat reports revision 1 from before it and leaves the
    // restored state alone.
    EXPECT_EQ(service.apply(first), (ApplyResult{0, 1, "Previously committed transaction replayed", true}));
}

TEST_F(ProjectServiceTest, UndoHistoryKeepsTheNewestEntriesUpToItsLimit) {
    // Commit i sets the gain to -i, so each undo entry can be recognised by its before and after
    // values.
    for (int i = 1; i <= 5; ++i) ASSERT_EQ(apply("k" + std::to_string(i), {SetMasterGain{-1.0 * i}}).status, 0u);
    ASSERT_EQ(service.undoHistory().size(), 5u);
    // Lowering the limit trims the list at once, without waiting for a commit. Of five entries the
    // last two remain: -3 to -4 and -4 to -5.
    service.setUndoHistoryLimit(2);
    std::vector<ProjectService::HistoryEntry> kept = service.undoHistory();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].before.masterGainDB, -3.0);
    EXPECT_EQ(kept[0].after.masterGainDB, -4.0);
    EXPECT_EQ(kept[1].after.masterGainDB, -5.0);
    ASSERT_EQ(apply("k6", {SetMasterGain{-6.0}}).status, 0u);
    kept = service.undoHistory();
    ASSERT_EQ(kept.size(), 2u);
    // The sixth entry pushed out the oldest one, so the entry ending at -5 has moved to the front.
    EXPECT_EQ(kept[0].after.masterGainDB, -5.0);

    // With a limit of 0 commits still succeed but leave nothing to undo.
    service.setUndoHistoryLimit(0);
    ASSERT_EQ(apply("k7", {SetMasterGain{-7.0}}).status, 0u);
    EXPECT_TRUE(service.undoHistory().empty());
}

// Deltas reach a subscriber only.
struct Deltas : ServiceFixture, ::testing::Test {
    StateSubscription subscribe(std::size_t capacity = 16) {
        SubscribeResult result = service.subscribe(owner, capacity);
        // A non-fatal check, because GoogleTest's ASSERT macros can be used only in functions that
        // return void.
        EXPECT_TRUE(result.allowed);
        return std::move(*result.subscription);
    }
};

TEST_F(Deltas, SubscribingNeedsStateSubscribe) {
    SubscribeResult refused = service.subscribe(PrincipalId("nobody"), 4);
    EXPECT_FALSE(refused.allowed);
    EXPECT_FALSE(refused.subscription.has_value());
    EXPECT_EQ(refused.message, "No grant permits state.subscribe");
    // A capacity of zero is a caller error and throws, even for a principal who may subscribe; a
    // missing right is reported in the result instead.
    EXPECT_THROW(service.subscribe(owner, 0), std::invalid_argument);
}

TEST_F(Deltas, GainChangeYieldsOneUpdatedTrackAndTheGrantsInOrderOfFirstUse) {
    // Loading comes before subscribing so that the restore's own delta does not sit in the queue
    // ahead of the commit's.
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
    // The renames use the structure grant and the gain change uses the parameter grant. The second
    // rename uses grant-3 again, which is not listed twice.
    EXPECT_EQ(delta->grantIds, (std::vector<std::string>{"grant-3", "grant-4"}));
    // Track "a" was touched by two commands but has one entry, spanning the whole transaction.
    // Entries follow the order of the state's track list, so "a" precedes "b" although "b" was
    // renamed first.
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
    // One delta for three calls: the commit published, while the replay and the refused gain did
    // not.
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
    // Compared with a, b, c before: "a" is gone, "c" has moved to the front without changing, and
    // "d" and "e" are new.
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
    // Writes each entry as its change number followed by its id, where 0 is added, 1 removed and 2
    // updated; "2b" is an update of "b".
    auto describe = [](const auto& list) {
        std::vector<std::string> out;
        for (const auto& d : list) out.push_back(std::to_string(static_cast<unsigned>(d.change)) + d.id.value());
        return out;
    };
    // Removals and updates follow the old list, additions the new one. "c" is missing because a
    // change of position alone yields no entry, so a subscriber cannot learn the new track order
    // from this list.
    EXPECT_EQ(describe(delta->tracks), (std::vector<std::string>{"1a", "2b", "0d", "0e"}));
    // An entry has only the sides that exist: a removed entity has no after, and an added one has
    // no before.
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
    // The service already has this tempo, so the clock does not count as changed; just metadata
    // and automation differ, and neither has a part in the delta.
    sameClock.clock.tempo = 120.0;
    sameClock.metadata.fields["TITLE"] = {"Song"};
    sameClock.automation = {lane("l", "@master")};
    ASSERT_EQ(service.restore(owner, sameClock).status, 0u);
    StateDelta headerOnly = *subscription.tryTake();
    // The revision still advances, so the delta is sent with an empty body and a subscriber can
    // keep its revision in step.
    EXPECT_EQ(headerOnly.toRevision, 1u);
    EXPECT_TRUE(headerOnly.tracks.empty() && headerOnly.processors.empty());
    EXPECT_FALSE(headerOnly.clock || headerOnly.masterGain);

    ProjectState withChange = sameClock;
    withChange.clock.tempoChanges = {{1920, 90.0, true}};
    ASSERT_EQ(service.restore(owner, withChange).status, 0u);
    StateDelta clockDelta = *subscription.tryTake();
    ASSERT_TRUE(clockDelta.clock);
    // Both complete clocks are carried, not just the tempo change that was added.
    EXPECT_EQ(clockDelta.clock->before, sameClock.clock);
    EXPECT_EQ(clockDelta.clock->after, withChange.clock);
}

// A 64-track song of every kind of entity, as a loaded project is.
ProjectState sixtyFourTracks() {
    ProjectState state;
    for (int t = 0; t < 64; ++t) {
        const std::string n = std::to_string(t);
        Track tr;
        tr.id = foundation::EntityId("track-" + n);
        tr.name = "Track " + n;
        state.tracks.push_back(tr);
        state.assets.push_back({foundation::EntityId("audio-asset-" + n), "/media/" + n + ".wav", 48000, 2, 48000});
        for (int r = 0; r < 8; ++r) {
            AudioRegion region;
            region.id = foundation::EntityId("audio-region-" + n + "-" + std::to_string(r));
            region.trackId = tr.id;
            region.assetId = state.assets.back().id;
            // The factor is unsigned long long, so the product is computed in 64 bits. Regions
            // start 48000 apart and are 24000 long, so those on one track do not overlap.
            region.start = 48000ull * r;
            region.length = 24000;
            state.regions.push_back(region);
        }
        MidiSource source;
        source.id = foundation::EntityId("midi-source-" + n);
        source.lengthTicks = 3840;
        // The notes do not overlap either: the last starts at 19 * 96 = 1824 and ends at 1872,
        // well inside the source's 3840 ticks.
        for (int k = 0; k < 20; ++k)
            source.notes.edit().notes.push_back(MidiNote{foundation::EntityId("n" + n + "-" + std::to_string(k)), 0,
                                                         60, 100, 96ull * k, 48, {}, false});
        state.midiSources.push_back(source);
        MidiClip clip;
        clip.id = foundation::EntityId("midi-clip-" + n);
        clip.trackId = tr.id;
        clip.sourceId = source.id;
        clip.lengthTicks = 3840;
        state.midiClips.push_back(clip);
        ProcessorInstance trim = processor(("trim-" + n).c_str(), ("track-" + n).c_str());
        state.processors.push_back(trim);
        AutomationLane gain = lane(("lane-" + n).c_str(), ("track-" + n).c_str());
        gain.points = {{0, -6.0, 0.0}, {960, -3.0, 0.0}};
        state.automation.push_back(gain);
    }
    return state;
}

// Every entity list `a` and `b` hold in the very same storage (not merely equal).
std::vector<std::string> sharedLists(const ProjectState& a, const ProjectState& b) {
    std::vector<std::string> shared;
    auto check = [&](const char* name, bool same, bool nonEmpty) {
        // Empty lists are left out, since sharing nothing would say nothing about copying.
        if (same && nonEmpty) shared.push_back(name);
    };
    // The names are collected in this order and the tests compare whole vectors, so the expected
    // lists must use the same order.
    check("tracks", a.tracks.sharesElementsWith(b.tracks), !a.tracks.empty());
    check("assets", a.assets.sharesElementsWith(b.assets), !a.assets.empty());
    check("regions", a.regions.sharesElementsWith(b.regions), !a.regions.empty());
    check("midiSources", a.midiSources.sharesElementsWith(b.midiSources), !a.midiSources.empty());
    check("midiClips", a.midiClips.sharesElementsWith(b.midiClips), !a.midiClips.empty());
    check("processors", a.processors.sharesElementsWith(b.processors), !a.processors.empty());
    check("automation", a.automation.sharesElementsWith(b.automation), !a.automation.empty());
    return shared;
}

// The states the service stores and hands out share their contents: snapshots of one
// revision hold the same storage, and a one-field commit leaves every list but the one it
// changed shared with the state it replaced (its undo entry included).
TEST_F(ProjectServiceTest, CopiesOfTheSealedStateShareTheirContents) {
    load(sixtyFourTracks());
    const std::vector<std::string> all = {"tracks",    "assets",     "regions",   "midiSources",
                                          "midiClips", "processors", "automation"};
    // Two separate reads of one revision, to show that a snapshot hands out shared storage and not
    // a deep copy.
    const ProjectState first = state();
    const ProjectState second = state();
    EXPECT_EQ(sharedLists(first, second), all);

    ASSERT_EQ(apply("gain", {SetTrackGain{id("track-10"), -4.5}}).status, 0u);
    const ProjectState after = state();
    std::optional<ProjectState> replaced = service.takeReplacedState();
    ASSERT_TRUE(replaced);
    // Skips the first name, so it relies on "tracks" standing at the front of the list above.
    const std::vector<std::string> allButTracks(all.begin() + 1, all.end());
    EXPECT_EQ(sharedLists(*replaced, after), allButTracks);
    EXPECT_EQ(sharedLists(*replaced, first), all) << "the replaced state is the one read before";
    EXPECT_EQ(after.tracks.find(id("track-10"))->gainDB, -4.5);
    EXPECT_EQ(first.tracks.find(id("track-10"))->gainDB, 0.0) << "a copy read before the commit is unchanged";
    // Of the tracks, the commit copied the one it changed and shares every other.
    for (std::size_t i = 0; i < after.tracks.size(); ++i)
        EXPECT_EQ(&after.tracks[i] == &std::as_const(replaced->tracks)[i], after.tracks[i].id != id("track-10")) << i;
    const std::vector<ProjectService::HistoryEntry> undo = service.undoHistory();
    ASSERT_EQ(undo.size(), 1u);
    EXPECT_EQ(sharedLists(undo[0].before, first), all);
    EXPECT_EQ(sharedLists(undo[0].after, after), all);

    // A note edit copies the source it changes and that source's note list alone.
    MidiNote note = after.midiSources[3].notes.notes()[2];
    // The fixture gives its notes pitch 60, so this is a real change.
    note.pitch = 72;
    ASSERT_EQ(apply("note", {UpdateMidiNote{id("midi-source-3"), note}}).status, 0u);
    const ProjectState noted = state();
    const std::vector<std::string> allButSources = {"tracks", "assets", "regions", "midiClips", "processors",
                                                    "automation"};
    EXPECT_EQ(sharedLists(after, noted), allButSources);
    for (std::size_t i = 0; i < noted.midiSources.size(); ++i) {
        // Sharing is checked at two levels, the note storage inside a source and then the source
        // element itself. Source 3 must differ in both, and the other 63 in neither.
        EXPECT_EQ(noted.midiSources[i].notes.sharesStorageWith(after.midiSources[i].notes), i != 3) << i;
        EXPECT_EQ(&noted.midiSources[i] == &after.midiSources[i], i != 3) << i;
    }
}

// A commit checks again only what it changed when the state it starts from came out of
// the checks; a restored state did not, so the first commit on it checks everything.
TEST_F(ProjectServiceTest, AStateNotMadeByACommitIsCheckedInFullByTheNextOne) {
    load(twoTrackState());
    // Puts a commit that passed the checks before the restore, so the service has a checked state
    // that it must not confuse with the one loaded next.
    ASSERT_EQ(apply("first", {SetTrackGain{id("a"), -1.0}}).status, 0u);
    ProjectState looped = twoTrackState();
    looped.tracks.push_back(track("bus", kTrackKindBus));
    // Track "a" feeds the bus and the bus feeds "a", which closes a loop. A restore takes the
    // state without validating it, so load() accepts this.
    looped.tracks[0].output = id("bus");
    looped.tracks[2].output = id("a");
    load(looped);
    // The command touches track "b", which is not part of the loop. It is refused all the same,
    // because the first commit on a restored state checks the whole routing.
    EXPECT_EQ(apply("gain", {SetTrackGain{id("b"), -3.0}}).message, "That routing would make a loop");
    ASSERT_EQ(apply("unloop", {SetTrackOutput{id("bus"), std::nullopt}}).status, 0u);
    // The key "gain" can be used again because the refused attempt did not store it.
    EXPECT_EQ(apply("gain", {SetTrackGain{id("b"), -3.0}}).status, 0u);
    // The starting state has been checked by now, yet the loop is still caught, since this command
    // changes the routing itself.
    EXPECT_EQ(apply("loop", {SetTrackOutput{id("bus"), id("a")}}).message, "That routing would make a loop");
}

// A restore back to a state a commit checked keeps its mark only when it is that very state:
// one sharing every list with it but for a plain field is checked in full by the next commit.
TEST_F(ProjectServiceTest, ARestoredStateDifferingFromACheckedOneOnlyInAPlainFieldIsCheckedInFull) {
    load(twoTrackState());
    ASSERT_EQ(apply("first", {SetTrackGain{id("a"), -1.0}}).status, 0u);
    // Shares its lists with the state the first commit produced, which is what lets the restore
    // below be recognised as that state.
    const ProjectState checked = state();
    ASSERT_EQ(apply("second", {SetTrackGain{id("a"), -2.0}}).status, 0u);

    load(checked);  // an undo: the state the first commit made
    ASSERT_EQ(apply("after undo", {SetTrackGain{id("b"), -3.0}}).status, 0u);
    // The gain is back at -1.0 from the first commit, not -2.0 from the second, so the commit
    // after the undo built on the restored state.
    EXPECT_EQ(state().tracks.find(id("a"))->gainDB, -1.0);

    ProjectState dangling = checked;
    // The macro's target names an entity that does not exist. The lists compared by storage are
    // untouched, so looking at them alone would take this for the checked state.
    dangling.macros.push_back(domain::Macro{id("m"), "Macro", 0.5, {domain::MacroTarget{id("gone"), "gain", 0.0, 1.0}}});
    load(dangling);
    // Changes a gain and nothing about macros, so a check limited to the change would leave the
    // dangling target in place.
    ASSERT_EQ(apply("gain", {SetTrackGain{id("b"), -4.0}}).status, 0u);
    ASSERT_EQ(state().macros.size(), 1u);
    // The full check drops the target that points nowhere but keeps the macro, and the commit
    // succeeds instead of being refused.
    EXPECT_TRUE(state().macros[0].targets.empty());
}

} // namespace
} // namespace quorl::application
