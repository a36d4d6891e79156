#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quorl::studio {

// The song's tags: each field key with its values, and the pictures.
struct SongMetadata {
    struct Picture {
        std::string kind;
        std::string mimeType;
        std::string description;
        std::vector<std::uint8_t> data;
        // As the engine keeps a picture: the image file and its ID3v2 picture type (0-20).
        std::string path;
        int type = 0;
        friend bool operator==(const Picture&, const Picture&) = default;
    };
    std::map<std::string, std::vector<std::string>> fields;
    std::vector<Picture> pictures;
    friend bool operator==(const SongMetadata&, const SongMetadata&) = default;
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
};

} // namespace quorl::studio
