#pragma once

#include <cstddef>
#include <filesystem>
#include <system_error>

namespace quorl::studio {

// Replaces `target` so that a crash at any moment leaves either the old or the new content: a
// temporary file beside it is written and flushed to the disk, renamed over it, and the folder
// is flushed too. The error of the first step that failed; the temporary file never stays.
std::error_code writeDurably(const std::filesystem::path& target, const void* bytes, std::size_t size);

} // namespace quorl::studio
