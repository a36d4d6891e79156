/*
 * Turns a failure into the JSON object a tool call gives back, and builds the failure for a studio
 * that has no socket at the given path.
 */
#include "mcp/Failure.h"

#include <nlohmann/json.hpp>

namespace quorl::mcp {

nlohmann::json Failure::json() const {
    nlohmann::json out = {{"error", message}, {"code", code}, {"kind", kind}};
    if (index) out["index"] = *index;
    if (method) out["method"] = *method;
    return out;
}

Failure Failure::notRunning(const std::string& path) {
    return Failure{-32000, "Quorl isn't running (no socket at " + path + "); open the app and try again", "failed",
                   std::nullopt, std::nullopt};
}

} // namespace quorl::mcp
