#ifndef QUORL_QUORL_H
#define QUORL_QUORL_H

/*
 * The Quorl engine interface: plain C functions with the `quorl_` prefix that take an
 * opaque handle (`quorl_project`, `quorl_snapshot`) or nothing, and exchange the plain
 * records declared here. Compiles as C11 and as C++.
 *
 * Status: every fallible function returns a `quorl_status` and, when the caller passes
 * one, fills a `quorl_result` with the same status. No exception ever leaves a function:
 * an internal failure is status 8 with its text (or "Unknown internal error").
 *
 * Result record: all 280 bytes are cleared before writing; `size` is 280; the message is
 * one UTF-8 sentence of at most 255 bytes, always NUL-terminated (a longer text is cut at
 * byte 255, even inside a character). `revision` is the revision the call reached, the
 * current one for a call that only reports, and 0 for argument errors and exceptions.
 * Argument checks come first and name what is required ("... are required"). Output
 * handles are set to null before any check that can fail.
 *
 * Lists cross count-then-copy: a count function (0 for a null handle), then an indexed
 * accessor that fills one view record and returns 0, or returns 6 without writing
 * anything for a null handle, a null output or an index out of range. Nested lists take
 * the outer index first.
 *
 * View records begin with a u32 `size` that the engine writes with the number of bytes it
 * filled (it never reads the caller's value); bytes 4 to 7 are padding. A text inside a
 * view is a `quorl_string_view`: bytes that are not NUL-terminated; no text is the null
 * pointer with length 0 and must not be dereferenced.
 *
 * Lifetimes: pointers inside a snapshot's views stay valid until `quorl_snapshot_destroy`
 * (a snapshot is immutable and outlives the handle it came from); pointers into the
 * static song-metadata field table stay valid for the life of the process. Create calls
 * hand ownership to the caller; the matching destroy call accepts null.
 *
 * Threads: all calls on one project handle come from one control thread at a time. A
 * snapshot may be read from any thread; readers never allocate, lock or fail other than
 * as stated.
 */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "quorl_fields.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
static_assert(sizeof(void*) == 8, "the Quorl interface records need 64-bit pointers");
#else
_Static_assert(sizeof(void*) == 8, "the Quorl interface records need 64-bit pointers");
#endif

/* ---------------------------------------------------------------- status and result */

typedef uint32_t quorl_status;

#define QUORL_STATUS_OK 0u               /* done, including "nothing to do" outcomes */
#define QUORL_STATUS_INVALID_ARGUMENT 1u /* missing argument, or the change was refused */
#define QUORL_STATUS_UNSUPPORTED 2u      /* interface version other than 1 */
#define QUORL_STATUS_CONFLICT 3u         /* base revision is not the current revision */
#define QUORL_STATUS_UNAUTHORIZED 4u     /* the grants refuse the read or write */
#define QUORL_STATUS_REALTIME 5u         /* committed, but the audio engine was not updated */
#define QUORL_STATUS_NOT_FOUND 6u        /* no such item, or an index out of range */
#define QUORL_STATUS_UNAVAILABLE 7u      /* cannot be done now */
#define QUORL_STATUS_INTERNAL 8u         /* an internal failure was caught */

#define QUORL_RESULT_SIZE 280u
#define QUORL_MESSAGE_CAPACITY 256u

/* 280 bytes. */
typedef struct quorl_result {
    uint32_t size;       /* 0: always 280 */
    uint32_t status;     /* 4: the status the function returned */
    uint64_t revision;   /* 8: the project revision after the call */
    uint8_t replayed;    /* 16: 1 when a transaction was answered from its idempotency record */
    char message[QUORL_MESSAGE_CAPACITY]; /* 17: one sentence, NUL-terminated */
    uint8_t reserved[7]; /* 273: zero */
} quorl_result;

#define QUORL_ABI_VERSION 1u

/* 8 bytes: the caller writes size 8 and abi_version 1. */
typedef struct quorl_create_options {
    uint32_t size;
    uint32_t abi_version;
} quorl_create_options;

/* 16 bytes. Not NUL-terminated; no text is {NULL, 0}. */
typedef struct quorl_string_view {
    const char* data;
    uint64_t length;
} quorl_string_view;

/* ---------------------------------------------------------------- snapshot views */

/* 144 bytes: one track or bus, in the project's track order. */
typedef struct quorl_track_view {
    uint32_t size; /* 0 */
    QUORL_MEMBERS(QUORL_TRACK_FIELDS)
} quorl_track_view;

/* 72 bytes. */
typedef struct quorl_send_view {
    uint32_t size; /* 0 */
    QUORL_MEMBERS(QUORL_SEND_FIELDS)
} quorl_send_view;

/* 56 bytes. */
typedef struct quorl_macro_view {
    uint32_t size; /* 0 */
    QUORL_MEMBERS(QUORL_MACRO_FIELDS)
} quorl_macro_view;

/* 56 bytes. */
typedef struct quorl_macro_target_view {
    uint32_t size; /* 0 */
    QUORL_MEMBERS(QUORL_MACRO_TARGET_FIELDS)
} quorl_macro_target_view;

/* 56 bytes: one audio asset. */
typedef struct quorl_source_view {
    uint32_t size; /* 0 */
    QUORL_MEMBERS(QUORL_SOURCE_FIELDS)
} quorl_source_view;

/* 24 bytes. */
typedef struct quorl_musical_clock_view {
    uint32_t size; /* 0 */
    QUORL_MEMBERS(QUORL_MUSICAL_CLOCK_FIELDS)
} quorl_musical_clock_view;

/* 128 bytes: one device, over all tracks in the project's device order. */
typedef struct quorl_processor_view {
    uint32_t size; /* 0 */
    QUORL_MEMBERS(QUORL_PROCESSOR_VIEW_FIELDS)
} quorl_processor_view;

/* 128 bytes: a stored parameter value of a built-in device. */
typedef struct quorl_parameter_view {
    uint32_t size; /* 0 */
    QUORL_MEMBERS(QUORL_PARAMETER_FIELDS)
} quorl_parameter_view;

/* 96 bytes: MIDI clips and takes together. */
typedef struct quorl_midi_clip_view {
    uint32_t size; /* 0 */
    QUORL_MEMBERS(QUORL_MIDI_CLIP_FIELDS)
} quorl_midi_clip_view;

/* 40 bytes. */
typedef struct quorl_midi_source_view {
    uint32_t size; /* 0 */
    QUORL_MEMBERS(QUORL_MIDI_SOURCE_FIELDS)
} quorl_midi_source_view;

/* 64 bytes. */
typedef struct quorl_midi_note_view {
    uint32_t size; /* 0 */
    QUORL_MEMBERS(QUORL_MIDI_NOTE_FIELDS)
} quorl_midi_note_view;

/* 24 bytes each; no size field. A curve c from -1 to 1 shapes the segment to the next
 * point as (e^(6c*f) - 1) / (e^(6c) - 1) of the fraction f. */
typedef struct quorl_pitch_point {
    QUORL_MEMBERS(QUORL_PITCH_POINT_FIELDS)
} quorl_pitch_point;

typedef struct quorl_controller_point {
    QUORL_MEMBERS(QUORL_CONTROLLER_POINT_FIELDS)
} quorl_controller_point;

typedef struct quorl_automation_point {
    QUORL_MEMBERS(QUORL_AUTOMATION_POINT_FIELDS)
} quorl_automation_point;

typedef struct quorl_tempo_change {
    QUORL_MEMBERS(QUORL_TEMPO_CHANGE_FIELDS)
} quorl_tempo_change;

/* 120 bytes. */
typedef struct quorl_automation_lane_view {
    uint32_t size; /* 0 */
    QUORL_MEMBERS(QUORL_AUTOMATION_LANE_VIEW_FIELDS)
} quorl_automation_lane_view;

/* 32 bytes. */
typedef struct quorl_metadata_entry_view {
    uint32_t size;         /* 0 */
    quorl_string_view key; /* 8 */
    uint64_t value_count;  /* 24 */
} quorl_metadata_entry_view;

/* 64 bytes. */
typedef struct quorl_metadata_picture_view {
    uint32_t size; /* 0 */
    QUORL_MEMBERS(QUORL_METADATA_PICTURE_FIELDS)
} quorl_metadata_picture_view;

/* 128 bytes: one row of the process-wide table of known song-metadata fields. No text
 * means the format has no place for the field. */
typedef struct quorl_metadata_field {
    uint32_t size;             /* 0 */
    quorl_string_view key;     /* 8 */
    uint8_t kind;              /* 24: value kind 0 .. 15 */
    quorl_string_view section; /* 32 */
    quorl_string_view id3;     /* 48: ID3v2 frame ("TXXX:" and "TIPL:" forms included) */
    quorl_string_view mp4;     /* 64: MP4 item atom ("----:" free-form names included) */
    quorl_string_view riff;    /* 80: RIFF INFO chunk id */
    quorl_string_view aiff;    /* 96: AIFF text chunk id */
    quorl_string_view bwf;     /* 112: broadcast-extension field */
} quorl_metadata_field;

/* ---------------------------------------------------------------- handles */

typedef struct quorl_project quorl_project;
typedef struct quorl_snapshot quorl_snapshot;

/* ---------------------------------------------------------------- process */

// [control-thread] Installs the guard that keeps loaded plug-in images from disturbing the
// application's drawing (once per process; later calls only count) and returns how many
// plug-in images it has rebound so far. Call once at start-up, before any plug-in loads.
uint32_t quorl_install_plugin_drawing_guard(void);

/* ---------------------------------------------------------------- project handle */

// [control-thread] Creates a new empty project (revision 0, 120 BPM, 4/4, no tracks)
// with one history entry "New project". Statuses: 1 "Valid create options and output
// handle are required" (null `out`, null options or options smaller than 8 bytes);
// 2 "Requested ABI version is not supported"; 0 "Project created"; 8 when building fails.
// `*out` is null after every failure.
quorl_status quorl_project_create(const quorl_create_options* options, quorl_project** out,
                                  quorl_result* result);

// [control-thread] Stops and frees the handle and every thread it owns. Null does nothing.
// Snapshots taken from it stay valid.
void quorl_project_destroy(quorl_project* project);

/* ---------------------------------------------------------------- snapshots */

// [control-thread] Stores an immutable copy of the whole project in `*out` (set to null
// first). Statuses: 1 "Valid project and output snapshot are required"; 4 with the
// refusal when the project may not be read (revision 0); 0 "Snapshot created" with the
// snapshot's revision; 8 when copying fails.
quorl_status quorl_project_snapshot_create(quorl_project* project, quorl_snapshot** out,
                                           quorl_result* result);
// [any-thread] Frees the snapshot; null does nothing.
void quorl_snapshot_destroy(quorl_snapshot* snapshot);

// [any-thread] Every reader below: a snapshot never changes, so readers need no lock and
// never allocate. Counts and single values answer 0 for a null snapshot or an index out
// of range; accessors answer 0 after filling and 6, without writing, for a null snapshot
// or output or an index out of range.

uint64_t quorl_snapshot_revision(const quorl_snapshot* snapshot);
double quorl_snapshot_master_gain(const quorl_snapshot* snapshot); /* dB */
quorl_status quorl_snapshot_musical_clock(const quorl_snapshot* snapshot, quorl_musical_clock_view* out);

uint64_t quorl_snapshot_track_count(const quorl_snapshot* snapshot);
quorl_status quorl_snapshot_track_at(const quorl_snapshot* snapshot, uint64_t index, quorl_track_view* out);

uint64_t quorl_snapshot_send_count(const quorl_snapshot* snapshot);
quorl_status quorl_snapshot_send_at(const quorl_snapshot* snapshot, uint64_t index, quorl_send_view* out);

uint64_t quorl_snapshot_macro_count(const quorl_snapshot* snapshot);
quorl_status quorl_snapshot_macro_at(const quorl_snapshot* snapshot, uint64_t index, quorl_macro_view* out);
quorl_status quorl_snapshot_macro_target_at(const quorl_snapshot* snapshot, uint64_t macro, uint64_t target,
                                            quorl_macro_target_view* out);

uint64_t quorl_snapshot_source_count(const quorl_snapshot* snapshot);
quorl_status quorl_snapshot_source_at(const quorl_snapshot* snapshot, uint64_t index, quorl_source_view* out);

uint64_t quorl_snapshot_processor_count(const quorl_snapshot* snapshot);
quorl_status quorl_snapshot_processor_at(const quorl_snapshot* snapshot, uint64_t index,
                                         quorl_processor_view* out);
// The track feeding the processor's sidechain source `source`.
quorl_status quorl_snapshot_processor_sidechain_at(const quorl_snapshot* snapshot, uint64_t processor,
                                                   uint64_t source, quorl_string_view* out);
// The key input number (0 .. 3) of that sidechain source; 0 also for a null snapshot or
// an index out of range.
uint8_t quorl_snapshot_processor_sidechain_input_at(const quorl_snapshot* snapshot, uint64_t processor,
                                                    uint64_t source);
quorl_status quorl_snapshot_parameter_at(const quorl_snapshot* snapshot, uint64_t processor, uint64_t parameter,
                                         quorl_parameter_view* out);

uint64_t quorl_snapshot_midi_clip_count(const quorl_snapshot* snapshot);
quorl_status quorl_snapshot_midi_clip_at(const quorl_snapshot* snapshot, uint64_t index, quorl_midi_clip_view* out);

uint64_t quorl_snapshot_midi_source_count(const quorl_snapshot* snapshot);
quorl_status quorl_snapshot_midi_source_at(const quorl_snapshot* snapshot, uint64_t index,
                                           quorl_midi_source_view* out);
