// The plug-in management's reports driven through the hooks the session installs on it, as a
// live plug-in fires them: gestures and moves recorded as automation, the echo of recorded
// lanes, settled states, window state, crash notices and the accessory menus.

#include "tests/studio/model/session/editing/EditingFixture.h"

#include "studio/model/input/KeyCodes.h"
#include "tests/studio/model/plugins/RecordingInstance.h"

#include <Qt>

#include <chrono>

using namespace quorl::studio;
using namespace std::chrono_literals;

namespace {

// Calls the plug-in host's hooks directly, as a running plug-in would, on a session with one
// compressor whose model is replaced by made-up parameters. In touch mode during playback, moves
// collect in an automation pass, which becomes a lane when the gesture ends or the control goes
// idle. The echo runs the other way, from lane to instance to model. Other tests send crashes,
// settled states, menu choices, keys and window changes through the same host. Time passes through
// the fixture's timers, so waits are exact.
constexpr std::uint64_t knob = 7;    // a parameter with the range 0-10

class PluginHostTest : public EditingFixture {
protected:
    std::string keys;
    std::string id;
    // The base SetUp comes first because the track, the device and the host all need its session.
    // The model is stored last, since it is filed under the id the new device was given.
    void SetUp() override {
        EditingFixture::SetUp();
        keys = track();
        id = add("stock:effect:compressor", keys);
        std::vector<std::unique_ptr<LiveParameter>> parameters;
        // 80 controls with the same range leave room for the test that holds 64 gestures at once
        // and needs a 65th.
        for (std::uint64_t address = 0; address < 80; ++address)
            parameters.push_back(std::make_unique<LiveParameter>(LiveParameter::Fields{.address = address, .maximum = 10.0}));
        // Minimum and maximum are equal, so a position in this range would mean dividing by zero.
        parameters.push_back(std::make_unique<LiveParameter>(
            LiveParameter::Fields{.address = 100, .minimum = 3.0, .maximum = 3.0})); // a fixed value
        host().models[id] = std::make_unique<PluginModel>(std::move(parameters));
    }
    PluginHost& host() { return session->plugins(); }
    // Not a void function, so an unknown identifier is reported with ADD_FAILURE and an empty id
    // is returned.
    std::string add(const std::string& identifier, const std::string& trackID) {
        for (const auto& component : PluginCatalogStore::shared().components())
            if (component.identifier == identifier)
                return session->devices().addPlugin(component, trackID, false).value_or("");
        ADD_FAILURE() << "no built-in device " << identifier;
        return {};
    }
    // Seeks before starting, so playback begins at the given tick. play() has to run before the
    // clock reports playing. By the time this returns the position may have moved on, so exact
    // checks must read the clock.
    void playFrom(std::int64_t tick) {
        session->transport().seek(tick * perTick);
        session->transport().startPlayback();
        play();
        ASSERT_TRUE(session->transportClock().isPlaying());
    }
    // Lanes name a plug-in parameter by its address written as decimal text, so address 7 becomes
    // "7".
    AutomationParameter parameter(std::uint64_t address) const {
        return AutomationParameter::device(id, std::to_string(address));
    }
    // Points into the session's own map, so the result is good only until the pass is removed. Ask
    // again after each event; null means that nothing is being recorded for this control.
    const AutomationPass* pass(std::uint64_t address) const {
        const auto& passes = session->automationPasses();
        const auto found = passes.find(passKey(keys, parameter(address)));
        return found == passes.end() ? nullptr : &found->second;
    }
    // A missing lane and a lane without points both read as empty here.
    std::vector<AutomationPoint> lane(std::uint64_t address) const {
        const AutomationLane* found = session->state().automationLane(keys, parameter(address));
        return found != nullptr ? found->points : std::vector<AutomationPoint>{};
    }
    // Goes through commit so that the session follows the engine's new revision. Writing to the
    // engine directly would leave the session's revision behind, which another test does on
    // purpose.
    void writeLane(const std::string& laneID, const AutomationParameter& on, std::vector<AutomationPoint> points) {
        ASSERT_TRUE(session->commit("Lane", "ui", [&](std::uint64_t base) {
            return session->engine().setAutomation(laneID, keys, on, points, base);
        })) << laneID << ": " << noticeText();
    }
};

// ---------------------------------------------------------------- gestures and moves

TEST_F(PluginHostTest, AGestureMakesOnePassThatTheEndGestureWrites) {
    session->automation().setAutomationMode(AutomationMode::touch);
    playFrom(0);
    host().onGesture(id, knob, true);
    EXPECT_TRUE(session->automationPasses().empty()) << "a begin alone records nothing";
    host().onParameterChange(id, knob, 2.5);
    ASSERT_NE(pass(knob), nullptr);
    // 2.5 in a range of 0 to 10 is stored as the position 0.25.
    EXPECT_DOUBLE_EQ(pass(knob)->points.back().value, 0.25);
    EXPECT_TRUE(session->devices().isRecordingPlugin(id));
    // Held: the idle check leaves it however long the hand rests.
    timers.advance(2s);
    ASSERT_NE(pass(knob), nullptr);
    // Closing the gesture does two things in this call: it ends the pass and writes its points
    // into the lane. No timer has to run.
    host().onGesture(id, knob, false);
    EXPECT_EQ(pass(knob), nullptr);
    EXPECT_FALSE(session->devices().isRecordingPlugin(id));
    ASSERT_FALSE(lane(knob).empty());
    EXPECT_DOUBLE_EQ(lane(knob).back().value, 0.25);
}

TEST_F(PluginHostTest, MovesWithoutGesturesAreLetGoHalfASecondAfterTheLastOne) {
    session->automation().setAutomationMode(AutomationMode::touch);
    playFrom(0);
    // Counted relative to now, because the session may have timers of its own waiting.
    const auto timersBefore = timers.pendingTimers();
    host().onParameterChange(id, knob, 1.0);
    timers.advance(400ms);
    for (int move = 0; move < 20; ++move) host().onParameterChange(id, knob, 2.0);
    EXPECT_EQ(timers.pendingTimers(), timersBefore + 1) << "the idle check is one timer, re-armed";
    timers.advance(550ms); // the first move's check would have run by now
    ASSERT_NE(pass(knob), nullptr);
    // The last moves came at 400 ms. At 950 ms, 550 ms after them, the pass was still there; at
    // 1010 ms, 610 ms after them, it must be gone. A check counted from the first move would have
    // ended it too early.
    timers.advance(60ms);
    EXPECT_EQ(pass(knob), nullptr);
    EXPECT_FALSE(lane(knob).empty());
}

TEST_F(PluginHostTest, ValuesAreRecordedAsPositionsOfTheParametersRange) {
    session->automation().setAutomationMode(AutomationMode::touch);
    playFrom(0);
    // Values outside the range are held at its ends: -4 gives 0 and 99 gives 1. Not-a-number and
    // the fixed parameter have no position and start no pass. Rows use different addresses so that
    // one row's pass cannot answer for another.
    const struct {
        std::uint64_t address;
        double value;
        std::optional<double> recorded;
    } cases[] = {
        {1, 2.5, 0.25}, {2, -4.0, 0.0}, {3, 99.0, 1.0}, {4, std::nan(""), std::nullopt}, {100, 3.0, std::nullopt},
    };
    for (const auto& c : cases) {
        host().onParameterChange(id, c.address, c.value);
        if (c.recorded) {
            ASSERT_NE(pass(c.address), nullptr) << c.address;
            EXPECT_DOUBLE_EQ(pass(c.address)->points.back().value, *c.recorded) << c.address;
        } else {
            EXPECT_EQ(pass(c.address), nullptr) << c.address;
        }
    }
    // Nothing is recorded while stopped, for an unknown device or parameter, or without a model.
    session->transport().stopPlayback();
    play();
    // Address 5 is not in the table above, so a pass found here could only come from this move
    // while stopped.
    host().onParameterChange(id, 5, 5.0);
    EXPECT_EQ(pass(5), nullptr);
}

TEST_F(PluginHostTest, ThePastTheSixtyFourthHeldGestureIsIgnoredAndLetGoWhenIdle) {
    session->automation().setAutomationMode(AutomationMode::touch);
    playFrom(0);
    // Addresses 0 to 63 fill the limit of 64 open gestures; address 64 is the 65th.
    for (std::uint64_t address = 0; address < 64; ++address) host().onGesture(id, address, true);
    host().onGesture(id, 64, true);
    EXPECT_EQ(session->heldPluginControls.size(), 64u);
    host().onParameterChange(id, 0, 5.0);
    // The move is still recorded, but as one without a gesture. The idle check therefore lets it
    // go within 700 ms, while address 0 is kept by its open gesture.
    host().onParameterChange(id, 64, 5.0);
    timers.advance(700ms);
    EXPECT_NE(pass(0), nullptr) << "its gesture is open";
    EXPECT_EQ(pass(64), nullptr) << "its begin was ignored";
}

TEST_F(PluginHostTest, WhileADeviceIsRecordedItsStateIsNotCommitted) {
    session->automation().setAutomationMode(AutomationMode::touch);
    playFrom(0);
    host().onGesture(id, knob, true);
    host().onParameterChange(id, knob, 4.0);
    const auto before = steps();
    // The commit is passed over, not queued up or refused with an error, and the running pass
    // stays as it was.
    session->devices().commitPluginState(id);
    EXPECT_EQ(steps(), before);
    EXPECT_NE(pass(knob), nullptr);
}

TEST_F(PluginHostTest, TheApiQueueHoldsAtMost512MovesWhileRecordingTakesThemAll) {
    session->automation().setAutomationMode(AutomationMode::touch);
    playFrom(0);
    // Only the last of the 600 moves has the value 9. The pass ending at 0.9 shows that recording
    // still took moves after the queue had reached 512.
    for (int move = 0; move < 600; ++move) host().onParameterChange(id, knob, move < 599 ? 1.0 : 9.0);
    ASSERT_EQ(session->pendingParameterEvents.size(), 512u);
    EXPECT_EQ(session->pendingParameterEvents.front(), (ParameterEvent{id, knob, 1.0}));
    ASSERT_NE(pass(knob), nullptr);
    EXPECT_DOUBLE_EQ(pass(knob)->points.back().value, 0.9);
}

// ---------------------------------------------------------------- the echo

TEST_F(PluginHostTest, RecordedLanesMoveTheShownControlsWhilePlayingOrAfterASeek) {
    const std::vector<AutomationPoint> ramp{{0, 0.0, 0.0}, {960, 1.0, 0.0}};
    writeLane("lane-knob", parameter(knob), ramp);
    ASSERT_TRUE(addSampler(keys, "sampler-a"));
    // Sampler lanes are named by words such as "cutoff" and hold real values, here 1000 to 2000,
    // not positions from 0 to 1.
    writeLane("lane-sampler", AutomationParameter::device("sampler-a", "cutoff"), {{0, 1000.0, 0.0}, {960, 2000.0, 0.0}});
    // Instances that record what they are shown, 0 to 1 as the lane plays it.
    auto recorder = std::make_shared<test::RecordingInstance>();
    auto sampler = std::make_shared<test::RecordingInstance>();
    host().instances[id] = recorder;
    host().instances["sampler-a"] = sampler;
    // Returns nothing for a control that was not shown, which is different from one shown at 0.
    auto shown = [&]() -> std::optional<double> {
        const auto value = recorder->shown.find(knob);
        if (value == recorder->shown.end()) return std::nullopt;
        return value->second;
    };

    // Playback is stopped, so the changed position alone makes the echo look at the lanes. Tick
    // 480 of a ramp over 960 gives 0.5.
    session->transport().seek(480 * perTick);
    session->devices().echoPluginAutomation();
    ASSERT_TRUE(shown());
    EXPECT_NEAR(*shown(), 0.5, 1e-9); // half way
    EXPECT_NEAR(host().model(id)->parameter(knob)->value(), 0.5, 1e-9) << "the model follows the instance";
    EXPECT_EQ(recorder->shown.size(), 1u);
    EXPECT_TRUE(sampler->shown.empty()) << "sampler keys are never echoed";

    // Stopped and unmoved: nothing is looked at again.
    recorder->shown.clear();
    session->devices().echoPluginAutomation();
    EXPECT_FALSE(shown());

    playFrom(240);
    session->devices().echoPluginAutomation();
    ASSERT_TRUE(shown());
    // Playback has moved past tick 240, so the expected value is worked out from the clock's
    // position and not as 240 / 960.
    const double tick = double(session->state().clock.ticksForSamples(session->transportClock().position()));
    EXPECT_NEAR(*shown(), tick / 960.0, 1e-9);

    // While the control is recorded the hand wins over the lane.
    session->automation().setAutomationMode(AutomationMode::touch);
    host().onGesture(id, knob, true);
    host().onParameterChange(id, knob, 9.0);
    recorder->shown.clear();
    // A new position would normally bring an echo, and the list of shown values was just cleared.
    // The open recording is the one thing that holds it back.
    session->transport().seek(720 * perTick);
    session->devices().echoPluginAutomation();
    EXPECT_FALSE(shown());
}

// ---------------------------------------------------------------- host wiring

TEST_F(PluginHostTest, AutomatedAddressesComeFromLanesWithPointsAndMacroTargets) {
    // The lane on 3 has a point and counts. The one on 4 exists but is empty, so its address must
    // stay out of the set.
    writeLane("lane-a", parameter(3), {{0, 0.5, 0.0}});
    writeLane("lane-empty", parameter(4), {});
    ASSERT_TRUE(addSampler(keys, "sampler-a"));
    writeLane("lane-sampler", AutomationParameter::device("sampler-a", "gain"), {{0, 0.5, 0.0}});
    const auto macro = session->addMacro(std::nullopt, {}, 0.0);
    ASSERT_TRUE(macro) << noticeText();
    const std::string second = add("stock:effect:compressor", keys);
    // One macro drives two devices, address 12 on the first and 13 on the second, so the sets must
    // be kept apart by device.
    ASSERT_TRUE(session->setMacroTargets(*macro, {{id, "12", 0.0, 1.0}, {second, "13", 0.0, 1.0}}))
        << noticeText();
    EXPECT_EQ(host().automatedAddresses(id), std::set<std::uint64_t>{3}) << "a macro without a lane drives nothing";
    ASSERT_TRUE(session->commit("Macro Lane", "ui", [&](std::uint64_t base) {
        // The macro's own lane is on the master, not on the devices' track. Once it has a point,
        // the targets count as automated as well.
        return session->engine().setAutomation("lane-m", "@master", AutomationParameter::macro(*macro),
                                               {{0, 0.5, 0.0}}, base);
    }));
    EXPECT_EQ(host().automatedAddresses(id), (std::set<std::uint64_t>{3, 12}));
    EXPECT_EQ(host().automatedAddresses(second), std::set<std::uint64_t>{13});
    EXPECT_TRUE(host().automatedAddresses("sampler-a").empty()) << "sampler keys are not addresses";
}

TEST_F(PluginHostTest, CrashesAndLoadFailuresAreAnnouncedByName) {
    std::string name;
    for (const auto& p : session->state().processors.notes())
        if (p.id == id) name = p.name;
    ASSERT_FALSE(name.empty());
    const auto generation = session->pluginGeneration();
    host().onRemoteCrash(id);
    // A crash raises the generation by one, so whoever compares it can tell that the plug-ins have
    // changed.
    EXPECT_EQ(session->pluginGeneration(), generation + 1);
    EXPECT_EQ(noticeText(), "“" + name + "” stopped working. Everything else plays on; reload it from its device.");
    // The device may be gone by the time its report arrives. The notice is still shown, with a
    // general name in place of the device's.
    host().onRemoteCrash("gone");
    EXPECT_EQ(noticeText(), "“A plug-in” stopped working. Everything else plays on; reload it from its device.");
    host().onRemoteFailure(id, "The file is damaged.");
    EXPECT_EQ(noticeText(), "“" + name + "” couldn't be loaded: The file is damaged.");
    EXPECT_EQ(session->notice()->tone, Tone::warning);
}

TEST_F(PluginHostTest, ARefusedSettleCommitForAClientIsToldAsAWarning) {
    const auto parameters = session->engine().pluginParameters(id, false);
    ASSERT_FALSE(parameters.empty());
    // Set on the engine directly, so the device has a changed state that the session has not
    // committed yet.
    session->engine().setPluginParameter(id, parameters.front().id, 0.77);
    // Marks the pending change as made by a client, which decides how a refused commit is
    // reported.
    session->devices().liveOrigins[id] = "client-1";
    // The project moves on behind the session's back, so the commit is stale.
    ASSERT_TRUE(session->engine().setTempo(133.0, session->state().revision));
    // Cleared so that the warning found below can only come from the settle.
    session->setNotice(std::nullopt);
    host().onSettled(id);
    EXPECT_FALSE(session->clientEdit());
    ASSERT_TRUE(session->notice());
    EXPECT_EQ(session->notice()->tone, Tone::warning);
    // The origin is dropped even though the commit was refused, so a later change by hand is not
    // put down to the client.
    EXPECT_FALSE(session->devices().liveOrigins.contains(id));
}

TEST_F(PluginHostTest, AccessoryListsOfferPresetsAndSidechainsAndChoicesAreCarriedOut) {
    const std::string other = track();
    auto recorder = std::make_shared<test::RecordingInstance>();
    recorder->presetList = {{0, "Soft", true}, {1, "Hard", true}};
    recorder->presetName = "Hard";
    host().instances[id] = recorder;
    // Whether the compressor takes a key source is the engine's answer, so both outcomes are
    // covered and the sidechain part runs only if it does.
    const bool keyed = session->engine().acceptsSidechain(id);
    const auto lists = session->devices().remoteAccessoryLists(id);
    ASSERT_TRUE(lists);
    EXPECT_EQ(lists->presets.size(), 2u);
    EXPECT_FALSE(session->devices().remoteAccessoryLists("gone"));

    session->devices().sendRemoteAccessory(id, true);
    // The signature joins four parts with bars: preset names, index of the current preset,
    // sidechain names and index of the chosen one. "Hard" is the second preset, hence 1. A device
    // without sidechains has an empty list and -1.
    const std::string signature = session->devices().sentAccessories.at(id);
    if (!keyed) {
        EXPECT_EQ(signature, "[\"Soft\", \"Hard\"]|1|[]|-1");
        return;
    }
    EXPECT_EQ(signature.substr(0, signature.find("|[")), "[\"Soft\", \"Hard\"]|1") << signature;
    EXPECT_TRUE(signature.starts_with("[\"Soft\", \"Hard\"]|1|[\"No sidechain\"")) << signature;
    EXPECT_TRUE(signature.ends_with("|0")) << "no key source: \"No sidechain\" is chosen";

    // Choosing a track sets exactly one key source with input 0; "No sidechain" clears them.
    std::size_t otherIndex = 0;
    // Starts at 1 because entry 0 is "No sidechain" and not a track. That also leaves 0 free to
    // mean that the track was not found.
    for (std::size_t index = 1; index < lists->sidechains.size(); ++index)
        if (lists->sidechains[index]->id == other) otherIndex = index;
    ASSERT_NE(otherIndex, 0u);
    // The event carries a position in the list that was sent, not a track id, so the lists and the
    // handler must agree on the order.
    host().onRemoteAccessory(id, PluginWindowEvent{PluginWindowEvent::Kind::sidechain, std::int64_t(otherIndex)});
    const Processor* device = nullptr;
    for (const auto& p : session->state().processors.notes())
        if (p.id == id) device = &p;
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->sidechains, (std::vector<KeySource>{{other, 0}}));
    EXPECT_TRUE(session->devices().sentAccessories.at(id).ends_with("|" + std::to_string(otherIndex)));
    host().onRemoteAccessory(id, PluginWindowEvent{PluginWindowEvent::Kind::sidechain, 99}); // out of range
    host().onRemoteAccessory(id, PluginWindowEvent{PluginWindowEvent::Kind::sidechain, 0});
    // Looked up again, since the earlier pointer leads into the state as it was before these two
    // events.
    for (const auto& p : session->state().processors.notes())
        if (p.id == id) {
            EXPECT_TRUE(p.sidechains.empty());
        }
}

