#ifndef QUORL_QUORL_FIELDS_H
#define QUORL_QUORL_FIELDS_H

/*
 * The field tables of the snapshot views: one list per record, one row per member, in the
 * record's order. `quorl.h` declares the view records from them, so a row's place, C type
 * and name are the binary contract; the engine fills the records and the studio reads them
 * from the same rows. Included by `quorl.h`; a C program needs nothing else from here.
 * A record grows only at its end (a reader checks `size` first); no row moves or changes.
 * A list is called with four row macros, each taking the row's columns:
 *
 *   F(c type, c name, engine type, engine name, studio type, studio name, text key, default)
 *       a value every shape holds. The default is the C value a fresh entity crosses as;
 *       "" for a text, which crosses as no text.
 *   E(c type, c name, engine type, engine name, text key, default)
 *       a value of the engine's model that the studio keeps in no member of its own: it
 *       leaves it, or makes a value of its own from it by hand.
 *   L(c name, engine name, studio type, studio name, text key)
 *       the uint64_t count of a nested list; its items cross through their own accessor.
 *   V(c type, c name)
 *       a member made by hand on both sides: a join with another entity, a record's optional
 *       part, a packed value.
 *
 * The engine and studio columns name C++ types and members; C reads only the first two.
 */

/* Offsets are those of the members in `quorl_track_view`. */
#define QUORL_TRACK_FIELDS(F, E, L, V)                                                                     \
    F(quorl_string_view, id, EntityId, id, std::string, id, "id", "")                  /* 8 */           \
    F(quorl_string_view, name, std::string, name, std::string, name, "name", "")       /* 24 */          \
    F(double, gain_db, double, gainDB, double, gainDB, "gainDB", 0.0)                  /* 40 */          \
    F(uint8_t, muted, bool, muted, bool, muted, "muted", 0)                            /* 48 */          \
    F(double, pan, double, pan, double, pan, "pan", 0.0)                               /* 56: -1 .. 1 */ \
    F(uint8_t, soloed, bool, soloed, bool, soloed, "soloed", 0)                        /* 64 */          \
    /* 68: 3 bus, 1 every other track */                                                                 \
    F(uint32_t, kind, std::uint8_t, kind, TrackKind, kind, "kind", 1)                                    \
    /* 72: the track or bus fed; none for the master */                                                  \
    F(quorl_string_view, output, std::optional<EntityId>, output, std::optional<std::string>, output,    \
      "output", "")                                                                                      \
    V(quorl_string_view, source_processor_id) /* 88: instrument whose extra outputs a bus plays */       \
    V(uint32_t, source_pair)                  /* 104: that output pair 1 .. 15; 0 none */                \
    V(quorl_string_view, frozen_source)       /* 112: asset of the frozen render; none when not frozen */ \
    V(uint64_t, frozen_offset)                /* 128: frames into the frozen render */                   \
    /* 136: low byte audio input (0 none, 1 interface, 2 routed); high byte 1 when it takes notes */     \
    V(uint16_t, input)

/* `quorl_midi_note_view`; ticks are relative to the source. */
#define QUORL_MIDI_NOTE_FIELDS(F, E, L, V)                                                                 \
    F(quorl_string_view, id, EntityId, id, std::string, id, "id", "")                      /* 8 */       \
    E(uint8_t, channel, std::uint8_t, channel, "channel", 0)                               /* 24 */      \
    F(uint8_t, pitch, std::uint8_t, pitch, int, pitch, "pitch", 60)                        /* 25 */      \
    F(uint8_t, velocity, std::uint8_t, velocity, int, velocity, "velocity", 100)           /* 26 */      \
    F(uint64_t, start_tick, std::uint64_t, start, std::int64_t, start, "start", 0)         /* 32 */      \
    F(uint64_t, length_ticks, std::uint64_t, length, std::int64_t, length, "length", 0)    /* 40 */      \
    L(bend_count, bend, std::vector<PitchPoint>, bend, "bend")                             /* 48 */      \
    F(uint8_t, muted, bool, muted, bool, muted, "muted", 0)                                /* 56 */

