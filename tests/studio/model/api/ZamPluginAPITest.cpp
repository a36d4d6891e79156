// A real zam-plugins compressor driven through the method table: added, its state read, edited
// and sent back, each change one labelled step in the client's name; and the device object of the
// same plug-in live in the engine and in the plug-in host program, compared whole.

#include "tests/studio/model/api/EditMethodsFixture.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include <signal.h>

#include <QByteArray>

#include "studio/model/api/APIProjection.h"
#include "studio/model/catalog/PluginCatalogStore.h"
#include "studio/model/plugins/PluginHost.h"

using namespace quorl::studio;
using apitest::EditMethodsFixture;
using json = nlohmann::json;

namespace zam_api_test {

class ZamThroughTheAPI : public EditMethodsFixture {
protected:
    void SetUp() override {
        EditMethodsFixture::SetUp();
        saved = PluginCatalogStore::shared().components();
        quorl_set_plugin_host_path(QUORL_PLUGIN_HOST_PATH);
        PluginHost::hostProgramAvailable = [] { return true; };
        voice = *session->tracks().addTrack(NewTrack::audio);
    }
    // Puts the compressor in the catalogue in that format only; false when zam-plugins is not
    // installed.
    bool catalogue(PluginFormat format) {
        const bool vst3 = format == PluginFormat::vst3;
        const std::filesystem::path bundle = vst3 ? "/usr/lib/vst3/ZamCompX2.vst3" : "/usr/lib/clap/ZamCompX2.clap";
        if (!std::filesystem::exists(bundle)) return false;
        std::string classID;
        if (vst3) {
            const auto classes = Engine::describeVst3(bundle);
            if (!classes.ok() || classes->empty()) return false;
            classID = classes->front().classID;
        } else {
            const auto plugins = Engine::describeClap(bundle);
            if (!plugins.ok() || plugins->empty()) return false;
            classID = plugins->front().id;
        }
        identifier = (vst3 ? "vst3:effect:" : "clap:effect:") + classID;
        auto list = saved;
        list.push_back(PluginComponent{identifier, "ZamCompX2", "Damien Zammit", format, PluginRole::effect,
                                       bundle.string(), classID, ""});
        PluginCatalogStore::shared().setComponents(std::move(list));
        return true;
    }
    void TearDown() override {
        EditMethodsFixture::TearDown();
        session.reset(); // the host programs end with it, before the path goes
        PluginCatalogStore::shared().setComponents(saved);
        PluginHost::hostProgramAvailable = nullptr;
        quorl_set_plugin_host_path(nullptr);
    }
    void outOfProcess(bool on) { preferences->set("pref.pluginsOutOfProcess", on); }
    std::string add() {
        const json reply = ok("device.addPlugin", {{"trackId", voice}, {"name", "ZamCompX2"}});
        return reply.is_object() && !reply.at("devices").empty() ? reply.at("devices").back().get<std::string>() : "";
    }
    const Processor& device(const std::string& id) const {
        for (const Processor& p : session->state().processors.notes())
            if (p.id == id) return p;
        static const Processor none;
        return none;
    }
    // The live parameter of that name, as the method table lists it.
    json parameterNamed(const std::string& id, const std::string& name) {
        for (const json& parameter : ok("device.parameters", {{"id", id}}))
            if (parameter.at("name") == name) return parameter;
        ADD_FAILURE() << "no parameter " << name;
        return nullptr;
    }
    // Waits on the engine's own status of the start in the host program, then lets a poll run.
    void awaitHost(const std::string& id) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (session->engine().remoteStatus(id).status != Engine::RemoteStatus::ready) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the host program never became ready";
            std::this_thread::yield();
        }
        timers.advance(PluginHost::pollInterval);
    }

    // Waits on the engine's own status until the host program is seen gone, then lets a poll run.
    void awaitStopped(const std::string& id) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (session->engine().remoteStatus(id).status != Engine::RemoteStatus::stopped) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the killed host program was never noticed";
            std::this_thread::yield();
        }
        timers.advance(PluginHost::pollInterval);
    }

    std::vector<PluginComponent> saved;
    std::string identifier, voice;
};

