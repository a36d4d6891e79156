#include "core/media/DecodeAudioFile.h"

#include "core/adapters/RenderCache.h"
#include "core/media/DecodePcmWav.h"
#include "core/media/MediaFile.h"

#include "core/media/Waveform.h"

#include "core/media/FfmpegLibraries.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace quorl::media {

namespace {


constexpr const char* kPathInvalid = "Audio file path is invalid";
constexpr const char* kNotAudio = "This file isn't an audio format Quorl can read";
constexpr const char* kNoFormat = "Unable to read the audio file's format";
constexpr const char* kNoConversion = "Unable to convert this audio file";
constexpr const char* kDamaged = "The audio file ended unexpectedly or is damaged";
constexpr const char* kNoAudio = "The audio file contains no audio";

// Demuxers of self-contained local audio files. Everything else stays out, above all the
// ones that open further inputs named inside the file (hls, dash, concat, ffmetadata,
// image sequences, network descriptions): a ".wav" that holds a playlist must not make us
// read what it lists.
constexpr const char* kAudioDemuxers =
    "wav,w64,aiff,caf,au,flac,mp3,aac,mov,ogg,matroska,wv,ape,tta,mpc,mpc8,ac3,eac3,amr,dsf";

constexpr int kScratchFrames = 16384;
constexpr double kHighestRateHz = 768000.0;
bool plausibleFileRate(int rate) { return rate >= kLowestFileRateHz && rate <= kHighestFileRateHz; }
// Frames a container may declare beyond what its packets decode to: encoder delay and
// padding of lossy formats, a last partial block. A shortfall larger than this means the
// file stops before its own header says it does.
constexpr std::int64_t kDeclaredLengthSlackFrames = 8192;
// Compressed audio decodes to far fewer than this many frames per file byte; a header
// claiming more is not trusted for the up-front reservation.
constexpr double kMostFramesPerByte = 64.0;

WavDecodeResult failure(std::string message) {
    WavDecodeResult result;
    result.ok = false;
    result.message = std::move(message);
    return result;
}

// The decoder reads the file through the descriptor opened and checked here rather than
// opening the path again itself: what it reads is then the regular file that was checked,
// whatever the path names by the time it would have looked.
struct MediaReader {
    const MediaFile* file = nullptr;
    std::int64_t position = 0;

    static int read(void* opaque, std::uint8_t* into, int size) {
        auto& self = *static_cast<MediaReader*>(opaque);
        const auto end = static_cast<std::int64_t>(self.file->bytes());
        if (size <= 0 || self.position >= end) return AVERROR_EOF;
        for (;;) {
            const ssize_t got = ::pread(self.file->descriptor(), into, static_cast<std::size_t>(size),
                                        static_cast<off_t>(self.position));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return AVERROR(errno);
            if (got == 0) return AVERROR_EOF;
            self.position += got;
            return static_cast<int>(got);
        }
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto& self = *static_cast<MediaReader*>(opaque);
        const auto size = static_cast<std::int64_t>(self.file->bytes());
        if (whence & AVSEEK_SIZE) return size;
        std::int64_t base = 0;
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = self.position; break;
        case SEEK_END: base = size; break;
        default: return AVERROR(EINVAL);
        }
        if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return AVERROR(EINVAL);
        self.position = base + offset;
        return self.position;
    }
};

constexpr int kReaderBufferBytes = 1 << 16;

// Holds the open input and its reader and closes them when the decode ends, whatever way
// it ends.
struct FileCloser {
    AVFormatContext* input = nullptr;
    AVIOContext* io = nullptr;
    ~FileCloser() {
        if (input) ffmpeg().avformat_close_input(&input);
        if (io) {
            ffmpeg().av_freep(&io->buffer);
            ffmpeg().avio_context_free(&io);
        }
    }
};

