#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

namespace quorl::media {

// Writes AAC in an MPEG-4 audio file (".m4a", brand "M4A "): FFmpeg's native AAC encoder
// at the requested bit rate, fed 1024-frame packets, muxed into one file with a single
// "mdat" and nothing in it naming the muxer or the encoder. The source is resampled to the
// file's rate when the two differ. Used by `AudioFileWriter`, which owns the messages;
// every call reports 0 or a negative FFmpeg error code. FFmpeg stays inside the .cpp.
class AacFileWriter {
public:
    AacFileWriter();
    ~AacFileWriter();
    AacFileWriter(const AacFileWriter&) = delete;
    AacFileWriter& operator=(const AacFileWriter&) = delete;

    // What failed when `open` returns a code: making the file, or setting up the encoding
    // (in which case no file is left behind either).
    enum class OpenStage { create, setup };

    int open(const std::filesystem::path& target, double fileRate, double sourceRate, std::uint32_t bitRate,
             OpenStage& failedAt);
    int write(const float* left, const float* right, std::uint32_t frames);
    // Drains the conversion and the encoder, finishes the file and renames it over the
    // target; on failure the partial file is gone.
    int finish();
    void discard() noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quorl::media
