#pragma once

// The proof a render benchmark gives, outside its timed part, that a pass rendered the sound it
// was asked for: the output's peak is above -60 dBFS where the material sounds, and its samples
// hash to the same value as a reference render of the same plan. A silent pass times nothing
// (a plan never taken, a source never decoded) and looks like a win; a changed one timed other
// work than the reference.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "core/media/writers/TpdfDither.h"

namespace quorl::bench {

struct RenderedSound {
    double peak = 0.0;           // largest magnitude of any sample
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a of the samples' bits
    std::uint64_t samples = 0;
    bool finite = true;

    void add(const float* data, std::uint64_t count) {
        for (std::uint64_t i = 0; i < count; ++i) {
            const float v = data[i];
            finite = finite && std::isfinite(v);
            peak = std::max(peak, static_cast<double>(std::fabs(v)));
            std::uint32_t bits = 0;
            std::memcpy(&bits, &v, sizeof bits);
            for (int b = 0; b < 4; ++b) {
                hash ^= (bits >> (8 * b)) & 0xffu;
                hash *= 1099511628211ull;
            }
        }
        samples += count;
    }

    double peakDbfs() const { return peak > 0.0 ? 20.0 * std::log10(peak) : -std::numeric_limits<double>::infinity(); }
};

inline RenderedSound soundOf(const float* left, const float* right, std::uint64_t frames) {
    RenderedSound sound;
    sound.add(left, frames);
    if (right != nullptr) sound.add(right, frames);
    return sound;
}

// What a 16- or 24-bit PCM writer stores for `left` and `right`, over full scale: each sample
// dithered and rounded as the writer does it, frame by frame and left first, from the seed every
// writer starts from. Beside `soundOfWav` of the file written from the same render, it shows the
// file holds that render.
inline RenderedSound quantizedSound(const float* left, const float* right, std::uint64_t frames, int bits) {
    media::TpdfDither dither;
    const double scale = static_cast<double>(std::int64_t{1} << (bits - 1));
    std::vector<float> l(frames), r(frames);
    for (std::uint64_t i = 0; i < frames; ++i) {
        l[i] = static_cast<float>(dither.quantize(left[i], bits) / scale);
        r[i] = static_cast<float>(dither.quantize(right[i], bits) / scale);
    }
    return soundOf(l.data(), r.data(), frames);
}

// A stereo 16- or 24-bit little-endian PCM WAV file read back as its integers over full scale,
// the left channel then the right as `soundOf` takes them; `problem` says why it could not be
// read (empty when it was).
inline RenderedSound soundOfWav(const std::string& path, std::string& problem) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto u16 = [&](std::size_t at) { return unsigned(bytes[at]) | unsigned(bytes[at + 1]) << 8; };
    const auto u32 = [&](std::size_t at) { return std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16; };
    problem = path + " is not a stereo 16- or 24-bit WAV file.";
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return {};
    unsigned channels = 0, bits = 0;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::size_t size = std::min<std::size_t>(u32(at + 4), bytes.size() - at - 8);
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16) {
            channels = u16(at + 10);
            bits = u16(at + 22);
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            if (channels != 2 || (bits != 16 && bits != 24)) return {};
            const std::size_t width = bits / 8, frames = size / (2 * width);
            const double scale = static_cast<double>(std::int64_t{1} << (bits - 1));
            std::vector<float> channel[2] = {std::vector<float>(frames), std::vector<float>(frames)};
            for (std::size_t i = 0; i < frames; ++i)
                for (std::size_t c = 0; c < 2; ++c) {
                    const std::size_t first = at + 8 + (2 * i + c) * width;
                    std::uint32_t value = 0;
                    for (std::size_t b = 0; b < width; ++b) value |= std::uint32_t(bytes[first + b]) << (8 * b);
                    const std::int32_t shift = static_cast<std::int32_t>(32 - bits);
                    const auto sample = static_cast<std::int32_t>(value << shift) >> shift;  // sign-extended
                    channel[c][i] = static_cast<float>(sample / scale);
                }
            problem.clear();
            return soundOf(channel[0].data(), channel[1].data(), frames);
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

// Empty when `pass` sounds (peak above `floorDb`, every sample a finite number) and holds the same samples as `reference`; else the sentence the benchmark
// fails with, naming `what`.
inline std::string soundProblem(const std::string& what, const RenderedSound& pass, const RenderedSound& reference,
                                double floorDb = -60.0) {
    char text[256];
    if (!pass.finite) {
        std::snprintf(text, sizeof text, "%s rendered a sample that is not a finite number.", what.c_str());
        return text;
    }
    if (!(pass.peakDbfs() > floorDb)) {
        std::snprintf(text, sizeof text, "%s rendered silence (peak %.1f dBFS, at most %.0f dBFS), so it timed no work.",
                      what.c_str(), pass.peakDbfs(), floorDb);
        return text;
    }
    if (pass.samples != reference.samples || pass.hash != reference.hash) {
        std::snprintf(text, sizeof text, "%s rendered other samples than the reference render of the same plan.",
                      what.c_str());
        return text;
    }
    return {};
}

} // namespace quorl::bench