// The version of the source's shared note list: the same across snapshots while its
// notes are unchanged, different after any note edit; 0 when it has no note list.
uint64_t quorl_snapshot_midi_notes_version(const quorl_snapshot* snapshot, uint64_t source);
// 6 also when the source has no note list.
quorl_status quorl_snapshot_midi_note_at(const quorl_snapshot* snapshot, uint64_t source, uint64_t note,
                                         quorl_midi_note_view* out);
quorl_status quorl_snapshot_midi_note_bend_at(const quorl_snapshot* snapshot, uint64_t source, uint64_t note,
                                              uint64_t point, quorl_pitch_point* out);
// How the source's notes came from the note list version `since_version` (see
// quorl_snapshot_midi_notes_version) as one contiguous change: the `removed` notes from
// index `first` of that version were replaced by the `inserted` notes from `first` of this
// one; every other note is as it was. All zero when `since_version` is this version. 6 when
// that is not known (another version, or a change of another shape): read the notes whole.
// Each output may be null.
quorl_status quorl_snapshot_midi_notes_splice(const quorl_snapshot* snapshot, uint64_t source,
                                              uint64_t since_version, uint64_t* first_out, uint64_t* removed_out,
                                              uint64_t* inserted_out);
// Fills `out` with the views of the source's notes from index `first`, at most `capacity`
// of them, and writes to `copied_out` (which may be null) how many it filled; 6 for a null
// snapshot, a source out of range or a `first` past its notes (a `first` at the end fills
// none).
quorl_status quorl_snapshot_midi_notes_at(const quorl_snapshot* snapshot, uint64_t source, uint64_t first,
                                          quorl_midi_note_view* out, uint64_t capacity, uint64_t* copied_out);

// The number of controller lanes of a source; 0 for an index out of range.
uint64_t quorl_snapshot_midi_controller_count(const quorl_snapshot* snapshot, uint64_t source);
// One controller lane: writes its controller number (0-127, 128 pitch bend, 129 channel
// pressure, 130 polyphonic pressure) to `controller_out`, its number of points to
// `total_out` whatever the capacity, and copies the first min(points, capacity) points
// to `points_out`; each output may be null. 6 for a null snapshot or an index out of range.
quorl_status quorl_snapshot_midi_controller_at(const quorl_snapshot* snapshot, uint64_t source, uint64_t lane,
                                               uint16_t* controller_out, quorl_controller_point* points_out,
                                               uint64_t capacity, uint64_t* total_out);

uint64_t quorl_snapshot_automation_count(const quorl_snapshot* snapshot);
quorl_status quorl_snapshot_automation_at(const quorl_snapshot* snapshot, uint64_t index,
                                          quorl_automation_lane_view* out);
quorl_status quorl_snapshot_automation_point_at(const quorl_snapshot* snapshot, uint64_t lane, uint64_t point,
                                                quorl_automation_point* out);

uint64_t quorl_snapshot_tempo_change_count(const quorl_snapshot* snapshot);
quorl_status quorl_snapshot_tempo_change_at(const quorl_snapshot* snapshot, uint64_t index,
                                            quorl_tempo_change* out);

// Song metadata entries in ascending byte order of their keys; reading entry i walks i
// steps.
uint64_t quorl_snapshot_metadata_count(const quorl_snapshot* snapshot);
quorl_status quorl_snapshot_metadata_at(const quorl_snapshot* snapshot, uint64_t index,
                                        quorl_metadata_entry_view* out);
quorl_status quorl_snapshot_metadata_value_at(const quorl_snapshot* snapshot, uint64_t entry, uint64_t value,
                                              quorl_string_view* out);
uint64_t quorl_snapshot_metadata_picture_count(const quorl_snapshot* snapshot);
quorl_status quorl_snapshot_metadata_picture_at(const quorl_snapshot* snapshot, uint64_t index,
                                                quorl_metadata_picture_view* out);

// The entity lists of a snapshot that keep versions, for readers that keep what they read
// from an earlier snapshot and re-read only what changed.
typedef enum quorl_snapshot_list {
    QUORL_SNAPSHOT_LIST_TRACKS = 1,
    QUORL_SNAPSHOT_LIST_SOURCES = 2,
    QUORL_SNAPSHOT_LIST_REGIONS = 3, /* in the order of the handle's region views */
    QUORL_SNAPSHOT_LIST_MIDI_SOURCES = 4,
    QUORL_SNAPSHOT_LIST_MIDI_CLIPS = 5,
    QUORL_SNAPSHOT_LIST_PROCESSORS = 6,
    QUORL_SNAPSHOT_LIST_AUTOMATION = 7
} quorl_snapshot_list;

// Two snapshots whose list has the same non-zero `version` hold the same elements in it;
// the same non-zero `shape_version`, the same ids in the same order. A non-zero
// `changed_since` names the version this list differs from only at its `changed_count`
// positions (the same ids at the same places), given in ascending order by
// quorl_snapshot_list_changed_at. A 0 means not known: read the whole list.
typedef struct quorl_list_version {
    uint32_t size; /* bytes of this record */
    uint64_t count;
    uint64_t version;
    uint64_t shape_version;
    uint64_t changed_since;
    uint64_t changed_count;
} quorl_list_version;

// [any-thread] 0 after filling; 6, without writing, for a null snapshot or output or a
// list it does not name.
quorl_status quorl_snapshot_list_version(const quorl_snapshot* snapshot, uint32_t list, quorl_list_version* out);
// [any-thread] Copies the first min(changed_count, capacity) changed positions of the list
// to `positions_out` (may be null) and writes changed_count to `total_out` (may be null);
// 6 for a null snapshot or a list it does not name.
quorl_status quorl_snapshot_list_changed_at(const quorl_snapshot* snapshot, uint32_t list, uint64_t* positions_out,
                                            uint64_t capacity, uint64_t* total_out);

/* ---------------------------------------------------------------- song-metadata fields */

// [any-thread] The static table of known song-metadata fields: 80 rows, the first "title".
uint64_t quorl_metadata_field_count(void);
// [any-thread] 0 after filling; 6 for a null output or an index out of range.
quorl_status quorl_metadata_field_at(uint64_t index, quorl_metadata_field* out);

/* ---------------------------------------------------------------- batches */

// [control-thread] Opens a batch, or one more nesting level of the open batch. The
// outermost begin names the history entry (null or empty: the first joining commit's
// label) and clears the origin and the owner. Null project: nothing.
void quorl_project_begin_batch(quorl_project* project, const char* label);
// [control-thread] While a batch is open: only commits whose origin equals `owner` join
// it (null or empty: every commit joins). With no batch open: nothing.
void quorl_project_set_batch_owner(quorl_project* project, const char* owner);
// [control-thread] Closes one nesting level. Statuses: 1 "No batch is open"; 0 "Inner batch
// ended" (revision 0); at the outermost level 0 "Nothing changed" or 0 "Batch recorded"
// with the current revision, the batch's changes then being one history entry.
quorl_status quorl_project_end_batch(quorl_project* project, quorl_result* result);
// [control-thread] Names the next recorded commit: its label and origin replace those the
// edit call would give. Null or empty texts leave that part unset. Used by the first
// successful, not replayed commit, then cleared.
void quorl_project_set_next_commit_info(quorl_project* project, const char* label, const char* origin);
// The label and origin one edit's commit bears in the history. Null or empty texts leave that
// part to the edit call.
typedef struct quorl_commit_info {
    const char* label;
    const char* origin;
} quorl_commit_info;
// An edit made under `quorl_project_commit_with_info`: it makes its calls on `project`.
typedef void (*quorl_edit_callback)(quorl_project* project, void* context);
// [control-thread] Runs `edit` once, its first successful, not replayed commit bearing `info`'s
// label and origin. The information lives only while `edit` runs: an edit that commits nothing
// (refused, replayed, a conflict) leaves no label behind for a later commit, and what
// `quorl_project_set_next_commit_info` had set before is set again afterwards. A null `info`
// runs `edit` as it stands; a null project or edit does nothing.
void quorl_project_commit_with_info(quorl_project* project, const quorl_commit_info* info, quorl_edit_callback edit,
                                    void* context);

/* ---------------------------------------------------------------- history */

/* 96 bytes: one commit of the history, in the order the commits were recorded. */
typedef struct quorl_history_entry {
    uint32_t size;               /* 0: 96 */
    quorl_string_view id;        /* 8 */
    quorl_string_view parent_id; /* 24: none for the root */
    quorl_string_view label;     /* 40 */
    quorl_string_view origin;    /* 56 */
    int64_t time;                /* 72: seconds since 1970 */
    uint32_t depth;              /* 80: steps from the root */
    uint32_t child_count;        /* 84 */
    uint8_t is_head;             /* 88 */
} quorl_history_entry;

/* 48 bytes: one named commit. */
typedef struct quorl_checkpoint_view {
    uint32_t size;               /* 0: 48 */
    quorl_string_view commit_id; /* 8 */
    quorl_string_view name;      /* 24 */
    int64_t time;                /* 40: seconds since 1970 when named */
} quorl_checkpoint_view;

// [control-thread] History readers. The texts of entries, checkpoints, the head and the
// redo target point into the handle's history: valid until the next call that changes
// the history (an edit, a batch end, undo, redo, checkout, a checkpoint change, a load
// into this handle) or the destruction of the handle.
uint64_t quorl_project_history_count(quorl_project* project);
quorl_status quorl_project_history_at(quorl_project* project, uint64_t index, quorl_history_entry* out);
// The head commit's id; none for a null project.
quorl_string_view quorl_project_history_head(quorl_project* project);
// The commit redo would check out; none when the head has no child.
quorl_string_view quorl_project_history_redo_target(quorl_project* project);

// [control-thread] Undo checks out the head's parent, redo the head's preferred child (the
// one last recorded or visited below it, else its newest). Statuses: 1 "Valid project is
// required"; 7 "Finish the batch before undoing" while any batch is open; 7 "Finish the
// batch before redoing" while the open batch holds unrecorded changes; 7 "Nothing to undo",
// 7 "Nothing to redo"; then as `quorl_project_history_checkout`.
quorl_status quorl_project_undo(quorl_project* project, quorl_result* result);
quorl_status quorl_project_redo(quorl_project* project, quorl_result* result);
// [control-thread] Makes the project the state of any commit and that commit the head.
// Statuses: 1 "Project and history entry are required"; 0 "Already at that point" (current
// revision, nothing changed); 7 "Finish the batch before moving through history" while the
// open batch holds unrecorded changes; 6 "History entry does not exist"; 8 "History entry
// could not be rebuilt: " with the reason; 8 "Audio engine could not prepare that state";
// 0 "History restored" with the new revision; 4 or 5 when the restore is refused: 5
// "Realtime commit queue is full" with the unchanged revision means nothing changed (the
// running audio engine has not taken the last 256 mixer changes); call again after a
// moment, or stop and start the engine.
quorl_status quorl_project_history_checkout(quorl_project* project, const char* commit_id, quorl_result* result);

uint64_t quorl_project_checkpoint_count(quorl_project* project);
quorl_status quorl_project_checkpoint_at(quorl_project* project, uint64_t index, quorl_checkpoint_view* out);
// [control-thread] Names a commit (a null name removes its name). Statuses: 1 "A point in
// history is required"; 0 "Checkpoint named"; 0 "Checkpoint removed"; 6 "No checkpoint
// there"; 1 or 6 (unknown commit) with the reason a name was refused. The revision is the
// current one.
quorl_status quorl_project_set_checkpoint(quorl_project* project, const char* commit_id, const char* name,
                                          quorl_result* result);

/* ---------------------------------------------------------------- settings */

// [control-thread] Free text settings saved with the project, outside its history. A
// non-null value sets the key, null removes it. 1 for a null project or a null or empty
// key, else 0.
quorl_status quorl_project_set_setting(quorl_project* project, const char* key, const char* value);
// [control-thread] The key's value (an empty value has a non-null pointer); none for an
// unset key. Valid until the next set on this handle or its destruction.
quorl_string_view quorl_project_get_setting(quorl_project* project, const char* key);

/* ---------------------------------------------------------------- save and load */

typedef struct quorl_save_job quorl_save_job;

// [control-thread] Writes the project package at `path` on the calling thread. Statuses:
// 1 "Project and path are required"; 4 when the project may not be read; 0 "Project saved"
// (or with the count of media files that could not be collected) and 7 with the reason
// the package could not be written, both with the saved revision.
quorl_status quorl_project_save(quorl_project* project, const char* path, quorl_result* result);
// [control-thread] Starts writing the package on a background thread that works on copies
// of the project, its history and its settings: the handle can be edited or destroyed
// while it runs. `*out` is null first and after every failure. Statuses: 1 "Project, path
// and output are required"; 4 when the project may not be read; 0 "Saving" with the
// revision being saved. The caller owns the job until `quorl_save_job_finish`.
quorl_status quorl_project_save_begin(quorl_project* project, const char* path, quorl_save_job** out,
                                      quorl_result* result);
// [any-thread] 1 once the job's thread has finished (and for null), else 0; never blocks.
uint32_t quorl_save_job_done(const quorl_save_job* job);
// [control-thread] Waits for the job's thread, reports and frees the job. Statuses:
// 1 "No save job"; 0 when written, 7 when not, with the saved revision and the writer's
// message.
quorl_status quorl_save_job_finish(quorl_save_job* job, quorl_result* result);
// [control-thread] Opens a package (or a plain project text file) into a new handle with
// its settings and history; when the history's head is not the saved state, one entry
// "Recovered state" is added on top. `*out` is null first and after every failure.
// Statuses: 1 "Valid options, path, and output are required" (only `abi_version` is
// checked); 1 with the reason the package could not be read; 7 "The project file is too
// large" for a file past 1 GiB (refused unread); 7 "The project package contains a link
// that leaves it" when the package, its "media" or its "project.state" is a symbolic link
// leading out of the package (the same refusal as a save into it); 7 "Project loaded, but the audio engine
// could not be prepared"; 0 "Project loaded", or 0 with the count of media
// files that could not be decoded ("2 media files are missing; those clips will be silent"),
// or 0 with what could be read of a file cut short ("The project file is incomplete: 1 track
// of its tracks and no history could be read"; see quorl_project_opened_incomplete).
quorl_status quorl_project_load(const quorl_create_options* options, const char* path, quorl_project** out,
                                quorl_result* result);
