/*
 * Walks the RIFF chunks up to the sample data, then streams it as separate left and right
 * channels. A successful open leaves the file positioned on the first sample with the frame count
 * in remainingFrames_; read carries on from that position and counts it down. open starts with
 * close, so one reader can go through several files in turn.
 */
#include "core/media/FloatWavReader.h"

#include "core/media/ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace quorl::media {

namespace {

constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

} // namespace

FloatWavReader::~FloatWavReader() {
    close();
}

void FloatWavReader::close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    remainingFrames_ = 0;
}

bool FloatWavReader::open(const std::filesystem::path& path) {
    close();
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) return false;
    unsigned char riff[12];
    if (std::fread(riff, 1, 12, file_) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        close();
        return false;
    }
    bool formatSeen = false;
    // Each break refuses the file through the shared close below; reaching a data chunk after an
    // accepted format is the one way to succeed.
    for (;;) {
        unsigned char header[8];
        if (std::fread(header, 1, 8, file_) != 8) break;
        const std::uint32_t size = le32(header + 4);
        if (std::memcmp(header, "fmt ", 4) == 0) {
            unsigned char fmt[40] = {};
            if (size < 16 || size > sizeof fmt || std::fread(fmt, 1, size, file_) != size) break;
            std::uint16_t coding = le16(fmt);
            // The extensible form names its coding by the first two bytes of its subformat.
            if (coding == kFormatExtensible && size >= 40) coding = le16(fmt + 24);
            formatSeen = coding == kFormatFloat && le16(fmt + 2) == 2 && le32(fmt + 4) == 48000 && le16(fmt + 14) == 32;
            if (!formatSeen) break;
            // RIFF pads odd chunks to an even length: one of 17 bytes takes 18, and without this
            // skip the next header would be read a byte early.
            if (size % 2 != 0 && std::fseek(file_, 1, SEEK_CUR) != 0) break;
        } else if (std::memcmp(header, "data", 4) == 0) {
            if (!formatSeen) break;
            // A frame is two 4-byte floats, so 480004 bytes give 60000 frames and the last 4 bytes
            // are left out.
            remainingFrames_ = size / 8;
            return true;
        } else if (std::fseek(file_, static_cast<long>(size) + (size % 2), SEEK_CUR) != 0) {
            break;
        }
    }
    close();
    return false;
}

std::int64_t FloatWavReader::read(float* left, float* right, std::uint32_t frames) {
    if (file_ == nullptr) return -1;
    const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, remainingFrames_));
    if (wanted == 0) return 0;
    interleaved_.resize(std::size_t(wanted) * 2);
    // Items of 8 bytes make the count one of whole frames.
    const std::size_t got = std::fread(interleaved_.data(), 8, wanted, file_);
    if (got < wanted && std::ferror(file_) != 0) return -1;
    for (std::size_t i = 0; i < got; ++i) {
        left[i] = interleaved_[2 * i];
        right[i] = interleaved_[2 * i + 1];
    }
    // A short read means the file ended early; zeroing the count makes later calls return 0.
    remainingFrames_ = got < wanted ? 0 : remainingFrames_ - got;
    return static_cast<std::int64_t>(got);
}

} // namespace quorl::media
