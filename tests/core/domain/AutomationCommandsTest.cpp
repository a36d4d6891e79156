/*
 * Runs the automation lane and macro commands against a small project and compares the message
 * each one returns, where an empty message means the command was accepted. Each test builds its
 * own state with fixture(), so no change carries over from one case to the next. Two tables cover
 * rules that a single command can show, and they check the size of the list as well as the
 * message, so a refused command must add nothing. Two longer tests issue several commands in a row
 * and depend on their order, because they look at list positions, replacement and what a removal
 * takes with it.
 */
#include "core/domain/CommandHandlers.h"
#include "tests/core/domain/ContentFixtures.h"

#include <gtest/gtest.h>

#include <limits>
#include <string_view>

using namespace quorl::domain;
using quorl::domain::detail::handle;
using quorl::domain::testing::id;
using quorl::domain::testing::kInf;
using quorl::domain::testing::kNaN;

namespace {

// Holds what a table row has to say about a lane; everything after the kind is optional. Leaving
// points out gives one point at tick 0 with value 0, while writing {} gives a lane with no points,
// so {"t", kLaneTrackPan} and {"t", kLaneTrackPan, {}} are different lanes. The views own no text
// and must refer to strings that outlive the row, as literals do.
struct LaneShape {
    std::string_view track;
    std::uint8_t kind;
    std::vector<AutomationPoint> points{{0, 0.0, 0.0}};
    std::string_view processor{};
    std::string_view key{};
    std::string_view send{};
    std::string_view macro{};
};

AutomationLane makeLane(std::string_view laneId, const LaneShape& shape) {
    AutomationLane lane;
    lane.id = id(laneId);
    lane.trackId = id(shape.track);
    lane.kind = shape.kind;
    lane.points = shape.points;
    // An empty view leaves the ID as AutomationLane made it, which is how a row such as no_device
    // describes a lane without a reference. The key is copied whatever it holds.
    if (!shape.processor.empty()) lane.processorId = id(shape.processor);
    lane.key = std::string(shape.key);
    if (!shape.send.empty()) lane.sendId = id(shape.send);
    if (!shape.macro.empty()) lane.macroId = id(shape.macro);
    return lane;
}

std::vector<AutomationPoint> rampOf(std::size_t count) {
    std::vector<AutomationPoint> points;
    // Ticks rise by 10 and the value stays at 0.5, so order and range hold for a pan lane and the
    // count alone decides the outcome. rampOf(3) gives ticks 0, 10 and 20.
    for (std::size_t i = 0; i < count; ++i) points.push_back({i * 10, 0.5, 0.0});
    return points;
}

// Tracks "t" and "u", bus "b"; on "t" a plug-in, a sampler and a trim; a plug-in on the
// master; a send from "t" to "b"; one macro "m".
ProjectState fixture() {
    ProjectState state;
    for (auto [trackId, kind] : {std::pair{"t", kTrackKindTrack}, {"u", kTrackKindTrack}, {"b", kTrackKindBus}}) {
        Track track;
        track.id = id(trackId);
        track.name = trackId;
        track.kind = kind;
        state.tracks.push_back(track);
    }
    // Captures state by reference and appends to it, so the order of the calls below is the order
    // of the processors.
    auto device = [&](std::string_view deviceId, std::string_view owner, std::uint8_t kind) {
        ProcessorInstance p;
        p.id = id(deviceId);
        p.trackId = id(owner);
        p.kind = kind;
        p.name = std::string(deviceId);
        state.processors.push_back(p);
    };
    device("plug", "t", kProcessorKindPlugin);
    device("smp", "t", kProcessorKindSampler);
    device("trim", "t", kProcessorKindTrim);
    // The master has no entry in state.tracks. This device names it by its reserved ID alone,
    // which gives the lane and macro cases a device that sits on no ordinary track.
    device("mplug", kMasterTrackId, kProcessorKindPlugin);
    state.sends.push_back(Send{id("send"), id("t"), id("b"), 0.0, false});
    state.macros.push_back(Macro{id("m"), "Macro", 0.5, {}});
    return state;
}

struct LaneCase {
    std::string_view name;
    LaneShape shape;
    // Empty when the handler must accept the lane; the test derives the expected list size from
    // this too.
    std::string_view message;
};

class LaneRules : public ::testing::TestWithParam<LaneCase> {};

TEST_P(LaneRules, SetAutomationLaneChecksOwnerParameterAndPoints) {
    const LaneCase& c = GetParam();
    ProjectState state = fixture();
    EXPECT_EQ(handle(state, SetAutomationLane{makeLane("lane", c.shape)}), c.message);
    // The fixture starts without lanes, so an accepted lane makes one and a refused lane must
    // leave the list empty.
    EXPECT_EQ(state.automation.size(), c.message.empty() ? 1u : 0u);
}

// Has to be the same text as kMasterTrackId, because the master_device case expects a lane owned
// by this ID to find "mplug", which fixture() puts on kMasterTrackId.
const std::string_view kMaster = "@master";

// Limits come in pairs around the edge: -144 and 24 pass for gain and -144.0001 fails, 4096 points
// pass and 4097 fail. Where a row breaks two rules, its message fixes which check comes first: in
// order_before_value the second point goes back from tick 5 to 4 and also has the value 9, and the
// order is reported. Rows about keys and owners often pass {} for points, so no point can fail
// first. The row's name becomes the test's name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, LaneRules,
    ::testing::Values(
        LaneCase{"gain_on_master", {kMaster, kLaneTrackGain}, "The master has no track volume or pan; use master volume"},
        LaneCase{"pan_on_master", {kMaster, kLaneTrackPan}, "The master has no track volume or pan; use master volume"},
        LaneCase{"master_volume_on_track", {"t", kLaneMasterVolume}, "Master volume lanes belong to the master"},
        LaneCase{"master_volume", {kMaster, kLaneMasterVolume, {{0, -144, 0}, {5, 24, 0}}}, ""},
        // the owner is looked at before the kind
        LaneCase{"unknown_track", {"x", 0}, "Automation track does not exist"},
        LaneCase{"kind_0", {"t", 0}, "Automation parameter is unsupported"},
        LaneCase{"kind_7", {kMaster, 7}, "Automation parameter is unsupported"},
        LaneCase{"gain_limits", {"t", kLaneTrackGain, {{0, -144, 0}, {1, 24, 0}}}, ""},
        LaneCase{"gain_below", {"t", kLaneTrackGain, {{0, -144.0001, 0}}}, "Automation value is out of range"},
        LaneCase{"gain_nan", {"t", kLaneTrackGain, {{0, 0, 0}, {1, kNaN, 0}}}, "Automation value is out of range"},
        LaneCase{"gain_inf", {"b", kLaneTrackGain, {{0, kInf, 0}}}, "Automation value is out of range"},
        LaneCase{"pan_above", {"t", kLaneTrackPan, {{0, 1.0001, 0}}}, "Automation value is out of range"},
        LaneCase{"empty_lane", {"t", kLaneTrackPan, {}}, ""},
        LaneCase{"points_4096", {"t", kLaneTrackPan, rampOf(4096)}, ""},
        LaneCase{"points_4097", {"t", kLaneTrackPan, rampOf(4097)}, "Automation lanes hold at most 4096 points"},
        LaneCase{"same_tick", {"t", kLaneTrackPan, {{5, 0, 0}, {5, 0, 0}}}, "Automation points must be in strictly increasing time order"},
        // order is checked before the later point's value
        LaneCase{"order_before_value", {"t", kLaneTrackPan, {{5, 0, 0}, {4, 9, 0}}}, "Automation points must be in strictly increasing time order"},
        LaneCase{"curve_beyond_one_kept", {"t", kLaneTrackPan, {{0, 0, 5.0}, {10, 1, -3.0}}}, ""},
        LaneCase{"curve_nan", {"t", kLaneTrackPan, {{0, 0, kNaN}}}, "An automation point's curve must be a finite number"},
        LaneCase{"curve_inf", {"t", kLaneTrackPan, {{0, 0, 0}, {10, 0, -kInf}}}, "An automation point's curve must be a finite number"},
        LaneCase{"plugin_key", {"t", kLaneDeviceParameter, {{0, 1, 0}}, "plug", "12"}, ""},
        LaneCase{"plugin_value_above", {"t", kLaneDeviceParameter, {{0, 1.5, 0}}, "plug", "12"}, "Automation value is out of range"},
        LaneCase{"plugin_named_key", {"t", kLaneDeviceParameter, {}, "plug", "gain"}, "Plug-in parameters are named by their numeric ID"},
        LaneCase{"plugin_empty_key", {"t", kLaneDeviceParameter, {}, "plug", ""}, "Plug-in parameters are named by their numeric ID"},
        LaneCase{"device_elsewhere", {"u", kLaneDeviceParameter, {}, "plug", "12"}, "Device does not exist on that track"},
        LaneCase{"no_device", {"t", kLaneDeviceParameter, {}, "", "12"}, "Device does not exist on that track"},
        LaneCase{"master_device", {kMaster, kLaneDeviceParameter, {{0, 0, 0}}, "mplug", "3"}, ""},
        LaneCase{"sampler_cutoff_20", {"t", kLaneDeviceParameter, {{0, 20, 0}}, "smp", "cutoff"}, ""},
        LaneCase{"sampler_cutoff_19", {"t", kLaneDeviceParameter, {{0, 19, 0}}, "smp", "cutoff"}, "Automation value is out of range"},
        LaneCase{"sampler_gain_negative", {"t", kLaneDeviceParameter, {{0, -48, 0}}, "smp", "gain"}, ""},
        LaneCase{"sampler_case_matters", {"t", kLaneDeviceParameter, {}, "smp", "Cutoff"}, "That sampler parameter can't be automated"},
        LaneCase{"trim", {"t", kLaneDeviceParameter, {}, "trim", "0"}, "That device has no automatable parameters"},
        LaneCase{"send", {"t", kLaneSendLevel, {{0, -144, 0}}, {}, {}, "send"}, ""},
        LaneCase{"send_elsewhere", {"u", kLaneSendLevel, {}, {}, {}, "send"}, "Send does not exist on that track"},
        LaneCase{"no_send", {"t", kLaneSendLevel, {}}, "Send does not exist on that track"},
        LaneCase{"macro", {kMaster, kLaneMacroValue, {{0, 1, 0}}, {}, {}, {}, "m"}, ""},
        LaneCase{"macro_value_above", {kMaster, kLaneMacroValue, {{0, 1.01, 0}}, {}, {}, {}, "m"}, "Automation value is out of range"},
        LaneCase{"macro_on_track", {"t", kLaneMacroValue, {}, {}, {}, {}, "m"}, "Macro lanes belong to the master"},
        LaneCase{"unknown_macro", {kMaster, kLaneMacroValue, {}, {}, {}, {}, "x"}, "Macro does not exist"}),
    [](const auto& info) { return std::string(info.param.name); });

