// The mixer strip's values: a track's name, volume, pan, mute, solo and input, the master
// volume and its clip light. Updates commit one step per changed field; previews move the
// value in the realtime engine only, so a client can drag a control and commit once when the
// drag ends (or have its last value committed for it when it goes away mid-drag).

#include "studio/model/api/APIMethods.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <span>

#include "studio/model/api/APIServer.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {

namespace api_routing {
using Operation = nlohmann::json (*)(APIMethods&, Session&, const nlohmann::json&, APIClient&);
// The routing methods, registered with the mixer's (RoutingMethods.cpp).
std::span<const std::pair<const char*, Operation>> operations();
} // namespace api_routing

namespace api_mixer {

using json = nlohmann::json;
using Kind = APIError::Kind;

constexpr double quietest = -144.0;
constexpr double loudest = 24.0;

double volume(double gainDB) { return std::clamp(gainDB, quietest, loudest); }
double panning(double pan) { return std::clamp(pan, -1.0, 1.0); }

// A number that the readers have already found finite, as a double.
std::optional<double> optionalValue(const json& params, const std::string& key) {
    const auto number = APIMethods::optionalNSNumber(params, key);
    if (!number) return std::nullopt;
    return number->get<double>();
}

// Only a client living inside the application takes its events through a sink; its controls
// are the studio's own, so there is nothing to show or to commit for it later.
bool insideApplication(const APIClient& client) { return static_cast<bool>(client.sink); }

// Remembers where the client is dragging a control, so the views follow it and the value is
// committed should the client go away before its update.
void recordGesture(Session& session, APIClient& client, const std::string& key, double value) {
    if (insideApplication(client)) return;
    client.openGestures[key] = value;
    session.setRemoteGesture(key, value);
}

void endGesture(Session& session, APIClient& client, const std::string& key) {
    client.openGestures.erase(key);
    RemoteGesture& box = session.remoteGestureBox(key);
    if (box.value()) box.setValue(std::nullopt);
}

// The input the call asks for, starting from the track's own; checked in full before any
// field of the call commits.
TrackInput requestedInput(const json& params, const Track& track) {
    TrackInput input = track.input;
    const auto given = params.find("input");
    if (given == params.end() || given->is_null()) return input;
    if (!given->is_object() || track.kind == TrackKind::bus)
        refuse(Kind::invalidParams, "input is {audio?, notes?} on a track");
    if (const auto audio = given->find("audio"); audio != given->end()) {
        if (*audio == "interface") input.audio = AudioInput::interface;
        else if (*audio == "routed") input.audio = AudioInput::routed;
        else if (*audio == "none") input.audio = AudioInput::none;
        else refuse(Kind::invalidParams, "input.audio is \"interface\", \"routed\" or \"none\"");
    }
    if (const auto notes = given->find("notes"); notes != given->end()) {
        if (!notes->is_boolean()) refuse(Kind::invalidParams, "input.notes is a boolean");
        input.notes = notes->get<bool>();
    }
    return input;
}

json updateTrack(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const std::string id = APIMethods::string(params, "id");
    const Track before = methods.track(id);
    const TrackInput input = requestedInput(params, before);
    return methods.mutate(client, params, [&] {
        // Each field is read just before it applies: a malformed later field leaves the
        // earlier ones committed, as their own steps.
        if (input != before.input) session.tracks().setTrackInput(id, input);
        if (const auto name = APIMethods::optionalString(params, "name")) session.tracks().renameTrack(id, *name);
        if (const auto gain = optionalValue(params, "gainDb")) {
            endGesture(session, client, "gain:" + id);
            // The session lets a recording pass take the release before it commits anything.
            session.tracks().setGain(id, volume(*gain));
        }
        if (const auto pan = optionalValue(params, "pan")) {
            endGesture(session, client, "pan:" + id);
            session.tracks().setPan(id, panning(*pan));
        }
        if (const auto muted = APIMethods::optionalBool(params, "muted"); muted && *muted != before.muted)
            session.tracks().toggleMute(id);
        if (const auto soloed = APIMethods::optionalBool(params, "soloed"); soloed && *soloed != before.soloed)
            session.tracks().toggleSolo(id);
        return json{{"id", id}};
    });
}

json previewTrack(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const std::string id = APIMethods::string(params, "id");
    methods.track(id);
    const auto gain = optionalValue(params, "gainDb");
    const auto pan = optionalValue(params, "pan");
    if (gain) {
        const double value = volume(*gain);
        (void)session.automation().automationChanged(id, AutomationParameter::gain(), value);
        session.engine().previewGain(id, value);
        recordGesture(session, client, "gain:" + id, value);
    }
    if (pan) {
        const double value = panning(*pan);
        (void)session.automation().automationChanged(id, AutomationParameter::pan(), value);
        session.engine().previewPan(id, value);
        recordGesture(session, client, "pan:" + id, value);
    }
    return json{{"id", id}};
}

json updateMaster(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const double gain = volume(APIMethods::number(params, "gainDb"));
    endGesture(session, client, "master");
    return methods.mutate(client, params, [&] {
        session.tracks().setMasterGain(gain);
        return json{{"gainDb", session.state().masterGainDB}};
    });
}

json previewMaster(APIMethods&, Session& session, const json& params, APIClient& client) {
    const double gain = volume(APIMethods::number(params, "gainDb"));
    (void)session.automation().automationChanged(std::string(masterID), AutomationParameter::master(), gain);
    // A full preview queue or a refused value is not the client's to hear about: the next
    // preview or the update puts it right.
    quorl_result result{};
    (void)quorl_project_preview_master_gain(session.engine().handle(), gain, &result);
    recordGesture(session, client, "master", gain);
    return json::object();
}

json resetClip(APIMethods&, Session& session, const json&, APIClient&) {
    // The clock tells observers only of a real change.
    session.transportClock().setMasterClipped(false);
    return json::object();
}

} // namespace api_mixer

void APIMethods::registerMixerMethods() {
    using json = nlohmann::json;
    using Operation = api_routing::Operation;
    const std::pair<const char*, Operation> mixer[]{
        {"track.update", api_mixer::updateTrack},   {"track.preview", api_mixer::previewTrack},
        {"master.update", api_mixer::updateMaster}, {"master.preview", api_mixer::previewMaster},
        {"meters.resetClip", api_mixer::resetClip},
    };
    auto install = [this](const char* name, Operation operation) {
        table.at(name).handler = [this, operation](const json& params, APIClient& client) {
            return operation(*this, server_->session, params, client);
        };
    };
    for (const auto& [name, operation] : mixer) install(name, operation);
    for (const auto& [name, operation] : api_routing::operations()) install(name, operation);
}

} // namespace quorl::studio