/* `quorl_pitch_edit`, which has no size field. Frames are source frames at 48000 per second. */
#define QUORL_PITCH_EDIT_FIELDS(F, E, L, V)                                                                \
    F(uint64_t, start, std::uint64_t, start, std::int64_t, start, "start", 0) /* 0: first frame of the note */ \
    F(uint64_t, end, std::uint64_t, end, std::int64_t, end, "end", 0)         /* 8: frame after its last */ \
    /* 16: the sung pitch as a note number (69 = 440 Hz) */                                              \
    F(double, centre, double, centre, double, centre, "centre", 60.0)                                    \
    F(double, shift, double, shift, double, shift, "shift", 0.0)                /* 24: semitones, -24 .. 24 */ \
    /* 32: 0 .. 1 of the slow drift removed */                                                           \
    F(double, straighten, double, straighten, double, straighten, "straighten", 0.0)                     \
    F(double, vibrato, double, vibrato, double, vibrato, "vibrato", 1.0)  /* 40: 0 .. 2, factor on the vibrato */ \
    /* 48: frames of glide into the note */                                                              \
    F(uint64_t, transition, std::uint64_t, transition, std::int64_t, transition, "transition", 0)

/* `quorl_midi_clip_view`: MIDI clips and takes together. */
#define QUORL_MIDI_CLIP_FIELDS(F, E, L, V)                                                                 \
    F(quorl_string_view, id, EntityId, id, std::string, id, "id", "")                          /* 8 */   \
    F(quorl_string_view, track_id, EntityId, trackId, std::string, trackID, "trackID", "")     /* 24 */  \
    F(quorl_string_view, source_id, EntityId, sourceId, std::string, sourceID, "sourceID", "") /* 40 */  \
    F(uint64_t, start_ticks, std::uint64_t, startTicks, std::int64_t, startTicks, "startTicks", 0) /* 56 */ \
    F(uint64_t, offset_ticks, std::uint64_t, offsetTicks, std::int64_t, offsetTicks, "offsetTicks", 0)   \
    F(uint64_t, length_ticks, std::uint64_t, lengthTicks, std::int64_t, lengthTicks, "lengthTicks", 0)   \
    E(uint8_t, flag, bool, looped, "looped", 0) /* 80: the clip's one-byte flag as the model keeps it */ \
    F(uint32_t, take, std::uint32_t, takeLane, int, take, "take", 0) /* 84: take lane; 0 the main lane */ \
    F(uint8_t, muted, bool, muted, bool, muted, "muted", 0)                                    /* 88 */

/* `quorl_send_view`. */
#define QUORL_SEND_FIELDS(F, E, L, V)                                                                      \
    F(quorl_string_view, id, EntityId, id, std::string, id, "id", "")                          /* 8 */   \
    /* 24: the sending track */                                                                          \
    F(quorl_string_view, track_id, EntityId, trackId, std::string, trackID, "trackID", "")               \
    /* 40: the receiving track or bus */                                                                 \
    F(quorl_string_view, bus_id, EntityId, busId, std::string, busID, "busID", "")                       \
    F(double, gain_db, double, gainDB, double, gainDB, "gainDB", 0.0)                          /* 56 */  \
    F(uint8_t, pre_fader, bool, preFader, bool, preFader, "preFader", 0)                       /* 64 */

