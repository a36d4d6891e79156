// The plug-in host inside a real session on the engine's null device, time virtual: where each
// device loads, how stored states reach the live plug-in, the settle into one history step,
// and plug-ins in the plug-in host program (the test host program stands in for it).

// The test component names a member `emit`: it comes before any Qt header.
#include "tests/pluginhost/HostTestAudioUnit.h"

#include "tests/studio/model/session/SessionFixture.h"

#include "core/platform/audio/AudioUnitV2.h"
#include "studio/model/api/methods/Companions.h"
#include "studio/model/plugins/AudioUnitInstance.h"
#include "studio/model/plugins/EngineHostedInstance.h"
#include "studio/model/plugins/PluginHost.h"
#include "studio/model/plugins/PluginStateText.h"
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace quorl::studio;
using namespace std::chrono_literals;

namespace {

namespace au = quorl::platform::au;

class PluginHostFixture : public SessionFixture {
protected:
    void SetUp() override {
        listed = PluginCatalogStore::shared().components();
        quorl_set_plugin_host_path(QUORL_FAKE_PLUGIN_HOST);
        PluginHost::hostProgramAvailable = [this] { return hostPresent; };
        PluginHost::scanningCount = [this] { return scanning; };
        make();
        ASSERT_TRUE(addTrack("t"));
    }
    void TearDown() override {
        session.reset();
        PluginCatalogStore::shared().setComponents(listed);
        PluginHost::hostProgramAvailable = nullptr;
        PluginHost::scanningCount = nullptr;
        au::ComponentRegistry::removeTestComponents();
        quorl_set_plugin_host_path(nullptr);
    }

    PluginHost& host() { return session->plugins(); }
    const Engine& engine() { return session->engine(); }
    void outOfProcess(bool on) { preferences->set("pref.pluginsOutOfProcess", on); }
    void catalog(const std::vector<PluginComponent>& extra) {
        auto list = listed;
        list.insert(list.end(), extra.begin(), extra.end());
        PluginCatalogStore::shared().setComponents(list);
    }
    bool addDevice(const std::string& id, const std::string& identifier, const std::string& name = "Device") {
        return session->commit("Add Device", "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_add_audio_unit(handle(), revision, "t", id.c_str(), identifier.c_str(),
                                                    name.c_str(), key, result);
            });
        });
    }
    bool removeDevice(const std::string& id) {
        return session->commit("Remove Device", "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_remove_processor(handle(), revision, id.c_str(), key, result);
            });
        });
    }
    bool storeState(const std::string& id, const std::string& text) {
        return session->commit("Store", "ui",
                               [&](std::uint64_t base) { return session->engine().setProcessorState(id, text, base); });
    }
    const Processor* device(const std::string& id) const {
        for (const auto& p : session->state().processors.notes())
            if (p.id == id) return &p;
        return nullptr;
    }
    std::size_t labelled(const std::string& label) const {
        std::size_t n = 0;
        for (const auto& entry : session->history()) n += entry.label == label ? 1 : 0;
        return n;
    }
    std::optional<std::string> liveState(const std::string& id) {
        const auto bytes = engine().pluginState(id);
        if (!bytes) return std::nullopt;
        return encodePluginState(*bytes);
    }
    // The first writable continuous parameter of the device's model.
    const LiveParameter* knob(const std::string& id) {
        const PluginModel* model = host().model(id);
        if (model == nullptr) return nullptr;
        for (const auto& parameter : model->parameters)
            if (parameter->writable && !parameter->isBoolean && !parameter->valueStrings) return parameter.get();
        return nullptr;
    }
    // Waits on the engine's own status of the start in the host program, then lets one poll run.
    void awaitHost(const std::string& id, Engine::RemoteStatus wanted) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (engine().remoteStatus(id).status != wanted) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << id << " never reached the status";
            std::this_thread::yield();
        }
        timers.advance(PluginHost::pollInterval);
    }
    static PluginComponent component(const std::string& identifier, PluginFormat format, const std::string& bundle,
                                     const std::string& classID) {
        return {identifier, "Plug " + classID, "Vendor", format, PluginRole::effect, bundle, classID, ""};
    }
    // The zam compressor's VST3 and CLAP entries, or none when zam-plugins is not installed.
    std::optional<PluginComponent> zam(PluginFormat format) {
        if (format == PluginFormat::vst3) {
            const std::filesystem::path bundle = "/usr/lib/vst3/ZamComp.vst3";
            if (!std::filesystem::exists(bundle)) return std::nullopt;
            const auto classes = Engine::describeVst3(bundle);
            if (!classes.ok() || classes->empty()) return std::nullopt;
            return component("vst3:effect:" + classes->front().classID, format, bundle.string(), classes->front().classID);
        }
        const std::filesystem::path bundle = "/usr/lib/clap/ZamComp.clap";
        if (!std::filesystem::exists(bundle)) return std::nullopt;
        const auto plugins = Engine::describeClap(bundle);
        if (!plugins.ok() || plugins->empty()) return std::nullopt;
        return component("clap:effect:" + plugins->front().id, format, bundle.string(), plugins->front().id);
    }
    static void installUnit(const std::string& subtype, std::uint32_t flags) {
        au::ComponentDescription description{au::kTypeEffect, *PluginCatalog::code(subtype),
                                             *PluginCatalog::code("Qrlt"), flags, 0};
        au::ComponentRegistry::installTestComponent(description, [] {
            return std::make_unique<quorl::pluginhost::test::HostTestAudioUnit>(
                std::vector<quorl::pluginhost::test::UnitParameter>{});
        });
    }

    // Counts the crash reports from now on, each still passed to the session's own hook.
    void countCrashes() {
        auto crash = host().onRemoteCrash;
        host().onRemoteCrash = [this, crash](const std::string& id) {
            ++crashes;
            crash(id);
        };
    }

    std::vector<PluginComponent> listed;
    bool hostPresent = true;
    int scanning = 0;
    std::size_t crashes = 0;
};

