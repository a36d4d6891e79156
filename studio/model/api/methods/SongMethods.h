#pragma once

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorl::studio {

class APIMethods;
class Session;
struct SongMetadata;

// Field changes a client asks for, by key ("custom:" and the name for custom fields): the
// texts to store, or none to remove the field.
using MetadataChanges = std::map<std::string, std::optional<std::vector<std::string>>>;
// The `fields` and `custom` of a request, each value read by its field's kind; refuses with
// `invalidParams` in the request's order.
MetadataChanges requestedMetadata(const nlohmann::json& params);
void applyMetadata(SongMetadata& metadata, const MetadataChanges& changes);
// The song's fields, custom fields, pictures and the fallbacks an export writes.
nlohmann::json metadataProjection(const Session& session);

// The handlers of the song's tags, its export, note audition and the media methods, each
// family in a file of its own.
void registerMetadataMethods(APIMethods& methods, Session& session);
void registerExportMethods(APIMethods& methods, Session& session);
void registerAuditionMethods(APIMethods& methods, Session& session);
void registerMediaMethods(APIMethods& methods, Session& session);

} // namespace quorl::studio
