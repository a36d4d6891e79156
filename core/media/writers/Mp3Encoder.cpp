/*
 * Encodes planar stereo floats to MP3 through the LAME table into a partial file that becomes the
 * target on success. `open` prepares the encoder, the rate converter if the rates differ, and last
 * the file. `write` cuts the input into slices and sends each through `supply` when there is a
 * converter, then through `encode`, which appends the bytes. `close` must drain in the same
 * direction, converter before encoder, then writes the tag frame at the start of the file and
 * commits. After a failed `write` the encoder and file stay until `discard`.
 */
#include "core/media/writers/Mp3Encoder.h"

#include "core/foundation/SystemErrorText.h"
#include "core/media/FfmpegLibraries.h"
#include "core/media/writers/LameApi.h"
#include "core/media/writers/PartialFile.h"
#include "core/media/StereoResampler.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace quorl::media {

namespace {

using foundation::systemErrorText;

// Input frames taken per pass, which keeps the conversion and output buffers small however much
// one `write` receives.
constexpr std::uint32_t kSliceFrames = 8192;
// Room beyond the plain rate ratio, for passes in which the converter returns more frames than the
// ratio alone gives.
constexpr int kSliceSlackFrames = 512;
constexpr int kFlushBytes = 7200;
constexpr std::size_t kTagFrameBytes = 16384;
// The converter's stop band: the encoder throws away far more than this.
constexpr int kResamplerPrecisionBits = 20;

// LAME's own bound on what `n` frames can encode to.
std::size_t worstCaseBytes(std::size_t frames) { return frames + frames / 4 + 7200; }

// The encoder's own failure codes, in words.
std::string lameErrorText(int code) {
    switch (code) {
    case -1: return "The encoded audio did not fit its buffer";
    case -2: return "The encoder ran out of memory";
    case -3: return "The encoder was not set up";
    case -4: return "The encoder's analysis failed";
    default: return "The encoder gave error " + std::to_string(code);
    }
}

} // namespace

struct Mp3Encoder::Impl {
    PartialFile out;
    const LameApi* api = nullptr;
    lame_t encoder = nullptr;
    // Null when the two rates are equal; `left` and `right` then go unused and the caller's
    // samples reach the encoder directly.
    std::unique_ptr<StereoResampler> converter;
    double inputRate = 48000.0;
    double outputRate = 48000.0;
    std::vector<float> left;
    std::vector<float> right;
    std::vector<unsigned char> bytes;

    // Frees the encoder handle and the converter.
    void release() {
        // `open` sets `api` before it creates the handle, so a non-null handle implies a usable
        // table.
        if (encoder) api->lame_close(encoder);
        encoder = nullptr;
        converter.reset();
    }
};

bool mp3EncoderAvailable() { return lameApi() != nullptr; }

Mp3Encoder::Mp3Encoder() : impl_(std::make_unique<Impl>()) {}

Mp3Encoder::~Mp3Encoder() {
    if (isOpen() || impl_->encoder) discard();
}

bool Mp3Encoder::isOpen() const noexcept { return impl_->out.isOpen(); }

bool Mp3Encoder::open(const std::filesystem::path& path, double inputRate, double outputRate, std::uint32_t bitRate) {
    if (isOpen() || impl_->encoder) discard();
    const LameApi* api = lameApi();
    if (!api) {
        error_ = "MP3 export needs libmp3lame, which was not found";
        return false;
    }
    Impl& impl = *impl_;
    path_ = path;
    impl.api = api;
    impl.inputRate = inputRate;
    impl.outputRate = outputRate;

    impl.encoder = api->lame_init();
    if (!impl.encoder) {
        error_ = "The MP3 encoder could not start";
        return false;
    }
    // The range is tested before the cast, since converting a NaN or an out-of-range double to int
    // is undefined.
    const bool rateFits = std::isfinite(outputRate) && outputRate >= 1.0 && outputRate <= 768000.0;
    const int rate = rateFits ? static_cast<int>(outputRate) : 0;
    // Both LAME rates are the output rate, because the samples are already converted when they
    // reach the encoder. The chain stops at the first refusal, and `lame_init_params` comes last
    // because it puts the earlier settings into effect.
    const bool accepted = rateFits && bitRate <= 100000 && api->lame_set_num_channels(impl.encoder, 2) == 0 &&
                          api->lame_set_in_samplerate(impl.encoder, rate) == 0 &&
                          api->lame_set_out_samplerate(impl.encoder, rate) == 0 &&
                          api->lame_set_brate(impl.encoder, static_cast<int>(bitRate)) == 0 &&
                          api->lame_set_VBR(impl.encoder, 0) == 0 && api->lame_set_quality(impl.encoder, 2) == 0 &&
                          api->lame_set_mode(impl.encoder, 1) == 0 && api->lame_init_params(impl.encoder) >= 0;
    if (!accepted) {
        error_ = "The MP3 encoder rejected the settings";
        discard();
        return false;
    }

    if (inputRate != outputRate) {
        impl.converter = std::make_unique<StereoResampler>();
        if (const int status = impl.converter->open(inputRate, outputRate, kResamplerPrecisionBits); status != 0) {
            error_ = "Could not set up the sample-rate conversion for the MP3";
            if (status == kFfmpegMissingError) error_ += ": " + ffmpegProblem();
            discard();
            return false;
        }
        // From 44100 to 48000 Hz, 48000 * 8192 / 44100 is 8916.46, cut to 8916; with 512 spare
        // frames each channel holds 9428.
        const auto frames =
            static_cast<std::size_t>(outputRate * kSliceFrames / inputRate) + static_cast<std::size_t>(kSliceSlackFrames);
        impl.left.assign(frames, 0.0f);
        impl.right.assign(frames, 0.0f);
    }

    // The file is made last, so refused settings or a failed converter never touch the disk. An
    // unusable path is reported as EINVAL through the same sentence.
    const int created = isUsableExportPath(path) ? impl.out.create(path) : EINVAL;
    if (created != 0) {
        error_ = "Could not create " + path.filename().string() + ": " + systemErrorText(created);
        discard();
        return false;
    }
    return true;
}