// The VST3 build, whose state names each parameter ("rat" is the ratio); its CLAP build keeps
// no state. The state read through the table, its ratio edited and sent back with a label.
TEST_F(ZamThroughTheAPI, AddingAndRestoringAStateAreEachOneLabelledStep) {
    if (!catalogue(PluginFormat::vst3)) GTEST_SKIP() << "zam-plugins is not installed";
    outOfProcess(false);
    std::size_t before = steps();
    const std::string id = add();
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(steps(), before + 1);
    EXPECT_EQ(head().label, "Add ZamCompX2");
    EXPECT_EQ(head().origin, "api:ci");
    ASSERT_TRUE(session->plugins().instances.contains(id)) << "live in the engine";
    const std::string added = session->historyHead();

    const std::string ratio = parameterNamed(id, "Ratio").at("display");
    const std::string stored = ok("device.getState", {{"id", id}}).at("state");
    QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(stored));
    const QByteArray field("rat\0", 4);
    const qsizetype at = bytes.indexOf(field);
    ASSERT_GE(at, 0) << "the state names the ratio";
    const char was = bytes.at(at + 4);
    ASSERT_TRUE(was >= '1' && was <= '9' && bytes.at(at + 5) == '\0') << "a one-digit ratio";
    bytes[at + 4] = was == '8' ? '2' : '8'; // the same length: the chunk's sizes stay right
    const std::string edited = bytes.toBase64().toStdString();

    before = steps();
    const json reply = ok("device.setState", {{"id", id}, {"state", edited}, {"label", "Squash"}});
    expectPositioned(reply);
    ASSERT_EQ(steps(), before + 1);
    EXPECT_EQ(head().label, "Squash");
    EXPECT_EQ(head().origin, "api:ci");
    const std::string squash = session->historyHead();
    EXPECT_EQ(device(id).pluginState, std::optional<std::string>(edited));
    const std::string squashed = parameterNamed(id, "Ratio").at("display");
    EXPECT_NE(squashed, ratio) << "the plug-in itself took the state";
    timers.advance(std::chrono::seconds(2));
    EXPECT_EQ(steps(), before + 1) << "no second step settles after it";

    // History's like any other step: undone through the table the plug-in goes back and the
    // device stays; redone, it takes the edit again.
    EXPECT_EQ(ok("history.undo", json::object()), (json{{"head", added}}));
    EXPECT_EQ(device(id).plugin, std::optional<std::string>(identifier));
    EXPECT_EQ(parameterNamed(id, "Ratio").at("display"), ratio);
    EXPECT_EQ(ok("history.redo", json::object()), (json{{"head", squash}}));
    EXPECT_EQ(parameterNamed(id, "Ratio").at("display"), squashed);

    // Parameters the plug-in takes on the audio thread are not in its state at once: with no
    // audio running nothing new can be stored, and the reply says no step was made.
    before = steps();
    const json set = ok("device.setParameters", {{"id", id}, {"values", {{"0", 0.25}}}});
    EXPECT_EQ(set.at("committed"), steps() != before) << set.dump();
}

