// Where sound flows between tracks: outputs, sends, the tracks that key a plug-in and the
// buses of a multi-output instrument. Every route is checked against the current state before
// the session is asked, so a loop is refused with a precise sentence and nothing changes.

#include "studio/model/api/APIMethods.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <span>

#include "studio/model/api/APIProjection.h"
#include "studio/model/api/APIServer.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {

namespace api_routing {

using json = nlohmann::json;
using Kind = APIError::Kind;
using Operation = json (*)(APIMethods&, Session&, const json&, APIClient&);

// What the session declined quietly: the notice it shows says why, when it shows one.
[[noreturn]] void declined(const Session& session, const std::string& fallback) {
    // Ends the call with the notice's text when there is one and it isn't empty, else with the
    // fallback. It never returns, so callers need no else after it.
    const auto& notice = session.notice();
    refuse(Kind::failed, notice && !notice->text.empty() ? notice->text : fallback);
}

const std::string loopRefusal = "That would feed it back into itself";

// A send level from a client is taken as given or refused, never clamped: a stored level the
// client did not ask for would be a silent surprise.
std::optional<double> sendLevel(const json& params, bool required) {
    // Missing and null count as the same: refused when the level is required, otherwise an empty
    // result that leaves the default to the caller.
    const auto found = params.find("gainDb");
    if (found == params.end() || found->is_null()) {
        if (required) refuse(Kind::invalidParams, "gainDb must be between -144 and +24");
        return std::nullopt;
    }
    // A value that isn't a number becomes NaN, so the one test below turns away both "loud" and an
    // infinite level. The bounds themselves are allowed: 24 passes, 24.1 doesn't.
    const double value = found->is_number() ? found->get<double>() : std::nan("");
    // "nan" fails every comparison, so finiteness is asked first.
    if (!std::isfinite(value) || value < -144.0 || value > 24.0)
        refuse(Kind::invalidParams, "gainDb must be between -144 and +24");
    return value;
}

// Gives back a copy, so what the caller holds doesn't follow later changes to the send. That is
// why updateSend calls this again after setting the level.
std::optional<Send> sendNamed(const Session& session, const std::string& id) {
    for (const Send& send : session.state().sends.notes())
        if (send.id == id) return send;
    return std::nullopt;
}

Send knownSend(const Session& session, const std::string& id) {
    if (auto send = sendNamed(session, id)) return *send;
    refuse(Kind::notFound, "Unknown send " + id);
}

Processor knownDevice(const Session& session, const std::string& id) {
    for (const Processor& device : session.state().processors.notes())
        if (device.id == id) return device;
    refuse(Kind::notFound, "Unknown device " + id);
}

json setOutput(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const std::string id = APIMethods::string(params, "id");
    methods.track(id);
    const auto output = APIMethods::optionalString(params, "output");
    if (output) {
        if (*output == id) refuse(Kind::invalidParams, "output must be another track, a bus or null");
        if (session.state().track(*output) == nullptr) refuse(Kind::notFound, "Unknown track or bus " + *output);
        // The question is whether the target already feeds this track, because the new route would
        // then close the circle. With A into B and B into C, giving C the output A is refused,
        // since A feeds C. The tests for the track itself and for an unknown target come first so
        // that each gets its own message.
        if (session.state().feeds(*output, id)) refuse(Kind::conflict, loopRefusal);
    }
    return methods.mutate(client, params, [&] {
        session.tracks().setOutput(id, output);
        // The track is read back and compared with the request to learn whether the change took.
        // Asking for the output it already has passes as well, since the result is compared and
        // not the change.
        const Track* now = session.state().track(id);
        if (now == nullptr || now->output != output) declined(session, "Output not changed");
        return json{{"id", id}, {"output", output ? json(*output) : json(nullptr)}};
    });
}

json addSend(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const std::string trackID = APIMethods::string(params, "trackId");
    const std::string busID = APIMethods::string(params, "busId");
    methods.track(trackID);
    if (busID == trackID) refuse(Kind::invalidParams, "A track can't send to itself");
    if (session.state().track(busID) == nullptr) refuse(Kind::notFound, "Unknown bus or track " + busID);
    if (session.state().feeds(busID, trackID)) refuse(Kind::conflict, loopRefusal);
    // -6 dB applies when the level is missing or null. It is settled before mutate, so a level out
    // of range is refused ahead of any change.
    const double gain = sendLevel(params, false).value_or(-6.0);
    return methods.mutate(client, params, [&] {
        const bool preFader = APIMethods::optionalBool(params, "preFader").value_or(false);
        const auto id = session.tracks().addSend(trackID, busID, gain, preFader);
        if (!id) declined(session, "Send not added");
        return json{{"id", *id}};
    });
}

json updateSend(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const std::string id = APIMethods::string(params, "id");
    // A snapshot from before the update. The level is set through it and the requested preFader is
    // compared with it, but once the level has changed its gain is out of date.
    const Send before = knownSend(session, id);
    const auto gain = sendLevel(params, false);
    return methods.mutate(client, params, [&] {
        if (gain) session.tracks().setSendLevel(before, *gain);
        // Read only now: a wrong type here fails after the level was committed.
        const auto preFader = APIMethods::optionalBool(params, "preFader");
        // toggleSendPreFader takes no target value, it flips the flag, so it may run only when the
        // request differs. If the flag was false, asking for true flips it and asking for false
        // does nothing; without this test the second request would turn it on.
        if (preFader && *preFader != before.preFader) {
            // The level's step refreshed the state: the flip starts from the send as it is now.
            if (const auto now = sendNamed(session, id)) session.devices().toggleSendPreFader(*now);
        }
        // Looked up again so that the reply shows what is stored now; the snapshot stands in only
        // if the send is gone.
        return APIProjection(session).send(sendNamed(session, id).value_or(before));
    });
}

// The level is moved without mutate, so the label and client that the wrapper takes play no part.
// gainDb is required here, which also means sendLevel can't come back empty and the * has a value
// to read.
json previewSend(APIMethods&, Session& session, const json& params, APIClient&) {
    const std::string id = APIMethods::string(params, "id");
    const Send send = knownSend(session, id);
    // No gesture: a client that goes away leaves the committed level as it was.
    session.tracks().previewSendLevel(send, *sendLevel(params, true));
    return json{{"id", id}};
}

json removeSend(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const std::string id = APIMethods::string(params, "id");
    const Send send = knownSend(session, id);
    return methods.mutate(client, params, [&] {
        session.tracks().removeSend(send);
        return json{{"removed", id}};
    });
}

// A key source as the client named it; the input stays wide until its range is checked.
struct RequestedKey {
    // Both fields take part in equality, so one track on inputs 0 and 1 makes two different keys,
    // while the same pair twice is a repeat.
    std::string track;
    std::int64_t input = 0;
    friend bool operator==(const RequestedKey&, const RequestedKey&) = default;
};

// Takes a sources list or a single source. From ["t1", {"track": "t2", "input": 1}] come t1 on
// input 0 and t2 on input 1. When sources is present, source isn't read, and a null there is
// refused because it isn't a list. With neither, the result is empty, which setSidechain passes on
// as a request for no keys.
std::vector<RequestedKey> requestedKeys(const json& params) {
    std::vector<RequestedKey> keys;
    if (const auto sources = params.find("sources"); sources != params.end()) {
        if (!sources->is_array()) refuse(Kind::invalidParams, "sources is a list");
        for (const json& element : *sources) {
            if (element.is_string()) {
                keys.push_back({element.get<std::string>(), 0});
                continue;
            }
            const auto track = element.is_object() ? element.find("track") : element.end();
            if (!element.is_object() || track == element.end() || !track->is_string())
                refuse(Kind::invalidParams, "each source is a track ID or {track, input}");
            std::int64_t input = 0;
            if (const auto given = element.find("input"); given != element.end() && given->is_number())
                input = APIMethods::wholeNumber(*given, "input", APIMethods::Rounding::towardZero);
            keys.push_back({track->get<std::string>(), input});
        }
    } else if (const auto source = APIMethods::optionalString(params, "source")) {
        keys.push_back({*source, 0});
    }
    return keys;
}

json setSidechain(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const std::string id = APIMethods::string(params, "id");
    const Processor device = knownDevice(session, id);
    if (!device.plugin) refuse(Kind::invalidParams, device.name + " is a built-in device and takes no key");

    const std::vector<RequestedKey> requested = requestedKeys(params);
    bool repeated = false;
    // Each key is looked for among those after it, so every pair is compared once. Of (t1, 0),
    // (t1, 1), (t1, 0) the first finds the third.
    for (std::size_t i = 0; i < requested.size(); ++i)
        repeated = repeated || std::find(requested.begin() + static_cast<std::ptrdiff_t>(i) + 1, requested.end(),
                                         requested[i]) != requested.end();
    if (requested.size() > 8 || repeated) refuse(Kind::invalidParams, "Up to 8 sources, each once per input");

    // Each rule runs over the whole list before the next, so the refusal names the first
    // rule broken rather than the first source.
    if (!requested.empty()) {
        // None of these rules is applied to an empty list, so keys can be taken off even when the
        // engine accepts no sidechain for the device.
        const Engine& engine = session.engine();
        if (!engine.acceptsSidechain(id)) refuse(Kind::invalidParams, "That plug-in has no sidechain input");
        // No named inputs and one named input both count as a single input, number 0. With three,
        // inputs 0 to 2 are valid.
        const std::size_t named = engine.sidechainInputs(id).size();
        const std::int64_t inputs = named <= 1 ? 1 : static_cast<std::int64_t>(named);
        for (const RequestedKey& key : requested)
            if (key.input < 0 || key.input >= inputs)
                refuse(Kind::invalidParams,
                       "That plug-in has " + std::to_string(inputs) + " key input" + (named >= 2 ? "s" : ""));
        for (const RequestedKey& key : requested)
            if (session.state().track(key.track) == nullptr)
                refuse(Kind::notFound, "Unknown track or bus " + key.track);
        // Unknown tracks have been refused by now, so a source missing from this list does exist
        // but can't key a device on this track.
        const std::vector<Track> allowed = session.tracks().sidechainSources(device.trackID);
        for (const RequestedKey& key : requested)
            if (std::none_of(allowed.begin(), allowed.end(), [&](const Track& t) { return t.id == key.track; }))
                refuse(Kind::conflict, "A source can't key it (it's the same track, or would make a loop)");
    }

    // Filled only after every check, since input is narrowed to int here and the range test is
    // what keeps that from changing its value. The reply repeats the request rather than reading
    // the session back.
    std::vector<KeySource> sources;
    json reply = json::array();
    for (const RequestedKey& key : requested) {
        sources.push_back({key.track, static_cast<int>(key.input)}); // within 0..3 by now
        reply.push_back({{"track", key.track}, {"input", key.input}});
    }
    return methods.mutate(client, params, [&] {
        session.tracks().setSidechains(device, sources);
        return json{{"id", id}, {"sources", reply}};
    });
}

json addOutputChannels(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const std::string id = APIMethods::string(params, "id");
    const Processor device = knownDevice(session, id);
    // Asked before the engine is, so an effect is told that it isn't an instrument rather than
    // that it lacks extra outputs.
    if (!device.isInstrument()) refuse(Kind::invalidParams, device.name + " isn't an instrument");
    if (session.engine().outputPairs(id) < 1) refuse(Kind::invalidParams, "That instrument has no extra outputs");
    return methods.mutate(client, params, [&] {
        return json{{"created", session.tracks().createOutputChannels(device)}};
    });
}

// The handlers share one signature so that they fit a single table of plain function pointers;
// previewSend therefore takes methods and a client that it leaves unnamed.
constexpr std::pair<const char*, Operation> routing[]{
    {"track.setOutput", setOutput},
    {"send.add", addSend},
    {"send.update", updateSend},
    {"send.preview", previewSend},
    {"send.remove", removeSend},
    {"device.setSidechain", setSidechain},
    {"device.addOutputChannels", addOutputChannels},
};

// The span only refers to the table, which lives as long as the program, so a caller may keep it.
std::span<const std::pair<const char*, Operation>> operations() { return routing; }

} // namespace api_routing

} // namespace quorl::studio