// [any-thread] 1 when the project was loaded from a file that says it was cut short or
// changed after it was written (it opened with what could be read), else 0 (also for null).
uint32_t quorl_project_opened_incomplete(const quorl_project* project);

/* ---------------------------------------------------------------- media decoding */

// [any-thread] Decodes the audio file at 48000 Hz ahead of its import, outside any lock,
// and leaves the result (a failure too) in the process-wide list that imports take from;
// the list keeps the 16 newest within its byte limit. True when the file decoded; false
// for a null or empty path, an undecodable file or a failure while decoding. Many threads
// may call it at once.
bool quorl_audio_predecode(const char* path);

// [any-thread] The bytes of decoded audio the predecoded list may hold (default 1 GiB);
// beyond it the oldest results are dropped, at once when the limit shrinks. 0 keeps none.
void quorl_audio_predecode_set_byte_limit(uint64_t bytes);

/* ---------------------------------------------------------------- track and mixer edits */

/*
 * Edit calls: handle, the base revision the change was built on, the change, a non-empty
 * idempotency key and the result record (may be null). The arguments are checked first
 * (status 1, revision 0, a message naming what is required); then the change commits as
 * one history step. Statuses: 0 committed (or replayed: `replayed` 1), 3 stale base
 * revision, 1 refused by the project model with its message, 4 not authorised, 5
 * committed but the audio engine could not be updated (the new revision), 8 internal.
 * Status 5 with "Realtime commit queue is full" and the unchanged revision means nothing
 * was committed: the running audio engine has not taken the last 256 mixer changes (its
 * device is stalled; previews never take room there). Send the same edit again after a
 * moment, or stop and start the engine.
 */

#define QUORL_TRACK_KIND_AUDIO 1u      /* records from the audio interface */
#define QUORL_TRACK_KIND_INSTRUMENT 2u /* takes notes, no audio input */
#define QUORL_TRACK_KIND_BUS 3u

// [control-thread] Adds a track of kind 1, 2 or 3 and gives it a runtime target.
// Status 8 "Runtime target registration failed" when no target could be registered;
// 5 "Project committed but audio graph publication failed" when the commit stands but the
// audio engine was not updated.
quorl_status quorl_project_add_track_of_kind(quorl_project* project, uint64_t base_revision, const char* track_id,
                                             const char* name, uint32_t kind, const char* key, quorl_result* result);
// [control-thread] Removes every listed track or none. Status 1 "Every track ID must be
// valid" (with the base revision) when one id is null or empty.
quorl_status quorl_project_remove_tracks(quorl_project* project, uint64_t base_revision,
                                         const char* const* track_ids, uint64_t count, const char* key,
                                         quorl_result* result);
quorl_status quorl_project_set_master_gain(quorl_project* project, uint64_t base_revision, double gain_db,
                                           const char* key, quorl_result* result);
// The calls that set one value of one track (QUORL_TRACK_EDITS): `quorl_project_set_track_gain`,
// `quorl_project_set_track_mute`, `quorl_project_set_track_pan`, `quorl_project_set_track_solo`
// and `quorl_project_rename_track`. `muted` and `soloed` are 0 or 1.
QUORL_TRACK_EDITS(QUORL_TRACK_EDIT_PROTOTYPE)
// `index` is the 0-based place in the track list.
quorl_status quorl_project_move_track(quorl_project* project, uint64_t base_revision, const char* track_id,
                                      uint64_t index, const char* key, quorl_result* result);

// [control-thread] Previews: the value is heard at once and nothing is committed; the
// next publication of the committed state replaces it. Gains -144 .. +24 dB, pan -1 .. 1.
// Previews of one track and parameter (or the master) that the audio thread has not taken
// yet collapse into the latest value, so any number of them fit and none holds up an edit.
// Statuses: 0 "Preview published" (also while the engine is stopped, with no effect),
// 1 "Preview value is invalid", 4 refused (revision 0), 5 "Realtime preview queue is
// full" (only when 256 other tracks and parameters all wait), 6 "Track has no runtime
// target". The revision is the current one.
quorl_status quorl_project_preview_track_gain(quorl_project* project, const char* track_id, double gain_db,
                                              quorl_result* result);
quorl_status quorl_project_preview_track_pan(quorl_project* project, const char* track_id, double pan,
                                             quorl_result* result);
quorl_status quorl_project_preview_master_gain(quorl_project* project, double gain_db, quorl_result* result);

/* ---------------------------------------------------------------- audio clips */

/* 16 bytes; no size field. */
typedef struct quorl_warp_marker {
    QUORL_MEMBERS(QUORL_WARP_MARKER_FIELDS)
} quorl_warp_marker;

/* 56 bytes; no size field. Frames are source frames at 48000 per second. */
typedef struct quorl_pitch_edit {
    QUORL_MEMBERS(QUORL_PITCH_EDIT_FIELDS)
} quorl_pitch_edit;

/* 192 bytes: one audio clip of the current state, with its track and source. Readers
 * check `size` before reading the fields from offset 128 on. */
typedef struct quorl_region_view {
    uint32_t size; /* 0: 192 */
    QUORL_MEMBERS(QUORL_REGION_FIELDS)
    QUORL_MEMBERS(QUORL_REGION_WARP_FIELDS)
    QUORL_MEMBERS(QUORL_CLIP_SOUND_FIELDS)
    QUORL_MEMBERS(QUORL_REGION_MORE_FIELDS)
} quorl_region_view;

// [control-thread] The audio clips of the current state, in the state's order, from a
// cache on the handle rebuilt when the revision changes. Texts and lists stay valid until
// the cache is rebuilt for a newer revision (the next reader call after a commit, or the
// commit's own publication). A state in which a clip names a missing track or source keeps
// the views of the last consistent revision. The count is 0 for a null project; the
// accessors answer 0 after filling, 6 (nothing written) for a null project or output or
// an index out of range.
uint64_t quorl_project_timeline_region_count(quorl_project* project);
quorl_status quorl_project_timeline_region_at(quorl_project* project, uint64_t index, quorl_region_view* out);
quorl_status quorl_project_timeline_region_warp_at(quorl_project* project, uint64_t region_index,
                                                   uint64_t marker_index, quorl_warp_marker* out);
quorl_status quorl_project_timeline_region_pitch_edit_at(quorl_project* project, uint64_t region_index,
                                                         uint64_t edit_index, quorl_pitch_edit* out);

// [control-thread] Replaces the whole pitch-edit list of an audio clip (an edit call: one
// history step, even for an unchanged list). `edits` may be null when `count` is 0, which
// empties the list. Statuses: 1 "Project, clip, edits and key are required"; 6 "No such
// clip"; 1 with the model's refusal: "A clip has at most 4096 pitch edits", "A pitch
// edit's note is out of range", "Pitch edits must be in order, not overlapping", "A note
// moves at most 24 semitones", "Straightening is 0 to 100%", "Vibrato is kept 0 to 200%",
// "A pitch edit's glide is too long"; otherwise as every edit call.
quorl_status quorl_project_set_region_pitch_edits(quorl_project* project, uint64_t base_revision,
                                                  const char* clip_id, const quorl_pitch_edit* edits,
                                                  uint64_t count, const char* key, quorl_result* result);

/* 56 bytes; no size field. */
typedef struct quorl_audio_edit {
    uint8_t operation;    /* 0: 0 silence, 1 delete, 2 insert silence, 3 fade in, 4 fade out,
                             5 gain, 6 normalize, 7 reverse, 8 remove DC offset, 9 reduce noise */
    uint64_t start;       /* 8: first source frame of the range */
    uint64_t end;         /* 16: source frame after it */
    double amount;        /* 24: dB for gain, normalize and noise reduction; frames for insert */
    uint8_t curve;        /* 32: fades: 0 linear, 1 smooth, 2 fast, 3 slow (above 3 as 3) */
    uint64_t noise_start; /* 40: noise sample of a noise reduction */
    uint64_t noise_end;   /* 48 */
} quorl_audio_edit;

// [control-thread] Edits a copy of the clip's source (frames at 48000 per second), writes
// it as a 32-bit float WAV at `path` (parent folders made; the caller owns the file), and
// in one history step imports it as a new source "audio-asset-N" and switches the clip to
// it; undo gives the clip its old source back. Delete and insert silence move the clip's
// window, fades and pitch edits with the audio. Statuses: 1 "Project, clip, an edit, a
// path and key are required"; 6 "No such clip", 6 "The clip's audio is missing"; 3 "Unwarp
// the clip first to cut or insert (its markers pin the recording's moments)"; 1 "The range
// is empty", "That would delete all of it", "Silence from a sample to ten minutes", "Gain
// is -48 to +48 dB", "Normalize to -48 to 0 dBFS", "The noise sample is too short (at
// least 43 ms)", "Reduce the noise by up to 48 dB"; 3 "That part is silent"; 8 "Couldn't
// write " and the path, or the decoder's message, or "The session's media store is full";
// 5 "Edited, but the audio engine could not be updated"; otherwise as every edit call.
quorl_status quorl_project_edit_region_audio(quorl_project* project, uint64_t base_revision, const char* clip_id,
                                             const quorl_audio_edit* edit, const char* path, const char* key,
                                             quorl_result* result);

/* ---------------------------------------------------------------- source analyses */

/* 8 bytes. */
typedef struct quorl_waveform_point {
    float minimum;
    float maximum;
} quorl_waveform_point;

/* 16 bytes: one pitch analysis frame (the last 3 bytes are padding). */
typedef struct quorl_pitch_frame {
    float note;     /* 0: note number; 0 when unvoiced */
    float clarity;  /* 4: 0 .. 1 */
    float level;    /* 8: RMS */
    uint8_t voiced; /* 12 */
} quorl_pitch_frame;

/* 48 bytes: a detected note. */
typedef struct quorl_pitch_note {
    uint64_t start;       /* 0: source frame */
    uint64_t end;         /* 8 */
    double centre;        /* 16: note number */
    double drift_cents;   /* 24 */
    double vibrato_cents; /* 32 */
    double vibrato_hz;    /* 40 */
} quorl_pitch_note;

// [control-thread] Facts about the decoded audio of a source (an audio asset id; frames
// are source frames at 48000 per second). Nothing here is a history step or writes a
// result record; statuses are as listed. A null project, id or required output, or an
// empty id, is 1 (0 for counts); a source the handle has not decoded is 6 (0 for counts).

// 256: frames per point of the stored waveform overview.
uint32_t quorl_waveform_frames_per_point(void);
uint64_t quorl_project_source_waveform_count(quorl_project* project, const char* source_id);
// Copies min(points, capacity) overview points; `out_count` (optional) is set to 0 first,
// then to the number copied. A null array is allowed with capacity 0.
quorl_status quorl_project_source_waveform_copy(quorl_project* project, const char* source_id,
                                                quorl_waveform_point* points, uint64_t capacity,
                                                uint64_t* out_count);
// Minimum and maximum of the mono mix per `frames_per_point` frames from `start_frame`, up
// to `count` points while inside the source. 1 also for 0 frames per point.
quorl_status quorl_project_source_peaks(quorl_project* project, const char* source_id, uint64_t start_frame,
                                        uint64_t frames_per_point, quorl_waveform_point* points, uint64_t count,
                                        uint64_t* out_count);
// columns x rows values in dB (a full-scale sine reads about 0), column by column, top row
// (20 kHz) first, rows on a logarithmic scale down to 30 Hz; one 4096-point transform per
// column centred in its share of [start, end). 1 for 0 or more than 8192 columns or 0 or
// more than 1024 rows.
quorl_status quorl_project_spectrogram(quorl_project* project, const char* source_id, uint64_t start_frame,
                                       uint64_t end_frame, uint32_t columns, uint32_t rows, float* values);
// Onset frames in [start, end), ascending; min(onsets, capacity) copied, that number in
// `out_count` (required).
quorl_status quorl_project_source_onsets(quorl_project* project, const char* source_id, uint64_t start_frame,
                                         uint64_t end_frame, uint64_t* frames, uint64_t capacity,
                                         uint64_t* out_count);
// Tempo in beats per minute of [start, end), with its confidence 0 .. 1 and downbeat
// frame (both optional). 6 also when no tempo is found (outputs untouched).
// `preferred_tempo` is accepted and does not steer the estimate.
quorl_status quorl_project_source_tempo(quorl_project* project, const char* source_id, uint64_t start_frame,
                                        uint64_t end_frame, double* out_tempo, double* out_confidence,
                                        uint64_t* out_downbeat, double preferred_tempo);
// Analysis states, not statuses: 0 queued now, 1 already queued or running, 2 ready,
// 3 a null project, an empty id or an unknown source.
uint32_t quorl_project_request_pitch_analysis(quorl_project* project, const char* source_id);
// The number of frames (or notes) of a ready analysis, 0 until it is ready; copies
// min(count, capacity) and, for frames, writes the hop in source frames (optional).
uint64_t quorl_project_pitch_analysis_frames(quorl_project* project, const char* source_id, uint32_t* out_hop,
                                             quorl_pitch_frame* frames, uint64_t capacity);
uint64_t quorl_project_pitch_analysis_notes(quorl_project* project, const char* source_id, quorl_pitch_note* notes,
                                            uint64_t capacity);
// Installs finished background renders of warped, reversed, transposed and pitch-edited
// clips (republishing when any was), releases renders the audio can no longer be playing,
// and returns how many clips still wait for their render. Poll it regularly.
uint64_t quorl_project_poll_warps(quorl_project* project);
// 1 while that clip's render is not current, else 0.
uint32_t quorl_project_region_warp_rendering(quorl_project* project, const char* clip_id);

