// "midi.audition": one note on a track's instrument, released after a while, with nothing
// written into the project. The release is looked up through the session when it fires, so a
// document opened meanwhile gets the note-off on its own engine, never on a gone one.

#include "studio/model/api/APIMethods.h"

#include <nlohmann/json.hpp>

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "studio/model/api/APIServer.h"
#include "studio/model/api/methods/SongMethods.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {

namespace api_audition {

using json = nlohmann::json;
using Kind = APIError::Kind;

constexpr int defaultVelocity = 100;
constexpr double defaultMilliseconds = 400;

// The delay in whole milliseconds, held to what a timer takes; NaN and anything below zero
// release at once.
std::chrono::milliseconds releaseDelay(const json& params) {
    const auto given = APIMethods::optionalNSNumber(params, "durationMs");
    const double milliseconds = given ? given->get<double>() : defaultMilliseconds;
    if (std::isnan(milliseconds) || milliseconds <= 0) return std::chrono::milliseconds{0};
    return std::chrono::milliseconds{
        static_cast<std::int64_t>(std::min(milliseconds, double{std::numeric_limits<int>::max()}))};
}

json audition(APIMethods& methods, Session& session, const json& params) {
    const Track track = methods.track(APIMethods::string(params, "trackId"));
    // Checked as doubles, so a pitch or velocity far too large gets the range sentence too.
    const double pitchGiven = std::round(APIMethods::number(params, "pitch"));
    const auto velocityGiven = APIMethods::optionalNSNumber(params, "velocity");
    const double velocity = velocityGiven ? std::trunc(velocityGiven->get<double>()) : defaultVelocity;
    if (!std::isfinite(pitchGiven) || !std::isfinite(velocity))
        throw APIError{Kind::invalidParams, std::string(std::isfinite(pitchGiven) ? "\u201Cvelocity\u201D" : "\u201Cpitch\u201D") + " must be a number", {}, {}};
    if (!(pitchGiven >= 0 && pitchGiven <= 127 && velocity >= 1 && velocity <= 127))
        throw APIError{Kind::invalidParams, "pitch is 0\u2013127, velocity 1\u2013127", {}, {}};
    const int pitch = static_cast<int>(pitchGiven);
    const std::chrono::milliseconds delay = releaseDelay(params);

    const int note = pitch;
    session.engine().audition(track.id, note, static_cast<int>(velocity), true, 0);
    QPointer<Session> guard(&session);
    session.timers().singleShot(delay, [guard, id = track.id, note] {
        if (guard) guard->engine().audition(id, note, 0, false, 0);
    });
    return {{"pitch", pitch}};
}

} // namespace api_audition

void registerAuditionMethods(APIMethods& methods, Session& session) {
    methods.table.at("midi.audition").handler = [&methods, &session](const nlohmann::json& params, APIClient&) {
        return api_audition::audition(methods, session, params);
    };
}

} // namespace quorl::studio
