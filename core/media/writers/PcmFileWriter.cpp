/*
 * Packs planar stereo floats into interleaved PCM behind a WAV or AIFF header. `open` writes a
 * header for zero data bytes, and `write` passes frames to `append`, straight or through the
 * resampler in chunks. `append` packs them, writes them and adds to `dataBytes_`, from which
 * `finish` makes the final header once the resampler is drained. The dither sequence runs on from
 * one `append` to the next. Positive results are errno values and negative ones come from the
 * conversion.
 */
#include "core/media/writers/PcmFileWriter.h"

#include "core/edit/WavWriter.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>

namespace quorl::media {

namespace {

// Input frames per conversion step, which bounds the converted and packed buffers however long a
// `write` is.
constexpr std::size_t kPcmChunkFrames = 4096;

void putBig16(std::uint8_t* at, std::uint16_t v) {
    at[0] = static_cast<std::uint8_t>(v >> 8);
    at[1] = static_cast<std::uint8_t>(v);
}

void putBig32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A whole positive rate as the 80-bit IEEE extended number of the "COMM" chunk.
void putExtended(std::uint8_t* at, std::uint32_t rate) {
    std::memset(at, 0, 10);
    if (rate == 0) return;
    // Finds the highest set bit, which becomes the number's explicit leading one. For 48000
    // (0xBB80) `top` is 15, the exponent is 16383 + 15 = 0x400E and the mantissa is 0xBB80 moved
    // to the top of 64 bits, so the bytes are 40 0E BB 80 and six zeros.
    int top = 31;
    while (!(rate & (1u << top))) --top;
    putBig16(at, static_cast<std::uint16_t>(16383 + top));
    const std::uint64_t mantissa = std::uint64_t{rate} << (63 - top);
    for (int i = 0; i < 8; ++i) at[2 + i] = static_cast<std::uint8_t>(mantissa >> (56 - 8 * i));
}

std::vector<std::uint8_t> aiffHeader(std::uint32_t bitDepth, std::uint32_t rate, std::uint32_t dataBytes) {
    const bool floating = bitDepth == 32;
    // AIFF-C names its coding in "COMM" as a type and a Pascal string; the 22 bytes of
    // the name (count byte and 21 characters) keep the chunk even.
    static constexpr char kFloatName[] = "32-bit floating point";
    const std::uint32_t commBytes = floating ? 18 + 4 + 1 + (sizeof kFloatName - 1) : 18;
    const std::uint32_t fverBytes = floating ? 12 : 0;
    // FORM header, optional FVER, COMM, and the 16 bytes of SSND before its samples: 54 bytes for
    // integers, 12 + 12 + 8 + 44 + 16 = 92 for float.
    std::vector<std::uint8_t> header(12 + fverBytes + 8 + commBytes + 16);
    const std::uint32_t frames = dataBytes / (bitDepth / 8 * 2);
    std::uint8_t* at = header.data();
    std::memcpy(at, "FORM", 4);
    // A chunk's size leaves out its own 8-byte id and size field, so an integer file gives 46 +
    // `dataBytes`.
    putBig32(at + 4, static_cast<std::uint32_t>(header.size() - 8 + dataBytes));
    std::memcpy(at + 8, floating ? "AIFC" : "AIFF", 4);
    at += 12;
    if (floating) {
        std::memcpy(at, "FVER", 4);
        putBig32(at + 4, 4);
        putBig32(at + 8, 0xA2805140u); // AIFF-C version 1
        at += 12;
    }
    std::memcpy(at, "COMM", 4);
    putBig32(at + 4, commBytes);
    putBig16(at + 8, 2);
    putBig32(at + 10, frames);
    putBig16(at + 14, static_cast<std::uint16_t>(bitDepth));
    putExtended(at + 16, rate);
    // Past the 8-byte chunk head and the 18 common bytes; the float coding and its name still
    // belong to the same chunk.
    at += 26;
    if (floating) {
        std::memcpy(at, "fl32", 4);
        at[4] = static_cast<std::uint8_t>(sizeof kFloatName - 1);
        std::memcpy(at + 5, kFloatName, sizeof kFloatName - 1);
        at += 5 + sizeof kFloatName - 1;
    }
    std::memcpy(at, "SSND", 4);
    // The size covers the two 4-byte fields below as well as the samples.
    putBig32(at + 4, 8 + dataBytes);
    putBig32(at + 8, 0);  // offset
    putBig32(at + 12, 0); // block size
    return header;
}

// The sample packers, one per width and byte order, so the per-sample loop has no branch
// and no loop over the bytes.
template <std::size_t Bytes, bool Big>
inline void putSample(std::uint8_t* at, std::uint32_t v) noexcept {
    // For three bytes the shifts are 16, 8, 0 in big-endian order and 0, 8, 16 in little-endian. A
    // negative integer keeps its two's complement form, as only copies of the sign bit are
    // dropped.
    for (std::size_t b = 0; b < Bytes; ++b) at[b] = static_cast<std::uint8_t>(v >> (8 * (Big ? Bytes - 1 - b : b)));
}

template <bool Big>
void packFloats(std::uint8_t* at, const float* left, const float* right, std::size_t frames) noexcept {
    for (std::size_t i = 0; i < frames; ++i, at += 8) {
        // The bit pattern is stored as it is, so values beyond ±1 survive.
        putSample<4, Big>(at, std::bit_cast<std::uint32_t>(left[i]));
        putSample<4, Big>(at + 4, std::bit_cast<std::uint32_t>(right[i]));
    }
}

template <std::size_t Bytes, bool Big>
void packDithered(std::uint8_t* at, const float* left, const float* right, std::size_t frames,
                  TpdfDither& dither) noexcept {
    constexpr int kBits = static_cast<int>(8 * Bytes);
    // Each sample draws from the generator, left before right, so changing this order changes the
    // bytes of the file.
    for (std::size_t i = 0; i < frames; ++i, at += 2 * Bytes) {
        putSample<Bytes, Big>(at, static_cast<std::uint32_t>(dither.quantize(left[i], kBits)));
        putSample<Bytes, Big>(at + Bytes, static_cast<std::uint32_t>(dither.quantize(right[i], kBits)));
    }
}

} // namespace

std::vector<std::uint8_t> PcmFileWriter::header(PcmContainer container, std::uint32_t bitDepth, std::uint32_t rate,
                                                std::uint32_t dataBytes) {
    if (container == PcmContainer::aiff) return aiffHeader(bitDepth, rate, dataBytes);
    const bool floating = bitDepth == 32;
    const std::uint32_t frameBytes = bitDepth / 8 * 2;
    // Only float files pass a frame count, at 8 bytes a frame: 800 data bytes make 100 frames.
    return edit::riffWaveHeader(floating ? edit::WavSampleCoding::floatingPoint : edit::WavSampleCoding::integer, 2,
                                rate, static_cast<std::uint16_t>(bitDepth), dataBytes,
                                floating ? std::optional<std::uint32_t>(dataBytes / frameBytes) : std::nullopt);
}

int PcmFileWriter::open(const std::filesystem::path& target, PcmContainer container, std::uint32_t bitDepth,
                        double fileRate, double sourceRate) {
    container_ = container;
    bitDepth_ = bitDepth;
    rate_ = static_cast<std::uint32_t>(fileRate);
    dataBytes_ = 0;
    // A fresh generator for each file, so reusing the writer does not change the noise.
    dither_ = TpdfDither();
    resampler_.reset();
    if (sourceRate != fileRate) {
        resampler_ = std::make_unique<StereoResampler>();
        // The stop band goes below what the file's samples can tell apart.
        const int status = resampler_->open(sourceRate, fileRate, bitDepth == 16 ? 20 : 28);
        if (status != 0) {
            resampler_.reset();
            // Made negative in either case, because a positive value would be read as an errno.
            return status < 0 ? status : -EINVAL;
        }
    }
    if (const int error = file_.create(target); error != 0) return error;
    // Holds the place of the final header, which `finish` writes over it; both must have the same
    // length, whatever the data size.
    const std::vector<std::uint8_t> initial = header(container_, bitDepth_, rate_, 0);
    headerBytes_ = initial.size();
    if (const int error = file_.append(initial.data(), initial.size()); error != 0) {
        file_.remove();
        return error;
    }
    return 0;
}

int PcmFileWriter::append(const float* left, const float* right, std::size_t frames) {
    const std::size_t sampleBytes = bitDepth_ / 8;
    // A frame takes 4, 6 or 8 bytes, an even number, so the samples never need a pad byte after
    // them.
    const std::uint64_t bytes = std::uint64_t{frames} * sampleBytes * 2;
    // Tested before anything is packed or written, so a refused call leaves the file and the count
    // as they were. `finish` relies on it when it narrows `dataBytes_` to 32 bits.
    if (!edit::riffSizeFits(headerBytes_, dataBytes_ + bytes)) return EFBIG;
    bytes_.resize(static_cast<std::size_t>(bytes));
    std::uint8_t* at = bytes_.data();
    const bool big = container_ == PcmContainer::aiff;
    if (bitDepth_ == 32) {
        if (big) {
            packFloats<true>(at, left, right, frames);
        } else {
            packFloats<false>(at, left, right, frames);
        }
    } else if (bitDepth_ == 24) {
        if (big) {
            packDithered<3, true>(at, left, right, frames, dither_);
        } else {
            packDithered<3, false>(at, left, right, frames, dither_);
        }
    } else if (big) {
        // The depth must be 16 here: the two-byte packers fill 4 bytes a frame, as `bytes_` was
        // sized for.
        packDithered<2, true>(at, left, right, frames, dither_);
    } else {
        packDithered<2, false>(at, left, right, frames, dither_);
    }
    if (const int error = file_.append(bytes_.data(), bytes_.size()); error != 0) return error;
    // Counted only after the whole block is written, so the final header describes complete
    // blocks.
    dataBytes_ += bytes;
    return 0;
}

int PcmFileWriter::write(const float* left, const float* right, std::uint32_t frames) {
    if (!file_.isOpen()) return EBADF;
    if (!resampler_) return append(left, right, frames);
    for (std::uint32_t start = 0; start < frames; start += kPcmChunkFrames) {
        const auto n = static_cast<int>(std::min<std::uint32_t>(kPcmChunkFrames, frames - start));
        const auto room = static_cast<std::size_t>(std::max<std::int64_t>(resampler_->outputRoom(n), 1));
        // The buffers only grow, and their full size is offered as capacity; the minimum of 1
        // keeps them from being empty.
        if (convertedLeft_.size() < room) {
            convertedLeft_.resize(room);
            convertedRight_.resize(room);
        }
        const int got = resampler_->convert(left + start, right + start, n, convertedLeft_.data(),
                                            convertedRight_.data(), static_cast<int>(convertedLeft_.size()));
        if (got < 0) return got;
        // `got` may be 0, in which case nothing is written.
        if (const int error = append(convertedLeft_.data(), convertedRight_.data(), static_cast<std::size_t>(got));
            error != 0) {
            return error;
        }
    }
    return 0;
}

int PcmFileWriter::finish() {
    if (!file_.isOpen()) return EBADF;
    int error = 0;
    // Takes out the frames the resampler still holds, until it returns 0 (done) or a negative
    // code. Without a resampler the loop is skipped.
    while (resampler_ && error == 0) {
        const auto room = static_cast<std::size_t>(std::max<std::int64_t>(resampler_->outputRoom(0), 1));
        if (convertedLeft_.size() < room) {
            convertedLeft_.resize(room);
            convertedRight_.resize(room);
        }
        const int got = resampler_->drain(convertedLeft_.data(), convertedRight_.data(),
                                          static_cast<int>(convertedLeft_.size()));
        if (got <= 0) {
            error = got;
            break;
        }
        error = append(convertedLeft_.data(), convertedRight_.data(), static_cast<std::size_t>(got));
    }
    resampler_.reset();
    if (error == 0) {
        const std::vector<std::uint8_t> final = header(container_, bitDepth_, rate_, static_cast<std::uint32_t>(dataBytes_));
        // Reached only when all samples are written, and before `commit`, so the target never
        // receives a header with zero sizes.
        error = file_.writeAt(0, final.data(), final.size());
    }
    if (error == 0) error = file_.commit();
    // Deletes the partial file when a step before `commit` failed; after `commit` there is nothing
    // left to remove.
    file_.remove();
    return error;
}

} // namespace quorl::media
