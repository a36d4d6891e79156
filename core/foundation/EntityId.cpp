/*
 * Builds an id from owned or viewed text, refusing empty text and filling just one of the two
 * holders, which is how value() knows where to read.
 */
#include "core/foundation/EntityId.h"

#include <stdexcept>

namespace quorl::foundation {

namespace {

// The longest text a std::string holds without allocating.
const std::size_t kInlineCapacity = std::string().capacity();

} // namespace

EntityId::EntityId(std::string text) {
    if (text.empty()) throw std::invalid_argument("EntityId must not be empty");
    if (text.size() <= kInlineCapacity) {
        inline_ = std::move(text);
    } else {
        shared_ = std::make_shared<const std::string>(std::move(text));
    }
}

EntityId::EntityId(std::string_view text) {
    if (text.empty()) throw std::invalid_argument("EntityId must not be empty");
    if (text.size() <= kInlineCapacity) {
        // The text fits the string's built-in buffer, so this copy allocates nothing.
        inline_.assign(text);
    } else {
        shared_ = std::make_shared<const std::string>(text);
    }
}

} // namespace quorl::foundation
