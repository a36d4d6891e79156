#pragma once

#include "core/media/WavDecodeResult.h"

#include <cstddef>
#include <filesystem>
#include <optional>

namespace quorl::media {

// [any-thread] The short way through `decodeAudioFile` for the commonest file of all: a
// plain RIFF WAVE file of integer PCM (8, 16, 24 or 32 bits) or IEEE float (32 or 64 bits),
// up to 64 channels (float ones up to 2), whose rate is the wanted rate (`sampleRate`
// truncated), with its whole "data" chunk present. The data is read in one pass of large reads straight into the
// channels, and the result is the one the general decoder gives for the same file, sample
// for sample: the same conversion to float (unsigned 8-bit as (x − 128) / 128, 16-bit as
// x / 32768, 24-bit and 32-bit as the 32-bit value / 2^31, 64-bit float rounded), the
// first channel (or two) of a wider file, the same overview and message.
//
// Returns nothing, having decided nothing, for every other file and at the first doubt:
// another container or codec, a rate to convert, WAVE_FORMAT_EXTENSIBLE with a sub-format
// other than PCM or float or with fewer valid bits than its container, a channel mask that
// does not count the channels, a chunk of odd size (but for samples that end the file), a
// "data" chunk that is cut short, has no usable size or leaves a partial frame, a second
// "data" chunk, data that may carry compressed audio in S/PDIF bursts, more than 24 hours,
// or a read that fails. The general decoder then decides, with its own errors, so a damaged
// file reads the same either way.
//
// Keeps no state between calls; blocks on file reads; never call it on the audio thread.
std::optional<media::WavDecodeResult> decodePcmWav(const std::filesystem::path& file, double sampleRate,
                                                      std::size_t framesPerPoint);

} // namespace quorl::media
