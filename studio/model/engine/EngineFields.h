#pragma once

// Internal to the bridge: the rows of the engine's field tables read from a view record into
// the studio's entity. Members the tables mark as made by hand are the caller's.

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
// The part of a clip every record has; its source's length and name are the caller's.
inline void read(const quorl_region_view& in, AudioClip& out) { QUORL_READ_FIELDS(QUORL_REGION_FIELDS) }
inline void read(const quorl_region_view& in, ClipSound& out) { QUORL_READ_FIELDS(QUORL_CLIP_SOUND_FIELDS) }
// The values from offset 128 on, for a record that has them.
inline void readLater(const quorl_region_view& in, AudioClip& out) {
    read(in, out.sound);
    QUORL_READ_FIELDS(QUORL_REGION_MORE_FIELDS)
}

} // namespace quorl::studio::fields