TEST_F(ZamThroughTheAPI, TheDeviceObjectInTheEngineAndInTheHostProgram) {
    if (!catalogue(PluginFormat::clap)) GTEST_SKIP() << "zam-plugins is not installed";
    outOfProcess(false);
    const std::string inEngine = add();
    outOfProcess(true);
    const std::string hosted = add();
    ASSERT_FALSE(inEngine.empty());
    ASSERT_FALSE(hosted.empty());
    ASSERT_TRUE(session->plugins().remote.contains(hosted));
    awaitHost(hosted);
    ASSERT_TRUE(session->plugins().instances.contains(hosted)) << "running in the host program";
    const std::int64_t pid = session->engine().pluginHostPID(hosted);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe").filename(),
              std::filesystem::path(QUORL_PLUGIN_HOST_PATH).filename());

    const APIProjection projection(*session);
    const std::size_t count = session->plugins().parameters(inEngine).size();
    ASSERT_GT(count, 0u);
    const auto expected = [&](const std::string& id, json process) {
        return json{{"id", id},
                    {"name", "ZamCompX2"},
                    {"kind", "audioUnit"},
                    {"plugin", identifier},
                    {"bypassed", false},
                    {"loaded", true},
                    {"missing", false},
                    {"stopped", false},
                    {"process", std::move(process)},
                    {"preset", nullptr},
                    {"parameterCount", count},
                    {"editorVisible", false},
                    {"genericEditor", false},
                    {"editorLayout", nullptr},
                    {"acceptsSidechain", true},
                    {"outputPairs", 0},
                    {"sidechain", nullptr},
                    {"sidechains", json::array()},
                    {"sidechainInputs", session->engine().sidechainInputs(id)},
                    {"stateBytes", 0}};
    };
    json live = projection.device(device(inEngine));
    EXPECT_EQ(live, expected(inEngine, nullptr)) << live.dump(1);
    json remote = projection.device(device(hosted));
    EXPECT_EQ(remote, expected(hosted, {{"pid", pid}, {"status", "running"}, {"lateBlocks", 0}})) << remote.dump(1);
    // The parameter list is the same plug-in's in both places.
    EXPECT_EQ(ok("device.parameters", {{"id", hosted}}).size(), count);
    EXPECT_EQ(session->engine().sidechainInputs(hosted), session->engine().sidechainInputs(inEngine));
}

// The CLAP build in a host program of its own, killed: the client's reload answers at once,
// and the same device comes back ready in a new process with the same parameters.
TEST_F(ZamThroughTheAPI, AKilledHostProgramIsReloadedAndReadyAgain) {
    if (!catalogue(PluginFormat::clap)) GTEST_SKIP() << "zam-plugins is not installed";
    outOfProcess(true);
    const std::string id = add();
    ASSERT_FALSE(id.empty());
    awaitHost(id);
    const std::size_t count = ok("device.parameters", {{"id", id}}).size();
    ASSERT_GT(count, 0u);
    const std::int64_t first = session->engine().pluginHostPID(id);
    ASSERT_GT(first, 0);

    ASSERT_EQ(::kill(pid_t(first), SIGKILL), 0);
    awaitStopped(id);
    ASSERT_TRUE(session->plugins().crashed.contains(id));
    const std::size_t before = steps();
    EXPECT_EQ(ok("device.reload", {{"id", id}}), (json{{"id", id}, {"reloading", true}}));
    EXPECT_TRUE(session->plugins().crashed.contains(id)) << "the reply comes before the new process is ready";

    awaitHost(id);
    EXPECT_FALSE(session->plugins().crashed.contains(id));
    const std::int64_t second = session->engine().pluginHostPID(id);
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(ok("device.parameters", {{"id", id}}).size(), count);
    EXPECT_EQ(steps(), before) << "a reload is no edit";
}

// Killed and reloaded at once, before anything has seen the process go: the reply is only
// given once a new process is on its way, and the device comes back ready in it.
TEST_F(ZamThroughTheAPI, AReloadRightAfterTheKillStartsANewHostProgram) {
    if (!catalogue(PluginFormat::clap)) GTEST_SKIP() << "zam-plugins is not installed";
    outOfProcess(true);
    const std::string id = add();
    ASSERT_FALSE(id.empty());
    awaitHost(id);
    const std::int64_t first = session->engine().pluginHostPID(id);
    ASSERT_GT(first, 0);

    ASSERT_EQ(::kill(pid_t(first), SIGKILL), 0);
    EXPECT_EQ(ok("device.reload", {{"id", id}}), (json{{"id", id}, {"reloading", true}}));
    EXPECT_NE(session->engine().pluginHostPID(id), first) << "the reply names a reload under way";

    awaitHost(id);
    const std::int64_t second = session->engine().pluginHostPID(id);
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_FALSE(session->plugins().crashed.contains(id));
    EXPECT_FALSE(ok("device.parameters", {{"id", id}}).empty());
}

} // namespace zam_api_test
