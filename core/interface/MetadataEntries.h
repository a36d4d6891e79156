#pragma once

#include <cstddef>
#include <string>

#include "core/domain/ProjectState.h"
#include "core/interface/include/quorl/quorl.h"

namespace quorl::interface {

// [any-thread] Copies caller entries into the metadata's fields: each entry replaces every
// value of its key with its own, in order (empty texts kept). A count of 0 succeeds without
// reading `entries`. False at the first entry with a null or empty key, a null value list
// with values, or a null value; the entries before it are already copied.
bool readMetadataEntries(const quorl_metadata_entry* entries, std::size_t count, domain::SongMetadata& metadata);

// [any-thread] A whole song metadata value from caller arrays, normalised: true with the
// value in `metadata` (replaced), or false with one sentence in `problem`. Either array may
// be null when its count is 0. Picture files are not opened. Throws only on exhausted memory.
bool readMetadata(const quorl_metadata_entry* entries, std::size_t entryCount, const quorl_metadata_picture* pictures,
                  std::size_t pictureCount, domain::SongMetadata& metadata, std::string& problem);

} // namespace quorl::interface
