/* Arranges a song through the public C header alone, as a C11 program: a file written by
 * sox imported onto a new track, clips placed and split, one warped to a tempo, a MIDI take
 * with notes and a pitch slide, duplicates and repeats, a clip made unique, the track
 * duplicated and clips removed, each read back through the snapshot readers. Takes the
 * folder to write in (it works in a fresh folder inside, so that two runs of the tests at once
 * never share the file); exits 77 (skipped) without sox, 1 after any FAIL line. */

#define _POSIX_C_SOURCE 200809L

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "quorl/quorl.h"

/* Added to by CHECK and OK. A failed check doesn't stop the run, so one run can print several FAIL
   lines, and main turns a nonzero count into exit code 1 at the end. */
static int failures = 0;

/* Evaluates the condition once and carries on after a failure. The do/while(0) wrapper makes the
   macro a single statement, so it takes a semicolon and can stand in an unbraced if. */
#define CHECK(condition)                                                \
    do {                                                                \
        if (!(condition)) {                                             \
            printf("FAIL %s:%d: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                 \
        }                                                               \
    } while (0)

/* Like CHECK, for calls that answer a status. It prints the message from the file-level result, so
   the call must be given &result; another struct would pair the failure with the text of an
   earlier call. */
#define OK(call)                                                                 \
    do {                                                                         \
        if ((call) != QUORL_STATUS_OK) {                                         \
            printf("FAIL %s:%d: %s: %s\n", __FILE__, __LINE__, #call, result.message); \
            ++failures;                                                          \
        }                                                                        \
    } while (0)

/* Shared by the calls in main and overwritten by them. A revision needed later has to be copied
   out, as rev does, before the next call. */
static quorl_result result;

/* Compares the lengths first, so memcmp stays within both strings and a prefix doesn't match:
   "riff" (4) is not "riff-2" (6). The view is read by its length, without relying on a terminating
   zero. */
static int same(quorl_string_view view, const char* text) {
    return view.length == strlen(text) && memcmp(view.data, text, view.length) == 0;
}

/* The audio clip with that id as the timeline reports it; 0 when there is none. */
static int region(quorl_project* project, const char* id, quorl_region_view* out) {
    uint64_t i;
    for (i = 0; i < quorl_project_timeline_region_count(project); ++i) {
        /* The size goes in before each read, because main passes the struct uninitialised. */
        out->size = sizeof *out;
        if (quorl_project_timeline_region_at(project, i, out) == QUORL_STATUS_OK && same(out->id, id)) return 1;
    }
    /* By now out may hold the last region read, which is not a match. Callers therefore look at
       the view behind && after a nonzero answer. */
    return 0;
}

/* The same search over the snapshot's MIDI clips. A 0 is also used as evidence, to show that a
   removed clip is gone. */
static int midi_clip(const quorl_snapshot* snapshot, const char* id, quorl_midi_clip_view* out) {
    uint64_t i;
    for (i = 0; i < quorl_snapshot_midi_clip_count(snapshot); ++i) {
        out->size = sizeof *out;
        if (quorl_snapshot_midi_clip_at(snapshot, i, out) == QUORL_STATUS_OK && same(out->id, id)) return 1;
    }
    return 0;
}

/* Answers the position instead of the view, because the note and bend readers address a source by
   its index. The type is signed so that -1 can mean not found. */
static int64_t midi_source(const quorl_snapshot* snapshot, const char* id) {
    uint64_t i;
    quorl_midi_source_view view;
    for (i = 0; i < quorl_snapshot_midi_source_count(snapshot); ++i) {
        view.size = sizeof view;
        if (quorl_snapshot_midi_source_at(snapshot, i, &view) == QUORL_STATUS_OK && same(view.id, id))
            return (int64_t)i;
    }
    return -1;
}

int main(int argc, char** argv) {
    /* Names the struct size and ABI version; C sets members without an initialiser to zero. */
    quorl_create_options options = {sizeof(quorl_create_options), QUORL_ABI_VERSION};
    quorl_project* project = NULL;
    quorl_snapshot* snapshot = NULL;
    char folder[1024];
    char path[1100];
    char command[1200];
    quorl_region_view view;
    quorl_midi_clip_view clip;
    quorl_track_view track;
    quorl_midi_note_view note;
    quorl_pitch_point bend;
    uint64_t rev;
    int64_t source;

    if (argc < 2) return 1;
    /* Asked before the folder is made, so a skipped run leaves nothing behind. */
    if (system("command -v sox >/dev/null 2>&1") != 0) {
        printf("sox is not installed\n");
        return 77;
    }
    /* mkdtemp replaces the six X in place, so path can be built only after it has succeeded. A
       folder name cut off by snprintf would lose those X and make mkdtemp fail. */
    snprintf(folder, sizeof folder, "%s/run-XXXXXX", argv[1]);
    if (mkdtemp(folder) == NULL) {
        printf("FAIL no folder for the run in %s\n", argv[1]);
        return 1;
    }
    snprintf(path, sizeof path, "%s/arrangement-tone.wav", folder);
    /* The source is 44100 Hz on purpose: its 88200 frames have to be resampled on import, 88200 *
       48000 / 44100 = 96000. The quotes keep a path with spaces in one piece. */
    snprintf(command, sizeof command, "sox -n -r 44100 -c 2 -b 16 '%s' synth 2 sine 330 vol 0.5", path);
    if (system(command) != 0) {
        printf("FAIL sox could not write %s\n", path);
        return 1;
    }

    CHECK(quorl_project_create(&options, &project, &result) == QUORL_STATUS_OK);
    if (project == NULL) return 1;

    /* Two seconds at 44100 Hz arrive as 96000 frames at 48000 on a new track. */
    OK(quorl_project_import_audio_new_track(project, 0, "drums", "Drums", path, 0, "import", &result));
    /* Kept because both place calls below must send this same base revision. */
    rev = result.revision;
    CHECK(region(project, "audio-region-1", &view) && view.length == 96000 && view.source_frames == 96000);

    {
        const quorl_clip_placement move = {"audio-region-1", "drums", 48000};
        const char* ids[] = {"audio-region-1"};
        const char* pieces[] = {"drums-b"};
        OK(quorl_project_place_clips(project, rev, &move, 1, "place", &result));
        /* A replay commits nothing and answers the first revision. */
        OK(quorl_project_place_clips(project, rev, &move, 1, "place", &result));
        /* The second call repeats the key "place" and the old base. One step above rev proves that
           the two calls together committed once. */
        CHECK(result.replayed == 1 && result.revision == rev + 1);
        /* The clip now covers 48000 to 144000 on the timeline. Cutting at 96000 leaves 48000
           frames under the old id and gives the right half the id drums-b, which starts 48000
           frames into the source. */
        OK(quorl_project_split_clips(project, result.revision, ids, pieces, 1, 96000, "split", &result));
        rev = result.revision;
        CHECK(region(project, "audio-region-1", &view) && view.start == 48000 && view.length == 48000);
        CHECK(region(project, "drums-b", &view) && view.start == 96000 && view.source_offset == 48000);
        OK(quorl_project_warp_region_to_tempo(project, rev, "drums-b", 120.0, -1, "warp", &result));
        rev = result.revision;
        CHECK(region(project, "drums-b", &view) && view.warp_count == 2);
    }

    {
        const quorl_midi_note_input notes[] = {{"n1", 60, 100, 0, 480}, {"n2", 64, 90, 960, 480}};
        const quorl_midi_note_input slid[] = {{"n3", 67, 80, 1920, 960}};
        quorl_pitch_point points[2];
        quorl_note_slide slide;
        /* The slide rises from 0 to 2 semitones at tick 480. The second point is the one read back
           from the snapshot, at bend index 1. */
        points[0].tick = 0;
        points[0].semitones = 0.0;
        points[0].curve = 0.0;
        points[1].tick = 480;
        points[1].semitones = 2.0;
        points[1].curve = 0.5;
        slide.points = points;
        slide.count = 2;
        slide.replace = 1;
        OK(quorl_project_add_track_of_kind(project, rev, "keys", "Keys", QUORL_TRACK_KIND_INSTRUMENT, "keys", &result));
        /* Each edit in this block is based on the revision the one before it answered; the old rev
           would be stale after the first commit. */
        OK(quorl_project_create_midi_clip_with_take(project, result.revision, "keys", "riff", "riff-notes", 0, 3840,
                                                    notes, 2, NULL, 0, "take", &result));
        OK(quorl_project_write_midi_notes_with_slides(project, result.revision, "riff-notes", slid, &slide, 1, NULL, 0,
                                                      "slide", &result));
        rev = result.revision;
    }

    {
        /* The riff is 3840 ticks long, so the copy begins where it ends, and the repeat begins at
           7680, where the copy ends. */
        const quorl_clip_placement copy = {"riff", "keys", 3840};
        const quorl_clip_copy again = {"riff", "keys", 7680, 1920};
        const char* linked[] = {"riff-2"};
        const char* repeated[] = {"riff-3"};
        const char* unique[] = {"riff-2"};
        OK(quorl_project_duplicate_clips_ex(project, rev, &copy, linked, 1, true, "dup", &result));
        OK(quorl_project_repeat_clips(project, result.revision, &again, repeated, 1, true, "repeat", &result));
        rev = result.revision;
        /* rev is left at this call's base while three commits follow: unique, track copy and
           removal. The source name expected below depends on that distance. */
        OK(quorl_project_make_clips_unique(project, rev, unique, 1, "unique", &result));
        OK(quorl_project_duplicate_track(project, result.revision, "keys", "keys2", "Keys copy", "dup-track",
                                         &result));
        OK(quorl_project_remove_clips(project, result.revision, repeated, 1, "remove", &result));
        CHECK(strcmp(result.message, "Transaction committed") == 0);
        rev = result.revision;
    }

    OK(quorl_project_snapshot_create(project, &snapshot, &result));
    if (snapshot != NULL) {
        char unique_source[64];
        /* The new source is named after the revision that make-unique was based on. If that was
           10, the three commits give 11, 12 and 13, and 13 - 3 leads back to "riff-2-source-r10". */
        snprintf(unique_source, sizeof unique_source, "riff-2-source-r%llu", (unsigned long long)(rev - 3));
        /* The drums track from the import, the keys track and its copy, which comes last at index
           2. */
        CHECK(quorl_snapshot_track_count(snapshot) == 3);
        track.size = sizeof track;
        CHECK(quorl_snapshot_track_at(snapshot, 2, &track) == QUORL_STATUS_OK && same(track.id, "keys2"));
        CHECK(midi_clip(snapshot, "riff", &clip) && same(clip.source_id, "riff-notes"));
        CHECK(midi_clip(snapshot, "riff-2", &clip) && same(clip.source_id, unique_source));
        CHECK(!midi_clip(snapshot, "riff-3", &clip));
        /* A duplicated track puts its own id in front of the clip's id and gives the copy a source
           of its own instead of sharing riff-notes. */
        CHECK(midi_clip(snapshot, "keys2-riff", &clip) && same(clip.source_id, "keys2-riff-source"));
        source = midi_source(snapshot, "riff-notes");
        CHECK(source >= 0);
        if (source >= 0) {
            note.size = sizeof note;
            /* Index 2 is the third note: the take brought n1 and n2, and the slide call added n3
               to the same source. */
            CHECK(quorl_snapshot_midi_note_at(snapshot, (uint64_t)source, 2, &note) == QUORL_STATUS_OK);
            CHECK(same(note.id, "n3") && note.bend_count == 2);
            CHECK(quorl_snapshot_midi_note_bend_at(snapshot, (uint64_t)source, 2, 1, &bend) == QUORL_STATUS_OK);
            CHECK(bend.tick == 480 && bend.semitones == 2.0);
        }
        source = midi_source(snapshot, "keys2-riff-source");
        CHECK(source >= 0);
        if (source >= 0) {
            note.size = sizeof note;
            CHECK(quorl_snapshot_midi_note_at(snapshot, (uint64_t)source, 0, &note) == QUORL_STATUS_OK);
            /* Notes in the copied source get new ids, numbered from 1 behind the source's id, so
               n1 does not appear there. */
            CHECK(same(note.id, "keys2-riff-source-note-1"));
        }
        quorl_snapshot_destroy(snapshot);
    }

    quorl_project_destroy(project);
    /* The file has to go first, since rmdir removes only an empty folder. */
    remove(path);
    rmdir(folder);
    if (failures == 0) printf("arrangement program: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
