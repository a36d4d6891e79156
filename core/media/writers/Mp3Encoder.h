#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace quorl::media {

// [any-thread] True when a working LAME library (all 13 entry points) could be loaded.
// The first call loads it, once per process; later calls only read the result.
bool mp3EncoderAvailable();

// Writes one MP3 file with the LAME library: two planar float channels at `inputRate`,
// converted to `outputRate` when the two differ (band-limited, with the history kept
// across `write` calls and drained at `close`), encoded at a constant bit rate in joint
// stereo at quality 2, and the information frame written over the file's first frame at
// `close`. The file is written as `path` + ".partial" and renamed over `path` only by a
// successful `close`; until then the file at `path` is whatever was there before.
//
// Calling order: `open`, `write` any number of times, then `close`, or `discard` on
// failure or cancellation. A call that fails returns false with one sentence in `error()`
// that names the file by the last component of its path; a call that succeeds leaves
// `error()` alone. Nothing here throws for a bad file or setting (a failed allocation
// still throws std::bad_alloc).
//
// [export-thread] One thread owns an encoder; it blocks on the disk.
class Mp3Encoder {
public:
    Mp3Encoder();
    ~Mp3Encoder();
    Mp3Encoder(const Mp3Encoder&) = delete;
    Mp3Encoder& operator=(const Mp3Encoder&) = delete;

    // `bitRate` in kilobits per second; `outputRate` 44100 or 48000 as the export offers.
    // Failures: "MP3 export needs libmp3lame, which was not found" (`path()` not stored),
    // "The MP3 encoder could not start", "The MP3 encoder rejected the settings",
    // "Could not set up the sample-rate conversion for the MP3", "Could not create " + name.
    // A failed `open` leaves nothing open and no file behind.
    bool open(const std::filesystem::path& path, double inputRate, double outputRate, std::uint32_t bitRate);

    // Encodes in slices of at most 8192 input frames. False without an open file (error
    // unchanged) or with "Converting the sample rate for " + name + " failed", "The MP3
    // encoder failed (" + code + ")" or "Writing " + name + " failed"; the file then stays
    // open for the caller to discard. 0 frames is true.
    bool write(const float* left, const float* right, std::uint32_t frames);

    // Drains the converter, flushes the encoder, writes the information frame and renames
    // the finished file over `path`. Releases everything even when it fails ("Finishing " +
    // name + " failed"), in which case the partial file is removed and `path` untouched.
    bool close();

    // Abandons the file: releases everything and removes the partial file this encoder
    // made. Never touches a file it did not make.
    void discard();

    bool isOpen() const noexcept;
    const std::filesystem::path& path() const noexcept { return path_; }
    const std::string& error() const noexcept { return error_; }

private:
    struct Impl;

    // Feeds one slice to the converter (null input drains its history) and returns the
    // converted frames now in the impl's `left` and `right`, or a negative error code.
    int supply(const float* left, const float* right, int frames);
    // Encodes `frames` frames and appends the bytes; false with `error_` set.
    bool encode(const float* left, const float* right, int frames);

    std::unique_ptr<Impl> impl_;
    std::filesystem::path path_;
    std::string error_;
};

} // namespace quorl::media
