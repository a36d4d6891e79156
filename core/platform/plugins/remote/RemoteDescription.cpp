/*
 * Decodes the host's description of a plug-in from untrusted-length binary records into
 * parameters, current values, display texts and presets. readDescription reads the fixed fields,
 * then each parameter through readParameter, and ends with readPresets, so the order of the reads
 * is the wire format. Each count is checked against the bytes left before it sizes a container or
 * drives a loop.
 */
#include "core/platform/plugins/remote/RemoteDescription.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quorl::platform::remote {

namespace {

// The fewest bytes one parameter record and one preset record take.
constexpr std::size_t kMinParameterBytes = 4 + 4 + 4 + 4 + 8 + 4 + 8 + 4 + 4;
// An empty name still takes its 4-byte length, followed by the 4-byte factory flag.
constexpr std::size_t kMinPresetBytes = 4 + 4;

bool readParameter(Reader& r, ControllablePlugin::Parameter& parameter, double& value, std::string& text,
                   std::vector<std::string>& labels) {
    parameter.id = r.u32();
    parameter.title = r.text();
    parameter.units = r.text();
    // Clamped before the cast, so a huge count cannot turn negative.
    parameter.stepCount = static_cast<std::int32_t>(std::min<std::uint32_t>(r.u32(), INT32_MAX));
    parameter.defaultValue = r.f64();
    const std::uint32_t flags = r.u32();
    parameter.writable = (flags & 1u) != 0;
    parameter.hidden = (flags & 2u) != 0;
    parameter.bypass = (flags & 4u) != 0;
    parameter.programChange = (flags & 8u) != 0;
    value = r.f64();
    text = r.text();
    // Held in 64 bits so that adding 1 below cannot wrap.
    const std::uint64_t labelCount = r.u32();
    labels.clear();
    if (!r.good()) return false;
    if (labelCount != 0) {
        // Every label takes at least its 4-byte count.
        if (labelCount + 1 > r.remaining() / 4) return false;
        // The count is of steps, and labels mark both ends: 2 steps carry 3 labels.
        for (std::uint64_t i = 0; i <= labelCount; ++i) labels.push_back(r.text());
    }
    return r.good();
}

} // namespace

bool displayKey(double value, std::int64_t& key) noexcept {
    if (!std::isfinite(value)) return false;
    const double scaled = value * 1e7;
    // Stays below the 64-bit limit of about 9.22e18, where the cast would be undefined. A value of
    // 0.5 gives key 5000000.
    if (!(std::fabs(scaled) < 9.2e18)) return false;
    key = static_cast<std::int64_t>(scaled);
    return true;
}

bool readPresets(Reader& r, std::vector<ControllablePlugin::Preset>& list) {
    const std::uint32_t count = r.u32();
    if (!r.good() || count > r.remaining() / kMinPresetBytes) return false;
    list.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        ControllablePlugin::Preset preset;
        preset.name = r.text();
        preset.factory = r.u32() != 0 ? 1 : 0;
        list.push_back(std::move(preset));
    }
    return r.good();
}

bool readDescription(std::span<const std::uint8_t> payload, Description& out) {
    Reader r(payload);
    out.acceptsSidechain = r.u32() != 0;
    out.auxPairs = std::min(r.u32(), kMaxAuxPairs);
    out.latency = r.u32();
    out.hasEditor = r.u32() != 0;
    const std::uint32_t count = r.u32();
    if (!r.good() || count > r.remaining() / kMinParameterBytes) return false;
    out.parameters.reserve(count);
    std::vector<std::string> labels;
    for (std::uint32_t i = 0; i < count; ++i) {
        ControllablePlugin::Parameter parameter;
        double value = 0;
        std::string text;
        if (!readParameter(r, parameter, value, text, labels)) return false;
        out.values[parameter.id] = value;
        std::int64_t key = 0;
        if (displayKey(value, key)) out.displayCache[{parameter.id, key}] = std::move(text);
        if (!labels.empty()) {
            // Labels are either absent or at least two, so this is never 0. Three labels give 2
            // steps, stored under the values 0, 0.5 and 1.
            const double steps = static_cast<double>(labels.size() - 1);
            for (std::size_t k = 0; k < labels.size(); ++k)
                if (displayKey(static_cast<double>(k) / steps, key)) out.displayCache[{parameter.id, key}] = std::move(labels[k]);
        }
        out.parameters.push_back(std::move(parameter));
    }
    // The presets are the last part of the payload, so they can be read only after every
    // parameter.
    return readPresets(r, out.presets);
}

} // namespace quorl::platform::remote
