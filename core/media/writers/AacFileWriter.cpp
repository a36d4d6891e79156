/*
 * Encodes stereo float audio to AAC in an MPEG-4 file. `write` passes chunks, through the
 * resampler when the rates differ, into a sample queue; full encoder frames are taken from it, and
 * the packets go to the muxer, whose I/O callbacks write into a partial file. `Impl` holds that
 * whole chain. `open` must succeed before `write` or `finish`, and `finish` commits the partial
 * file only when each earlier step succeeded. Both `finish` and `discard` take the chain down, so
 * another file needs another `open`.
 */
#include "core/media/writers/AacFileWriter.h"

#include "core/media/writers/PartialFile.h"
#include "core/media/StereoResampler.h"

#include "core/media/FfmpegLibraries.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

namespace quorl::media {

namespace {

constexpr int kIoBufferBytes = 1 << 16;
constexpr std::size_t kChunkFrames = 4096;

// The muxer writes through our partial file, so the file it makes is ours by construction
// and its write errors come back as errno values.
int writePacket(void* opaque, std::uint8_t* data, int size) {
    auto& file = *static_cast<PartialFile*>(opaque);
    const int error = file.append(data, static_cast<std::size_t>(size));
    return error == 0 ? size : AVERROR(error);
}

std::int64_t seekFile(void* opaque, std::int64_t offset, int whence) {
    auto& file = *static_cast<PartialFile*>(opaque);
    // This request asks for the size and must leave the position alone.
    if (whence == AVSEEK_SIZE) return file.size();
    // `AVSEEK_FORCE` is a flag that can be added to the origin, so it is masked out first.
    // Positions other than absolute ones are refused.
    if ((whence & ~AVSEEK_FORCE) != SEEK_SET || offset < 0) return AVERROR(EINVAL);
    const int error = file.seek(static_cast<std::uint64_t>(offset));
    return error == 0 ? offset : AVERROR(error);
}

} // namespace

// The I/O context keeps a raw pointer to `file`, so an `Impl` must stay at one address while `io`
// exists. The destructor's `release` runs before the members are destroyed, which means `file`
// outlives the context that points to it.
struct AacFileWriter::Impl {
    PartialFile file;
    AVCodecContext* codec = nullptr;
    AVFormatContext* muxer = nullptr;
    AVIOContext* io = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::unique_ptr<StereoResampler> resampler;
    std::vector<float> convertedLeft;
    std::vector<float> convertedRight;
    // Counted in frames at the file's rate, matching the encoder's time base of 1/rate.
    std::int64_t nextPts = 0;
    bool headerWritten = false;

    ~Impl() { release(); }

    // Every object here was made through the loaded libraries, so with none of them made
    // (the libraries may be missing) nothing calls into them.
    void release() noexcept {
        if (!codec && !muxer && !io && !fifo && !frame && !packet) {
            resampler.reset();
            headerWritten = false;
            return;
        }
        if (muxer) {
            muxer->pb = nullptr;
            ffmpeg().avformat_free_context(muxer);
            muxer = nullptr;
        }
        if (io) {
            // The buffer is freed through the context, not through the pointer first allocated,
            // because libavformat may have replaced it; freeing the context does not free the
            // buffer.
            ffmpeg().av_freep(&io->buffer);
            ffmpeg().avio_context_free(&io);
        }
        ffmpeg().avcodec_free_context(&codec);
        if (fifo) ffmpeg().av_audio_fifo_free(fifo);
        fifo = nullptr;
        ffmpeg().av_frame_free(&frame);
        ffmpeg().av_packet_free(&packet);
        resampler.reset();
        headerWritten = false;
    }

    // Takes every packet the encoder has ready into the file.
    int drainPackets() {
        for (;;) {
            int status = ffmpeg().avcodec_receive_packet(codec, packet);
            // Both are normal ends: the encoder wants more input, or it has been flushed and is
            // empty.
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return 0;
            if (status < 0) return status;
            // The muxer may pick another time base for the stream when it writes the header, so
            // the encoder's timestamps are converted.
            ffmpeg().av_packet_rescale_ts(packet, codec->time_base, muxer->streams[0]->time_base);
            packet->stream_index = 0;
            status = ffmpeg().av_write_frame(muxer, packet);
            ffmpeg().av_packet_unref(packet);
            if (status < 0) return status;
            // Output is buffered, so a failed disk write can stay unseen in the muxer's status;
            // the context keeps the error.
            if (io->error < 0) return io->error;
        }
    }