/* `quorl_region_view` up to its take lane: the part every record has. */
#define QUORL_REGION_FIELDS(F, E, L, V)                                                                    \
    F(quorl_string_view, id, EntityId, id, std::string, id, "id", "")                        /* 8 */     \
    V(quorl_string_view, source_path)                                                        /* 24 */    \
    V(uint32_t, track_index)               /* 40: place of its track in the track list */                \
    F(uint64_t, start, std::uint64_t, start, std::int64_t, start, "start", 0) /* 48: timeline frame */   \
    F(uint64_t, source_offset, std::uint64_t, sourceOffset, std::int64_t, sourceOffset, "sourceOffset", 0) \
    F(uint64_t, length, std::uint64_t, length, std::int64_t, length, "length", 0)            /* 64 */    \
    V(uint64_t, source_frames)             /* 72: frames of its source */                                \
    E(uint8_t, looped, bool, looped, "looped", 0)                                            /* 80 */    \
    F(quorl_string_view, source_id, EntityId, assetId, std::string, sourceID, "sourceID", "") /* 88 */   \
    F(quorl_string_view, track_id, EntityId, trackId, std::string, trackID, "trackID", "")   /* 104 */   \
    F(uint32_t, take_lane, std::uint32_t, takeLane, int, take, "take", 0) /* 120: 0 the main lane */

/* `quorl_region_view` from offset 128: the clip's sound, between its warp and its mute. */
#define QUORL_REGION_WARP_FIELDS(F, E, L, V) \
    L(warp_count, warpMarkers, std::vector<WarpMarker>, warp, "warp") /* 128 */

#define QUORL_CLIP_SOUND_FIELDS(F, E, L, V)                                                                \
    F(double, gain_db, double, gainDB, double, gainDB, "gainDB", 0.0)                          /* 136 */ \
    F(uint64_t, fade_in, std::uint64_t, fadeIn, std::int64_t, fadeIn, "fadeIn", 0)  /* 144: frames */    \
    F(uint64_t, fade_out, std::uint64_t, fadeOut, std::int64_t, fadeOut, "fadeOut", 0) /* 152: frames */ \
    F(uint8_t, reversed, bool, reversed, bool, reversed, "reversed", 0)                        /* 160 */ \
    F(double, transpose, double, transpose, double, transpose, "transpose", 0.0) /* 168: semitones */    \
    /* 176: 0 balanced, 1 beats, 2 tonal */                                                              \
    F(uint8_t, stretch_mode, std::uint8_t, stretchMode, StretchMode, stretchMode, "stretchMode", 0)      \
    F(uint8_t, keep_formants, bool, keepFormants, bool, keepFormants, "keepFormants", 0)       /* 177 */

#define QUORL_REGION_MORE_FIELDS(F, E, L, V)                                                               \
    F(uint8_t, muted, bool, muted, bool, muted, "muted", 0)                                    /* 178 */ \
    L(pitch_edit_count, pitchEdits, std::vector<PitchEdit>, pitchEdits, "pitchEdits")          /* 184 */

/* `quorl_source_view`: one audio asset. */
#define QUORL_SOURCE_FIELDS(F, E, L, V)                                                                    \
    F(quorl_string_view, id, EntityId, id, std::string, id, "id", "")                          /* 8 */   \
    /* 24: the file imported from or recorded to */                                                      \
    F(quorl_string_view, path, std::string, path, std::string, path, "path", "")                         \
    F(uint64_t, channels, std::uint32_t, channels, int, channels, "channels", 2)               /* 40 */  \
    F(uint64_t, frame_count, std::uint64_t, frameCount, std::int64_t, frameCount, "frameCount", 0) /* 48 */

/* `quorl_musical_clock_view`: the base tempo and the meter. */
#define QUORL_MUSICAL_CLOCK_FIELDS(F, E, L, V)                                                             \
    F(double, tempo_bpm, double, tempo, double, tempo, "tempo", 120.0)                         /* 8 */   \
    F(uint16_t, numerator, std::uint16_t, numerator, int, numerator, "numerator", 4)           /* 16 */  \
    F(uint16_t, denominator, std::uint16_t, denominator, int, denominator, "denominator", 4)   /* 18 */

