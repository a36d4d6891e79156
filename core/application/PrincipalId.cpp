/*
 * Takes over a caller's name and refuses an empty one before the object exists.
 */
#include "core/application/PrincipalId.h"

#include <stdexcept>
#include <utility>

namespace quorl::application {

PrincipalId::PrincipalId(std::string value) : value_(std::move(value)) {
    if (value_.empty()) throw std::invalid_argument("PrincipalId must not be empty");
}

} // namespace quorl::application
