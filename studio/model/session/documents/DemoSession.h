#pragma once

#include "studio/model/engine/EngineReadings.h"
#include "studio/model/values/MusicalClock.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace quorl::studio {

class Session;

// The built-in demo project: an eight-bar loop at 96 BPM with a synthesised drum loop, a keys
// part and a bass part, gain automation on the keys and a third track with a spectral
// instrument and a harmony note effect. Every change goes through the session, one labelled
// history step each.
namespace DemoSession {

void build(Session& session);
// "Demo Drums.wav" in "Quorl/Demo/v1" of the user's data folder, rendered on first use and
// reused while it is larger than a bare header. Throws std::system_error when it cannot be
// written.
std::filesystem::path writeDrumLoop(const MusicalClock& clock);
// The drum loop itself: two channels of four bars.
struct DrumLoop {
    std::vector<float> left, right;
};
DrumLoop renderDrumLoop(const MusicalClock& clock);
std::vector<NoteWrite> keysPart(const MusicalClock& clock);
std::vector<NoteWrite> bassPart(const MusicalClock& clock);

} // namespace DemoSession

// Stereo 16-bit PCM WAV files, scaled so the loudest sample lands at 0.89 of full scale.
namespace WaveWriter {

// Writes durably (temporary file, flush, rename, flush of the folder). Throws
// std::system_error: std::errc::invalid_argument for a right channel shorter than the left,
// std::errc::file_too_large for sizes the 32-bit header fields cannot hold (or a rate of 2^30
// or more), or the file system's error.
void write(const std::vector<float>& left, const std::vector<float>& right, std::int64_t sampleRate,
           const std::filesystem::path& to);
// The bytes such a file holds.
std::vector<std::uint8_t> encode(const std::vector<float>& left, const std::vector<float>& right,
                                 std::int64_t sampleRate);

} // namespace WaveWriter

} // namespace quorl::studio
