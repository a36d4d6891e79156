#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace quorl::media {

// Reads back the staged files of an export: two-channel 32-bit float WAV at 48000 Hz, as
// the export writer makes them, handed out as two planar channels. Anything else (another
// coding, rate or channel count, a damaged header) is refused at `open`.
//
// [export-thread] One thread owns a reader.
class FloatWavReader {
public:
    FloatWavReader() = default;
    ~FloatWavReader();
    FloatWavReader(const FloatWavReader&) = delete;
    FloatWavReader& operator=(const FloatWavReader&) = delete;

    // False when the file cannot be opened or is not a stereo 48000 Hz float WAV.
    bool open(const std::filesystem::path& path);
    // Reads up to `frames` frames into the two channels; returns the frames read, 0 at the
    // end, or -1 on a read error (a data chunk cut short by the file's end reads as its end).
    std::int64_t read(float* left, float* right, std::uint32_t frames);
    void close();

private:
    std::FILE* file_ = nullptr;
    std::uint64_t remainingFrames_ = 0;
    std::vector<float> interleaved_;
};

} // namespace quorl::media
