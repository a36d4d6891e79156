// The MIDI clip and note methods: new clips, notes written, removed, muted and quantised, and
// controller lanes replaced. Notes and lanes belong to the clip's source, so a change shows in
// every clip linked to it. Every note and point is read and checked before anything commits,
// and each method's change is one commit, so a refused call leaves the source as it was.

#include "studio/model/api/APIMethods.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_set>

#include "studio/model/api/APIServer.h"
#include "studio/model/project/Curves.h"
#include "studio/model/document/NewIdentifiers.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {

namespace api_midi {

using json = nlohmann::json;
using Kind = APIError::Kind;
using Rounding = APIMethods::Rounding;

// The number under `key` of one object of a list: missing or not a number gets the reader's
// own message naming the key.
const json& requiredNumber(const json& object, const std::string& key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        refuse(Kind::invalidParams, "\u201C" + key + "\u201D must be a number");
    return *found;
}

std::int64_t rounded(const json& object, const std::string& key) {
    return APIMethods::wholeNumber(requiredNumber(object, key), key, Rounding::halfAwayFromZero);
}

double optionalDouble(const json& object, const std::string& key, double absent) {
    const auto value = APIMethods::optionalNSNumber(object, key);
    return value ? value->get<double>() : absent;
}

// The list under `key` when it is an array of objects; anything else (absent included) is no
// list, which the methods take as "nothing given" rather than as an error.
const json* objects(const json& params, const std::string& key) {
    const auto found = params.find(key);
    if (found == params.end() || !found->is_array()) return nullptr;
    for (const json& element : *found)
        if (!element.is_object()) return nullptr;
    return &*found;
}

const MidiSource& sourceOf(const Session& session, const MidiClip& clip) {
    const MidiSource* source = session.state().midiSource(clip.sourceID);
    if (source == nullptr) refuse(Kind::notFound, "Unknown MIDI clip " + clip.id);
    return *source;
}

// Each id must name a note of the clip's source.
void checkNotes(const MidiSource& source, const std::vector<std::string>& ids) {
    std::unordered_set<std::string_view> known;
    known.reserve(source.notes.notes().size());
    for (const MidiNote& note : source.notes.notes()) known.insert(note.id);
    for (const std::string& id : ids)
        if (!known.contains(id)) refuse(Kind::notFound, "No note " + id + " in that clip");
}

[[noreturn]] void notMade(const Session& session, const std::string& fallback) {
    const auto& notice = session.notice();
    refuse(Kind::failed, notice && !notice->text.empty() ? notice->text : fallback);
}

json createClip(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const Track track = methods.track(APIMethods::string(params, "trackId"));
    // The track is checked before the ticks, so a bus is named whatever else is wrong.
    if (track.kind == TrackKind::bus) refuse(Kind::invalidParams, "MIDI clips go on tracks, not buses");
    APIMethods::number(params, "startTicks");
    const std::int64_t start = APIMethods::wholeNumber(params.at("startTicks"), "startTicks", Rounding::halfAwayFromZero);
    APIMethods::number(params, "lengthTicks");
    const std::int64_t length =
        APIMethods::wholeNumber(params.at("lengthTicks"), "lengthTicks", Rounding::halfAwayFromZero);
    if (start < 0 || length < 1) refuse(Kind::invalidParams, "startTicks is 0 or more, lengthTicks more than 0");
    return methods.mutate(client, params, [&] {
        const auto id = session.notes().createMidiClip(track.id, start, length, false);
        if (!id) notMade(session, "The clip wasn't created");
        return json{{"id", *id}};
    });
}

// The members of one note object, found in one walk over it: a note of 10 000 is read from
// memory the client's JSON is spread over, so each member is visited once, not searched for.
struct NoteMembers {
    const json* slide = nullptr;
    const json* id = nullptr;
    const json* pitch = nullptr;
    const json* velocity = nullptr;
    const json* start = nullptr;
    const json* length = nullptr;
};

NoteMembers membersOf(const json& object) {
    using namespace std::string_view_literals;
    NoteMembers found;
    for (auto member = object.begin(); member != object.end(); ++member) {
        const std::string_view key = member.key();
        const json* value = &member.value();
        switch (key.size()) {
        case 2: if (key == "id"sv) found.id = value; break;
        case 5:
            if (key == "slide"sv) found.slide = value;
            else if (key == "pitch"sv) found.pitch = value;
            else if (key == "start"sv) found.start = value;
            break;
        case 6: if (key == "length"sv) found.length = value; break;
        case 8: if (key == "velocity"sv) found.velocity = value; break;
        default: break;
        }
    }
    return found;
}

// A required number of a note: missing or not a number gets the reader's message.
std::int64_t roundedMember(const json* value, std::string_view key) {
    if (value == nullptr || !value->is_number())
        refuse(Kind::invalidParams, "\u201C" + std::string(key) + "\u201D must be a number");
    return APIMethods::wholeNumber(*value, key, Rounding::halfAwayFromZero);
}

// One note object, read in the documented order (its slide first) and checked.
NoteWrite readNote(const json& object) {
    const NoteMembers members = membersOf(object);
    NoteWrite note;
    if (members.slide != nullptr && members.slide->is_array() &&
        std::all_of(members.slide->begin(), members.slide->end(), [](const json& p) { return p.is_object(); })) {
        std::vector<PitchPoint> points;
        points.reserve(members.slide->size());
        for (const json& point : *members.slide) {
            PitchPoint read;
            read.tick = rounded(point, "tick");
            read.semitones = APIMethods::number(point, "semitones");
            read.curve = optionalDouble(point, "curve", 0.0);
            points.push_back(read);
        }
        note.bend = std::move(points);
    }
    note.id = members.id != nullptr && members.id->is_string() ? members.id->get<std::string>() : newIdentifier("note");
    const std::int64_t pitch = roundedMember(members.pitch, "pitch");
    // A velocity that is no number is the default; a Boolean counts as 1 or 0.
    std::int64_t velocity = 100;
    if (const json* given = members.velocity) {
        if (given->is_boolean()) velocity = given->get<bool>() ? 1 : 0;
        else if (given->is_number()) velocity = APIMethods::wholeNumber(*given, "velocity", Rounding::towardZero);
    }
    note.start = roundedMember(members.start, "start");
    note.length = roundedMember(members.length, "length");
    if (pitch < 0 || pitch > 127 || velocity < 1 || velocity > 127 || note.start < 0 || note.length <= 0)
        refuse(Kind::invalidParams,
               "Notes need pitch 0\u2013127, velocity 1\u2013127, start 0 or more and length more than 0");
    note.pitch = static_cast<int>(pitch);
    note.velocity = static_cast<int>(velocity);
    return note;
}

json writeNotes(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const MidiClip clip = methods.midiClip(APIMethods::string(params, "clipId"));
    std::vector<NoteWrite> writes;
    if (const json* notes = objects(params, "notes")) {
        writes.reserve(notes->size());
        for (const json& object : *notes) writes.push_back(readNote(object));
    }
    std::vector<std::string> removals;
    if (const auto remove = params.find("remove"); remove != params.end() && remove->is_array() &&
                                                   std::all_of(remove->begin(), remove->end(),
                                                               [](const json& id) { return id.is_string(); }))
        removals = remove->get<std::vector<std::string>>();

    return methods.mutate(client, params, [&] {
        if (!writes.empty() || !removals.empty())
            session.commit("Edit Notes", "ui", [&](std::uint64_t base) {
                return session.engine().writeNotes(clip.sourceID, writes, removals, base);
            });
        // Assigned, not listed: a braced list copies every value in it, 10 000 ids included.
        json written = json::array();
        written.get_ref<json::array_t&>().reserve(writes.size());
        for (const NoteWrite& note : writes) written.push_back(note.id);
        json result = json::object();
        result["written"] = std::move(written);
        result["removed"] = removals;
        return result;
    });
}

json setMuted(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const MidiClip clip = methods.midiClip(APIMethods::string(params, "clipId"));
    const std::vector<std::string> ids = APIMethods::strings(params, "ids");
    const auto muted = APIMethods::optionalBool(params, "muted");
    if (!muted) refuse(Kind::invalidParams, "muted must be true or false");
    checkNotes(sourceOf(session, clip), ids);
    return methods.mutate(client, params, [&] {
        session.notes().setNotesMuted(ids, *muted, clip.id);
        return json{{"ids", ids}, {"muted", *muted}};
    });
}

// The bridge raises a negative value or tick to 0 on its way to the engine, which would store
// a point the client never asked for; such points get the project model's own refusal instead,
// in the order the model checks each point.
std::optional<std::string> negativePoint(const std::vector<ControllerPoint>& points, int controller) {
    const int highest = controller == 128 ? 16383 : 127;
    for (const ControllerPoint& point : points) {
        if (point.value < 0) return "A controller value is out of range";
        if (point.value > highest || !(point.curve >= -1.0 && point.curve <= 1.0)) return std::nullopt;
        if (point.tick < 0) return "A controller point is outside its source";
    }
    return std::nullopt;
}

json setController(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const MidiClip clip = methods.midiClip(APIMethods::string(params, "clipId"));
    APIMethods::number(params, "controller");
    const std::int64_t controller =
        APIMethods::wholeNumber(params.at("controller"), "controller", Rounding::halfAwayFromZero);
    if (controller < 0 || controller > 129) refuse(Kind::invalidParams, "controller must be 0-129");
    std::vector<ControllerPoint> points;
    if (const json* given = objects(params, "points")) {
        points.reserve(given->size());
        for (const json& object : *given) {
            ControllerPoint point;
            point.tick = rounded(object, "tick");
            // Beyond an int, a value is out of every controller's range all the same; kept
            // there rather than wrapped into one.
            point.value = static_cast<int>(std::clamp<std::int64_t>(rounded(object, "value"),
                                                                    std::numeric_limits<int>::min(),
                                                                    std::numeric_limits<int>::max()));
            point.curve = optionalDouble(object, "curve", 0.0);
            points.push_back(point);
        }
    }
    const int number = static_cast<int>(controller);
    return methods.mutate(client, params, [&] {
        std::stable_sort(points.begin(), points.end(),
                         [](const ControllerPoint& a, const ControllerPoint& b) { return a.tick < b.tick; });
        if (auto problem = negativePoint(points, number)) {
            session.reportExternal(*problem);
        } else {
            session.commit("Edit " + MidiController{number}.title(), "ui", [&](std::uint64_t base) {
                return session.engine().setMidiController(clip.sourceID, number, points, base);
            });
        }
        return json{{"controller", number}, {"points", points.size()}};
    });
}

json quantize(APIMethods& methods, Session& session, const json& params, APIClient& client) {
    const MidiClip clip = methods.midiClip(APIMethods::string(params, "clipId"));
    const std::int64_t step = APIMethods::gridStep(params);
    const double strength = APIMethods::strength(params);
    std::optional<std::set<std::string>> chosen;
    if (const auto given = params.find("noteIds"); given != params.end() && !given->is_null()) {
        const std::vector<std::string> ids = APIMethods::strings(params, "noteIds");
        checkNotes(sourceOf(session, clip), ids);
        chosen.emplace(ids.begin(), ids.end());
    }
    return methods.mutate(client, params, [&] {
        const bool ends = APIMethods::optionalBool(params, "ends").value_or(false);
        const bool changed = session.notes().quantizeNotes(clip.id, chosen, step, strength, ends, "Quantize");
        return json{{"clipId", clip.id}, {"gridTicks", step}, {"changed", changed}};
    });
}

} // namespace api_midi

void APIMethods::registerMidiMethods() {
    using json = nlohmann::json;
    using Operation = json (*)(APIMethods&, Session&, const json&, APIClient&);
    const std::pair<const char*, Operation> operations[]{
        {"midi.createClip", api_midi::createClip},       {"midi.writeNotes", api_midi::writeNotes},
        {"midi.setMuted", api_midi::setMuted},           {"midi.setController", api_midi::setController},
        {"midi.quantize", api_midi::quantize},
    };
    for (const auto& [name, operation] : operations)
        table.at(name).handler = [this, operation = operation](const json& params, APIClient& client) {
            return operation(*this, server_->session, params, client);
        };
}

} // namespace quorl::studio
