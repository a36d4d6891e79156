// The project's content as clients read it: the state object, tracks, clips, notes and the note
// outline. Every object is built afresh from the session's state at the moment of the call.

#include "studio/model/api/APIProjection.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>
#include <unordered_map>

#include "studio/model/project/Curves.h"
#include "studio/model/values/Grid.h"
#include "studio/model/project/ProjectState.h"
#include "studio/model/session/Session.h"

namespace quorl::studio {

namespace apistate {

using nlohmann::json;

// The switch has no default label, so a compiler can warn when a new stage is added. Until it gets
// its own case, such a value falls through to the last return and reads as "effect".
const char* stageText(Processor::Stage stage) {
    switch (stage) {
    case Processor::Stage::noteEffect: return "noteEffect";
    case Processor::Stage::instrument: return "instrument";
    case Processor::Stage::effect: break;
    }
    return "effect";
}

// Same shape as stageText: whatever is not matched by a returning case leaves as "none", so the
// client always gets a string.
const char* inputText(AudioInput input) {
    switch (input) {
    case AudioInput::interface: return "interface";
    case AudioInput::routed: return "routed";
    case AudioInput::none: break;
    }
    return "none";
}

// Appends to `out` and keeps what it already holds. The reserve rounds up to whole groups of
// three: 5 bytes give (5 + 2) / 3 * 4 = 8 characters. Empty input adds nothing.
void appendBase64(std::string& out, const std::vector<unsigned char>& bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes become one 24-bit number, first byte highest, which is then read as four
        // 6-bit indexes. Bytes 77, 97, 110 come out as "TWFu".
        const unsigned v = unsigned(bytes[i]) << 16 | unsigned(bytes[i + 1]) << 8 | bytes[i + 2];
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += alphabet[v & 63];
    }
    const std::size_t left = bytes.size() - i;
    if (left == 0) return;
    // With one byte left there is no bytes[i + 1], so it is read only when two remain. The missing
    // bits are zero and '=' fills the group up to four characters: the single byte 255 becomes
    // "/w==".
    const unsigned v = unsigned(bytes[i]) << 16 | (left == 2 ? unsigned(bytes[i + 1]) << 8 : 0u);
    out += alphabet[v >> 18 & 63];
    out += alphabet[v >> 12 & 63];
    out += left == 2 ? alphabet[v >> 6 & 63] : '=';
    out += '=';
}

// A position or length scaled to the window, clamped to 16 bits and truncated toward zero.
std::uint16_t scaled(double value) {
    // Written as a negated comparison so that NaN also gives 0. Both limits are tested before the
    // cast because converting a double that does not fit the integer type is undefined.
    if (!(value > 0.0)) return 0;
    if (value >= 65535.0) return 65535;
    return static_cast<std::uint16_t>(value);
}

json automationLane(const AutomationLane& lane) {
    json points = json::array();
    for (const AutomationPoint& point : lane.points)
        points.push_back({{"tick", point.tick}, {"value", point.value}, {"curve", point.curve}});
    return {{"id", lane.id}, {"parameter", lane.parameter.rawValue()}, {"points", std::move(points)}};
}

// Walks all lanes of the project on each call and keeps their order. The owner is a track's ID or
// `masterID`; an owner without lanes gets an empty array, not null.
json lanesOf(const ProjectState& state, std::string_view owner) {
    json lanes = json::array();
    for (const AutomationLane& lane : state.automation.notes())
        if (lane.trackID == owner) lanes.push_back(automationLane(lane));
    return lanes;
}

// `start` stays in the source's own ticks, while `timelineTick` adds the shift the caller worked
// out for one clip. `muted` and `slide` appear only when they apply, so a client reads a missing
// key as not muted or no bend.
json noteObject(const MidiNote& note, std::int64_t shift) {
    json object{{"id", note.id},
                {"pitch", note.pitch},
                {"velocity", note.velocity},
                {"start", note.start},
                {"length", note.length},
                {"name", Pitch::name(note.pitch)},
                {"timelineTick", note.start + shift}};
    if (note.muted) object["muted"] = true;
    if (!note.bend.empty()) {
        json slide = json::array();
        for (const PitchPoint& point : note.bend)
            slide.push_back({{"tick", point.tick}, {"semitones", point.semitones}, {"curve", point.curve}});
        object["slide"] = std::move(slide);
    }
    return object;
}

} // namespace apistate

