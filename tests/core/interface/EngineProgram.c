/* Drives a session end to end through the public C header alone, as a C11 program: a
 * project with edited tracks, audio started on the machine's output (the null device on a
 * machine without sound), the transport played, sought, looped and read back, the meters
 * and load read, then stopped. Prints one FAIL line per broken check; exit status 1 then. */

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "quorl/quorl.h"

static int failures = 0;

/* Prints the text of the failed condition and carries on, so one run can report several broken
   checks. The do-while keeps it a single statement. */
#define CHECK(condition)                                                \
    do {                                                                \
        if (!(condition)) {                                             \
            printf("FAIL %s:%d: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                 \
        }                                                               \
    } while (0)

/* Uses the C11 library clock, so no platform header is needed. Nanoseconds become a fraction: 5 s
   and 250000000 ns give 5.25. */
static double seconds(void) {
    struct timespec now;
    timespec_get(&now, TIME_UTC);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* The newest transport reading that satisfies `done`, waiting on the device's own clock
 * for at most ten seconds. Returns 0 when none came in time. */
static int readUntil(quorl_project* project, quorl_transport_reading* out,
                     int (*done)(const quorl_transport_reading*)) {
    /* The limit is fixed once, so readings that arrive but do not satisfy the condition do not
       extend the wait. */
    double limit = seconds() + 10.0;
    while (seconds() < limit) {
        quorl_transport_reading reading;
        /* A successful read uses up the reading, so it is copied out before it is tested. After a
           timeout the caller therefore holds the last reading that came, or an untouched record if
           there was none. */
        if (quorl_project_read_latest_transport(project, &reading) == QUORL_STATUS_OK) {
            *out = reading;
            if (done(out)) return 1;
        }
    }
    return 0;
}

/* Commands are only queued, so early readings may still show the state before them. Asking for the
   loop end and the position as well as playing passes over those. The end is exclusive: frame
   143999 is inside and 144000 is not. */
static int playingInLoop(const quorl_transport_reading* r) {
    return r->playing == 1 && r->loop_end == 144000 && r->position_frames >= 96000 && r->position_frames < 144000;
}

static int stopped(const quorl_transport_reading* r) {
    return r->playing == 0;
}

/* The newest meter reading listing `tracks` tracks, waiting as readUntil does. */
static int meterWith(quorl_project* project, quorl_meter_reading* out, uint32_t tracks) {
    double limit = seconds() + 10.0;
    /* A reading with another track count is dropped and the next one awaited. The read writes
       straight into the caller's record, so after a timeout it may hold such a reading. */
    while (seconds() < limit)
        if (quorl_project_read_latest_meter(project, out) == QUORL_STATUS_OK && out->track_count == tracks) return 1;
    return 0;
}

int main(void) {
    quorl_create_options options = {sizeof(quorl_create_options), QUORL_ABI_VERSION};
    quorl_project* project = NULL;
    quorl_result result;
    quorl_transport_reading reading;
    quorl_meter_reading meter;
    quorl_dsp_load load;
    /* Starts at 1 everywhere, so that the zeros checked later must have been written by the call. */
    quorl_engine_limits limits = {1, 1, 1, 1};
    quorl_snapshot* snapshot = NULL;
    quorl_track_view view;
    const char* removed[] = {"bus"};
    uint64_t revision;

    CHECK(quorl_project_create(&options, &project, &result) == QUORL_STATUS_OK);
    if (project == NULL) return 1;

    /* As the edits run, each passes the revision left by the one before, from 0 to 6, and the
       removal of "bus" brings the project to 7. */
    CHECK(quorl_project_add_track_of_kind(project, 0, "drums", "Drums", QUORL_TRACK_KIND_AUDIO, "k1", &result) == 0);
    CHECK(quorl_project_add_track_of_kind(project, 1, "keys", "Keys", QUORL_TRACK_KIND_INSTRUMENT, "k2", &result) == 0);
    CHECK(quorl_project_add_track_of_kind(project, 2, "bus", "Bus", QUORL_TRACK_KIND_BUS, "k3", &result) == 0);
    CHECK(quorl_project_set_track_gain(project, 3, "drums", -6.0, "k4", &result) == 0);
    CHECK(quorl_project_set_track_pan(project, 4, "keys", 0.5, "k5", &result) == 0);
    CHECK(quorl_project_rename_track(project, 5, "keys", "Piano", "k6", &result) == 0);
    CHECK(quorl_project_remove_tracks(project, 6, removed, 1, "k7", &result) == 0);
    CHECK(result.revision == 7);
    /* Carries the outdated revision 3, so it is refused, and the gain of "drums" must still be -6
       in the final snapshot. */
    CHECK(quorl_project_set_track_gain(project, 3, "drums", -1.0, "stale", &result) == QUORL_STATUS_CONFLICT);

    CHECK(quorl_project_engine_start(project, &result) == QUORL_STATUS_OK);
    if (result.status != QUORL_STATUS_OK) printf("engine start: %s\n", result.message);
    CHECK(strcmp(result.message, "Audio engine running") == 0);

    /* Edits and previews while the engine runs. */
    CHECK(quorl_project_set_master_gain(project, 7, -2.0, "k8", &result) == QUORL_STATUS_OK);
    CHECK(quorl_project_set_track_mute(project, 8, "drums", 1, "k9", &result) == QUORL_STATUS_OK);
    /* The two previews differ from the committed gains on purpose: -3 against -6 for the track and
       -1 against -2 for the master. The snapshot at the end must show the committed ones. */
    CHECK(quorl_project_preview_track_gain(project, "drums", -3.0, &result) == QUORL_STATUS_OK);
    CHECK(quorl_project_preview_master_gain(project, -1.0, &result) == QUORL_STATUS_OK);
    CHECK(quorl_project_set_metronome(project, 1, 0.25f, &result) == QUORL_STATUS_OK);

    /* The loop is 48000 frames long, one second at 48 kHz, and the seek to 100000 starts playback
       inside it. */
    CHECK(quorl_project_set_loop(project, 1, 96000, 144000, &result) == QUORL_STATUS_OK);
    CHECK(quorl_project_transport_seek(project, 100000, &result) == QUORL_STATUS_OK);
    CHECK(quorl_project_transport_play(project, &result) == QUORL_STATUS_OK);
    CHECK(readUntil(project, &reading, playingInLoop));
    CHECK(reading.size == 80);
    CHECK(reading.sample_rate == 48000.0);
    CHECK(reading.loop_start == 96000);

    CHECK(quorl_project_transport_stop(project, &result) == QUORL_STATUS_OK);
    /* The stop is queued too, so the program waits until a block reports it. */
    CHECK(readUntil(project, &reading, stopped));

    /* Two tracks are expected because "bus" was removed before the engine started. */
    CHECK(meterWith(project, &meter, 2));
    CHECK(meter.size == 816 && meter.block_sequence > 0 && meter.tracks[0].runtime_target != 0);
    CHECK(quorl_project_dsp_load(project, &load) == QUORL_STATUS_OK && load.average >= 0.0f);
    quorl_project_engine_limits(project, &limits);
    /* A session this small exceeds none of the engine's limits, so every count is 0. */
    CHECK(limits.clips == 0 && limits.devices == 0 && limits.sends == 0 && limits.keys == 0);
    CHECK(quorl_project_render_threads(project) >= 1);
    CHECK(quorl_project_track_dsp_load(project, "drums") >= 0.0f);
    /* An unknown track gives -1, which keeps it apart from a known track with a load of 0. */
    CHECK(quorl_project_track_dsp_load(project, "nobody") == -1.0f);
    /* A null buffer of length 0 is a valid call here, as the return value alone is wanted. */
    CHECK(quorl_project_invalid_processor(project, NULL, 0) == 0);
    CHECK(quorl_project_refresh_plugin_latency(project) == 0);

    CHECK(quorl_project_audio_preview_stop(project, &result) == QUORL_STATUS_OK);
    CHECK(strcmp(result.message, "Audio engine stopped") == 0);

    CHECK(quorl_project_snapshot_create(project, &snapshot, &result) == QUORL_STATUS_OK);
    revision = quorl_snapshot_revision(snapshot);
    /* Seven edits before the start plus the master gain and the mute; previews, loop, transport
       and metronome calls do not count. */
    CHECK(revision == 9);
    CHECK(quorl_snapshot_track_count(snapshot) == 2);
    CHECK(quorl_snapshot_track_at(snapshot, 0, &view) == 0 && view.gain_db == -6.0 && view.muted == 1);
    /* With "bus" gone, "keys" is the second and last track. */
    CHECK(quorl_snapshot_track_at(snapshot, 1, &view) == 0 && view.pan == 0.5 && view.input == 0x0100);
    CHECK(quorl_snapshot_master_gain(snapshot) == -2.0);
    quorl_snapshot_destroy(snapshot);
    /* The snapshot has to go first, while the project it came from still exists. */
    quorl_project_destroy(project);

    if (failures == 0) printf("engine program: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
