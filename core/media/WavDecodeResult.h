#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorl::timeline {
class StreamedSamples;
}

namespace quorl::media {

// The smallest and largest value of the frames one overview point covers (the channel
// mean for two channels).
struct WaveformPoint {
    float min = 0.0f;
    float max = 0.0f;

    friend bool operator==(const WaveformPoint&, const WaveformPoint&) = default;
};

// A whole audio file decoded into memory as planar 32-bit float frames.
struct DecodedWav {
    std::uint32_t sampleRate = 0;       // the rate the samples are at
    std::uint32_t channels = 0;         // 1 or 2
    std::vector<float> left;            // channel 0, one value per frame
    std::vector<float> right;           // channel 1, as long as `left`; empty for one channel
    std::vector<WaveformPoint> points;  // the overview, one point per block of frames
    // The samples' `sourceFingerprint`, which every successful decode carries: the decoder
    // hashes the frames as they arrive, on its own thread, not the thread that stores the audio.
    std::optional<std::uint64_t> fingerprint = std::nullopt;
    // What the decoder knows of every sample without looking at it again: each is a finite
    // number no larger than this in magnitude (integer samples come out within ±1). Not a
    // number when it does not know (floating-point files, resampled or mixed audio).
    float sampleBound = std::numeric_limits<float>::quiet_NaN();
    // Set instead of `left` and `right` when the samples come from the media cache on disk.
    std::shared_ptr<const timeline::StreamedSamples> streamed;
};

// The outcome of decoding one file. After a failure `wav` is empty and zero and `message`
// is one sentence for the user; after success `message` is "Audio decoded".
struct WavDecodeResult {
    bool ok = false;
    DecodedWav wav;
    std::string message;
};

} // namespace quorl::media
