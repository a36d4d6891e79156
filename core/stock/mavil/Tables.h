#pragma once

// The synthesiser's band-limited single-cycle tables, shared by both engines: 33 analog shapes
// (sine, triangle, saw, square, narrow pulse and the blends between them), 16 x 5 spectral
// frames and one sine, each at ten band limits. A level keeps the first max(512 >> l, 1)
// harmonics; every level holds 2048 samples and a guard sample equal to sample 0, normalised to
// a peak of 1.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorl::stock::mavil {

inline constexpr std::size_t kTableSize = 2048;
inline constexpr std::size_t kTableMask = kTableSize - 1;
inline constexpr std::size_t kTableStride = kTableSize + 1;  // with the guard sample
inline constexpr std::size_t kTableLevels = 10;
inline constexpr std::size_t kTableHarmonics = 512;
inline constexpr std::size_t kAnalogShapes = 33;
inline constexpr std::size_t kSpectralRows = 16;
inline constexpr std::size_t kSpectralFrames = 5;

struct Tables {
    // shape i, level l at (10 i + l) x 2049
    std::vector<float> analog;
    // row t, frame f, level l at ((5 t + f) x 10 + l) x 2049
    std::vector<float> spectral;
    // sin(2 pi k / 2048), k = 0 to 2048
    std::vector<float> sine;

    const float* analogLevel(std::size_t shape, std::size_t level) const noexcept {
        return analog.data() + (shape * kTableLevels + level) * kTableStride;
    }
    const float* spectralLevel(std::size_t row, std::size_t frame, std::size_t level) const noexcept {
        return spectral.data() + ((row * kSpectralFrames + frame) * kTableLevels + level) * kTableStride;
    }
};

// [any-thread] The process-wide tables, built on the first call under the language's one-time
// initialisation (concurrent first callers wait for it, about 50 ms), never changed after and
// released at exit. Every Mavil constructor calls it, so no render waits.
const Tables& tables();

// [control-thread] Starts building the tables on a background thread, once per process, so that
// the first synthesiser inserted on a track finds them ready. Returns at once.
void warmTables();

// The sine and cosine coefficient series of one table, harmonics 1 to 512 (index 0 unused).
struct Series {
    std::array<double, kTableHarmonics + 1> sine{};
    std::array<double, kTableHarmonics + 1> cosine{};
};
Series analogSeries(std::size_t shape);
Series spectralSeries(std::size_t row, std::size_t frame);

// How a table set is synthesised: by the engine's real inverse FFT (one transform per level), or
// by summing the harmonics directly with a Chebyshev recurrence in double precision, the slow
// reference the transform is checked and measured against.
enum class TableBuild : std::uint8_t { Transform, Recurrence };

// [any-thread] A complete table set, built now by the given method (tables() uses Transform).
Tables buildTables(TableBuild method);

// [any-thread] One level of a series by the direct sum: 2049 floats, normalised, with the guard.
void sumLevel(const Series& series, std::size_t harmonics, float* out);

// Which band limit plays a phase increment of `inc` cycles per frame: the richer level `index`
// and the crossfade toward the next, leaner one.
struct TableLevel {
    std::size_t index;
    double crossfade;
};

// The level index is chosen so that the richer table's top harmonic stays at or below a quarter
// of the frame rate where its crossfade starts; as the crossfade moves to the leaner level it
// reaches half the rate, never more, so nothing folds back into the band. (Aiming at 0.45 of the
// rate, the crossfade would carry the richer table's top harmonic up to 0.9 of it: a saw at
// 2135 Hz would hold a folded component at -33 dB.)
TableLevel tableLevel(double inc) noexcept;

} // namespace quorl::stock::mavil
