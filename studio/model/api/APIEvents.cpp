// Subscriptions and the event tick. Every 33 ms the server compares, per client and topic,
// what the session shows now with what that client was last sent, and sends only the
// differences. What every client would compute alike (the revision, the transport signature,
// the chord readings, the projections) is worked out at most once per tick, so many
// subscribers cost little more than one. Fast-changing topics follow the client's rate and are
// dropped while its output is still pending, so a slow reader gets fresh values, not a backlog.

#include "studio/model/api/APIServer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <map>
#include <utility>

#include "studio/model/api/APIMessage.h"
#include "studio/model/api/DeviceCompanions.h"
#include "studio/model/api/APIProjection.h"
#include "studio/model/session/Session.h"
#include "studio/model/theme/Themes.h"

namespace quorl::studio {

namespace api_events {

using json = nlohmann::json;

// Every topic a client may ask for, sorted, which is also how refusals list them.
const std::set<std::string>& topicNames() {
    // subscribe accepts exactly these names; a new one sends nothing until publishEvents has a
    // branch for it.
    static const std::set<std::string> names{"chords",     "export",    "history", "meters",
                                             "parameters", "selection", "state",   "transport"};
    return names;
}

std::string joinedTopics() {
    std::string text;
    for (const auto& name : topicNames()) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// Changes whenever one of the transport values that deserve an event at once changes; the
// position and play state alone are rate-limited instead.
std::string transportSignature(Session& session) {
    const auto flag = [](bool on) { return std::string(on ? "true" : "false"); };
    std::string armed;
    // The ids keep the session's order, so a different order alone also changes the signature.
    for (const auto& id : session.armedTrackIDs()) armed += (armed.empty() ? "" : ",") + id;
    const auto live = session.transport().liveTarget();
    const MusicalClock& clock = session.state().clock;
    std::string loop;
    if (const auto& range = session.transport().loopRange())
        loop = std::to_string(range->start) + "-" + std::to_string(range->end);
    // Playing is one of the parts, so a start or stop changes the signature; the position is not,
    // so playback merely running on leaves it equal. The tempo goes through JSON's number text,
    // which keeps close values apart where std::to_string would stop at six decimals.
    const std::string parts[]{flag(session.transport().loopEnabled()),
                              flag(session.transport().metronomeEnabled()),
                              flag(session.transport().isRecording()),
                              flag(session.transport().recordStandby()),
                              armed,
                              live ? live->id : std::string(),
                              json(clock.tempo()).dump(),
                              loop,
                              std::to_string(clock.numerator()) + "/" + std::to_string(clock.denominator()),
                              flag(session.transportClock().isPlaying()),
                              std::string(rawValue(chosenTheme()))};
    std::string signature;
    // The bar follows empty parts too, so each value keeps its place: live target "t1" with
    // nothing armed gives "||t1|", while "t1" armed with no live target gives "|t1||".
    for (const auto& part : parts) signature += part + "|";
    return signature;
}

// The export's state, progress to two decimals and file count: finer progress is not news.
std::string exportFingerprint(const json& projection) {
    // Stays empty when there is no numeric progress, which differs from "0.00" for an export at
    // its start.
    std::string progress;
    if (const auto found = projection.find("progress"); found != projection.end() && found->is_number()) {
        char text[64];
        std::snprintf(text, sizeof text, "%.2f", found->get<double>());
        progress = text;
    }
    const auto files = projection.find("files");
    const std::size_t count = files != projection.end() && files->is_array() ? files->size() : 0;
    // State "x", progress 0.426 and two files give "x:0.43:2"; moving on to 0.431 gives the same
    // text, so no event follows. The projection must be an object, and its state, if present,
    // text: value() throws otherwise.
    return projection.value("state", "") + ":" + progress + ":" + std::to_string(count);
}

// Compares readings by device and generation alone, so a change in their other members is news
// only when the generation changes with it. Device "a" at generation 3 and "b" without one give
// "a:3,b:".
std::string chordsFingerprint(const json& readings) {
    const auto member = [](const json& reading, const char* key) -> std::string {
        const auto found = reading.find(key);
        if (found == reading.end() || found->is_null()) return {};
        return found->is_string() ? found->get<std::string>() : found->dump();
    };
    std::string text;
    bool first = true;
    for (const json& reading : readings) {
        if (!first) text += ",";
        first = false;
        if (reading.is_object()) text += member(reading, "deviceId") + ":" + member(reading, "generation");
        else text += ":";
    }
    return text;
}

// One entry per processor and address, the later move winning.
json foldParameters(Session& session, const std::vector<ParameterEvent>& events) {
    // The map also sets the order of the list: by processor, then by numeric address, not by the
    // time of the moves.
    std::map<std::pair<std::string, std::uint64_t>, double> latest;
    for (const auto& event : events) latest[{event.processorID, event.address}] = event.value;
    json list = json::array();
    for (const auto& [key, value] : latest) {
        // The address travels as text because many JSON readers hold numbers as doubles, which
        // can't represent every integer above 2^53.
        json entry{{"id", key.first}, {"address", std::to_string(key.second)}, {"value", value}};
        if (const PluginModel* model = session.plugins().model(key.first))
            for (const auto& parameter : model->parameters)
                if (parameter->address == key.second) {
                    // The text comes from the model as it is now, not from the event's value.
                    // Without a model or a matching parameter the entry goes out with no
                    // "display".
                    entry["display"] = parameter->display();
                    break;
                }
        list.push_back(std::move(entry));
    }
    return list;
}

// What one tick shares between clients, each piece built on first use.
class TickShare {
public:
    // Keeps a reference to the session and never clears a slot, so an instance serves a single
    // tick: held longer, it would go on returning its first readings.
    explicit TickShare(Session& session) : session_(session), projection_(session) {}
    const json& transport() { return once(transport_, [&] { return projection_.transport(); }); }
    const json& meters() { return once(meters_, [&] { return projection_.meters(); }); }
    const json& selection() { return once(selection_, [&] { return projection_.selection(); }); }
    const json& exportStatus() { return once(export_, [&] { return projection_.exportStatus(); }); }
    const json& state() {
        return once(state_, [&] {
            return projection_.state({APIProjection::Notes::all, true, true});
        });
    }
    // The head commit's label and origin, looked for from the newest entry back.
    const json& revisionEvent(std::uint64_t revision) {
        // The slot ignores the argument after the first call, so all callers within a tick must
        // pass the same revision.
        return once(revisionEvent_, [&] {
            const auto& history = session_.history();
            const std::string& head = session_.historyHead();
            const auto entry = std::find_if(history.rbegin(), history.rend(),
                                            [&](const HistoryEntry& e) { return e.id == head; });
            // When no entry has the head's id, label and origin become empty strings, so the keys
            // are present either way.
            return json{{"revision", revision},
                        {"head", head},
                        {"label", entry != history.rend() ? entry->label : std::string()},
                        {"origin", entry != history.rend() ? entry->origin : std::string()}};
        });
    }

private:
    // Fills the slot on the first call and returns a reference into it. The reference stays valid
    // as long as the share, and a caller that wants to change the value must copy it first.
    template <typename Build>
    const json& once(std::optional<json>& slot, Build&& build) {
        if (!slot) slot = build();
        return *slot;
    }
    Session& session_;
    APIProjection projection_;
    std::optional<json> transport_, meters_, selection_, export_, state_, revisionEvent_;
};

} // namespace api_events

// More than a test: a true answer stores the time, so it must be asked only when a send follows at
// once. A send that is then dropped has still used up the interval.
bool APIClient::shouldSend(const std::string& topic) {
    if (!topics.contains(topic)) return false;
    const auto time = server_->clocks != nullptr ? server_->clocks->monotonic() : std::chrono::steady_clock::now();
    const double now = std::chrono::duration<double>(time.time_since_epoch()).count();
    const auto found = lastSent.find(topic);
    const double last = found != lastSent.end() ? found->second : 0.0;
    // Rates are held between 1 and 60 per second; zero and negative ones become 1. At 10 Hz the
    // interval is 0.1 s, so with ticks 33 ms apart the fourth one passes (132 ms), not the third
    // (99 ms).
    const double interval = rateHz >= 60 ? 1.0 / 60 : rateHz >= 1 ? 1.0 / rateHz : 1.0;
    if (now - last < interval) return false;
    lastSent[topic] = now;
    return true;
}

nlohmann::json APIMethods::subscribe(const nlohmann::json& params, APIClient& client) {
    using api_events::topicNames;
    const std::vector<std::string> requested = strings(params, "topics");
    // One unknown name refuses the call before client.topics changes, so the earlier topics stay
    // in force.
    for (const auto& name : requested)
        if (!topicNames().contains(name))
            throw APIError{APIError::Kind::invalidParams, "Topics are " + api_events::joinedTopics(), {}, {}};
    // Replaces the earlier topics instead of adding to them, so an empty list ends all events.
    // Repeats collapse and the reply is sorted: state, meters, state comes back as meters, state.
    client.topics = std::set<std::string>(requested.begin(), requested.end());
    const auto hz = optionalNSNumber(params, "hz");
    // Stored and answered as given; the limits apply in shouldSend, so 200 is echoed as 200 but
    // paced as 60.
    client.rateHz = hz ? hz->get<double>() : 30.0;
    client.wantsFullState = optionalBool(params, "fullState").value_or(false);
    // Stands for "no revision sent yet", so the next tick sends a state event even if nothing
    // changed. The last history, selection, chords and export values are not reset here, so
    // subscribing again doesn't repeat those while they are unchanged.
    client.lastRevision = std::numeric_limits<std::uint64_t>::max();
    return nlohmann::json{{"topics", client.topics}, {"hz", client.rateHz}};
}

nlohmann::json APIMethods::chordReadings() const {
    if (server_ == nullptr || !server_->session.deviceCompanions) return nlohmann::json::array();
    return server_->session.deviceCompanions->chordReadings();
}

void APIServer::publishEvents() {
    using json = nlohmann::json;
    // Comes before the check for subscribers, so it runs even when no client has a topic.
    if (remote_) remote_->publishTargets(false);
    // Taken on every tick, so moves made while nobody listens are not sent later as news.
    const std::vector<ParameterEvent> moved = std::exchange(session.pendingParameterEvents, {});
    const bool anyone = std::any_of(clients_.begin(), clients_.end(),
                                    [](const std::shared_ptr<APIClient>& c) { return !c->topics.empty(); });
    if (!anyone) return;

    // Counts only ticks with a subscriber. Chords are read on every fifteenth, about twice a
    // second (15 × 33 ms = 495 ms); on the others readings stays empty and the chords branch is
    // skipped.
    ++chordTick;
    std::optional<json> readings;
    if (chordTick % 15 == 0 && std::any_of(clients_.begin(), clients_.end(), [](const auto& c) {
            return c->topics.contains("chords");
        }))
        readings = methods().chordReadings();
    // Read once, ahead of the sends, so every client is compared with the same values during this
    // tick.
    const std::uint64_t revision = session.state().revision;
    const std::string signature = api_events::transportSignature(session);
    const std::int64_t position = session.transportClock().position();
    const bool playing = session.transportClock().isPlaying();
    api_events::TickShare share(session);
    std::optional<json> parameters;

    // Tells whether the event was handed over. A client with a sink gets the payload directly, so
    // lossy has no effect there and the event counts as sent.
    const auto deliver = [](APIClient& client, const std::string& topic, const json& payload, bool lossy) {
        if (client.isClosed()) return false;
        if (client.sink) {
            client.sink(topic, payload);
            return true;
        }
        return client.send(APIMessage::event(topic, payload), lossy);
    };

    // A send can close a client and take it off the list.
    const std::vector<std::shared_ptr<APIClient>> listed = clients_;
    for (const auto& held : listed) {
        APIClient& client = *held;
        // The copied list can hold a client that an earlier send in this loop closed; deliver
        // checks again, because a client's own first send may close it before its next topic.
        if (client.topics.empty() || client.isClosed()) continue;
        const auto wants = [&](const char* topic) { return client.topics.contains(topic); };

        if (wants("state") && client.lastRevision != revision) {
            client.lastRevision = revision;
            // A copy on purpose: adding "state" to the shared event would pass the full state on
            // to clients that didn't ask for it.
            json payload = share.revisionEvent(revision);
            if (client.wantsFullState) payload["state"] = share.state();
            deliver(client, "state", payload, false);
        }
        if (wants("history")) {
            // Both parts matter: a head that moves without a new entry, "c7:12" to "c6:12", is
            // news as well.
            const std::string text = session.historyHead() + ":" + std::to_string(session.history().size());
            if (text != client.lastHistory) {
                client.lastHistory = text;
                deliver(client, "history",
                        json{{"head", session.historyHead()}, {"count", session.history().size()}}, false);
            }
        }
        if (wants("selection") && (!client.lastSelection || !(*client.lastSelection == session.selection()))) {
            client.lastSelection = session.selection();
            deliver(client, "selection", share.selection(), false);
        }
        if (wants("transport")) {
            bool sent = false;
            // A new signature goes out at once, outside the rate limit and not droppable.
            // Otherwise a moved position goes out as a droppable event at the client's rate;
            // shouldSend is asked last, so an unchanged position doesn't use up the interval.
            if (signature != client.lastTransportSignature)
                sent = deliver(client, "transport", share.transport(), false);
            else if ((position != client.lastPosition || playing != client.lastPlaying) &&
                     client.shouldSend("transport"))
                sent = deliver(client, "transport", share.transport(), true);
            // A dropped send stores nothing, so the next tick tries again.
            if (sent) {
                // All three are stored after either kind of send, since the payload covers them
                // all; an immediate event thus isn't followed by another for the same position.
                client.lastPosition = position;
                client.lastPlaying = playing;
                client.lastTransportSignature = signature;
            }
        }
        if (wants("chords") && readings) {
            const std::string text = api_events::chordsFingerprint(*readings);
            if (text != client.lastChords) {
                client.lastChords = text;
                deliver(client, "chords", *readings, false);
            }
        }
        if (wants("export")) {
            // Unlike the other topics, the payload is needed before the comparison, so it is built
            // on each tick with an export subscriber, once for all of them.
            const json& status = share.exportStatus();
            const std::string text = api_events::exportFingerprint(status);
            if (text != client.lastExport) {
                client.lastExport = text;
                deliver(client, "export", status, false);
            }
        }
        // No last-sent value is kept here. The moves leave the session with this tick, so after a
        // dropped send the client hears of a parameter again only when it next moves.
        if (wants("parameters") && !moved.empty()) {
            if (!parameters) parameters = api_events::foldParameters(session, moved);
            deliver(client, "parameters", *parameters, true);
        }
        // shouldSend also checks the subscription, so no wants() is needed.
        if (client.shouldSend("meters")) {
            const MasterLevels levels = session.transportClock().masterLevels();
            // Silence is sent once and then withheld: levels 0.5, 0, 0 on three passes send 0.5
            // and the first 0. The flag is updated on withheld passes too, so the first sound
            // after a pause goes out again.
            const bool silent = levels.left == 0 && levels.right == 0;
            if (!(silent && client.lastMetersSilent)) deliver(client, "meters", share.meters(), true);
            client.lastMetersSilent = silent;
        }
    }
}

} // namespace quorl::studio
