#pragma once

// The error of every failing tool: what the connection, the studio or a tool itself refused,
// in words that tell the assistant what to do next.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace quorl::mcp {

struct Failure {
    int64_t code = 0;
    std::string message;
    std::string kind;
    std::optional<int64_t> index;     // a batch's failing call
    std::optional<std::string> method; // a batch's failing call

    // {"error", "code", "kind"} plus "index" and "method" when present.
    nlohmann::json json() const;

    // A studio that cannot be reached at the socket path.
    static Failure notRunning(const std::string& path);
};

} // namespace quorl::mcp