// ---------------------------------------------------------------- placement

TEST_F(PluginHostFixture, EachFormatLoadsWhereThePreferenceAndTheHostProgramPutIt) {
    const auto vst3 = zam(PluginFormat::vst3);
    const auto clap = zam(PluginFormat::clap);
    if (!vst3 || !clap) GTEST_SKIP() << "zam-plugins is not installed";
    catalog({*vst3, *clap});
    installUnit("tst2", 0);
    installUnit("tst3", 4); // a version-3 unit
    const bool inApp = PluginHost::audioUnitsInApp();
    if (const char* set = std::getenv("QUORL_AUDIO_UNITS_IN_APP")) {
        EXPECT_EQ(inApp, std::string(set) == "1");
    }

    enum class Place { engine, hostProgram, application };
    struct Case {
        std::string identifier;
        bool unit;    // an Audio Unit
        bool version3;
    };
    const std::vector<Case> formats{{"stock:effect:compressor", false, false},
                                    {vst3->identifier, false, false},
                                    {clap->identifier, false, false},
                                    {"aufx:tst2:Qrlt", true, false},
                                    {"aufx:tst3:Qrlt", true, true}};
    int n = 0;
    for (const bool preference : {true, false})
        for (const bool present : {true, false})
            for (const Case& c : formats) {
                outOfProcess(preference);
                hostPresent = present;
                const std::string id = "d" + std::to_string(n++);
                ASSERT_TRUE(addDevice(id, c.identifier)) << noticeText();
                timers.runPending(); // an in-application unit loads in a later turn
                const bool stock = c.identifier.starts_with("stock:");
                Place expected = Place::engine;
                if (c.unit)
                    expected = preference && present && !c.version3 && !inApp ? Place::hostProgram : Place::application;
                else if (!stock && preference && present)
                    expected = Place::hostProgram;
                const std::string where = c.identifier + (preference ? " preference on" : " preference off") +
                                          (present ? ", host program present" : ", host program absent");
                EXPECT_FALSE(host().missing.contains(id)) << where;
                switch (expected) {
                case Place::engine:
                    EXPECT_TRUE(host().instances.contains(id) && !host().remote.contains(id)) << where;
                    EXPECT_NE(dynamic_cast<EngineHostedInstance*>(host().instances[id].get()), nullptr) << where;
                    break;
                case Place::hostProgram:
                    EXPECT_TRUE(host().remote.contains(id) && host().loading.contains(id)) << where;
                    break;
                case Place::application:
                    EXPECT_NE(dynamic_cast<AudioUnitInstance*>(host().instances[id].get()), nullptr) << where;
                    // The system runs it out of process while the preference is on.
                    EXPECT_EQ(host().audioUnitDescriptions.contains(id), preference) << where;
                    break;
                }
            }
}