/* ---------------------------------------------------------------- engine and transport */

/* 80 bytes: the transport after the newest block. The padding bytes are not written. */
typedef struct quorl_transport_reading {
    uint32_t size;               /* 0: 80 */
    uint64_t discontinuities;    /* 8 */
    uint64_t position_frames;    /* 16: play position after the block */
    double sample_rate;          /* 24 */
    uint32_t frames;             /* 32: frames of the block */
    uint64_t overruns;           /* 40: device gaps seen in the block clock */
    uint8_t playing;             /* 48 */
    uint64_t count_in_remaining; /* 56: frames */
    uint64_t loop_start;         /* 64: frames */
    uint64_t loop_end;           /* 72: frames; start == end: no loop */
} quorl_transport_reading;

// [control-thread] None of these is a history step; a null project is status 1 "Valid
// project is required". While an export owns the engine, start and the transport calls
// answer 7 "Exporting" and loop and metronome changes wait for the export's end.

// 0 "Audio engine running" (with the revision the audio thread applied; 0 when it was
// already running); 7 "The audio device could not start (audio status N)"; 5 "Audio
// started but the project could not be published" (the engine is stopped again).
quorl_status quorl_project_engine_start(quorl_project* project, quorl_result* result);
// 0 "Audio engine stopped"; 7 "Audio stop failed with status N".
quorl_status quorl_project_audio_preview_stop(quorl_project* project, quorl_result* result);
// 0 "Loop updated"; 1 "Loop range is too short or reversed" (shorter than 8192 frames,
// reversed, or the command queue is full). `enabled` 0 clears the loop.
quorl_status quorl_project_set_loop(quorl_project* project, int enabled, uint64_t start_frame, uint64_t end_frame,
                                    quorl_result* result);
// 0 "Metronome updated"; 1 "Valid project and a 0-1 level are required".
quorl_status quorl_project_set_metronome(quorl_project* project, int enabled, float level, quorl_result* result);
// 0 queued, 7 when the command queue (64) is full; the message names the command.
quorl_status quorl_project_transport_play(quorl_project* project, quorl_result* result);
quorl_status quorl_project_transport_stop(quorl_project* project, quorl_result* result);
quorl_status quorl_project_transport_seek(quorl_project* project, uint64_t position_frame, quorl_result* result);
// A count-in of 0 is a plain play.
quorl_status quorl_project_transport_play_with_count_in(quorl_project* project, uint64_t count_in_frames,
                                                        quorl_result* result);
// 0 filled; 1 null project or record; 6 no block since the last reading, or exporting.
quorl_status quorl_project_read_latest_transport(quorl_project* project, quorl_transport_reading* out);

/* ---------------------------------------------------------------- tempo and meter */

// [control-thread] Edit calls: warped audio clips follow the new tempo map in the same
// history step, so a clip update the project refuses (for example "A clip's fades are
// longer than it") refuses the tempo change with it. Status 1 "Valid project, tempo, and
// idempotency key are required" / "Project, changes, and key are required" / "Valid
// project, meter, and idempotency key are required"; the project's refusals as status 1
// ("Tempo must be finite and between 20 and 400 BPM", "A song holds at most 1024 tempo
// changes", "The starting tempo is set separately", "Tempo changes must be in strictly
// increasing time order", "Meter must use 1-32 beats and a power-of-two denominator");
// otherwise as every edit call. `changes` may be null when `count` is 0 (clears the list).
quorl_status quorl_project_set_tempo(quorl_project* project, uint64_t base_revision, double tempo_bpm,
                                     const char* key, quorl_result* result);
quorl_status quorl_project_set_tempo_changes(quorl_project* project, uint64_t base_revision,
                                             const quorl_tempo_change* changes, uint64_t count, const char* key,
                                             quorl_result* result);
quorl_status quorl_project_set_meter(quorl_project* project, uint64_t base_revision, uint16_t numerator,
                                     uint16_t denominator, const char* key, quorl_result* result);
// [control-thread] Plays the current project with this starting tempo (clamped to 20 ..
// 400 BPM) and these tempo changes, without committing; each call starts again from the
// committed state. A tempo of 0 or less, or any publication of the committed state, ends
// it. Statuses (revision 0): 0 "Previewing tempo" / "Tempo preview ended"; 1 "Project and
// tempo are required"; 1 "That tempo can't be played"; 4 the read was refused.
quorl_status quorl_project_preview_tempo(quorl_project* project, const quorl_tempo_change* changes, uint64_t count,
                                         double tempo_bpm, quorl_result* result);

/* ---------------------------------------------------------------- automation */

// [control-thread] Writes the lane (count above 0) or clears it (count 0; 0 "Nothing to
// clear" with the base revision when no such lane exists). Kinds: 1 track gain, 2 track
// pan, 3 device parameter, 4 send level, 5 master gain, 6 macro; `target_id` (may be null)
// names the processor, send or macro of kinds 3, 4 and 6; `parameter_key` (may be null) is
// kept for every kind. Status 1 "Lane, track, parameter, and key are required".
quorl_status quorl_project_set_automation_ex(quorl_project* project, uint64_t base_revision, const char* lane_id,
                                             const char* track_id, uint32_t parameter_kind, const char* target_id,
                                             const char* parameter_key, const quorl_automation_point* points,
                                             uint64_t point_count, const char* key, quorl_result* result);
// [control-thread] Replaces one controller lane of a MIDI source. Status 1 "Source, points
// and key are required"; otherwise as every edit call.
quorl_status quorl_project_set_midi_controller(quorl_project* project, uint64_t base_revision, const char* source_id,
                                               int controller, const quorl_controller_point* points,
                                               uint64_t point_count, const char* key, quorl_result* result);
// [control-thread] Pauses (nonzero) or resumes the playback of one lane; nothing is
// committed or saved. 0 "Lane paused" / "Lane playing" with the current revision; 1 "Lane
// is required"; 4 the read was refused.
quorl_status quorl_project_suspend_automation(quorl_project* project, const char* lane_id, int suspended,
                                              quorl_result* result);

/* ---------------------------------------------------------------- devices */

// [control-thread] Device edit calls, each one history step. A trim is named "Trim" with
// one parameter (the given id, key "gain_db", 0 dB); a plug-in record carries its identity
// text; a sampler stores its patch text, which must parse ("Sampler patch is malformed",
// nothing committed). Replacing removes the old device and appends the new one in one
// step, so the new device comes last in its track's chain. An empty `before` moves a
// device behind its track's last one. Status 1 with the call's "... are required" message
// for missing arguments; the project's refusals as status 1 with its message.
quorl_status quorl_project_add_builtin_trim(quorl_project* project, uint64_t base_revision, const char* track_id,
                                            const char* processor_id, const char* parameter_id, const char* key,
                                            quorl_result* result);
quorl_status quorl_project_add_audio_unit(quorl_project* project, uint64_t base_revision, const char* track_id,
                                          const char* processor_id, const char* plugin_identity, const char* name,
                                          const char* key, quorl_result* result);
quorl_status quorl_project_add_sampler(quorl_project* project, uint64_t base_revision, const char* track_id,
                                       const char* processor_id, const char* name, const char* patch,
                                       const char* key, quorl_result* result);
quorl_status quorl_project_replace_with_audio_unit(quorl_project* project, uint64_t base_revision,
                                                   const char* replaced_processor_id, const char* track_id,
                                                   const char* processor_id, const char* plugin_identity,
                                                   const char* name, const char* key, quorl_result* result);
quorl_status quorl_project_replace_with_sampler(quorl_project* project, uint64_t base_revision,
                                                const char* replaced_processor_id, const char* track_id,
                                                const char* processor_id, const char* name, const char* patch,
                                                const char* key, quorl_result* result);
// `state` may be empty.
quorl_status quorl_project_set_processor_state(quorl_project* project, uint64_t base_revision,
                                               const char* processor_id, const char* state, const char* key,
                                               quorl_result* result);
quorl_status quorl_project_set_processor_parameter(quorl_project* project, uint64_t base_revision,
                                                   const char* processor_id, const char* parameter_id, double value,
                                                   const char* key, quorl_result* result);
// `bypassed` is 0 or 1.
quorl_status quorl_project_set_processor_bypass(quorl_project* project, uint64_t base_revision,
                                                const char* processor_id, uint32_t bypassed, const char* key,
                                                quorl_result* result);
quorl_status quorl_project_move_processor(quorl_project* project, uint64_t base_revision, const char* processor_id,
                                          const char* before_processor_id, const char* key, quorl_result* result);
quorl_status quorl_project_remove_processor(quorl_project* project, uint64_t base_revision, const char* processor_id,
                                            const char* key, quorl_result* result);

// [control-thread] The sampler plays `patch` in place of its own until a call with a null
// patch; nothing is committed. 0 "Previewing" (revision 0); 1 "Processor is required" or
// "Sampler patch is malformed" (the stored preview stays as it was).
quorl_status quorl_project_preview_sampler(quorl_project* project, const char* processor_id, const char* patch,
                                           quorl_result* result);
// [control-thread] A trim heard at `value_db` (-24 .. 24) until its insert plan is next
// built; nothing is committed. 0 "Trim previewed"; 1 "Valid processor trim preview is
// required"; 6 "Processor parameter not found"; 4 the read was refused.
quorl_status quorl_project_preview_processor_parameter(quorl_project* project, const char* processor_id,
                                                       const char* parameter_id, double value_db,
                                                       quorl_result* result);

/* ---------------------------------------------------------------- Audio Units */

/* A version-2 Audio Unit instance the application made; the engine only borrows it, and
 * the application keeps it alive while it is attached (a replaced one too). */
typedef struct quorl_audio_unit_instance quorl_audio_unit_instance;

// [control-thread] Plays the instance as the live plug-in of the processor record, set up
// for 48 kHz stereo; nothing is committed. Revision 0 always. 0 "Plug-in attached" or
// "Already attached" (the new instance is not used); 1 "Processor and Audio Unit are
// required"; 7 "This kind of Audio Unit can't be hosted yet"; 7 "The plug-in rejected 48
// kHz stereo processing (status N)".
quorl_status quorl_project_attach_audio_unit(quorl_project* project, const char* processor_id,
                                             quorl_audio_unit_instance* instance, quorl_result* result);
// [control-thread] Swaps a fresh instance of the same shape into an attached processor.
// 0 "Audio Unit reloaded"; 1 as above; 6 "No such Audio Unit"; 7 "The new instance didn't
// match (status N)" (-10877 for another shape; the old instance keeps playing).
quorl_status quorl_project_rebind_audio_unit(quorl_project* project, const char* processor_id,
                                             quorl_audio_unit_instance* instance, quorl_result* result);
// [any-thread] True when the processor id's live Audio Unit failed more than 7 renders in
// a row; false for anything else.
bool quorl_plugin_failing(quorl_project* project, const char* processor_id);

/* ---------------------------------------------------------------- recording */

/* 56 bytes: what one recording pass captures. `size` at least 56. */
typedef struct quorl_record_options {
    uint32_t size;                 /* 0 */
    const char* take_path;         /* 8: the interface take's file; null records none, else not empty */
    uint64_t start_frame;          /* 16: where the pass starts on the timeline, frames at 48000 */
    uint64_t count_in_frames;      /* 24: count-in before the start; 0 for none */
    const char* const* track_ids;  /* 32: tracks whose bus input is recorded, `routed_count` of them */
    const char* const* take_paths; /* 40: their take files, in the same order */
    uint64_t routed_count;         /* 48: 0 to 16; when not 0 both arrays are given */
} quorl_record_options;

/* 32 bytes: one note played while recording. */
typedef struct quorl_midi_note_input {
    const char* id;        /* 0: not empty */
    uint8_t pitch;         /* 8 */
    uint8_t velocity;      /* 9 */
    uint64_t start_tick;   /* 16: from the clip start */
    uint64_t length_ticks; /* 24: not 0 */
} quorl_midi_note_input;

/* 24 bytes: one controller moved while recording. */
typedef struct quorl_controller_lane_input {
    uint16_t controller;                  /* 0: 0-127, 128 pitch bend, 129 channel pressure */
    const quorl_controller_point* points; /* 8 */
    uint64_t count;                       /* 16 */
} quorl_controller_lane_input;

/* 72 bytes: what one armed MIDI track played during the pass. */
typedef struct quorl_recorded_notes {
    const char* track_id;                      /* 0 */
    const char* clip_id;                       /* 8: the new MIDI clip */
    const char* source_id;                     /* 16: the new MIDI source */
    uint64_t start_ticks;                      /* 24: clip start, 960 per quarter note */
    uint64_t length_ticks;                     /* 32: not 0 */
    const quorl_midi_note_input* notes;        /* 40: null only when `note_count` is 0 */
    uint64_t note_count;                       /* 48 */
    const quorl_controller_lane_input* lanes;  /* 56: ignored when null */
    uint64_t lane_count;                       /* 64 */
} quorl_recorded_notes;

// [control-thread] Starts a pass: the interface take from the audio input device (its
// rate, one or two channels) and up to 16 routed takes, each the signal routed into a
// track (48000 Hz stereo, from the first frame after the count-in); then seeks to the
// start and plays, with the count-in when it is not 0. Revision 0. Statuses: 1 "Project
// and recording options are required"; 7 "Exporting"; 1 "Nothing to record"; 7 "Already
// recording"; 1 "Every routed take needs a track and a path"; 1 "Routed takes record onto
// tracks"; 7 "The input device could not open. Check microphone access in system
// settings."; 7 the take file's refusal; 7 "The track isn't playing yet"; 0 "Recording".
// A refused pass leaves nothing recording (take files already made stay on disk).
quorl_status quorl_project_record_begin(quorl_project* project, const quorl_record_options* options,
                                        quorl_result* result);

