#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

#include "studio/model/api/APIError.h"

namespace quorl::studio {

// The three messages the server writes, each one compact JSON line without its line feed.
// Slashes stay plain and bytes that are not UTF-8 become U+FFFD, so a reply always carries its
// id: a reply that still cannot be written becomes a "failed" error for the same id.
namespace APIMessage {

// {"jsonrpc":"2.0","id":id,"result":value}; a null id stands for none.
std::string result(const nlohmann::json& id, const nlohmann::json& value);
// {"jsonrpc":"2.0","id":id,"error":{"code","message","data"}}.
std::string error(const nlohmann::json& id, const APIError& error);
// {"jsonrpc":"2.0","method":"event","params":{"topic","data"}}.
std::string event(const std::string& topic, const nlohmann::json& payload);

} // namespace APIMessage

} // namespace quorl::studio