TEST_F(PluginHostFixture, AnIdentifierUnknownDuringAScanWaitsAndLoadsAfterIt) {
    const auto clap = zam(PluginFormat::clap);
    if (!clap) GTEST_SKIP() << "zam-plugins is not installed";
    outOfProcess(false);
    // Unknown while nothing is scanned: missing for good.
    ASSERT_TRUE(addDevice("gone", "clap:effect:never.catalogued"));
    EXPECT_TRUE(host().missing.contains("gone"));

    scanning = 1;
    ASSERT_TRUE(addDevice("late", clap->identifier));
    EXPECT_FALSE(host().instances.contains("late"));
    EXPECT_FALSE(host().missing.contains("late"));

    scanning = 0;
    QSignalSpy generation(session.get(), &Session::pluginGenerationChanged);
    catalog({*clap});
    PluginCatalogStore::shared().onScanned();
    EXPECT_TRUE(host().instances.contains("late"));
    EXPECT_GE(generation.count(), 1);
}

// ---------------------------------------------------------------- stored states

TEST_F(PluginHostFixture, StoredStatesReachTheLiveInstanceOnlyWhenTheyChange) {
    outOfProcess(false);
    ASSERT_TRUE(addDevice("comp", "stock:effect:compressor", "Comp"));
    ASSERT_TRUE(host().instances.contains("comp"));
    const auto instance = host().instances.at("comp");
    const auto pristine = host().pristineState("comp");
    ASSERT_TRUE(pristine);
    const LiveParameter* k = knob("comp");
    ASSERT_NE(k, nullptr);

    // A changed state, as a commit of it stores it.
    ASSERT_TRUE(host().setParameters("comp", {{std::to_string(k->address), 0.9}}, false).empty());
    const auto edited = liveState("comp");
    ASSERT_NE(edited, pristine);
    ASSERT_TRUE(storeState("comp", *edited));
    EXPECT_EQ(host().appliedState("comp"), edited);

    // none → none (and text → same text): a refresh restores nothing.
    QSignalSpy generation(session.get(), &Session::pluginGenerationChanged);
    ASSERT_TRUE(host().setParameters("comp", {{std::to_string(k->address), 0.2}}, false).empty());
    const auto moved = liveState("comp");
    session->refresh();
    EXPECT_EQ(liveState("comp"), moved) << "an unchanged stored state is not applied again";
    EXPECT_EQ(generation.count(), 0) << "a restore is no change for the views";

    // → "": the pristine state, and "" recorded as applied.
    ASSERT_TRUE(storeState("comp", ""));
    EXPECT_EQ(liveState("comp"), pristine);
    EXPECT_EQ(host().appliedState("comp"), std::string());

    // Deleting the device and undoing keeps the very instance, and its state comes back.
    ASSERT_TRUE(storeState("comp", *edited));
    ASSERT_TRUE(removeDevice("comp"));
    EXPECT_EQ(host().instances.at("comp"), instance);
    session->undo();
    ASSERT_NE(device("comp"), nullptr);
    EXPECT_EQ(host().instances.at("comp"), instance);
    EXPECT_EQ(liveState("comp"), edited);
}

TEST_F(PluginHostFixture, AnIdReusedForAnotherPlugInNeverTakesTheOldPlugInsState) {
    const auto vst3 = zam(PluginFormat::vst3);
    if (!vst3) GTEST_SKIP() << "zam-plugins is not installed";
    catalog({*vst3});
    outOfProcess(false);
    ASSERT_TRUE(addDevice("fx", vst3->identifier, "Zam"));
    ASSERT_TRUE(host().instances.contains("fx"));
    const auto zamState = liveState("fx");
    ASSERT_TRUE(zamState);
    ASSERT_TRUE(storeState("fx", *zamState));
    const LiveParameter* zamKnob = knob("fx");
    ASSERT_NE(zamKnob, nullptr);
    ASSERT_TRUE(host().setParameters("fx", {{std::to_string(zamKnob->address), 0.3}}, false).empty());

    // Removed, then added anew with the same id as another plug-in (as an API client can).
    ASSERT_TRUE(removeDevice("fx"));
    ASSERT_TRUE(addDevice("fx", "stock:effect:compressor", "Comp"));
    const auto stored = device("fx")->pluginState;
    EXPECT_NE(stored, zamState);
    // The engine still holds the zam plug-in under this id, so the old instance is let go and
    // the device is not taken for it: nothing is restored into it, nothing committed from it.
    EXPECT_FALSE(host().instances.contains("fx"));
    EXPECT_FALSE(host().models.contains("fx"));
    EXPECT_FALSE(host().appliedState("fx"));
    EXPECT_FALSE(host().editedParameters.contains("fx"));
    EXPECT_TRUE(host().missing.contains("fx"));
    EXPECT_EQ(liveState("fx"), zamState) << "the zam plug-in was left as it was";
    timers.advance(3s);
    session->devices().commitPluginState("fx");
    EXPECT_EQ(device("fx")->pluginState, stored);
    EXPECT_EQ(labelled("Comp Settings"), 0u);

    // The same id and the same plug-in again (an undo) keeps the live instance.
    ASSERT_TRUE(addDevice("cmp", "stock:effect:compressor", "Cmp"));
    const auto kept = host().instances.at("cmp");
    ASSERT_TRUE(removeDevice("cmp"));
    session->undo();
    EXPECT_EQ(host().instances.at("cmp"), kept);
}

