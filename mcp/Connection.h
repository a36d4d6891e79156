#pragma once

// The bridge's one connection to the studio's local API: JSON-RPC lines on a Unix-domain socket,
// opened at the first call, identified with "hello", one request in flight at a time.

#include "core/platform/ApiSocketPath.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace quorl::mcp {

using Environment = std::map<std::string, std::string>;

// A decimal integer as the environment gives it: an optional sign, then one or more digits and
// nothing else, within the signed 64-bit range; anything else is none.
std::optional<int64_t> readDecimal(const std::string& text);

// The variable's value when it is set and not empty.
std::optional<std::string> nonEmpty(const Environment& environment, const std::string& name);

class Connection {
public:
    // Reads QUORL_MCP_SCOPE, QUORL_MCP_TRACK and QUORL_MCP_TIMEOUT; opens nothing. The studio
    // may hold the first "hello" while the user decides, hence its own long wait; tests shorten it.
    explicit Connection(const Environment& environment, std::string path = platform::apiSocketPath(),
                        int64_t helloWaitSeconds = 300);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // [calls-queue] The "result" of the studio's answer (null when it has none); throws Failure.
    // Connects and says "hello" first when there is no live connection.
    nlohmann::json call(const std::string& method, const nlohmann::json& params);

    // [calls-queue] The name sent with the next "hello".
    void setClient(std::string client) { client_ = std::move(client); }

    const std::string& path() const { return path_; }
    int64_t timeoutSeconds() const { return timeout_; }

private:
    nlohmann::json request(const std::string& method, const nlohmann::json& params, int64_t timeoutSeconds);
    void connect();
    void drop();

    std::string path_;
    std::string client_ = "mcp";
    std::optional<std::string> scope_;
    std::optional<std::string> track_;
    int fd_ = -1;
    // Bytes received and not yet taken as lines: lines are cut by advancing taken_, and the taken
    // front is dropped once before the next read, so a burst of many lines costs no quadratic copy.
    std::string inbound_;
    size_t taken_ = 0;
    size_t scanned_ = 0; // where the search for the next line feed resumes
    int64_t nextID_ = 1;
    int64_t timeout_ = 120;
    int64_t helloWait_ = 300;
};

} // namespace quorl::mcp