// Answers whether a MIDI clip shares its source with another placed clip. It holds a pointer to
// the state and views of its ID texts and owns neither, so the state must outlive it and stay
// unchanged meanwhile.
struct APIProjection::SourceUse {
    const ProjectState* state = nullptr;
    // Filled for a whole state object; a single clip walks the placed clips instead.
    std::unordered_map<std::string_view, int> placed;
    bool counted = false;

    // Meant to run once per object: a second call would add to the existing counts and make clips
    // that stand alone look linked.
    void count() {
        for (const MidiClip& clip : state->midiClips.notes()) ++placed[clip.sourceID];
        counted = true;
    }
    // Whether a placed MIDI clip other than `clip` plays its source.
    bool linked(const MidiClip& clip) const {
        // Without counts, one answer costs a walk over the placed clips. Comparing IDs keeps the
        // clip from matching itself.
        if (!counted) {
            const auto& clips = state->midiClips.notes();
            return std::any_of(clips.begin(), clips.end(), [&](const MidiClip& other) {
                return other.sourceID == clip.sourceID && other.id != clip.id;
            });
        }
        // Two placed clips on one source give a count of 2, so each sees 2 - 1 = 1 and is linked;
        // a lone placed clip sees 0. A take whose source one placed clip plays sees 1 - 0 = 1 and
        // is linked too.
        const auto found = placed.find(clip.sourceID);
        if (found == placed.end()) return false;
        // A placed clip (take 0) counts itself once; a take is not among the placed clips.
        return found->second - (clip.take == 0 ? 1 : 0) > 0;
    }
};

// The match is exact and case-sensitive. Other text, the empty string included, gives nullopt and
// leaves the decision to the caller.
std::optional<APIProjection::Notes> APIProjection::notesFromRaw(std::string_view text) noexcept {
    if (text == "all") return Notes::all;
    if (text == "outline") return Notes::outline;
    if (text == "none") return Notes::none;
    return std::nullopt;
}

// Packs each chosen note into five bytes (start, length, pitch) and returns them as Base64. At
// most 256 notes are taken, so the text never exceeds 1280 bytes, or 1708 characters, however
// dense the clip is.
std::string APIProjection::outline(const NoteItems& notes, std::int64_t offset, std::int64_t window) {
    std::vector<const MidiNote*> inside;
    // Keeps notes that overlap the window, with both edges exclusive: a note ending exactly at
    // `offset` or starting exactly at `offset + window` is left out. The pointers refer into
    // `notes`, so nothing is copied.
    for (const MidiNote& note : notes)
        if (note.start + note.length > offset && note.start < offset + window) inside.push_back(&note);
    // The division rounds down, so the stride alone can let through more than 256 notes and the
    // byte limit in the loop ends the work. 600 notes give stride 2 and 300 candidates, of which
    // 256 are taken.
    const std::size_t stride = inside.size() >= 256 ? inside.size() / 256 : 1;
    // Keeps the divisions below from dividing by zero when the window is empty or negative.
    const double span = window > 0 ? static_cast<double>(window) : 1.0;
    std::vector<unsigned char> bytes;
    bytes.reserve(256 * 5);
    for (std::size_t i = 0; i < inside.size() && bytes.size() < 256 * 5; i += stride) {
        const MidiNote& note = *inside[i];
        // The window maps onto 0 to 65535. A note 480 ticks into a window of 1920 gives 0.25 *
        // 65535 = 16383.75, stored as 16383, that is the bytes 63 and 255. A note that starts
        // before the window gets 0.
        const std::uint16_t s = apistate::scaled(static_cast<double>(note.start - offset) / span * 65535.0);
        const std::uint16_t l = apistate::scaled(static_cast<double>(note.length) / span * 65535.0);
        // High byte first for both values; a client has to read them in that order.
        bytes.push_back(static_cast<unsigned char>(s >> 8));
        bytes.push_back(static_cast<unsigned char>(s & 0xFF));
        bytes.push_back(static_cast<unsigned char>(l >> 8));
        bytes.push_back(static_cast<unsigned char>(l & 0xFF));
        // Clamped before narrowing, since a pitch outside 0 to 255 would otherwise wrap round to
        // an unrelated one.
        bytes.push_back(static_cast<unsigned char>(std::clamp(note.pitch, 0, 255)));
    }
    std::string text;
    apistate::appendBase64(text, bytes);
    return text;
}

