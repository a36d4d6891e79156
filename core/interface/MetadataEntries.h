#pragma once

#include <cstddef>

#include "core/domain/ProjectState.h"
#include "core/interface/include/quorl/quorl.h"

namespace quorl::interface {

// [any-thread] Copies caller entries into the metadata's fields: each entry replaces every
// value of its key with its own, in order (empty texts kept). A count of 0 succeeds without
// reading `entries`. False at the first entry with a null or empty key, a null value list
// with values, or a null value; the entries before it are already copied.
bool readMetadataEntries(const quorl_metadata_entry* entries, std::size_t count, domain::SongMetadata& metadata);

} // namespace quorl::interface
