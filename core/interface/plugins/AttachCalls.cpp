// Giving a processor its live built-in device. Attaching only fills the handle's plug-in
// table: the project and its history are not touched, and the render plans take the device
// for a processor with the same id under their own conditions.

#include <memory>
#include <string>

#include "core/interface/Publish.h"
#include "core/interface/ResultRecord.h"
#include "core/interface/edits/CallFrame.h"
#include "core/interface/include/quorl/quorl.h"
#include "core/interface/plugins/PluginTable.h"

using quorl::interface::fillResult;
using quorl::interface::protect;

namespace {

using quorl::interface::frame::given;

} // namespace

namespace quorl::interface {

quorl_status attachPlugin(quorl_project& project, const char* processorId,
                          std::unique_ptr<instrument::PluginProcessor> plugin, const char* message,
                          quorl_result* result) {
    plugin->transport = project.engine.outputEngine->pluginTransport();
    project.engine.livePlugins.emplace(processorId, std::move(plugin));
    try {
        (void)republish(project, false);
    } catch (...) {
        // The plug-in is attached whatever the publication gave; the next one brings it in.
    }
    return fillResult(result, QUORL_STATUS_OK, 0, message);
}

} // namespace quorl::interface

extern "C" {

quorl_status quorl_project_attach_stock(quorl_project* project, const char* processor_id, const char* device_id,
                                        quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr || !given(processor_id) || !given(device_id))
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Processor and device are required");
        if (project->engine.livePlugins.contains(processor_id))
            return fillResult(result, QUORL_STATUS_OK, 0, "Already attached");
        std::unique_ptr<quorl::platform::StockPlugin> plugin = quorl::platform::StockPlugin::make(device_id);
        if (!plugin)
            return fillResult(result, QUORL_STATUS_NOT_FOUND, 0, std::string("No such device: ") + device_id);
        return quorl::interface::attachPlugin(*project, processor_id, std::move(plugin), "Device attached", result);
    });
}

} // extern "C"
