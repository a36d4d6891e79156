#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorl::foundation {

// The identifier of every project entity: an immutable, non-empty text. A short id (one
// that fits the string's own inline buffer, 15 bytes here) is held inline, so making or
// copying one allocates nothing: a project has one per MIDI note. A longer id is one text
// shared by every copy, so copying a project state copies reference counts, not texts.
//
// Equality compares the shared text by pointer first, then by content; hashing hashes
// the text, so equal ids hash alike however they are held. There is no ordering.
class EntityId {
public:
    EntityId() = default;
    // Throws std::invalid_argument("EntityId must not be empty") for an empty text.
    explicit EntityId(std::string text);
    explicit EntityId(std::string_view text);
    explicit EntityId(const char* text) : EntityId(std::string_view(text)) {}

    EntityId(const EntityId&) = default;
    EntityId& operator=(const EntityId&) = default;
    EntityId(EntityId&& other) noexcept : inline_(std::move(other.inline_)), shared_(std::move(other.shared_)) {
        other.inline_.clear();
    }
    EntityId& operator=(EntityId&& other) noexcept {
        inline_ = std::move(other.inline_);
        shared_ = std::move(other.shared_);
        other.inline_.clear();
        return *this;
    }

    // The text; a default-made or moved-from id reads as the empty text.
    const std::string& value() const noexcept { return shared_ ? *shared_ : inline_; }
    bool empty() const noexcept { return !shared_ && inline_.empty(); }
    std::size_t hash() const noexcept { return std::hash<std::string_view>{}(value()); }

    friend bool operator==(const EntityId& a, const EntityId& b) noexcept {
        if (a.shared_ && a.shared_ == b.shared_) return true;
        return a.value() == b.value();
    }

private:
    std::string inline_;                          // a short id, in the string's own buffer
    std::shared_ptr<const std::string> shared_;   // a longer id, shared by every copy
};

struct EntityIdHash {
    std::size_t operator()(const EntityId& id) const noexcept { return id.hash(); }
};

} // namespace quorl::foundation

template <>
struct std::hash<quorl::foundation::EntityId> {
    std::size_t operator()(const quorl::foundation::EntityId& id) const noexcept { return id.hash(); }
};
