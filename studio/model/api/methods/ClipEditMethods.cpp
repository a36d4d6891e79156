// The clip edit methods: rewrite the recording an audio clip plays, give linked MIDI clips
// notes of their own, and delete, mute, split and trim clips. All checks run before the
// session is asked, and each call is at most one step, so a refused call changes nothing.

#include "studio/model/api/APIMethods.h"

#include <nlohmann/json.hpp>

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "studio/model/api/APIProjection.h"
#include "studio/model/api/APIServer.h"
#include "studio/model/api/methods/ClipMethodHelpers.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {

namespace api_clip_edits {

using json = nlohmann::json;
using Kind = APIError::Kind;
using Rounding = APIMethods::Rounding;
using Edit = Engine::AudioEdit;

// Every id under "ids" names a placed clip; the ids come back as given.
std::vector<std::string> knownClips(const Session& session, const json& params) {
    std::vector<std::string> ids = APIMethods::strings(params, "ids");
    api_clip_lookup::checkClips(session.state(), ids);
    return ids;
}

// The ids with each named once, in the order first named. The engine refuses a deletion that
// names a clip twice (its second deletion finds nothing) and would split such a clip twice,
// stacking two copies of its right-hand part.
std::vector<std::string> distinctIDs(const std::vector<std::string>& ids) {
    std::vector<std::string> distinct;
    distinct.reserve(ids.size());
    std::unordered_set<std::string_view> seen;
    seen.reserve(ids.size());
    for (const std::string& id : ids)
        if (seen.insert(id).second) distinct.push_back(id);
    return distinct;
}

// A stretch of timeline samples given as [start, end], each truncated, the end after the start;
// none when the key is absent. Null is not "absent" here: a client that sends it meant a span.
std::optional<FrameRange> span(const json& params, const std::string& key) {
    const auto found = params.find(key);
    if (found == params.end()) return std::nullopt;
    const std::string message = "\u201C" + key + "\u201D is [start, end] in samples, end after start";
    const json& value = *found;
    if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number())
        refuse(Kind::invalidParams, message);
    const std::int64_t start = APIMethods::wholeNumber(value[0], key, Rounding::towardZero);
    const std::int64_t end = APIMethods::wholeNumber(value[1], key, Rounding::towardZero);
    if (!(start < end)) refuse(Kind::invalidParams, message);
    return FrameRange{start, end};
}

// A fade's shape as the engine numbers it; any text but the four names is the default.
int curveOf(const std::optional<std::string>& name) {
    if (name == "linear") return 0;
    if (name == "fast") return 2;
    if (name == "slow") return 3;
    return 1; // "smooth"
}

double amountOr(const json& params, double absent) {
    const auto amount = APIMethods::optionalNSNumber(params, "amount");
    return amount ? amount->get<double>() : absent;
}

json editAudio(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const AudioClip clip = methods.audioClip(APIMethods::string(params, "id"));
    const std::string operation = APIMethods::string(params, "operation");
    std::optional<FrameRange> range = span(params, "range");
    const int curve = curveOf(APIMethods::optionalString(params, "curve"));

    Edit edit;
    if (operation == "silence" || operation == "delete") {
        if (!range) refuse(Kind::invalidParams, operation + " needs a range");
        if (operation == "silence") edit.value = Edit::Silence{};
        else edit.value = Edit::Delete{};
    } else if (operation == "insertSilence") {
        if (!range) refuse(Kind::invalidParams, "insertSilence needs a range (its length, at its start)");
        // As long as the range, inserted at its start.
        edit.value = Edit::InsertSilence{range->end - range->start};
        range = FrameRange{range->start, range->start + 1};
    } else if (operation == "fadeIn") {
        edit.value = Edit::FadeIn{curve};
    } else if (operation == "fadeOut") {
        edit.value = Edit::FadeOut{curve};
    } else if (operation == "gain") {
        const auto amount = APIMethods::optionalNSNumber(params, "amount");
        if (!amount) refuse(Kind::invalidParams, "gain needs amount (dB)");
        edit.value = Edit::Gain{amount->get<double>()};
    } else if (operation == "normalize") {
        edit.value = Edit::Normalize{amountOr(params, 0.0)};
    } else if (operation == "reverse") {
        edit.value = Edit::Reverse{};
    } else if (operation == "removeDC") {
        edit.value = Edit::RemoveDCOffset{};
    } else if (operation == "reduceNoise") {
        const auto noise = span(params, "noise");
        if (!noise) refuse(Kind::invalidParams, "reduceNoise needs noise: [start, end] of noise alone");
        const double reduction = amountOr(params, 12.0);
        // The noise is found in the recording the clip plays now, before the edit replaces it.
        const FrameRange frames = session.clips().sourceRange(clip, *noise);
        edit.value = Edit::ReduceNoise{reduction, frames.start, frames.end};
    } else {
        refuse(Kind::invalidParams, "Unknown operation " + operation);
    }

    return methods.mutate(client, params, [&] {
        session.clips().editClipAudio(clip.id, edit, range, "Edit Audio");
        const AudioClip* now = session.state().audioClip(clip.id);
        if (now == nullptr) return json::object();
        return APIProjection(session).clip(Clip{*now}, APIProjection::Notes::none);
    });
}

