/*
 * Converts the sample rate of planar stereo float audio through libswresample. open builds the
 * context, trying the soxr engine first and the built-in one if that fails; outputRoom and convert
 * then work on that context, which carries buffered samples from one convert to the next. A stream
 * therefore needs its blocks in order and a final flush to get its tail.
 */
#include "core/media/StereoResampler.h"

#include "core/media/FfmpegLibraries.h"

#include <cmath>

namespace quorl::media {

namespace {

constexpr double kHighestRateHz = 768000.0;

// The rates are later cast to int, so only values that survive the cast unchanged pass: 44100
// does, while 44100.5, 0 and NaN do not.
bool wholeRate(double rate) {
    return std::isfinite(rate) && rate >= 1.0 && rate <= kHighestRateHz && std::trunc(rate) == rate;
}

// A context for the given engine, initialised; null when that engine is not there.
SwrContext* makeContext(int inputRate, int outputRate, int precisionBits, bool soxr, int& status) {
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* context = nullptr;
    status = ffmpeg().swr_alloc_set_opts2(&context, &stereo, AV_SAMPLE_FMT_FLTP, outputRate, &stereo,
                                          AV_SAMPLE_FMT_FLTP, inputRate, 0, nullptr);
    if (status < 0) {
        ffmpeg().swr_free(&context);
        return nullptr;
    }
    if (soxr) {
        // Options are set before swr_init because the engine is built from them there. An engine
        // that is not available shows up as a negative status, which sends open to its second
        // attempt.
        status = ffmpeg().av_opt_set_int(context, "resampler", SWR_ENGINE_SOXR, 0);
        if (status >= 0) status = ffmpeg().av_opt_set_double(context, "precision", precisionBits, 0);
    } else {
        // The built-in engine's sharpest settings: a long windowed-sinc filter with a
        // Kaiser window and no linear interpolation between filter phases.
        status = ffmpeg().av_opt_set_int(context, "filter_size", 64, 0);
        // A shift of 14 gives 2^14 = 16384 filter phases. The precision argument plays no part in
        // this branch.
        if (status >= 0) status = ffmpeg().av_opt_set_int(context, "phase_shift", 14, 0);
        if (status >= 0) status = ffmpeg().av_opt_set_int(context, "filter_type", SWR_FILTER_TYPE_KAISER, 0);
    }
    if (status >= 0) status = ffmpeg().swr_init(context);
    if (status < 0) {
        ffmpeg().swr_free(&context);
        return nullptr;
    }
    return context;
}

} // namespace

// A context exists only once the libraries are loaded, so without one there is nothing to free.
StereoResampler::~StereoResampler() {
    if (context_) ffmpeg().swr_free(&context_);
}

int StereoResampler::open(double inputRate, double outputRate, int precisionBits) {
    // swr_free also nulls the pointer, so an open that fails leaves the resampler closed rather
    // than running at its old rates.
    if (context_) ffmpeg().swr_free(&context_);
    if (!wholeRate(inputRate) || !wholeRate(outputRate)) return AVERROR(EINVAL);
    if (!ffmpegAvailable()) return kFfmpegMissingError;
    int status = 0;
    context_ = makeContext(static_cast<int>(inputRate), static_cast<int>(outputRate), precisionBits, true, status);
    if (!context_) {
        context_ =
            makeContext(static_cast<int>(inputRate), static_cast<int>(outputRate), precisionBits, false, status);
    }
    // When both engines fail, the status is that of the second attempt.
    return context_ ? 0 : status;
}

std::int64_t StereoResampler::outputRoom(std::int64_t inputFrames) const {
    if (!context_) return 0;
    // An upper bound that includes samples still buffered from earlier calls, so a convert given
    // this much room can write all its output.
    return ffmpeg().swr_get_out_samples(context_, static_cast<int>(inputFrames));
}

int StereoResampler::convert(const float* left, const float* right, int frames, float* outLeft, float* outRight,
                             int capacity) {
    if (!context_) return AVERROR(EINVAL);
    std::uint8_t* out[2] = {reinterpret_cast<std::uint8_t*>(outLeft), reinterpret_cast<std::uint8_t*>(outRight)};
    const std::uint8_t* in[2] = {reinterpret_cast<const std::uint8_t*>(left),
                                 reinterpret_cast<const std::uint8_t*>(right)};
    // A null `left` flushes: `frames` is ignored and the buffered tail comes out. The result is
    // the number of frames written per channel, or a negative error; input that does not fit in
    // `capacity` stays buffered for a later call.
    return ffmpeg().swr_convert(context_, out, capacity, left ? in : nullptr, left ? frames : 0);
}

} // namespace quorl::media
