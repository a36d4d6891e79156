// Device chains on the real engine with its built-in devices, and the plug-in window and state
// commands over the plug-in management.

#include "tests/studio/model/session/devices/DevicesFixture.h"

#include <algorithm>

using namespace quorl::studio;

namespace {

// Adds and adjusts built-in devices by identifier. The tests run on a real engine, so ids, chains
// and states are the ones it reports, and the steps() and labels() of the fixture show what
// reached the history.
class DevicesTest : public DevicesFixture {
protected:
    // Returns the new device's id, or an empty one after recording a failure with the notice on
    // screen. The test carries on in that case, so the first failure reported is the one to read.
    std::string add(const std::string& identifier, const std::string& trackID, bool openWindow = false) {
        const auto id = session->devices().addPlugin(stock(identifier), trackID, openWindow);
        EXPECT_TRUE(id) << noticeText();
        return id.value_or("");
    }
    // Moves the first continuous parameter of a built-in device, as its own window would.
    void turnKnob(const std::string& id, double normalized) {
        const auto parameters = session->engine().pluginParameters(id, false);
        const auto knob = std::find_if(parameters.begin(), parameters.end(),
                                       [](const Engine::PluginParameterInfo& p) { return p.stepCount == 0 && p.writable; });
        // In a helper this ASSERT leaves only the helper, not the test that called it.
        ASSERT_NE(knob, parameters.end());
        session->engine().setPluginParameter(id, knob->id, normalized);
    }
};

// Each refusal must leave the history alone and give a warning that names the reason. The wording
// depends on both the role and the target: a note effect gets the same words for a bus and the
// master, while an instrument gets different ones.
TEST_F(DevicesTest, RolesThatDoNotFitTheTargetAreRefusedBeforeAnyStep) {
    const std::string bus = track(NewTrack::bus);
    struct Case {
        const char* identifier;
        std::string target;
        const char* notice;
    } cases[] = {
        {"stock:note-effect:arp", bus, "Note effects go on tracks"},
        {"stock:note-effect:arp", "@master", "Note effects go on tracks"},
        {"stock:instrument:fenra", "@master", "The master takes effects only"},
        {"stock:instrument:fenra", bus, "Buses take effects only"},
        {"stock:instrument:fenra", "no-such-track", "Buses take effects only"},
    };
    for (const auto& c : cases) {
        // The count is taken anew for each row, so a step added by one case cannot hide behind
        // another.
        const auto before = steps();
        EXPECT_FALSE(session->devices().addPlugin(stock(c.identifier), c.target, true))
            << c.identifier << " on " << c.target;
        EXPECT_EQ(steps(), before);
        EXPECT_EQ(noticeText(), c.notice);
        EXPECT_EQ(session->notice()->tone, Tone::warning);
    }
}

TEST_F(DevicesTest, EffectsGoOnTheMasterAndBusesWithTheirOwnLabel) {
    const std::string bus = track(NewTrack::bus);
    const std::string onMaster = add("stock:effect:compressor", "@master");
    EXPECT_EQ(labels().back(), "Add " + stock("stock:effect:compressor").name);
    ASSERT_NE(device(onMaster), nullptr);
    EXPECT_EQ(device(onMaster)->trackID, "@master");
    // An id is the 7 characters of the prefix and 36 more, 43 in all, with no capital letters.
    EXPECT_EQ(onMaster.rfind("plugin-", 0), 0u);
    EXPECT_EQ(onMaster.size(), 7u + 36u);
    EXPECT_EQ(onMaster, QString::fromStdString(onMaster).toLower().toStdString());
    EXPECT_NE(device(add("stock:effect:delay", bus)), nullptr);
    // An unknown target is the engine's to refuse: one warning, no device.
    const auto before = steps();
    EXPECT_FALSE(session->devices().addPlugin(stock("stock:effect:delay"), "no-such-track", false));
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(session->notice()->tone, Tone::warning);
}

TEST_F(DevicesTest, AnInstrumentReplacesTheTracksInstrumentInOneStepAndStagesHold) {
    const std::string keys = track();
    // The sampler goes in first so that the later instrument has something to replace.
    ASSERT_TRUE(addSampler(keys, "sampler-1"));
    const std::string arp = add("stock:note-effect:arp", keys);
    const std::string delay = add("stock:effect:delay", keys);
    const auto before = steps();
    const std::string fenra = add("stock:instrument:fenra", keys);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(labels().back(), "Instrument: " + stock("stock:instrument:fenra").name);
    EXPECT_EQ(device("sampler-1"), nullptr);
    // The synth was added last but stands between the note effect and the effect, because a chain
    // is ordered by stage before it is ordered by time of adding.
    EXPECT_EQ(chain(keys), (std::vector<std::string>{arp, fenra, delay}));
    // The result is optional, so it must be known to hold something before the next line reads its
    // id.
    ASSERT_TRUE(session->devices().instrument(keys));
    EXPECT_EQ(session->devices().instrument(keys)->id, fenra);
    // A second instrument replaces the first.
    const std::string tovin = add("stock:instrument:tovin", keys);
    EXPECT_EQ(chain(keys), (std::vector<std::string>{arp, tovin, delay}));
}

// Positions count within a device's own stage, not within the chain. The synth at the front of the
// chain therefore does not shift the numbers: index 0 for an effect is the first place after it.
TEST_F(DevicesTest, MovesStayWithinTheStage) {
    const std::string keys = track();
    const std::string a = add("stock:effect:compressor", keys);
    const std::string b = add("stock:effect:delay", keys);
    const std::string c = add("stock:effect:reverb", keys);
    const std::string synth = add("stock:instrument:fenra", keys);
    ASSERT_EQ(session->devices().stageDevices(*device(a)).size(), 3u);
    EXPECT_EQ(session->devices().stageDevices(*device(synth)).size(), 1u);

    // The effects a, b, c become c, a, b, and the synth stays in front.
    EXPECT_TRUE(session->devices().moveDevice(c, 0));
    EXPECT_EQ(labels().back(), "Move " + device(c)->name);
    EXPECT_EQ(chain(keys), (std::vector<std::string>{synth, c, a, b}));
    EXPECT_TRUE(session->devices().moveDevice(c, 5)); // past the end: last
    EXPECT_EQ(chain(keys), (std::vector<std::string>{synth, a, b, c}));
    const auto before = steps();
    // A move that would change nothing returns false and adds no step, the same as a move of an
    // unknown device.
    EXPECT_FALSE(session->devices().moveDevice(b, 1)); // already there
    EXPECT_FALSE(session->devices().moveDevice(synth, 3)); // alone in its stage
    EXPECT_FALSE(session->devices().moveDevice("no-such-device", 0));
    EXPECT_EQ(steps(), before);

    // A nudge is relative to the present place. From a, b, c, one step on takes the first effect
    // to the middle and gives b, a, c.
    EXPECT_TRUE(session->devices().nudgeDevice(a, 1));
    EXPECT_EQ(chain(keys), (std::vector<std::string>{synth, b, a, c}));
    // A nudge too far stops at the edge of the stage: -100 from the last place lands on the first
    // and gives c, b, a.
    EXPECT_TRUE(session->devices().nudgeDevice(c, -100));
    EXPECT_EQ(chain(keys), (std::vector<std::string>{synth, c, b, a}));
    // The device is last by now, so there is nowhere to go and no move is reported.
    EXPECT_FALSE(session->devices().nudgeDevice(a, 1));
}

TEST_F(DevicesTest, RemovingAsksFirstAndOffersUndo) {
    const std::string keys = track();
    const std::string id = add("stock:effect:delay", keys);
    // The name is copied now, because the record is gone by the time the notice is compared with
    // it.
    const std::string name = device(id)->name;
    prompter.choices = {1}; // Cancel
    const auto before = steps();
    session->devices().removeProcessor(*device(id), true);
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(prompter.asked.back(), "Remove “" + name + "”?");

    // With the preference off the same call removes the device at once, although it still passes
    // true.
    preferences->set("pref.confirmDeletions", false);
    session->devices().removeProcessor(*device(id), true);
    EXPECT_EQ(labels().back(), "Remove Device");
    EXPECT_EQ(device(id), nullptr);
    EXPECT_EQ(noticeText(), "Removed " + name);
    // The notice carries the revision the removal led to, which ties its undo to that very step.
    EXPECT_EQ(session->notice()->undoRevision, session->state().revision);
}

TEST_F(DevicesTest, AddingWithItsWindowOpensItOnceTheDeviceHasLoaded) {
    const std::string keys = track();
    session->tracks().renameTrack(keys, "Keys");
    const std::string id = add("stock:effect:compressor", keys, true);
    // Runs the work waiting on the test timers before looking for the window.
    timers.runPending();
    ASSERT_TRUE(session->plugins().windows.count(id));
    EXPECT_EQ(session->plugins().windows.at(id)->title(), stock("stock:effect:compressor").name + " · Keys");
    EXPECT_EQ(session->plugins().openWindowIDs(), std::vector<std::string>{id});

    // A plug-in that has not loaded (catalogued, but without its bundle yet) waits; nothing opens yet.
    PluginComponent later{"clap:effect:not-here", "Later", "Vendor", PluginFormat::clap, PluginRole::effect, std::nullopt, std::nullopt, ""};
    auto& store = PluginCatalogStore::shared();
    // The catalogue is shared by the tests, so the present list is kept and put back right after
    // the add. That happens before the ASSERT, so a failure cannot leave the extra entry behind.
    const auto listed = store.components();
    auto withLater = listed;
    withLater.push_back(later);
    store.setComponents(withLater);
    const auto pending = session->devices().addPlugin(later, keys, true);
    store.setComponents(listed);
    ASSERT_TRUE(pending);
    // The request to open is held under the new id until the device loads. The device counts as
    // waiting and not as missing, and the only open window is still the compressor's.
    EXPECT_EQ(session->plugins().loadedActions.count(*pending), 1u);
    EXPECT_FALSE(session->plugins().missing.contains(*pending));
    EXPECT_EQ(session->plugins().openWindowIDs().size(), 1u);
}

TEST_F(DevicesTest, OpeningSaysWhyAWindowCannotOpen) {
    const std::string keys = track();
    ASSERT_TRUE(addPlugin(keys, "gone", "clap:effect:gone", "Gone"));
    // The sets of missing and crashed devices are filled by hand, so each reason can be tested
    // without a real failure.
    session->plugins().missing.insert("gone");
    session->devices().openPlugin("gone");
    EXPECT_EQ(noticeText(), "“Gone” isn't installed on this Mac. Its settings are kept.");
    EXPECT_TRUE(session->plugins().openWindowIDs().empty());

    // Missing is cleared first, so the notice that follows can only come from the crash.
    session->plugins().missing.clear();
    session->plugins().crashed.insert("gone");
    session->devices().openPlugin("gone");
    // Not a plug-in of the host program: the relaunch fails and says why, once.
    EXPECT_EQ(noticeText().rfind("Couldn't reload it: ", 0), 0u) << noticeText();
    EXPECT_TRUE(session->plugins().openWindowIDs().empty());
}

TEST_F(DevicesTest, SamplerWindowsAreTitledByKitAndTrack) {
    static char stand_in = 0; // never shown: the test only follows the panel's record
    // The editor is a pointer to a plain char, so nothing may use it as a widget. It serves only
    // to be compared, and the hook is shared, which is why the test sets it back to null at the
    // end.
    PluginHost::samplerEditor = [](const std::string&) { return reinterpret_cast<QWidget*>(&stand_in); };
    const std::string keys = track();
    session->tracks().renameTrack(keys, "Keys");
    ASSERT_TRUE(addSampler(keys, "plain"));
    session->devices().openPlugin("plain");
    ASSERT_TRUE(session->plugins().windows.count("plain"));
    EXPECT_EQ(session->plugins().windows.at("plain")->title(), "Sampler · Keys");

    SamplerPatch kit;
    kit.kit = true;
    // The commit hands its callback the revision to build on, and the engine needs that to accept
    // the new state. Storing a kit is what turns the title from Sampler into Quorl Drums.
    ASSERT_TRUE(session->commit("Kit", "ui", [&](std::uint64_t base) {
        return session->engine().setProcessorState("plain", kit.text(), base);
    }));
    // The title is worked out when the window opens, so the test closes and opens it again to see
    // the new one.
    session->plugins().performClose("plain");
    session->devices().openPlugin("plain"); // the same panel again, retitled
    const auto& window = *session->plugins().windows.at("plain");
    EXPECT_EQ(window.title(), "Quorl Drums · Keys");
    EXPECT_TRUE(window.visible());
    EXPECT_EQ(window.editor(), reinterpret_cast<QWidget*>(&stand_in));
    PluginHost::samplerEditor = nullptr;
}

TEST_F(DevicesTest, FocusingAWindowSelectsItsTrack) {
    const std::string keys = track();
    const std::string other = track();
    const std::string id = add("stock:effect:delay", keys);
    session->devices().openPlugin(id);
    // The track made last is the selected one, so focusing has a selection to change.
    EXPECT_EQ(session->selection().primaryTrackID, other);
    session->plugins().focusWindow(id);
    EXPECT_EQ(session->selection().trackIDs, std::set<std::string>{keys});
    EXPECT_EQ(session->selection().primaryTrackID, keys);
}

// ---------------------------------------------------------------- plug-in state commits

TEST_F(DevicesTest, ASettledEditCommitsOnceAndAnUnchangedStateNothing) {
    const std::string keys = track();
    const std::string id = add("stock:effect:compressor", keys);
    ASSERT_TRUE(session->plugins().instances.count(id));
    const std::string name = device(id)->name;
    auto before = steps();
    session->devices().commitPluginState(id); // nothing changed yet
    EXPECT_EQ(steps(), before);

    turnKnob(id, 0.1);
    session->plugins().scheduleSettle(id);
    timers.advance(std::chrono::milliseconds(500));
    turnKnob(id, 0.2);
    session->plugins().scheduleSettle(id); // restarts the wait
    // A full second has passed since the first edit but only half of one since the second. With
    // the wait restarted, nothing is due yet.
    timers.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(steps(), before);
    // Now a second has passed since the second edit, and both turns arrive as one step.
    timers.advance(std::chrono::milliseconds(500));
    ASSERT_EQ(steps(), before + 1);
    EXPECT_EQ(labels().back(), name + " Settings");
    const auto stored = device(id)->pluginState;
    ASSERT_TRUE(stored);
    // The applied state must match the stored one, or the next comparison would take the device
    // for edited again.
    EXPECT_EQ(session->plugins().appliedState(id), stored);

    before = steps();
    // None of the three ways to commit adds a step now: waiting longer, asking directly or closing
    // the device.
    timers.advance(std::chrono::seconds(5));
    session->devices().commitPluginState(id);
    session->plugins().performClose(id);
    EXPECT_EQ(steps(), before);
}

TEST_F(DevicesTest, ARefusedCommitKeepsTheAppliedAndBaselineStates) {
    const std::string keys = track();
    const std::string id = add("stock:effect:compressor", keys);
    // Both states are noted before the edit, so they can be compared after the refusal.
    const auto applied = session->plugins().appliedState(id);
    const auto baseline = session->plugins().baselineState.at(id);
    turnKnob(id, 0.3);
    // The project moves on behind the session's back, so its commit is stale.
    ASSERT_TRUE(session->engine().setTempo(133.0, session->state().revision));
    session->devices().commitPluginState(id);
    const auto all = labels();
    // Steps are counted by their label and not by their number, so the tempo change cannot affect
    // the result.
    EXPECT_EQ(std::count(all.begin(), all.end(), device(id)->name + " Settings"), 0);
    EXPECT_EQ(session->notice()->tone, Tone::warning);
    // Had these moved on to the refused state, the edit would look as if it were stored already,
    // though the project does not have it.
    EXPECT_EQ(session->plugins().appliedState(id), applied);
    EXPECT_EQ(session->plugins().baselineState.at(id), baseline);
}

TEST_F(DevicesTest, PresetsLoadIntoTheLiveInstanceAndSettleAsOneStep) {
    const std::string keys = track();
    EXPECT_FALSE(session->devices().loadPluginPreset("no-such-device", PluginPreset{0, "x", true}));
    const std::string id = add("stock:note-effect:harmel", keys);
    const auto presets = session->engine().pluginPresets(id);
    // The test loads the preset at index 1, so the device needs at least two.
    ASSERT_GE(presets.size(), 2u);
    const auto before = steps();
    ASSERT_TRUE(session->devices().loadPluginPreset(id, PluginPreset{1, presets[1].name, presets[1].factory}));
    // Loading changes the live device only. The mark in editedWhole stays until the edit has
    // settled into a step, and it is gone once the step is there.
    EXPECT_TRUE(session->plugins().editedWhole.count(id));
    EXPECT_EQ(steps(), before);
    // The values the preset moved are polled back from the device, which restarts the wait.
    timers.advance(PluginHost::settleDelay * 3);
    ASSERT_EQ(steps(), before + 1);
    EXPECT_EQ(labels().back(), device(id)->name + " Settings");
    EXPECT_FALSE(session->plugins().editedWhole.count(id));
}

TEST_F(DevicesTest, AWholeStateIsStoredAndReachesTheLiveDevice) {
    const std::string keys = track();
    const std::string id = add("stock:effect:compressor", keys);
    turnKnob(id, 0.15);
    // Captures the state with the turned knob. This differs from the stored one, so the call below
    // has something to write.
    const auto live = session->plugins().capturedState(id, {});
    ASSERT_TRUE(live);
    session->devices().setPluginState(id, *live);
    EXPECT_EQ(labels().back(), device(id)->name + " Settings");
    // The same state must end up in three places: the project's record, the applied state and the
    // live device.
    EXPECT_EQ(device(id)->pluginState, live);
    EXPECT_EQ(session->plugins().appliedState(id), live);
    session->devices().setPluginState("no-such-device", *live); // silently nothing
}

TEST_F(DevicesTest, ReopeningAfterTheDevicesLoadedOpensTheDocumentsWindows) {
    const std::string keys = track();
    const std::string id = add("stock:effect:delay", keys);
    // One id belongs to a loaded device and the other does not, to show that they are handled one
    // by one.
    session->pluginsToReopen = {id, "not-loaded"};
    session->pluginsDidChange();
    EXPECT_EQ(session->plugins().openWindowIDs(), std::vector<std::string>{id});
    // An opened id leaves the set, so its window is not opened twice. The other stays and can
    // still open after a later change.
    EXPECT_EQ(session->pluginsToReopen, std::set<std::string>{"not-loaded"});
}

} // namespace
