#pragma once

// The tags of one exported file and the types that every tag writer shares, with the
// steps that turn the song metadata into them.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/ProjectState.h"

namespace quorl::tags {

// Field key to its values, ordered by byte-wise key comparison like the song metadata.
// Custom fields have keys "custom:" followed by the field's own name.
using FieldMap = std::map<std::string, std::vector<std::string>>;

struct Loudness {
    double lufs = 0.0;       // integrated loudness
    double truePeakDb = 0.0; // true peak, dB relative to full scale
};

// One picture ready to embed.
struct Picture {
    std::uint8_t type = 3;   // ID3v2 picture type, 3 is the front cover
    std::string mime;        // "image/jpeg" or "image/png"
    std::string description; // one line, may be empty
    std::string data;        // the whole picture file
};

// The kind of file `embed` tags, numbered like the export file format's type.
enum class Container : std::uint8_t { wav = 0, aiff = 1, mp4 = 2, mp3 = 3 };

// What a writer answers when the tags would not fit the file's size fields.
inline constexpr std::string_view kTooLarge = "The file is too large for tags";

struct FileTags {
    FieldMap fields;                  // resolved fields of this file
    std::string software;             // the program that made the file; may be empty
    std::string date;                 // moment of tagging in the `utcNow` form
    std::uint64_t lengthMs = 0;       // audio length; 0 writes no length
    std::uint64_t timeReference = 0;  // first frame's timeline position at `sampleRate`
    std::uint32_t sampleRate = 48000;
    std::uint32_t bitDepth = 24;
    std::optional<Loudness> loudness; // present only when measured
};

// [any-thread] The fields of the mixdown: the metadata's fields with a default title,
// the tempo and plain lyrics from the synced lyrics, each only where the metadata has
// no such key of its own.
FieldMap resolve(const domain::SongMetadata& metadata, std::string_view title, double bpm);

// [any-thread] The fields of one stem: "Song (Bass)" as the title, without the fields
// that belong to the whole song ("isrc", "lyrics", "syncedLyrics").
FieldMap stemFields(FieldMap fields, std::string_view stemName);

// [any-thread] Reads the pictures in order and appends those that could be read to
// `out`. Only regular files of at most 16 MiB whose first bytes match their MIME type
// are read: the paths come from clients, and a FIFO, a device or any other readable
// file must never block the export or end up embedded. Returns "" when every picture
// was read, else "Couldn't read the picture " and the last failing file's name.
std::string loadPictures(std::span<const domain::MetadataPicture> pictures, std::vector<Picture>& out);

// [any-thread] The current time in UTC as "2024-03-05T14:07:09".
std::string utcNow();

// [any-thread] The key's values, or nothing when the key is missing or its list is empty.
const std::vector<std::string>* values(const FieldMap& fields, std::string_view key);

// [any-thread] The key's first value, or an empty text when it has none.
inline std::string first(const FieldMap& fields, std::string_view key) {
    const auto* list = values(fields, key);
    return list ? list->front() : std::string();
}

// [any-thread] The shortest decimal text that reads back as the same number ("120",
// "128.5"), independent of the process locale.
std::string shortestDecimal(double value);

} // namespace quorl::tags
