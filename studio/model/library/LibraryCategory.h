#pragma once

#include <array>
#include <string_view>

namespace quorl::studio {

// The sound library's categories, in the order people see them listed. Each one's text form
// is its name.
enum class LibraryCategory { kick, snare, clap, hat, cymbal, percussion, bass, loop, vocal, fx, keys, pad, synth };

inline constexpr std::array<LibraryCategory, 13> allLibraryCategories{
    LibraryCategory::kick,  LibraryCategory::snare, LibraryCategory::clap,       LibraryCategory::hat,
    LibraryCategory::cymbal, LibraryCategory::percussion, LibraryCategory::bass, LibraryCategory::loop,
    LibraryCategory::vocal, LibraryCategory::fx,    LibraryCategory::keys,       LibraryCategory::pad,
    LibraryCategory::synth};

constexpr std::string_view libraryCategoryText(LibraryCategory category) {
    constexpr std::array<std::string_view, 13> texts{"kick",  "snare", "clap", "hat", "cymbal", "percussion", "bass",
                                                     "loop",  "vocal", "fx",   "keys", "pad",   "synth"};
    return texts[static_cast<std::size_t>(category)];
}

} // namespace quorl::studio