// Needs a converter. Returns the number of frames placed in `impl.left` and `impl.right`, or a
// negative code; the next call overwrites them, so they must be encoded first. Null input with 0
// frames asks for what the converter still holds.
int Mp3Encoder::supply(const float* left, const float* right, int frames) {
    Impl& impl = *impl_;
    return impl.converter->convert(left, right, frames, impl.left.data(), impl.right.data(),
                                   static_cast<int>(impl.left.size()));
}

bool Mp3Encoder::encode(const float* left, const float* right, int frames) {
    Impl& impl = *impl_;
    // A full slice of 8192 frames needs 8192 + 2048 + 7200 = 17440 bytes. After conversion
    // `frames` can exceed a slice, so the size follows the actual count.
    impl.bytes.resize(worstCaseBytes(static_cast<std::size_t>(frames)));
    const int encoded = impl.api->lame_encode_buffer_ieee_float(impl.encoder, left, right, frames, impl.bytes.data(),
                                                                static_cast<int>(impl.bytes.size()));
    if (encoded < 0) {
        error_ = "The MP3 encoder failed: " + lameErrorText(encoded);
        return false;
    }
    // `encoded` can be 0 while LAME is still gathering samples, which is not a failure.
    if (const int appended = impl.out.append(impl.bytes.data(), static_cast<std::size_t>(encoded)); appended != 0) {
        error_ = "Writing " + path_.filename().string() + " failed: " + systemErrorText(appended);
        return false;
    }
    return true;
}

bool Mp3Encoder::write(const float* left, const float* right, std::uint32_t frames) {
    Impl& impl = *impl_;
    if (!isOpen() || !impl.encoder) return false;
    // 20000 frames go through as 8192, 8192 and 3616; 0 frames skip the loop and succeed.
    for (std::uint32_t start = 0; start < frames; start += kSliceFrames) {
        const auto n = static_cast<int>(std::min(kSliceFrames, frames - start));
        if (!impl.converter) {
            if (!encode(left + start, right + start, n)) return false;
            continue;
        }
        const int converted = supply(left + start, right + start, n);
        if (converted < 0) {
            error_ = "Converting the sample rate for " + path_.filename().string() + " failed";
            return false;
        }
        // Zero converted frames means the converter has kept the input for now, so there is
        // nothing to encode yet.
        if (converted > 0 && !encode(impl.left.data(), impl.right.data(), converted)) return false;
    }
    return true;
}

bool Mp3Encoder::close() {
    Impl& impl = *impl_;
    if (!isOpen() || !impl.encoder) return false;
    bool ok = true;
    bool said = false;  // the failing step has set its own sentence
    std::string cause;
    // The converter's history holds the last few milliseconds: encode them too.
    while (ok && impl.converter) {
        // Repeats until the converter returns 0, since what it holds need not fit one buffer.
        const int converted = supply(nullptr, nullptr, 0);
        if (converted <= 0) {
            ok = converted == 0;
            if (!ok) cause = "The sample-rate conversion failed";
            break;
        }
        ok = encode(impl.left.data(), impl.right.data(), converted);
        said = !ok;
    }
    if (ok) {
        impl.bytes.resize(kFlushBytes);
        // Flushing ends the stream, so it has to wait until the converter's last frames are
        // encoded.
        const int flushed = impl.api->lame_encode_flush(impl.encoder, impl.bytes.data(), kFlushBytes);
        // A negative result must not reach the cast to size_t, where it would become a huge
        // length.
        const int appended = flushed < 0 ? 0 : impl.out.append(impl.bytes.data(), static_cast<std::size_t>(flushed));
        ok = flushed >= 0 && appended == 0;
        if (!ok) cause = flushed < 0 ? lameErrorText(flushed) : systemErrorText(appended);
    }
    if (ok) {
        impl.bytes.resize(kTagFrameBytes);
        // The tag describes the whole stream, so it is fetched after the flush and overwrites the
        // frame LAME reserved for it at the start. A length of 0 or one beyond the buffer leaves
        // the file as it is and does not count as a failure.
        const std::size_t length = impl.api->lame_get_lametag_frame(impl.encoder, impl.bytes.data(), kTagFrameBytes);
        if (length >= 1 && length <= kTagFrameBytes) {
            const int tagged = impl.out.writeAt(0, impl.bytes.data(), length);
            ok = tagged == 0;
            if (!ok) cause = systemErrorText(tagged);
        }
    }
    impl.release();
    if (ok) {
        const int committed = impl.out.commit();
        ok = committed == 0;
        if (!ok) cause = systemErrorText(committed);
    }
    // Reached on success and failure alike, so an uncommitted file does not outlive `close`.
    impl.out.remove();
    if (!ok) {
        // `encode` has already set a more precise sentence, which the general one below would
        // replace.
        if (said) return false;
        error_ = "Finishing " + path_.filename().string() + " failed: " + cause;
        return false;
    }
    return true;
}

// Leaves `error_` alone, which lets `open` set its sentence and then call this to clean up.
void Mp3Encoder::discard() {
    Impl& impl = *impl_;
    impl.out.remove();
    impl.release();
}

} // namespace quorl::media
