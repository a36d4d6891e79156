/* Exports through the public C header alone, as a C11 program: a short project is exported
 * as WAV and read back, a second export to the same path is cancelled, and the first file
 * is found unchanged. Prints one FAIL line per broken check; exit status 1 then. */

#define _POSIX_C_SOURCE 200809L

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "quorl/quorl.h"

static int failures = 0;

#define CHECK(condition)                                                \
    do {                                                                \
        if (!(condition)) {                                             \
            printf("FAIL %s:%d: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                 \
        }                                                               \
    } while (0)

/* The whole file, or NULL; its size in *size. */
static char* readAll(const char* path, long* size) {
    FILE* file = fopen(path, "rb");
    char* bytes;
    if (file == NULL) return NULL;
    fseek(file, 0, SEEK_END);
    *size = ftell(file);
    fseek(file, 0, SEEK_SET);
    bytes = malloc((size_t)*size + 1);
    if (bytes != NULL && fread(bytes, 1, (size_t)*size, file) != (size_t)*size) {
        free(bytes);
        bytes = NULL;
    }
    fclose(file);
    return bytes;
}

/* Polls until the export is no longer running. The exports here render at most a few
 * thousand blocks; the bound only ends a broken run. */
static quorl_export_progress finish(quorl_project* project, quorl_result* result) {
    quorl_export_progress progress;
    unsigned long polls;
    memset(&progress, 0, sizeof progress);
    progress.size = sizeof progress;
    for (polls = 0; polls < 4000000000ul; ++polls) {
        if (quorl_project_export_progress(project, &progress, result) != QUORL_STATUS_OK) break;
        if (progress.state != 1) break;
    }
    return progress;
}

int main(void) {
    quorl_create_options create = {sizeof(quorl_create_options), QUORL_ABI_VERSION};
    quorl_project* project = NULL;
    quorl_result result;
    quorl_export_options options;
    quorl_export_progress progress;
    char folder[] = "/tmp/quorl-export-XXXXXX";
    char path[64];
    const char* ids[] = {"drums"};
    char stemPath[80];
    const char* stemPaths[1];
    char* first;
    char* again;
    long firstSize = 0, againSize = 0;

    if (mkdtemp(folder) == NULL) return 1;
    snprintf(path, sizeof path, "%s/song.wav", folder);
    snprintf(stemPath, sizeof stemPath, "%s/drums.wav", folder);
    stemPaths[0] = stemPath;

    CHECK(quorl_project_create(&create, &project, &result) == QUORL_STATUS_OK);
    if (project == NULL) return 1;
    CHECK(quorl_project_add_track_of_kind(project, 0, "drums", "Drums", QUORL_TRACK_KIND_AUDIO, "k1", &result) == 0);
    CHECK(quorl_project_set_track_gain(project, 1, "drums", -6.0, "k2", &result) == 0);

    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.end_frame = 24000;
    options.file_type = 1;
    options.bit_depth = 16;
    options.sample_rate = 44100;
    options.mix_path = path;
    options.stem_count = 1;
    options.stem_track_ids = ids;
    options.stem_paths = stemPaths;
    CHECK(quorl_project_export_start(project, &options, &result) == QUORL_STATUS_OK);
    CHECK(strcmp(result.message, "Export started") == 0);
    progress = finish(project, &result);
    CHECK(progress.state == 2);
    CHECK(progress.frames == 24000);
    CHECK(strcmp(result.message, "Exported") == 0);
    first = readAll(path, &firstSize);
    CHECK(first != NULL);
    /* 44-byte header and 22050 frames of 4 bytes. */
    CHECK(firstSize == 44 + 22050 * 4);
    CHECK(first != NULL && memcmp(first, "RIFF", 4) == 0 && memcmp(first + 8, "WAVE", 4) == 0);

    /* A long export to the same paths, cancelled at once. */
    options.end_frame = 48000ull * 60 * 30;
    CHECK(quorl_project_export_start(project, &options, &result) == QUORL_STATUS_OK);
    CHECK(quorl_project_export_cancel(project, &result) == QUORL_STATUS_OK);
    CHECK(strcmp(result.message, "Cancelling export") == 0);
    progress = finish(project, &result);
    CHECK(progress.state == 4);
    CHECK(strcmp(result.message, "Export cancelled") == 0);
    again = readAll(path, &againSize);
    CHECK(again != NULL && againSize == firstSize && memcmp(first, again, (size_t)firstSize) == 0);
    CHECK(access(stemPath, F_OK) == 0);

    /* Live playback is the caller's again. */
    CHECK(quorl_project_transport_stop(project, &result) != 7);

    free(first);
    free(again);
    quorl_project_destroy(project);
    remove(path);
    remove(stemPath);
    rmdir(folder);
    if (failures == 0) printf("export program: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
