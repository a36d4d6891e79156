// Subscriptions and the event tick on the real session (null audio device), with time virtual
// and an in-process client whose sink records every event, so each tick's output is exact.

#include "tests/studio/model/api/EditMethodsFixture.h"

using namespace quorl::studio;
using apitest::EditMethodsFixture;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

class Events : public EditMethodsFixture {
protected:
    void SetUp() override {
        EditMethodsFixture::SetUp();
        server->clocks = &timers;
        ci->sink = [this](const std::string& topic, const json& payload) { sent.emplace_back(topic, payload); };
        timers.advance(10s); // well past every rate interval
    }
    // One tick, 33 ms after the last; the events it sent.
    std::vector<std::pair<std::string, json>> tick() {
        timers.advance(33ms);
        sent.clear();
        server->publishEvents();
        return sent;
    }
    std::vector<std::string> topicsOf(const std::vector<std::pair<std::string, json>>& events) {
        std::vector<std::string> out;
        for (const auto& [topic, payload] : events) out.push_back(topic);
        return out;
    }
    std::vector<std::string> tickTopics() { return topicsOf(tick()); }
    std::vector<std::pair<std::string, json>> sent;
};

using Topics = std::vector<std::string>;

TEST_F(Events, SubscribeValidatesTopicsAndReplacesTheSubscription) {
    EXPECT_EQ(ok("subscribe", {{"topics", {"state", "history", "state"}}}), json::parse(R"({"topics":["history","state"],"hz":30.0})"));
    EXPECT_EQ(refusal("subscribe", {{"topics", {"meters", "weather"}}}),
              "invalidParams: Topics are chords, export, history, meters, parameters, selection, state, transport");
    EXPECT_EQ(ci->topics, (std::set<std::string>{"history", "state"}));
    EXPECT_EQ(refusal("subscribe", json::object()), "invalidParams: \u201Ctopics\u201D must be an array of strings");
    // A bad rate comes after the topics were replaced.
    EXPECT_EQ(refusal("subscribe", {{"topics", {"meters"}}, {"hz", "fast"}}), "invalidParams: \u201Chz\u201D must be a number");
    EXPECT_EQ(ci->topics, std::set<std::string>{"meters"});
    EXPECT_EQ(ok("subscribe", {{"topics", {"meters"}}, {"hz", 500}}).at("hz"), 500.0);
    EXPECT_EQ(ok("subscribe", {{"topics", json::array()}}), json::parse(R"({"topics":[],"hz":30.0})"));
    EXPECT_TRUE(tick().empty());
}

TEST_F(Events, AStateEventCarriesTheHeadAndEachSubscribeSendsOneMore) {
    ok("subscribe", {{"topics", {"state", "history"}}});
    auto events = tick();
    ASSERT_EQ(topicsOf(events), (Topics{"state", "history"}));
    const json& state = events[0].second;
    EXPECT_EQ(state.size(), 4u) << state.dump();
    EXPECT_EQ(state.at("revision"), session->state().revision);
    EXPECT_EQ(state.at("head"), session->historyHead());
    EXPECT_EQ(events[1].second, (json{{"head", session->historyHead()}, {"count", session->history().size()}}));
    EXPECT_TRUE(tick().empty());

    // A new subscribe sends state again, but not history, which did not change.
    ok("subscribe", {{"topics", {"state", "history"}}, {"fullState", true}});
    events = tick();
    ASSERT_EQ(topicsOf(events), Topics{"state"});
    EXPECT_TRUE(events[0].second.at("state").contains("tracks"));

    // An edit through the API: its label and origin.
    ok("subscribe", {{"topics", {"state", "history"}}});
    tick();
    ok("track.add", {{"kind", "audio"}, {"label", "Drums"}});
    events = tick();
    ASSERT_EQ(topicsOf(events), (Topics{"state", "history"}));
    EXPECT_EQ(events[0].second.at("label"), "Drums");
    EXPECT_EQ(events[0].second.at("origin"), "api:ci");
    EXPECT_FALSE(events[0].second.contains("state"));
}

TEST_F(Events, TheRateIntervalIsHeldBetweenASixtiethAndOneSecond) {
    struct Case {
        double hz;
        int ticks;   // 33 ms ticks
        int allowed; // of them, sends allowed
    };
    const std::vector<Case> cases{{500, 10, 10}, {60, 10, 10}, {30, 10, 5}, {0.2, 61, 2}, {0, 61, 2}, {-4, 61, 2}};
    for (const Case& c : cases) {
        ok("subscribe", {{"topics", {"meters"}}, {"hz", c.hz}});
        timers.advance(2s);
        int allowed = 0;
        for (int i = 0; i < c.ticks; ++i) {
            timers.advance(33ms);
            allowed += ci->shouldSend("meters") ? 1 : 0;
        }
        EXPECT_EQ(allowed, c.allowed) << c.hz;
    }
    EXPECT_FALSE(ci->shouldSend("transport")); // not subscribed
}

TEST_F(Events, SilentMetersAreSentOnce) {
    ok("subscribe", {{"topics", {"meters"}}, {"hz", 500}});
    EXPECT_EQ(tickTopics(), Topics{"meters"});
    EXPECT_TRUE(tick().empty());
    EXPECT_TRUE(tick().empty());
}