/* `quorl_tempo_change`, which has no size field. */
#define QUORL_TEMPO_CHANGE_FIELDS(F, E, L, V)                                                              \
    F(uint64_t, tick, std::uint64_t, tick, std::int64_t, tick, "tick", 0)                      /* 0 */   \
    F(double, tempo_bpm, double, tempo, double, tempo, "tempo", 120.0)                         /* 8 */   \
    F(uint8_t, ramp, bool, ramp, bool, ramp, "ramp", 0)                                        /* 16 */

/* `quorl_macro_view`. */
#define QUORL_MACRO_FIELDS(F, E, L, V)                                                                     \
    F(quorl_string_view, id, EntityId, id, std::string, id, "id", "")                          /* 8 */   \
    F(quorl_string_view, name, std::string, name, std::string, name, "name", "")               /* 24 */  \
    F(double, value, double, value, double, value, "value", 0.0)                               /* 40: 0 .. 1 */ \
    L(target_count, targets, std::vector<Target>, targets, "targets")                          /* 48 */

/* `quorl_macro_target_view`. */
#define QUORL_MACRO_TARGET_FIELDS(F, E, L, V)                                                              \
    /* 8 */                                                                                              \
    F(quorl_string_view, processor_id, EntityId, processorId, std::string, processorID, "processorID", "") \
    F(quorl_string_view, key, std::string, key, std::string, key, "key", "") /* 24: the parameter's key */ \
    F(double, minimum, double, minimum, double, minimum, "minimum", 0.0)                       /* 40 */  \
    F(double, maximum, double, maximum, double, maximum, "maximum", 1.0)                       /* 48 */

/* `quorl_processor_view` up to its parameters: one device, over all tracks in the project's
 * device order. */
#define QUORL_PROCESSOR_FIELDS(F, E, L, V)                                                                 \
    F(quorl_string_view, id, EntityId, id, std::string, id, "id", "")                          /* 8 */   \
    F(quorl_string_view, track_id, EntityId, trackId, std::string, trackID, "trackID", "")     /* 24 */  \
    F(quorl_string_view, name, std::string, name, std::string, name, "name", "")               /* 40 */  \
    V(uint32_t, kind)                       /* 56: 2 hosted plug-in, 3 sampler, 1 built-in trim */       \
    F(uint8_t, bypassed, bool, bypassed, bool, bypassed, "bypassed", 0)                        /* 60 */

/* `quorl_processor_view` from offset 64. */
#define QUORL_PROCESSOR_MORE_FIELDS(F, E, L, V)                                                            \
    V(uint64_t, parameter_count)                                                               /* 64 */  \
    E(quorl_string_view, plugin, std::string, plugin, "plugin", "") /* 72: device identifier of a plug-in */ \
    V(quorl_string_view, state)                 /* 88: plug-in state or sampler patch text */            \
    V(quorl_string_view, first_sidechain_track_id)                                             /* 104 */ \
    L(sidechain_count, sidechains, std::vector<KeySource>, sidechains, "sidechains")           /* 120 */

/* The whole of `quorl_processor_view`. */
#define QUORL_PROCESSOR_VIEW_FIELDS(F, E, L, V) QUORL_PROCESSOR_FIELDS(F, E, L, V) QUORL_PROCESSOR_MORE_FIELDS(F, E, L, V)

/* `quorl_parameter_view`: a stored parameter value of a built-in device. */
#define QUORL_PARAMETER_FIELDS(F, E, L, V)                                                                 \
    E(quorl_string_view, id, EntityId, id, "id", "")                                           /* 8 */   \
    V(quorl_string_view, processor_id)                                                         /* 24 */  \
    E(quorl_string_view, key, std::string, key, "key", "")                                     /* 40 */  \
    V(quorl_string_view, title)                                                  /* 56: "Gain" */        \
    V(quorl_string_view, units)                                                  /* 72: "dB" */          \
    E(double, value, double, value, "value", 0.0)                                              /* 88 */  \
    V(double, minimum)                                                           /* 96: -24 */           \
    V(double, maximum)                                                           /* 104: 24 */           \
    V(uint64_t, steps)                                                           /* 112: 0, continuous */ \
    V(uint8_t, flags[3])                                                         /* 120: each 1 */

