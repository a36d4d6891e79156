// Embedding a live plug-in's editor into a window of the studio, and the questions about a
// processor's sound channels.

#include "studio/model/engine/Engine.h"

namespace quorl::studio {

bool Engine::pluginHasEditor(std::string_view processorID) const {
    return quorl_plugin_has_editor(handle(), std::string(processorID).c_str());
}

std::optional<Engine::PluginEditorSize> Engine::openPluginEditor(std::string_view processorID,
                                                                 std::uintptr_t parent) const {
    std::uint32_t width = 0, height = 0;
    // The interface takes the native parent as a pointer-sized value: here an X11 window id.
    if (quorl_plugin_open_editor(handle(), std::string(processorID).c_str(), reinterpret_cast<void*>(parent), &width,
                                 &height) == 0)
        return std::nullopt;
    return PluginEditorSize{static_cast<double>(width), static_cast<double>(height)};
}

void Engine::closePluginEditor(std::string_view processorID) const {
    quorl_plugin_close_editor(handle(), std::string(processorID).c_str());
}

void Engine::setPluginResizeHandler(std::string_view processorID, PluginResizeHandler handler, void* context) const {
    quorl_plugin_set_resize_handler(handle(), std::string(processorID).c_str(), handler, context);
}

bool Engine::acceptsSidechain(std::string_view processorID) const {
    return quorl_plugin_accepts_sidechain(handle(), std::string(processorID).c_str());
}

std::vector<std::string> Engine::sidechainInputs(std::string_view processorID) const {
    const std::string id(processorID);
    const std::uint32_t count = quorl_plugin_sidechain_inputs(handle(), id.c_str());
    std::vector<std::string> names;
    names.reserve(count);
    for (std::uint32_t index = 0; index < count; ++index) {
        // The returned length is not looked at: an input left unnamed reads as the empty name.
        char name[sidechainNameCapacity] = {};
        quorl_plugin_sidechain_input_name(handle(), id.c_str(), index, name, sizeof name);
        names.push_back(field(name));
    }
    return names;
}

std::int64_t Engine::outputPairs(std::string_view processorID) const {
    return quorl_plugin_output_pairs(handle(), std::string(processorID).c_str());
}

} // namespace quorl::studio
