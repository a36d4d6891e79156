#include "core/domain/CommandHandlers.h"
#include "core/domain/MidiChecks.h"

#include <cmath>
#include <utility>

namespace quorl::domain {

namespace {

// Index of the first note with that id, or the note count when there is none.
std::size_t findNote(const NoteItems& notes, const EntityId& id) {
    std::size_t index = 0;
    while (index < notes.size() && !(notes[index].id == id)) ++index;
    return index;
}

// The index of the note with that id, or the note count when there is none, for a source
// whose ids are unique (every command that adds a note refuses a taken id). The search starts
// where the last one on this thread ended, so a run of edits in source order (a piano-roll write
// of many notes) costs one pass over the source instead of one per note.
std::size_t findUniqueNote(const NoteItems& notes, const EntityId& id) {
    thread_local std::size_t hint = 0;
    const std::size_t count = notes.size();
    const std::size_t start = hint < count ? hint : 0;
    for (std::size_t step = 0; step < count; ++step) {
        const std::size_t index = start + step < count ? start + step : start + step - count;
        if (notes[index].id == id) {
            hint = index;
            return index;
        }
    }
    return count;
}

bool withinMagnitude(double value, double limit) { return std::isfinite(value) && std::fabs(value) <= limit; }

} // namespace

std::string validateMidiNote(const MidiSource& source, const MidiNote& note) {
    if (note.channel >= 16) return "MIDI note channel must be between 0 and 15";
    if (note.pitch > 127) return "MIDI note pitch must be between 0 and 127";
    if (note.velocity == 0 || note.velocity > 127) return "MIDI note velocity must be between 1 and 127";
    if (note.length == 0 || note.start >= source.lengthTicks || note.length > source.lengthTicks - note.start)
        return "MIDI note range is outside its source";
    for (std::size_t i = 0; i < note.bend.size(); ++i) {
        const PitchPoint& point = note.bend[i];
        if (!withinMagnitude(point.semitones, 48.0)) return "A slide goes at most 48 semitones";
        if (!withinMagnitude(point.curve, 1.0)) return "A slide's curve is out of range";
        if (i > 0 && point.tick < note.bend[i - 1].tick) return "A note's slide points must be in time order";
    }
    return {};
}

std::string validateControllerLane(const MidiSource& source, const ControllerLane& lane) {
    if (lane.controller >= 130) return "That isn't a MIDI controller";
    const std::uint16_t highest = lane.controller == kControllerPitchBend ? 16383 : 127;
    const auto& points = lane.points;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const ControllerPoint& point = points[i];
        if (point.value > highest) return "A controller value is out of range";
        if (!withinMagnitude(point.curve, 1.0)) return "A controller curve is out of range";
        if (point.tick >= source.lengthTicks) return "A controller point is outside its source";
        if (i >= 1 && point.tick < points[i - 1].tick) return "Controller points must be in time order";
        // Two points at one tick are a jump; a third would have no meaning.
        if (i >= 2 && point.tick == points[i - 2].tick) return "A tick holds at most two controller points";
    }
    return {};
}

std::string validateMidiClip(const ProjectState& state, const MidiClip& clip) {
    const Track* track = state.tracks.find(clip.trackId);
    if (!track) return "MIDI clip track does not exist";
    if (track->kind == kTrackKindBus) return "Buses hold no clips";
    const MidiSource* source = detail::findSource(state, clip.sourceId);
    if (!source) return "MIDI clip source does not exist";
    // A looped clip may run past its source's end, but its offset must lie inside it.
    if (clip.lengthTicks == 0 || clip.offsetTicks >= source->lengthTicks ||
        (clip.lengthTicks > source->lengthTicks - clip.offsetTicks && !clip.looped))
        return "MIDI clip range is invalid";
    if (clip.takeLane > 64) return "A track has at most 64 take lanes";
    return {};
}

namespace detail {

std::string handle(ProjectState& state, const AddMidiSource& command) {
    const MidiSource& source = command.source;
    if (source.lengthTicks == 0) return "MIDI source length must be positive";
    if (findSource(state, source.id)) return "MIDI source ID already exists";
    const auto& notes = source.notes.notes();
    for (std::size_t k = 0; k < notes.size(); ++k) {
        if (std::string message = validateMidiNote(source, notes[k]); !message.empty()) return message;
        if (findNote(notes, notes[k].id) < k) return "MIDI note ID already exists in source";
    }
    const auto& lanes = source.controllers;
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        if (lanes[i].points.empty()) return "A controller lane has no points";
        if (i > 0 && lanes[i].controller <= lanes[i - 1].controller)
            return "Controller lanes must be in order, one per controller";
        if (std::string message = validateControllerLane(source, lanes[i]); !message.empty()) return message;
    }
    state.midiSources.push_back(source);
    return {};
}

