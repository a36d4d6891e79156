// The track list methods: add, copy, delete, reorder and group tracks and buses, and freeze or
// unfreeze a track. Each change is one session operation, which names its own history step; the
// commit wrapper gives it the client's origin and, when the call has one, the client's label.
// Everything a call names is checked before the session is asked, so a refusal changes nothing.

#include "studio/model/api/APIMethods.h"

#include <nlohmann/json.hpp>

#include "studio/model/api/APIServer.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {

namespace api_tracks {

using json = nlohmann::json;
using Kind = APIError::Kind;

// A session operation that made nothing: the notice the studio shows now says why, when one
// does; the commit wrapper puts the session's own error in its place when a commit failed.
[[noreturn]] void notMade(const Session& session, const std::string& fallback) {
    const auto& notice = session.notice();
    refuse(Kind::failed, notice && !notice->text.empty() ? notice->text : fallback);
}

// An unknown kind is an audio track, not an error: clients name kinds loosely.
NewTrack kindOf(const std::optional<std::string>& kind) {
    if (kind == "instrument" || kind == "midi") return NewTrack::instrument;
    if (kind == "bus") return NewTrack::bus;
    return NewTrack::audio;
}

json add(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const NewTrack kind = kindOf(APIMethods::optionalString(params, "kind"));
    return methods.mutate(client, params, [&] {
        const auto name = APIMethods::optionalString(params, "name");
        const auto id = session.tracks().addTrack(kind, name);
        if (!id) refuse(Kind::failed, "Track not added");
        return json{{"id", *id}};
    });
}

json duplicate(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const std::string id = APIMethods::string(params, "id");
    methods.track(id);
    return methods.mutate(client, params, [&] {
        const auto copy = session.tracks().duplicateTrack(id);
        if (!copy) notMade(session, "Track not duplicated");
        return json{{"id", *copy}};
    });
}

// Every id must name a track or bus; the first that does not ends the call.
std::vector<std::string> knownTracks(const APIMethods& methods, const json& params) {
    std::vector<std::string> ids = APIMethods::strings(params, "ids");
    for (const std::string& id : ids) methods.track(id);
    return ids;
}

json remove(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const std::vector<std::string> ids = knownTracks(methods, params);
    return methods.mutate(client, params, [&] {
        session.tracks().removeTracks(ids);
        return json{{"removed", ids}};
    });
}

json move(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const std::string id = APIMethods::string(params, "id");
    methods.track(id);
    APIMethods::number(params, "index"); // present and a number, else its own message
    const std::int64_t index =
        APIMethods::wholeNumber(params.at("index"), "index", APIMethods::Rounding::halfAwayFromZero);
    if (index < 0) refuse(Kind::invalidParams, "index must be 0 or more");
    return methods.mutate(client, params, [&] {
        session.tracks().moveTrack(id, index);
        return json{{"id", id}};
    });
}

json group(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const std::vector<std::string> ids = knownTracks(methods, params);
    return methods.mutate(client, params, [&] {
        const auto name = APIMethods::optionalString(params, "name");
        const auto bus = session.tracks().groupIntoBus(ids, name);
        if (!bus) notMade(session, "Bus not created");
        return json{{"id", *bus}};
    });
}

json freeze(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const std::string id = APIMethods::string(params, "id");
    const auto frozen = APIMethods::optionalBool(params, "frozen");
    if (!frozen) refuse(Kind::invalidParams, "frozen must be true or false");
    const Track track = methods.track(id);

    if (!*frozen) {
        return methods.mutate(client, params, [&] {
            session.clips().unfreezeTrack(id);
            return json{{"id", id}, {"frozen", false}};
        });
    }

    // The freeze is committed later as the user's own step, so a label names nothing; a
    // malformed one is still refused like on every other change method.
    APIMethods::optionalString(params, "label");
    if (track.frozenSource) return json{{"id", id}, {"frozen", true}};
    if (track.kind == TrackKind::bus) refuse(Kind::invalidParams, "Buses can't be frozen");
    if (auto problem = session.clips().freezeProblem(id)) refuse(Kind::conflict, std::move(*problem));
    session.clips().freezeTrack(id);
    // A render that could not start (no room for its file, the job refused) has told the user
    // in a notice; the client must not hear that it is rendering.
    if (session.clips().freezingTrackID() != id) notMade(session, "The track couldn't be frozen");
    return json{{"id", id}, {"rendering", true}, {"note", "Rendering; the track freezes when it's done (see state.get)"}};
}

} // namespace api_tracks

void APIMethods::registerTrackMethods() {
    using json = nlohmann::json;
    using Operation = json (*)(APIMethods&, Session&, const json&, APIClient&);
    const std::pair<const char*, Operation> operations[]{
        {"track.add", api_tracks::add},       {"track.duplicate", api_tracks::duplicate},
        {"track.remove", api_tracks::remove}, {"track.move", api_tracks::move},
        {"track.group", api_tracks::group},   {"track.freeze", api_tracks::freeze},
    };
    for (const auto& [name, operation] : operations)
        table.at(name).handler = [this, operation = operation](const json& params, APIClient& client) {
            return operation(*this, server_->session, params, client);
        };
}

} // namespace quorl::studio