// Follows list positions through a series of commands. The three accepted lanes start as pan,
// first, last at positions 0, 1 and 2, and the later checks rely on that order. The lane called
// "second" is refused at first because "first" already moves the same send level, although the two
// IDs differ.
TEST(AutomationLanes, OneLanePerParameterAndReplacementKeepsThePlace) {
    ProjectState state = fixture();
    const LaneShape sendLane{"t", kLaneSendLevel, {{0, -6, 0}}, {}, {}, "send"};
    ASSERT_EQ(handle(state, SetAutomationLane{makeLane("pan", {"t", kLaneTrackPan})}), "");
    ASSERT_EQ(handle(state, SetAutomationLane{makeLane("first", sendLane)}), "");
    ASSERT_EQ(handle(state, SetAutomationLane{makeLane("last", {"u", kLaneTrackPan})}), "");
    EXPECT_EQ(handle(state, SetAutomationLane{makeLane("second", sendLane)}),
              "That parameter already has an automation lane");

    // An unused reference field is part of what the lane moves.
    LaneShape withStrayKey = sendLane;
    withStrayKey.key = "1";
    EXPECT_EQ(handle(state, SetAutomationLane{makeLane("second", withStrayKey)}), "");

    LaneShape replaced = sendLane;
    replaced.points = {{0, -12, 0}, {960, 0, 0.5}};
    ASSERT_EQ(handle(state, SetAutomationLane{makeLane("first", replaced)}), "");
    // The lanes are now pan, first, last, second. Setting "first" again replaced it at position 1
    // and did not count as a second lane for its own parameter.
    ASSERT_EQ(state.automation.size(), 4u);
    EXPECT_EQ(state.automation[1], makeLane("first", replaced));

    // A lane may move to another owner under its own id.
    ASSERT_EQ(handle(state, SetAutomationLane{makeLane("pan", {"b", kLaneTrackGain})}), "");
    EXPECT_EQ(state.automation[0].trackId, id("b"));

    EXPECT_EQ(handle(state, RemoveAutomationLane{id("nope")}), "Automation lane does not exist");
    ASSERT_EQ(handle(state, RemoveAutomationLane{id("first")}), "");
    // Removing "first" closes the gap, which leaves pan, last, second; the lane with the stray key
    // stays at the end.
    ASSERT_EQ(state.automation.size(), 3u);
    EXPECT_EQ(state.automation[0].id, id("pan"));
    EXPECT_EQ(state.automation[1].id, id("last"));
}

