// The parameters of a processor's live plug-in, and the changes and gestures the plug-in made
// by itself. Plain readings: one engine call each (the list one per parameter), no command.

#include <algorithm>
#include <cstring>

#include "studio/model/engine/Engine.h"

namespace quorl::studio {

std::string Engine::fieldText(const char* bytes, std::size_t size) {
    const void* end = std::memchr(bytes, '\0', size);
    const std::size_t length = end == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(end) - bytes);
    return decodeUTF8(std::string_view(bytes, length));
}

Engine::PluginParameterInfo Engine::pluginParameterInfo(const quorl_plugin_parameter& record) {
    PluginParameterInfo info;
    info.id = record.id;
    info.title = field(record.title);
    info.key = field(record.key);
    info.units = field(record.units);
    info.stepCount = record.step_count; // widened with its sign: -1 stays -1
    info.defaultValue = record.default_value;
    info.value = record.value;
    info.writable = record.writable != 0;
    info.hidden = record.hidden != 0;
    return info;
}

std::vector<Engine::PluginParameterInfo> Engine::pluginParameters(std::string_view processorID,
                                                                  bool descriptions) const {
    const std::string id(processorID);
    const std::size_t count = quorl_plugin_parameter_count(handle(), id.c_str());
    std::vector<PluginParameterInfo> list;
    list.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        quorl_plugin_parameter record{};
        if (quorl_plugin_parameter_at(handle(), id.c_str(), index, &record) != QUORL_STATUS_OK)
            continue;
        PluginParameterInfo info = pluginParameterInfo(record);
        if (descriptions)
            info.description = text(pluginDescriptionCapacity, [&](char* buffer, std::size_t capacity) {
                return static_cast<std::int64_t>(
                    quorl_plugin_parameter_description(handle(), id.c_str(), info.id, buffer, capacity));
            });
        list.push_back(std::move(info));
    }
    return list;
}

void Engine::setPluginParameter(std::string_view processorID, std::uint32_t id, double normalized) const {
    quorl_plugin_set_parameter(handle(), std::string(processorID).c_str(), id, normalized);
}

void Engine::showPluginValue(std::string_view processorID, std::uint32_t id, double normalized) const {
    quorl_plugin_show_value(handle(), std::string(processorID).c_str(), id, normalized);
}

std::optional<double> Engine::pluginParameterConvert(std::string_view processorID, std::uint32_t id, double value,
                                                     bool toPlain) const {
    double out = 0.0;
    if (quorl_plugin_parameter_convert(handle(), std::string(processorID).c_str(), id, toPlain ? 1 : 0, &out,
                                       value) == 0)
        return std::nullopt;
    return out;
}

std::optional<std::string> Engine::pluginParameterText(std::string_view processorID, std::uint32_t id,
                                                       double normalized) const {
    char buffer[pluginValueTextCapacity] = {};
    const std::size_t length = quorl_plugin_parameter_text(handle(), std::string(processorID).c_str(), id, buffer,
                                                           sizeof buffer, normalized);
    if (length < 1)
        return std::nullopt;
    return field(buffer);
}

Engine::PluginChanges Engine::takePluginChanges(std::string_view processorID) const {
    std::vector<quorl_plugin_change> records(pluginChangeCapacity);
    std::uint32_t flags = 0;
    const std::size_t n = quorl_plugin_take_changes(handle(), std::string(processorID).c_str(), records.data(),
                                                    records.size(), &flags);
    PluginChanges taken;
    taken.changes.reserve(std::min(n, records.size()));
    for (std::size_t i = 0; i < n && i < records.size(); ++i)
        taken.changes.push_back({records[i].id, records[i].value});
    // The latency bit was acted on inside the call; only the parameter bit is the caller's.
    taken.reread = (flags & QUORL_PLUGIN_RESTART_PARAMETERS) != 0;
    return taken;
}

std::vector<Engine::PluginGesture> Engine::takePluginGestures(std::string_view processorID) const {
    quorl_plugin_gesture records[pluginGestureCapacity] = {};
    const std::size_t n =
        quorl_plugin_take_gestures(handle(), std::string(processorID).c_str(), records, pluginGestureCapacity);
    std::vector<PluginGesture> gestures;
    gestures.reserve(std::min(n, pluginGestureCapacity));
    for (std::size_t i = 0; i < n && i < pluginGestureCapacity; ++i)
        gestures.push_back({records[i].id, records[i].began != 0});
    return gestures;
}

} // namespace quorl::studio
