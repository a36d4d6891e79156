#pragma once

// The operations of the audio clip families: import, takes, and a clip's tempo, warp and
// sound. Each reads and checks every parameter before the session is asked, and makes its
// change inside the commit wrapper so it is the client's own step.

#include <nlohmann/json.hpp>

#include "studio/model/api/APIMethods.h"

namespace quorl::studio {

class Session;

namespace api_audio_clips {

using json = nlohmann::json;

json importAudio(APIMethods& methods, Session& session, const json& params, APIClient& client);

json compTakes(APIMethods& methods, Session& session, const json& params, APIClient& client);
json flattenTakes(APIMethods& methods, Session& session, const json& params, APIClient& client);

json detectTempo(APIMethods& methods, Session& session, const json& params, APIClient& client);
json warp(APIMethods& methods, Session& session, const json& params, APIClient& client);
json quantize(APIMethods& methods, Session& session, const json& params, APIClient& client);
json setSound(APIMethods& methods, Session& session, const json& params, APIClient& client);

json pitchGet(APIMethods& methods, Session& session, const json& params, APIClient& client);
json pitchSet(APIMethods& methods, Session& session, const json& params, APIClient& client);

} // namespace api_audio_clips

} // namespace quorl::studio
