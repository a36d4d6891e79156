#pragma once

// Rewrites an M4A file with the item list in "moov" / "udta" / "meta" / "ilst".

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/tags/Chunks.h"
#include "core/tags/FileTags.h"

namespace quorl::tags {

// One atom found by a walk.
struct Atom {
    std::string type;
    std::uint64_t offset = 0; // first header byte: position in the walked range + base
    std::uint64_t header = 0; // 8, or 16 with a 64-bit size
    std::uint64_t size = 0;   // whole atom, header included
};

// The largest movie atom read into memory; the export's are far smaller.
inline constexpr std::uint64_t kMaxMovieBytes = 64u << 20;

// Replaces `atoms` with the atoms that fill `bytes` exactly; false when the range is not
// a clean sequence of atoms.
bool atomsIn(std::string_view bytes, std::uint64_t base, std::vector<Atom>& atoms);

// Adds `delta` to every chunk offset of the sample tables among the atoms between
// `begin` and `end` of `moov`, in place. False when a table is malformed or an offset
// would leave its width (below 0, or above 32 bits in an "stco").
bool shiftChunkOffsets(std::string& moov, std::uint64_t begin, std::uint64_t end, std::int64_t delta);

// Writes the tagged file from `in` to `out`. Returns "" or the failure message.
std::string embedMp4(int in, Output& out, std::uint64_t fileSize, const FileTags& tags,
                     std::span<const Picture> pictures);

} // namespace quorl::tags
