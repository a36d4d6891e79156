// The song's tags for clients: the engine's field table, the song's fields, custom fields and
// pictures, and one-step changes of them. The value forms read here are also what an export
// takes for a change of the tags that lasts only for that export.

#include "studio/model/api/APIMethods.h"

#include <nlohmann/json.hpp>

#include "studio/model/api/APIError.h"
#include "studio/model/api/APIProjection.h"
#include "studio/model/api/APIServer.h"
#include "studio/model/api/methods/SongMethods.h"
#include "studio/model/engine/Engine.h"
#include "studio/model/session/Session.h"
#include "studio/model/project/SongMetadata.h"

namespace quorl::studio {

namespace api_song_tags {

using json = nlohmann::json;

json setMetadata(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const bool replace = APIMethods::optionalBool(params, "replace").value_or(false);
    SongMetadata next = replace ? SongMetadata{} : session.state().metadata;
    next.apply(SongMetadata::requested(params));
    if (const auto pictures = params.find("pictures"); pictures != params.end())
        next.pictures = SongMetadata::requestedPictures(*pictures);
    if (const auto problem = Engine::metadataProblem(next))
        throw APIError{APIError::Kind::invalidParams, *problem, {}, {}};
    return methods.mutate(client, params, [&] {
        if (next != session.state().metadata) session.setMetadata(next);
        return APIProjection(session).metadata();
    });
}

} // namespace api_song_tags

void registerMetadataMethods(APIMethods& methods, Session& session) {
    using json = nlohmann::json;
    methods.table.at("project.metadataFields").handler = [](const json&, APIClient&) {
        static const json fields = [] {
            json all = json::array();
            for (const MetadataField& field : Engine::metadataFields()) all.push_back(field.json());
            return all;
        }();
        return fields;
    };
    methods.table.at("project.metadata").handler = [&session](const json&, APIClient&) {
        return APIProjection(session).metadata();
    };
    methods.table.at("project.setMetadata").handler = [&methods, &session](const json& params, APIClient& client) {
        return api_song_tags::setMetadata(methods, session, params, client);
    };
}

} // namespace quorl::studio
