// Take lanes: play a stretch of one lane instead of what played there, or keep what the track
// plays and drop its lanes. Registers the audio clip families' operations.

#include "studio/model/api/methods/AudioClipMethods.h"

#include <algorithm>
#include <limits>

#include "studio/model/api/APIProjection.h"
#include "studio/model/api/APIServer.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {

namespace api_audio_clips {

using Kind = APIError::Kind;
using Rounding = APIMethods::Rounding;

namespace take_detail {

// Gives nothing when the key holds no number, so callers choose their own default. A fraction is
// cut toward zero: 4800.9 becomes 4800 and -0.5 becomes 0.
std::optional<std::int64_t> optionalWhole(const json& params, const char* key) {
    const auto number = APIMethods::optionalNSNumber(params, key);
    if (!number) return std::nullopt;
    return APIMethods::wholeNumber(*number, key, Rounding::towardZero);
}

// Every clip placed on the track, audio clips first, each kind in project order.
json placedOn(Session& session, const std::string& trackID) {
    const ProjectState& state = session.state();
    const APIProjection projection(session);
    // Starts as an array, so a track without clips answers [] and not null.
    json clips = json::array();
    for (const AudioClip& clip : state.audioClips.notes())
        if (clip.trackID == trackID) clips.push_back(projection.clip(Clip{clip}, APIProjection::Notes::none));
    for (const MidiClip& clip : state.midiClips.notes())
        if (clip.trackID == trackID) clips.push_back(projection.clip(Clip{clip}, APIProjection::Notes::none));
    return clips;
}

} // namespace take_detail

// The track, the lane and the range are all checked before mutate is entered, so a bad parameter
// is refused with no commit tried.
json compTakes(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const std::string trackID = methods.track(APIMethods::string(params, "trackId")).id;
    const double laneNumber = APIMethods::number(params, "lane");
    // A lane rounds to the nearest whole number, halves away from zero (1.5 means lane 2), unlike
    // start and end, which are cut.
    const std::int64_t lane = APIMethods::wholeNumber(json(laneNumber), "lane", Rounding::halfAwayFromZero);
    const std::vector<int> lanes = session.state().takeLanes(trackID);
    // Compared as 64-bit values, so a huge number cannot wrap round to an existing lane. Past this
    // check the lane fits an int.
    if (std::find(lanes.begin(), lanes.end(), lane) == lanes.end())
        refuse(Kind::notFound, "That track has no take lane " + std::to_string(lane));

    const std::optional<std::int64_t> start = take_detail::optionalWhole(params, "start");
    const std::optional<std::int64_t> end = take_detail::optionalWhole(params, "end");
    // A missing edge leaves that side open: from 0, or up to the largest 64-bit position.
    const std::int64_t from = start.value_or(0);
    const std::int64_t to = end.value_or(std::numeric_limits<std::int64_t>::max());
    // Tested after the cut to whole numbers, so 4800.2 to 4800.9 is refused as empty. With no
    // start, an end of 0 or less is refused too.
    if (end && from >= to) refuse(Kind::invalidParams, "end must be after start");
    // Either edge makes it "Comp", even a start of 0 alone, which covers the same range as giving
    // neither.
    const std::string label = start || end ? "Comp" : "Use Take";

    return methods.mutate(client, params, [&] {
        const bool done = session.commit(label, "ui", [&](std::uint64_t base) {
            return session.engine().compTake(trackID, lane, from, to, base);
        });
        if (!done) {
            const auto& notice = session.notice();
            refuse(Kind::conflict, notice && !notice->text.empty() ? notice->text : "Not comped");
        }
        // Read after the commit, so the reply lists the clips as the comp left them.
        return json{{"clips", take_detail::placedOn(session, trackID)}};
    });
}

json flattenTakes(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const std::string trackID = methods.track(APIMethods::string(params, "trackId")).id;
    if (session.state().takeLanes(trackID).empty()) refuse(Kind::conflict, "That track has no takes");
    return methods.mutate(client, params, [&] {
        // A client's call asks no one: the dialog is the studio's own guard.
        session.transport().flattenTakes(trackID, false);
        // The lanes are counted again after the flatten, so 0 tells the client that none is left.
        return json{{"takes", session.state().takeLanes(trackID).size()}};
    });
}

} // namespace api_audio_clips

// Binds each operation to an entry the table must already hold: at() throws for an unknown name
// instead of adding a method without its access and summary.
void APIMethods::registerAudioClipMethods() {
    using json = nlohmann::json;
    using Operation = json (*)(APIMethods&, Session&, const json&, APIClient&);
    const std::pair<const char*, Operation> operations[]{
        {"audio.import", api_audio_clips::importAudio},   {"takes.comp", api_audio_clips::compTakes},
        {"takes.flatten", api_audio_clips::flattenTakes}, {"clip.detectTempo", api_audio_clips::detectTempo},
        {"clip.warp", api_audio_clips::warp},             {"clip.quantize", api_audio_clips::quantize},
        {"clip.setSound", api_audio_clips::setSound},     {"clip.pitch.get", api_audio_clips::pitchGet},
        {"clip.pitch.set", api_audio_clips::pitchSet},
    };
    // The function pointer is copied into the handler, which outlives the local array.
    for (const auto& [name, operation] : operations)
        table.at(name).handler = [this, operation = operation](const json& params, APIClient& client) {
            return operation(*this, server_->session, params, client);
        };
}

} // namespace quorl::studio
