// Built-in devices, the sampler and the processor edits of a track's chain.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "studio/model/engine/Engine.h"

namespace quorl::studio {

namespace {

// A fixed text field up to its first NUL (all of it when it holds none).
template <std::size_t N>
std::string field(const char (&bytes)[N]) {
    const void* end = std::memchr(bytes, '\0', N);
    const std::size_t length = end == nullptr ? N : std::size_t(static_cast<const char*>(end) - bytes);
    return Engine::decodeUTF8(std::string_view(bytes, length));
}

// Codes other than 1 and 2, unknown ones included, count as an effect.
PluginRole roleOf(std::uint8_t code) noexcept {
    switch (code) {
    case 1: return PluginRole::instrument;
    case 2: return PluginRole::noteEffect;
    default: return PluginRole::effect;
    }
}

} // namespace

// ---------------------------------------------------------------- built-in devices

std::optional<Engine::StockParameter::Scale> Engine::StockParameter::scaleFrom(std::uint8_t raw) noexcept {
    // The check comes before the cast, so a raw value above steps gives no scale instead of an
    // enumerator that does not exist.
    if (raw > static_cast<std::uint8_t>(Scale::steps))
        return std::nullopt;
    return static_cast<Scale>(raw);
}

// Maps a plain value to 0 to 1 by its place in the range, clamping values outside it to the nearer
// end.
double Engine::StockParameter::normalized(double plain) const noexcept {
    // Written as a negated comparison so that a NaN bound is caught along with an empty or
    // reversed range; each would spoil the divisions below.
    if (!(minimum < maximum))
        return 0.0;
    const double v = std::clamp(plain, minimum, maximum);
    // From 20 to 20000, a plain 200 gives log 10 / log 1000, about 0.333, where the linear formula
    // gives about 0.009. A minimum of 0 or less has no usable logarithm, so such a range falls
    // through to the linear form, as steps does.
    if (scale == Scale::logarithmic && minimum > 0.0)
        return std::log(v / minimum) / std::log(maximum / minimum);
    return (v - minimum) / (maximum - minimum);
}

// The table is built on the first call and kept for the life of the process, so the returned
// reference stays valid and later calls do not ask the engine again.
const std::vector<Engine::StockDevice>& Engine::stockDevices() {
    static const std::vector<StockDevice> devices = [] {
        std::vector<StockDevice> table;
        const std::size_t count = quorl_stock_count();
        table.reserve(count);
        for (std::size_t index = 0; index < count; ++index) {
            quorl_stock_device record{};
            // A device the engine does not fill in is skipped, so the table can be shorter than
            // count and a position in it need not equal the engine's index.
            if (quorl_stock_at(index, &record) == 0)
                continue;
            table.push_back({field(record.identity), field(record.name), field(record.category), roleOf(record.role)});
        }
        return table;
    }();
    return devices;
}

// Takes no base revision and no command key, so it does not go through run; success carries no
// revision for the caller to continue from.
EngineResult<void> Engine::attachStock(std::string_view processorID, std::string_view identity) const {
    const std::string processor(processorID), device(identity);
    quorl_result result{};
    const quorl_status status = quorl_project_attach_stock(handle(), processor.c_str(), device.c_str(), &result);
    if (status != QUORL_STATUS_OK)
        return error(status, result);
    return {};
}

// Reads the parameters afresh on each call, so value is a snapshot that later changes do not
// update.
std::vector<Engine::StockParameter> Engine::stockParameters(std::string_view processorID) const {
    const std::string processor(processorID);
    const std::size_t count = quorl_stock_parameter_count(handle(), processor.c_str());
    std::vector<StockParameter> parameters;
    parameters.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        const auto row = static_cast<std::uint32_t>(index);
        quorl_stock_parameter_info info{};
        if (quorl_stock_parameter(handle(), processor.c_str(), row, &info) == 0)
            continue;
        StockParameter parameter;
        // The id is the engine's row, not the position in the returned vector. If row 1 is
        // skipped, the ids run 0, 2, 3, so look a parameter up by id and not by index.
        parameter.id = row;
        parameter.key = field(info.key);
        parameter.title = field(info.title);
        parameter.units = field(info.units);
        parameter.group = field(info.group);
        parameter.minimum = info.minimum;
        parameter.maximum = info.maximum;
        parameter.initial = info.initial;
        parameter.value = info.value;
        // Scale codes other than 1 and 2 become linear here, whereas scaleFrom refuses those above
        // steps.
        parameter.scale = info.scale == 2   ? StockParameter::Scale::steps
                          : info.scale == 1 ? StockParameter::Scale::logarithmic
                                            : StockParameter::Scale::linear;
        // The description is fetched by a call of its own, in up to 512 bytes; a reported length
        // below 1 leaves it empty.
        parameter.description = text(512, [&](char* buffer, std::size_t capacity) {
            return static_cast<std::int64_t>(
                quorl_stock_parameter_description(handle(), processor.c_str(), row, buffer, capacity));
        });
        parameters.push_back(std::move(parameter));
    }
    return parameters;
}

