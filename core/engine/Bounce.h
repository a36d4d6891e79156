#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/domain/ProjectState.h"
#include "core/media/writers/AudioFileFormat.h"
#include "core/tags/FileTags.h"

namespace quorl::transport {
class TransportRuntime;
}

namespace quorl::engine {

class OutputEngine;

// One track written to a file of its own, tapped before or after its fader.
struct BounceStem {
    std::uint32_t runtimeTarget = 0;
    std::string path;
    std::uint8_t preFader = 0;
    std::optional<tags::FieldMap> tags;
};

// What to render and where to. Frames count at 48000 per second.
struct BounceRequest {
    std::uint64_t rangeStart = 0;
    std::uint64_t rangeEnd = 0;
    media::AudioFileFormat format;
    std::uint8_t untilSilent = 0;
    double tailSeconds = 0.0;
    std::uint8_t normalize = 0;  // 0 none, 1 peak ceiling, 2 loudness target under the ceiling
    double targetLufs = -14.0;
    double ceilingDb = -1.0;
    std::optional<std::string> mixPath;
    std::vector<BounceStem> stems;
    std::optional<tags::FieldMap> mixTags;
    std::vector<domain::MetadataPicture> pictures;
    std::string software;
};

// Shared between the thread that renders and the caller: the share done (0 to 1) and a
// request to stop.
struct BounceProgress {
    std::atomic<double> progress{0.0};
    std::atomic<bool> cancel{false};
};

struct BounceResult {
    std::uint8_t ok = 0;
    std::uint8_t cancelled = 0;
    std::string message;
    std::uint64_t frames = 0;  // per file, at 48000 per second
    std::string note;          // what tagging reported; empty when all went well
    double lufs = 0.0;
    double truePeakDb = 0.0;
    double gainDb = 0.0;
};

// [export-thread] Renders the request's range through the engine's offline mode while its
// device stream is stopped and writes the mixdown and stems, mixdown first. Files appear at
// their paths only when the bounce succeeds: a failed or cancelled bounce leaves whatever
// was at the paths before. The engine ends with its transport stopped and no stem taps.
BounceResult bounce(OutputEngine& engine, transport::TransportRuntime& transport, const BounceRequest& request,
                    BounceProgress& progress);

} // namespace quorl::engine