// ---- macros -------------------------------------------------------------------------

MacroTarget target(std::string_view device, std::string_view key, double minimum = 0, double maximum = 1) {
    // The default range is the whole of 0 to 1, so a row that is about the device or the key can't
    // fail on its range.
    return MacroTarget{id(device), std::string(key), minimum, maximum};
}

// Uses the ID "mac", which differs from the fixture's "m", so an accepted macro is added and does
// not replace the one already there.
Macro macro(std::string name, double value, std::vector<MacroTarget> targets) {
    return Macro{id("mac"), std::move(name), value, std::move(targets)};
}

struct MacroCase {
    std::string_view name;
    Macro macro;
    std::string_view message;
};

class MacroRules : public ::testing::TestWithParam<MacroCase> {};

TEST_P(MacroRules, SetMacroChecksInOrder) {
    const MacroCase& c = GetParam();
    ProjectState state = fixture();
    EXPECT_EQ(handle(state, SetMacro{c.macro}), c.message);
    // The fixture holds one macro, so acceptance gives two and refusal leaves one.
    EXPECT_EQ(state.macros.size(), c.message.empty() ? 2u : 1u);
}

std::vector<MacroTarget> manyTargets(std::size_t count) {
    std::vector<MacroTarget> targets;
    // Each key is a different number, from "0" up to count - 1, so the rule against moving a
    // parameter twice can't hide the limit on the number of targets.
    for (std::size_t i = 0; i < count; ++i) targets.push_back(target("plug", std::to_string(i)));
    return targets;
}

