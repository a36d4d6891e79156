/*
 * Routes one export to one of three back ends by its format and turns failures into sentences for
 * `error()`. A successful `open` leaves one pointer in `Impl` set, and that pointer is the whole
 * open state: `write`, `close` and `discard` look at it to pick the back end. The MP3 encoder
 * brings its own sentences, while the PCM and AAC writers return codes that are worded here with
 * the name from `path_`. `close` and `discard` reset the pointers, so the same object can take
 * another `open`.
 */
#include "core/media/writers/AudioFileWriter.h"

#include "core/media/writers/AacFileWriter.h"
#include "core/media/ErrorText.h"
#include "core/media/writers/Mp3Encoder.h"
#include "core/media/writers/PartialFile.h"
#include "core/media/writers/PcmFileWriter.h"

#include <string>

namespace quorl::media {

struct AudioFileWriter::Impl {
    std::unique_ptr<PcmFileWriter> pcm;
    std::unique_ptr<AacFileWriter> aac;
    std::unique_ptr<Mp3Encoder> mp3;

    // At most one pointer is set at a time, because `AudioFileWriter::open` discards the previous
    // back end before it creates the next.
    bool open() const noexcept { return pcm || aac || mp3; }
};

namespace {

// The cause after the step that failed: "Writing song.wav failed: No space left on the disk".
std::string because(int code) { return ": " + writerErrorText(code); }

} // namespace

AudioFileWriter::AudioFileWriter() : impl_(std::make_unique<Impl>()) {}

AudioFileWriter::~AudioFileWriter() {
    // A successful or failed `close` has already cleared the pointers, so only a file that was
    // never closed is abandoned here.
    if (impl_->open()) discard();
}

bool AudioFileWriter::isOpen() const noexcept { return impl_->open(); }

bool AudioFileWriter::open(const std::filesystem::path& path, const AudioFileFormat& format, double sourceRate) {
    // Checked before the running export is discarded, so a refused format leaves a file that is
    // being written open and writable.
    if (!isSupported(format)) {
        error_ = "Unsupported export format";
        return false;
    }
    if (impl_->open()) discard();
    path_ = path;
    if (!isUsableExportPath(path)) {
        error_ = "Export path is invalid";
        return false;
    }
    const std::string name = path.filename().string();
    Impl& impl = *impl_;

    switch (format.type) {
    case AudioFileType::mp3: {
        impl.mp3 = std::make_unique<Mp3Encoder>();
        if (impl.mp3->open(path, sourceRate, format.sampleRate, format.bitRate)) return true;
        error_ = impl.mp3->error();
        // The sentence is copied out first, because it lives in the encoder destroyed here.
        impl.mp3.reset();
        return false;
    }
    case AudioFileType::aac: {
        impl.aac = std::make_unique<AacFileWriter>();
        AacFileWriter::OpenStage stage = AacFileWriter::OpenStage::setup;
        const int code = impl.aac->open(path, format.sampleRate, sourceRate, format.bitRate, stage);
        if (code == 0) return true;
        impl.aac.reset();
        error_ = stage == AacFileWriter::OpenStage::create ? "Could not create " + name + because(code)
                                                           : "Could not set up the export format" + because(code);
        return false;
    }
    case AudioFileType::wav:
    case AudioFileType::aiff: {
        impl.pcm = std::make_unique<PcmFileWriter>();
        const PcmContainer container = format.type == AudioFileType::wav ? PcmContainer::wav : PcmContainer::aiff;
        const int code = impl.pcm->open(path, container, format.bitDepth, format.sampleRate, sourceRate);
        if (code == 0) return true;
        impl.pcm.reset();
        // Conversion problems come back as FFmpeg's negative codes, file errors as errno.
        error_ = code < 0 ? "Could not set up the export format" + because(code) : "Could not create " + name + because(code);
        return false;
    }
    }
    error_ = "Unsupported export format";
    return false;
}

bool AudioFileWriter::write(const float* left, const float* right, std::uint32_t frames) {
    Impl& impl = *impl_;
    if (impl.mp3) {
        if (impl.mp3->write(left, right, frames)) return true;
        error_ = impl.mp3->error();
        return false;
    }
    // The idle test precedes the zero-frame test, so 0 frames counts as success only while a file
    // is open.
    if (!impl.pcm && !impl.aac) return false;
    if (frames == 0) return true;
    const int code = impl.pcm ? impl.pcm->write(left, right, frames) : impl.aac->write(left, right, frames);
    if (code == 0) return true;
    error_ = "Writing " + path_.filename().string() + " failed" + because(code);
    return false;
}

bool AudioFileWriter::close() {
    Impl& impl = *impl_;
    if (impl.mp3) {
        const bool ok = impl.mp3->close();
        if (!ok) error_ = impl.mp3->error();
        impl.mp3.reset();
        return ok;
    }
    if (!impl.pcm && !impl.aac) return false;
    const int code = impl.pcm ? impl.pcm->finish() : impl.aac->finish();
    impl.pcm.reset();
    impl.aac.reset();
    if (code == 0) return true;
    error_ = "Finishing " + path_.filename().string() + " failed" + because(code);
    return false;
}

// Harmless on an idle writer. `error_` and `path_` are kept, so the cause of a failed `write` can
// still be read afterwards.
void AudioFileWriter::discard() {
    Impl& impl = *impl_;
    if (impl.mp3) impl.mp3->discard();
    if (impl.pcm) impl.pcm->discard();
    if (impl.aac) impl.aac->discard();
    impl.mp3.reset();
    impl.pcm.reset();
    impl.aac.reset();
}

} // namespace quorl::media
