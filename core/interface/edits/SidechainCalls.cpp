// Keying a device by other tracks, and what a live processor offers the sidechain and
// output menus: whether it takes a key, its key inputs and their names, its extra outputs.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "core/interface/edits/CallFrame.h"
#include "core/interface/plugins/PluginTable.h"

using quorl::foundation::EntityId;
using quorl::interface::livePlugin;
using quorl::interface::protect;
using quorl::interface::frame::commitAll;
using quorl::interface::frame::given;
using quorl::interface::frame::refuse;
using quorl::interface::frame::required;
namespace domain = quorl::domain;

namespace {

// The most key inputs the engine feeds; a processor that claims more is reported with these.
constexpr std::uint32_t kReportedKeyInputs = 4;

} // namespace

extern "C" {

quorl_status quorl_project_set_processor_sidechain_inputs(quorl_project* project, uint64_t base_revision,
                                                          const char* processor_id,
                                                          const char* const* source_track_ids, const uint8_t* inputs,
                                                          size_t source_count, const char* key,
                                                          quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(processor_id) || !given(key) ||
            (source_track_ids == nullptr && source_count != 0))
            return required(result, "Processor and key are required");
        domain::SetProcessorSidechain command{EntityId(processor_id), {}};
        command.sources.reserve(source_count);
        for (std::size_t i = 0; i < source_count; ++i) {
            if (!given(source_track_ids[i]))
                return refuse(result, QUORL_STATUS_INVALID_ARGUMENT, base_revision, "Every source needs an ID");
            command.sources.push_back({EntityId(source_track_ids[i]), inputs == nullptr ? std::uint8_t{0} : inputs[i]});
        }
        std::vector<domain::Command> commands;
        commands.push_back(std::move(command));
        return commitAll(*project, base_revision, key, std::move(commands), "native-ui.routing", result);
    });
}

bool quorl_plugin_accepts_sidechain(quorl_project* project, const char* processor_id) {
    const quorl::instrument::PluginProcessor* processor = livePlugin(project, processor_id);
    return processor != nullptr && processor->acceptsSidechain();
}

uint32_t quorl_plugin_sidechain_inputs(quorl_project* project, const char* processor_id) {
    const quorl::instrument::PluginProcessor* processor = livePlugin(project, processor_id);
    if (processor == nullptr) return 0;
    return std::min(processor->sidechainInputs(), kReportedKeyInputs);
}

size_t quorl_plugin_sidechain_input_name(quorl_project* project, const char* processor_id, uint32_t index,
                                         char* buffer, size_t capacity) {
    const quorl::instrument::PluginProcessor* processor = livePlugin(project, processor_id);
    // The name is asked against the processor's own count, so inputs past the reported four
    // still have names.
    if (processor == nullptr || index >= processor->sidechainInputs()) return 0;
    const char* name = processor->sidechainInputName(index);
    return quorl::interface::copyText(name == nullptr ? std::string_view() : std::string_view(name), buffer,
                                      capacity);
}

void quorl_plugin_show_value(quorl_project* project, const char* processor_id, uint32_t parameter_id,
                             double value) {
    // A value that is not a number is nothing a plug-in can show.
    if (!std::isfinite(value)) return;
    quorl::platform::ControllablePlugin* plugin = quorl::interface::controllable(project, processor_id);
    if (plugin == nullptr) return;
    try {
        plugin->showValue(parameter_id, value);
    } catch (...) {
        // Showing a value changes nothing, so a plug-in that fails at it is left as it was.
    }
}

uint32_t quorl_plugin_output_pairs(quorl_project* project, const char* processor_id) {
    const quorl::instrument::PluginProcessor* processor = livePlugin(project, processor_id);
    return processor == nullptr ? 0 : processor->auxiliaryOutputPairs();
}

} // extern "C"
