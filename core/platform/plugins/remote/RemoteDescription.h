#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/platform/plugins/ControllablePlugin.h"
#include "core/platform/plugins/remote/RemoteProtocol.h"

namespace quorl::platform::remote {

// The display cache's key for a value: the value x 10^7 truncated toward zero. A value that is
// not finite, or too large for the key, has none (false): it is asked of the host every time.
bool displayKey(double value, std::int64_t& key) noexcept;

struct DisplayKeyHash {
    std::size_t operator()(const std::pair<std::uint32_t, std::int64_t>& k) const noexcept {
        return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(k.second) * 0x9E3779B97F4A7C15ull ^ k.first);
    }
};
// (parameter id, display key) to the host's text.
using DisplayCache = std::unordered_map<std::pair<std::uint32_t, std::int64_t>, std::string, DisplayKeyHash>;

// What a `Loaded` message tells of the plug-in, with the values and display texts it carries.
struct Description {
    bool acceptsSidechain = false;
    std::uint32_t auxPairs = 0;  // at most 15
    std::uint32_t latency = 0;
    bool hasEditor = false;
    std::vector<ControllablePlugin::Parameter> parameters;
    std::unordered_map<std::uint32_t, double> values;
    // Each parameter's current value and, for 2 to 64 steps, each step label i / L.
    DisplayCache displayCache;
    std::vector<ControllablePlugin::Preset> presets;
};

// [any-thread] Reads a whole `Loaded` payload; false, with `out` in no useful state, when any
// read is short or a count is larger than the rest of the payload could hold.
bool readDescription(std::span<const std::uint8_t> payload, Description& out);
// [any-thread] A preset list as it ends `Loaded` and fills `Presets`; false when short.
bool readPresets(Reader& r, std::vector<ControllablePlugin::Preset>& list);

} // namespace quorl::platform::remote