std::string handle(ProjectState& state, const ResizeMidiSource& command) {
    MidiSource* stored = findSource(state, command.sourceId);
    if (!stored) return "MIDI source does not exist";
    if (command.lengthTicks == 0) return "MIDI source length must be positive";
    // The copy shares the note list: resizing never changes a note, it only refuses
    // a length that would cut one.
    MidiSource resized = *stored;
    resized.lengthTicks = command.lengthTicks;
    for (const MidiNote& note : resized.notes.notes())
        if (std::string message = validateMidiNote(resized, note); !message.empty()) return message;
    for (ControllerLane& lane : resized.controllers)
        std::erase_if(lane.points, [&](const ControllerPoint& p) { return p.tick >= command.lengthTicks; });
    std::erase_if(resized.controllers, [](const ControllerLane& lane) { return lane.points.empty(); });
    for (const MidiClip& clip : std::as_const(state.midiClips)) {
        if (!(clip.sourceId == command.sourceId) || clip.looped) continue;
        if (clip.offsetTicks >= command.lengthTicks || clip.lengthTicks > command.lengthTicks - clip.offsetTicks)
            return "MIDI source is shorter than a clip that plays it";
    }
    *stored = std::move(resized);
    return {};
}

std::string handle(ProjectState& state, const AddMidiClip& command) {
    if (state.midiClips.contains(command.clip.id)) return "MIDI clip ID already exists";
    if (std::string message = validateMidiClip(state, command.clip); !message.empty()) return message;
    state.midiClips.push_back(command.clip);
    return {};
}

std::string handle(ProjectState& state, const UpdateMidiClip& command) {
    MidiClip* stored = state.midiClips.find(command.clip.id);
    if (!stored) return "MIDI clip does not exist";
    if (!(stored->sourceId == command.clip.sourceId)) return "MIDI clip source cannot be replaced";
    if (std::string message = validateMidiClip(state, command.clip); !message.empty()) return message;
    *stored = command.clip;
    return {};
}

std::string handle(ProjectState& state, const RemoveMidiClip& command) {
    auto& clips = state.midiClips;
    const std::size_t at = clips.indexOf(command.clipId);
    if (at == clips.npos) return "MIDI clip does not exist";
    clips.erase(clips.cbegin() + static_cast<std::ptrdiff_t>(at));
    return {};
}

std::string handle(ProjectState& state, const AddMidiNote& command) {
    MidiSource* source = findSource(state, command.sourceId);
    if (!source) return "MIDI source does not exist";
    const auto& notes = source->notes.notes();
    if (findNote(notes, command.note.id) < notes.size()) return "MIDI note ID already exists in source";
    if (std::string message = validateMidiNote(*source, command.note); !message.empty()) return message;
    // The edit copies a list that snapshots still share, so they keep the old notes; the
    // splice it records lets readers of those take the rest as they have it.
    source->notes.append(command.note);
    return {};
}

std::string handle(ProjectState& state, const UpdateMidiNote& command) {
    MidiSource* source = findSource(state, command.sourceId);
    if (!source) return "MIDI source does not exist";
    const std::size_t index = findUniqueNote(source->notes.notes(), command.note.id);
    if (index == source->notes.notes().size()) return "MIDI note does not exist";
    if (std::string message = validateMidiNote(*source, command.note); !message.empty()) return message;
    source->notes.replaceAt(index, command.note);
    return {};
}

std::string handle(ProjectState& state, const RemoveMidiNote& command) {
    MidiSource* source = findSource(state, command.sourceId);
    if (!source) return "MIDI source does not exist";
    const std::size_t index = findUniqueNote(source->notes.notes(), command.noteId);
    if (index == source->notes.notes().size()) return "MIDI note does not exist";
    source->notes.eraseAt(index);
    return {};
}

std::string handle(ProjectState& state, const SetMidiController& command) {
    MidiSource* source = findSource(state, command.sourceId);
    if (!source) return "MIDI source does not exist";
    if (std::string message = validateControllerLane(*source, command.lane); !message.empty()) return message;
    auto& lanes = source->controllers;
    const std::uint16_t number = command.lane.controller;
    std::erase_if(lanes, [&](const ControllerLane& lane) { return lane.controller == number; });
    if (!command.lane.points.empty()) {
        auto at = lanes.begin();
        while (at != lanes.end() && at->controller < number) ++at;
        lanes.insert(at, command.lane);
    }
    return {};
}

} // namespace detail

} // namespace quorl::domain
