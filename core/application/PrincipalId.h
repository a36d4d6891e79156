#pragma once

#include <string>

namespace quorl::application {

// The name of a caller of the project service; never empty.
class PrincipalId {
public:
    // Throws std::invalid_argument("PrincipalId must not be empty") for an empty text.
    explicit PrincipalId(std::string value);

    const std::string& value() const noexcept { return value_; }

    friend bool operator==(const PrincipalId&, const PrincipalId&) = default;

private:
    std::string value_;
};

} // namespace quorl::application
