// A stand-in for the LAME library, built by the test tree under a name of its own (never
// the real library's soname) and loaded through QUORL_LAME_PATH by a child process. Every
// call is appended as one line to the file named by QUORL_LAME_STUB_LOG. Behaviour is set
// by the environment: QUORL_LAME_STUB_REFUSE names one entry point that fails (a setter
// returns -1, lame_init returns null), QUORL_LAME_STUB_TAG=0 makes the information frame
// empty. Encoding writes one byte 'e' per frame, the flush 100 bytes 'f', the information
// frame "STUB-INFO-FRAME!" (16 bytes). Built without lame_get_lametag_frame when
// QUORL_LAME_STUB_WITHOUT_TAG is defined.
#include "core/media/writers/LameApi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

struct lame_global_struct {
    int unused = 0;
};

namespace {

lame_global_struct handle;

void log(const std::string& line) {
    const char* file = std::getenv("QUORL_LAME_STUB_LOG");
    if (!file || !*file) return;
    if (std::FILE* out = std::fopen(file, "a")) {
        std::fprintf(out, "%s\n", line.c_str());
        std::fclose(out);
    }
}

bool refused(const char* name) {
    const char* which = std::getenv("QUORL_LAME_STUB_REFUSE");
    return which && std::strcmp(which, name) == 0;
}

int setter(const char* name, int value) {
    log(std::string(name) + " " + std::to_string(value));
    return refused(name) ? -1 : 0;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) lame_t lame_init() {
    log("lame_init");
    return refused("lame_init") ? nullptr : &handle;
}
__attribute__((visibility("default"))) int lame_set_num_channels(lame_t, int v) { return setter(__func__, v); }
__attribute__((visibility("default"))) int lame_set_in_samplerate(lame_t, int v) { return setter(__func__, v); }
__attribute__((visibility("default"))) int lame_set_out_samplerate(lame_t, int v) { return setter(__func__, v); }
__attribute__((visibility("default"))) int lame_set_brate(lame_t, int v) { return setter(__func__, v); }
__attribute__((visibility("default"))) int lame_set_VBR(lame_t, int v) { return setter(__func__, v); }
__attribute__((visibility("default"))) int lame_set_quality(lame_t, int v) { return setter(__func__, v); }
__attribute__((visibility("default"))) int lame_set_mode(lame_t, int v) { return setter(__func__, v); }
__attribute__((visibility("default"))) int lame_init_params(lame_t) {
    log("lame_init_params");
    return refused("lame_init_params") ? -1 : 0;
}
__attribute__((visibility("default"))) int lame_encode_buffer_ieee_float(lame_t, const float*, const float*, int frames,
                                                                         unsigned char* out, int outSize) {
    log("encode " + std::to_string(frames) + " " + std::to_string(outSize));
    if (refused("lame_encode_buffer_ieee_float")) return -3;
    std::memset(out, 'e', static_cast<std::size_t>(frames));
    return frames;
}
__attribute__((visibility("default"))) int lame_encode_flush(lame_t, unsigned char* out, int outSize) {
    log("flush " + std::to_string(outSize));
    std::memset(out, 'f', 100);
    return 100;
}
#ifndef QUORL_LAME_STUB_WITHOUT_TAG
__attribute__((visibility("default"))) std::size_t lame_get_lametag_frame(lame_t, unsigned char* out,
                                                                          std::size_t outSize) {
    log("lametag " + std::to_string(outSize));
    const char* tag = std::getenv("QUORL_LAME_STUB_TAG");
    if (tag && std::strcmp(tag, "0") == 0) return 0;
    std::memcpy(out, "STUB-INFO-FRAME!", 16);
    return 16;
}
#endif
__attribute__((visibility("default"))) int lame_close(lame_t) {
    log("lame_close");
    return 0;
}

} // extern "C"

// The stub keeps to the prototypes the encoder calls through.
using quorl::media::LameApi;
static_assert(std::is_same_v<decltype(&lame_init), decltype(LameApi::lame_init)>);
static_assert(std::is_same_v<decltype(&lame_set_VBR), decltype(LameApi::lame_set_VBR)>);
static_assert(std::is_same_v<decltype(&lame_init_params), decltype(LameApi::lame_init_params)>);
static_assert(std::is_same_v<decltype(&lame_encode_buffer_ieee_float), decltype(LameApi::lame_encode_buffer_ieee_float)>);
static_assert(std::is_same_v<decltype(&lame_encode_flush), decltype(LameApi::lame_encode_flush)>);
static_assert(std::is_same_v<decltype(&lame_close), decltype(LameApi::lame_close)>);
#ifndef QUORL_LAME_STUB_WITHOUT_TAG
static_assert(std::is_same_v<decltype(&lame_get_lametag_frame), decltype(LameApi::lame_get_lametag_frame)>);
#endif