// [control-thread] Ends the pass and places what it recorded as one history step (origin
// "native-ui.record"): the interface take on every armed track, each routed take on its
// own track, each notes entry as a new MIDI source and clip, as new take lanes where they
// cover earlier material. The armed ids and notes entries are checked while the pass still
// records, so a refused stop can be corrected and sent again: 1 "Project and key are
// required" (revision 0); 7 "Not recording"; 1 "Every armed track needs an ID"; 1
// "Recorded notes need a track, clip, source and a nonzero length"; 1 "Every note needs an
// ID and a length"; 1 "The recorded notes could not be added". After the pass has ended:
// 8 "The take could not be read: ..." / "The session's media store is full" / "The take
// could not be added"; 1 the take placement's refusal; 0 "Nothing to place" / "Nothing was
// recorded"; the commit's status; 5 "Committed, but the audio engine could not be updated"
// with the new revision. After a failure the take report names every take file that was
// not placed, one per line. Revision: the new one after a commit, else the base revision.
quorl_status quorl_project_record_stop_with_notes(quorl_project* project, uint64_t base_revision,
                                                  const char* const* armed_track_ids, uint64_t armed_track_count,
                                                  const quorl_recorded_notes* notes, uint64_t notes_count,
                                                  const char* key, quorl_result* result);

// [control-thread] The last stop's frames lost by full take buffers, whether a take file
// write failed, and the take file(s) the user may have to recover (one per line), copied
// truncated and NUL-terminated. Any pointer may be null; a null project reports 0.
void quorl_project_take_report(quorl_project* project, uint64_t* lost_frames, uint8_t* write_failed, char* buffer,
                               uint64_t capacity);

/* ---------------------------------------------------------------- clip sound */

// [control-thread] Edit calls (one history step each, origin "native-ui.c-api"); the
// project checks the changed clip (status 1 with its message). Statuses after the argument
// check carry the base revision and commit nothing: 6 "No such clip" (audio clips only for
// stretch and sound), 1 "Every clip needs an ID", 6 "MIDI source does not exist", 1 "Every
// note needs an ID", 6 "No such note", 1 "Every source needs an ID". Muting clips or notes
// that all already have the requested state answers 0 "Nothing to change" with the base
// revision and no history step. Setting a clip's sound ends a running sound preview.
// Argument refusals (revision 0): "Project, region, a mode (0-2) and key are required";
// "Project, region and key are required"; "Project, clips and key are required";
// "Project, source, notes and key are required"; "Project, sources and key are required".
quorl_status quorl_project_set_region_stretch(quorl_project* project, uint64_t base_revision, const char* clip_id,
                                              uint8_t stretch_mode, bool keep_formants, const char* key,
                                              quorl_result* result);
quorl_status quorl_project_set_region_sound(quorl_project* project, uint64_t base_revision, const char* clip_id,
                                            uint64_t fade_in, uint64_t fade_out, bool reversed, const char* key,
                                            quorl_result* result, double gain_db, double transpose);
quorl_status quorl_project_set_clips_muted(quorl_project* project, uint64_t base_revision,
                                           const char* const* clip_ids, uint64_t count, bool muted, const char* key,
                                           quorl_result* result);
quorl_status quorl_project_set_notes_muted(quorl_project* project, uint64_t base_revision, const char* source_id,
                                           const char* const* note_ids, uint64_t count, bool muted, const char* key,
                                           quorl_result* result);
quorl_status quorl_project_remove_sources(quorl_project* project, uint64_t base_revision,
                                          const char* const* source_ids, uint64_t count, const char* key,
                                          quorl_result* result);
// [control-thread] Plays one audio clip with this gain (-96 .. +24 dB) and these fades
// instead of its own until the next preview or a sound edit; a null clip id ends it. The
// id is not looked up. Nothing is committed. 0, or 1 for a null project or a gain out of
// range (nothing changes).
quorl_status quorl_project_preview_region_sound(quorl_project* project, const char* clip_id, uint64_t fade_in,
                                                uint64_t fade_out, double gain_db);

/* ---------------------------------------------------------------- Export */

/* One song metadata field handed in by the caller: `key` is a known field's key or
 * "custom:" and the field's name; `values` may be null only when `value_count` is 0. */
typedef struct quorl_metadata_entry {
    const char* key;
    const char* const* values;
    size_t value_count;
} quorl_metadata_entry;

/* 32 bytes: one picture of the song handed in by the caller. */
typedef struct quorl_metadata_picture {
    const char* path;        /* 0: the picture file; not opened by the calls that take it */
    const char* mime;        /* 8: "image/jpeg" or "image/png" */
    uint8_t type;            /* 16: 0 to 20, the ID3v2 picture types (3 is the front cover) */
    const char* description; /* 24: null for none */
} quorl_metadata_picture;

/* What to export. `size` decides which blocks are read: 80 bytes (the first block), 116
 * (normalising, stem pre-fader flags, bit rate) or 152 (metadata tags); the fields of a
 * block the size leaves out take their defaults. Frames count at 48000 per second. */
typedef struct quorl_export_options {
    uint32_t size;
    uint64_t start_frame;
    uint64_t end_frame;            /* exclusive; above start_frame */
    uint8_t file_type;             /* 1 WAV, 2 AIFF, 3 AAC (M4A), 4 MP3 */
    uint8_t bit_depth;             /* 16, 24 or 32 for WAV and AIFF */
    uint32_t sample_rate;          /* of the file, in Hz */
    uint8_t until_silent;          /* non-zero: the tail ends at 100 ms of silence */
    double tail_seconds;           /* 0 to 60 */
    const char* mix_path;          /* null: no mixdown */
    uint64_t stem_count;
    const char* const* stem_track_ids;
    const char* const* stem_paths;
    /* From 116 bytes. */
    const uint8_t* stem_pre_fader; /* per stem; null: all after the fader */
    uint8_t normalize;             /* 0 none, 1 peak ceiling, 2 loudness target */
    double target_lufs;            /* -40 to 0; default -14 */
    double ceiling_db;             /* -12 to 0; default -1 */
    uint32_t bit_rate_kbps;        /* AAC and MP3; 0: 256 */
    /* From 152 bytes. */
    uint8_t embed_metadata;
    const char* song_name;         /* title when the metadata has none; may be null */
    const char* software;          /* null: "Quorl" */
    const quorl_metadata_entry* metadata; /* fields over the project's own for this export */
    uint64_t metadata_count;
} quorl_export_options;

/* The state of the last export. The caller sets `size`: at least 24; 48 or more also
 * receives the loudness fields. */
typedef struct quorl_export_progress {
    uint32_t size;
    uint8_t state;                 /* 0 none, 1 running, 2 finished, 3 failed, 4 cancelled */
    double progress;               /* 0 to 1 */
    uint64_t frames;               /* per file, at 48000 per second */
    double lufs;                   /* of the mixdown before the gain; 0 without normalising */
    double true_peak_db;
    double gain_db;                /* the normalising gain applied */
} quorl_export_progress;

// [any-thread] 1 for WAV, AIFF and AAC (1, 2, 3); for MP3 (4) 1 only when the MP3 encoder
// library can be loaded; else 0.
int quorl_export_file_type_available(uint32_t file_type);
// [control-thread] Checks the options and starts the export on its own thread; the engine
// leaves live playback until a progress call collects the finished export. 0 "Export
// started" with the exported revision; 1 for a bad option (the message names it); 4 read
// refused; 5 "The project could not be prepared for export"; 6 "No such track: " and the
// stem's id; 7 "An export is already running", "MP3 export needs libmp3lame, which was not
// found", "A warped clip could not be rendered: " and the clip's id; 8 internal failure.
quorl_status quorl_project_export_start(quorl_project* project, const quorl_export_options* options,
                                        quorl_result* result);
// [control-thread] Fills the record; the call that first sees the export finished puts
// live playback back as it was. 0 "No export", "Exporting", or the export's message
// ("Exported", "Export cancelled", a failure) or its tagging note; 1 "Project and output
// are required" (also for a size below 24: nothing is written).
quorl_status quorl_project_export_progress(quorl_project* project, quorl_export_progress* progress,
                                           quorl_result* result);
// [control-thread] Asks a running export to stop: 0 "Cancelling export"; 1 "Valid project
// is required"; 6 "No export is running".
quorl_status quorl_project_export_cancel(quorl_project* project, quorl_result* result);

/* ---------------------------------------------------------------- meters, load and limits */

/* 12 bytes: one track's meter. */
typedef struct quorl_meter_track {
    uint32_t runtime_target; /* 0 */
    float peak;              /* 4: linear, the highest of every reading merged */
    float rms;               /* 8: linear, of the newest reading */
} quorl_meter_track;

/* 816 bytes: the newest meter reading, with peaks held across every reading one call drains.
 * Track entries past the count are zero. */
typedef struct quorl_meter_reading {
    uint32_t size;                   /* 0: 816 */
    uint32_t reserved;               /* 4: zero */
    uint64_t revision;               /* 8: the revision the audio thread had applied */
    uint64_t block_sequence;         /* 16 */
    uint32_t track_count;            /* 24: at most 64 */
    quorl_meter_track tracks[64];    /* 28 */
    float master_peak_left;          /* 796: linear, held */
    float master_peak_right;         /* 800: linear, held */
    uint32_t reserved_master;        /* 804: zero */
    uint64_t clipped_samples;        /* 808: running total of the newest reading */
} quorl_meter_reading;

/* 32 bytes: the render load, as fractions of a block's time. */
typedef struct quorl_dsp_load {
    float average;                   /* 0 */
    float peak;                      /* 4: decaying */
    uint64_t overloads;              /* 8: blocks that took longer than their own duration */
    uint32_t latency_frames;         /* 16: the total latency the last block applied */
    uint32_t chains_at_rest;         /* 20: in the last block */
    uint64_t invalid_blocks;         /* 24: outputs that were not numbers, caught and silenced */
} quorl_dsp_load;

/* 16 bytes: what the last plans held beyond the engine's capacity (all 0 when everything
 * fits): clips past 1024, inserts past 512, sends past 128, sidechain keys past 32. */
typedef struct quorl_engine_limits {
    uint32_t clips;   /* 0 */
    uint32_t devices; /* 4 */
    uint32_t sends;   /* 8 */
    uint32_t keys;    /* 12 */
} quorl_engine_limits;

/* 12 bytes: one sounding sampler voice. */
typedef struct quorl_sampler_playhead {
    uint8_t zone;   /* 0 */
    float position; /* 4: 0 to 1 across the zone's sample */
    float level;    /* 8: 0 to 1 */
} quorl_sampler_playhead;

// [control-thread] None of these is a history step. Readings may mix values of adjacent
// blocks: the audio thread writes them without a lock.

// 0 filled; 1 null project or record; 6 no reading was queued since the last call.
quorl_status quorl_project_read_latest_meter(quorl_project* project, quorl_meter_reading* out);
// 0 filled; 1 null project or record.
quorl_status quorl_project_dsp_load(quorl_project* project, quorl_dsp_load* out);
// Copies the four counters; nothing happens when either pointer is null.
void quorl_project_engine_limits(quorl_project* project, quorl_engine_limits* out);
// The length of the id of the processor whose plug-in last produced output that was not a
// number, copied truncated to `capacity` - 1 bytes and NUL-terminated (nothing is copied
// into a null buffer or a capacity of 0); 0 when none or for a null project.
uint64_t quorl_project_invalid_processor(quorl_project* project, char* buffer, uint64_t capacity);
// Sets the render thread count (0 automatic, at most 9, the audio thread included) and
// returns the count in force; a running engine is stopped and started again, and stays
// stopped (publishing off) when it cannot start. Nothing changes while exporting. 0 for a
// null project.
uint32_t quorl_project_set_render_threads(quorl_project* project, uint32_t count);
// 0 for a null project.
uint32_t quorl_project_render_threads(quorl_project* project);
// 1 while the output is silent and still and nothing was handed to it since (its meters and
// transport readings stay as they are until then, or until a plug-in that keeps running
// sounds), also while it does not run; 0 otherwise and for a null project.
int quorl_project_output_quiet(quorl_project* project);
// Calls `wake(context)` whenever anything is handed to an output engine of the process, from
// the thread that hands it over (null: no call). It must return at once without blocking.
void quorl_set_output_wake(void (*wake)(void* context), void* context);
// The track's share of the render load; -1 for a null project, a null or empty id or a
// track without a runtime target; 0 when the engine reports no load for it.
float quorl_project_track_dsp_load(quorl_project* project, const char* track_id);
// Asks every live plug-in for its latency; 1 when any changed (the insert plan is then
// rebuilt while the engine runs), else 0.
int quorl_project_refresh_plugin_latency(quorl_project* project);
// Copies up to `capacity` of the track's sampler playheads (at most 16) and returns how many;
// 0 for a null project, id or array, or a track without an instrument slot.
uint64_t quorl_project_sampler_playheads(quorl_project* project, const char* track_id,
                                         quorl_sampler_playhead* out, uint64_t capacity);

/* ---------------------------------------------------------------- imports and arrangement */

/* Every call here is one history step against the caller's base revision; a repeated key
 * with the same commands replays (status 0, the first revision, replayed 1). Argument
 * checks give status 1 and revision 0; a missing entity found by the call gives status 6
 * and the base revision. Audio positions are frames at 48000 per second, MIDI positions
 * ticks at 960 per quarter note. */

/* 24 bytes; no size field. */
typedef struct quorl_clip_placement {
    const char* clip_id;  /* 0: an audio or MIDI clip */
    const char* track_id; /* 8: the track to hold it */
    uint64_t start;       /* 16: frames for an audio clip, ticks for a MIDI clip */
} quorl_clip_placement;

