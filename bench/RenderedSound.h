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
#include <limits>
#include <string>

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
