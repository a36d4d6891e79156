#pragma once

// The FFmpeg libraries that decode imported audio, encode AAC and convert sample rates are
// loaded on first use rather than linked: with their own dependencies they are well over a
// hundred shared libraries, and mapping them at every launch would cost the start-up more
// than everything else it loads. The headers give the calls their exact types; the library
// names are those the headers were built for. Like FFmpeg's own headers, this one is included
// only by the .cpp files that call FFmpeg.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libavutil/version.h>
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libswresample/swresample.h>
#include <libswresample/version.h>
}

#include <cerrno>
#include <string>

namespace quorl::media {

// The entry points used, by the library that defines them; only these are resolved.
#define QUORL_FFMPEG_AVUTIL_CALLS(X)                                                                             \
    X(av_audio_fifo_alloc) X(av_audio_fifo_free) X(av_audio_fifo_read) X(av_audio_fifo_size)                    \
    X(av_audio_fifo_write) X(av_channel_layout_compare) X(av_channel_layout_copy) X(av_channel_layout_default)  \
    X(av_channel_layout_uninit) X(av_dict_free) X(av_dict_set) X(av_frame_alloc) X(av_frame_free)               \
    X(av_frame_get_buffer) X(av_frame_make_writable) X(av_frame_unref) X(av_free) X(av_freep)                   \
    X(av_log_set_level) X(av_malloc) X(av_opt_set_double) X(av_opt_set_int) X(av_rescale_q) X(av_strerror)
#define QUORL_FFMPEG_SWRESAMPLE_CALLS(X)                                                                         \
    X(swr_alloc_set_opts2) X(swr_convert) X(swr_free) X(swr_get_out_samples) X(swr_init) X(swr_set_matrix)
#define QUORL_FFMPEG_AVCODEC_CALLS(X)                                                                            \
    X(av_get_exact_bits_per_sample) X(av_packet_alloc) X(av_packet_free) X(av_packet_rescale_ts)                \
    X(av_packet_unref) X(avcodec_alloc_context3) X(avcodec_find_decoder) X(avcodec_find_encoder_by_name)        \
    X(avcodec_free_context) X(avcodec_open2) X(avcodec_parameters_from_context)                                  \
    X(avcodec_parameters_to_context) X(avcodec_receive_frame) X(avcodec_receive_packet) X(avcodec_send_frame)   \
    X(avcodec_send_packet)
#define QUORL_FFMPEG_AVFORMAT_CALLS(X)                                                                           \
    X(av_find_best_stream) X(av_read_frame) X(av_write_frame) X(av_write_trailer) X(avformat_alloc_context)     \
    X(avformat_alloc_output_context2) X(avformat_close_input) X(avformat_find_stream_info)                      \
    X(avformat_free_context) X(avformat_new_stream) X(avformat_open_input) X(avformat_write_header)             \
    X(avio_alloc_context) X(avio_context_free) X(avio_flush)

// One pointer per entry point, named as the library names it.
struct FfmpegCalls {
#define QUORL_FFMPEG_MEMBER(name) decltype(&::name) name = nullptr;
    QUORL_FFMPEG_AVUTIL_CALLS(QUORL_FFMPEG_MEMBER)
    QUORL_FFMPEG_SWRESAMPLE_CALLS(QUORL_FFMPEG_MEMBER)
    QUORL_FFMPEG_AVCODEC_CALLS(QUORL_FFMPEG_MEMBER)
    QUORL_FFMPEG_AVFORMAT_CALLS(QUORL_FFMPEG_MEMBER)
#undef QUORL_FFMPEG_MEMBER
};

// The file names of the four libraries, in the order they are loaded (each needs the ones
// before it).
struct FfmpegLibraryNames {
    std::string avutil;
    std::string swresample;
    std::string avcodec;
    std::string avformat;
};

// The names of the versions the headers describe, e.g. "libavcodec.so.59".
FfmpegLibraryNames defaultFfmpegLibraryNames();

// Opens the four libraries by name through the system's library search and resolves every
// entry point into `calls`. Returns an empty text when all are there, otherwise the one
// sentence that says which library is missing or lacks an entry point; `calls` is then left
// empty. Libraries opened along the way stay loaded.
std::string loadFfmpegLibraries(const FfmpegLibraryNames& names, FfmpegCalls& calls);

// [any-thread] Loads the process's libraries on the first call (later callers wait for it,
// then only read). True when every entry point is there; the answer never changes in the
// process.
bool ffmpegAvailable();

// Why `ffmpegAvailable()` is false, as one sentence; empty when it is true.
const std::string& ffmpegProblem();

// The process's table. Only meaningful once `ffmpegAvailable()` has returned true on this
// thread or before a hand-over to it; anything that owns an FFmpeg object got it that way.
const FfmpegCalls& ffmpeg() noexcept;

// Chooses other library names for the process's load; only takes effect before the first
// call to `ffmpegAvailable()` (false after it). For a test of the missing-library path.
bool useFfmpegLibraryNames(FfmpegLibraryNames names);

// The error code the FFmpeg wrappers return when the libraries are not there.
inline constexpr int kFfmpegMissingError = AVERROR(ELIBACC);

} // namespace quorl::media
