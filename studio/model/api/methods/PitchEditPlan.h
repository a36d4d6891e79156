#pragma once

// How clip.pitch.set turns operations on chosen notes into a clip's new edit list. Pure: it
// reads the notes and the current edits and returns the working list, which the session then
// normalises (sorted, overlaps dropped, values held to their ranges) when it stores it.

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "studio/model/project/ProjectState.h"
#include "studio/model/session/Session.h"

namespace quorl::studio::api_pitch {

struct Correction {
    int key = 0;   // pitch class, 0 = C
    int scale = 0; // index into the tune scales
    double amount = 1.0;
};

struct PitchOperations {
    bool reset = false;
    std::optional<double> by;
    std::optional<Correction> correct;
    std::optional<double> straighten;
    std::optional<double> vibrato;
    std::optional<double> glideMs;
};

// Source frames of a glide, truncated toward zero. Clients' times are finite but may be huge:
// held well inside 64 bits before the cast (the session holds it to the note's length anyway).
inline std::int64_t glideFrames(double milliseconds) {
    const double frames = std::trunc(milliseconds / 1000.0 * 48000.0);
    constexpr double limit = 4.0e18;
    return static_cast<std::int64_t>(std::fmax(-limit, std::fmin(limit, frames)));
}

// The semitones that bring `centre` to the nearest pitch class of the key and scale.
double correctionFor(double centre, const Correction& correction);

// The clip's edits with the operations applied to each chosen note, in the notes' order.
std::vector<PitchEdit> applyPitchOperations(std::vector<PitchEdit> edits, const std::vector<Notes::PitchNote>& chosen,
                                            const PitchOperations& operations);

} // namespace quorl::studio::api_pitch
