#pragma once

#include "studio/model/project/History.h"
#include "studio/model/project/ProjectState.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::studio {

// How moving a control while playing writes automation.
enum class AutomationMode { read, touch, latch, write };
std::string_view rawValue(AutomationMode mode) noexcept;
std::optional<AutomationMode> automationModeFromRaw(std::string_view text) noexcept;

// One note captured during a take: frames from the take's timeline; no end while held.
struct RecordedNote {
    int pitch = 0;
    int velocity = 0;
    std::int64_t start = 0;
    std::optional<std::int64_t> end;
    friend bool operator==(const RecordedNote&, const RecordedNote&) = default;
};

// A clip's detected tempo.
struct ClipTempo {
    double bpm = 0;
    double confidence = 0;
    std::optional<std::int64_t> downbeat;
    friend bool operator==(const ClipTempo&, const ClipTempo&) = default;
};

// The learned noise print for noise reduction: a clip and a frame range of it.
struct NoiseSample {
    std::string clipID;
    FrameRange range;
    friend bool operator==(const NoiseSample&, const NoiseSample&) = default;
};

// An API client's open history group. The owner is the client's id number, never a pointer,
// so a client that is gone can still be told apart from a new one.
struct ExternalGroup {
    std::string origin;
    std::string label;
    std::uint64_t owner = 0;
    std::int64_t firstIndex = 0;
    bool engineOpen = false;
};

// The history position at the last save or open; the document is dirty while it differs.
struct SavedMarker {
    std::string head;
    std::int64_t count = 0;
    std::vector<HistoryCheckpoint> checkpoints;
    friend bool operator==(const SavedMarker&, const SavedMarker&) = default;
};

// How many clips, devices, sends and sidechain keys exceed what the realtime engine runs.
struct EngineLimits {
    std::int64_t clips = 0;
    std::int64_t devices = 0;
    std::int64_t sends = 0;
    std::int64_t keys = 0;
    friend bool operator==(const EngineLimits&, const EngineLimits&) = default;
};

// A plug-in parameter moved in a plug-in's own window, waiting for the API server's tick.
struct ParameterEvent {
    std::string processorID;
    std::uint64_t address = 0;
    double value = 0;
    friend bool operator==(const ParameterEvent&, const ParameterEvent&) = default;
};

} // namespace quorl::studio
