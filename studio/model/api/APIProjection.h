#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

namespace quorl::studio {

class Session;
struct Processor;
struct PluginParameter;
struct Macro;
struct Send;

// Turns the open project into the JSON objects API clients read. It keeps nothing of its own:
// every call reads the session, its plug-in host and its engine as they are now. Main thread.
class APIProjection {
public:
    explicit APIProjection(Session& session) : session_(&session) {}

    // A sampler, a plug-in (built-in devices included) or a trim device, chosen in that order.
    nlohmann::json device(const Processor& processor) const;
    // Addresses travel as decimal text so clients with double-only numbers keep every bit.
    static nlohmann::json parameter(const PluginParameter& parameter);
    static nlohmann::json macro(const Macro& macro, Session& session);
    nlohmann::json send(const Send& send) const;

    // Bytes of standard base64 text; none when any character is outside the alphabet (line
    // breaks included) or the padding is wrong.
    static std::optional<std::size_t> base64Length(std::string_view text);

private:
    Session* session_;
};

} // namespace quorl::studio
