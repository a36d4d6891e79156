/*
 * Finds the live plug-in filed under a processor id in the project's engine table and hands it out
 * as a raw pointer, while the table keeps ownership; the two narrower lookups run the same search
 * and then a dynamic_cast, so a missing plug-in and one of another class both give null.
 */
#include "core/interface/plugins/PluginTable.h"

#include <string>

namespace quorl::interface {

instrument::PluginProcessor* livePlugin(quorl_project* project, const char* processorId) noexcept {
    if (project == nullptr || processorId == nullptr || processorId[0] == '\0') return nullptr;
    try {
        const auto found = project->engine.livePlugins.find(std::string(processorId));
        return found == project->engine.livePlugins.end() ? nullptr : found->second.get();
    } catch (...) {
        // Only the key's copy can throw (exhausted memory): nothing is found.
        return nullptr;
    }
}

platform::ControllablePlugin* controllable(quorl_project* project, const char* processorId) noexcept {
    return dynamic_cast<platform::ControllablePlugin*>(livePlugin(project, processorId));
}

platform::StockPlugin* stockPlugin(quorl_project* project, const char* processorId) noexcept {
    return dynamic_cast<platform::StockPlugin*>(livePlugin(project, processorId));
}

} // namespace quorl::interface
