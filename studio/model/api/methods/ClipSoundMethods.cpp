// One audio clip's tempo, warp, quantise and sound. Detection only reads (and remembers what
// it found, so a later warp without a tempo reuses it); the others are one labelled step each
// and answer with the clip as the state shows it.

#include "studio/model/api/methods/AudioClipMethods.h"

#include "studio/model/api/APIProjection.h"
#include "studio/model/api/APIServer.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {

namespace api_audio_clips {

using Kind = APIError::Kind;
using Rounding = APIMethods::Rounding;

namespace sound_detail {

// The clip as the state projection shows it, or an empty object once it is gone.
json projected(Session& session, const std::string& clipID) {
    const AudioClip* now = session.state().audioClip(clipID);
    if (now == nullptr) return json::object();
    return APIProjection(session).clip(Clip{*now}, APIProjection::Notes::none);
}

// The markers a client gave, in its order; none when "markers" is not a list of objects.
std::optional<std::vector<WarpMarker>> givenMarkers(const json& params) {
    const auto list = params.find("markers");
    if (list == params.end() || !list->is_array() ||
        !std::all_of(list->begin(), list->end(), [](const json& entry) { return entry.is_object(); }))
        return std::nullopt;
    std::vector<WarpMarker> markers;
    markers.reserve(list->size());
    for (const json& entry : *list) {
        const double frame = APIMethods::number(entry, "sourceFrame");
        markers.push_back(WarpMarker{APIMethods::wholeNumber(json(frame), "sourceFrame", Rounding::halfAwayFromZero),
                                     APIMethods::number(entry, "tick")});
    }
    return markers;
}

double optionalDouble(const json& params, const char* key, double absent) {
    const auto value = APIMethods::optionalNSNumber(params, key);
    return value ? value->get<double>() : absent;
}

} // namespace sound_detail

json detectTempo(APIMethods& methods, Session& session, const json& params, APIClient&) {
    const AudioClip clip = methods.audioClip(APIMethods::string(params, "id"));
    const std::optional<ClipTempo> tempo = session.clips().analyzeTempo(clip.id);
    if (!tempo) refuse(Kind::failed, "No steady tempo found");
    json result{{"bpm", tempo->bpm}, {"confidence", tempo->confidence}, {"downbeat", nullptr}};
    if (tempo->downbeat) result["downbeat"] = *tempo->downbeat;
    return result;
}

json warp(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const AudioClip clip = methods.audioClip(APIMethods::string(params, "id"));
    const std::optional<std::vector<WarpMarker>> markers = sound_detail::givenMarkers(params);
    const bool warped = APIMethods::optionalBool(params, "warp").value_or(true);
    const auto bpm = APIMethods::optionalNSNumber(params, "bpm");

    return methods.mutate(client, params, [&] {
        if (!warped) {
            session.clips().unwarpClip(clip.id);
        } else if (markers) {
            // The engine's own words name its check; the client gets the rule it broke.
            if (!session.clips().setWarpMarkers(clip.id, *markers, "Warp Markers"))
                refuse(Kind::invalidParams,
                                     "Those markers were refused (at least two, in order in both source and time)");
        } else {
            std::optional<double> recorded;
            if (bpm) recorded = bpm->get<double>();
            else if (const auto known = session.clips().knownTempos().find(clip.id); known != session.clips().knownTempos().end())
                recorded = known->second.bpm;
            else if (const auto found = session.clips().analyzeTempo(clip.id))
                recorded = found->bpm;
            if (!recorded) refuse(Kind::failed, "No steady tempo found: give bpm");
            session.clips().warpClip(clip.id, *recorded, true);
        }
        return sound_detail::projected(session, clip.id);
    });
}

json quantize(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const AudioClip clip = methods.audioClip(APIMethods::string(params, "id"));
    // An unwarped clip has nothing to pull, whatever grid was asked for.
    if (clip.warp.size() < 2)
        refuse(Kind::conflict, "That clip isn't warped; warp it first (clip.warp)");
    const std::int64_t step = APIMethods::gridStep(params);
    const double strength = APIMethods::strength(params);
    return methods.mutate(client, params, [&] {
        const bool changed = session.clips().quantizeWarpMarkers(clip.id, step, strength);
        json result = sound_detail::projected(session, clip.id);
        result["changed"] = changed;
        return result;
    });
}

json setSound(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const AudioClip clip = methods.audioClip(APIMethods::string(params, "id"));
    ClipSound sound = clip.sound;
    sound.gainDB = sound_detail::optionalDouble(params, "gainDb", sound.gainDB);
    if (const auto fade = APIMethods::optionalNSNumber(params, "fadeIn"))
        sound.fadeIn = APIMethods::wholeNumber(*fade, "fadeIn", Rounding::towardZero);
    if (const auto fade = APIMethods::optionalNSNumber(params, "fadeOut"))
        sound.fadeOut = APIMethods::wholeNumber(*fade, "fadeOut", Rounding::towardZero);
    sound.reversed = APIMethods::optionalBool(params, "reversed").value_or(sound.reversed);
    sound.transpose = sound_detail::optionalDouble(params, "transpose", sound.transpose);
    return methods.mutate(client, params, [&] {
        session.clips().setClipSound(clip.id, sound, "Clip Sound");
        return sound_detail::projected(session, clip.id);
    });
}

} // namespace api_audio_clips

} // namespace quorl::studio
