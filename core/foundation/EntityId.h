#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quorl::foundation {

// The identifier of every project entity: an immutable, non-empty text shared by
// every copy, so copying a project state copies reference counts, not texts.
// There is deliberately no ordering and no hash: lists are searched linearly by id.
class EntityId {
public:
    EntityId() = default;
    // Throws std::invalid_argument("EntityId must not be empty") for an empty text.
    explicit EntityId(std::string text);

    EntityId(const EntityId&) = default;
    EntityId& operator=(const EntityId&) = default;
    EntityId(EntityId&&) noexcept = default;
    EntityId& operator=(EntityId&&) noexcept = default;

    // The text; a default-made or moved-from id reads as the empty text.
    const std::string& value() const noexcept;
    bool empty() const noexcept { return !text_; }

    friend bool operator==(const EntityId& a, const EntityId& b) noexcept {
        if (a.text_ == b.text_) return true;
        return a.value() == b.value();
    }

private:
    std::shared_ptr<const std::string> text_;
};

} // namespace quorl::foundation