// ---------------------------------------------------------------- settle

TEST_F(PluginHostFixture, ChangesSettleIntoOneStepThatUndoTakesBackIntoThePlugIn) {
    outOfProcess(false);
    ASSERT_TRUE(addDevice("comp", "stock:effect:compressor", "Comp"));
    const LiveParameter* k = knob("comp");
    ASSERT_NE(k, nullptr);
    const std::string key = std::to_string(k->address);
    const auto before = liveState("comp");
    std::vector<std::chrono::nanoseconds> settled;
    auto commit = host().onSettled;
    host().onSettled = [&, commit](const std::string& id) {
        settled.push_back(timers.now());
        commit(id);
    };

    const auto start = timers.now();
    for (const double value : {0.123, 0.456, 0.789}) {
        ASSERT_TRUE(host().setParameters("comp", {{key, value}}, false).empty());
        EXPECT_TRUE(host().wasTouched("comp"));
        timers.advance(500ms);
    }
    timers.advance(2s);
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_EQ(settled.front() - start, 1000ms + PluginHost::settleDelay);
    ASSERT_EQ(labelled("Comp Settings"), 1u) << session->history().back().label;
    EXPECT_EQ(session->history().back().label, "Comp Settings");
    EXPECT_EQ(session->history().back().origin, "ui");
    EXPECT_FALSE(host().wasTouched("comp"));
    const auto after = liveState("comp");
    EXPECT_EQ(device("comp")->pluginState, after);

    session->undo();
    EXPECT_EQ(liveState("comp"), before) << "the earlier state is back in the plug-in";
    session->redo();
    EXPECT_EQ(liveState("comp"), after);
}

TEST_F(PluginHostFixture, AutomatedMovesMarkNothingAndAPresetCommitsTheWholeState) {
    outOfProcess(false);
    ASSERT_TRUE(addDevice("comp", "stock:effect:compressor", "Comp"));
    const LiveParameter* k = knob("comp");
    ASSERT_NE(k, nullptr);
    const std::uint64_t address = k->address;
    host().automatedAddresses = [address](const std::string&) { return std::set<std::uint64_t>{address}; };
    std::vector<std::uint64_t> told;
    host().onParameterChange = [&](const std::string&, std::uint64_t moved, double) { told.push_back(moved); };
    const std::size_t steps = session->history().size();

    // A change the plug-in reports on an automated parameter, through its own change path.
    auto* hosted = dynamic_cast<EngineHostedInstance*>(host().instances.at("comp").get());
    ASSERT_NE(hosted, nullptr);
    ASSERT_TRUE(hosted->post);
    hosted->post(address, 0.625);
    timers.advance(20ms); // one display frame
    EXPECT_DOUBLE_EQ(k->value(), 0.625) << "the model moves";
    EXPECT_EQ(told, std::vector<std::uint64_t>{address});
    EXPECT_FALSE(host().editedParameters.contains("comp"));
    timers.advance(2s);
    EXPECT_EQ(session->history().size(), steps) << "the live state equals the baseline: nothing to commit";

    // A preset replaces the whole state, which is committed as it is.
    ASSERT_TRUE(addDevice("harm", "stock:note-effect:harmel", "Harm"));
    const auto presets = host().presets("harm");
    ASSERT_GE(presets.size(), 2u);
    ASSERT_TRUE(host().loadPreset("harm", presets[1]));
    EXPECT_TRUE(host().editedWhole.contains("harm"));
    timers.advance(3s);
    ASSERT_EQ(labelled("Harm Settings"), 1u);
    EXPECT_EQ(device("harm")->pluginState, liveState("harm"));
}

// ---------------------------------------------------------------- the host program

