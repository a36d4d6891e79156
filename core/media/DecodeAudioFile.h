#pragma once

#include "core/media/WavDecodeResult.h"
#include "core/media/DecodeLimits.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace quorl::media {

// [any-thread] Decodes a whole audio file (WAV, AIFF, FLAC, MP3, M4A and the other local
// audio containers the decoder knows) into planar 32-bit float frames at `sampleRate`
// (truncated to a whole number; band-limited resampling), one channel for a mono file
// and two otherwise (a wider file keeps its first two channels), with the min/max
// overview of `buildWaveform` at `framesPerPoint` (below 1 counts as 1).
//
// The path is only ever opened as a local file: never as a URL, and never through a
// container that names other files (playlists, concatenation lists), so a file cannot make
// the decoder read anything but itself.
//
// Never throws for a bad file (a failed allocation still throws std::bad_alloc). On failure
// returns `ok` false, no samples, and one of: "Audio file path is invalid", "This file
// isn't an audio format Quorl can read", "Unable to read the audio file's format",
// "Unable to convert this audio file" (also for a `sampleRate` that is not finite or not
// within 1 to 768000, a file whose rate is below 8000 or above 768000 Hz, and audio that
// would decode to more than 24 hours: refused before it is allocated), "The audio file ended unexpectedly or is damaged" (a read error, or fewer
// frames than the file declares), "The audio file contains no audio", or, for a file that
// needs the FFmpeg libraries when they are missing, the sentence of `ffmpegProblem()`.
//
// A decoded file carries its samples' `sourceFingerprint`.
//
// Keeps no state between calls but the one-time load of the FFmpeg libraries (the first
// file they are needed for waits for it): any number of threads may decode at once, each its
// own file. Blocks on file reads; never call it on the audio thread.
media::WavDecodeResult decodeAudioFile(const std::filesystem::path& file, double sampleRate,
                                          std::size_t framesPerPoint);

// [any-thread] What decodeAudioFile gives a path that is no regular file (missing, a folder,
// a device), made without opening it: "Audio file path is invalid" for an empty path or one
// with a NUL byte, else "This file isn't an audio format Quorl can read".
media::WavDecodeResult refusedPathResult(const std::filesystem::path& file);

// [any-thread] `decodeAudioFile` through the general media decoder whatever the file, even
// one the short way for plain PCM WAV files would take (see DecodePcmWav.h): the reference
// that short way is held to.
media::WavDecodeResult decodeWithMediaDecoder(const std::filesystem::path& file, double sampleRate,
                                                 std::size_t framesPerPoint);

} // namespace quorl::media
