// The pitch editor of an audio clip for clients: the notes found in its recording as its edits
// change them, and edits by whole list or by operations on chosen notes. The analysis of a
// recording runs once in the background; until it is stored the read says so and the change
// is refused, never waited for.

#include "studio/model/api/methods/AudioClipMethods.h"
#include "studio/model/api/methods/PitchEditPlan.h"

#include <algorithm>
#include <set>

#include "core/stock/TuneScales.h"
#include "studio/model/api/APIProjection.h"
#include "studio/model/api/APIClient.h"
#include "studio/model/api/APIServer.h"

namespace quorl::studio {

namespace api_pitch {

// The scale's mask is copied into the vector<bool> that Notes::correction takes. The result is a
// shift relative to `centre`, so the caller stores it as the edit's shift and leaves the centre
// alone.
double correctionFor(double centre, const Correction& correction) {
    const stock::TuneScales::Mask mask = stock::TuneScales::notes(correction.key, correction.scale);
    return Notes::correction(centre, std::vector<bool>(mask.begin(), mask.end()), correction.amount);
}

// `edits` is taken by value, so the caller's list stays as it was. The operations run in a fixed
// order, whatever order the client wrote them in, and later ones see what earlier ones set.
std::vector<PitchEdit> applyPitchOperations(std::vector<PitchEdit> edits, const std::vector<Notes::PitchNote>& chosen,
                                            const PitchOperations& operations) {
    // Reset runs first, so other operations in the same call start from a fresh edit. It matches
    // on the start alone, so an edit that begins at a chosen note but ends elsewhere goes too;
    // edits that start at no chosen note stay.
    if (operations.reset)
        std::erase_if(edits, [&](const PitchEdit& edit) {
            return std::any_of(chosen.begin(), chosen.end(),
                               [&](const Notes::PitchNote& note) { return note.start == edit.start; });
        });
    // The edit of a note is the one covering exactly its range; a new one changes nothing
    // until the operation sets its own field.
    const auto editOf = [&](const Notes::PitchNote& note) -> PitchEdit& {
        for (PitchEdit& edit : edits)
            if (edit.start == note.start && edit.end == note.end) return edit;
        // The push may move the list's storage, so a reference from editOf holds only until the
        // next call; `each` uses it at once and keeps none.
        edits.push_back(PitchEdit{note.start, note.end, note.centre, 0.0, 0.0, 1.0, 0});
        return edits.back();
    };
    // The first operation present adds the missing edits and later ones find them again by range,
    // so a note gains at most one new edit. With no operation set, nothing is added.
    const auto each = [&](auto&& change) {
        for (const Notes::PitchNote& note : chosen) change(editOf(note));
    };
    // This adds to the shift already there: 1.0 with `by` 0.5 becomes 1.5, and sending it again
    // gives 2.0.
    if (operations.by) each([&](PitchEdit& edit) { edit.shift += *operations.by; });
    // The shift is worked out from the centre and replaces the old one, so repeating a correction
    // doesn't add up. When `by` comes in the same call, its effect is overwritten here.
    if (operations.correct) each([&](PitchEdit& edit) { edit.shift = correctionFor(edit.centre, *operations.correct); });
    if (operations.straighten) each([&](PitchEdit& edit) { edit.straighten = *operations.straighten; });
    if (operations.vibrato) each([&](PitchEdit& edit) { edit.vibrato = *operations.vibrato; });
    if (operations.glideMs) {
        const std::int64_t frames = glideFrames(*operations.glideMs);
        each([&](PitchEdit& edit) { edit.transition = frames; });
    }
    return edits;
}

} // namespace api_pitch

namespace api_audio_clips {

using Kind = APIError::Kind;
using Rounding = APIMethods::Rounding;

namespace pitch_detail {

// A stretch of the curve, kept so that `from + count` never passes the curve's end. `asked`
// records that the client sent either bound, which decides in addCurve whether a cut-off curve may
// be returned.
struct CurveRange {
    std::size_t from;
    std::size_t count;
    bool asked;
};

std::optional<double> optionalDouble(const json& params, const char* key) {
    const auto value = APIMethods::optionalNSNumber(params, key);
    if (!value) return std::nullopt;
    return value->get<double>();
}

// A number of an object, or `absent` when missing or of another kind.
double numberOr(const json& object, const char* key, double absent) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) return absent;
    return found->get<double>();
}

// A required whole number: a fraction is rounded with halves away from zero, so 10.5 becomes 11.
// The glide and curve numbers are truncated instead.
std::int64_t wholeMember(const json& object, const char* key) {
    return APIMethods::wholeNumber(json(APIMethods::number(object, key)), key, Rounding::halfAwayFromZero);
}

// The inverse of glideFrames, apart from the fraction truncated there: 24000 frames read back as
// 500 ms.
double glideMsOf(std::int64_t transition) { return double(transition) / 48000.0 * 1000.0; }

// "sung" is the pitch after the edit's shift: an edit centre of 60.25 with a shift of -0.25 gives
// 60. It builds on the edit's own centre, which a client may have set apart from the note's. The
// four edit members appear only on an edited note.
json noteObject(const Notes::PitchNote& note) {
    json object{{"start", note.start},
                {"end", note.end},
                {"centre", note.centre},
                {"sung", note.edit ? note.edit->centre + note.edit->shift : note.centre},
                {"driftCents", note.driftCents},
                {"vibratoCents", note.vibratoCents},
                {"edited", note.edit.has_value()}};
    if (note.edit) {
        object["shift"] = note.edit->shift;
        object["straighten"] = note.edit->straighten;
        object["vibrato"] = note.edit->vibrato;
        object["glideMs"] = glideMsOf(note.edit->transition);
    }
    return object;
}

// Looks the clip up again by id, because the caller's copy was taken before the change and still
// holds the old edits.
json projected(Session& session, const std::string& clipID) {
    const AudioClip* now = session.state().audioClip(clipID);
    if (now == nullptr) return json::object();
    return APIProjection(session).clip(Clip{*now}, APIProjection::Notes::none);
}

// The list a client gave, read whole before anything is stored.
std::vector<PitchEdit> givenEdits(const json& list, const PitchAnalysis& analysis) {
    std::vector<PitchEdit> edits;
    edits.reserve(list.size());
    for (const json& entry : list) {
        PitchEdit edit;
        edit.start = wholeMember(entry, "start");
        edit.end = wholeMember(entry, "end");
        if (edit.start >= edit.end) refuse(Kind::invalidParams, "Each edit needs end after start");
        // A given centre wins and needs no sung pitch in the range. Without one the analysis
        // supplies it, and a range where it finds none is refused, since the shift would have
        // nothing to start from.
        if (const auto centre = optionalDouble(entry, "centre")) {
            edit.centre = *centre;
        } else if (const auto sung = Notes::sungPitch(analysis, edit.start, edit.end)) {
            edit.centre = *sung;
        } else {
            refuse(Kind::invalidParams, "No sung pitch between " + std::to_string(edit.start) + " and " +
                                            std::to_string(edit.end) + ": give centre");
        }
        edit.shift = optionalDouble(entry, "shift").value_or(0.0);
        edit.straighten = optionalDouble(entry, "straighten").value_or(0.0);
        edit.vibrato = optionalDouble(entry, "vibrato").value_or(1.0);
        edit.transition = api_pitch::glideFrames(optionalDouble(entry, "glideMs").value_or(0.0));
        edits.push_back(edit);
    }
    return edits;
}

// "key" and "scale" are whole indices when numbers; anything else under them is the default.
std::optional<api_pitch::Correction> givenCorrection(const json& params) {
    const auto found = params.find("correct");
    if (found == params.end() || !found->is_object()) return std::nullopt;
    const json& correct = *found;
    const double key = numberOr(correct, "key", 0.0);
    const double scale = numberOr(correct, "scale", 0.0);
    const auto scales = static_cast<double>(stock::TuneScales::scales.size());
    // Written as a negated range so that NaN, which fails every comparison, is refused too. The
    // trunc tests turn away fractions such as 2.5, and together they make the casts to int below
    // exact.
    if (!(key >= 0.0 && key <= 11.0) || key != std::trunc(key) || !(scale >= 0.0 && scale < scales) ||
        scale != std::trunc(scale))
        refuse(Kind::invalidParams, "key 0-11, scale 0-12");
    double amount = numberOr(correct, "amount", 1.0);
    if (!std::isfinite(amount)) amount = 1.0;
    return api_pitch::Correction{static_cast<int>(key), static_cast<int>(scale), amount};
}

// The frames of the curve a client asked for: `from` and `count` are whole, finite and cut to
// the curve; without either the whole curve is asked for.
CurveRange curveRange(const json& params, std::size_t total) {
    CurveRange range{0, total, false};
    const auto wholeOrNone = [&](const char* key) -> std::optional<std::int64_t> {
        const auto value = APIMethods::optionalNSNumber(params, key);
        if (!value) return std::nullopt;
        return APIMethods::wholeNumber(*value, key, Rounding::towardZero);
    };
    // Negative values become 0 before the cast, which would otherwise turn them into huge unsigned
    // ones.
    const auto cut = [](std::int64_t value, std::size_t high) {
        return value <= 0 ? std::size_t{0} : std::min(static_cast<std::size_t>(value), high);
    };
    if (const auto from = wholeOrNone("from")) {
        range.from = cut(*from, total);
        range.asked = true;
    }
    // The count is limited to what is left after `from`. With 1000 frames, from 900 and count 500
    // give 100 frames; from 1200 is cut to 1000 and gives none.
    range.count = total - range.from;
    if (const auto count = wholeOrNone("count")) {
        range.count = cut(*count, range.count);
        range.asked = true;
    }
    return range;
}

// `result` must already hold its other members, because their dumped size is taken off the room
// before any value is added.
void addCurve(json& result, const std::vector<float>& pitches, const CurveRange& range) {
    // A reply must fit the frame a client reads (its envelope and the other keys aside), or the
    // client receives nothing at all: a long take's curve is read in ranges.
    constexpr std::size_t envelope = 4096;
    const std::size_t room = APIClient::bufferCap - envelope;
    const std::size_t used = result.dump().size();
    std::size_t budget = room > used ? room - used : 0;
    json curve = json::array();
    auto& values = curve.get_ref<json::array_t&>();
    values.reserve(range.count);
    for (std::size_t frame = range.from; frame < range.from + range.count; ++frame) {
        const float pitch = pitches[frame];
        // A negative pitch is sent as null, which costs 5 bytes with its comma; 60.5 costs 5 as
        // well.
        json value = pitch < 0 ? json(nullptr) : json(pitch);
        // The value and the comma before the next one.
        const std::size_t cost = value.dump().size() + 1;
        if (cost > budget) break;
        budget -= cost;
        values.push_back(std::move(value));
    }
    result["curveTotal"] = pitches.size();
    // A client that sent no range gets the note in place of a partial curve. One that did gets
    // what fitted, and can go on from curveFrom + curveCount.
    if (values.size() < range.count && !range.asked) {
        result["note"] = "The whole curve is too long for one reply: ask for it in ranges with from and count.";
        return;
    }
    result["curveFrom"] = range.from;
    result["curveCount"] = values.size();
    result["curve"] = std::move(curve);
}

} // namespace pitch_detail

