#pragma once

// Internal to the bridge: the rows of the engine's field tables read from a view record into
// the studio's entity. Members the tables mark as made by hand are the caller's.

#include <algorithm>
#include <string_view>
#include <type_traits>

#include "quorl/quorl.h"
#include "studio/model/engine/Engine.h"
#include "studio/model/project/ProjectState.h"

namespace quorl::studio::fields {

template <typename Studio, typename C>
Studio read(const C& value) {
    if constexpr (std::is_same_v<C, quorl_string_view>)
        return fromText<Studio>(Engine::decode(value));
    else
        return fromNumber<Studio>(value);
}

#define QUORL_READ_FIELD(ctype, cname, dtype, dname, stype, sname, ...) \
    out.sname = ::quorl::studio::fields::read<stype>(in.cname);
// Every value row of a table from `in` into `out`.
#define QUORL_READ_FIELDS(list) list(QUORL_READ_FIELD, QUORL_NO_ROW, QUORL_NO_ROW, QUORL_NO_ROW)

inline void read(const quorl_track_view& in, Track& out) { QUORL_READ_FIELDS(QUORL_TRACK_FIELDS) }
inline void read(const quorl_midi_note_view& in, MidiNote& out) { QUORL_READ_FIELDS(QUORL_MIDI_NOTE_FIELDS) }
inline void read(const quorl_midi_clip_view& in, MidiClip& out) { QUORL_READ_FIELDS(QUORL_MIDI_CLIP_FIELDS) }
inline void read(const quorl_send_view& in, Send& out) { QUORL_READ_FIELDS(QUORL_SEND_FIELDS) }
inline void read(const quorl_pitch_edit& in, PitchEdit& out) { QUORL_READ_FIELDS(QUORL_PITCH_EDIT_FIELDS) }
inline void read(const quorl_source_view& in, AudioSource& out) { QUORL_READ_FIELDS(QUORL_SOURCE_FIELDS) }
inline void read(const quorl_tempo_change& in, TempoChange& out) { QUORL_READ_FIELDS(QUORL_TEMPO_CHANGE_FIELDS) }
inline void read(const quorl_macro_view& in, Macro& out) { QUORL_READ_FIELDS(QUORL_MACRO_FIELDS) }
inline void read(const quorl_macro_target_view& in, Macro::Target& out) {
    QUORL_READ_FIELDS(QUORL_MACRO_TARGET_FIELDS)
}
// A device's own values; its parameter and the values of its kind are the caller's.
inline void read(const quorl_processor_view& in, Processor& out) { QUORL_READ_FIELDS(QUORL_PROCESSOR_VIEW_FIELDS) }
// A source's id and length; its notes and controllers are the caller's.
inline void read(const quorl_midi_source_view& in, MidiSource& out) { QUORL_READ_FIELDS(QUORL_MIDI_SOURCE_FIELDS) }
// A lane's id and track; what it automates and its points are the caller's.
inline void read(const quorl_automation_lane_view& in, AutomationLane& out) {
    QUORL_READ_FIELDS(QUORL_AUTOMATION_LANE_VIEW_FIELDS)
}
inline void read(const quorl_pitch_point& in, PitchPoint& out) { QUORL_READ_FIELDS(QUORL_PITCH_POINT_FIELDS) }
inline void read(const quorl_automation_point& in, AutomationPoint& out) {
    QUORL_READ_FIELDS(QUORL_AUTOMATION_POINT_FIELDS)
}
inline void read(const quorl_controller_point& in, ControllerPoint& out) {
    QUORL_READ_FIELDS(QUORL_CONTROLLER_POINT_FIELDS)
}
inline void read(const quorl_warp_marker& in, WarpMarker& out) { QUORL_READ_FIELDS(QUORL_WARP_MARKER_FIELDS) }
inline void read(const quorl_metadata_picture_view& in, SongMetadata::Picture& out) {
    QUORL_READ_FIELDS(QUORL_METADATA_PICTURE_FIELDS)
}

// True when reading `in` gives `value`. Plain ASCII text compares in place, without the
// copy a read makes; any other text is decoded first, as a read would.
template <typename Studio, typename C>
bool holds(const C& in, const Studio& value) {
    if constexpr (std::is_same_v<C, quorl_string_view> && std::is_same_v<Studio, std::string>) {
        const std::string_view bytes =
            in.data == nullptr ? std::string_view() : std::string_view(in.data, static_cast<std::size_t>(in.length));
        if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            return bytes == value;
    }
    return read<Studio>(in) == value;
}

#define QUORL_HOLDS_FIELD(ctype, cname, dtype, dname, stype, sname, ...) \
    &&::quorl::studio::fields::holds<stype>(in.cname, out.sname)
// Whether every value row of a table reads from `in` as `out` holds it.
#define QUORL_HOLDS_FIELDS(list) (true list(QUORL_HOLDS_FIELD, QUORL_NO_ROW, QUORL_NO_ROW, QUORL_NO_ROW))

// A note's own values; its bend is the caller's.
inline bool holds(const quorl_midi_note_view& in, const MidiNote& out) {
    return QUORL_HOLDS_FIELDS(QUORL_MIDI_NOTE_FIELDS);
}
inline bool holds(const quorl_pitch_point& in, const PitchPoint& out) {
    return QUORL_HOLDS_FIELDS(QUORL_PITCH_POINT_FIELDS);
}

// The base tempo and meter of the engine's clock, as the studio's clock is made from them.
struct ClockValues {
    QUORL_STUDIO_MEMBERS(QUORL_MUSICAL_CLOCK_FIELDS)
};
inline void read(const quorl_musical_clock_view& in, ClockValues& out) {
    QUORL_READ_FIELDS(QUORL_MUSICAL_CLOCK_FIELDS)
}

// The studio's entity of one record.
template <typename Studio, typename Record>
Studio readEntity(const Record& in) {
    Studio out;
    read(in, out);
    return out;
}
// The part of a clip every record has; its source's length and name are the caller's.
inline void read(const quorl_region_view& in, AudioClip& out) { QUORL_READ_FIELDS(QUORL_REGION_FIELDS) }
inline void read(const quorl_region_view& in, ClipSound& out) { QUORL_READ_FIELDS(QUORL_CLIP_SOUND_FIELDS) }
// The values from offset 128 on, for a record that has them.
inline void readLater(const quorl_region_view& in, AudioClip& out) {
    read(in, out.sound);
    QUORL_READ_FIELDS(QUORL_REGION_MORE_FIELDS)
}

} // namespace quorl::studio::fields
