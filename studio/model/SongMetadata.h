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

} // namespace quorl::studio
