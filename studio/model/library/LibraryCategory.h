#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorl::studio {

// What a sound is for (kick, snare, pad…), as its folders and file name say. The cases are
// in the order people see them listed, which is also the order names are tried in; each
// one's text form is its name.
class LibraryCategory {
public:
    enum Value { kick, snare, clap, hat, cymbal, percussion, bass, loop, vocal, fx, keys, pad, synth };
    static constexpr std::size_t count = 13;

    constexpr LibraryCategory(Value value) : value_(value) {}
    constexpr Value value() const { return value_; }

    std::string_view rawValue() const;
    // The case whose text is exactly `text` (how clients name categories).
    static std::optional<LibraryCategory> fromRawValue(std::string_view text);
    std::string title() const; // localized

    // The first category one of whose words names a token of the lower-cased `text` (a word
    // or its plural), tokens being cut at every character that is not a letter, a number or
    // "-"; "808 kick" matches anywhere in the text. [any-thread]
    static std::optional<LibraryCategory> detect(std::string_view text);

    friend constexpr bool operator==(LibraryCategory, LibraryCategory) = default;

private:
    Value value_;
};

inline constexpr std::array<LibraryCategory, LibraryCategory::count> allLibraryCategories{
    LibraryCategory::kick,  LibraryCategory::snare, LibraryCategory::clap,       LibraryCategory::hat,
    LibraryCategory::cymbal, LibraryCategory::percussion, LibraryCategory::bass, LibraryCategory::loop,
    LibraryCategory::vocal, LibraryCategory::fx,    LibraryCategory::keys,       LibraryCategory::pad,
    LibraryCategory::synth};

inline std::string_view libraryCategoryText(LibraryCategory category) { return category.rawValue(); }

} // namespace quorl::studio
