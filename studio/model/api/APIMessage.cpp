#include "studio/model/api/APIMessage.h"

#include <nlohmann/json.hpp>

namespace quorl::studio::APIMessage {

namespace api_message {

// Compact, slashes plain (nlohmann never escapes them), and bytes that are not UTF-8 (a file
// name on Linux may hold any) replaced by U+FFFD instead of failing the whole reply.
std::optional<std::string> encodeMessage(const nlohmann::json& message) {
    try {
        return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

nlohmann::json errorObject(const nlohmann::json& id, const APIError& error) {
    return {{"jsonrpc", "2.0"},
            {"id", id},
            {"error", {{"code", APIError::code(error.kind)}, {"message", error.message}, {"data", error.data()}}}};
}

// A reply that cannot be written still answers its request, so the client never waits for an
// id that will not come.
std::string unwritable(const nlohmann::json& id) {
    const APIError failed{APIError::Kind::failed, "The reply couldn't be written as JSON", {}, {}};
    if (auto text = encodeMessage(errorObject(id, failed))) return *text;
    if (auto text = encodeMessage(errorObject(nullptr, failed))) return *text;
    return "{}";
}

} // namespace api_message

using namespace api_message;

std::string result(const nlohmann::json& id, const nlohmann::json& value) {
    if (auto text = encodeMessage({{"jsonrpc", "2.0"}, {"id", id}, {"result", value}})) return *text;
    return unwritable(id);
}

std::string error(const nlohmann::json& id, const APIError& error) {
    if (auto text = encodeMessage(errorObject(id, error))) return *text;
    return unwritable(id);
}

std::string event(const std::string& topic, const nlohmann::json& payload) {
    if (auto text = encodeMessage(
            {{"jsonrpc", "2.0"}, {"method", "event"}, {"params", {{"topic", topic}, {"data", payload}}}}))
        return *text;
    return "{}";
}

} // namespace quorl::studio::APIMessage
