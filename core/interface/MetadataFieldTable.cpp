// The process-wide table of known song-metadata fields, read through the interface.

#include <cstring>
#include <string_view>

#include "core/domain/SongMetadataFields.h"
#include "core/interface/ViewSupport.h"
#include "core/interface/include/quorl/quorl.h"

namespace {

// The table's texts have static storage, so the views stay valid for the process.
using quorl::interface::detail::view;

} // namespace

extern "C" {

uint64_t quorl_metadata_field_count(void) {
    return quorl::domain::metadataFields().size();
}

quorl_status quorl_metadata_field_at(uint64_t index, quorl_metadata_field* out) {
    const auto fields = quorl::domain::metadataFields();
    if (out == nullptr || index >= fields.size()) return QUORL_STATUS_NOT_FOUND;
    const quorl::domain::MetadataField& field = fields[index];
    quorl_metadata_field v;
    std::memset(&v, 0, sizeof v);
    v.size = sizeof v;
    v.key = view(field.key);
    v.kind = static_cast<uint8_t>(field.kind);
    v.section = view(field.section);
    v.id3 = view(field.id3);
    v.mp4 = view(field.mp4);
    v.riff = view(field.riff);
    v.aiff = view(field.aiff);
    v.bwf = view(field.bwf);
    *out = v;
    return QUORL_STATUS_OK;
}

} // extern "C"
