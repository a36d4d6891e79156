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

// The handlers of the song's tags, its export, note audition and the media methods, each
// family in a file of its own.
void registerMetadataMethods(APIMethods& methods, Session& session);
void registerExportMethods(APIMethods& methods, Session& session);
void registerAuditionMethods(APIMethods& methods, Session& session);
void registerMediaMethods(APIMethods& methods, Session& session);

} // namespace quorl::studio