json pitchGet(APIMethods& methods, Session& session, const json& params, APIClient&) {
    const AudioClip clip = methods.audioClip(APIMethods::string(params, "id"));
    session.notes().requestPitchAnalysis(clip.sourceID);
    const auto stored = session.notes().pitchAnalyses().find(clip.sourceID);
    if (stored == session.notes().pitchAnalyses().end()) return json{{"state", "analysing"}};
    const PitchAnalysis& analysis = stored->second;

    json notes = json::array();
    for (const Notes::PitchNote& note : session.notes().pitchNotes(clip))
        notes.push_back(pitch_detail::noteObject(note));
    json result{{"state", "ready"}, {"hop", analysis.hop}, {"notes", std::move(notes)}};
    // Added last, so that the notes are counted in the reply's size.
    if (APIMethods::optionalBool(params, "curve").value_or(false))
        pitch_detail::addCurve(result, analysis.notes, pitch_detail::curveRange(params, analysis.notes.size()));
    return result;
}

json pitchSet(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const AudioClip clip = methods.audioClip(APIMethods::string(params, "id"));
    session.notes().requestPitchAnalysis(clip.sourceID);
    const auto stored = session.notes().pitchAnalyses().find(clip.sourceID);
    if (stored == session.notes().pitchAnalyses().end())
        refuse(Kind::conflict, "The clip's notes are still being found: ask clip.pitch.get until it's ready");
    const PitchAnalysis& analysis = stored->second;

    const auto list = params.find("edits");
    // A list of objects replaces all the clip's edits, and any operations in the call are ignored.
    // An empty list passes this test too and clears the edits.
    if (list != params.end() && list->is_array() &&
        std::all_of(list->begin(), list->end(), [](const json& entry) { return entry.is_object(); })) {
        const std::vector<PitchEdit> edits = pitch_detail::givenEdits(*list, analysis);
        return methods.mutate(client, params, [&] {
            session.notes().setPitchEdits(clip.id, edits, "Pitch Edits");
            return pitch_detail::projected(session, clip.id);
        });
    }

    // Without a "notes" array the operations apply to all the clip's notes; an empty array chooses
    // none.
    std::vector<Notes::PitchNote> chosen = session.notes().pitchNotes(clip);
    if (const auto starts = params.find("notes"); starts != params.end() && starts->is_array()) {
        std::set<std::int64_t> wanted;
        for (const json& start : *starts)
            if (start.is_number()) wanted.insert(APIMethods::wholeNumber(start, "notes", Rounding::towardZero));
        std::erase_if(chosen, [&](const Notes::PitchNote& note) { return !wanted.contains(note.start); });
        // The set drops repeated starts, so [100, 100] asks for one note. If 100 and 500 are
        // wanted and only 100 is found, 1 differs from 2 and the whole call is refused.
        if (chosen.size() != wanted.size())
            refuse(Kind::notFound, "Some of those notes aren't in the clip (see clip.pitch.get)");
    }
    api_pitch::PitchOperations operations;
    operations.reset = APIMethods::optionalBool(params, "reset").value_or(false);
    operations.by = pitch_detail::optionalDouble(params, "by");
    operations.correct = pitch_detail::givenCorrection(params);
    operations.straighten = pitch_detail::optionalDouble(params, "straighten");
    operations.vibrato = pitch_detail::optionalDouble(params, "vibrato");
    operations.glideMs = pitch_detail::optionalDouble(params, "glideMs");
    // Worked out before mutate, from the clip as it was read above, so a refusal while reading the
    // operations leaves the stored edits untouched.
    const std::vector<PitchEdit> edits = api_pitch::applyPitchOperations(clip.pitchEdits, chosen, operations);
    return methods.mutate(client, params, [&] {
        session.notes().setPitchEdits(clip.id, edits, "Edit Pitch");
        return pitch_detail::projected(session, clip.id);
    });
}

} // namespace api_audio_clips

} // namespace quorl::studio
