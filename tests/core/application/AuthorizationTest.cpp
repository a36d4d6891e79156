/*
 * Checks who may change or read a project. It starts with the authorizer that grants nothing,
 * moves on to commandAccess, which maps a command and the current state to a capability and track,
 * and ends with both at work inside ProjectService. The service answers status 3 when either the
 * lookup or the authorizer says no. The ScopedPrincipal tests share a loaded two-track state and
 * an editor granted parameter rights on track "a", so they show how far a scoped grant reaches.
 * The last test uses an authorizer with a switch to take rights away between identical
 * transactions.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "ServiceFixture.h"
#include "core/application/CommandAccess.h"
#include "core/application/IAuthorizer.h"

namespace quorl::application {
namespace {

using namespace testing;
using namespace quorl::domain;

// The deny-all authorizer names every capability in its refusal, "unknown" past the table.
struct DenyCase {
    // Held as a raw number so that values without a name, such as 5 and 4000000000, can be cast to
    // Capability too.
    std::uint32_t capability;
    const char* message;
};
// GoogleTest registers the instantiated suite as Capabilities/DenyAll, so the plain TEST(DenyAll,
// ...) below belongs to a separate suite and does not clash with this fixture.
class DenyAll : public ::testing::TestWithParam<DenyCase> {};
TEST_P(DenyAll, RefusesWithTheCapabilitysName) {
    AuthorizationDecision decision =
        denyAllAuthorizer()->authorize({PrincipalId("p"), static_cast<Capability>(GetParam().capability), std::nullopt});
    EXPECT_EQ(decision, (AuthorizationDecision{false, "", GetParam().message}));
}
INSTANTIATE_TEST_SUITE_P(Capabilities, DenyAll,
                         ::testing::Values(DenyCase{0, "No grant permits project.read"},
                                           DenyCase{1, "No grant permits state.subscribe"},
                                           DenyCase{2, "No grant permits project.structure.write"},
                                           DenyCase{3, "No grant permits track.parameters.write"},
                                           DenyCase{4, "No grant permits history.write"},
                                           DenyCase{5, "No grant permits unknown"},
                                           DenyCase{4000000000u, "No grant permits unknown"}));

TEST(DenyAll, IsOneSharedInstanceAndServesAServiceMadeWithoutAuthorizer) {
    // Compares addresses, not contents. Both returned pointers live until the comparison is done,
    // so two separate instances could not end up at one address.
    EXPECT_EQ(denyAllAuthorizer().get(), denyAllAuthorizer().get());
    ProjectService service(nullptr);
    PrincipalId anyone("anyone");
    SnapshotAccessResult read = service.snapshot(anyone);
    EXPECT_FALSE(read.allowed);
    EXPECT_EQ(read.message, "No grant permits project.read");
    // Origin, key and expected revision 0 are all in order here, which leaves the missing right as
    // the reason for status 3.
    ApplyResult change = service.apply({anyone, "o", "k", 0, {SetMasterGain{-1.0}}});
    EXPECT_EQ(change.status, 3u);
}

TEST(PrincipalId, RefusesAnEmptyName) {
    try {
        PrincipalId empty("");
        // Reached when the constructor accepts the name; without this line the test would then
        // pass without checking anything.
        FAIL() << "expected an exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "PrincipalId must not be empty");
    }
}

// What each command needs, with processors and lanes found in the current state.
struct AccessCase {
    // Becomes the test's name suffix, so it must be unique in the table and made of characters
    // GoogleTest accepts in names.
    const char* name;
    Command command;
    Capability capability;
    const char* scope;  // nullptr: no track scope
    const char* refusal;
};
class CommandAccessTable : public ::testing::TestWithParam<AccessCase> {};
TEST_P(CommandAccessTable, GivesCapabilityAndScope) {
    const AccessCase& c = GetParam();
    CommandAccess access = commandAccess(c.command, twoTrackState());
    EXPECT_EQ(access.refusal, c.refusal);
    // Rows that expect a refusal end here, so their capability and scope columns are placeholders
    // that are not compared.
    if (*c.refusal != '\0') return;
    EXPECT_EQ(access.capability, c.capability);
    // Fatal on purpose: the dereference below needs a scope to be present whenever the row names
    // one.
    ASSERT_EQ(access.trackScope.has_value(), c.scope != nullptr);
    if (c.scope) {
        EXPECT_EQ(access.trackScope->value(), c.scope);
    }
    // A second scope arises when a lane moves between tracks. The SameTrack row reuses "lane-b" on
    // its own track "b" and so must not produce one.
    EXPECT_FALSE(access.replacedTrackScope.has_value());
}
constexpr Capability kStructure = Capability::ProjectStructureWrite;
constexpr Capability kParameters = Capability::TrackParametersWrite;
// Commands that carry just a processor or lane id get their scope by lookup: RemoveProcessor of
// "trim-b" yields "b" because that processor sits on track "b". Structure commands have no track
// scope even when they name a track, and neither does SetMasterGain, so a grant limited to one
// track does not cover them.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandAccessTable,
    ::testing::Values(
        AccessCase{"AddTrack", AddTrack{id("c"), "C"}, kStructure, nullptr, ""},
        AccessCase{"RemoveTrack", RemoveTrack{id("a")}, kStructure, nullptr, ""},
        AccessCase{"SetTrackGain", SetTrackGain{id("a"), -3.0}, kParameters, "a", ""},
        AccessCase{"SetMasterGain", SetMasterGain{-3.0}, kParameters, nullptr, ""},
        AccessCase{"SetTrackMute", SetTrackMute{id("b"), true}, kParameters, "b", ""},
        AccessCase{"SetTrackPan", SetTrackPan{id("b"), 0.5}, kParameters, "b", ""},
        AccessCase{"SetTrackSolo", SetTrackSolo{id("a"), true}, kParameters, "a", ""},
        AccessCase{"MoveTrack", MoveTrack{id("a"), 1}, kStructure, nullptr, ""},
        AccessCase{"AddProcessor", AddProcessor{processor("new", "b")}, kParameters, "b", ""},
        AccessCase{"RemoveProcessor", RemoveProcessor{id("trim-b")}, kParameters, "b", ""},
        AccessCase{"MoveProcessor", MoveProcessor{id("trim-a"), std::nullopt}, kParameters, "a", ""},
        AccessCase{"SetProcessorParameter", SetProcessorParameter{id("trim-b"), id("gain"), 1.0}, kParameters, "b", ""},
        AccessCase{"SetProcessorBypass", SetProcessorBypass{id("trim-a"), true}, kParameters, "a", ""},
        AccessCase{"SetProcessorState", SetProcessorState{id("trim-a"), "x"}, kParameters, "a", ""},
        AccessCase{"SetProcessorSidechain", SetProcessorSidechain{id("trim-b"), {}}, kParameters, "b", ""},
        AccessCase{"MissingProcessor", SetProcessorBypass{id("nope"), true}, kParameters, nullptr,
                   "Processor does not exist"},
        AccessCase{"SetAutomationLaneNew", SetAutomationLane{lane("lane-new", "a")}, kParameters, "a", ""},
        AccessCase{"SetAutomationLaneSameTrack", SetAutomationLane{lane("lane-b", "b")}, kParameters, "b", ""},
        AccessCase{"RemoveAutomationLane", RemoveAutomationLane{id("lane-b")}, kParameters, "b", ""},
        AccessCase{"MissingLane", RemoveAutomationLane{id("nope")}, kParameters, nullptr,
                   "Automation lane does not exist"},
        AccessCase{"SetSend", SetSend{Send{id("s"), id("a"), id("b"), 0.0, false}}, kStructure, nullptr, ""},
        AccessCase{"SetTrackOutput", SetTrackOutput{id("a"), id("b")}, kStructure, nullptr, ""},
        AccessCase{"FreezeTrack", FreezeTrack{id("a"), id("asset"), 0}, kStructure, nullptr, ""},
        AccessCase{"SetMacro", SetMacro{Macro{id("m"), "M", 0.0, {}}}, kStructure, nullptr, ""},
        AccessCase{"SetSongMetadata", SetSongMetadata{}, kStructure, nullptr, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandAccess, SettingALaneThatLivesOnAnotherTrackNeedsThatTrackToo) {
    // "lane-b" already lives on track "b", and the command puts a lane with that id on "a". The
    // destination becomes trackScope and the track losing its lane becomes replacedTrackScope.
    CommandAccess access = commandAccess(SetAutomationLane{lane("lane-b", "a")}, twoTrackState());
    ASSERT_TRUE(access.trackScope && access.replacedTrackScope);
    EXPECT_EQ(access.trackScope->value(), "a");
    EXPECT_EQ(access.replacedTrackScope->value(), "b");
}

// Rights through the service: a principal scoped to one track.
struct ScopedPrincipal : ServiceFixture, ::testing::Test {
    PrincipalId editor{"editor"};
    void SetUp() override {
        load(twoTrackState());
        // This follows the owner's five grants, which is why it shows up as "grant-6" in a delta
        // further down.
        authorizer->grant(editor, Capability::TrackParametersWrite, id("a"));
    }
    // Each call uses the key "k". Once one transaction has committed, a different one with that
    // key comes back with status 2, but rights are checked earlier, so any status other than 3
    // still means authorization passed.
    ApplyResult editorApplies(std::vector<Command> commands) {
        return service.apply(transaction("k", std::move(commands), &editor));
    }
};

TEST_F(ScopedPrincipal, MayEditItsTrackButNotAnotherOrTheMaster) {
    // Permitted commands get past authorization and fail or pass on their own merits.
    for (Command allowed : std::vector<Command>{SetTrackGain{id("a"), -1.0}, SetTrackMute{id("a"), true},
                                                SetTrackPan{id("a"), 0.1}, SetTrackSolo{id("a"), true},
                                                AddProcessor{processor("p2", "a")}, SetProcessorBypass{id("trim-a"), true},
                                                SetAutomationLane{lane("lane-a", "a")}})
        EXPECT_NE(editorApplies({allowed}).status, 3u) << commandName(allowed.index());
    for (Command refused : std::vector<Command>{SetMasterGain{-1.0}, SetTrackGain{id("b"), -1.0},
                                                SetProcessorBypass{id("trim-b"), true},
                                                RemoveAutomationLane{id("lane-b")}, AddTrack{id("c"), "C"}}) {
        ApplyResult result = editorApplies({refused});
        EXPECT_EQ(result.status, 3u) << commandName(refused.index());
        // index() is the command's position in the Command variant. Position 0 is AddTrack, the
        // one structure command in this list, so reordering the variant would break this choice of
        // message.
        EXPECT_EQ(result.message, refused.index() == 0 ? "No grant permits project.structure.write"
                                                        : "No grant permits track.parameters.write");
    }
}

TEST_F(ScopedPrincipal, CannotOverwriteAnotherTracksLaneByReusingItsId) {
    // The new lane names track "a", which the editor may edit, but its id is that of the
    // lane on track "b": applying it would replace "b"'s lane.
    ApplyResult result = editorApplies({SetAutomationLane{lane("lane-b", "a")}});
    EXPECT_EQ(result.status, 3u);
    EXPECT_EQ(result.message, "No grant permits track.parameters.write");
    // The refusal must report the current revision, and the lane must still be on its old track
    // below.
    EXPECT_EQ(result.revision, service.revision());
    ASSERT_EQ(state().automation.size(), 1u);
    EXPECT_EQ(state().automation[0].trackId.value(), "b");
}

TEST_F(ScopedPrincipal, MayReplaceALaneFromAnotherTrackWhenScopedToBoth) {
    std::string second = authorizer->grant(editor, Capability::TrackParametersWrite, id("b"));
    // The owner subscribes because the editor holds no right to do so.
    SubscribeResult subscribed = service.subscribe(owner, 4);
    ASSERT_TRUE(subscribed.allowed);
    ApplyResult result = editorApplies({SetAutomationLane{lane("lane-b", "a")}});
    // Past authorization; the command itself then decides.
    EXPECT_NE(result.status, 3u) << result.message;
    if (result.status == 0) {
        // The grant for the destination track "a" comes first, then the one for track "b", whose
        // lane is replaced.
        EXPECT_EQ(subscribed.subscription->tryTake()->grantIds, (std::vector<std::string>{"grant-6", second}));
    }
}

TEST_F(ScopedPrincipal, RefusalStopsAtTheFirstRefusedCommand) {
    // The first command is permitted and the second names a processor that does not exist, which
    // counts as an authorization refusal with status 3. The message shows that the master gain
    // command after it, also not permitted, did not decide the result.
    ApplyResult result = editorApplies({SetTrackGain{id("a"), -1.0}, RemoveProcessor{id("nope")}, SetMasterGain{-1.0}});
    EXPECT_EQ(result, (ApplyResult{3, service.revision(), "Processor does not exist", false}));
}

TEST_F(ScopedPrincipal, ProcessorsAreLookedUpInTheStateBeforeTheTransaction) {
    // "p2" would exist once the first command had run, but the scope lookup does not see that.
    // Adding a processor and then editing it therefore takes two transactions.
    ApplyResult result =
        editorApplies({AddProcessor{processor("p2", "a")}, SetProcessorBypass{id("p2"), true}});
    EXPECT_EQ(result.status, 3u);
    EXPECT_EQ(result.message, "Processor does not exist");
}

// Rights are checked before the stored result: a repeat is refused once they are gone.
class SwitchableAuthorizer final : public IAuthorizer {
public:
    std::atomic<bool> allow{true};  // relaxed: set and read on the test's thread
    // The switch alone decides; principal and scope are ignored, and the capability merely
    // supplies the wording of the refusal.
    AuthorizationDecision authorize(const AuthorizationRequest& request) const override {
        if (allow.load(std::memory_order_relaxed)) return {true, "grant-1", "Authorized"};
        return {false, "", "No grant permits " + std::string(capabilityName(request.capability))};
    }
};

TEST(ProjectServiceRights, RepeatIsRefusedOnceTheRightsAreGone) {
    // Kept under its concrete type so that the switch can be flipped after the service has taken
    // its share of the pointer.
    auto authorizer = std::make_shared<SwitchableAuthorizer>();
    ProjectService service(authorizer);
    Transaction t{PrincipalId("p"), "o", "k", 0, {SetMasterGain{-2.0}}};
    ASSERT_EQ(service.apply(t).status, 0u);
    // Proves that a stored result exists before the rights go away; otherwise the refusal below
    // would say nothing about order.
    ASSERT_TRUE(service.apply(t).replayed);
    authorizer->allow = false;
    // Revision 1 is the current one, left by the first commit. Status 3 with replayed false shows
    // that the stored success was not handed out.
    EXPECT_EQ(service.apply(t), (ApplyResult{3, 1, "No grant permits track.parameters.write", false}));
}

} // namespace
} // namespace quorl::application
