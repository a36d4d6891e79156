/*
 * Raises errors as exceptions and turns their kinds into the code, name and data object of a
 * reply. The two switches and the header's allKinds array cover the same kinds, so a new kind
 * belongs in all three; kindNamed finds only what the array holds.
 */
#include "studio/model/api/APIError.h"

#include <nlohmann/json.hpp>

namespace quorl::studio {

void refuse(APIError::Kind kind, std::string message) { throw APIError{kind, std::move(message), {}, {}}; }

int APIError::code(Kind kind) {
    switch (kind) {
    case Kind::parseError: return -32700;
    case Kind::invalidRequest: return -32600;
    case Kind::unknownMethod: return -32601;
    case Kind::invalidParams: return -32602;
    case Kind::notIdentified: return -32001;
    case Kind::forbidden: return -32003;
    case Kind::notFound: return -32004;
    case Kind::conflict: return -32005;
    case Kind::failed: return -32010;
    }
    // Reached only when kind holds a value outside the enumerators; it then counts as failed.
    return -32010;
}

std::string_view APIError::name(Kind kind) {
    switch (kind) {
    case Kind::parseError: return "parseError";
    case Kind::invalidRequest: return "invalidRequest";
    case Kind::unknownMethod: return "unknownMethod";
    case Kind::invalidParams: return "invalidParams";
    case Kind::notIdentified: return "notIdentified";
    case Kind::forbidden: return "forbidden";
    case Kind::notFound: return "notFound";
    case Kind::conflict: return "conflict";
    case Kind::failed: return "failed";
    }
    return "failed";
}

// Inverse of name(), by exact match: "conflict" gives Kind::conflict, "Conflict" gives nothing.
std::optional<APIError::Kind> APIError::kindNamed(std::string_view text) {
    for (Kind kind : allKinds)
        if (name(kind) == text) return kind;
    return std::nullopt;
}

nlohmann::json APIError::data() const {
    nlohmann::json out = nlohmann::json::object();
    out["kind"] = std::string(name(kind));
    // Tests presence, not value, so a failure in call 0 still carries its index.
    if (index) out["index"] = *index;
    if (method) out["method"] = *method;
    return out;
}

} // namespace quorl::studio
