// Device edits the session's mixer commands need beside the track and song edits: a
// processor parameter's committed value and a processor's bypass.
#include <string>

#include "studio/model/engine/Engine.h"

namespace quorl::studio {

EngineResult<std::uint64_t> Engine::setTrim(std::string_view processorID, std::string_view parameterID, double value,
                                            std::uint64_t base) const {
    const std::string processor(processorID), parameter(parameterID);
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_set_processor_parameter(handle(), base, processor.c_str(), parameter.c_str(), value, key,
                                                     result);
    });
}

EngineResult<std::uint64_t> Engine::setBypass(std::string_view processorID, bool bypassed, std::uint64_t base) const {
    const std::string processor(processorID);
    return run([&](const char* key, quorl_result* result) {
        return quorl_project_set_processor_bypass(handle(), base, processor.c_str(), bypassed ? 1u : 0u, key, result);
    });
}

} // namespace quorl::studio
