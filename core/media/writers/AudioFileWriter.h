#pragma once

#include "core/media/writers/AudioFileFormat.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace quorl::media {

// Writes one export file (WAV, AIFF, AIFF-C, AAC in M4A or MP3) from two planar 32-bit
// float channels at the rate given to `open`, converting the rate to the file's when the
// two differ and dithering (TPDF, ±1 LSB) to 16 and 24-bit integers. The file is written
// under `path` + ".partial" and renamed over `path` by a successful `close`: until then
// the file at `path`, if any, is the previous one, and a failed or abandoned file leaves
// nothing behind. Nothing is ever removed that this writer did not create.
//
// Calling order: `open`; `write` any number of times; then `close` on success, or
// `discard` on failure or cancellation (the destructor discards too). A call that fails
// returns false with one sentence in `error()` naming the file by the last component of
// its path, followed by ": " and the cause in words where the system or FFmpeg gave one
// (see writerErrorText); a call that succeeds leaves `error()` as it was. No call throws for a bad path, file or format (a failed allocation still
// throws std::bad_alloc).
//
// [export-thread] One thread owns a writer; it blocks on the disk and takes no locks but
// the one-time loads of the LAME and FFmpeg libraries.
class AudioFileWriter {
public:
    AudioFileWriter();
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // Starts the file at `path` for `format`; `sourceRate` is the rate of what `write`
    // receives (the engine's 48000). Failures: "Unsupported export format" (nothing else
    // changes, `path()` included), "Export path is invalid", "Could not create " + name +
    // ": " + cause, "Could not set up the export format: " + cause, or the MP3 encoder's
    // sentence. A failed `open` leaves nothing open.
    bool open(const std::filesystem::path& path, const AudioFileFormat& format, double sourceRate);

    // Appends `frames` frames. False on an idle writer (error unchanged) or with "Writing "
    // + name + " failed: " + cause ("The file is too large for its format" when a WAV or
    // AIFF would pass what its 32-bit sizes hold); the file then stays open for `discard`. 0 frames is true.
    bool write(const float* left, const float* right, std::uint32_t frames);

    // Finishes the file and puts it at `path`. False on an idle writer (error unchanged)
    // or with "Finishing " + name + " failed: " + cause; the writer is idle afterwards
    // either way, and after a failure `path` still holds the previous file.
    bool close();

    // Abandons the file: removes the partial file this writer made and nothing else.
    void discard();

    bool isOpen() const noexcept;
    const std::filesystem::path& path() const noexcept { return path_; }
    const std::string& error() const noexcept { return error_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::filesystem::path path_;
    std::string error_;
};

} // namespace quorl::media
