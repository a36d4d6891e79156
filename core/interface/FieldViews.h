#pragma once

// Internal to the C interface: the model's entities cross into the view records row by row,
// from the field tables the records are declared from (quorl/quorl_fields.h). Members the
// tables mark as made by hand (joins, optional parts, packed values) are left as they are.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/domain/ProjectState.h"
#include "core/interface/ViewSupport.h"
#include "core/interface/include/quorl/quorl.h"

namespace quorl::interface::fields {

using domain::EntityId;

inline quorl_string_view cross(const EntityId& id) noexcept { return detail::view(id.value()); }
inline quorl_string_view cross(const std::string& text) noexcept { return detail::view(text); }
inline quorl_string_view cross(const std::optional<EntityId>& id) noexcept {
    return id ? cross(*id) : quorl_string_view{nullptr, 0};
}
inline std::uint8_t cross(bool value) noexcept { return value ? 1 : 0; }
template <typename Number>
    requires std::is_arithmetic_v<Number>
Number cross(Number value) noexcept {
    return value;
}

template <typename Item>
std::uint64_t count(const std::vector<Item>& items) noexcept {
    return items.size();
}
template <typename Item, typename Storage>
std::uint64_t count(const foundation::SharedVector<Item, Storage>& items) noexcept {
    return items.notes().size();
}

// Every row names the model's member with its type; a member whose type moved fails here.
#define QUORL_CHECK_FIELD(ctype, cname, dtype, dname, ...) \
    static_assert(std::is_same_v<decltype(Entity::dname), dtype>, "the model's " #dname " is not a " #dtype);
#define QUORL_CHECK_ENGINE(ctype, cname, dtype, dname, ...) QUORL_CHECK_FIELD(ctype, cname, dtype, dname)
#define QUORL_FILL_FIELD(ctype, cname, dtype, dname, ...) out.cname = cross(in.dname);
#define QUORL_FILL_ENGINE(ctype, cname, dtype, dname, ...) out.cname = cross(in.dname);
#define QUORL_FILL_LIST(cname, dname, ...) out.cname = count(in.dname);
// Numbers and flags only: the record keeps texts of its own.
#define QUORL_FILL_NUMBER(ctype, cname, dtype, dname, ...) \
    if constexpr (!std::is_same_v<ctype, quorl_string_view>) out.cname = cross(in.dname);
#define QUORL_FILL(list) list(QUORL_FILL_FIELD, QUORL_FILL_ENGINE, QUORL_FILL_LIST, QUORL_NO_ROW)
#define QUORL_FILL_NUMBERS(list) list(QUORL_FILL_NUMBER, QUORL_FILL_NUMBER, QUORL_FILL_LIST, QUORL_NO_ROW)
#define QUORL_CHECK(list) list(QUORL_CHECK_FIELD, QUORL_CHECK_ENGINE, QUORL_NO_ROW, QUORL_NO_ROW)

// fill(entity, record) for each table whose record an entity fills by itself.
#define QUORL_FILL_FUNCTION(Model, Record, list)                             \
    inline void fill(const domain::Model& in, Record& out) noexcept {        \
        using Entity = domain::Model;                                        \
        QUORL_CHECK(list)                                                    \
        QUORL_FILL(list)                                                     \
    }
QUORL_FILL_FUNCTION(Track, quorl_track_view, QUORL_TRACK_FIELDS)
QUORL_FILL_FUNCTION(MidiNote, quorl_midi_note_view, QUORL_MIDI_NOTE_FIELDS)
QUORL_FILL_FUNCTION(MidiClip, quorl_midi_clip_view, QUORL_MIDI_CLIP_FIELDS)
QUORL_FILL_FUNCTION(Send, quorl_send_view, QUORL_SEND_FIELDS)
QUORL_FILL_FUNCTION(AudioAsset, quorl_source_view, QUORL_SOURCE_FIELDS)
QUORL_FILL_FUNCTION(MusicalClock, quorl_musical_clock_view, QUORL_MUSICAL_CLOCK_FIELDS)
QUORL_FILL_FUNCTION(Macro, quorl_macro_view, QUORL_MACRO_FIELDS)
QUORL_FILL_FUNCTION(MacroTarget, quorl_macro_target_view, QUORL_MACRO_TARGET_FIELDS)
QUORL_FILL_FUNCTION(ProcessorParameter, quorl_parameter_view, QUORL_PARAMETER_FIELDS)
QUORL_FILL_FUNCTION(MidiSource, quorl_midi_source_view, QUORL_MIDI_SOURCE_FIELDS)
QUORL_FILL_FUNCTION(MetadataPicture, quorl_metadata_picture_view, QUORL_METADATA_PICTURE_FIELDS)
QUORL_FILL_FUNCTION(ProcessorInstance, quorl_processor_view, QUORL_PROCESSOR_VIEW_FIELDS)
QUORL_FILL_FUNCTION(AutomationLane, quorl_automation_lane_view, QUORL_AUTOMATION_LANE_VIEW_FIELDS)

// For each record without a size field, also view(entity): the entity's record, every other
// byte zero.
#define QUORL_VIEW_FUNCTION(Model, Record, list)                  \
    QUORL_FILL_FUNCTION(Model, Record, list)                      \
    inline Record view(const domain::Model& in) noexcept {       \
        Record out;                                               \
        std::memset(&out, 0, sizeof out); /* padding too */       \
        fill(in, out);                                            \
        return out;                                               \
    }
QUORL_VIEW_FUNCTION(PitchEdit, quorl_pitch_edit, QUORL_PITCH_EDIT_FIELDS)
QUORL_VIEW_FUNCTION(PitchPoint, quorl_pitch_point, QUORL_PITCH_POINT_FIELDS)
QUORL_VIEW_FUNCTION(AutomationPoint, quorl_automation_point, QUORL_AUTOMATION_POINT_FIELDS)
QUORL_VIEW_FUNCTION(ControllerPoint, quorl_controller_point, QUORL_CONTROLLER_POINT_FIELDS)
QUORL_VIEW_FUNCTION(TempoChange, quorl_tempo_change, QUORL_TEMPO_CHANGE_FIELDS)
QUORL_VIEW_FUNCTION(WarpMarker, quorl_warp_marker, QUORL_WARP_MARKER_FIELDS)
#undef QUORL_VIEW_FUNCTION
#undef QUORL_FILL_FUNCTION

// The clip's own numbers and flags and its list counts; its texts, its track's place and its
// source's length are the caller's.
inline void fillNumbers(const domain::AudioRegion& in, quorl_region_view& out) noexcept {
    using Entity = domain::AudioRegion;
    QUORL_CHECK(QUORL_REGION_FIELDS)
    QUORL_CHECK(QUORL_CLIP_SOUND_FIELDS)
    QUORL_CHECK(QUORL_REGION_MORE_FIELDS)
    QUORL_FILL_NUMBERS(QUORL_REGION_FIELDS)
    QUORL_FILL_NUMBERS(QUORL_REGION_WARP_FIELDS)
    QUORL_FILL_NUMBERS(QUORL_CLIP_SOUND_FIELDS)
    QUORL_FILL_NUMBERS(QUORL_REGION_MORE_FIELDS)
}

} // namespace quorl::interface::fields
