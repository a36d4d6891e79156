#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "studio/model/library/LibraryCategory.h"

namespace quorl::studio {

// One indexed file of the sound library: a sound or a sampler preset, found by the scan of
// the library folder `folder`. Its identity is its path; equality uses every field. What it
// says about itself (where it lies, key, tempo, category) is read from its path alone, so the
// readers are pure and may run on any thread.
struct LibraryItem {
    enum class Kind { audio, preset };

    // Seconds since 2001-01-01 00:00:00 UTC, the unit the index's dates are stored in.
    using Date = double;
    // The modification date of a file the file system gives none for: year 1.
    static constexpr Date distantPast = -63'114'076'800.0;

    std::string path;   // absolute, standardized
    std::string folder; // the library folder whose scan found it, standardized
    Kind kind = Kind::audio;
    std::int64_t size = 0; // bytes
    Date modified = distantPast;

    bool operator==(const LibraryItem&) const = default;

    static std::string_view kindText(Kind kind) { return kind == Kind::audio ? "audio" : "preset"; }
    static std::optional<Kind> kindNamed(std::string_view text);

    // The file name without its extension.
    std::string_view name() const;
    // The directory below the library folder ("Drums/Kicks"); empty directly in it.
    std::string location() const;
    // `location`, "/" and the name, lower-cased: what categories, tempos and searches read.
    std::string descriptiveText() const;

    // The key the name states after a start, "_", "-" or a space: a note A–G with an optional
    // accidental kept as written, then "m" for a minor quality ("C#m", "Bb", "F♯m").
    std::optional<std::string> musicalKey() const;
    std::optional<int> tempo() const;
    std::optional<LibraryCategory> category() const;
};

} // namespace quorl::studio
