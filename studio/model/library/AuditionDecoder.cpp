/*
 * Decodes one sound file to interleaved float frames through FFmpeg, on demand. `open` checks the
 * file, picks an audio stream and prepares the decoder; `convertTo` may then choose another rate
 * or channel count. `read` serves frames from `pending` and, once that is empty, has `decodeMore`
 * feed packets to the decoder and pass its frames through `convert`, which appends to `pending`.
 * All of them share the one `State`, whose destructor releases the FFmpeg objects.
 */
#include "studio/model/library/AuditionDecoder.h"

#include "core/media/FfmpegLibraries.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/media/MediaFile.h"

namespace quorl::studio {

using media::ffmpeg;

namespace audition_decoder {

// Only containers of sound: none that names other files, so a sound can make the reader
// open nothing but itself.
constexpr const char* soundDemuxers =
    "wav,w64,aiff,caf,au,flac,mp3,aac,mov,ogg,matroska,wv,ape,tta,mpc,mpc8,ac3,eac3,amr,dsf";
constexpr int readerBufferBytes = 1 << 16;
// These limits apply both to the file's own rate and to a rate asked of `convertTo`.
constexpr int lowestRate = 8000;
constexpr int highestRate = 768000;

// The decoder reads the checked descriptor, never the path again.
struct Reader {
    media::MediaFile file;
    // The reader keeps its own offset because `pread` neither uses nor moves the descriptor's.
    std::int64_t position = 0;

    // FFmpeg's read callback: it may return fewer bytes than asked, but reports the end as
    // `AVERROR_EOF`, not as 0.
    static int read(void* opaque, std::uint8_t* into, int size) {
        auto& self = *static_cast<Reader*>(opaque);
        const auto end = static_cast<std::int64_t>(self.file.bytes());
        if (size <= 0 || self.position >= end) return AVERROR_EOF;
        for (;;) {
            const ssize_t got = ::pread(self.file.descriptor(), into, static_cast<std::size_t>(size),
                                        static_cast<off_t>(self.position));
            // A signal interrupted the call before any byte arrived, so the same read is tried
            // again.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return AVERROR(errno);
            if (got == 0) return AVERROR_EOF;
            self.position += got;
            return static_cast<int>(got);
        }
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto& self = *static_cast<Reader*>(opaque);
        const auto size = static_cast<std::int64_t>(self.file.bytes());
        // This is a question about the size, not a move, so the position stays as it is.
        if (whence & AVSEEK_SIZE) return size;
        std::int64_t base = 0;
        // The force bit is only a hint and is masked off to leave the plain origin.
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = self.position; break;
        case SEEK_END: base = size; break;
        default: return AVERROR(EINVAL);
        }
        // The overflow test comes before the sum, since signed overflow is undefined. A target
        // past the end is accepted, and the next read then reports the end. With 1000 bytes, -128
        // from the end gives 872.
        if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return AVERROR(EINVAL);
        self.position = base + offset;
        return self.position;
    }
};

} // namespace audition_decoder

using namespace audition_decoder;

// Lives on the heap at a fixed address, which matters because the I/O context keeps a pointer to
// `reader`. The raw pointers are owned here and stay null until `open` fills them.
struct AuditionDecoder::State {
    Reader reader;
    AVIOContext* io = nullptr;
    AVFormatContext* input = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwrContext* swr = nullptr;
    int stream = -1;
    int outRate = 0;
    int outChannels = 0; // 0: the file's
    int inFormat = -1;   // what the converter was made for
    int inRate = 0;
    int inChannels = 0;
    // No more packets will be fed, though the decoder may still hold frames.
    bool packetsEnded = false;
    // The decoder and converter are finished too; `pending` may still hold frames to read.
    bool ended = false;
    std::vector<float> pending; // converted frames not yet read, interleaved
    std::size_t pendingStart = 0; // in samples