nlohmann::json APIProjection::state(const Options& options) const {
    using nlohmann::json;
    // One copy of the state (its lists are shared, not copied): every key reads the same moment.
    const ProjectState state = session_->state();
    SourceUse uses{&state, {}, false};
    // Counting once up front makes each later `linked` a hash lookup. Otherwise every MIDI clip in
    // the project would walk all the placed clips again.
    uses.count();
    const MusicalClock& clock = state.clock;

    json tempoChanges = json::array();
    for (const TempoChange& change : clock.tempoChanges()) {
        json entry{{"tick", change.tick}, {"bpm", change.tempo}};
        if (change.ramp) entry["ramp"] = true;
        tempoChanges.push_back(std::move(entry));
    }
    json tracks = json::array();
    for (const Track& track : state.tracks.notes()) tracks.push_back(trackObject(state, track, options, uses));
    json masterDevices = json::array();
    // `this->` is needed because the loop variable has the same name as the member function and
    // hides it. The qualified call to `macro` below is there for the same reason.
    for (const Processor& device : state.devicesOn(masterID)) masterDevices.push_back(this->device(device));
    json macros = json::array();
    for (const Macro& macro : state.macros.notes()) macros.push_back(APIProjection::macro(macro, *session_));
    json sources = json::array();
    // The name is the file name without its folder and last extension. The cast makes the division
    // fractional: 72000 frames are 1.5 seconds, where whole numbers would give 1.
    for (const AudioSource& source : state.sources.notes())
        sources.push_back({{"id", source.id},
                           {"name", std::filesystem::path(source.path).stem().string()},
                           {"path", source.path},
                           {"channels", source.channels},
                           {"frames", source.frameCount},
                           {"seconds", static_cast<double>(source.frameCount) / 48000.0}});
    const auto& document = session_->documentURL();
    return {{"revision", state.revision},
            {"head", session_->historyHead()},
            {"sampleRate", 48000},
            {"ticksPerQuarter", 960},
            {"tempo", clock.tempo()},
            {"tempoChanges", std::move(tempoChanges)},
            {"meter", json::array({clock.numerator(), clock.denominator()})},
            {"document", document ? json(*document) : json(nullptr)},
            {"tracks", std::move(tracks)},
            {"master",
             {{"gainDb", state.masterGainDB},
              {"devices", std::move(masterDevices)},
              {"automation", apistate::lanesOf(state, masterID)}}},
            {"macros", std::move(macros)},
            {"sources", std::move(sources)}};
}

// Works on the session's state by reference and leaves the uses uncounted, so each MIDI clip of
// this one track searches the placed clips instead of the whole project being counted first.
nlohmann::json APIProjection::track(const Track& track, const Options& options) const {
    const ProjectState& state = session_->state();
    return trackObject(state, track, options, SourceUse{&state, {}, false});
}

nlohmann::json APIProjection::clip(const Clip& clip, Notes notes) const {
    const ProjectState& state = session_->state();
    return clipObject(state, clip, notes, SourceUse{&state, {}, false});
}

