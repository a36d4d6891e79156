/* Drives tempo, meter and automation edits through the public C header alone, as a C11
 * program: a track with an automation lane, tempo edits, audio started on the machine's
 * output (the null device on a machine without sound), a tempo preview, a paused lane,
 * then stopped. Prints one FAIL line per broken check; exit status 1 then. */

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "quorl/quorl.h"

static int failures = 0;

#define CHECK(condition)                                                \
    do {                                                                \
        if (!(condition)) {                                             \
            printf("FAIL %s:%d: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                 \
        }                                                               \
    } while (0)

int main(void) {
    quorl_create_options options = {sizeof(quorl_create_options), QUORL_ABI_VERSION};
    quorl_project* project = NULL;
    quorl_result result;
    quorl_snapshot* snapshot = NULL;
    quorl_musical_clock_view clock;
    quorl_tempo_change change;
    quorl_automation_point points[2];
    uint64_t history;

    CHECK(quorl_project_create(&options, &project, &result) == QUORL_STATUS_OK);
    if (project == NULL) return 1;

    CHECK(quorl_project_add_track_of_kind(project, 0, "keys", "Keys", QUORL_TRACK_KIND_INSTRUMENT, "k1", &result) == 0);
    points[0].tick = 0;
    points[0].value = -12.0;
    points[0].curve = 0.0;
    points[1].tick = 3840;
    points[1].value = 0.0;
    points[1].curve = 0.0;
    CHECK(quorl_project_set_automation_ex(project, 1, "fade-in", "keys", 1, NULL, NULL, points, 2, "k2", &result) ==
          QUORL_STATUS_OK);
    CHECK(quorl_project_set_tempo(project, 2, 96.0, "k3", &result) == QUORL_STATUS_OK);
    CHECK(quorl_project_set_meter(project, 3, 6, 8, "k4", &result) == QUORL_STATUS_OK);
    change.tick = 7680;
    change.tempo_bpm = 132.0;
    change.ramp = 1;
    CHECK(quorl_project_set_tempo_changes(project, 4, &change, 1, "k5", &result) == QUORL_STATUS_OK);
    CHECK(result.revision == 5);
    CHECK(quorl_project_set_tempo(project, 5, 500.0, "k6", &result) == QUORL_STATUS_INVALID_ARGUMENT);
    CHECK(quorl_project_set_tempo(project, 4, 100.0, "stale", &result) == QUORL_STATUS_CONFLICT);
    history = quorl_project_history_count(project);

    CHECK(quorl_project_engine_start(project, &result) == QUORL_STATUS_OK);
    if (result.status != QUORL_STATUS_OK) printf("engine start: %s\n", result.message);

    CHECK(quorl_project_preview_tempo(project, NULL, 0, 150.0, &result) == QUORL_STATUS_OK);
    CHECK(strcmp(result.message, "Previewing tempo") == 0);
    CHECK(quorl_project_suspend_automation(project, "fade-in", 1, &result) == QUORL_STATUS_OK);
    CHECK(strcmp(result.message, "Lane paused") == 0 && result.revision == 5);
    CHECK(quorl_project_preview_tempo(project, NULL, 0, 0.0, &result) == QUORL_STATUS_OK);
    CHECK(strcmp(result.message, "Tempo preview ended") == 0);
    CHECK(quorl_project_suspend_automation(project, "fade-in", 0, &result) == QUORL_STATUS_OK);
    CHECK(strcmp(result.message, "Lane playing") == 0);
    CHECK(quorl_project_history_count(project) == history);

    CHECK(quorl_project_audio_preview_stop(project, &result) == QUORL_STATUS_OK);

    CHECK(quorl_project_snapshot_create(project, &snapshot, &result) == QUORL_STATUS_OK);
    CHECK(quorl_snapshot_revision(snapshot) == 5);
    clock.size = sizeof(clock);
    CHECK(quorl_snapshot_musical_clock(snapshot, &clock) == QUORL_STATUS_OK);
    CHECK(clock.tempo_bpm == 96.0 && clock.numerator == 6 && clock.denominator == 8);
    CHECK(quorl_snapshot_tempo_change_count(snapshot) == 1);
    CHECK(quorl_snapshot_automation_count(snapshot) == 1);
    quorl_snapshot_destroy(snapshot);
    quorl_project_destroy(project);

    if (failures == 0) printf("edit program: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