// Imports the file into the media pool; on status 0 the new source id is copied into
// `source_id` (may be null; else `capacity` above 0), cut to `capacity` - 1 bytes and
// NUL-terminated. Every import draws new ids, so a repeated key is refused.
quorl_status quorl_project_import_source(quorl_project* project, uint64_t base_revision, const char* path,
                                         const char* key, char* source_id, size_t capacity, quorl_result* result);
// Imports the file and places it whole at `start` on the track.
quorl_status quorl_project_import_audio(quorl_project* project, uint64_t base_revision, const char* track_id,
                                        const char* path, uint64_t start, const char* key, quorl_result* result);
// Adds the track, imports the file and places it whole at `start` on it.
quorl_status quorl_project_import_audio_new_track(quorl_project* project, uint64_t base_revision,
                                                  const char* track_id, const char* name, const char* path,
                                                  uint64_t start, const char* key, quorl_result* result);
// Imports the render and makes the track play it (from `render_offset`) instead of its devices.
quorl_status quorl_project_freeze_track(quorl_project* project, uint64_t base_revision, const char* track_id,
                                        const char* render_path, uint64_t render_offset, const char* key,
                                        quorl_result* result);
// The render stays in the media pool.
quorl_status quorl_project_unfreeze_track(quorl_project* project, uint64_t base_revision, const char* track_id,
                                          const char* key, quorl_result* result);
// Places the whole pooled source as a new clip; 6 "Audio source does not exist".
quorl_status quorl_project_add_region_from_source(quorl_project* project, uint64_t base_revision,
                                                  const char* source_id, const char* track_id,
                                                  const char* region_id, uint64_t start, const char* key,
                                                  quorl_result* result);
// Places `length` frames (not 0) of the source from `source_offset`.
quorl_status quorl_project_add_region_from_source_range(quorl_project* project, uint64_t base_revision,
                                                        const char* source_id, const char* track_id,
                                                        const char* region_id, uint64_t start,
                                                        uint64_t source_offset, uint64_t length, const char* key,
                                                        quorl_result* result);
// Moves clips to tracks and starts, in array order.
quorl_status quorl_project_place_clips(quorl_project* project, uint64_t base_revision,
                                       const quorl_clip_placement* placements, size_t count, const char* key,
                                       quorl_result* result);
// Sets an audio clip's range; fades longer than the new length shrink in proportion.
quorl_status quorl_project_trim_region(quorl_project* project, uint64_t base_revision, const char* region_id,
                                       uint64_t start, uint64_t source_offset, uint64_t length, const char* key,
                                       quorl_result* result);
// Cuts each clip at the timeline frame `position`; the right pieces take `new_ids` (a MIDI
// piece also gets its own source "<new id>-source").
quorl_status quorl_project_split_clips(quorl_project* project, uint64_t base_revision, const char* const* clip_ids,
                                       const char* const* new_ids, size_t count, uint64_t position,
                                       const char* key, quorl_result* result);
// Makes lane 0 play the take lane over [start, end) frames (end all ones: to the take's end).
quorl_status quorl_project_comp_take(quorl_project* project, uint64_t base_revision, const char* track_id,
                                     uint32_t take_lane, uint64_t start, uint64_t end, const char* key,
                                     quorl_result* result);
// Removes the track's take lanes; lane 0 keeps playing.
quorl_status quorl_project_flatten_takes(quorl_project* project, uint64_t base_revision, const char* track_id,
                                         const char* key, quorl_result* result);

// An empty MIDI clip of `length_ticks` (not 0) at `start_tick` with a new empty source as long.
quorl_status quorl_project_create_midi_clip(quorl_project* project, uint64_t base_revision, const char* track_id,
                                            const char* clip_id, const char* source_id, uint64_t start_tick,
                                            uint64_t length_ticks, const char* key, quorl_result* result);
// A recorded take: a new source of the notes and lanes (as long as the clip or its last
// note end) and a clip placed on the track's take lanes.
quorl_status quorl_project_create_midi_clip_with_take(quorl_project* project, uint64_t base_revision,
                                                      const char* track_id, const char* clip_id,
                                                      const char* source_id, uint64_t start_tick,
                                                      uint64_t length_ticks, const quorl_midi_note_input* notes,
                                                      uint64_t note_count, const quorl_controller_lane_input* lanes,
                                                      uint64_t lane_count, const char* key, quorl_result* result);
// Moves, retracks or resizes a MIDI clip; its source grows to reach the new end.
quorl_status quorl_project_update_midi_clip(quorl_project* project, uint64_t base_revision, const char* clip_id,
                                            const char* track_id, uint64_t start_tick, uint64_t offset_ticks,
                                            uint64_t length_ticks, const char* key, quorl_result* result);

/* 24 bytes; no size field: the slide of the written note at the same index. */
typedef struct quorl_note_slide {
    const quorl_pitch_point* points; /* 0 */
    uint64_t count;                  /* 8 */
    uint8_t replace;                 /* 16: 0 keeps the note's bend points, else sets them to `points` */
} quorl_note_slide;

// Writes (adds or rewrites) and removes notes of one source; `slides` may be null (no bend
// changes). A rewritten note keeps its muted flag. The source grows to the last note end.
quorl_status quorl_project_write_midi_notes_with_slides(quorl_project* project, uint64_t base_revision,
                                                        const char* source_id, const quorl_midi_note_input* notes,
                                                        const quorl_note_slide* slides, uint64_t write_count,
                                                        const char* const* removed_ids, uint64_t remove_count,
                                                        const char* key, quorl_result* result);

/* 32 bytes; no size field. */
typedef struct quorl_clip_copy {
    const char* clip_id;  /* 0: the clip to copy or resize */
    const char* track_id; /* 8: the track the copy goes on */
    uint64_t start;       /* 16: the copy's start (frames or ticks) */
    uint64_t length;      /* 24: the new length (frames or ticks); 0 keeps the clip's */
} quorl_clip_copy;

// A copy of each clip under the new id at the same index (none null or empty) at the
// placement; a linked MIDI copy plays the same source, else a private "<new id>-source".
quorl_status quorl_project_duplicate_clips_ex(quorl_project* project, uint64_t base_revision,
                                              const quorl_clip_placement* placements, const char* const* new_ids,
                                              uint64_t count, bool linked, const char* key, quorl_result* result);
// As the duplicate, with an optional new length per copy; a null new id resizes the clip
// itself (its track is still required).
quorl_status quorl_project_repeat_clips(quorl_project* project, uint64_t base_revision, const quorl_clip_copy* copies,
                                        const char* const* new_ids, uint64_t count, bool linked, const char* key,
                                        quorl_result* result);

// Gives each listed MIDI clip that shares its source a private copy
// "<clip id>-source-r<base revision>"; 0 "Already unique" with the base revision when none does.
quorl_status quorl_project_make_clips_unique(quorl_project* project, uint64_t base_revision,
                                             const char* const* clip_ids, size_t count, const char* key,
                                             quorl_result* result);
// Removes audio and MIDI clips in one step; their sources stay.
quorl_status quorl_project_remove_clips(quorl_project* project, uint64_t base_revision, const char* const* clip_ids,
                                        size_t count, const char* key, quorl_result* result);
// Copies the track below itself with its mixer settings, devices, clips (MIDI clips with
// private sources) and automation (not its sends); copies are "<new id>-<copied id>".
quorl_status quorl_project_duplicate_track(quorl_project* project, uint64_t base_revision, const char* track_id,
                                           const char* new_track_id, const char* name, const char* key,
                                           quorl_result* result);

// Replaces an audio clip's warp markers (`markers` may be null only with count 0); count 0
// unwarps: the clip keeps playing the audio at its start. Refusals the call finds itself
// (4 a refused read, 6 "No such clip", 6 "The clip's audio is missing") carry revision 0.
quorl_status quorl_project_set_region_warp(quorl_project* project, uint64_t base_revision, const char* region_id,
                                           const quorl_warp_marker* markers, size_t count, const char* key,
                                           quorl_result* result);
// Warps a clip whose source plays at `tempo_bpm` (20-400) to the project's tempo map;
// `downbeat` (a source frame, -1 for none) is moved onto the nearest bar line at or after
// the timeline start. Statuses as for the marker call.
quorl_status quorl_project_warp_region_to_tempo(quorl_project* project, uint64_t base_revision,
                                                const char* region_id, double tempo_bpm, int64_t downbeat,
                                                const char* key, quorl_result* result);

/* ---------------------------------------------------------------- routing and sends */

// [control-thread] Edit calls, one history step each (origin "native-ui.routing", the input
// "native-ui.track-input"); the project's refusals arrive as status 1 with its message
// ("That routing would make a loop", "A track can't send to itself", "Send level must be
// finite and between -144 and +24 dB", ...); otherwise as every edit call. Argument
// refusals (revision 0): "Track and key are required" (also for an empty output; a null
// output routes the track to the master); "Track, a known input, and key are required"
// (audio input 0 none, 1 the audio interface, 2 what is routed to the track; notes 0 or 1);
// "Send, track, bus, level, and key are required" (also for a level that is not finite);
// "Send and key are required".
quorl_status quorl_project_set_track_output(quorl_project* project, uint64_t base_revision, const char* track_id,
                                            const char* output_id, const char* key, quorl_result* result);
quorl_status quorl_project_set_track_input(quorl_project* project, uint64_t base_revision, const char* track_id,
                                           uint32_t audio_input, uint32_t notes, const char* key,
                                           quorl_result* result);
// Creates the send or changes it (same id, same sending track). Ends a level preview of
// the same send before committing, whether or not the project takes the change.
quorl_status quorl_project_set_send(quorl_project* project, uint64_t base_revision, const char* send_id,
                                    const char* track_id, const char* destination_id, double gain_db,
                                    uint8_t pre_fader, const char* key, quorl_result* result);
quorl_status quorl_project_remove_send(quorl_project* project, uint64_t base_revision, const char* send_id,
                                       const char* key, quorl_result* result);
// [control-thread] Plays the send at `gain_db` (-144 .. +24 inclusive) in every insert plan
// built from now on, until `quorl_project_set_send` of that send or the next preview
// (of any send); nothing is committed. While the output runs the insert plan is published
// at once. 0 "Previewing send level" with the current revision; 1 "Send and a level
// between -144 and +24 dB are required" (revision 0); 4 the read was refused (revision 0);
// 6 "Send does not exist" with the current revision. A refusal keeps the earlier preview.
quorl_status quorl_project_preview_send(quorl_project* project, const char* send_id, double gain_db,
                                        quorl_result* result);

/* ---------------------------------------------------------------- song metadata */

// [any-thread] Checks a candidate song metadata value without a project: 0 "Valid", or 1
// with the problem ("Each metadata field needs a key and its values", "Each picture needs a
// file and a type", "There's no metadata field called ...", "A song has at most 16
// pictures", "Pictures are JPEG or PNG", ...). Revision 0. Either array may be null when
// its count is 0. A later entry with the same key replaces an earlier one.
quorl_status quorl_metadata_validate(const quorl_metadata_entry* entries, size_t entry_count,
                                     const quorl_metadata_picture* pictures, size_t picture_count,
                                     quorl_result* result);
// [control-thread] Replaces the song metadata whole (origin "native-ui.metadata"): no
// entries and no pictures clear it. 1 "Project and key are required" (revision 0); 1 with
// the problem of the value, as the check above (revision 0); otherwise as every edit call.
quorl_status quorl_project_set_metadata(quorl_project* project, uint64_t base_revision,
                                        const quorl_metadata_entry* entries, size_t entry_count,
                                        const quorl_metadata_picture* pictures, size_t picture_count,
                                        const char* key, quorl_result* result);

/* ---------------------------------------------------------------- macros */

/* 32 bytes; no size field: one parameter a macro moves. */
typedef struct quorl_macro_target {
    const char* processor_id; /* 0: the device */
    const char* key;          /* 8: the parameter's numeric id in decimal digits */
    double minimum;           /* 16: normalised value at macro value 0 */
    double maximum;           /* 24: at macro value 1; below `minimum` moves the parameter down */
} quorl_macro_target;

// [control-thread] Edit calls (origin "native-ui.macro"). Setting creates the macro or
// replaces it whole, keeping its place; `targets` may be null only when `target_count` is 0.
// 1 "Macro, name and key are required"; 1 "Each macro target needs a device and a
// parameter"; 1 "Macro and key are required" (all revision 0); the project's refusals as
// status 1 ("A macro's value is 0 to 1", "A macro's range is 0 to 1", "Macro does not
// exist", ...); otherwise as every edit call. Removing a macro removes its automation.
quorl_status quorl_project_set_macro(quorl_project* project, uint64_t base_revision, const char* macro_id,
                                     const char* name, double value, const quorl_macro_target* targets,
                                     size_t target_count, const char* key, quorl_result* result);
quorl_status quorl_project_remove_macro(quorl_project* project, uint64_t base_revision, const char* macro_id,
                                        const char* key, quorl_result* result);

/* ---------------------------------------------------------------- live notes and controllers */

// Play one note or controller into the track's instrument from the next audio block; nothing
// is committed. The result's revision is 0. Checked in this order: the arguments (status 1),
// a running export (7 "Exporting"), the track's instrument (6 "Track has no instrument"),
// room in the queue (5). Controllers: 0-127 control changes (values 0-127), 128 pitch bend
// (0-16383), 129 channel pressure, 130 polyphonic key pressure on `key`.

// [control-thread] Both audition calls share one queue of 256 records. A note-on with
// velocity 0 plays at velocity 100. 0 "Note queued"; 1 "Track, pitch, and velocity are
// required"; 5 "Live note queue is full".
quorl_status quorl_project_audition_note_on_channel(quorl_project* project, const char* track_id, uint8_t channel,
                                                    uint8_t pitch, uint8_t velocity, bool note_on,
                                                    quorl_result* result);
