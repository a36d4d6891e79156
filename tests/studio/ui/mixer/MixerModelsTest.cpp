#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "studio/model/values/FaderLaw.h"
#include "studio/ui/mixer/MixerMenuModel.h"
#include "studio/ui/mixer/StripValuesModel.h"

using namespace quorl::studio;

namespace {

// ---------------------------------------------------------------- displayed values

struct ShownCase {
    const char* what;
    bool gainAutomated, panAutomated;
    std::optional<double> remoteGain, remotePan;
    StripValues shown;
};

class DisplayedValues : public ::testing::TestWithParam<ShownCase> {};

// Stored −3 dB and pan −0.5; lanes read −12 dB and +0.25; remote clients move to −1 dB and +0.75.
TEST_P(DisplayedValues, LaneThenRemoteThenStored) {
    const ShownCase c = GetParam();
    Track track;
    track.id = "t";
    track.gainDB = -3;
    track.pan = -0.5;
    TrackSlice slice;
    slice.gainAutomated = c.gainAutomated;
    slice.panAutomated = c.panAutomated;
    std::vector<AutomationParameter> read;
    const auto lane = [&](const AutomationParameter& p) {
        read.push_back(p);
        return p == AutomationParameter::gain() ? -12.0 : 0.25;
    };
    EXPECT_EQ(displayedValues(track, slice, c.remoteGain, c.remotePan, lane), c.shown) << c.what;
    // Only an automated parameter reads its lane.
    EXPECT_EQ(read.size(), std::size_t(c.gainAutomated) + std::size_t(c.panAutomated)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, DisplayedValues,
    ::testing::Values(ShownCase{"stored", false, false, {}, {}, {-3, -0.5}},
                      ShownCase{"remote", false, false, -1.0, 0.75, {-1, 0.75}},
                      ShownCase{"both lanes", true, true, {}, {}, {-12, 0.25}},
                      ShownCase{"a lane hides the remote gesture", true, true, -1.0, 0.75, {-12, 0.25}},
                      ShownCase{"volume lane, remote pan", true, false, -1.0, 0.75, {-12, 0.75}},
                      ShownCase{"pan lane, remote volume", false, true, -1.0, 0.75, {-1, 0.25}}));

// ---------------------------------------------------------------- the send drag

struct DragCase {
    double startDb, dx, width;
    bool shift;
    std::string label;
};

class SendDragDb : public ::testing::TestWithParam<DragCase> {};

TEST_P(SendDragDb, MovesAlongTheFaderLawInTenths) {
    const DragCase c = GetParam();
    EXPECT_EQ(FaderLaw::label(sendDragDb(FaderLaw::position(c.startDb), c.dx, c.width, c.shift)), c.label)
        << c.startDb << " " << c.dx << " " << c.width << " " << c.shift;
}

INSTANTIATE_TEST_SUITE_P(
    Bar, SendDragDb,
    ::testing::Values(
        // 0 dB sits at 0.8: a fifth of the width reaches the top, four fifths the bottom.
        DragCase{0, 16, 80, false, "+6.0"}, DragCase{0, 40, 80, false, "+6.0"}, DragCase{0, -64, 80, false, "−∞"},
        DragCase{0, 0, 80, false, "0.0"},
        // −6 dB sits at 0.68; with Shift 16 points move 0.05, to 0.73: −10 + 6.5 = −3.5.
        DragCase{-6, 16, 80, true, "−3.5"}, DragCase{-6, 16, 80, false, "+2.4"},
        // A bar of no width counts as one point: 0.6 points move 0.6 of the law.
        DragCase{-144, 0.6, 0, false, "−10.0"}, DragCase{-144, 0.6, -5, false, "−10.0"}));

TEST(SendDragDbEdges, RoundsToTheNearestTenthAndSinksWhatIsNoNumber) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(sendDragDb(nan, 10, 80, false), -144);
    EXPECT_EQ(sendDragDb(0.5, nan, 80, false), -144);
    EXPECT_EQ(sendDragDb(0.5, 10, nan, false), -144);
    // Position 0.5 lies at −15.56 dB on the law: the nearest tenth, not the one towards zero.
    EXPECT_DOUBLE_EQ(sendDragDb(0.5, 0, 80, false), -15.6);
}

TEST(SendLevelDragGesture, AClickNeitherPreviewsNorCommits) {
    SendLevelDrag drag;
    drag.pressed(40, 5);
    EXPECT_FALSE(drag.moved(40.5, 5.25, -6.04, 80, false)); // under a point of travel
    EXPECT_FALSE(drag.dragDB);
    EXPECT_FALSE(drag.released()) << "a level set off the tenths stays as it is";
}

TEST(SendLevelDragGesture, ADragStartsFromTheStoredLevelAndCommitsItsLastValue) {
    SendLevelDrag drag;
    drag.pressed(40, 5);
    EXPECT_EQ(drag.moved(40, 6, 0, 80, false), 0.0); // a point of vertical travel begins it
    EXPECT_DOUBLE_EQ(drag.startPosition, 0.8);
    EXPECT_EQ(drag.moved(56, 6, -30, 80, false), 6.0) << "the start is taken once";
    EXPECT_EQ(drag.released(), 6.0);
    EXPECT_FALSE(drag.dragDB);
    EXPECT_FALSE(drag.moved(70, 6, 0, 80, false)) << "no press held";
}

TEST(SendLevelDragGesture, ADoubleClickEndsThePressItCameWith) {
    SendLevelDrag drag;
    drag.pressed(40, 5);
    drag.doubleClicked();
    EXPECT_FALSE(drag.moved(10, 5, 0, 80, false));
    EXPECT_FALSE(drag.released());
}

// ---------------------------------------------------------------- menus

Track make(const std::string& id, TrackKind kind = TrackKind::track, std::optional<std::string> output = {}) {
    Track t;
    t.id = id;
    t.name = id == "x" ? "Verb & Delay" : "Name " + id;
    t.kind = kind;
    t.output = std::move(output);
    return t;
}

// The menu as a list: "-" a divider, "✓" before the checked item, " ▸" after a submenu, "!"
// before a destructive item.
std::vector<std::string> listing(const MixerMenu& menu) {
    std::vector<std::string> out;
    for (const auto& item : menu) {
        if (item.divider) {
            out.emplace_back("-");
            continue;
        }
        out.push_back(std::string(item.checked ? "✓" : "") + (item.destructive ? "!" : "") + item.title +
                      (item.children.empty() ? "" : " ▸"));
        EXPECT_TRUE(item.enabled) << item.title;
    }
    return out;
}

const MixerMenu& children(const MixerMenu& menu, const std::string& title) {
    for (const auto& item : menu)
        if (item.title == title) return item.children;
    static const MixerMenu none;
    ADD_FAILURE() << "no " << title;
    return none;
}

using List = std::vector<std::string>;

TEST(MixerMenus, AProjectWithoutBusesOrOtherTracksOffersTheMasterAndANewBus) {
    ProjectState state;
    state.tracks.edit().notes = {make("a")};
    const Track& a = state.tracks.notes()[0];
    EXPECT_EQ(listing(outputMenuModel(state, a)), (List{"✓Master", "-", "New Bus"}));
    const MixerMenu routing = routingMenuModel(state, {}, a);
    EXPECT_EQ(listing(routing), (List{"Output ▸", "Add Send ▸", "Group into Bus"}));
    EXPECT_EQ(listing(children(routing, "Output")), (List{"Master"}));
    EXPECT_EQ(listing(children(routing, "Add Send")), (List{"New Bus"}));
    EXPECT_EQ(listing(sendMenuModel(state, a, {})), (List{"New Bus"}));
    EXPECT_EQ(fxBusName(state), "FX 1");
}

// Tracks a, b, c, d and buses x (into a: it feeds a), y and z; c goes into b, d into y.
class MixerMenuState : public ::testing::Test {
protected:
    MixerMenuState() {
        state.tracks.edit().notes = {make("a"),
                                     make("b"),
                                     make("c", TrackKind::track, "b"),
                                     make("d", TrackKind::track, "y"),
                                     make("x", TrackKind::bus, "a"),
                                     make("y", TrackKind::bus),
                                     make("z", TrackKind::bus)};
    }
    const Track& track(const std::string& id) const { return *state.track(id); }
    ProjectState state;
};

TEST_F(MixerMenuState, OutputMenuOffersNoLoopAndChecksTheRoute) {
    // x feeds a, so a may not go into x; the track itself is never offered.
    EXPECT_EQ(listing(outputMenuModel(state, track("a"))), (List{"✓Master", "-", "Name y", "Name z",
                                                                  "Tracks ▸", "-", "New Bus"}));
    EXPECT_EQ(listing(children(outputMenuModel(state, track("a")), "Tracks")), (List{"Name b", "Name c", "Name d"}));
    // c goes into b: b is checked inside "Tracks", "Master" is not.
    const MixerMenu c = outputMenuModel(state, track("c"));
    EXPECT_EQ(listing(c).front(), "Master");
    EXPECT_EQ(listing(children(c, "Tracks")), (List{"Name a", "✓Name b", "Name d"}));
    EXPECT_EQ(children(c, "Tracks")[1].command,
              (MixerCommand{MixerCommand::Kind::setOutput, "c", std::string("b"), std::nullopt}));
    // b is fed by c: c is not offered to b.
    EXPECT_EQ(listing(children(outputMenuModel(state, track("b")), "Tracks")), (List{"Name a", "Name d"}));
    // d goes into the bus y: checked among the buses, and a name with "&" stays as it is.
    EXPECT_EQ(listing(outputMenuModel(state, track("d"))),
              (List{"Master", "-", "Verb & Delay", "✓Name y", "Name z", "Tracks ▸", "-", "New Bus"}));
    EXPECT_EQ(outputMenuModel(state, track("d")).back().command.kind, MixerCommand::Kind::outputToNewBus);
}

TEST_F(MixerMenuState, RoutingItemsListDestinationsWithoutChecksAndGroupByTheSelection) {
    const MixerMenu routing = routingMenuModel(state, {}, track("a"));
    EXPECT_EQ(listing(children(routing, "Output")), (List{"Master", "Name y", "Name z", "-", "Name b", "Name c",
                                                          "Name d"}));
    const MixerMenu& sends = children(routing, "Add Send");
    EXPECT_EQ(listing(sends), (List{"Name y", "Name z", "-", "Name b", "Name c", "Name d", "New Bus"}));
    EXPECT_EQ(sends[0].command, (MixerCommand{MixerCommand::Kind::addSend, "a", std::string("y"), std::nullopt}));
    EXPECT_EQ(sends.back().command.kind, MixerCommand::Kind::sendToNewBus);
    // A bus: still no loop through what feeds it.
    EXPECT_EQ(listing(children(routingMenuModel(state, {}, track("y")), "Output")),
              (List{"Master", "Verb & Delay", "Name z", "-", "Name a", "Name b", "Name c"}));

    Selection ab;
    ab.trackIDs = {"a", "b"};
    EXPECT_EQ(routingMenuModel(state, ab, track("a")).back().title, "Group Selected Tracks into Bus");
    EXPECT_EQ(routingMenuModel(state, ab, track("c")).back().title, "Group into Bus");
    Selection alone;
    alone.trackIDs = {"a"};
    EXPECT_EQ(routingMenuModel(state, alone, track("a")).back().title, "Group into Bus");
    EXPECT_EQ(fxBusName(state), "FX 4");
}

TEST_F(MixerMenuState, SendMenuLeavesOutWhatTheTrackSendsToAlready) {
    std::vector<Send> sends{{"s1", "a", "y", -6, false}, {"s2", "a", "b", -6, false}};
    EXPECT_EQ(listing(sendMenuModel(state, track("a"), sends)), (List{"Name z", "Tracks ▸", "-", "New Bus"}));
    EXPECT_EQ(listing(children(sendMenuModel(state, track("a"), sends), "Tracks")), (List{"Name c", "Name d"}));
    // Everything taken: "New Bus" alone, without a divider.
    sends.push_back({"s3", "a", "z", -6, false});
    sends.push_back({"s4", "a", "c", -6, false});
    sends.push_back({"s5", "a", "d", -6, false});
    EXPECT_EQ(listing(sendMenuModel(state, track("a"), sends)), (List{"New Bus"}));
    // Only tracks left: the submenu, then the divider.
    sends.erase(sends.begin() + 3);
    EXPECT_EQ(listing(sendMenuModel(state, track("a"), sends)), (List{"Tracks ▸", "-", "New Bus"}));
}

TEST(MixerMenus, SendRowMenuNamesTheOtherSettingAndEndsInADestructiveRemove) {
    const Send post{"s", "a", "x", -6, false};
    EXPECT_EQ(listing(sendRowMenuModel(post)), (List{"Pre-Fader", "Reset to 0 dB", "-", "!Remove Send"}));
    Send pre = post;
    pre.preFader = true;
    const MixerMenu menu = sendRowMenuModel(pre);
    EXPECT_EQ(listing(menu).front(), "Post-Fader");
    EXPECT_EQ(menu[0].command, (MixerCommand{MixerCommand::Kind::togglePreFader, "a", std::nullopt, pre}));
    EXPECT_EQ(menu[1].command.kind, MixerCommand::Kind::resetSendLevel);
    EXPECT_EQ(menu[3].command.kind, MixerCommand::Kind::removeSend);
}

} // namespace