// Shared by `state` and `track`. `uses` must be built on the same `state` that is passed here, or
// the clips' `linked` would describe another moment.
nlohmann::json APIProjection::trackObject(const ProjectState& state, const Track& track, const Options& options,
                                          const SourceUse& uses) const {
    using nlohmann::json;
    // A track without an entry here has a null `color`; `colorIndex` is sent either way.
    const auto& colors = session_->trackColors();
    const auto color = colors.find(track.id);
    // Starts as null and stays so for a track without a source, so the key is present in both
    // cases.
    json source = nullptr;
    if (track.source)
        source = {{"processorId", track.source->processorID},
                  {"pair", track.source->pair},
                  {"outputs", track.source->label()}};
    json sends = json::array();
    for (const Send& send : state.sendsFrom(track.id)) sends.push_back(this->send(send));
    json devices = json::array();
    for (const Processor& processor : state.devicesOn(track.id)) {
        // `stage` is added here rather than in the shared device object, so the master's devices
        // carry no stage.
        json device = this->device(processor);
        device["stage"] = apistate::stageText(processor.stage());
        devices.push_back(std::move(device));
    }
    json clips = json::array();
    for (const Clip& clip : state.clipsOn(track.id)) clips.push_back(clipObject(state, clip, options.notes, uses));

    // `muted` and `soloed` are the track's own switches. `audible` joins its mute with the state's
    // solo answer, so it can be false while `muted` is false.
    json object{{"id", track.id},
                {"name", track.name},
                {"kind", track.kind == TrackKind::bus ? "bus" : "track"},
                {"color", color != colors.end() ? json(color->second) : json(nullptr)},
                {"colorIndex", session_->trackColorIndex(track.id)},
                {"input", {{"audio", apistate::inputText(track.input.audio)}, {"notes", track.input.notes}}},
                {"gainDb", track.gainDB},
                {"pan", track.pan},
                {"muted", track.muted},
                {"soloed", track.soloed},
                {"audible", !track.muted && !state.isSoloMuted(track.id)},
                {"output", track.output ? json(*track.output) : json(nullptr)},
                {"frozen", track.frozenSource.has_value()},
                {"source", std::move(source)},
                {"sends", std::move(sends)},
                {"devices", std::move(devices)},
                {"clips", std::move(clips)}};
    // The key is left out unless asked for, which lets a client tell "not requested" from a track
    // that has no takes. Regions are grouped by lane and use the same clip object as placed clips.
    if (options.takes) {
        json takes = json::array();
        for (const int lane : state.takeLanes(track.id)) {
            json regions = json::array();
            for (const Clip& take : state.takesOn(track.id, lane))
                regions.push_back(clipObject(state, take, options.notes, uses));
            takes.push_back({{"lane", lane}, {"regions", std::move(regions)}});
        }
        object["takes"] = std::move(takes);
    }
    if (options.automation) object["automation"] = apistate::lanesOf(state, track.id);
    return object;
}