// The literal "a\x01" "b" is split because a hex escape takes in every hex digit after it, and
// "\x01b" would be a single character. That row shows that tab and line feed are refused but not
// every control character. The valid row uses key "1" on two devices, so a target is identified by
// device and key together. In the twice row the repeated target is not next to its first use, so
// comparing neighbours would not be enough. The no_id row builds its Macro directly because
// macro() fills in an ID.
INSTANTIATE_TEST_SUITE_P(
    Table, MacroRules,
    ::testing::Values(
        MacroCase{"valid", macro("Drive", 1, {target("plug", "1"), target("mplug", "1")}), ""},
        MacroCase{"no_id", Macro{EntityId{}, "Drive", 0, {}}, "A macro needs an ID"},
        MacroCase{"name_64", macro(std::string(64, 'a'), 0, {}), ""},
        MacroCase{"name_65", macro(std::string(65, 'a'), 0, {}), "A macro's name is 1 to 64 characters on one line"},
        MacroCase{"name_empty", macro("", 0, {}), "A macro's name is 1 to 64 characters on one line"},
        MacroCase{"name_line_feed", macro("a\nb", 0, {}), "A macro's name is 1 to 64 characters on one line"},
        MacroCase{"name_tab", macro("a\tb", 0, {}), "A macro's name is 1 to 64 characters on one line"},
        MacroCase{"name_other_control", macro("a\x01" "b", 0, {}), ""},
        MacroCase{"value_nan", macro("M", kNaN, {}), "A macro's value is 0 to 1"},
        MacroCase{"value_above", macro("M", 1.5, {}), "A macro's value is 0 to 1"},
        MacroCase{"targets_64", macro("M", 0, manyTargets(64)), ""},
        MacroCase{"targets_65", macro("M", 0, manyTargets(65)), "A macro moves at most 64 parameters"},
        MacroCase{"no_device", macro("M", 0, {target("x", "1")}), "A macro's device does not exist"},
        MacroCase{"sampler", macro("M", 0, {target("smp", "1")}),
                  "Macros move plug-ins' parameters (Quorl's devices and hosted plug-ins)"},
        MacroCase{"named_key", macro("M", 0, {target("plug", "1a")}), "Plug-in parameters are named by their numeric ID"},
        MacroCase{"range_nan", macro("M", 0, {target("plug", "1", kNaN, 1)}), "A macro's range is 0 to 1"},
        MacroCase{"range_negative", macro("M", 0, {target("plug", "1", 0, -0.1)}), "A macro's range is 0 to 1"},
        MacroCase{"range_inverted", macro("M", 0, {target("plug", "1", 1, 0)}), ""},
        MacroCase{"twice", macro("M", 0, {target("plug", "1"), target("plug", "2"), target("plug", "1")}),
                  "A macro moves each parameter once"}),
    [](const auto& info) { return std::string(info.param.name); });

