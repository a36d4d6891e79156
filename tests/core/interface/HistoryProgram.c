/* Drives history, settings, save and load through the public C header alone, as a C11
 * program: edits, undo, redo, a branch, a checkout of the other branch, a named
 * checkpoint, a save, closing the project, loading it and finding the same history and
 * state again. Prints one FAIL line per broken check; exit status 1 then. */

#define _XOPEN_SOURCE 700

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ftw.h>
#include <unistd.h>

#include "quorl/quorl.h"

/* Runs one long scenario in which each step builds on the project state left by the one before, so
   the order of the calls in main matters. A failed check is counted and the run goes on, except
   where there is no folder or project to work with. Commit ids are copied out as the history grows
   and serve later as checkout targets and as expected values after the load. The helpers turn the
   library's views and snapshots into plain values that outlive them. */
static int failures = 0;

/* The do/while wrapper makes the macro one statement, so it also fits an if without braces. The
   condition is evaluated once, which matters because many checks contain the call that does the
   work. */
#define CHECK(condition)                                                     \
    do {                                                                     \
        if (!(condition)) {                                                  \
            printf("FAIL %s:%d: %s\n", __FILE__, __LINE__, #condition);      \
            ++failures;                                                      \
        }                                                                    \
    } while (0)

#define MAX_ENTRIES 16
/* Includes the terminator, so at most 63 bytes of a text are kept. */
#define TEXT 64

/* One history entry copied out of the views, which the next change would invalidate. */
typedef struct entry_copy {
    char id[TEXT];
    char parent[TEXT];
    char label[TEXT];
    char origin[TEXT];
    int64_t time;
    uint32_t depth;
    uint32_t children;
    uint8_t head;
} entry_copy;

/* Views carry a length, so the terminator is added here. A null or empty view gives an empty
   string, and a 70-byte one is cut to 63 bytes; out must have room for TEXT bytes. */
static void copyText(char* out, quorl_string_view view) {
    size_t length = view.data == NULL ? 0 : (size_t)view.length;
    if (length >= TEXT) length = TEXT - 1;
    if (length > 0) memcpy(out, view.data, length);
    out[length] = '\0';
}

/* Compares by length first, so a mere prefix does not match. A view with null data matches
   nothing, not even an empty expected string. */
static int textIs(quorl_string_view view, const char* expected) {
    size_t length = strlen(expected);
    return view.data != NULL && view.length == length && memcmp(view.data, expected, length) == 0;
}

/* Returns the full count even when it exceeds MAX_ENTRIES, though only the first 16 entries are
   copied; callers must bound their own loops by both. */
static uint64_t copyHistory(quorl_project* project, entry_copy* out) {
    uint64_t count = quorl_project_history_count(project);
    uint64_t i;
    CHECK(count <= MAX_ENTRIES);
    for (i = 0; i < count && i < MAX_ENTRIES; ++i) {
        quorl_history_entry entry;
        /* Filled with a nonzero pattern so that the size check below passes only if the call wrote
           the field itself. */
        memset(&entry, 0xAB, sizeof entry);
        CHECK(quorl_project_history_at(project, i, &entry) == QUORL_STATUS_OK);
        CHECK(entry.size == 96);
        copyText(out[i].id, entry.id);
        copyText(out[i].parent, entry.parent_id);
        copyText(out[i].label, entry.label);
        copyText(out[i].origin, entry.origin);
        out[i].time = entry.time;
        out[i].depth = entry.depth;
        out[i].children = entry.child_count;
        out[i].head = entry.is_head;
    }
    return count;
}

/* Called by nftw for each entry; a nonzero return stops the walk and becomes nftw's own result. */
static int removeEntry(const char* path, const struct stat* info, int kind, struct FTW* walk) {
    (void)info;
    (void)kind;
    (void)walk;
    return remove(path);
}

/* Stays at -1000 if the snapshot or the track cannot be read, a value no check expects, so a
   failure shows up as a wrong gain. The gain is copied out before the snapshot goes. */
static double trackGain(quorl_project* project, uint64_t index) {
    quorl_snapshot* snapshot = NULL;
    quorl_track_view track;
    double gain = -1000.0;
    if (quorl_project_snapshot_create(project, &snapshot, NULL) != QUORL_STATUS_OK) return gain;
    if (quorl_snapshot_track_at(snapshot, index, &track) == QUORL_STATUS_OK) gain = track.gain_db;
    quorl_snapshot_destroy(snapshot);
    return gain;
}

static uint64_t trackCount(quorl_project* project) {
    quorl_snapshot* snapshot = NULL;
    uint64_t count = 0;
    if (quorl_project_snapshot_create(project, &snapshot, NULL) != QUORL_STATUS_OK) return 0;
    count = quorl_snapshot_track_count(snapshot);
    quorl_snapshot_destroy(snapshot);
    return count;
}

int main(void) {
    /* An array, not a pointer to a literal, because mkdtemp writes the final name over the X's. */
    char folder[] = "/tmp/quorl-history-c-XXXXXX";
    char package[sizeof folder + 32];
    char afterFirstGain[TEXT];
    char branchA[TEXT];
    char branchB[TEXT];
    entry_copy before[MAX_ENTRIES];
    entry_copy after[MAX_ENTRIES];
    uint64_t beforeCount;
    uint64_t afterCount;
    uint64_t i;
    uint64_t revision;
    quorl_result result;
    quorl_create_options options = {8, 1};
    quorl_project* project = NULL;
    quorl_project* loaded = NULL;
    quorl_save_job* job = NULL;

    if (mkdtemp(folder) == NULL) {
        printf("FAIL no temporary folder\n");
        return 1;
    }
    snprintf(package, sizeof package, "%s/Song.quorl", folder);

    CHECK(quorl_project_create(&options, &project, &result) == QUORL_STATUS_OK);
    if (project == NULL) return 1;

    /* Edits: a track, then two fader moves. */
    CHECK(quorl_project_add_track_of_kind(project, 0, "track-1", "Lead", 1, "k1", &result) == QUORL_STATUS_OK);
    CHECK(quorl_project_set_track_gain(project, 1, "track-1", -6.0, "k2", &result) == QUORL_STATUS_OK);
    copyText(afterFirstGain, quorl_project_history_head(project));
    CHECK(quorl_project_set_track_gain(project, 2, "track-1", -9.0, "k3", &result) == QUORL_STATUS_OK);
    copyText(branchA, quorl_project_history_head(project));
    /* Three edits make four entries: a new project already has one. */
    CHECK(quorl_project_history_count(project) == 4);

    /* Undo and redo. */
    CHECK(quorl_project_undo(project, &result) == QUORL_STATUS_OK);
    CHECK(strcmp(result.message, "History restored") == 0);
    CHECK(trackGain(project, 0) == -6.0);
    CHECK(textIs(quorl_project_history_redo_target(project), branchA));
    CHECK(quorl_project_redo(project, &result) == QUORL_STATUS_OK);
    CHECK(trackGain(project, 0) == -9.0);

    /* A branch: undo, then a different edit grouped in a batch. */
    CHECK(quorl_project_undo(project, &result) == QUORL_STATUS_OK);
    /* The next edit must name the current revision, so it is taken from the undo's result instead
       of being counted by hand. */
    revision = result.revision;
    quorl_project_begin_batch(project, "Shape sound");
    CHECK(quorl_project_set_track_gain(project, revision, "track-1", -12.0, "k4", &result) == QUORL_STATUS_OK);
    /* The revision is passed by value, so it is read from the previous edit's result before this
       call overwrites it. */
    CHECK(quorl_project_set_track_pan(project, result.revision, "track-1", 0.5, "k5", &result) == QUORL_STATUS_OK);
    /* The open batch's changes are not yet history: moving away is refused. */
    CHECK(quorl_project_history_checkout(project, branchA, &result) == QUORL_STATUS_UNAVAILABLE);
    CHECK(quorl_project_end_batch(project, &result) == QUORL_STATUS_OK);
    CHECK(strcmp(result.message, "Batch recorded") == 0);
    copyText(branchB, quorl_project_history_head(project));
    /* The batch's gain and pan edits add one entry together, and the undone -9 dB commit stays: 4
       + 1 = 5. */
    CHECK(quorl_project_history_count(project) == 5);

    /* Checkout of the other branch. */
    CHECK(quorl_project_history_checkout(project, branchA, &result) == QUORL_STATUS_OK);
    CHECK(trackGain(project, 0) == -9.0);
    CHECK(quorl_project_history_checkout(project, branchA, &result) == QUORL_STATUS_OK);
    CHECK(strcmp(result.message, "Already at that point") == 0);

    /* A named checkpoint, and a setting. */
    CHECK(quorl_project_set_checkpoint(project, branchB, "Brighter", &result) == QUORL_STATUS_OK);
    CHECK(quorl_project_set_setting(project, "view:zoom", "1.5") == QUORL_STATUS_OK);

    /* Save in the background, then close. */
    beforeCount = copyHistory(project, before);
    CHECK(quorl_project_save_begin(project, package, &job, &result) == QUORL_STATUS_OK);
    revision = result.revision;
    /* Destroyed while the job is still open: the save has to finish without the project, and
       report the revision it began with. */
    quorl_project_destroy(project);
    CHECK(quorl_save_job_finish(job, &result) == QUORL_STATUS_OK);
    CHECK(strcmp(result.message, "Project saved") == 0);
    CHECK(result.revision == revision);

    /* Load: the same history, head, checkpoint, setting and state. */
    CHECK(quorl_project_load(&options, package, &loaded, &result) == QUORL_STATUS_OK);
    CHECK(strcmp(result.message, "Project loaded") == 0);
    if (loaded == NULL) return 1;
    CHECK(result.revision == revision);
    afterCount = copyHistory(loaded, after);
    CHECK(afterCount == beforeCount);
    /* Bounded by both counts and the array size, so a count mismatch, already reported above, does
       not lead to reading entries that were never filled. */
    for (i = 0; i < afterCount && i < beforeCount && i < MAX_ENTRIES; ++i) {
        CHECK(strcmp(after[i].id, before[i].id) == 0);
        CHECK(strcmp(after[i].parent, before[i].parent) == 0);
        CHECK(strcmp(after[i].label, before[i].label) == 0);
        CHECK(strcmp(after[i].origin, before[i].origin) == 0);
        CHECK(after[i].time == before[i].time);
        CHECK(after[i].depth == before[i].depth);
        CHECK(after[i].children == before[i].children);
        CHECK(after[i].head == before[i].head);
    }
    /* Entries keep the order they were recorded in: 0 is the initial one, 1 the track, 2 and 3 the
       gains of -6 and -9, 4 the batch. Its parent is the -6 commit, where the undo had left the
       head. */
    CHECK(strcmp(after[4].label, "Shape sound") == 0);
    CHECK(strcmp(after[4].parent, afterFirstGain) == 0);
    CHECK(textIs(quorl_project_history_head(loaded), branchA));
    CHECK(quorl_project_checkpoint_count(loaded) == 1);
    {
        quorl_checkpoint_view checkpoint;
        CHECK(quorl_project_checkpoint_at(loaded, 0, &checkpoint) == QUORL_STATUS_OK);
        CHECK(textIs(checkpoint.commit_id, branchB) && textIs(checkpoint.name, "Brighter"));
    }
    CHECK(textIs(quorl_project_get_setting(loaded, "view:zoom"), "1.5"));
    CHECK(trackCount(loaded) == 1);
    CHECK(trackGain(loaded, 0) == -9.0);

    /* The loaded history still walks into the checkpointed branch. */
    CHECK(quorl_project_history_checkout(loaded, branchB, &result) == QUORL_STATUS_OK);
    CHECK(trackGain(loaded, 0) == -12.0);
    quorl_project_destroy(loaded);

    /* FTW_DEPTH visits a folder's contents before the folder, which remove needs since it fails on
       a non-empty one; FTW_PHYS keeps the walk from following symbolic links. A failed cleanup
       prints a note but does not change the exit status. */
    if (nftw(folder, removeEntry, 16, FTW_DEPTH | FTW_PHYS) != 0) printf("note: could not remove %s\n", folder);
    if (failures != 0) return 1;
    printf("ok\n");
    return 0;
}