/* `quorl_midi_source_view`. */
#define QUORL_MIDI_SOURCE_FIELDS(F, E, L, V)                                                               \
    F(quorl_string_view, id, EntityId, id, std::string, id, "id", "")                          /* 8 */   \
    F(uint64_t, length_ticks, std::uint64_t, lengthTicks, std::int64_t, lengthTicks, "lengthTicks", 0)   \
    L(note_count, notes, NoteList, notes, "notes") /* 32: 0 when the source has no note list */

/* `quorl_pitch_point`, `quorl_automation_point` and `quorl_controller_point`, which have no
 * size field. A pitch point's tick is from its note's start. */
#define QUORL_PITCH_POINT_FIELDS(F, E, L, V)                                                               \
    F(uint64_t, tick, std::uint64_t, tick, std::int64_t, tick, "tick", 0)                      /* 0 */   \
    F(double, semitones, double, semitones, double, semitones, "semitones", 0.0)               /* 8 */   \
    F(double, curve, double, curve, double, curve, "curve", 0.0)                               /* 16 */

#define QUORL_AUTOMATION_POINT_FIELDS(F, E, L, V)                                                          \
    F(uint64_t, tick, std::uint64_t, tick, std::int64_t, tick, "tick", 0)                      /* 0 */   \
    F(double, value, double, value, double, value, "value", 0.0)                               /* 8 */   \
    F(double, curve, double, curve, double, curve, "curve", 0.0)                               /* 16 */

#define QUORL_CONTROLLER_POINT_FIELDS(F, E, L, V)                                                          \
    F(uint64_t, tick, std::uint64_t, tick, std::int64_t, tick, "tick", 0)                      /* 0 */   \
    F(uint16_t, value, std::uint16_t, value, int, value, "value", 0)                           /* 8 */   \
    F(double, curve, double, curve, double, curve, "curve", 0.0)                               /* 16 */

/* `quorl_automation_lane_view` up to its kind. */
#define QUORL_AUTOMATION_LANE_FIELDS(F, E, L, V)                                                           \
    F(quorl_string_view, id, EntityId, id, std::string, id, "id", "")                          /* 8 */   \
    F(quorl_string_view, track_id, EntityId, trackId, std::string, trackID, "trackID", "")     /* 24 */  \
    /* 40: 1 gain, 2 pan, 3 device parameter, 4 send level, 5 master gain, 6 macro */                    \
    E(uint32_t, kind, std::uint8_t, kind, "kind", 1)

/* `quorl_automation_lane_view` from offset 48: the points and what the kind automates. */
#define QUORL_AUTOMATION_LANE_MORE_FIELDS(F, E, L, V)                                                      \
    L(point_count, points, std::vector<AutomationPoint>, points, "points")                     /* 48 */  \
    E(quorl_string_view, processor_id, std::optional<EntityId>, processorId, "processorID", "") /* 56: kind 3 */ \
    E(quorl_string_view, key, std::string, key, "key", "")                     /* 72: kind 3, else as stored */ \
    E(quorl_string_view, send_id, std::optional<EntityId>, sendId, "sendID", "")               /* 88: kind 4 */ \
    E(quorl_string_view, macro_id, std::optional<EntityId>, macroId, "macroID", "")            /* 104: kind 6 */

/* The whole of `quorl_automation_lane_view`. */
#define QUORL_AUTOMATION_LANE_VIEW_FIELDS(F, E, L, V) \
    QUORL_AUTOMATION_LANE_FIELDS(F, E, L, V) QUORL_AUTOMATION_LANE_MORE_FIELDS(F, E, L, V)

