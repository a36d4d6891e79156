#include "core/interface/MetadataEntries.h"

namespace quorl::interface {

bool readMetadataEntries(const quorl_metadata_entry* entries, std::size_t count, domain::SongMetadata& metadata) {
    if (count == 0) return true;
    if (entries == nullptr) return false;
    for (std::size_t i = 0; i < count; ++i) {
        const quorl_metadata_entry& entry = entries[i];
        if (entry.key == nullptr || entry.key[0] == '\0') return false;
        if (entry.value_count != 0 && entry.values == nullptr) return false;
        auto& values = metadata.fields[entry.key];
        values.clear();
        for (std::size_t v = 0; v < entry.value_count; ++v) {
            if (entry.values[v] == nullptr) return false;
            values.emplace_back(entry.values[v]);
        }
    }
    return true;
}

} // namespace quorl::interface
