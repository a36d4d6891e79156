/* Drives the engine through its public C header alone, as a C11 program: creating a
 * project, the rules every result record follows, the snapshot of a new project and the
 * song-metadata field table. Prints one FAIL line per broken check; exit status 1 then. */

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "quorl/quorl.h"

/* Shared by the checks of the whole program; main turns it into the exit status at the end. */
static int failures = 0;

/* A failed check is counted and the function goes on, so one run reports several faults. The
   do-while wrapper makes the macro a single statement that can stand after an if. */
#define CHECK(condition)                                                     \
    do {                                                                     \
        if (!(condition)) {                                                  \
            printf("FAIL %s:%d: %s\n", __FILE__, __LINE__, #condition);      \
            ++failures;                                                      \
        }                                                                    \
    } while (0)

/* For an empty expected text the view must have a null pointer as well as length 0. Otherwise the
   length is compared before the bytes, because a view need not end in a zero byte. */
static int textIs(quorl_string_view view, const char* expected) {
    size_t length = strlen(expected);
    if (length == 0) return view.data == NULL && view.length == 0;
    return view.data != NULL && view.length == length && memcmp(view.data, expected, length) == 0;
}

static int paddingIsZero(const quorl_result* result) {
    size_t i;
    for (i = 0; i < sizeof result->reserved; ++i)
        if (result->reserved[i] != 0) return 0;
    return 1;
}

/* A result record left full of stale bytes by an earlier caller. */
static void soil(quorl_result* result) {
    /* The fill byte is not zero, so a field or padding byte that the call fails to write shows up
       in the checks. */
    memset(result, 0xAB, sizeof *result);
}

static void createChecksOptionsAndClearsTheOutput(void) {
    quorl_result result;
    /* Only the pointer's value matters and it is never followed. Starting from non-null proves
       that a refused call wrote NULL instead of leaving the variable alone. */
    quorl_project* project = (quorl_project*)&result; /* any stale non-null value */
    /* The first number is the size of the options and the second the ABI version: this one has a
       good size and an unsupported version, the next a good version and too small a size. */
    quorl_create_options unsupported = {8, 2};
    quorl_create_options tooSmall = {4, 1};
    quorl_create_options valid = {8, 1};

    soil(&result);
    CHECK(quorl_project_create(&unsupported, &project, &result) == QUORL_STATUS_UNSUPPORTED);
    CHECK(project == NULL);
    /* The size is compared with a literal 280 and not with sizeof, so a change in the record's
       layout fails here instead of passing unnoticed. */
    CHECK(result.size == 280 && result.status == 2 && result.revision == 0 && result.replayed == 0);
    CHECK(strcmp(result.message, "Requested ABI version is not supported") == 0);
    CHECK(paddingIsZero(&result));

    project = (quorl_project*)&result;
    soil(&result);
    CHECK(quorl_project_create(&tooSmall, &project, &result) == QUORL_STATUS_INVALID_ARGUMENT);
    CHECK(project == NULL);
    CHECK(strcmp(result.message, "Valid create options and output handle are required") == 0);

    project = (quorl_project*)&result;
    CHECK(quorl_project_create(NULL, &project, &result) == QUORL_STATUS_INVALID_ARGUMENT);
    CHECK(project == NULL);
    /* Good options do not help without somewhere to put the handle. */
    CHECK(quorl_project_create(&valid, NULL, &result) == QUORL_STATUS_INVALID_ARGUMENT);

    /* Without a result record the same statuses come back. */
    CHECK(quorl_project_create(&unsupported, &project, NULL) == QUORL_STATUS_UNSUPPORTED);
    CHECK(quorl_project_create(&tooSmall, &project, NULL) == QUORL_STATUS_INVALID_ARGUMENT);
    CHECK(quorl_project_create(&valid, &project, NULL) == QUORL_STATUS_OK);
    CHECK(project != NULL);
    quorl_project_destroy(project);

    soil(&result);
    CHECK(quorl_project_create(&valid, &project, &result) == QUORL_STATUS_OK);
    CHECK(result.size == 280 && result.status == 0 && result.revision == 0 && result.replayed == 0);
    CHECK(strcmp(result.message, "Project created") == 0);
    CHECK(paddingIsZero(&result));
    quorl_project_destroy(project);

    /* Both destroy calls must accept NULL and do nothing; reaching the end of the function is the
       check. */
    quorl_project_destroy(NULL);
    quorl_snapshot_destroy(NULL);
}

static void newProjectSnapshotIsEmptyAndOutlivesItsProject(void) {
    quorl_create_options options = {8, 1};
    quorl_project* project = NULL;
    quorl_snapshot* snapshot = (quorl_snapshot*)&options;
    quorl_result result;
    quorl_musical_clock_view clock;
    quorl_track_view untouched;

    CHECK(quorl_project_create(&options, &project, NULL) == QUORL_STATUS_OK);
    /* The snapshot variable starts as a stale non-null pointer, so the next line shows that a
       refusal clears this output as well. */
    CHECK(quorl_project_snapshot_create(NULL, &snapshot, &result) == QUORL_STATUS_INVALID_ARGUMENT);
    CHECK(snapshot == NULL);
    CHECK(strcmp(result.message, "Valid project and output snapshot are required") == 0);

    soil(&result);
    CHECK(quorl_project_snapshot_create(project, &snapshot, &result) == QUORL_STATUS_OK);
    CHECK(strcmp(result.message, "Snapshot created") == 0);
    CHECK(result.revision == 0);
    /* Destroyed before the snapshot is read, so the reads below succeed only if the snapshot owns
       its data. */
    quorl_project_destroy(project);

    CHECK(snapshot != NULL);
    CHECK(quorl_snapshot_revision(snapshot) == 0);
    memset(&clock, 0, sizeof clock);
    CHECK(quorl_snapshot_musical_clock(snapshot, &clock) == QUORL_STATUS_OK);
    /* The new project's clock is 120 beats per minute in 4/4. Comparing doubles exactly is fine
       for a value that a double represents exactly. */
    CHECK(clock.size == 24 && clock.tempo_bpm == 120.0 && clock.numerator == 4 && clock.denominator == 4);
    CHECK(quorl_snapshot_master_gain(snapshot) == 0.0);
    CHECK(quorl_snapshot_track_count(snapshot) == 0);
    CHECK(quorl_snapshot_metadata_count(snapshot) == 0);
    CHECK(quorl_snapshot_processor_count(snapshot) == 0);
    CHECK(quorl_snapshot_tempo_change_count(snapshot) == 0);

    /* Index 0 is already past the end of an empty track list. The fill pattern shows that a lookup
       answering not found leaves the caller's record untouched. */
    memset(&untouched, 0x5A, sizeof untouched);
    CHECK(quorl_snapshot_track_at(snapshot, 0, &untouched) == QUORL_STATUS_NOT_FOUND);
    CHECK(untouched.size == 0x5A5A5A5Au);
    /* Readers answer NOT_FOUND for a null snapshot or output, unlike the create calls, which
       answer INVALID_ARGUMENT. The plain getters have no status to return and give 0. */
    CHECK(quorl_snapshot_musical_clock(NULL, &clock) == QUORL_STATUS_NOT_FOUND);
    CHECK(quorl_snapshot_musical_clock(snapshot, NULL) == QUORL_STATUS_NOT_FOUND);
    CHECK(quorl_snapshot_track_count(NULL) == 0);
    CHECK(quorl_snapshot_revision(NULL) == 0);
    quorl_snapshot_destroy(snapshot);
}

static void metadataFieldTableIsStatic(void) {
    quorl_metadata_field field;
    quorl_metadata_field untouched;

    /* With 80 fields the valid indices run from 0 to 79, so index 80 below is the first one
       outside. */
    CHECK(quorl_metadata_field_count() == 80);
    memset(&field, 0, sizeof field);
    CHECK(quorl_metadata_field_at(0, &field) == QUORL_STATUS_OK);
    CHECK(field.size == 128);
    CHECK(textIs(field.key, "title"));
    CHECK(field.kind == 0 && textIs(field.section, "song") && textIs(field.id3, "TIT2"));
    /* The title field has no bwf name, and textIs requires that to be a null view, not a pointer
       to an empty text. */
    CHECK(textIs(field.bwf, ""));

    memset(&untouched, 0x5A, sizeof untouched);
    CHECK(quorl_metadata_field_at(80, &untouched) == QUORL_STATUS_NOT_FOUND);
    CHECK(untouched.size == 0x5A5A5A5Au);
    CHECK(quorl_metadata_field_at(0, NULL) == QUORL_STATUS_NOT_FOUND);
}

int main(void) {
    /* Called twice because installing again must also report 0, and before a project exists
       because it needs no handle. */
    CHECK(quorl_install_plugin_drawing_guard() == 0);
    CHECK(quorl_install_plugin_drawing_guard() == 0);
    createChecksOptionsAndClearsTheOutput();
    newProjectSnapshotIsEmptyAndOutlivesItsProject();
    metadataFieldTableIsStatic();
    if (failures == 0) printf("PASS interface from C\n");
    return failures == 0 ? 0 : 1;
}