TEST_F(PluginHostFixture, AFailureIsToldOnceAndACrashOnceUntilARelaunchMakesItLiveAgain) {
    outOfProcess(true);
    catalog({component("clap:effect:fake.bad", PluginFormat::clap, "/nowhere/fake.clap", "nope"),
             component("clap:effect:fake.pass", PluginFormat::clap, "/nowhere/fake.clap", "pass")});
    std::vector<std::string> failures, crashes;
    auto fail = host().onRemoteFailure;
    host().onRemoteFailure = [&, fail](const std::string& id, const std::string& message) {
        failures.push_back(id);
        fail(id, message);
    };
    auto crash = host().onRemoteCrash;
    host().onRemoteCrash = [&, crash](const std::string& id) {
        crashes.push_back(id);
        crash(id);
    };

    ASSERT_TRUE(addDevice("bad", "clap:effect:fake.bad", "Bad"));
    ASSERT_TRUE(addDevice("good", "clap:effect:fake.pass", "Good"));
    awaitHost("bad", Engine::RemoteStatus::failed);
    awaitHost("good", Engine::RemoteStatus::ready);
    EXPECT_TRUE(host().missing.contains("bad"));
    EXPECT_FALSE(host().loading.contains("bad"));
    ASSERT_TRUE(host().instances.contains("good"));
    EXPECT_TRUE(host().pristineState("good"));
    EXPECT_EQ(failures, std::vector<std::string>{"bad"});
    EXPECT_EQ(noticeText(), "“Bad” couldn't be loaded: No plug-in with the id nope");

    // The other plug-in stops and is started again: two more status changes, no second report.
    QSignalSpy generation(session.get(), &Session::pluginGenerationChanged);
    const pid_t pid = engine().pluginHostPID("good");
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    awaitHost("good", Engine::RemoteStatus::stopped);
    EXPECT_TRUE(host().crashed.contains("good"));
    EXPECT_EQ(crashes, std::vector<std::string>{"good"});
    EXPECT_GE(generation.count(), 1);
    EXPECT_EQ(host().relaunch("good"), std::nullopt);
    awaitHost("good", Engine::RemoteStatus::ready);
    EXPECT_FALSE(host().crashed.contains("good"));
    EXPECT_EQ(failures, std::vector<std::string>{"bad"});
    EXPECT_EQ(crashes, std::vector<std::string>{"good"});
}

TEST_F(PluginHostFixture, AHostThatStopsWhileStartingLeavesALiveCrashedPlugIn) {
    outOfProcess(true);
    catalog({component("vst3:effect:0123456789ABCDEF0123456789ABCDEF", PluginFormat::vst3, "/nowhere/fake.vst3", "pass")});
    countCrashes();
    ASSERT_TRUE(addDevice("fx", "vst3:effect:0123456789ABCDEF0123456789ABCDEF", "Fx"));
    ASSERT_TRUE(host().loading.contains("fx"));
    // Ready in the engine (so the program runs with its own environment), but no poll has
    // told the plug-in host yet: it still counts the device as starting.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (engine().remoteStatus("fx").status != Engine::RemoteStatus::ready) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the host program never became ready";
        std::this_thread::yield();
    }
    const pid_t pid = engine().pluginHostPID("fx");
    ASSERT_GT(pid, 0);

    // The device's own token reaches the host program's environment, and nothing else shows it.
    std::ifstream environ("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    const std::string variables((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
    const std::string token = Companions::token("fx");
    EXPECT_NE(variables.find("QUORL_API_TOKEN=" + token), std::string::npos);
    EXPECT_NE(variables.find(std::string("QUORL_DEVICE_ID=fx") + '\0'), std::string::npos);

    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    awaitHost("fx", Engine::RemoteStatus::stopped);
    EXPECT_TRUE(host().instances.contains("fx"));
    EXPECT_TRUE(host().crashed.contains("fx"));
    EXPECT_FALSE(host().loading.contains("fx"));
    EXPECT_EQ(crashes, 1u);
    timers.advance(PluginHost::pollInterval * 3);
    EXPECT_EQ(crashes, 1u) << "one report per stop";
    EXPECT_EQ(noticeText().find(token), std::string::npos);
}

