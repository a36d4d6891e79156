#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorl::studio {

// The song's tags: each field key with its values, and the pictures.
struct SongMetadata {
    struct Picture {
        // Why a picture file is refused.
        enum class Failure {
            unreadable,        // it cannot be opened, is not a regular file, or its size cannot be read
            unsupportedFormat, // it begins with neither a PNG nor a JPEG signature
            tooLarge,          // it is larger than `largest`
        };
        static constexpr std::int64_t largest = 33554432; // 32 MiB, accepted

        std::string kind;
        std::string mimeType; // "image/png" or "image/jpeg"
        std::string description;
        std::vector<std::uint8_t> data;
        // As the engine keeps a picture: the image file and its ID3v2 picture type (0-20).
        std::string path;
        int type = 3; // a front cover, as the engine's fresh picture (its picture table)
        friend bool operator==(const Picture&, const Picture&) = default;

        // A picture of the file at `path` when it is a PNG or JPEG of at most 32 MiB. Only
        // the signature is checked, and only regular files are opened: reading a FIFO or a
        // device would hold the main thread.
        static std::variant<Picture, Failure> reading(const std::string& path, int type,
                                                      const std::string& description);
        // The ID3v2 picture types by number; 3 ("front") is a cover.
        static const std::array<std::string_view, 21> typeNames;
    };
    std::map<std::string, std::vector<std::string>> fields;
    std::vector<Picture> pictures;
    friend bool operator==(const SongMetadata&, const SongMetadata&) = default;

    // The field's first value; none when the key is absent or holds no value.
    std::optional<std::string> first(const std::string& key) const;

    // A client's "fields" and "custom", checked against the engine's field table: the
    // changes by key (an empty list clears). Throws an API error for anything malformed.
    static std::map<std::string, std::vector<std::string>> requested(const nlohmann::json& params);
    // A client's "pictures", each file read and checked now; throws an API error.
    static std::vector<Picture> requestedPictures(const nlohmann::json& value);
    // Each change replaces its field's list; an empty list removes the field.
    void apply(const std::map<std::string, std::vector<std::string>>& changes);
};

// One row of the engine's table of known song-metadata fields: its key, the kind of value it
// holds, the section it is shown in, and its identifier in each tag format (empty where a
// format has no place for it).
struct MetadataField {
    enum class Kind {
        text, longText, list, number, decimal, date, flag, advisory, languages, musicalKey, isrc, iswc, barcode,
        url, credits, timedLyrics
    };
    std::string key;
    Kind kind = Kind::text;
    std::string section;
    std::string id3, mp4, riff, aiff, bwf;
    friend bool operator==(const MetadataField&, const MetadataField&) = default;

    // The kind numbered `raw` in the engine's table (0 to 15); none for any other number.
    static std::optional<Kind> kindFromRaw(std::int64_t raw);
    // The kind's name as clients see it: the case's own name, but "key" for musicalKey.
    static std::string_view name(Kind kind);

    // The field's description for clients.
    nlohmann::json json() const;
    // The stored values as clients read them; null when not set.
    nlohmann::json jsonValue(const std::vector<std::string>* values) const;
    // A client's value as stored values (null clears); throws an API error naming the key.
    std::vector<std::string> storedValues(const nlohmann::json& value) const;
};

} // namespace quorl::studio