// Relies on a clip being either audio or MIDI: when `audio()` is null, `midi()` is dereferenced
// without a check. `start`, `length` and `end` are in frames for both kinds, so clients can
// compare them directly.
nlohmann::json APIProjection::clipObject(const ProjectState& state, const Clip& clip, Notes notes,
                                         const SourceUse& uses) const {
    using nlohmann::json;
    const MusicalClock& clock = state.clock;
    const AudioClip* audio = clip.audio();
    const MidiClip* midi = clip.midi();
    std::int64_t start = 0;
    std::int64_t length = 0;
    if (audio != nullptr) {
        start = audio->start;
        length = audio->length;
    } else {
        // Both ends are rounded to whole frames, so the length is their difference.
        start = clock.samplesForTicks(midi->startTicks);
        // The length can't be converted from `lengthTicks` alone, because it depends on the tempo
        // where the clip lies: 960 ticks last 24000 frames at 120 bpm but 48000 at 60.
        length = clock.samplesForTicks(midi->startTicks + midi->lengthTicks) - start;
    }
    json object{{"id", clip.id()},
                {"trackId", audio != nullptr ? audio->trackID : midi->trackID},
                {"kind", audio != nullptr ? "audio" : "midi"},
                {"start", start},
                {"length", length},
                {"end", start + length},
                {"startPosition", clock.barsBeatsLabel(clock.ticksForSamples(start))},
                {"startSeconds", static_cast<double>(start) / 48000.0}};
    if (audio != nullptr ? audio->muted : midi->muted) object["muted"] = true;

    if (audio != nullptr) {
        object["name"] = audio->name;
        object["sourceId"] = audio->sourceID;
        object["sourceOffset"] = audio->sourceOffset;
        object["sound"] = {{"gainDb", audio->sound.gainDB},
                           {"fadeIn", audio->sound.fadeIn},
                           {"fadeOut", audio->sound.fadeOut},
                           {"reversed", audio->sound.reversed},
                           {"transpose", audio->sound.transpose}};
        // The three warp keys appear together, and only for a clip with markers. `recordedTempo`
        // may still be null then, when no tempo is known for the clip.
        if (!audio->warp.empty()) {
            json warp = json::array();
            for (const WarpMarker& marker : audio->warp)
                warp.push_back({{"sourceFrame", marker.sourceFrame}, {"tick", marker.tick}});
            object["warp"] = std::move(warp);
            const auto tempo = session_->clips().recordedTempo(*audio);
            object["recordedTempo"] = tempo ? json(*tempo) : json(nullptr);
            object["stretching"] = session_->renderingClipIDs().contains(audio->id);
        }
        // Audio clips end here, so `midi` is not null in what follows.
        return object;
    }

    // The source may not be found. The keys below are still sent, with a count of 0, an empty
    // outline or empty lists, so the object keeps its shape.
    const MidiSource* source = state.midiSource(midi->sourceID);
    object["startTicks"] = midi->startTicks;
    object["lengthTicks"] = midi->lengthTicks;
    object["offsetTicks"] = midi->offsetTicks;
    object["sourceId"] = midi->sourceID;
    object["linked"] = uses.linked(*midi);
    // Counts the notes of the whole source, including those outside the part this clip plays.
    object["noteCount"] = source != nullptr ? source->notes.notes().size() : std::size_t{0};
    switch (notes) {
    case Notes::none: break;
    case Notes::outline:
        // The window is given in source ticks, from the clip's offset over its length, so only the
        // notes this clip covers are drawn.
        object["outline"] =
            source != nullptr ? outline(source->notes.notes(), midi->offsetTicks, midi->lengthTicks) : std::string();
        break;
    case Notes::all: {
        json list = json::array();
        json controllers = json::array();
        if (source != nullptr) {
            // Turns source ticks into timeline ticks. A clip at 7680 with offset 1920 has a shift
            // of 5760, so a note at 2400 lands on 8160, which is 480 ticks after the clip's start.
            const std::int64_t shift = midi->startTicks - midi->offsetTicks;
            const auto& all = source->notes.notes();
            // Reserving goes through the underlying array, as the json type has no reserve of its
            // own. `list` was made as an array, so `get_ref` does not throw.
            list.get_ref<json::array_t&>().reserve(all.size());
            // Every note of the source is sent, also those outside the clip; a client uses
            // `offsetTicks` and `lengthTicks` to tell which ones the clip covers.
            for (const MidiNote& note : all) list.push_back(apistate::noteObject(note, shift));
            for (const auto& [number, points] : source->controllers) {
                json lane = json::array();
                for (const ControllerPoint& point : points)
                    lane.push_back({{"tick", point.tick}, {"value", point.value}, {"curve", point.curve}});
                controllers.push_back(
                    {{"controller", number}, {"name", MidiController{number}.title()}, {"points", std::move(lane)}});
            }
        }
        object["notes"] = std::move(list);
        object["controllers"] = std::move(controllers);
        break;
    }
    }
    return object;
}

} // namespace quorl::studio
