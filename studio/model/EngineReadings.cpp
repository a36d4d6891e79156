/*
 * Reads the engine's latest transport, meter and load figures through its C interface and converts
 * them to C++ types. Where a call reports a status, anything but OK gives the caller an empty
 * optional or `false`. Unsigned 64-bit frame counts are fitted into signed ones on the way.
 */
#include "studio/model/Engine.h"

#include <algorithm>

namespace quorl::studio {

std::optional<Engine::TransportReading> Engine::readTransport() const {
    quorl_transport_reading raw{};
    // The struct carries its own size into the call, so this must be set first.
    raw.size = sizeof raw;
    if (quorl_project_read_latest_transport(handle(), &raw) != QUORL_STATUS_OK) return std::nullopt;
    TransportReading reading;
    // Capped before the cast: a count of 2^63 becomes `INT64_MAX` instead of a negative position.
    reading.position = std::int64_t(std::min<std::uint64_t>(raw.position_frames, std::uint64_t(INT64_MAX)));
    reading.playing = raw.playing != 0;
    reading.countInFrames = std::int64_t(std::min<std::uint64_t>(raw.count_in_remaining, std::uint64_t(INT64_MAX)));
    // A loop is reported only if it has length and its end fits a signed value; the start, being
    // smaller, then fits too. Start 480 with end 480 gives no loop.
    if (raw.loop_start < raw.loop_end && raw.loop_end <= std::uint64_t(INT64_MAX))
        reading.loop = std::pair{std::int64_t(raw.loop_start), std::int64_t(raw.loop_end)};
    reading.epoch = raw.discontinuities;
    return reading;
}

bool Engine::readMeters(std::size_t trackCount, MeterReading& into) const {
    quorl_meter_reading raw{};
    raw.size = sizeof raw;
    if (quorl_project_read_latest_meter(handle(), &raw) != QUORL_STATUS_OK) return false;
    // Runs only after a successful read, so a failure leaves `into` as it was. Zeroing first means
    // tracks without a reported level show 0, not an old peak.
    into.levels.assign(trackCount, 0.0f);
    // With 100 tracks reported and 70 wanted, 64 peaks are copied and the last six levels stay 0.
    const std::size_t reported = std::min<std::size_t>({raw.track_count, 64, trackCount});
    for (std::size_t i = 0; i < reported; ++i) into.levels[i] = raw.tracks[i].peak;
    into.masterLeft = raw.master_peak_left;
    into.masterRight = raw.master_peak_right;
    into.clippedSamples = raw.clipped_samples;
    return true;
}

std::optional<Engine::MeterReading> Engine::readMeters(std::size_t trackCount) const {
    MeterReading reading;
    if (!readMeters(trackCount, reading)) return std::nullopt;
    return reading;
}

std::optional<Engine::DSPLoad> Engine::dspLoad() const {
    quorl_dsp_load raw{};
    if (quorl_project_dsp_load(handle(), &raw) != QUORL_STATUS_OK) return std::nullopt;
    return DSPLoad{raw.average, raw.peak, raw.overloads, raw.latency_frames, raw.chains_at_rest, raw.invalid_blocks};
}

quorl_engine_limits Engine::limits() const {
    quorl_engine_limits limits{};
    quorl_project_engine_limits(handle(), &limits);
    return limits;
}

std::optional<std::string> Engine::invalidProcessorOf(quorl_project* project) {
    char buffer[256] = {};
    const std::uint64_t length = quorl_project_invalid_processor(project, buffer, sizeof buffer);
    if (length == 0) return std::nullopt;
    // An id longer than the buffer is read again whole, so the lookup by id still matches.
    if (length >= sizeof buffer) {
        std::string whole(std::size_t(length) + 1, '\0');
        const std::uint64_t again = quorl_project_invalid_processor(project, whole.data(), whole.size());
        // The id may have changed between the two calls, so the shorter length wins. This also
        // drops the spare byte added for the terminator.
        whole.resize(std::size_t(std::min<std::uint64_t>(again, length)));
        return decodeUTF8(whole);
    }
    return decodeUTF8(std::string_view(buffer, std::size_t(length)));
}

std::uint32_t Engine::renderThreads() const { return quorl_project_render_threads(handle()); }

std::uint32_t Engine::setRenderThreads(std::uint32_t count) const {
    return quorl_project_set_render_threads(handle(), count);
}

} // namespace quorl::studio
