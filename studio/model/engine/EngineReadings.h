#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "studio/model/values/ExportSettings.h"
#include "studio/model/project/ProjectState.h"
#include "studio/model/project/Waveform.h"

namespace quorl::studio {

// The transport at the end of the newest audio block.
struct TransportReading {
    std::int64_t position = 0; // the first frame of the next block
    bool playing = false;      // a count-in included
    std::int64_t countIn = 0;  // frames of count-in still to play
    std::optional<FrameRange> loop; // none when the loop is switched off
    std::uint64_t epoch = 0;   // raised on every jump of the position
    friend bool operator==(const TransportReading&, const TransportReading&) = default;
};

// The output engine's library audition after the newest block.
struct SoundAuditionReading {
    std::uint64_t number = 0;     // the audition that plays; 0 none
    double filePlayed = 0;        // frames of its file heard so far
    std::uint64_t playedBack = 0; // the last audition heard to its end; 0 none
    std::uint64_t rendered = 0;   // frames of the device's blocks so far
    std::uint32_t queued = 0;     // frames written and not yet heard
    bool running = false;         // whether the output engine runs
};

// The newest meter values, peaks held across every block since the previous reading.
struct MeterReading {
    std::vector<float> levels; // one linear peak per track the caller asked for, in track order
    std::pair<float, float> master{0.0f, 0.0f};
    std::uint64_t clippedSamples = 0; // master samples above full scale since the engine started
    friend bool operator==(const MeterReading&, const MeterReading&) = default;
};

// One note to insert or change.
struct NoteWrite {
    std::string id;
    int pitch = 60;
    int velocity = 100;
    std::int64_t start = 0;  // ticks
    std::int64_t length = 0; // ticks
    // None leaves a note's slide unchanged; a list replaces it (an empty one removes it).
    std::optional<std::vector<PitchPoint>> bend;
    friend bool operator==(const NoteWrite&, const NoteWrite&) = default;
};

// What one armed MIDI track played during a take, and the ids its new clip and source get.
struct RecordedNotes {
    std::string trackID;
    std::string clipID;
    std::string sourceID;
    std::int64_t startTicks = 0;
    std::int64_t lengthTicks = 0;
    std::vector<NoteWrite> notes;
    std::map<int, std::vector<ControllerPoint>> controllers;
    friend bool operator==(const RecordedNotes&, const RecordedNotes&) = default;
};

// Where one clip goes in a move, or where its copy goes in a duplicate: the start is in the
// clip's own unit (frames for audio, ticks for MIDI).
struct ClipPlacement {
    std::string clipID;
    std::string trackID;
    std::int64_t start = 0;
    friend bool operator==(const ClipPlacement&, const ClipPlacement&) = default;
};

// One copy of a repeat: a new clip at `start` on `trackID`, or, with `resize`, the copied clip
// itself given this start and length. A length of 0 keeps the clip's own.
struct ClipCopy {
    std::string clipID;
    std::string trackID;
    std::int64_t start = 0;
    std::int64_t length = 0;
    bool resize = false;
    friend bool operator==(const ClipCopy&, const ClipCopy&) = default;
};

} // namespace quorl::studio