// Sends one request to the device and returns its reply as text, in one engine call when the reply
// fits the first buffer and two when it does not.
std::string Engine::stockMessage(std::string_view processorID, std::string_view message) const {
    constexpr std::size_t first = 65536;
    const std::string processor(processorID), request(message);
    std::string buffer(first, '\0');
    const std::size_t length = quorl_stock_message(handle(), processor.c_str(), request.c_str(), buffer.data(), first);
    // The buffer also has to hold the final NUL, so a length of 65535 still fits and 65536 does
    // not.
    if (length >= first) {
        // The reply did not fit: read the one the engine kept, without sending again.
        buffer.assign(length + 1, '\0');
        quorl_stock_message(handle(), processor.c_str(), nullptr, buffer.data(), buffer.size());
    }
    // The buffer is larger than most replies and filled with zeros, so the text ends at the first
    // NUL and not at the buffer's size.
    const std::size_t end = buffer.find('\0');
    return decodeUTF8(std::string_view(buffer).substr(0, end == std::string::npos ? buffer.size() : end));
}

// The caller sets the capacity by sizing the vector beforehand; it is not resized here, and only
// the returned number of leading values is meaningful.
std::size_t Engine::visualize(std::string_view processorID, std::vector<float>& into) const {
    if (into.empty())
        return 0;
    const std::string processor(processorID);
    // The engine's count is capped at the buffer size, so a caller may index up to the result
    // without a check of its own.
    return std::min(quorl_plugin_visualize(handle(), processor.c_str(), into.data(), into.size()), into.size());
}

// Returns one value for each frequency, in the same order. The values start at zero, so those the
// engine does not write stay 0.
std::vector<float> Engine::eqResponse(std::string_view processorID, const std::vector<float>& frequencies,
                                      std::int32_t band) const {
    std::vector<float> values(frequencies.size(), 0.0f);
    if (frequencies.empty())
        return values;
    const std::string processor(processorID);
    quorl_stock_eq_response(handle(), processor.c_str(), frequencies.data(), values.data(), frequencies.size(), band);
    return values;
}

// ---------------------------------------------------------------- samplers and processor edits

EngineResult<std::uint64_t> Engine::addSampler(std::string_view trackID, std::string_view processorID,
                                               std::string_view name, std::string_view patch,
                                               std::uint64_t base) const {
    // Each view is copied to gain a NUL, and the copies outlive run, which calls the lambda before
    // it returns. Inside this method the local text hides the member function of that name.
    const std::string track(trackID), processor(processorID), label(name), text(patch);
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_add_sampler(handle(), base, track.c_str(), processor.c_str(), label.c_str(), text.c_str(),
                                         key, result);
    });
}

// Removal and insertion travel as one command with one base and one key, so the caller gets a
// single revision or a single error for both.
EngineResult<std::uint64_t> Engine::replaceWithSampler(std::string_view replacedID, std::string_view trackID,
                                                       std::string_view processorID, std::string_view name,
                                                       std::string_view patch, std::uint64_t base) const {
    const std::string replaced(replacedID), track(trackID), processor(processorID), label(name), text(patch);
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_replace_with_sampler(handle(), base, replaced.c_str(), track.c_str(), processor.c_str(),
                                                  label.c_str(), text.c_str(), key, result);
    });
}

EngineResult<std::uint64_t> Engine::setProcessorState(std::string_view processorID, std::string_view state,
                                                      std::uint64_t base) const {
    const std::string processor(processorID), text(state);
    // The state is passed on as it stands, but as a C string: anything after an embedded NUL would
    // not be seen by the engine.
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_set_processor_state(handle(), base, processor.c_str(), text.c_str(), key, result);
    });
}

EngineResult<std::uint64_t> Engine::moveProcessor(std::string_view processorID, const std::optional<std::string>& before,
                                                  std::uint64_t base) const {
    const std::string processor(processorID);
    return run([&](const char* key, quorl_result* result) {
        // Without a before id the engine receives a null pointer, which is distinct from an empty
        // id. The pointer refers to the caller's own string, which outlives this synchronous call.
        return quorl_project_move_processor(handle(), base, processor.c_str(), before ? before->c_str() : nullptr, key,
                                            result);
    });
}

EngineResult<std::uint64_t> Engine::removeProcessor(std::string_view processorID, std::uint64_t base) const {
    const std::string processor(processorID);
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_remove_processor(handle(), base, processor.c_str(), key, result);
    });
}

// Needs no base and yields no revision; the outcome is discarded, so a caller does not learn of a
// failed preview. An absent patch is passed as null.
void Engine::previewSampler(std::string_view processorID, const std::optional<std::string>& patch) const {
    const std::string processor(processorID);
    quorl_result result{};
    (void)quorl_project_preview_sampler(handle(), processor.c_str(), patch ? patch->c_str() : nullptr, &result);
}

// Reads the track's playheads as they are at this moment, 16 at the most.
std::vector<Engine::SamplerPlayhead> Engine::samplerPlayheads(std::string_view trackID) const {
    constexpr std::size_t capacity = 16;
    const std::string track(trackID);
    quorl_sampler_playhead records[capacity] = {};
    const std::uint64_t count = quorl_project_sampler_playheads(handle(), track.c_str(), records, capacity);
    std::vector<SamplerPlayhead> playheads;
    playheads.reserve(std::size_t(std::min<std::uint64_t>(count, capacity)));
    // The count is capped again because the engine may report more than the array holds: with 20
    // reported, the first 16 records are converted and the rest are left out.
    for (std::size_t i = 0; i < std::min<std::uint64_t>(count, capacity); ++i)
        playheads.push_back({int(records[i].zone), double(records[i].position), double(records[i].level)});
    return playheads;
}

} // namespace quorl::studio