    // Encodes `frames` frames from the front of the queue (the frame size, or fewer for
    // the last packet of the file).
    int encodeFromFifo(int frames) {
        // The encoder may still hold a reference to the samples of the last frame sent; this gives
        // the frame a buffer of its own before it is filled again.
        int status = ffmpeg().av_frame_make_writable(frame);
        if (status < 0) return status;
        frame->nb_samples = frames;
        // Callers ask for no more than the queue holds, so a short read means a broken assumption
        // and not a lack of data.
        if (ffmpeg().av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), frames) != frames) {
            return AVERROR_BUG;
        }
        frame->pts = nextPts;
        nextPts += frames;
        status = ffmpeg().avcodec_send_frame(codec, frame);
        if (status < 0) return status;
        return drainPackets();
    }

    // Leaves less than one encoder frame in the queue. With a frame size of 1024, 1500 frames give
    // one encoded frame and 476 that wait for the next call or for `finish`. The casts are there
    // for the library's signature; the samples are only read.
    int queue(const float* left, const float* right, int frames) {
        void* planes[2] = {const_cast<float*>(left), const_cast<float*>(right)};
        if (ffmpeg().av_audio_fifo_write(fifo, planes, frames) != frames) return AVERROR(ENOMEM);
        while (ffmpeg().av_audio_fifo_size(fifo) >= codec->frame_size) {
            if (const int status = encodeFromFifo(codec->frame_size); status < 0) return status;
        }
        return 0;
    }

    int convertAndQueue(const float* left, const float* right, int frames) {
        // At least one frame of room keeps the buffers non-empty even if the estimate is zero or
        // negative. They grow when needed and are kept between calls.
        const auto room = static_cast<std::size_t>(std::max<std::int64_t>(resampler->outputRoom(frames), 1));
        if (convertedLeft.size() < room) {
            convertedLeft.resize(room);
            convertedRight.resize(room);
        }
        const int got = resampler->convert(left, right, frames, convertedLeft.data(), convertedRight.data(),
                                           static_cast<int>(convertedLeft.size()));
        // Zero means that nothing came out: ordinary while the filter fills up, and the end of the
        // tail when `finish` drains.
        if (got <= 0) return got;
        if (const int status = queue(convertedLeft.data(), convertedRight.data(), got); status < 0) return status;
        return got;
    }
};

AacFileWriter::AacFileWriter() : impl_(std::make_unique<Impl>()) {}
AacFileWriter::~AacFileWriter() = default;

int AacFileWriter::open(const std::filesystem::path& target, double fileRate, double sourceRate,
                        std::uint32_t bitRate, OpenStage& failedAt) {
    Impl& impl = *impl_;
    discard();
    // Stays at this value for each failure below except that of creating the file.
    failedAt = OpenStage::setup;
    // The chain is released before the file is removed, since the I/O context points to the file.
    // Where `bad_alloc` is thrown instead, what was made stays in `Impl` until the next `discard`
    // or the destructor.
    const auto fail = [&](int status) {
        impl.release();
        impl.file.remove();
        return status;
    };
    // Has to come before the first library call below; the `discard` above makes none when nothing
    // was allocated.
    if (!ffmpegAvailable()) return fail(kFfmpegMissingError);
    if (sourceRate != fileRate) {
        impl.resampler = std::make_unique<StereoResampler>();
        if (const int status = impl.resampler->open(sourceRate, fileRate, 20); status != 0) return fail(status);
    }

    const AVCodec* encoder = ffmpeg().avcodec_find_encoder_by_name("aac");
    if (!encoder) return fail(AVERROR_ENCODER_NOT_FOUND);
    impl.codec = ffmpeg().avcodec_alloc_context3(encoder);
    impl.frame = ffmpeg().av_frame_alloc();
    impl.packet = ffmpeg().av_packet_alloc();
    if (!impl.codec || !impl.frame || !impl.packet) throw std::bad_alloc();
    const int rate = static_cast<int>(fileRate);
    impl.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    impl.codec->sample_rate = rate;
    // `bitRate` is in kilobits per second: 256 gives 256000.
    impl.codec->bit_rate = std::int64_t{bitRate} * 1000;
    impl.codec->time_base = AVRational{1, rate};
    // MPEG-4 keeps the decoder's setup data in the file header, not in the packets, so the encoder
    // must be told before it is opened.
    impl.codec->flags |= AV_CODEC_FLAG_BITEXACT | AV_CODEC_FLAG_GLOBAL_HEADER;
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (const int status = ffmpeg().av_channel_layout_copy(&impl.codec->ch_layout, &stereo); status < 0) {
        return fail(status);
    }
    if (const int status = ffmpeg().avcodec_open2(impl.codec, encoder, nullptr); status < 0) return fail(status);

    impl.frame->format = AV_SAMPLE_FMT_FLTP;
    impl.frame->sample_rate = rate;
    // The encoder sets its frame size when it is opened, so the frame and the queue are sized
    // after that.
    impl.frame->nb_samples = impl.codec->frame_size;
    if (int status = ffmpeg().av_channel_layout_copy(&impl.frame->ch_layout, &impl.codec->ch_layout); status < 0) {
        return fail(status);
    }
    if (const int status = ffmpeg().av_frame_get_buffer(impl.frame, 0); status < 0) return fail(status);
    impl.fifo = ffmpeg().av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, impl.codec->frame_size * 4);
    if (!impl.fifo) throw std::bad_alloc();

    // The "ipod" muxer writes the ".m4a" flavour of MPEG-4 (brand "M4A "); it is named
    // here because the partial file's name has no extension to pick it by.
    if (const int status = ffmpeg().avformat_alloc_output_context2(&impl.muxer, nullptr, "ipod", nullptr); status < 0) {
        impl.muxer = nullptr;
        return fail(status);
    }
    impl.muxer->flags |= AVFMT_FLAG_BITEXACT;
    AVStream* stream = ffmpeg().avformat_new_stream(impl.muxer, nullptr);
    if (!stream) throw std::bad_alloc();
    stream->time_base = AVRational{1, rate};
    // Has to follow `avcodec_open2`, because the setup data copied here is produced by the opened
    // encoder.
    if (const int status = ffmpeg().avcodec_parameters_from_context(stream->codecpar, impl.codec); status < 0) {
        return fail(status);
    }

    // Created this late so that settings the encoder refuses fail before a file is made.
    if (const int error = impl.file.create(target); error != 0) {
        failedAt = OpenStage::create;
        return fail(AVERROR(error));
    }
    // Until the context exists the buffer belongs to this function, which frees it if the next
    // call fails; from then on `release` frees it.
    auto* buffer = static_cast<unsigned char*>(ffmpeg().av_malloc(kIoBufferBytes));
    if (!buffer) throw std::bad_alloc();
    impl.io = ffmpeg().avio_alloc_context(buffer, kIoBufferBytes, 1, &impl.file, nullptr, writePacket, seekFile);
    if (!impl.io) {
        ffmpeg().av_free(buffer);
        throw std::bad_alloc();
    }
    impl.muxer->pb = impl.io;
    if (const int status = ffmpeg().avformat_write_header(impl.muxer, nullptr); status < 0) return fail(status);
    // Opens the gate for `write` and `finish`; `release` closes it again, also when the check
    // below fails.
    impl.headerWritten = true;
    if (impl.io->error < 0) return fail(impl.io->error);
    impl.nextPts = 0;
    return 0;
}

