#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorl::studio {

// The failure of every API operation, parameter reader and check: a kind with its JSON-RPC
// code, a sentence for people, and the position and method of the failing call in a batch.
// Handlers throw it; the server turns it into an error reply.
struct APIError {
    // In this order; the first four are JSON-RPC's own codes, the rest server-defined.
    enum class Kind : std::uint8_t {
        parseError,
        invalidRequest,
        unknownMethod,
        invalidParams,
        notIdentified,
        forbidden,
        notFound,
        conflict,
        failed,
    };
    static constexpr std::array<Kind, 9> allKinds{Kind::parseError, Kind::invalidRequest, Kind::unknownMethod,
                                                  Kind::invalidParams, Kind::notIdentified, Kind::forbidden,
                                                  Kind::notFound,      Kind::conflict,      Kind::failed};

    Kind kind = Kind::failed;
    std::string message;
    std::optional<std::int64_t> index;
    std::optional<std::string> method;

    static int code(Kind kind);
    static std::string_view name(Kind kind);
    static std::optional<Kind> kindNamed(std::string_view name);

    // {"kind": name, then "index" and "method" only when the error has them}.
    nlohmann::json data() const;

    friend bool operator==(const APIError&, const APIError&) = default;
};

// Throws the error of `kind` with `message`: a handler's refusal, before the server adds the
// call's position and method.
[[noreturn]] void refuse(APIError::Kind kind, std::string message);

} // namespace quorl::studio
