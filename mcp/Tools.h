#pragma once

// The seven tools the bridge offers: their descriptions for "tools/list", how each maps its
// arguments onto API calls, and how every answer becomes a tool result within the size limit.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

namespace quorl::mcp {

class Connection;

// One tool description: name, description, input schema and annotations.
nlohmann::json tool(const std::string& name, const std::string& description, const nlohmann::json& properties,
                    const nlohmann::json& required, bool readOnly);

// The seven descriptions, in the order "tools/list" gives them.
nlohmann::json toolTable();

// [calls-queue] Runs one tool; throws Failure.
nlohmann::json run(const std::string& name, const nlohmann::json& arguments, Connection& quorl);

// [calls-queue] The tool result: the answer's text, or the failure's, marked as an error. Never throws.
nlohmann::json toolResult(const std::string& name, const nlohmann::json& arguments, Connection& quorl, int64_t limit);

// Compact JSON with sorted keys; a scalar is wrapped as {"value": ...}; invalid UTF-8 replaced.
std::string text(const nlohmann::json& value);

// The compact overview of a "state.get" answer: counts and the few members that identify things.
nlohmann::json overview(const nlohmann::json& state);

} // namespace quorl::mcp