// Setting "n" adds a second macro, while setting "m" again rewrites the fixture's macro at
// position 0, so the count stays at two. Three lanes then name a macro: ml and gl name "m", nl
// names "n".
TEST(Macros, ReplacementInPlaceAndRemovalTakesItsLanes) {
    ProjectState state = fixture();
    ASSERT_EQ(handle(state, SetMacro{Macro{id("n"), "Second", 0, {}}}), "");
    ASSERT_EQ(handle(state, SetMacro{Macro{id("m"), "Renamed", 0.25, {target("plug", "4")}}}), "");
    ASSERT_EQ(state.macros.size(), 2u);
    EXPECT_EQ(state.macros[0].name, "Renamed");

    ASSERT_EQ(handle(state, SetAutomationLane{makeLane("ml", {kMaster, kLaneMacroValue, {}, {}, {}, {}, "m"})}), "");
    ASSERT_EQ(handle(state, SetAutomationLane{makeLane("nl", {kMaster, kLaneMacroValue, {}, {}, {}, {}, "n"})}), "");
    // A lane of another kind that names the macro goes with it too.
    ASSERT_EQ(handle(state, SetAutomationLane{makeLane("gl", {"t", kLaneTrackGain, {}, {}, {}, {}, "m"})}), "");

    EXPECT_EQ(handle(state, RemoveMacro{id("x")}), "Macro does not exist");
    ASSERT_EQ(handle(state, RemoveMacro{id("m")}), "");
    ASSERT_EQ(state.macros.size(), 1u);
    EXPECT_EQ(state.macros[0].id, id("n"));
    // Removing "m" takes ml and gl with it and leaves nl. A check on the lane's kind alone would
    // leave gl behind with a reference to a macro that is gone.
    ASSERT_EQ(state.automation.size(), 1u);
    EXPECT_EQ(state.automation[0].id, id("nl"));
}

} // namespace