struct CodecFree {
    void operator()(AVCodecContext* c) const { ffmpeg().avcodec_free_context(&c); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { ffmpeg().av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { ffmpeg().av_frame_free(&f); }
};
struct ResamplerFree {
    void operator()(SwrContext* s) const { ffmpeg().swr_free(&s); }
};
struct DictionaryFree {
    void operator()(AVDictionary* d) const { ffmpeg().av_dict_free(&d); }
};

// Converts decoded frames of any sample format, layout and rate to planar float at the
// result's rate and channel count, appending to the result's channels through fixed
// scratch planes. Rebuilt (after draining) when the decoder changes its output format.
// The overview is made as the frames arrive, while they are still in the cache: a second
// pass over a whole decoded file would read it all back from memory.
class Converter {
public:
    Converter(DecodedWav& out, int outRate, std::size_t framesPerPoint)
        : out_(out), outRate_(outRate), framesPerPoint_(std::max<std::size_t>(framesPerPoint, 1)),
          mostFrames_(static_cast<std::size_t>(kLongestDecodeSeconds * outRate)) {
        for (auto& plane : scratch_) plane.resize(kScratchFrames);
    }
    ~Converter() { ffmpeg().av_channel_layout_uninit(&inLayout_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // False when the conversion cannot be set up.
    bool configure(AVSampleFormat format, const AVChannelLayout& layout, int rate) {
        if (swr_ && !matches(format, layout, rate) && !drain()) return false;
        if (swr_ && matches(format, layout, rate)) return true;
        swr_.reset();
        ffmpeg().av_channel_layout_uninit(&inLayout_);
        if (ffmpeg().av_channel_layout_copy(&inLayout_, &layout) < 0) return false;
        inFormat_ = format;
        inRate_ = rate;
        if (!plausibleFileRate(rate) || layout.nb_channels <= 0) return false;

        AVChannelLayout outLayout;
        if (out_.channels == 1) {
            outLayout = AV_CHANNEL_LAYOUT_MONO;
        } else {
            outLayout = AV_CHANNEL_LAYOUT_STEREO;
        }
        SwrContext* raw = nullptr;
        // This FFmpeg takes the layouts through non-const pointers but only reads them.
        if (ffmpeg().swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_FLTP, outRate_,
                                const_cast<AVChannelLayout*>(&layout), format, rate, 0, nullptr) < 0) {
            ffmpeg().swr_free(&raw);
            return false;
        }
        swr_.reset(raw);
        if (ffmpeg().av_channel_layout_compare(&layout, &outLayout) != 0) {
            // Keep the first channel (or two) as they are instead of a guessed downmix: a
            // layout of unknown order has nothing to mix by, and wider files keep 0 and 1.
            const int inChannels = layout.nb_channels;
            std::vector<double> matrix(static_cast<std::size_t>(out_.channels * inChannels), 0.0);
            for (std::uint32_t o = 0; o < out_.channels; ++o) {
                const int source = std::min<int>(static_cast<int>(o), inChannels - 1);
                matrix[o * static_cast<std::size_t>(inChannels) + static_cast<std::size_t>(source)] = 1.0;
            }
            if (ffmpeg().swr_set_matrix(swr_.get(), matrix.data(), inChannels) < 0) return false;
        }
        return ffmpeg().swr_init(swr_.get()) >= 0;
    }

    // Converts one decoded frame and appends the result. False when conversion fails.
    bool push(const AVFrame& frame) {
        return convert(const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples);
    }

    // The overview's last points and the fingerprint, once every frame is in.
    void finish() {
        overviewed_ = appendWaveform(out_.points, out_.left, out_.right, overviewed_, framesPerPoint_, true);
        fingerprint_.advance(out_.left, out_.right, true);
        out_.fingerprint = fingerprint_.value();
    }

    // Takes out everything the resampler still holds. False when conversion fails.
    bool drain() {
        if (!swr_) return true;
        for (;;) {
            const int got = convertOnce(nullptr, 0);
            if (got < 0) return false;
            if (got == 0) return true;
        }
    }

private:
    bool matches(AVSampleFormat format, const AVChannelLayout& layout, int rate) const {
        return format == inFormat_ && rate == inRate_ && ffmpeg().av_channel_layout_compare(&layout, &inLayout_) == 0;
    }

    bool convert(const std::uint8_t** in, int frames) {
        if (!swr_) return false;
        return convertOnce(in, frames) >= 0;
    }

    // One call into the resampler with enough scratch room for all it can give back.
    int convertOnce(const std::uint8_t** in, int frames) {
        const int room = ffmpeg().swr_get_out_samples(swr_.get(), frames);
        if (room < 0) return room;
        const std::size_t needed = std::max<std::size_t>(static_cast<std::size_t>(room), 1);
        // Refused before anything grows: past 24 hours the file is not decoded at all.
        if (needed > mostFrames_ || out_.left.size() > mostFrames_ - needed) return -1;
        if (needed > scratch_[0].size()) {
            for (auto& plane : scratch_) plane.resize(needed);
        }
        std::uint8_t* planes[2] = {reinterpret_cast<std::uint8_t*>(scratch_[0].data()),
                                   reinterpret_cast<std::uint8_t*>(scratch_[1].data())};
        const int got = ffmpeg().swr_convert(swr_.get(), planes, static_cast<int>(scratch_[0].size()), in, frames);
        if (got > 0) {
            const auto n = static_cast<std::size_t>(got);
            makePagesAhead(out_.left, leftPages_, n);
            if (out_.channels == 2) makePagesAhead(out_.right, rightPages_, n);
            out_.left.insert(out_.left.end(), scratch_[0].begin(), scratch_[0].begin() + static_cast<std::ptrdiff_t>(n));
            if (out_.channels == 2) {
                out_.right.insert(out_.right.end(), scratch_[1].begin(),
                                  scratch_[1].begin() + static_cast<std::ptrdiff_t>(n));
            }
            if (out_.points.empty()) out_.points.reserve(out_.left.capacity() / framesPerPoint_ + 1);
            overviewed_ = appendWaveform(out_.points, out_.left, out_.right, overviewed_, framesPerPoint_, false);
            fingerprint_.advance(out_.left, out_.right, false);  // while the frames are in the cache
        }
        return got;
    }

    DecodedWav& out_;
    std::uintptr_t leftPages_ = 0;
    std::uintptr_t rightPages_ = 0;
    int outRate_;
    std::size_t framesPerPoint_;
    std::size_t overviewed_ = 0;  // frames of out_ the overview covers
    adapters::FingerprintStream fingerprint_;
    std::unique_ptr<SwrContext, ResamplerFree> swr_;
    AVSampleFormat inFormat_ = AV_SAMPLE_FMT_NONE;
    AVChannelLayout inLayout_{};
    int inRate_ = 0;
    std::size_t mostFrames_;
    std::vector<float> scratch_[2];
};

// The frames the "data" chunk of a RIFF WAVE file declares, or -1 when the file gives no
// usable size (0 and 0xFFFFFFFF are what writers leave when they could not seek back).
// The demuxer itself trusts the end of the file, so a cut file would pass unnoticed.
// Only plain PCM is counted so: compressed data in a WAV file declares bytes, not frames.
// An RF64 file (a WAV past 4 GiB) declares its data size in the 64-bit "ds64" chunk.
std::int64_t riffDeclaredFrames(const MediaFile& file, const AVCodecParameters& parameters) {
    const bool pcm = parameters.codec_id >= AV_CODEC_ID_FIRST_AUDIO && parameters.codec_id < AV_CODEC_ID_ADPCM_IMA_QT;
    const int bits = ffmpeg().av_get_exact_bits_per_sample(parameters.codec_id);
    const int frameBytes = parameters.ch_layout.nb_channels * bits / 8;
    if (!pcm || bits <= 0 || frameBytes <= 0) return -1;
    std::uint64_t at = 0;
    auto next = [&](char* into, std::size_t bytes) {
        if (!file.readAt(into, bytes, at)) return false;
        at += bytes;
        return true;
    };
    char header[12];
    if (!next(header, sizeof header) || std::memcmp(header + 8, "WAVE", 4) != 0) return -1;
    const bool rf64 = std::memcmp(header, "RF64", 4) == 0;
    if (!rf64 && std::memcmp(header, "RIFF", 4) != 0) return -1;
    auto le32 = [](const char* p) {
        return std::uint32_t(std::uint8_t(p[0])) | std::uint32_t(std::uint8_t(p[1])) << 8 |
               std::uint32_t(std::uint8_t(p[2])) << 16 | std::uint32_t(std::uint8_t(p[3])) << 24;
    };
    auto le64 = [&](const char* p) { return std::uint64_t(le32(p)) | std::uint64_t(le32(p + 4)) << 32; };
    std::optional<std::uint64_t> ds64Data;
    for (int chunk = 0; chunk < 1024; ++chunk) {
        char head[8];
        if (!next(head, sizeof head)) return -1;
        const std::uint32_t size = le32(head + 4);
        if (rf64 && std::memcmp(head, "ds64", 4) == 0 && size >= 16) {
            char sizes[16];
            if (!next(sizes, sizeof sizes)) return -1;
            ds64Data = le64(sizes + 8);
            at += std::uint64_t(size - 16) + (size & 1u);
            continue;
        }
        if (std::memcmp(head, "data", 4) == 0) {
            if (rf64 && size == 0xFFFFFFFFu) {
                if (!ds64Data || *ds64Data == 0 || *ds64Data > std::uint64_t(INT64_MAX)) return -1;
                return std::int64_t(*ds64Data / std::uint64_t(frameBytes));
            }
            if (size == 0 || size == 0xFFFFFFFFu) return -1;
            return std::int64_t(size) / frameBytes;
        }
        at += std::uint64_t(size) + (size & 1u);
    }
    return -1;
}

std::int64_t declaredFrames(const MediaFile& file, const AVFormatContext& input,
                            const AVStream& stream, int fileRate) {
    if (std::strcmp(input.iformat->name, "wav") == 0) {
        return riffDeclaredFrames(file, *stream.codecpar);
    }
    // Only a length the container states for the stream itself counts; one guessed from
    // the bit rate or timestamps is no promise about the file's end.
    if (input.duration_estimation_method != AVFMT_DURATION_FROM_STREAM) return -1;
    if (stream.duration == AV_NOPTS_VALUE || stream.duration <= 0) return -1;
    return ffmpeg().av_rescale_q(stream.duration, stream.time_base, AVRational{1, fileRate});
}

void reserveFor(DecodedWav& wav, const AVFormatContext& input, const AVStream& stream, int fileRate,
                std::uint32_t rate, std::uintmax_t fileBytes) {
    std::int64_t length = -1;
    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) {
        length = ffmpeg().av_rescale_q(stream.duration, stream.time_base, AVRational{1, fileRate});
    } else if (input.duration != AV_NOPTS_VALUE && input.duration > 0) {
        length = ffmpeg().av_rescale_q(input.duration, AVRational{1, AV_TIME_BASE}, AVRational{1, fileRate});
    }
    if (length <= 0 || fileRate <= 0) return;
    const double ratio = static_cast<double>(rate) / fileRate;
    const double expected = std::ceil(ratio * static_cast<double>(length)) + 4096.0;
    // A damaged header must not make a small file reserve gigabytes.
    const double plausible = (static_cast<double>(fileBytes) + 1.0) * kMostFramesPerByte * std::max(ratio, 1.0) + 4096.0;
    if (!(expected <= plausible) || expected > static_cast<double>(kLongestDecodeSeconds) * rate) return;
    reserveChannels(wav, static_cast<std::size_t>(expected));
}

} // namespace

WavDecodeResult refusedPathResult(const std::filesystem::path& file) {
    const std::string& bytes = file.native();
    return failure(bytes.empty() || bytes.find('\0') != std::string::npos ? kPathInvalid : kNotAudio);
}

WavDecodeResult decodeAudioFile(const std::filesystem::path& file, double sampleRate,
                                std::size_t framesPerPoint) {
    if (auto direct = decodePcmWav(file, sampleRate, framesPerPoint)) return std::move(*direct);
    return decodeWithMediaDecoder(file, sampleRate, framesPerPoint);
}

WavDecodeResult decodeWithMediaDecoder(const std::filesystem::path& file, double sampleRate,
                                       std::size_t framesPerPoint) {
    const std::string& bytes = file.native();
    if (bytes.empty() || bytes.find('\0') != std::string::npos) return refusedPathResult(file);

    // Only a regular file (or a link to one): a folder has no audio and a pipe or device
    // would block the reader or never end.
    const MediaFile media = MediaFile::open(file);
    if (!media) return refusedPathResult(file);
    const std::uintmax_t fileBytes = media.bytes();

    // Formats other than plain PCM WAV need the media libraries, loaded on the first such file.
    if (!ffmpegAvailable()) return failure(ffmpegProblem());

    // The name only guides the choice of format by its extension: the bytes come through
    // the reader from the checked descriptor. The protocol list keeps any nested open a
    // demuxer might attempt local and the format list keeps out those that make them.
    const std::string url = "file:" + bytes;
    AVDictionary* rawOptions = nullptr;
    ffmpeg().av_dict_set(&rawOptions, "protocol_whitelist", "file", 0);
    ffmpeg().av_dict_set(&rawOptions, "format_whitelist", kAudioDemuxers, 0);
    std::unique_ptr<AVDictionary, DictionaryFree> options(rawOptions);

    MediaReader reader{&media, 0};
    FileCloser closer;
    {
        auto* buffer = static_cast<unsigned char*>(ffmpeg().av_malloc(kReaderBufferBytes));
        if (!buffer) throw std::bad_alloc();
        closer.io = ffmpeg().avio_alloc_context(buffer, kReaderBufferBytes, 0, &reader, &MediaReader::read, nullptr,
                                       &MediaReader::seek);
        if (!closer.io) {
            ffmpeg().av_free(buffer);
            throw std::bad_alloc();
        }
        closer.input = ffmpeg().avformat_alloc_context();
        if (!closer.input) throw std::bad_alloc();
        closer.input->pb = closer.io;
        AVDictionary* opts = options.release();
        const int status = ffmpeg().avformat_open_input(&closer.input, url.c_str(), nullptr, &opts);
        options.reset(opts);
        if (status < 0) {
            closer.input = nullptr;  // avformat_open_input frees the context on failure
            return failure(kNotAudio);
        }
    }
    AVFormatContext& input = *closer.input;

    if (ffmpeg().avformat_find_stream_info(&input, nullptr) < 0) return failure(kNoFormat);
    const AVCodec* codec = nullptr;
    const int streamIndex = ffmpeg().av_find_best_stream(&input, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (streamIndex == AVERROR_DECODER_NOT_FOUND) return failure(kNoConversion);
    if (streamIndex < 0) return failure(kNoFormat);
    AVStream& stream = *input.streams[streamIndex];
    const AVCodecParameters& parameters = *stream.codecpar;
    const int fileChannels = parameters.ch_layout.nb_channels;
    const int fileRate = parameters.sample_rate;
    if (fileChannels <= 0 || fileRate <= 0) return failure(kNoFormat);
    if (!plausibleFileRate(fileRate)) return failure(kNoConversion);

    DecodedWav wav;
    wav.channels = fileChannels == 1 ? 1u : 2u;

    if (!std::isfinite(sampleRate) || sampleRate < 1.0 || sampleRate > kHighestRateHz) {
        return failure(kNoConversion);
    }
    wav.sampleRate = static_cast<std::uint32_t>(sampleRate);

    std::unique_ptr<AVCodecContext, CodecFree> decoder(ffmpeg().avcodec_alloc_context3(codec));
    if (!decoder) throw std::bad_alloc();
    if (ffmpeg().avcodec_parameters_to_context(decoder.get(), &parameters) < 0) return failure(kNoConversion);
    decoder->pkt_timebase = stream.time_base;
    if (ffmpeg().avcodec_open2(decoder.get(), codec, nullptr) < 0) return failure(kNoConversion);

    Converter converter(wav, static_cast<int>(wav.sampleRate), framesPerPoint);
    // A decoder that names its output format only with its first frame is set up then.
    if (decoder->sample_fmt != AV_SAMPLE_FMT_NONE &&
        !converter.configure(decoder->sample_fmt, decoder->ch_layout, decoder->sample_rate)) {
        return failure(kNoConversion);
    }

    reserveFor(wav, input, stream, fileRate, wav.sampleRate, fileBytes);

    std::unique_ptr<AVPacket, PacketFree> packet(ffmpeg().av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(ffmpeg().av_frame_alloc());
    if (!packet || !frame) throw std::bad_alloc();

    std::int64_t decodedFileFrames = 0;
    bool decodeErrors = false;
    const char* problem = nullptr;

    // Takes every frame the decoder has ready; sets `problem` when conversion fails.
    auto receive = [&] {
        for (;;) {
            const int status = ffmpeg().avcodec_receive_frame(decoder.get(), frame.get());
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
            if (status < 0) {
                decodeErrors = true;
                return;
            }
            const bool ok = converter.configure(static_cast<AVSampleFormat>(frame->format), frame->ch_layout,
                                                frame->sample_rate) &&
                            converter.push(*frame);
            decodedFileFrames += frame->nb_samples;
            ffmpeg().av_frame_unref(frame.get());
            if (!ok) {
                problem = kNoConversion;
                return;
            }
        }
    };

    for (;;) {
        const int status = ffmpeg().av_read_frame(&input, packet.get());
        if (status == AVERROR_EOF) break;
        if (status < 0) return failure(kDamaged);
        if (packet->stream_index == streamIndex) {
            const int sent = ffmpeg().avcodec_send_packet(decoder.get(), packet.get());
            // A damaged packet is skipped as players do; the length check below still
            // catches a file that loses audio that way.
            if (sent < 0 && sent != AVERROR(EAGAIN)) decodeErrors = true;
            receive();
        }
        ffmpeg().av_packet_unref(packet.get());
        if (problem) return failure(problem);
    }
    ffmpeg().avcodec_send_packet(decoder.get(), nullptr);
    receive();
    if (problem) return failure(problem);
    if (!converter.drain()) return failure(kNoConversion);

    const std::int64_t declared = declaredFrames(media, input, stream, fileRate);
    if (declared > 0 && decodedFileFrames + kDeclaredLengthSlackFrames < declared) return failure(kDamaged);
    if (wav.left.empty()) return failure(decodeErrors ? kDamaged : kNoAudio);

    converter.finish();
    return decodedResult(std::move(wav));
}

} // namespace quorl::media
