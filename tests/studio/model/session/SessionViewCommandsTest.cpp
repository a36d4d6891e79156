// The view commands: playhead following, lane resizing, plug-in windows, the master lane, the
// trackpad pads and keys passed back by plug-in windows.

#include "tests/studio/model/session/editing/EditingFixture.h"

#include <algorithm>

#include "studio/model/input/KeyCodes.h"

using namespace quorl::studio;

namespace {

// Adds a quick way to put a real device on a track. The tests need one whose window can open and
// whose parameters can move, so it comes from the shared catalogue.
class ViewCommandsTest : public EditingFixture {
protected:
    // Adds the built-in delay without opening its window and returns the new id. Both failures are
    // recorded without stopping the test, and the caller then gets an empty id.
    std::string effect(const std::string& trackID) {
        for (const auto& component : PluginCatalogStore::shared().components())
            if (component.identifier == "stock:effect:delay") {
                const auto id = session->devices().addPlugin(component, trackID, false);
                EXPECT_TRUE(id) << noticeText();
                return id.value_or("");
            }
        ADD_FAILURE() << "no delay";
        return {};
    }
};

TEST_F(ViewCommandsTest, FollowingThePlayheadTogglesItsPreferenceAndSaysSo) {
    // The starting value is read and not assumed, so the expected preference and notice follow
    // from it whichever way the default is set.
    const bool initially = session->followPlayhead();
    session->toggleFollowPlayhead();
    EXPECT_EQ(session->followPlayhead(), !initially);
    EXPECT_EQ(preferences->optionalBoolean("pref.followPlayhead"), !initially);
    EXPECT_EQ(noticeText(), initially ? "Not following the playhead" : "Following the playhead");
    EXPECT_EQ(session->notice()->tone, Tone::info);
    session->toggleFollowPlayhead();
    EXPECT_EQ(noticeText(), initially ? "Following the playhead" : "Not following the playhead");
}

// A lane with no height of its own takes the shared height, 78 here. A drag is measured from the
// heights at its start, and the scope passed with each call decides whether one lane or the shared
// height takes the result.
TEST_F(ViewCommandsTest, ResizingHoldsLanesWithinTheirLimitsAndTheScopeComesFromTheHandle) {
    using Phase = Session::ResizePhase;
    using Scope = Session::ResizeScope;
    auto& viewport = session->arrangementViewport();
    const std::string a = track();
    const std::string b = track();
    struct Case {
        double by;
        // From 78, a drag of 300 would give 378 and stops at 260, and one of -100 would give -22
        // and stops at 44. A drag of 22 gives 100, and NaN counts as no movement.
        double height;
    } cases[] = {{300.0, 260.0}, {-100.0, 44.0}, {22.0, 100.0}, {std::nan(""), 78.0}};
    for (const auto& c : cases) {
        // Dropping the own heights makes each row start from 78 and not from the result of the row
        // before.
        viewport.setTrackHeights({});
        session->resizeTrack(a, 0, Phase::began, Scope::oneTrack);
        EXPECT_TRUE(session->resizingTrack());
        session->resizeTrack(a, c.by, Phase::ended, Scope::oneTrack);
        EXPECT_FALSE(session->resizingTrack());
        EXPECT_EQ(viewport.trackHeights().at(a), c.height) << c.by;
        EXPECT_EQ(viewport.trackHeight(), 78.0);
    }

    viewport.setTrackHeights({{b, 120.0}});
    session->resizeTrack(a, 0, Phase::began, Scope::oneTrack);
    // For all lanes the shared height becomes 78 + 40 = 118, and the own heights go, including the
    // 120 of the other lane, so that every lane follows it.
    session->resizeTrack(a, 40, Phase::changed, Scope::allTracks); // Option held
    EXPECT_EQ(viewport.trackHeight(), 118.0);
    EXPECT_TRUE(viewport.trackHeights().empty());
    // Back to one lane, the drag puts the starting heights back before it applies 78 + 50 = 128.
    // Without that the other lane would have lost its 120 for good.
    session->resizeTrack(a, 50, Phase::changed, Scope::oneTrack); // Option let go
    EXPECT_EQ(viewport.trackHeight(), 78.0);
    EXPECT_EQ(viewport.trackHeights().at(a), 128.0);
    EXPECT_EQ(viewport.trackHeights().at(b), 120.0);
    // This lane's drag was not begun, so it is measured from the height the lane has now: 120 + 10
    // = 130.
    session->resizeTrack(b, 10, Phase::ended, Scope::oneTrack);
    EXPECT_EQ(viewport.trackHeights().at(b), 130.0);
}

TEST_F(ViewCommandsTest, PluginWindowsHideAndComeBackExceptTheDeleted) {
    const std::string keys = track();
    const std::string first = effect(keys);
    const std::string second = effect(keys);
    const std::string third = effect(keys);
    for (const auto& id : {first, second, third}) session->devices().openPlugin(id);
    ASSERT_EQ(session->plugins().openWindowIDs().size(), 3u);

    // The first toggle closes the windows and keeps their ids in hiddenPluginWindows, which the
    // second toggle uses to open them again.
    session->togglePluginWindows();
    EXPECT_TRUE(session->plugins().openWindowIDs().empty());
    // Windows are listed by processor id, not in the order they opened.
    const auto sorted = [](std::vector<std::string> ids) {
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    EXPECT_EQ(sorted(session->hiddenPluginWindows), sorted({first, second, third}));
    // The record is copied because removing the device changes the very list it was found in.
    const Processor doomed = *std::find_if(session->state().processors.notes().begin(),
                                           session->state().processors.notes().end(),
                                           [&](const Processor& p) { return p.id == second; });
    preferences->set("pref.confirmDeletions", false);
    session->devices().removeProcessor(doomed, false);

    // The ids stored before the deletion still include the second device. It is passed over, and
    // the list is emptied so that a later toggle starts afresh.
    session->togglePluginWindows();
    EXPECT_EQ(sorted(session->plugins().openWindowIDs()), sorted({first, third}));
    EXPECT_TRUE(session->hiddenPluginWindows.empty());
    // Closed by hand, then the toggle: nothing open and nothing stored does nothing.
    session->plugins().performClose(first);
    session->plugins().performClose(third);
    session->togglePluginWindows();
    EXPECT_TRUE(session->plugins().openWindowIDs().empty());
    EXPECT_TRUE(session->hiddenPluginWindows.empty());
}

TEST_F(ViewCommandsTest, HidingAWindowCommitsWhatItsDeviceDriftedTo) {
    const std::string keys = track();
    const std::string id = effect(keys);
    session->devices().openPlugin(id);
    const auto parameters = session->engine().pluginParameters(id, false);
    const auto knob = std::find_if(parameters.begin(), parameters.end(),
                                   [](const Engine::PluginParameterInfo& p) { return p.stepCount == 0 && p.writable; });
    ASSERT_NE(knob, parameters.end());
    // The value goes straight to the engine, as a device changing itself would do it, so the
    // stored state is now behind. The steps are counted after this, which leaves the toggle as the
    // only source of the new one.
    session->engine().setPluginParameter(id, knob->id, 0.13);
    const auto before = steps();
    session->togglePluginWindows();
    EXPECT_EQ(steps(), before + 1);
    EXPECT_NE(labels().back().find(" Settings"), std::string::npos) << labels().back();
}

TEST_F(ViewCommandsTest, TheMasterLaneToggles) {
    session->toggleMasterAutomation();
    ASSERT_TRUE(session->visibleAutomation().count("@master"));
    // The lane is kept under the id @master, and its parameter's raw value is the word master.
    EXPECT_EQ(session->visibleAutomation().at("@master").rawValue(), "master");
    session->toggleMasterAutomation();
    EXPECT_FALSE(session->visibleAutomation().count("@master"));
}

TEST_F(ViewCommandsTest, PadsWarnWithoutATrackToPlayButTurnOnAllTheSame) {
    auto& pads = TrackpadPads::of(*session);
    std::vector<bool> captured;
    // Records each switch of the capture, so the test can show one call for turning on and one for
    // turning off.
    pads.onCapture = [&](bool on) { captured.push_back(on); };
    session->toggleTrackpadPads();
    EXPECT_TRUE(pads.isActive());
    EXPECT_EQ(noticeText(), "Select an instrument track for the pads to play");
    // The warning is cleared first, so an empty notice after the next toggle proves that turning
    // the pads off says nothing.
    session->setNotice(std::nullopt);
    session->toggleTrackpadPads();
    EXPECT_FALSE(pads.isActive());
    EXPECT_FALSE(session->notice());
    EXPECT_EQ(captured, (std::vector<bool>{true, false}));

    // With a track to play, turning the pads on gives no warning.
    track();
    session->toggleTrackpadPads();
    EXPECT_TRUE(pads.isActive());
    EXPECT_FALSE(session->notice());
}

TEST_F(ViewCommandsTest, UnusedKeysGoToTheMenuWithCommandOrControlElseToTheShortcuts) {
    struct Routed {
        std::string route;
        std::uint16_t key;
        std::uint32_t flags;
        std::string character;
    };
    std::vector<Routed> routed;
    auto& routes = Session::unusedKeyRoutes();
    // Both handlers write to the local list and return true, as if they had used the key. The
    // routes are held by reference outside the test, so they must be emptied before that list goes
    // away.
    routes.menuItem = [&](Session&, std::uint16_t key, std::uint32_t flags, const std::string& c) {
        routed.push_back({"menu", key, flags, c});
        return true;
    };
    routes.shortcut = [&](Session&, std::uint16_t key, std::uint32_t flags, const std::string& c) {
        routed.push_back({"shortcut", key, flags, c});
        return true;
    };
    using namespace KeyCodes;
    session->remoteUnusedKey(1, commandFlag, "s");
    // Control alone is enough for the menu, even with Shift. Option and Shift without either of
    // the two go to the shortcuts.
    session->remoteUnusedKey(2, controlFlag | shiftFlag, "z");
    session->remoteUnusedKey(3, 0, "f");
    session->remoteUnusedKey(4, optionFlag | shiftFlag, "F");
    // Emptying the routes comes before the first ASSERT, so a failed check cannot leave handlers
    // that point at this test's list.
    routes = {};
    session->remoteUnusedKey(5, commandFlag, "s"); // no studio window: dropped
    ASSERT_EQ(routed.size(), 4u);
    const char* expected[] = {"menu", "menu", "shortcut", "shortcut"};
    for (std::size_t i = 0; i < routed.size(); ++i) {
        EXPECT_EQ(routed[i].route, expected[i]) << i;
        // The keys were sent as 1 to 4, so each number also proves that the order was kept.
        EXPECT_EQ(routed[i].key, i + 1);
    }
    EXPECT_EQ(routed[1].flags, controlFlag | shiftFlag);
    EXPECT_EQ(routed[3].character, "F");
}

TEST_F(ViewCommandsTest, PanelAndToolSwitchesNotifyOnlyOnChange) {
    QSignalSpy panel(session.get(), &Session::lowerPanelChanged);
    QSignalSpy tool(session.get(), &Session::pianoToolChanged);
    session->setLowerPanel(LowerPanel::editor);
    session->setLowerPanel(LowerPanel::editor);
    session->setLowerPanel(std::nullopt);
    session->setPianoTool(PianoTool::pencil);
    session->setPianoTool(PianoTool::pencil);
    // Opening the editor and closing the panel each signal once, and asking for the editor again
    // does not, which makes two.
    EXPECT_EQ(panel.count(), 2);
    EXPECT_EQ(tool.count(), 1);
    session->setArrangementTool(ArrangementTool::split);
    EXPECT_EQ(session->arrangementTool(), ArrangementTool::split);
}

} // namespace