json makeUnique(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const std::vector<std::string> ids = knownClips(session, params);
    return methods.mutate(client, params, [&] {
        {
            const api_clip_lookup::SelectedClipsScope selected(session, {ids.begin(), ids.end()});
            session.clips().makeSelectionUnique();
        }
        return json{{"ids", ids}};
    });
}

json remove(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const std::vector<std::string> ids = knownClips(session, params);
    // Each clip goes once; the answer still lists the ids as given.
    const std::vector<std::string> distinct = distinctIDs(ids);
    return methods.mutate(client, params, [&] {
        session.clips().removeClips(distinct);
        json result = json::object();
        result["removed"] = ids;
        return result;
    });
}

json setMuted(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const std::vector<std::string> ids = knownClips(session, params);
    const auto muted = APIMethods::optionalBool(params, "muted");
    if (!muted) refuse(Kind::invalidParams, "muted must be true or false");
    return methods.mutate(client, params, [&] {
        session.clips().setClipsMuted(ids, *muted);
        return json{{"ids", ids}, {"muted", *muted}};
    });
}

json split(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const std::vector<std::string> ids = knownClips(session, params);
    const std::int64_t at = methods.position(params, "at");
    return methods.mutate(client, params, [&] {
        // No clips is nothing to split: no step, rather than an empty one.
        if (ids.empty()) return json{{"created", json::array()}};
        // Each clip is split once; an id given again answers its one right-hand part again.
        const std::vector<std::string> distinct = distinctIDs(ids);
        const std::vector<std::string> made = session.clips().splitClips(distinct, at);
        if (made.size() != distinct.size()) return json{{"created", json::array()}}; // refused: the wrapper says why
        std::unordered_map<std::string_view, const std::string*> right;
        for (std::size_t i = 0; i < distinct.size(); ++i) right.emplace(distinct[i], &made[i]);
        json created = json::array();
        for (const std::string& id : ids) created.push_back(*right.at(id));
        return json{{"created", std::move(created)}};
    });
}

json trim(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const AudioClip clip = methods.audioClip(APIMethods::string(params, "id"));
    auto whole = [&](const char* key) {
        APIMethods::number(params, key); // present and a number, else the reader's message
        return APIMethods::wholeNumber(params.at(key), key, Rounding::halfAwayFromZero);
    };
    const std::int64_t start = whole("start");
    const std::int64_t sourceOffset = whole("sourceOffset");
    const std::int64_t length = whole("length");
    if (start < 0 || sourceOffset < 0 || length <= 0)
        refuse(Kind::invalidParams, "start and sourceOffset are 0 or more, length more than 0");
    return methods.mutate(client, params, [&] {
        if (clip.start != start || clip.sourceOffset != sourceOffset || clip.length != length)
            session.commit("Trim Clip", "ui", [&](std::uint64_t base) {
                return session.engine().trimAudioClip(clip.id, start, sourceOffset, length, base);
            });
        return json{{"id", clip.id}};
    });
}

} // namespace api_clip_edits

void APIMethods::registerClipEditMethods() {
    using json = nlohmann::json;
    using Operation = json (*)(APIMethods&, Session&, const json&, APIClient&);
    const std::pair<const char*, Operation> operations[]{
        {"clip.editAudio", api_clip_edits::editAudio}, {"clip.makeUnique", api_clip_edits::makeUnique},
        {"clip.remove", api_clip_edits::remove},       {"clip.setMuted", api_clip_edits::setMuted},
        {"clip.split", api_clip_edits::split},         {"clip.trim", api_clip_edits::trim},
    };
    for (const auto& [name, operation] : operations)
        table.at(name).handler = [this, operation = operation](const json& params, APIClient& client) {
            return operation(*this, server_->session, params, client);
        };
}

} // namespace quorl::studio
