/*
 * Turns the caller's C arrays of fields and pictures into a song metadata value. The whole-value
 * reader starts from an empty value, copies the fields through the entry reader, adds the
 * pictures, and finally hands the result to the domain's normalising step, whose message decides
 * success.
 */
#include "core/interface/MetadataEntries.h"

#include "core/domain/SongMetadataFields.h"

namespace quorl::interface {

bool readMetadataEntries(const quorl_metadata_entry* entries, std::size_t count, domain::SongMetadata& metadata) {
    if (count == 0) return true;
    if (entries == nullptr) return false;
    for (std::size_t i = 0; i < count; ++i) {
        const quorl_metadata_entry& entry = entries[i];
        if (entry.key == nullptr || entry.key[0] == '\0') return false;
        if (entry.value_count != 0 && entry.values == nullptr) return false;
        auto& values = metadata.fields[entry.key];
        // Clearing makes the last of two entries with the same key win, and an entry without
        // values leaves its key with an empty list.
        values.clear();
        for (std::size_t v = 0; v < entry.value_count; ++v) {
            if (entry.values[v] == nullptr) return false;
            values.emplace_back(entry.values[v]);
        }
    }
    return true;
}

bool readMetadata(const quorl_metadata_entry* entries, std::size_t entryCount, const quorl_metadata_picture* pictures,
                  std::size_t pictureCount, domain::SongMetadata& metadata, std::string& problem) {
    // The old value is dropped before anything is checked, so on failure `metadata` holds whatever
    // was read up to that point.
    metadata = domain::SongMetadata{};
    problem.clear();
    if ((entries == nullptr && entryCount != 0) || !readMetadataEntries(entries, entryCount, metadata)) {
        problem = "Each metadata field needs a key and its values";
        return false;
    }
    if (pictures == nullptr && pictureCount != 0) {
        problem = "Each picture needs a file and a type";
        return false;
    }
    for (std::size_t i = 0; i < pictureCount; ++i) {
        const quorl_metadata_picture& picture = pictures[i];
        if (picture.path == nullptr || picture.path[0] == '\0' || picture.mime == nullptr || picture.mime[0] == '\0') {
            problem = "Each picture needs a file and a type";
            return false;
        }
        metadata.pictures.push_back(domain::MetadataPicture{
            picture.path, picture.mime, picture.type, picture.description != nullptr ? picture.description : ""});
    }
    // An empty message means success, so the text serves as both verdict and explanation.
    problem = domain::normalizeMetadata(metadata);
    return problem.empty();
}

} // namespace quorl::interface
