#include "core/foundation/EntityId.h"

#include <stdexcept>

namespace quorl::foundation {

EntityId::EntityId(std::string text) {
    if (text.empty()) throw std::invalid_argument("EntityId must not be empty");
    text_ = std::make_shared<const std::string>(std::move(text));
}

const std::string& EntityId::value() const noexcept {
    static const std::string empty;
    return text_ ? *text_ : empty;
}

} // namespace quorl::foundation
