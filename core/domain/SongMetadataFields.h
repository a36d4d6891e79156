#pragma once

// The known song-metadata fields with their value kinds and tag identifiers, and the
// check that rewrites a project's metadata into its stored forms.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/domain/ProjectState.h"

namespace quorl::domain {

// The value kind of a field. The numbers are stored and listed to the application.
enum class MetadataKind : std::uint8_t {
    text = 0,         // one line
    longText = 1,     // several lines
    list = 2,         // one line per value, any number of values
    number = 3,       // 1 to 65535
    decimal = 4,      // above 0, below 1000
    date = 5,         // YYYY[-MM[-DD[THH[:MM[:SS]]]]]
    flag = 6,         // "1" or "0"
    advisory = 7,     // "none", "clean" or "explicit"
    languages = 8,    // ISO 639-2 codes, any number
    musicalKey = 9,   // C, F#, Bb, Am, or "o" for no key
    isrc = 10,
    iswc = 11,
    barcode = 12,
    url = 13,
    credits = 14,     // alternating role and name
    timedLyrics = 15, // LRC text
};

// One row of the field table. A format id is empty where the field is not written in
// that format. In MP4 ids a leading "©" (UTF-8) stands for the single byte 0xA9 that
// begins such atom names in a file.
struct MetadataField {
    std::string_view key;
    MetadataKind kind = MetadataKind::text;
    std::string_view section;
    std::string_view id3;  // ID3v2.4 frame; "TXXX:desc" a user text frame, "TIPL:role" an involved person
    std::string_view mp4;  // MP4 item atom; "----:name" a free-form item
    std::string_view riff; // RIFF INFO chunk id
    std::string_view aiff; // AIFF text chunk id
    std::string_view bwf;  // broadcast-wave "bext" field
};

inline constexpr std::size_t kMetadataFieldCount = 80;

// [any-thread] The fixed table of the 80 known fields, in the order the editor lists
// them. The rows are constants with static storage; their texts are NUL-terminated.
std::span<const MetadataField, kMetadataFieldCount> metadataFields() noexcept;

// [any-thread] Checks a whole metadata value and rewrites every field into its stored
// form (trimmed, empty values dropped, fields left empty removed). Returns an empty text
// on success or one sentence naming the first rule broken, fields in key order first,
// then pictures. On failure `metadata` may be partly rewritten: callers pass a copy.
std::string normalizeMetadata(SongMetadata& metadata);

// [any-thread] The text without leading and trailing space, tab, line feed, vertical
// tab, form feed and carriage return.
std::string_view trimmed(std::string_view text) noexcept;

// [any-thread] True when the first n bytes of `text` are all decimal digits (n >= 1)
// whose value lies from `low` to `high`.
bool within(std::string_view text, std::size_t n, std::uint32_t low, std::uint32_t high) noexcept;

// [any-thread] The stored form of one trimmed value of the kind, or nothing when the
// value is not of that kind. Only the value's own form is checked here: length, control
// characters and the LRC grammar are checked by normalizeMetadata.
std::optional<std::string> storedForm(MetadataKind kind, std::string_view value);

} // namespace quorl::domain
