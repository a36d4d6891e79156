#pragma once

#include "core/media/writers/PartialFile.h"
#include "core/media/StereoResampler.h"
#include "core/media/writers/TpdfDither.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quorl::media {

// The container of a linear PCM export file.
enum class PcmContainer { wav, aiff };

// Writes a two-channel linear PCM file of our own making: RIFF/WAVE (16 or 24-bit signed
// little-endian integers, or 32-bit float with a "fact" chunk) or AIFF (16 or 24-bit
// big-endian integers; 32-bit big-endian float as AIFF-C "fl32"). Integer samples get TPDF
// dither of ±1 LSB, then rounding and clipping; float samples are stored unchanged. The
// source is resampled to the file's rate when the two differ. The 32-bit sizes of the
// headers are patched at `finish`; a `write` that would carry the data past what they can
// hold fails with EFBIG instead of wrapping. Used by `AudioFileWriter`, which owns the
// messages; these calls report errno values or FFmpeg codes.
class PcmFileWriter {
public:
    // Negative FFmpeg code when the conversion cannot be set up (nothing is created),
    // else 0 or the positive errno of creating the file.
    int open(const std::filesystem::path& target, PcmContainer container, std::uint32_t bitDepth, double fileRate,
             double sourceRate);
    // 0, a positive errno (EFBIG when the file would outgrow its sizes) or a negative
    // FFmpeg code of the conversion.
    int write(const float* left, const float* right, std::uint32_t frames);
    // Drains the conversion, patches the sizes and renames the file over the target.
    // 0, or the code of the failure, after which the partial file is gone.
    int finish();
    // Removes the partial file.
    void discard() noexcept { file_.remove(); }

    // The header that the file starts with for `dataBytes` bytes of samples.
    static std::vector<std::uint8_t> header(PcmContainer container, std::uint32_t bitDepth, std::uint32_t rate,
                                            std::uint32_t dataBytes);

private:
    int append(const float* left, const float* right, std::size_t frames);

    PartialFile file_;
    PcmContainer container_ = PcmContainer::wav;
    std::uint32_t bitDepth_ = 24;
    std::uint32_t rate_ = 48000;
    std::uint64_t headerBytes_ = 0;
    std::uint64_t dataBytes_ = 0;
    std::unique_ptr<StereoResampler> resampler_;
    TpdfDither dither_;
    std::vector<float> convertedLeft_;
    std::vector<float> convertedRight_;
    std::vector<std::uint8_t> bytes_;
};

} // namespace quorl::media