/* `quorl_metadata_picture_view`. */
#define QUORL_METADATA_PICTURE_FIELDS(F, E, L, V)                                                          \
    F(quorl_string_view, path, std::string, path, std::string, path, "path", "")               /* 8 */   \
    F(quorl_string_view, mime, std::string, mime, std::string, mimeType, "mimeType", "")       /* 24 */  \
    /* 40: 0 .. 20 as in ID3v2 attached pictures */                                                      \
    F(uint8_t, type, std::uint8_t, type, int, type, "type", 3)                                           \
    F(quorl_string_view, description, std::string, description, std::string, description, "description", "")

/* `quorl_warp_marker`, which has no size field. */
#define QUORL_WARP_MARKER_FIELDS(F, E, L, V)                                                               \
    F(uint64_t, source_frame, std::uint64_t, sourceFrame, std::int64_t, sourceFrame, "sourceFrame", 0)   \
    F(double, tick, double, tick, double, tick, "tick", 0.0) /* 8: from the clip's origin (start - source offset) */

/*
 * The edit calls that set one value of one track, each one transaction of one command:
 *   X(call, c type, c name, command, studio method, studio type, studio name, check, message, grant,
 *     label, studio rule)
 * The studio name is also the member of the engine's track and of its command. The check is
 * what the value must be before anything is looked up: `finite` (a finite number), `flag` (0
 * or 1) or `text` (a non-empty text); a call refused by it answers status 1 with the message.
 * The grant a client needs: `parameters` (the track's parameters) or `structure` (the
 * project's structure). The label names the edit in the history, for one command or several.
 * The studio method is also the studio's verb, and the studio rule the member of its tracks
 * that the verb asks before its step (`anyValue` for none).
 */
/* Rows whose commands the command list places by name. */
#define QUORL_TRACK_EDITS_PLACED(X)                                                                       \
    X(quorl_project_set_track_gain, double, gain_db, SetTrackGain, setGain, double, gainDB, finite,      \
      "Valid project, track, gain, and idempotency key are required", parameters, "Volume", faderGain)   \
    X(quorl_project_set_track_mute, uint32_t, muted, SetTrackMute, setMute, bool, muted, flag,           \
      "Valid project, track, mute value, and idempotency key are required", parameters, "Mute", anyValue) \
    X(quorl_project_set_track_pan, double, pan, SetTrackPan, setPan, double, pan, finite,                \
      "Valid project, track, pan, and key are required", parameters, "Pan", knobPan)                     \
    X(quorl_project_set_track_solo, uint32_t, soloed, SetTrackSolo, setSolo, bool, soloed, flag,         \
      "Valid project, track, solo value, and key are required", parameters, "Solo", anyValue)            \
    X(quorl_project_rename_track, const char*, name, RenameTrack, renameTrack, std::string_view, name,   \
      text, "Project, track, name, and key are required", structure, "Rename Track", trimmedName)

/* Rows added later: their commands follow every command the command list spells out, in row
 * order, so the places of those stay as they are. */
#define QUORL_TRACK_EDITS_APPENDED(X)

#define QUORL_TRACK_EDITS(X) QUORL_TRACK_EDITS_PLACED(X) QUORL_TRACK_EDITS_APPENDED(X)

#define QUORL_TRACK_EDIT_PROTOTYPE(call, ctype, cname, ...)                                              \
    quorl_status call(quorl_project* project, uint64_t base_revision, const char* track_id, ctype cname, \
                      const char* key, quorl_result* result);

/* Row macros for the record declarations, and one that takes a row and makes nothing. */
#define QUORL_FIELD_MEMBER(ctype, cname, ...) ctype cname;
#define QUORL_ENGINE_MEMBER(ctype, cname, ...) ctype cname;
#define QUORL_LIST_MEMBER(cname, ...) uint64_t cname;
#define QUORL_VIEW_MEMBER(ctype, cname) ctype cname;
#define QUORL_NO_ROW(...)
#define QUORL_MEMBERS(list) list(QUORL_FIELD_MEMBER, QUORL_ENGINE_MEMBER, QUORL_LIST_MEMBER, QUORL_VIEW_MEMBER)

#endif