TEST_F(PluginHostTest, TheSpaceBarPlaysOnKeyDownAndOtherKeysReachTheStudioWindow) {
    struct Posted {
        int key;
        unsigned modifiers;
        bool capsLock;
        bool down;
    };
    std::vector<Posted> posted;
    // The route is shared beyond this test, and the function holds a reference to the local list.
    // It must be taken out before the test ends, or a later key would write to a list that no
    // longer exists.
    Devices::remoteKeyRoute().post = [&](quorl::studio::Document&, int key, unsigned modifiers, bool capsLock, bool down) {
        posted.push_back({key, modifiers, capsLock, down});
        return true;
    };
    // The space bar is used up by the session as play and is not passed on, so the list of posted
    // keys stays empty.
    host().onRemoteKey(KeyCodes::space, true, 0);
    play();
    EXPECT_TRUE(session->transportClock().isPlaying());
    host().onRemoteKey(KeyCodes::space, false, 0);
    play();
    EXPECT_TRUE(session->transportClock().isPlaying()) << "key up does nothing";
    EXPECT_TRUE(posted.empty());
    host().onRemoteKey(KeyCodes::s, true, KeyCodes::commandFlag | KeyCodes::shiftFlag);
    host().onRemoteKey(KeyCodes::left, false, KeyCodes::optionFlag);
    host().onRemoteKey(KeyCodes::a, true, KeyCodes::capsLockFlag);
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0].key, Qt::Key_S);
    // On macOS Qt calls the Command key ControlModifier, so the command flag has to arrive under
    // that name; Option arrives as AltModifier.
    EXPECT_EQ(posted[0].modifiers, unsigned(Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_TRUE(posted[0].down);
    EXPECT_EQ(posted[1].key, Qt::Key_Left);
    EXPECT_EQ(posted[1].modifiers, unsigned(Qt::AltModifier));
    EXPECT_FALSE(posted[1].down);
    EXPECT_FALSE(posted[0].capsLock);
    EXPECT_EQ(posted[2].key, Qt::Key_A);
    // Qt has no keyboard modifier for Caps Lock, so its state travels as a value of its own.
    EXPECT_TRUE(posted[2].capsLock) << "musical typing stays on";
    Devices::remoteKeyRoute().post = nullptr;
}

// ---------------------------------------------------------------- windows

TEST_F(PluginHostTest, TheWindowWatchFollowsPanelsAndToggling) {
    EXPECT_TRUE(session->visiblePluginWindows().empty());
    session->devices().togglePluginWindow(id);
    EXPECT_EQ(session->visiblePluginWindows(), std::set<std::string>{id}) << "updated at once";
    host().performClose(id); // its own close button
    // A window closed by its own button is not noticed in the call itself. The watch finds out
    // when its timer runs, within 250 ms.
    timers.advance(250ms);
    EXPECT_TRUE(session->visiblePluginWindows().empty());
    session->devices().togglePluginWindow(id);
    session->devices().togglePluginWindow(id);
    EXPECT_TRUE(session->visiblePluginWindows().empty());
    // An unknown device opens nothing and must not appear in the set as an id without a window.
    session->devices().togglePluginWindow("gone");
    EXPECT_TRUE(session->visiblePluginWindows().empty());
}

TEST_F(PluginHostTest, AFailedReloadSaysWhy) {
    // Only the host loses its engine, so the reload fails while the session can still post the
    // notice. The reason is added after the fixed opening words.
    host().engine = nullptr;
    session->devices().reloadPlugin(id);
    EXPECT_EQ(noticeText(), "Couldn't reload it: No engine");
}

} // namespace
