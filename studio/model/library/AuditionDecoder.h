#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace quorl::studio {

// [any-thread] One sound file of the library read as it plays: the container is opened on a
// checked descriptor (regular files only, never a pipe or device, so nothing can stall the
// reader), decoded in order and converted to interleaved 32-bit float at a chosen rate and
// channel count. One thread at a time; it blocks on file reads, so never on the audio thread.
class AuditionDecoder {
public:
    // What the container's header says, without decoding.
    struct Header {
        double sampleRate = 0;
        int channels = 0;
        std::int64_t frames = 0; // 0 when the header gives no length
    };

    ~AuditionDecoder();
    AuditionDecoder(const AuditionDecoder&) = delete;
    AuditionDecoder& operator=(const AuditionDecoder&) = delete;

    // None when the path is not a readable regular file or holds no audio stream the decoder
    // knows, or when the FFmpeg libraries are missing.
    static std::unique_ptr<AuditionDecoder> open(const std::filesystem::path& path);

    const Header& header() const { return header_; }
    // Chooses what `read` gives: `channels` of 1 or 2 (a wider file is mixed down) or 0 for
    // the file's own, at `rate` Hz (0: the file's). False when the conversion can't be made.
    bool convertTo(int rate, int channels);
    int outputChannels() const { return outChannels_; }
    // Up to `capacity` frames into `into`; 0 at the end of the file or on a read error.
    int read(float* into, int capacity);

    struct State; // the open container, decoder and converter

private:
    AuditionDecoder();
    std::unique_ptr<State> state_;
    Header header_;
    int outChannels_ = 0;
};

} // namespace quorl::studio