// A plug-in that never returns from `process`, in the real host program while the engine plays:
// the host is ended and the device reads as crashed, told once; a reload brings it back, and a
// removed device's host ends with it.
TEST_F(PluginHostFixture, AHostStuckInProcessIsReportedAsACrashReloadsAndEndsWithItsDevice) {
    session.reset();
    make(true);
    ASSERT_TRUE(addTrack("t"));
    quorl_set_plugin_host_path(QUORL_PLUGIN_HOST_PROGRAM);
    outOfProcess(true);
    catalog({component("clap:effect:org.quorl.hang.process", PluginFormat::clap, QUORL_HANG_FIXTURE,
                       "org.quorl.hang.process")});
    countCrashes();
    ASSERT_TRUE(addDevice("stuck", "clap:effect:org.quorl.hang.process", "Stuck"));
    awaitHost("stuck", Engine::RemoteStatus::ready);
    const pid_t pid = engine().pluginHostPID("stuck");
    ASSERT_GT(pid, 0);
    awaitHost("stuck", Engine::RemoteStatus::stopped);
    EXPECT_EQ(engine().remoteStatus("stuck").text, "The plug-in stopped responding");
    EXPECT_TRUE(host().crashed.contains("stuck"));
    EXPECT_EQ(crashes, 1u);
    EXPECT_EQ(noticeText(), "“Stuck” stopped working. Everything else plays on; reload it from its device.");
    // The stop is told before the ended host is reaped.
    const auto reaped = std::chrono::steady_clock::now() + 20s;
    while (engine().pluginHostPID("stuck") > 0 && std::chrono::steady_clock::now() < reaped) std::this_thread::yield();
    EXPECT_NE(::kill(pid, 0), 0) << "the stuck host still runs";

    EXPECT_EQ(host().relaunch("stuck"), std::nullopt);
    awaitHost("stuck", Engine::RemoteStatus::ready);
    EXPECT_FALSE(host().crashed.contains("stuck"));
    const pid_t again = engine().pluginHostPID("stuck");
    ASSERT_GT(again, 0);
    // Removed as soon as it is back, so no further blocks reach the host it hangs in.
    ASSERT_TRUE(removeDevice("stuck"));
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    while (::kill(again, 0) == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_NE(::kill(again, 0), 0) << "a removed device's host still runs";
}

} // namespace

namespace {

// A device that left the project keeps its host program through the grace, so an undo within
// it finds the very host; past the grace the host ends without a crash report, and the device's
// return starts a new one.
TEST_F(PluginHostFixture, AHostEndsAGraceAfterItsDeviceLeftAndStartsAgainWhenItComesBack) {
    outOfProcess(true);
    catalog({component("clap:effect:fake.pass", PluginFormat::clap, "/nowhere/fake.clap", "pass")});
    countCrashes();
    ASSERT_TRUE(addDevice("fx", "clap:effect:fake.pass", "Fx"));
    awaitHost("fx", Engine::RemoteStatus::ready);
    const pid_t first = engine().pluginHostPID("fx");
    ASSERT_GT(first, 0);
    auto ended = [&](pid_t pid) {
        // The proxy reaps its host once it sees it end: then the id names no process of ours.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (engine().pluginHostPID("fx") > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return ::kill(pid, 0) != 0;
    };

    // Away for less than the grace: the same host serves the device when it comes back.
    session->undo();
    ASSERT_EQ(device("fx"), nullptr);
    timers.advance(PluginHost::hostGrace - 1s);
    EXPECT_EQ(::kill(first, 0), 0);
    session->redo();
    ASSERT_NE(device("fx"), nullptr);
    timers.advance(PluginHost::hostGrace * 2);
    EXPECT_EQ(engine().pluginHostPID("fx"), first);

    // Away for the whole grace: the host ends, and it is no crash.
    session->undo();
    ASSERT_EQ(device("fx"), nullptr);
    timers.advance(PluginHost::hostGrace);
    EXPECT_TRUE(host().endedHosts.contains("fx"));
    EXPECT_TRUE(ended(first)) << "the host of a device that left still runs";
    awaitHost("fx", Engine::RemoteStatus::stopped);
    timers.advance(PluginHost::pollInterval * 3);
    EXPECT_EQ(crashes, 0u);
    EXPECT_FALSE(host().crashed.contains("fx"));
    EXPECT_EQ(noticeText().find("stopped working"), std::string::npos);

    // Back through redo: a new host, live with no crash told.
    session->redo();
    ASSERT_NE(device("fx"), nullptr);
    awaitHost("fx", Engine::RemoteStatus::ready);
    const pid_t second = engine().pluginHostPID("fx");
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_TRUE(host().instances.contains("fx"));
    EXPECT_FALSE(host().endedHosts.contains("fx"));
    EXPECT_EQ(crashes, 0u);
}

} // namespace