// [control-thread] 0 "Controller queued"; 1 "Track, controller and value are required"; 5
// "Live queue is full".
quorl_status quorl_project_audition_controller_on_channel(quorl_project* project, const char* track_id,
                                                          uint8_t channel, uint16_t controller, uint8_t key,
                                                          uint16_t value, quorl_result* result);
// [any-thread] From one thread at a time (the companion remote's performance queue), into a
// queue of 512 records of its own. `controller` 65535 plays a note (pitch, velocity, on);
// else a controller with `value` (and `pitch` as the key of a polyphonic key pressure).
// 0 "Queued"; 1 "Track and a valid note or controller are required"; 5 "Live queue is full".
quorl_status quorl_project_remote_live_event(quorl_project* project, const char* track_id, uint8_t channel,
                                             uint8_t pitch, uint8_t velocity, bool note_on, uint16_t controller,
                                             uint16_t value, quorl_result* result);

/* ---------------------------------------------------------------- sound auditions */

/* 48 bytes: the output engine's audition. The padding bytes are not written. */
typedef struct quorl_audition_reading {
    uint32_t size;        /* 0: 48 */
    uint64_t number;      /* 8: the audition that plays; 0 none */
    double file_frames;   /* 16: frames of its file heard so far */
    uint64_t played_back; /* 24: the last audition heard to its end (its last frame and the
                             device's latency); 0 none */
    uint64_t rendered;    /* 32: frames of the device's blocks so far */
    uint32_t queued;      /* 40: frames written and not yet heard */
    uint8_t running;      /* 44: 1 while the output engine runs */
} quorl_audition_reading;

// A sound of the library heard at once through the project's output, beside the song and
// outside it: added after the master fader, the click and the meters, so it is in no meter,
// export or bounce. The caller converts the sound to 48000 Hz stereo and to the tempo it
// should play at, and writes it while it plays into a queue of 16384 frames; frames of an
// audition that was replaced or stopped are skipped. None of these is a history step;
// the revision is 0.

// [control-thread] A new audition replaces any other from the next block; `number` receives
// its number (above 0, never given before by this project), which its writes and its end
// carry. 0 "Audition started"; 1 "Valid project and number are required"; 7 "Exporting";
// 7 "Audio engine is not running".
quorl_status quorl_project_audition_start(quorl_project* project, uint64_t* number, quorl_result* result);
// [any-thread] From one thread at a time, while the project lives. Queues up to `count`
// interleaved stereo frames of audition `number` and returns how many the queue took: the
// caller writes the rest again later. `file_frames` is the frames of the file heard once the
// last of them has played (progress between is spread evenly from the previous write's).
// With `last` nonzero and every frame taken, the audition ends after them. 0 for a null
// project, null frames with a count above 0, a `file_frames` that is not finite or below 0,
// or an audition that no longer plays.
uint32_t quorl_project_audition_write(quorl_project* project, uint64_t number, const float* frames, uint32_t count,
                                      double file_frames, int last);
// [control-thread] Silence from the next block; the audition stopped is never played back.
// 0 "Audition stopped"; 1 "Valid project is required".
quorl_status quorl_project_audition_stop(quorl_project* project, quorl_result* result);
// [any-thread] From the next block (0.8 until set). 0 "Audition level set"; 1 "Valid
// project and a 0-1 level are required".
quorl_status quorl_project_set_audition_level(quorl_project* project, float level, quorl_result* result);
// [any-thread] 0 filled; 1 null project or record. The fields may be of adjacent blocks.
quorl_status quorl_project_read_audition(quorl_project* project, quorl_audition_reading* out);

/* ---------------------------------------------------------------- audio input device */

/* 48 bytes: the audio input device of a handle. The padding bytes are not written. */
typedef struct quorl_input_info {
    uint32_t size;           /* 0: 48 */
    uint8_t open;            /* 4: 1 while the device is open */
    double sample_rate;      /* 8: of the device; 0 before the first open */
    uint32_t channels;       /* 16: 1 or 2; 0 before the first open */
    uint64_t latency_frames; /* 24: input and output round trip, frames at 48000 per second */
    const char* name;        /* 32: NUL-terminated; valid until this thread's next info call */
    uint64_t name_length;    /* 40: bytes */
} quorl_input_info;

// [control-thread] Opens the default input device (at most two channels) and keeps
// capturing until closed; an open input counts as success. Revision 0. 0 "Input open"; 1
// "Valid project is required"; 7 "The input device could not open (status N). Check
// microphone access in system settings." (a later open tries again); 8 internal failure.
quorl_status quorl_project_input_open(quorl_project* project, quorl_result* result);
// [control-thread] Stops the input device unless a take is being recorded from it (then
// nothing happens). A null handle or one that never opened its input is ignored.
void quorl_project_input_close(const quorl_project* project);
// [control-thread] 0 after filling the record; 1 for a null handle or record (untouched).
int quorl_project_input_info(const quorl_project* project, quorl_input_info* info);
// [control-thread] The largest magnitude captured since the previous call (1.0 is full
// scale), which starts again from 0; 0 for a null handle or one without an input.
float quorl_project_input_peak(const quorl_project* project);

/* ================================================================ plug-ins and devices:
 * sidechains, output buses, built-in devices, parameters, state and presets.
 * The calls on a live plug-in read the handle's plug-in table (filled only by the attach
 * calls) and never change the project or its history; they run on the handle's control
 * thread. A call that reports no status does nothing and returns its "nothing" value (0,
 * false, 255 for a preset kind, 6 where a status is returned) when the handle, the
 * processor id or a suitable plug-in is missing. Texts copied into caller buffers are cut
 * to `capacity` - 1 bytes and NUL-terminated (nothing is written into a null buffer or a
 * capacity of 0), and the full length is returned. */

/* ---------------------------------------------------------------- sidechains and buses */

// [control-thread] Replaces the device's sidechain sources: track `source_track_ids[i]`
// feeds key input `inputs[i]` (0 .. 3; a null `inputs` feeds input 0 from every source).
// A count of 0 clears the sidechain. One history step, origin "native-ui.routing". 1
// "Processor and key are required" (revision 0; also a null list with a count above 0); 1
// "Every source needs an ID" (the base revision); the project's refusals as status 1 with
// its message.
quorl_status quorl_project_set_processor_sidechain_inputs(quorl_project* project, uint64_t base_revision,
                                                          const char* processor_id,
                                                          const char* const* source_track_ids, const uint8_t* inputs,
                                                          size_t source_count, const char* key,
                                                          quorl_result* result);
// [control-thread] Whether the processor's live plug-in takes a sidechain; false when none.
bool quorl_plugin_accepts_sidechain(quorl_project* project, const char* processor_id);
// [control-thread] Its key inputs, at most 4 reported; 0 when none.
uint32_t quorl_plugin_sidechain_inputs(quorl_project* project, const char* processor_id);
// [control-thread] The name of key input `index` (any index below the plug-in's own count,
// which may exceed 4); 0, buffer untouched, when none or out of range.
size_t quorl_plugin_sidechain_input_name(quorl_project* project, const char* processor_id, uint32_t index,
                                         char* buffer, size_t capacity);
// [control-thread] Shows a normalised value in the plug-in (automation playing) without
// changing its state; a value that is not finite is ignored.
void quorl_plugin_show_value(quorl_project* project, const char* processor_id, uint32_t parameter_id,
                             double value);
// [control-thread] The stereo output pairs beyond the main one (pair p carries channels
// 2p+1 and 2p+2); 0 when none.
uint32_t quorl_plugin_output_pairs(quorl_project* project, const char* processor_id);

// [control-thread] Gives each extra output pair 1 .. 15 of the live instrument that no bus
// plays yet a bus "<processor id>-out-<p>" named "<name> <2p+1>-<2p+2>", playing that pair,
// placed in pair order right after the instrument's track; one history step, origin
// "native-ui.routing". 1 "Instrument, name, and key are required" (revision 0); 1 "That
// instrument has no extra outputs", 6 "Instrument does not exist", 0 "Every output already
// has a channel" (nothing committed) and 8 "Runtime target registration failed", each with
// the base revision; 5 "Project committed but audio graph publication failed" with the new
// revision; otherwise as every edit call.
quorl_status quorl_project_create_output_channels(quorl_project* project, uint64_t base_revision,
                                                  const char* processor_id, const char* name, const char* key,
                                                  quorl_result* result);
// [control-thread] A new bus that the listed tracks feed, placed right after the last of
// them in track order (last of all with none); one history step, origin
// "native-ui.routing". 1 "Bus ID, name, and key are required" (revision 0; also a null list
// with a count above 0); 1 "Every track ID must be valid", 6 "Track does not exist" and 8
// "Runtime target registration failed", each with the base revision; 5 as above.
quorl_status quorl_project_create_bus(quorl_project* project, uint64_t base_revision, const char* bus_id,
                                      const char* name, const char* const* track_ids, size_t track_count,
                                      const char* key, quorl_result* result);

/* ---------------------------------------------------------------- attaching built-in devices */

// [control-thread] Gives the processor id a live built-in device ("stock:effect:eq", ...),
// played by the render plans for a processor record of that id; nothing is committed and
// the processor record may come before or after. A plug-in stays attached until the handle
// is destroyed. Revision 0 always. 0 "Device attached" or "Already attached" (the attached
// plug-in stays, whatever its kind); 1 "Processor and device are required"; 6 "No such
// device: " and the device id.
quorl_status quorl_project_attach_stock(quorl_project* project, const char* processor_id, const char* device_id,
                                        quorl_result* result);

/* ---------------------------------------------------------------- built-in devices */

/* 161 bytes; no size field: one row of the built-in device catalogue. */
typedef struct quorl_stock_device {
    char identity[64]; /* 0: the device id, e.g. "stock:effect:eq" */
    char name[64];     /* 64: display name */
    char category[32]; /* 128: browser group */
    uint8_t role;      /* 160: 0 audio effect, 1 instrument, 2 note effect */
} quorl_stock_device;

/* 232 bytes; no size field: one row of a built-in device's parameter table. */
typedef struct quorl_stock_parameter_info {
    char key[64];        /* 0 */
    char title[64];      /* 64 */
    char units[16];      /* 128 */
    char group[48];      /* 144: the editor section */
    double minimum;      /* 192: plain units */
    double maximum;      /* 200 */
    double initial;      /* 208: the default */
    double value;        /* 216: the current plain value */
    uint8_t scale;       /* 224: 0 linear, 1 logarithmic, 2 steps */
    uint8_t reserved[7]; /* 225: zero */
} quorl_stock_parameter_info;

// [any-thread] The number of catalogue rows (17).
size_t quorl_stock_count(void);
// [any-thread] 1 when the record was filled from catalogue row `index`; 0, record untouched,
// for a null record or an index past the catalogue.
int quorl_stock_at(size_t index, quorl_stock_device* device);
// [control-thread] The rows of the live built-in device's parameter table; 0 when the
// processor has no built-in device.
size_t quorl_stock_parameter_count(quorl_project* project, const char* processor_id);
// [control-thread] 1 when the record was filled from row `index`; 0, untouched, otherwise.
int quorl_stock_parameter(quorl_project* project, const char* processor_id, uint32_t index,
                          quorl_stock_parameter_info* info);
// [control-thread] The length of row `index`'s help text; 0 when it has none or there is no
// such row.
size_t quorl_stock_parameter_description(quorl_project* project, const char* processor_id, uint32_t index,
                                         char* buffer, size_t capacity);
// [control-thread] Copies the device's newest display data (at most `capacity` floats) and
// returns how many; 0 for a null buffer, before the device published anything, or for a
// processor without a built-in device.
size_t quorl_plugin_visualize(quorl_project* project, const char* processor_id, float* buffer, size_t capacity);
// [control-thread] The equaliser's magnitude in dB at each of `count` frequencies (Hz): the
// whole equaliser for a negative `band`, else that band alone (0 .. 23). Returns `count`;
// 0, nothing written, for a null array or a processor whose device is not the equaliser.
size_t quorl_stock_eq_response(quorl_project* project, const char* processor_id, const float* frequencies,
                               float* magnitudes, size_t count, int band);
// [control-thread] Sends `request` to the live built-in device and keeps its reply in the
// handle (one reply for the handle, replaced by every request; a device that fails leaves
// it empty); a null request sends nothing and reads the kept reply again, whatever the
// processor id. Returns the kept reply's length; 0 for a null handle, and 0 with the kept
// reply and buffer untouched when a request finds no built-in device.
size_t quorl_stock_message(quorl_project* project, const char* processor_id, const char* request, char* reply,
                           size_t capacity);

/* ---------------------------------------------------------------- live plug-in control */

/* 256 bytes; no size field: one parameter of a live plug-in, in the plug-in's order. */
typedef struct quorl_plugin_parameter {
    uint32_t id;            /* 0: the plug-in's parameter id */
    char title[128];        /* 4 */
    char key[64];           /* 132: built-in devices only; else empty */
    char units[32];         /* 196 */
    int32_t step_count;     /* 228: 0 for a continuous parameter */
    double default_value;   /* 232: normalised */
    double value;           /* 240: the current normalised value */
    uint8_t writable;       /* 248 */
    uint8_t hidden;         /* 249: not for a generic parameter list */
    uint8_t program_change; /* 250: selects the plug-in's program */
    uint8_t reserved[5];    /* 251: zero */
} quorl_plugin_parameter;

/* 16 bytes: a value the plug-in set by itself. */
typedef struct quorl_plugin_change {
    uint32_t id;       /* 0 */
    uint32_t reserved; /* 4: zero */
    double value;      /* 8: normalised */
} quorl_plugin_change;

