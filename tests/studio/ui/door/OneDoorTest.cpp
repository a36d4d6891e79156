// One level edit made from every place that can make it: the strip's fader, the inspector's
// slider, an API client's gesture left open when the client goes away, the API's track.update
// and the assistant bridge (the QuorlMCP program as a child process on the real socket). Each
// goes through the session's one volume verb, so each leaves the same single history step.

#include "tests/mcp/Bridge.h"
#include "tests/studio/model/api/ApiFixture.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "studio/model/api/methods/Companions.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/gain/Fader.h"
#include "studio/ui/inspector/ParameterSlider.h"
#include "studio/ui/inspector/TrackInspector.h"
#include "studio/ui/mixer/AutomatableControls.h"

using nlohmann::json;
using namespace quorl::studio;

namespace {

enum class Route { stripFader, inspectorSlider, abandonedGesture, apiCall, assistantBridge };

struct Case {
    const char* name;
    Route route;
    const char* origin;
};

constexpr double level = -4.5; // reachable exactly from 0 dB by the fader's own step

class OneDoor : public apitest::ApiFixture, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        ApiFixture::SetUp();
        server->start();
        ThemeStore::shared().load(*preferences);
        APIGrants::set(*preferences, APIClient::Access::control, "door-client");
        APIGrants::set(*preferences, APIClient::Access::control, "door-bridge");
        trackID = session->tracks().addTrack(NewTrack::audio).value_or("");
        ASSERT_FALSE(trackID.empty()) << noticeText();
        ASSERT_EQ(session->state().track(trackID)->gainDB, 0.0);
    }

    // Turns the loop and the posted work until `done`, bounded so a broken path fails.
    bool turnUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pump();
        }
        return true;
    }

    // One request on the line and its answer (null when the connection ended first).
    static json call(apitest::LineClient& client, int id, const std::string& method, const json& params) {
        if (!client.write(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump() + "\n"))
            return nullptr;
        return client.readJSON().value_or(nullptr);
    }

    std::unique_ptr<apitest::LineClient> helloClient() {
        auto client = dial();
        json hello = call(*client, 1, "hello", {{"client", "door-client"}, {"access", "control"}});
        EXPECT_EQ(hello["result"]["granted"], "control") << hello.dump();
        return client;
    }

    void drive(Route route) {
        switch (route) {
        case Route::stripFader: {
            const Track track = *session->state().track(trackID);
            AutomatableControls strip(*session, track, session->slices().at(trackID), QColor(Qt::red), true, true);
            strip.fader()->adjust(level);
            break;
        }
        case Route::inspectorSlider: {
            TrackInspector inspector(*session, *session->state().track(trackID));
            ASSERT_NE(inspector.volumeSlider(), nullptr);
            // What a release of the slider's drag hands on.
            inspector.volumeSlider()->settings().commit(level);
            break;
        }
        case Route::abandonedGesture: {
            auto client = helloClient();
            const json previewed = call(*client, 2, "track.preview", {{"id", trackID}, {"gainDb", level}});
            ASSERT_TRUE(previewed.contains("result")) << previewed.dump();
            const auto before = session->history().size();
            client.reset(); // gone mid-gesture: its value commits as the user's release
            ASSERT_TRUE(turnUntil([&] { return session->history().size() > before; }));
            break;
        }
        case Route::apiCall: {
            auto client = helloClient();
            const json updated = call(*client, 2, "track.update", {{"id", trackID}, {"gainDb", level}});
            ASSERT_TRUE(updated.contains("result")) << updated.dump();
            break;
        }
        case Route::assistantBridge: {
            quorl::mcptest::Bridge bridge(QUORL_MCP_PROGRAM, {{"QUORL_API_SOCKET", server->socketURL()},
                                                              {"QUORL_MCP_CLIENT", "door-bridge"}});
            // The bridge waits on the studio, which runs on this thread: it talks on its own.
            std::atomic<bool> answered{false};
            std::optional<std::string> reply;
            std::thread talk([&] {
                bridge.writeLine(json{{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"},
                                      {"params", {{"protocolVersion", "2025-06-18"}, {"capabilities", json::object()},
                                                  {"clientInfo", {{"name", "door"}, {"version", "1"}}}}}}
                                     .dump());
                if (bridge.readLine()) {
                    bridge.writeLine(
                        json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
                             {"params", {{"name", "quorl_call"},
                                         {"arguments", {{"method", "track.update"},
                                                        {"params", {{"id", trackID}, {"gainDb", level}}}}}}}}
                            .dump());
                    reply = bridge.readLine();
                }
                answered = true;
            });
            const bool done = turnUntil([&] { return answered.load(); });
            if (!done) bridge.closeOutput(); // ends the talking thread's wait
            talk.join();
            ASSERT_TRUE(done) << "the bridge never answered";
            ASSERT_TRUE(reply) << "the bridge ended without an answer";
            json answer = json::parse(*reply, nullptr, false);
            ASSERT_EQ(answer["result"]["isError"], false) << *reply;
            break;
        }
        }
    }

    std::string trackID;
};

TEST_P(OneDoor, TheLevelEditIsOneVolumeStepWithItsOriginAndTheStoredValue) {
    const Case& given = GetParam();
    const std::size_t before = session->history().size();
    drive(given.route);
    if (HasFatalFailure()) return;
    pump();
    ASSERT_EQ(session->history().size(), before + 1) << given.name << ": " << noticeText();
    const HistoryEntry& step = session->history().back();
    EXPECT_EQ(step.label, "Volume");
    EXPECT_EQ(step.origin, given.origin);
    EXPECT_TRUE(step.isHead);
    EXPECT_EQ(session->state().track(trackID)->gainDB, level);
}

INSTANTIATE_TEST_SUITE_P(EveryCaller, OneDoor,
                         ::testing::Values(Case{"StripFader", Route::stripFader, "ui"},
                                           Case{"InspectorSlider", Route::inspectorSlider, "ui"},
                                           Case{"AbandonedGesture", Route::abandonedGesture, "ui"},
                                           Case{"ApiCall", Route::apiCall, "api:door-client"},
                                           Case{"AssistantBridge", Route::assistantBridge, "api:door-bridge"}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
