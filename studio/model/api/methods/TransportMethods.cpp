// Playback, the playhead, the loop, the metronome, recording, arming and live notes, driven the
// way the studio's own buttons and a MIDI keyboard drive them. None of these is a history step:
// only the takes a recording places become history, as the user's own steps. What the session
// refuses (no audio output, nothing to record) it tells the user in a notice, and the reply's
// state shows the outcome, so those refusals are not errors of the call.

#include "studio/model/api/APIMethods.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "studio/model/api/APIProjection.h"
#include "studio/model/api/APIServer.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {

namespace api_transport {

using json = nlohmann::json;
using Kind = APIError::Kind;
using Rounding = APIMethods::Rounding;

// The Boolean under `key`; missing, null or of another type fails with `message`.
bool requiredBool(const json& params, const std::string& key, const std::string& message) {
    const auto found = params.find(key);
    if (found == params.end() || !found->is_boolean()) refuse(Kind::invalidParams, message);
    return found->get<bool>();
}

json play(Session& session, const json&) {
    if (session.exportRunning()) refuse(Kind::conflict, "Playback waits for the export to finish");
    if (!session.transportClock().isPlaying()) session.transport().startPlayback();
    return APIProjection(session).transport();
}

json stop(Session& session, const json&) {
    if (session.transportClock().isPlaying()) session.transport().stopPlayback();
    return APIProjection(session).transport();
}

json seek(APIMethods& methods, Session& session, const json& params) {
    const std::int64_t position = methods.position(params, "at");
    // The session ignores a seek while an export runs and starts at 0 at the earliest.
    session.transport().seek(std::max<std::int64_t>(position, 0));
    return APIProjection(session).transport();
}

// A loop end as a whole sample position; one beyond any position is refused before the
// session sees it.
std::int64_t loopEdge(const json& value, const std::string& key) {
    const std::int64_t whole = APIMethods::wholeNumber(value, key, Rounding::towardZero);
    if (whole < -APIMethods::positionLimit || whole > APIMethods::positionLimit)
        refuse(Kind::invalidParams, "\u201C" + key + "\u201D is out of range");
    return whole;
}

json setLoop(Session& session, const json& params) {
    const bool enabled = APIMethods::optionalBool(params, "enabled").value_or(true);
    const auto start = APIMethods::optionalNSNumber(params, "start");
    const auto end = start ? APIMethods::optionalNSNumber(params, "end") : std::nullopt;
    if (start && end) {
        const std::int64_t from = loopEdge(*start, "start");
        const std::int64_t to = loopEdge(*end, "end");
        // Compared in whole samples, so a fraction cannot slip a shorter loop past the check.
        if (to - from < Transport::shortestLoop) refuse(Kind::invalidParams, "Loops must be at least 8192 samples");
        session.transport().setLoop(FrameRange{from, to}, enabled);
    } else if (enabled && !session.transport().loopRange()) {
        session.transport().toggleLoop();
    } else {
        session.transport().setLoop(session.transport().loopRange(), enabled && session.transport().loopRange().has_value());
    }
    return APIProjection(session).transport();
}

json setMetronome(Session& session, const json& params) {
    const auto enabled = APIMethods::optionalBool(params, "enabled");
    if (!enabled) refuse(Kind::invalidParams, "\u201Cenabled\u201D must be true or false");
    if (*enabled != session.transport().metronomeEnabled()) session.transport().toggleMetronome();
    return APIProjection(session).transport();
}

json record(Session& session, const json& params) {
    const bool enabled = requiredBool(params, "enabled", "enabled must be true or false");
    if (enabled) {
        if (!session.transport().isRecording()) session.transport().startRecording();
    } else if (session.transport().isRecording()) {
        if (!session.transport().stopRecording()) {
            const auto& notice = session.notice();
            refuse(Kind::failed, notice && !notice->text.empty() ? notice->text : "The take wasn't placed");
        }
    }
    return json{{"recording", session.transport().isRecording()}};
}

json setArmed(APIMethods& methods, Session& session, const json& params) {
    const std::string id = APIMethods::string(params, "id");
    methods.track(id);
    const bool armed = requiredBool(params, "armed", "armed must be true or false");
    if (session.armedTrackIDs().contains(id) != armed) session.transport().toggleArm(id);
    return json{{"id", id}, {"armed", session.armedTrackIDs().contains(id)}};
}

json liveNote(APIMethods& methods, Session& session, const json& params) {
    constexpr const char* required = "pitch 0\u2013127 and on are required";
    const double rawPitch = APIMethods::number(params, "pitch");
    const double pitch = std::round(rawPitch);
    const auto on = APIMethods::optionalBool(params, "on");
    if (!(pitch >= 0 && pitch <= 127) || !on) refuse(Kind::invalidParams, required);

    std::optional<Track> target;
    if (params.contains("trackId")) {
        target = methods.track(APIMethods::string(params, "trackId"));
        if (!target->input.notes) refuse(Kind::invalidParams, target->name + " doesn't take notes");
    }
    // Velocities above 127 are not MIDI: the engine's audition would refuse the note while the
    // call reported success. Held to 1-127 as recorded notes are.
    double velocity = 100;
    if (const auto given = APIMethods::optionalNSNumber(params, "velocity"))
        velocity = given->is_number_unsigned()  ? static_cast<double>(given->get<std::uint64_t>())
                   : given->is_number_integer() ? static_cast<double>(given->get<std::int64_t>())
                                                : std::trunc(given->get<double>());
    const int held = static_cast<int>(std::clamp(velocity, 1.0, 127.0));
    session.transport().liveNote(static_cast<int>(pitch), held, *on, 0, target);

    if (target) return json{{"target", target->id}};
    const auto live = session.transport().liveTarget();
    return json{{"target", live ? json(live->id) : json(nullptr)}};
}

} // namespace api_transport

void APIMethods::registerTransportMethods() {
    using json = nlohmann::json;
    // None of these makes a step, so a label names nothing; a malformed one is still refused.
    auto steer = [this](auto operation) {
        return [this, operation](const json& params, APIClient&) {
            APIMethods::optionalString(params, "label");
            return operation(*this, server_->session, params);
        };
    };
    table.at("transport.play").handler =
        steer([](APIMethods&, Session& session, const json& params) { return api_transport::play(session, params); });
    table.at("transport.stop").handler =
        steer([](APIMethods&, Session& session, const json& params) { return api_transport::stop(session, params); });
    table.at("transport.seek").handler = steer(api_transport::seek);
    table.at("transport.setLoop").handler =
        steer([](APIMethods&, Session& session, const json& params) { return api_transport::setLoop(session, params); });
    table.at("transport.setMetronome").handler = steer(
        [](APIMethods&, Session& session, const json& params) { return api_transport::setMetronome(session, params); });
    table.at("transport.record").handler =
        steer([](APIMethods&, Session& session, const json& params) { return api_transport::record(session, params); });
    table.at("track.setArmed").handler = steer(api_transport::setArmed);
    table.at("midi.liveNote").handler = steer(api_transport::liveNote);
}

} // namespace quorl::studio
