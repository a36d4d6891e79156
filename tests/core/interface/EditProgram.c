/* Drives tempo, meter, device and automation edits through the public C header alone, as a
 * C11 program: a track with an automation lane, tempo edits, a trim and a sampler with a
 * lane of its own, audio started on the machine's output (the null device on a machine
 * without sound), tempo, trim and sampler previews, a paused lane, then stopped. Prints
 * one FAIL line per broken check; exit status 1 then. */

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "quorl/quorl.h"

static int failures = 0;

/* The do-while makes the macro one statement, so it can stand in an if without braces. A failure
   is counted and the program goes on, so later checks still report. */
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
    quorl_processor_view processor;
    quorl_parameter_view parameter;
    uint64_t history;

    CHECK(quorl_project_create(&options, &project, &result) == QUORL_STATUS_OK);
    /* Everything below needs the handle, so this is the one failure that ends the program early. */
    if (project == NULL) return 1;

    /* The number after the project is the revision the caller believes is current. An accepted
       edit raises it by one, so the next call passes 1, then 2 and so on; inserting an edit here
       means renumbering those that follow. */
    CHECK(quorl_project_add_track_of_kind(project, 0, "keys", "Keys", QUORL_TRACK_KIND_INSTRUMENT, "k1", &result) == 0);
    points[0].tick = 0;
    points[0].value = -12.0;
    points[0].curve = 0.0;
    points[1].tick = 3840;
    points[1].value = 0.0;
    points[1].curve = 0.0;
    /* This lane names no processor or parameter, hence the two nulls; the sweep lane further down
       passes both ids together with another target number. */
    CHECK(quorl_project_set_automation_ex(project, 1, "fade-in", "keys", 1, NULL, NULL, points, 2, "k2", &result) ==
          QUORL_STATUS_OK);
    CHECK(quorl_project_set_tempo(project, 2, 96.0, "k3", &result) == QUORL_STATUS_OK);
    CHECK(quorl_project_set_meter(project, 3, 6, 8, "k4", &result) == QUORL_STATUS_OK);
    change.tick = 7680;
    change.tempo_bpm = 132.0;
    change.ramp = 1;
    CHECK(quorl_project_set_tempo_changes(project, 4, &change, 1, "k5", &result) == QUORL_STATUS_OK);
    CHECK(result.revision == 5);
    /* The revision is right here and the tempo is not, so the refusal is about the value. The next
       call turns this round, with a usable tempo and the outdated revision 4. Neither moves the
       project, which is why the following edit still passes 5. */
    CHECK(quorl_project_set_tempo(project, 5, 500.0, "k6", &result) == QUORL_STATUS_INVALID_ARGUMENT);
    CHECK(quorl_project_set_tempo(project, 4, 100.0, "stale", &result) == QUORL_STATUS_CONFLICT);

    CHECK(quorl_project_add_track_of_kind(project, 5, "vox", "Vox", QUORL_TRACK_KIND_AUDIO, "k7", &result) == 0);
    CHECK(quorl_project_add_builtin_trim(project, 6, "vox", "trim", "trim-gain", "k8", &result) == QUORL_STATUS_OK);
    CHECK(quorl_project_set_processor_parameter(project, 7, "trim", "trim-gain", -3.0, "k9", &result) ==
          QUORL_STATUS_OK);
    CHECK(quorl_project_add_sampler(project, 8, "keys", "sampler", "Sampler", "v=1;zone=src:@keys|root:60", "k10",
                                    &result) == QUORL_STATUS_OK);
    /* Refused for its patch text alone: the track exists and revision 9 is current. The sweep lane
       can therefore use 9 again. */
    CHECK(quorl_project_add_sampler(project, 9, "keys", "other", "Sampler", "not a patch", "k11", &result) ==
          QUORL_STATUS_INVALID_ARGUMENT);
    CHECK(strcmp(result.message, "Sampler patch is malformed") == 0);
    /* Only the values are replaced; the ticks 0 and 3840 and the zero curves stay from the first
       lane. */
    points[0].value = 0.2;
    points[1].value = 0.8;
    CHECK(quorl_project_set_automation_ex(project, 9, "sweep", "keys", 3, "sampler", "resonance", points, 2, "k12",
                                          &result) == QUORL_STATUS_OK);
    /* Ten edits were accepted, k1 to k5, k7 to k10 and k12; k6, k11 and the stale call added
       nothing. */
    CHECK(result.revision == 10);
    /* Taken before the first preview and compared after the last one, to show that previews and
       paused lanes leave no history entry. */
    history = quorl_project_history_count(project);

    CHECK(quorl_project_engine_start(project, &result) == QUORL_STATUS_OK);
    /* CHECK prints just the failed condition, so the engine's own reason is printed separately. */
    if (result.status != QUORL_STATUS_OK) printf("engine start: %s\n", result.message);

    /* No list of tempo changes is given, just a tempo of 150. The same call with a tempo of 0 ends
       the preview. */
    CHECK(quorl_project_preview_tempo(project, NULL, 0, 150.0, &result) == QUORL_STATUS_OK);
    CHECK(strcmp(result.message, "Previewing tempo") == 0);
    CHECK(quorl_project_suspend_automation(project, "fade-in", 1, &result) == QUORL_STATUS_OK);
    /* The revision stays at 10 because pausing a lane is playback state, not an edit. */
    CHECK(strcmp(result.message, "Lane paused") == 0 && result.revision == 10);
    CHECK(quorl_project_preview_tempo(project, NULL, 0, 0.0, &result) == QUORL_STATUS_OK);
    CHECK(strcmp(result.message, "Tempo preview ended") == 0);
    CHECK(quorl_project_preview_processor_parameter(project, "trim", "trim-gain", 6.0, &result) == QUORL_STATUS_OK);
    CHECK(strcmp(result.message, "Trim previewed") == 0 && result.revision == 10);
    /* A preview has its value checked too: 6 was accepted for this parameter just above and 30 is
       not. */
    CHECK(quorl_project_preview_processor_parameter(project, "trim", "trim-gain", 30.0, &result) ==
          QUORL_STATUS_INVALID_ARGUMENT);
    CHECK(quorl_project_preview_sampler(project, "sampler", "v=1;zone=src:@keys|root:48", &result) == QUORL_STATUS_OK);
    CHECK(strcmp(result.message, "Previewing") == 0);
    CHECK(quorl_project_suspend_automation(project, "sweep", 1, &result) == QUORL_STATUS_OK);
    /* Null in place of the patch text is accepted, unlike the malformed text that add_sampler
       refused. */
    CHECK(quorl_project_preview_sampler(project, "sampler", NULL, &result) == QUORL_STATUS_OK);
    CHECK(quorl_project_suspend_automation(project, "fade-in", 0, &result) == QUORL_STATUS_OK);
    CHECK(strcmp(result.message, "Lane playing") == 0);
    CHECK(quorl_project_history_count(project) == history);

    CHECK(quorl_project_audio_preview_stop(project, &result) == QUORL_STATUS_OK);

    CHECK(quorl_project_snapshot_create(project, &snapshot, &result) == QUORL_STATUS_OK);
    CHECK(quorl_snapshot_revision(snapshot) == 10);
    /* The caller states the size of its record before the call; the processor and parameter views
       below are prepared in the same way. */
    clock.size = sizeof(clock);
    CHECK(quorl_snapshot_musical_clock(snapshot, &clock) == QUORL_STATUS_OK);
    /* The clock shows the committed 96, neither the previewed 150 nor the 132 of the later change,
       which is counted on its own in the next check. */
    CHECK(clock.tempo_bpm == 96.0 && clock.numerator == 6 && clock.denominator == 8);
    CHECK(quorl_snapshot_tempo_change_count(snapshot) == 1);
    CHECK(quorl_snapshot_automation_count(snapshot) == 2);
    /* The trim and the sampler; the refused "other" left nothing behind. */
    CHECK(quorl_snapshot_processor_count(snapshot) == 2);
    processor.size = sizeof(processor);
    CHECK(quorl_snapshot_processor_at(snapshot, 0, &processor) == QUORL_STATUS_OK);
    /* Processors come in the order they were added here, so index 0 is the trim on "vox" and index
       1 the sampler, although the track "keys" is older than "vox". */
    CHECK(processor.kind == 1 && processor.parameter_count == 1);
    parameter.size = sizeof(parameter);
    CHECK(quorl_snapshot_parameter_at(snapshot, 0, 0, &parameter) == QUORL_STATUS_OK);
    CHECK(parameter.value == -3.0); /* the preview left the committed value alone */
    CHECK(quorl_snapshot_processor_at(snapshot, 1, &processor) == QUORL_STATUS_OK);
    CHECK(processor.kind == 3 && processor.state.length == strlen("v=1;zone=src:@keys|root:60"));
    /* The snapshot is released before the project it was taken from. */
    quorl_snapshot_destroy(snapshot);
    quorl_project_destroy(project);

    if (failures == 0) printf("edit program: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
