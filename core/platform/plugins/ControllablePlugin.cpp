/*
 * Supplies neutral defaults for optional plug-in abilities: setters do nothing, queries return
 * false or an empty list, and output references stay as passed. A derived class overrides just
 * what its plug-in supports.
 */
#include "core/platform/plugins/ControllablePlugin.h"

namespace quorl::platform {

ControllablePlugin::~ControllablePlugin() = default;

void ControllablePlugin::setRendering(bool) {}

void ControllablePlugin::showValue(std::uint32_t, double) {}

std::vector<ControllablePlugin::Gesture> ControllablePlugin::takeGestures() { return {}; }

bool ControllablePlugin::rebasedState(std::span<const std::uint8_t>, std::span<const std::uint8_t>,
                                      std::span<const std::uint32_t>, std::vector<std::uint8_t>&) const {
    return false;
}

bool ControllablePlugin::editorResizable() const { return false; }

void ControllablePlugin::constrainEditorSize(std::uint32_t&, std::uint32_t&) {}

void ControllablePlugin::setEditorSize(std::uint32_t, std::uint32_t) {}

bool ControllablePlugin::loadedPreset(std::string&) const { return false; }

std::string ControllablePlugin::presetName(std::string_view text) {
    constexpr std::string_view blanks = "\t\n\r ";
    const std::size_t first = text.find_first_not_of(blanks);
    // Empty or all-blank text ends here; substr would throw with npos as its start.
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(blanks);
    // Blanks inside the name survive: "\tWarm Pad \n" gives first 1 and last 8, so 8 characters,
    // "Warm Pad".
    return std::string(text.substr(first, last - first + 1));
}

} // namespace quorl::platform