/* 8 bytes: the start or end of an edit in the plug-in's editor. */
typedef struct quorl_plugin_gesture {
    uint32_t id;         /* 0 */
    uint8_t began;       /* 4: 1 began, 0 ended */
    uint8_t reserved[3]; /* 5: zero */
} quorl_plugin_gesture;

/* Restart flags handed out by quorl_plugin_take_changes. */
#define QUORL_PLUGIN_RESTART_LATENCY 1u    /* the latency may have changed */
#define QUORL_PLUGIN_RESTART_PARAMETERS 2u /* any parameter value may have changed */

/* Called by the plug-in host with the context, the editor's new width and height. */
typedef void (*quorl_plugin_resize_handler)(void* context, uint32_t width, uint32_t height);

// [control-thread] Parameters are addressed by list position in quorl_plugin_parameter_at
// and by the plug-in's parameter id everywhere else; values are normalised (0 .. 1) unless
// a call says plain. None of these calls commits anything.

// The length of the parameter list [0].
size_t quorl_plugin_parameter_count(quorl_project* project, const char* processor_id);
// 0 filled; 6, record untouched, for a null record, no plug-in or an index past the list.
quorl_status quorl_plugin_parameter_at(quorl_project* project, const char* processor_id, size_t index,
                                       quorl_plugin_parameter* parameter);
// The length of the help text of the first parameter with that id [0].
size_t quorl_plugin_parameter_description(quorl_project* project, const char* processor_id, uint32_t parameter_id,
                                          char* buffer, size_t capacity);
// 0 after the value was handed to the plug-in; 1 for a value that is not finite or no
// plug-in.
int quorl_plugin_set_parameter(quorl_project* project, const char* processor_id, uint32_t parameter_id,
                               double value);
// Normalised to plain (`to_plain` not 0) or back, into `out`: 1 when the plug-in converted;
// 0 when it did not, for a null `out`, a value that is not finite or no plug-in.
int quorl_plugin_parameter_convert(quorl_project* project, const char* processor_id, uint32_t parameter_id,
                                   int to_plain, double* out, double value);
// The length of the plug-in's text for a normalised value, with its unit [0; also for a
// value that is not finite].
size_t quorl_plugin_parameter_text(quorl_project* project, const char* processor_id, uint32_t parameter_id,
                                   char* buffer, size_t capacity, double value);
// Takes every change the plug-in made since the last call (the ones past `capacity`, or all
// of them for a null array, are dropped) and returns how many were written; stores the
// restart flags (0 without a plug-in) when `restart_flags` is not null. A latency flag makes
// the engine read the plug-in's latency again and compensate a new one.
size_t quorl_plugin_take_changes(quorl_project* project, const char* processor_id, quorl_plugin_change* changes,
                                 size_t capacity, uint32_t* restart_flags);
// Takes every gesture since the last call, as the changes are taken [0].
size_t quorl_plugin_take_gestures(quorl_project* project, const char* processor_id, quorl_plugin_gesture* gestures,
                                  size_t capacity);
// The size of the plug-in's state, copied only when the buffer holds all of it [0 when the
// plug-in refused].
size_t quorl_plugin_get_state(quorl_project* project, const char* processor_id, void* buffer, size_t capacity);
// 0 when the plug-in took the state; 1 when it refused, for null bytes or no plug-in.
int quorl_plugin_set_state(quorl_project* project, const char* processor_id, const void* bytes, size_t length);
// The size of the `live` state with the listed parameters' values taken from the `base`
// state, copied as for quorl_plugin_get_state [0; also for null states, a null id list with
// a count, or a plug-in that cannot rebase: only built-in devices can].
size_t quorl_plugin_rebase_state(quorl_project* project, const char* processor_id, const void* live,
                                 size_t live_length, const void* base, size_t base_length, const uint32_t* ids,
                                 size_t id_count, void* buffer, size_t capacity);
// The number of presets [0].
size_t quorl_plugin_preset_count(quorl_project* project, const char* processor_id);
// 1 for a factory preset, 0 for another, with its name copied; 255 when there is no plug-in
// or no preset at that index.
uint8_t quorl_plugin_preset_at(quorl_project* project, const char* processor_id, size_t index, char* name,
                               size_t capacity);
// 0 loaded; 7 refused (an index past the list, for one); 6 no plug-in.
quorl_status quorl_plugin_load_preset(quorl_project* project, const char* processor_id, size_t index);
// 1 when the plug-in's state keeps the name of the preset it was loaded from (built-in
// devices do), with that name as listed copied (empty when none was loaded); 0, copying
// nothing, for a plug-in that keeps no such name or no plug-in.
int quorl_plugin_loaded_preset(quorl_project* project, const char* processor_id, char* name, size_t capacity);
// Whether the plug-in has an editor view of its own; built-in devices have none [false].
bool quorl_plugin_has_editor(quorl_project* project, const char* processor_id);
// 1 when the plug-in's editor was put into `parent_view` (the X11 window id of the host
// widget, as a pointer-sized value); its size is then written through the non-null size
// pointers. 0 otherwise (also for a null parent), nothing written.
int quorl_plugin_open_editor(quorl_project* project, const char* processor_id, void* parent_view, uint32_t* width,
                             uint32_t* height);
// Closes an open editor; harmless when none is open.
void quorl_plugin_close_editor(quorl_project* project, const char* processor_id);
// Replaces the handler the host calls when the editor's size changes (null: none).
void quorl_plugin_set_resize_handler(quorl_project* project, const char* processor_id,
                                     quorl_plugin_resize_handler handler, void* context);

/* ================================================================ end of plug-ins and devices */

/* ================================================================ hosted plug-ins:
 * describing VST3 and CLAP bundles, attaching VST3, CLAP and out-of-process plug-ins, and
 * following the plug-ins that run in the plug-in host program. The attach calls only fill
 * the handle's plug-in table (as quorl_project_attach_stock does): nothing is committed and
 * every result they fill has revision 0. A plug-in stays attached until the handle is
 * destroyed. Everything here but quorl_set_plugin_host_path and the describe calls runs on
 * the handle's control thread. */

/* ---------------------------------------------------------------- describing bundles */

/* 483 bytes, no padding; no size field: one audio processor class of a VST3 bundle. Texts
 * are cut at their field's size less one byte and NUL-terminated. */
typedef struct quorl_vst3_class {
    char class_id[33];        /* 0: 32 hexadecimal digits */
    char name[128];           /* 33 */
    char vendor[128];         /* 161 */
    char version[64];         /* 289 */
    char sub_categories[128]; /* 353: e.g. "Fx|Dynamics" */
    uint8_t instrument;       /* 481: 1 for an instrument */
    uint8_t role;             /* 482: 0 audio effect, 1 instrument, 2 note effect */
} quorl_vst3_class;

/* 833 bytes, no padding; no size field: one plug-in of a CLAP bundle. */
typedef struct quorl_clap_plugin {
    char id[256];       /* 0 */
    char name[128];     /* 256 */
    char vendor[128];   /* 384 */
    char version[64];   /* 512 */
    char features[256]; /* 576: the feature words joined by spaces */
    uint8_t role;       /* 832: 0 audio effect, 1 instrument, 2 note effect */
} quorl_clap_plugin;

// [any-thread] Where the plug-in host program lies; an attach out of process reads it at the
// moment of the call. A null path clears it.
void quorl_set_plugin_host_path(const char* path);

// [any-thread] Fills the first min(count, capacity) records (none for a null array or a
// capacity of 0) with the bundle's audio processor classes in order and returns the whole
// count, which may exceed the capacity. 0 "Described"; 1 "A bundle path is required"; 7 the
// loader's text, "The bundle threw while being scanned" or "No audio processors" (count 0).
size_t quorl_vst3_describe(const char* bundle_path, quorl_vst3_class* classes, size_t capacity,
                           quorl_result* result);
// [any-thread] The same for the plug-ins of a CLAP bundle; 7 "No plug-ins" when it has none
// and the loader gave no text.
size_t quorl_clap_describe(const char* bundle_path, quorl_clap_plugin* plugins, size_t capacity,
                           quorl_result* result);

/* ---------------------------------------------------------------- attaching hosted plug-ins */

// [control-thread] Loads class `class_id` of the VST3 bundle in the engine's process and
// attaches it to the processor id. 0 "Plug-in attached" or "Already attached" (the attached
// plug-in stays, whatever its kind); 1 "Processor, bundle, and class are required"; 7 the
// loader's text (at most 255 bytes).
quorl_status quorl_project_attach_vst3(quorl_project* project, const char* processor_id, const char* bundle_path,
                                       const char* class_id, quorl_result* result);
// [control-thread] The same for plug-in `plugin_id` of a CLAP bundle; 1 "Processor, bundle,
// and plug-in are required".
quorl_status quorl_project_attach_clap(quorl_project* project, const char* processor_id, const char* bundle_path,
                                       const char* plugin_id, quorl_result* result);
// [control-thread] Starts the plug-in host program on plug-in `plugin_id` of the bundle
// (`format` "vst3", "clap" or "au") and attaches its proxy; the plug-in then loads in the
// host (see quorl_plugin_remote_status). `display_name` null or empty: the plug-in id.
// `role` 0 audio effect, 1 instrument, 2 note effect. `environment` (may be null): lines
// "name=value" separated by line feeds, added to the host's environment; empty lines, lines
// without "=" and lines that begin with "=" are dropped. 0 "Plug-in starting" or "Already
// attached"; 1 "Processor, format, bundle, plug-in and role are required"; 7 "No plug-in
// host is set", or the proxy's text (also for another format).
quorl_status quorl_project_attach_remote(quorl_project* project, const char* processor_id, const char* format,
                                         const char* bundle_path, const char* plugin_id, const char* display_name,
                                         uint32_t role, const char* environment, quorl_result* result);

/* ---------------------------------------------------------------- plug-ins in the host program */

/* 20 bytes; no size field: one event of a plug-in's window in the host program, as the host
 * sent it. Bytes 1 to 3 are not written. */
typedef struct quorl_plugin_window_event {
    uint8_t kind;       /* 0: 1 shown, 2 hidden, 3 clicked, 4 key, 5 menu choice */
    uint32_t a;         /* 4: key: the key code; menu: 0 the preset menu, else the sidechain menu */
    int32_t b;          /* 8: key: 0 released, 1 pressed, 2 pressed and unused; menu: the entry */
    uint32_t flags;     /* 12: key: the modifier flags */
    uint32_t character; /* 16: key with b 2: the Unicode scalar value it types */
} quorl_plugin_window_event;

/* Statuses of a plug-in in the host program. */
#define QUORL_REMOTE_LOADING 1 /* "Loading" */
#define QUORL_REMOTE_READY 2   /* "Ready" */
#define QUORL_REMOTE_FAILED 3  /* the host's reason, or "The plug-in couldn't be loaded" */
#define QUORL_REMOTE_STOPPED 4 /* "The plug-in stopped working" */

// [control-thread] The status of the processor's plug-in in the host program (0 when it
// has none), with its text copied into the buffer.
int quorl_plugin_remote_status(quorl_project* project, const char* processor_id, char* text, size_t capacity);
// [control-thread] The number of plug-ins in host programs whose status changed since the
// last poll. Each that became ready gets the application's state; the engine is then
// republished once for all of them. Meant to be called about 30 times a second.
size_t quorl_project_poll_remote(quorl_project* project);
// [control-thread] Starts a new host for a plug-in that failed to load or stopped working
// (status 1 until it reports again); a loading or ready plug-in is left as it is. 0
// "Plug-in restarting"; 6 "Not a plug-in in a host process"; 7 the proxy's text.
quorl_status quorl_plugin_relaunch(quorl_project* project, const char* processor_id, quorl_result* result);
// [control-thread] The host program's process id; -1 while none runs; 0 for no such plug-in.
int quorl_plugin_host_pid(quorl_project* project, const char* processor_id);
// [control-thread] Render blocks that played the dry input because the host answered late.
uint64_t quorl_plugin_late_blocks(quorl_project* project, const char* processor_id);
// [control-thread] Asks the host to show the plug-in's editor window (null title: empty).
void quorl_plugin_show_remote_editor(quorl_project* project, const char* processor_id, const char* title);
// [control-thread] The same, the window made transient for the X window `transient_for` (the
// studio's window, so that it stacks with the studio's windows; 0: none).
void quorl_plugin_show_remote_editor_over(quorl_project* project, const char* processor_id, const char* title,
                                          uint32_t transient_for);
// [control-thread] Asks the host to hide it.
void quorl_plugin_hide_remote_editor(quorl_project* project, const char* processor_id);
// [control-thread] Whether the host reported the window visible [false].
bool quorl_plugin_remote_editor_visible(quorl_project* project, const char* processor_id);
// [control-thread] The preset and sidechain menus above the window: arrays of names (a null
// entry is an empty name, a null array an empty menu whatever its count) and the selected
// entries, passed as given (-1 selects none).
void quorl_plugin_set_remote_accessory(quorl_project* project, const char* processor_id,
                                       const char* const* preset_names, size_t preset_count, int selected_preset,
                                       const char* const* sidechain_names, size_t sidechain_count,
                                       int selected_sidechain);
// [control-thread] Takes every pending window event and copies the first `capacity` of them
// in arrival order; the rest are dropped. A null array takes nothing [0].
size_t quorl_plugin_take_window_events(quorl_project* project, const char* processor_id,
                                       quorl_plugin_window_event* events, size_t capacity);
// [control-thread] The application's activity, appearance and musical-typing key codes: kept
// by the handle (any non-zero flag is 1; a null array is no keys) and passed to every plug-in
// in a host program, and to those attached or ready later.
void quorl_plugins_set_app_active(quorl_project* project, int active);
void quorl_plugins_set_appearance(quorl_project* project, int dark);
void quorl_plugins_set_musical_keys(quorl_project* project, const uint32_t* keys, size_t count);

/* ================================================================ end of hosted plug-ins */

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QUORL_QUORL_H */
