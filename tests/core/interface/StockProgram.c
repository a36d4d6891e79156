/* Drives built-in devices through the public C header alone, as a C11 program: an
 * equaliser and an arpeggiator attached, parameters set and read back, the equaliser's
 * curve drawn, a message sent to the harmony effect, and a state saved and restored.
 * Prints one FAIL line per broken check; exit status 1 then. */

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quorl/quorl.h"

/* Incremented by CHECK and read once, at the end of main, to choose the exit status. A failed
   check therefore doesn't cut the run short. */
static int failures = 0;

/* Evaluates the condition once, so calls with side effects may sit inside it, and unlike assert it
   isn't removed by NDEBUG. The do/while(0) wrapper makes the macro one statement that needs its
   semicolon, so it can stand under an unbraced if. Execution goes on after a failure. */
#define CHECK(condition)                                                \
    do {                                                                \
        if (!(condition)) {                                             \
            printf("FAIL %s:%d: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                 \
        }                                                               \
    } while (0)

/* The row of a parameter key in a built-in device's table, or -1. */
static int64_t row_of(quorl_project* project, const char* processor, const char* key) {
    /* Filled anew for each row. The key is compared only after the call has returned 1, because &&
       stops at the first false operand, so an unfilled record is never read. */
    quorl_stock_parameter_info info;
    uint32_t i;
    uint32_t count = (uint32_t)quorl_stock_parameter_count(project, processor);
    for (i = 0; i < count; ++i)
        if (quorl_stock_parameter(project, processor, i, &info) == 1 && strcmp(info.key, key) == 0) return i;
    /* Also reached when the count is 0. The int64_t return type holds every uint32_t row as well
       as -1. */
    return -1;
}

int main(void) {
    /* The caller states the struct's size and the ABI version it was compiled against; C sets any
       members after these two to zero. */
    quorl_create_options options = {sizeof(quorl_create_options), QUORL_ABI_VERSION};
    quorl_project* project = NULL;
    quorl_result result;
    quorl_stock_device device;
    quorl_stock_parameter_info info;
    quorl_plugin_parameter parameter;
    float frequencies[64];
    float magnitudes[64];
    char text[64];
    char reply[8];
    double plain = 0.0;
    int64_t use, shape, freq, gain, gate;
    size_t i, size, peak = 0;
    void* state;

    CHECK(quorl_project_create(&options, &project, &result) == QUORL_STATUS_OK);
    /* Everything below needs the handle, so this is the one failure that ends the program early. */
    if (project == NULL) return 1;

    /* Pins the size of the built-in device table, so adding or removing a device means changing
       this number. */
    CHECK(quorl_stock_count() == 17);
    CHECK(quorl_stock_at(0, &device) == 1 && strcmp(device.identity, "stock:effect:eq") == 0);

    CHECK(quorl_project_attach_stock(project, "eq", "stock:effect:eq", &result) == QUORL_STATUS_OK);
    CHECK(strcmp(result.message, "Device attached") == 0);
    CHECK(quorl_project_attach_stock(project, "arp", "stock:note-effect:arp", &result) == QUORL_STATUS_OK);
    CHECK(quorl_project_attach_stock(project, "harmony", "stock:note-effect:harmel", &result) == QUORL_STATUS_OK);
    /* A refused attach names the identity it was given in its message, and the program goes on
       with the same project. */
    CHECK(quorl_project_attach_stock(project, "x", "stock:effect:nothing", &result) == QUORL_STATUS_NOT_FOUND);
    CHECK(strcmp(result.message, "No such device: stock:effect:nothing") == 0);

    /* Band 1 as a +9 dB bell at 2 kHz, set through the generic calls in plain units. */
    use = row_of(project, "eq", "band1.use");
    shape = row_of(project, "eq", "band1.shape");
    freq = row_of(project, "eq", "band1.freq");
    gain = row_of(project, "eq", "band1.gain");
    /* Must come before the casts below: a missing key gives -1, which as uint32_t would turn into
       row 4294967295. */
    CHECK(use >= 0 && shape >= 0 && freq >= 0 && gain >= 0);
    /* With 0 as the fourth argument, the call turns a value in the parameter's own units into the
       number quorl_plugin_set_parameter takes. That number lands in plain, whatever the variable's
       name suggests. */
    CHECK(quorl_plugin_parameter_convert(project, "eq", (uint32_t)use, 0, &plain, 1.0) == 1);
    CHECK(quorl_plugin_set_parameter(project, "eq", (uint32_t)use, plain) == 0);
    CHECK(quorl_plugin_set_parameter(project, "eq", (uint32_t)shape, 0.0) == 0);
    CHECK(quorl_plugin_parameter_convert(project, "eq", (uint32_t)freq, 0, &plain, 2000.0) == 1);
    CHECK(quorl_plugin_set_parameter(project, "eq", (uint32_t)freq, plain) == 0);
    CHECK(quorl_plugin_parameter_convert(project, "eq", (uint32_t)gain, 0, &plain, 9.0) == 1);
    CHECK(quorl_plugin_set_parameter(project, "eq", (uint32_t)gain, plain) == 0);
    /* NaN is refused with 1. The "+9.0 dB" text read further down shows that the gain set before
       it still stands. */
    CHECK(quorl_plugin_set_parameter(project, "eq", (uint32_t)gain, NAN) == 1);

    CHECK(quorl_stock_parameter(project, "eq", (uint32_t)freq, &info) == 1);
    /* The value went through a conversion on its way in, so it is compared with a tolerance rather
       than exactly. */
    CHECK(fabs(info.value - 2000.0) < 1e-6);
    CHECK(strcmp(info.units, "Hz") == 0);
    /* The row found in the stock table is used here as an index into the generic parameter list;
       the key check confirms that both number this parameter alike. */
    CHECK(quorl_plugin_parameter_at(project, "eq", (size_t)gain, &parameter) == QUORL_STATUS_OK);
    CHECK(strcmp(parameter.key, "band1.gain") == 0);
    CHECK(quorl_plugin_parameter_text(project, "eq", (uint32_t)gain, text, sizeof text, parameter.value) > 0);
    CHECK(strcmp(text, "+9.0 dB") == 0);
    /* A null buffer of size 0 asks only for the length. */
    CHECK(quorl_stock_parameter_description(project, "eq", (uint32_t)gain, NULL, 0) > 0);

    /* The curve peaks at the bell's frequency and is flat far from it. */
    for (i = 0; i < 64; ++i) {
        /* Spaces 64 points evenly on a log scale from 20 Hz to 20 kHz. Point 42 is 20 *
           1000^(42/63) = 2000 Hz, right on the bell. */
        frequencies[i] = (float)(20.0 * pow(1000.0, (double)i / 63.0));
        /* Far below any expected level, so a slot the call failed to write can't be taken for the
           peak. */
        magnitudes[i] = -100.0f;
    }
    CHECK(quorl_stock_eq_response(project, "eq", frequencies, magnitudes, 64, -1) == 64);
    for (i = 0; i < 64; ++i)
        if (magnitudes[i] > magnitudes[peak]) peak = i;
    CHECK(fabs(magnitudes[peak] - 9.0f) < 0.3f);
    /* Neighbouring points lie near 1792 and 2232 Hz, so the tolerance admits a peak one point off
       but not two. */
    CHECK(fabs(frequencies[peak] - 2000.0f) < 250.0f);
    CHECK(fabs(magnitudes[0]) < 0.1f);
    CHECK(quorl_stock_eq_response(project, "arp", frequencies, magnitudes, 64, -1) == 0);

    /* The harmony effect's reply is longer than the buffer: asked again with a null request. */
    size = quorl_stock_message(project, "harmony", "sources lead vocal", reply, sizeof reply);
    /* The size returned is that of the whole reply, 10 characters without the terminator, although
       reply holds only 7 and a terminator. */
    CHECK(size == strlen("lead vocal"));
    CHECK(strcmp(reply, "lead vo") == 0);
    CHECK(quorl_stock_message(project, NULL, NULL, text, sizeof text) == size);
    CHECK(strcmp(text, "lead vocal") == 0);

    /* The arpeggiator's state saved, changed, restored. */
    gate = row_of(project, "arp", "gate");
    CHECK(gate >= 0);
    CHECK(quorl_plugin_parameter_convert(project, "arp", (uint32_t)gate, 0, &plain, 120.0) == 1);
    CHECK(quorl_plugin_set_parameter(project, "arp", (uint32_t)gate, plain) == 0);
    size = quorl_plugin_get_state(project, "arp", NULL, 0);
    CHECK(size > 0);
    state = malloc(size);
    if (state != NULL) {
        CHECK(quorl_plugin_get_state(project, "arp", state, size) == size);
        /* Moves the gate away from 120 so that the restore has something to undo; otherwise the
           check on 120 would pass even if set_state did nothing. */
        CHECK(quorl_plugin_set_parameter(project, "arp", (uint32_t)gate, 0.0) == 0);
        CHECK(quorl_plugin_set_state(project, "arp", state, size) == 0);
        free(state);
    }
    CHECK(quorl_stock_parameter(project, "arp", (uint32_t)gate, &info) == 1);
    /* Holds even when malloc fails, since the gate then never left 120. */
    CHECK(fabs(info.value - 120.0) < 1e-9);
    CHECK(quorl_plugin_preset_count(project, "arp") > 0);
    CHECK(quorl_plugin_preset_at(project, "arp", 0, text, sizeof text) == 1);
    CHECK(strchr(text, '/') != NULL);
    CHECK(!quorl_plugin_has_editor(project, "arp"));

    quorl_project_destroy(project);
    return failures == 0 ? 0 : 1;
}
