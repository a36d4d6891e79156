// The clip placement methods: move clips to new starts and tracks, copy them by an offset in
// time and tracks, and repeat a group edge to edge. Every entry and id is read and checked
// before the session is asked, and each call is one session operation, so a call that names
// one bad clip changes none; the session names the step, the client's label replaces it.

#include "studio/model/api/APIMethods.h"

#include <nlohmann/json.hpp>

#include "studio/model/api/APIServer.h"
#include "studio/model/api/methods/ClipMethodHelpers.h"
#include "studio/model/notes/music/RepeatPattern.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {

namespace api_clips {

using json = nlohmann::json;
using Kind = APIError::Kind;
using Rounding = APIMethods::Rounding;
using api_clip_lookup::NotedClips;
using api_clip_lookup::PlacedClips;

// A required number of one object, made whole: missing or of another kind gets the reader's
// message naming the key.
std::int64_t wholeMember(const json& object, const char* key, Rounding rounding) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        refuse(Kind::invalidParams, std::string("\u201C") + key + "\u201D must be a number");
    return APIMethods::wholeNumber(*found, key, rounding);
}

// The ids under "ids", each naming a placed clip, as a set (a repeated id counts once).
std::set<std::string> clipSet(const Session& session, const json& params) {
    const std::vector<std::string> ids = APIMethods::strings(params, "ids");
    api_clip_lookup::checkClips(session.state(), ids);
    return {ids.begin(), ids.end()};
}

json place(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const auto list = params.find("placements");
    if (list == params.end() || !list->is_array() ||
        !std::all_of(list->begin(), list->end(), [](const json& entry) { return entry.is_object(); }))
        refuse(Kind::invalidParams, "\u201Cplacements\u201D must be an array");
    const ProjectState& state = session.state();
    std::vector<ClipPlacement> placements;
    placements.reserve(list->size());
    // A single placement is found by a walk of the lists; many by one map.
    std::optional<PlacedClips> placed;
    if (list->size() > 1) placed.emplace(state);
    for (const json& entry : *list) {
        const std::string id = APIMethods::string(entry, "id");
        const std::string* owner = nullptr;
        if (placed) {
            owner = &placed->at(id).trackID();
        } else if (const AudioClip* audio = state.audioClip(id)) {
            owner = &audio->trackID;
        } else if (const MidiClip* midi = state.midiClip(id)) {
            owner = &midi->trackID;
        } else {
            refuse(Kind::notFound, "Unknown clip " + id);
        }
        // Only a text names a target; anything else under "trackId" leaves the clip's track.
        std::string target = *owner;
        if (const auto track = entry.find("trackId"); track != entry.end() && track->is_string()) {
            const std::string& named = track->get_ref<const std::string&>();
            if (state.track(named) == nullptr) refuse(Kind::notFound, "Unknown track " + named);
            target = named;
        }
        placements.push_back(ClipPlacement{id, std::move(target), wholeMember(entry, "start", Rounding::halfAwayFromZero)});
    }
    return methods.mutate(client, params, [&] {
        session.clips().placeClips(placements);
        json moved = json::array();
        moved.get_ref<json::array_t&>().reserve(placements.size());
        for (const ClipPlacement& placement : placements) moved.push_back(placement.clipID);
        json result = json::object();
        result["moved"] = std::move(moved);
        return result;
    });
}

json duplicate(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const std::set<std::string> ids = clipSet(session, params);
    const std::int64_t bySamples = wholeMember(params, "bySamples", Rounding::halfAwayFromZero);
    const auto tracks = APIMethods::optionalNSNumber(params, "byTracks");
    const std::int64_t byTracks = tracks ? APIMethods::wholeNumber(*tracks, "byTracks", Rounding::towardZero) : 0;
    const bool linked = APIMethods::optionalBool(params, "linked").value_or(false);
    return methods.mutate(client, params, [&] {
        const NotedClips before(session.state());
        session.clips().moveClips(ids, bySamples, byTracks, true, linked);
        return json{{"created", before.added(session.state())}};
    });
}

json repeat(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    std::set<std::string> ids = clipSet(session, params);
    // A position wins over a count: "times" is then not read at all, an invalid one included.
    std::optional<std::int64_t> until;
    int times = 0;
    if (const auto position = APIMethods::optionalNSNumber(params, "until")) {
        until = APIMethods::wholeNumber(*position, "until", Rounding::towardZero);
    } else {
        // Checked finite by the reader, then against the range before it is made whole, so a
        // count far beyond any integer gets the same sentence as 65.
        const double given = APIMethods::number(params, "times");
        if (!(given > -0.5 && given < 64.5)) refuse(Kind::invalidParams, "times must be 1\u201364");
        const std::int64_t count = APIMethods::wholeNumber(params.at("times"), "times", Rounding::halfAwayFromZero);
        if (count < 1 || count > RepeatPattern::maximumCopies) refuse(Kind::invalidParams, "times must be 1\u201364");
        times = static_cast<int>(count);
    }
    const bool linked = APIMethods::optionalBool(params, "linked").value_or(false);
    return methods.mutate(client, params, [&] {
        const NotedClips before(session.state());
        {
            const api_clip_lookup::SelectedClipsScope selected(session, std::move(ids));
            if (until) {
                if (const auto pattern = RepeatPattern::make(session.clips().selectedClips(), session.state().clock))
                    session.clips().repeatSelection(*pattern, *until, linked);
            } else {
                session.clips().repeatSelection(times, linked);
            }
        }
        return json{{"created", before.added(session.state())}};
    });
}

} // namespace api_clips

void APIMethods::registerClipMethods() {
    using json = nlohmann::json;
    using Operation = json (*)(APIMethods&, Session&, const json&, APIClient&);
    const std::pair<const char*, Operation> operations[]{
        {"clip.place", api_clips::place},
        {"clip.duplicate", api_clips::duplicate},
        {"clip.repeat", api_clips::repeat},
    };
    for (const auto& [name, operation] : operations)
        table.at(name).handler = [this, operation = operation](const json& params, APIClient& client) {
            return operation(*this, server_->session, params, client);
        };
    registerClipEditMethods();
}

} // namespace quorl::studio
