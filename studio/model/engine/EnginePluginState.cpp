// A processor's live plug-in state in and out as opaque bytes, the rebased state, and the
// plug-in's presets. Blobs cross size-then-copy: one call for the length, one into an exact
// buffer; an answer of another length gives none and is not retried.

#include "studio/model/engine/Engine.h"

namespace quorl::studio {

namespace {

// `copy(buffer, capacity)` answers the blob's length and fills the buffer only when it holds
// all of it.
template <typename Copy>
std::optional<std::vector<std::uint8_t>> sizeThenCopy(Copy&& copy) {
    const std::size_t size = copy(nullptr, 0);
    if (size < 1)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(size, 0);
    if (copy(bytes.data(), bytes.size()) != size)
        return std::nullopt; // the state changed its length between the two calls
    return bytes;
}

} // namespace

std::optional<std::vector<std::uint8_t>> Engine::pluginState(std::string_view processorID) const {
    const std::string id(processorID);
    return sizeThenCopy([&](std::uint8_t* buffer, std::size_t capacity) {
        return quorl_plugin_get_state(handle(), id.c_str(), buffer, capacity);
    });
}

bool Engine::setPluginState(std::string_view processorID, const std::vector<std::uint8_t>& state) const {
    // An empty state still hands over a valid pointer: the engine reads null bytes as a refusal.
    static constexpr std::uint8_t none = 0;
    const std::uint8_t* bytes = state.empty() ? &none : state.data();
    return quorl_plugin_set_state(handle(), std::string(processorID).c_str(), bytes, state.size()) == 0;
}

std::optional<std::vector<std::uint8_t>> Engine::rebasedPluginState(std::string_view processorID,
                                                                    const std::vector<std::uint8_t>& live,
                                                                    const std::vector<std::uint8_t>& base,
                                                                    const std::vector<std::uint32_t>& ids) const {
    const std::string id(processorID);
    // Empty runs still pass valid pointers, as the engine refuses null states.
    static constexpr std::uint8_t noBytes = 0;
    static constexpr std::uint32_t noIDs = 0;
    const std::uint8_t* liveBytes = live.empty() ? &noBytes : live.data();
    const std::uint8_t* baseBytes = base.empty() ? &noBytes : base.data();
    const std::uint32_t* idList = ids.empty() ? &noIDs : ids.data();
    return sizeThenCopy([&](std::uint8_t* buffer, std::size_t capacity) {
        return quorl_plugin_rebase_state(handle(), id.c_str(), liveBytes, live.size(), baseBytes, base.size(), idList,
                                         ids.size(), buffer, capacity);
    });
}

std::vector<Engine::PluginPreset> Engine::pluginPresets(std::string_view processorID) const {
    const std::string id(processorID);
    const std::size_t count = quorl_plugin_preset_count(handle(), id.c_str());
    std::vector<PluginPreset> presets;
    presets.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        char name[pluginPresetNameCapacity] = {};
        const std::uint8_t kind = quorl_plugin_preset_at(handle(), id.c_str(), index, name, sizeof name);
        if (kind == 255)
            continue; // gone between the count and the read
        presets.push_back({field(name), kind == 1, std::int64_t(index)});
    }
    return presets;
}

bool Engine::loadPluginPreset(std::string_view processorID, std::int64_t index) const {
    return quorl_plugin_load_preset(handle(), std::string(processorID).c_str(), static_cast<std::size_t>(index)) ==
           QUORL_STATUS_OK;
}

std::optional<std::string> Engine::loadedPluginPreset(std::string_view processorID) const {
    char name[pluginPresetNameCapacity] = {};
    if (quorl_plugin_loaded_preset(handle(), std::string(processorID).c_str(), name, sizeof name) != 1)
        return std::nullopt;
    return field(name);
}

} // namespace quorl::studio