TEST_F(Events, ASignatureChangeSendsTransportAtOnceAndMusicalTypingAloneNothing) {
    ok("subscribe", {{"topics", {"transport"}}});
    EXPECT_EQ(tickTopics(), Topics{"transport"});
    EXPECT_TRUE(tick().empty());
    session->keyboard().setPreviewActive(!session->keyboard().isActive());
    EXPECT_TRUE(tick().empty());

    // A rate-limited send for the moved playhead, then a metronome toggle on the very next
    // tick, inside the 1/30 s interval.
    session->transportClock().seek(48000);
    timers.advance(40ms);
    EXPECT_EQ(tickTopics(), Topics{"transport"});
    session->transport().setMetronomeEnabled(!session->transport().metronomeEnabled());
    EXPECT_EQ(tickTopics(), Topics{"transport"});
    EXPECT_TRUE(tick().empty());
}

TEST_F(Events, ParameterMovesAreFoldedAndTakenEvenWhenNobodyListens) {
    session->pendingParameterEvents.push_back({"synth", 7, 0.1});
    tick(); // nobody subscribed: the moves are dropped
    ok("subscribe", {{"topics", {"parameters"}}});
    EXPECT_TRUE(tick().empty());
    session->pendingParameterEvents = {{"synth", 7, 0.25}, {"synth", 8, 1.0}, {"synth", 7, 0.5}};
    const auto events = tick();
    ASSERT_EQ(topicsOf(events), Topics{"parameters"});
    json list = events[0].second;
    std::sort(list.begin(), list.end(), [](const json& a, const json& b) { return a.at("address") < b.at("address"); });
    EXPECT_EQ(list, json::parse(R"([{"id":"synth","address":"7","value":0.5},{"id":"synth","address":"8","value":1.0}])"));
    EXPECT_TRUE(session->pendingParameterEvents.empty());
}

TEST_F(Events, ExportProgressCountsToTwoDecimals) {
    ok("subscribe", {{"topics", {"export"}}});
    EXPECT_EQ(tickTopics(), Topics{"export"}); // idle, first time
    session->setExportState(Engine::ExportRunning{0.501});
    EXPECT_EQ(tickTopics(), Topics{"export"});
    session->setExportState(Engine::ExportRunning{0.504});
    EXPECT_TRUE(tick().empty());
    session->setExportState(Engine::ExportRunning{0.51});
    const auto events = tick();
    ASSERT_EQ(topicsOf(events), Topics{"export"});
    EXPECT_EQ(events[0].second.at("progress"), 0.51);
}

TEST_F(Events, EveryTopicComesAtMostOncePerTickInItsOrder) {
    ok("subscribe", {{"topics", {"meters", "parameters", "export", "chords", "transport", "selection", "history", "state"}},
                     {"hz", 500}});
    session->pendingParameterEvents = {{"synth", 7, 0.25}, {"synth", 7, 0.5}};
    EXPECT_EQ(tickTopics(), (Topics{"state", "history", "selection", "transport", "export", "parameters", "meters"}));
    // Chord readings are looked at every 15th tick; with no harmony device there is nothing.
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(tick().empty()) << i;
}

} // namespace

namespace {

// The server running on its socket, its event timer on virtual time.
class EventSockets : public apitest::ApiFixture {
protected:
    void SetUp() override {
        ApiFixture::SetUp();
        server->clocks = &timers;
        server->start();
        ASSERT_TRUE(server->isRunning()) << server->failure().value_or("");
    }
};

TEST_F(EventSockets, APeerThatNeverReadsIsClosedAtTheCapWhileTheTickGoesOn) {
    auto peer = dial();
    auto client = server->clients().front();
    client->access = APIClient::Access::read;
    ASSERT_TRUE(std::holds_alternative<json>(server->methods().call(
        "subscribe", {{"topics", {"state", "meters"}}, {"hz", 60}, {"fullState", true}}, *client)));
    // Another client that listens to state keeps getting it after the slow one is gone.
    int states = 0;
    auto other = std::make_shared<APIClient>(-1, *server);
    other->sink = [&](const std::string& topic, const json&) { states += topic == "state" ? 1 : 0; };
    other->topics = {"state"};
    server->connect(other);

    // Many tracks make every full state event large; each rename is a new revision.
    std::vector<std::string> tracks;
    for (int t = 0; t < 48; ++t) tracks.push_back(*session->tracks().addTrack(NewTrack::audio));
    int edits = 0;
    while (!client->isClosed() && edits < 5000) {
        session->tracks().renameTrack(tracks[edits % tracks.size()], "Take " + std::to_string(edits));
        ++edits;
        timers.advance(33ms); // one tick of the event timer
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(client->isClosed()) << "after " << edits << " edits";
    EXPECT_EQ(server->clients().size(), 1u);
    EXPECT_TRUE(peer->closedByServer());
    const int before = states;
    session->tracks().renameTrack(tracks[0], "Last");
    timers.advance(33ms);
    EXPECT_EQ(states, before + 1);
}

} // namespace