    // Also runs after an `open` that stopped halfway, as the free functions accept null pointers.
    // The input is closed before its I/O context, and `reader` outlives both because members are
    // destroyed after this body.
    ~State() {
        ffmpeg().swr_free(&swr);
        ffmpeg().av_frame_free(&frame);
        ffmpeg().av_packet_free(&packet);
        ffmpeg().avcodec_free_context(&codec);
        if (input) ffmpeg().avformat_close_input(&input);
        if (io) {
            // Freed through the context because FFmpeg may have replaced the buffer it was given;
            // freeing the context does not free the buffer.
            ffmpeg().av_freep(&io->buffer);
            ffmpeg().avio_context_free(&io);
        }
    }
};

AuditionDecoder::AuditionDecoder() : state_(std::make_unique<State>()) {}
// Defined here, where `State` is complete, as `unique_ptr` needs that to delete it.
AuditionDecoder::~AuditionDecoder() = default;

// Returns null on any failure; the local `decoder` then releases whatever had been made so far.
std::unique_ptr<AuditionDecoder> AuditionDecoder::open(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    // A zero byte inside the path would cut it short when passed on as a C string.
    if (bytes.empty() || bytes.find('\0') != std::string::npos) return nullptr;
    // Before any state exists: the state's clean-up calls into the libraries.
    if (!media::ffmpegAvailable()) return nullptr;
    std::unique_ptr<AuditionDecoder> decoder(new AuditionDecoder);
    State& s = *decoder->state_;
    s.reader.file = media::MediaFile::open(path);
    if (!s.reader.file) return nullptr;

    auto* buffer = static_cast<unsigned char*>(ffmpeg().av_malloc(readerBufferBytes));
    if (!buffer) return nullptr;
    s.io = ffmpeg().avio_alloc_context(buffer, readerBufferBytes, 0, &s.reader, &Reader::read, nullptr, &Reader::seek);
    if (!s.io) {
        // No context owns the buffer yet, so it is freed by hand; from here on `State` does it.
        ffmpeg().av_free(buffer);
        return nullptr;
    }
    s.input = ffmpeg().avformat_alloc_context();
    if (!s.input) return nullptr;
    // Set before opening, so FFmpeg reads through the callbacks above and leaves this context for
    // `State` to free.
    s.input->pb = s.io;
    AVDictionary* options = nullptr;
    ffmpeg().av_dict_set(&options, "protocol_whitelist", "file", 0);
    ffmpeg().av_dict_set(&options, "format_whitelist", soundDemuxers, 0);
    const std::string url = "file:" + bytes;
    const int status = ffmpeg().avformat_open_input(&s.input, url.c_str(), nullptr, &options);
    ffmpeg().av_dict_free(&options);
    if (status < 0) {
        s.input = nullptr; // freed by the failed open
        return nullptr;
    }
    // The header alone is enough for most containers; the others are probed for their format.
    int stream = ffmpeg().av_find_best_stream(s.input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0 || s.input->streams[stream]->codecpar->sample_rate <= 0 ||
        s.input->streams[stream]->codecpar->ch_layout.nb_channels <= 0) {
        if (ffmpeg().avformat_find_stream_info(s.input, nullptr) < 0) return nullptr;
        // Probing can add streams or fill in their parameters, so the choice is made again.
        stream = ffmpeg().av_find_best_stream(s.input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    }
    if (stream < 0) return nullptr;
    s.stream = stream;
    const AVStream& st = *s.input->streams[stream];
    const AVCodecParameters& p = *st.codecpar;
    // Checked before the rescaling below, which divides by units of this rate.
    if (p.sample_rate < lowestRate || p.sample_rate > highestRate || p.ch_layout.nb_channels <= 0) return nullptr;
    decoder->header_.sampleRate = p.sample_rate;
    decoder->header_.channels = p.ch_layout.nb_channels;
    std::int64_t frames = 0;
    // The stream's own length is preferred, then the container's: 2,500,000 microseconds at 48000
    // Hz become 120000 frames. With neither known, the header says 0.
    if (st.duration > 0 && st.duration != AV_NOPTS_VALUE)
        frames = ffmpeg().av_rescale_q(st.duration, st.time_base, AVRational{1, p.sample_rate});
    else if (s.input->duration > 0 && s.input->duration != AV_NOPTS_VALUE)
        frames = ffmpeg().av_rescale_q(s.input->duration, AVRational{1, AV_TIME_BASE}, AVRational{1, p.sample_rate});
    decoder->header_.frames = std::max<std::int64_t>(frames, 0);

    const AVCodec* codec = ffmpeg().avcodec_find_decoder(p.codec_id);
    if (!codec) return nullptr;
    s.codec = ffmpeg().avcodec_alloc_context3(codec);
    if (!s.codec || ffmpeg().avcodec_parameters_to_context(s.codec, &p) < 0) return nullptr;
    // The copied parameters carry no time base, and the decoder needs one to interpret packet
    // times.
    s.codec->pkt_timebase = st.time_base;
    if (ffmpeg().avcodec_open2(s.codec, codec, nullptr) < 0) return nullptr;
    s.packet = ffmpeg().av_packet_alloc();
    s.frame = ffmpeg().av_frame_alloc();
    if (!s.packet || !s.frame) return nullptr;
    // Selects the file's own rate and channels; it takes the count from `header_`, which must be
    // filled by now.
    decoder->convertTo(0, 0);
    return decoder;
}

// Zero keeps the file's own value. Both arguments are checked before anything is stored, so a
// refused call changes nothing.
bool AuditionDecoder::convertTo(int rate, int channels) {
    if (rate != 0 && (rate < lowestRate || rate > highestRate)) return false;
    if (channels < 0 || channels > 2) return false;
    state_->outRate = rate;
    state_->outChannels = channels;
    // `convert` makes a converter only when there is none, so freeing this one lets the next frame
    // use the new settings.
    ffmpeg().swr_free(&state_->swr);
    outChannels_ = channels == 0 ? header_.channels : channels;
    return true;
}

namespace audition_decoder {

// Appends the converted frame (or, with none, what the converter still holds) to `pending`.
bool convert(AuditionDecoder::State& s, const AVFrame* frame, int outChannels) {
    // A decoder that changes its output format midway gets a converter of its own for the
    // rest, once the old one has handed over what it held.
    if (frame && s.swr &&
        (frame->format != s.inFormat || frame->sample_rate != s.inRate || frame->ch_layout.nb_channels != s.inChannels)) {
        // Recurses only once, because a call without a frame skips this branch.
        if (!convert(s, nullptr, outChannels)) return false;
        ffmpeg().swr_free(&s.swr);
    }
    if (frame && !s.swr) {
        s.inFormat = frame->format;
        s.inRate = frame->sample_rate;
        s.inChannels = frame->ch_layout.nb_channels;
        AVChannelLayout in{};
        // Such a layout knows only its channel count, so the usual layout for that count stands
        // in, stereo for two.
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            ffmpeg().av_channel_layout_default(&in, frame->ch_layout.nb_channels);
        else if (ffmpeg().av_channel_layout_copy(&in, &frame->ch_layout) < 0)
            return false;
        AVChannelLayout out{};
        if (s.outChannels == 0)
            ffmpeg().av_channel_layout_copy(&out, &in);
        else
            ffmpeg().av_channel_layout_default(&out, s.outChannels);
        const int outRate = s.outRate == 0 ? frame->sample_rate : s.outRate;
        const int status = ffmpeg().swr_alloc_set_opts2(&s.swr, &out, AV_SAMPLE_FMT_FLT, outRate, &in,
                                               static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                               nullptr);
        ffmpeg().av_channel_layout_uninit(&in);
        ffmpeg().av_channel_layout_uninit(&out);
        if (status < 0 || ffmpeg().swr_init(s.swr) < 0) {
            ffmpeg().swr_free(&s.swr);
            return false;
        }
    }
    // A flush before any frame was converted has nothing to hand over.
    if (!s.swr) return true;
    const int inFrames = frame ? frame->nb_samples : 0;
    // An upper bound that includes samples the converter still holds. `pending` grows by that much
    // and is cut back below to what was really written.
    const int room = ffmpeg().swr_get_out_samples(s.swr, inFrames);
    if (room <= 0) return true;
    // Read frames are dropped from the front before the buffer grows.
    if (s.pendingStart > 0) {
        s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(s.pendingStart));
        s.pendingStart = 0;
    }
    const std::size_t before = s.pending.size();
    s.pending.resize(before + static_cast<std::size_t>(room) * static_cast<std::size_t>(outChannels));
    auto* out = reinterpret_cast<std::uint8_t*>(s.pending.data() + before);
    // `extended_data` reaches every plane of planar sound, even beyond eight channels. Null input
    // with zero frames tells the converter to flush.
    const auto** in = frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr;
    const int got = ffmpeg().swr_convert(s.swr, &out, room, in, inFrames);
    s.pending.resize(before + static_cast<std::size_t>(std::max(got, 0)) * static_cast<std::size_t>(outChannels));
    return got >= 0;
}

// Decodes until more frames are pending or the file has ended.
void decodeMore(AuditionDecoder::State& s, int outChannels) {
    while (!s.ended) {
        const int received = ffmpeg().avcodec_receive_frame(s.codec, s.frame);
        if (received == 0) {
            const bool ok = convert(s, s.frame, outChannels);
            ffmpeg().av_frame_unref(s.frame);
            if (!ok) {
                s.ended = true;
                return;
            }
            // A resampler may take a frame and give nothing out yet, so success alone does not end
            // the loop.
            if (s.pending.size() > s.pendingStart) return;
            continue;
        }
        // At the end, or on a decoding error, what the converter still holds is delivered before
        // decoding stops.
        if (received == AVERROR_EOF || received != AVERROR(EAGAIN)) {
            convert(s, nullptr, outChannels);
            s.ended = true;
            return;
        }
        if (s.packetsEnded) {
            // Needed when a failed send ended the packets: the decoder has not yet been told to
            // drain, and an empty packet does that.
            ffmpeg().avcodec_send_packet(s.codec, nullptr);
            continue;
        }
        const int read = ffmpeg().av_read_frame(s.input, s.packet);
        if (read < 0) {
            // A read error counts as the end of the file, so what was decoded up to there still
            // plays.
            s.packetsEnded = true;
            ffmpeg().avcodec_send_packet(s.codec, nullptr);
            continue;
        }
        if (s.packet->stream_index == s.stream) {
            const int sent = ffmpeg().avcodec_send_packet(s.codec, s.packet);
            // A damaged packet is skipped; the rest of the file still plays.
            if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) s.packetsEnded = true;
        }
        // The same packet is reused for each read, so its data is released every time, including
        // packets of other streams.
        ffmpeg().av_packet_unref(s.packet);
    }
}

} // namespace audition_decoder

// May return fewer frames than `capacity` before the end; with a positive capacity, 0 marks the
// end. With 1000 frames pending and a capacity of 400, calls return 400, 400 and 200, and the next
// one decodes more.
int AuditionDecoder::read(float* into, int capacity) {
    State& s = *state_;
    if (capacity <= 0 || outChannels_ <= 0) return 0;
    if (s.pending.size() <= s.pendingStart) {
        s.pending.clear();
        s.pendingStart = 0;
        decodeMore(s, outChannels_);
    }
    const std::size_t channels = static_cast<std::size_t>(outChannels_);
    const std::size_t available = (s.pending.size() - s.pendingStart) / channels;
    const std::size_t frames = std::min(available, static_cast<std::size_t>(capacity));
    if (frames == 0) return 0;
    // `into` needs room for `capacity` times the output channels in floats, as `capacity` counts
    // frames, not samples.
    std::memcpy(into, s.pending.data() + s.pendingStart, frames * channels * sizeof(float));
    s.pendingStart += frames * channels;
    return static_cast<int>(frames);
}

} // namespace quorl::studio