int AacFileWriter::write(const float* left, const float* right, std::uint32_t frames) {
    Impl& impl = *impl_;
    if (!impl.headerWritten) return AVERROR(EBADF);
    // Pieces keep the count within an int and the conversion buffers small: 10000 frames go in as
    // 4096, 4096 and 1808.
    for (std::uint32_t start = 0; start < frames; start += kChunkFrames) {
        const auto n = static_cast<int>(std::min<std::uint32_t>(kChunkFrames, frames - start));
        const int status = impl.resampler ? impl.convertAndQueue(left + start, right + start, n)
                                          : impl.queue(left + start, right + start, n);
        if (status < 0) return status;
    }
    return 0;
}

// The stages are emptied in the order of the data: resampler, queue, encoder, muxer, I/O buffer.
// Emptying one too early would lose what the stage before it still holds. A failure skips the
// remaining steps, but the chain is released all the same.
int AacFileWriter::finish() {
    Impl& impl = *impl_;
    if (!impl.headerWritten) return AVERROR(EBADF);
    int status = 0;
    // Goes on until a call yields no frames, as the tail may not fit into one.
    while (impl.resampler && status >= 0) {
        status = impl.convertAndQueue(nullptr, nullptr, 0);
        if (status == 0) break;
    }
    // What is left is shorter than an encoder frame and makes the file's one short last frame.
    while (status >= 0 && ffmpeg().av_audio_fifo_size(impl.fifo) > 0) {
        status = impl.encodeFromFifo(std::min(ffmpeg().av_audio_fifo_size(impl.fifo), impl.codec->frame_size));
    }
    // A null frame tells the encoder that no more input comes, so the drain that follows runs to
    // the end of its stream.
    if (status >= 0) status = ffmpeg().avcodec_send_frame(impl.codec, nullptr);
    if (status >= 0) status = impl.drainPackets();
    if (status >= 0) status = ffmpeg().av_write_trailer(impl.muxer);
    if (status >= 0) {
        // The last bytes may still be in the buffer; flushing first lets the error check cover
        // them too.
        ffmpeg().avio_flush(impl.io);
        if (impl.io->error < 0) status = impl.io->error;
    }
    // Must come after the last look at `io` and before the commit, so that nothing still points to
    // the file.
    impl.release();
    if (status >= 0) {
        const int error = impl.file.commit();
        if (error != 0) status = AVERROR(error);
    }
    impl.file.remove();
    return status < 0 ? status : 0;
}

void AacFileWriter::discard() noexcept {
    impl_->release();
    impl_->file.remove();
}

} // namespace quorl::media
