#pragma once

// Writes a file's song metadata into an exported audio file.

#include <filesystem>
#include <span>
#include <string>

#include "core/tags/FileTags.h"

namespace quorl::tags {

// [export-thread] Rewrites the file at `path` with its tags in the container's own form:
// "bext", "LIST"/"INFO" and "id3 " chunks in a WAV, text chunks and "ID3 " in an AIFF,
// an item list in an M4A, an ID3v2.4 tag in front of an MP3. The new file is written to
// "<path>.tagging" (created exclusively, never through a link), flushed, renamed over
// `path` and the folder flushed, so after a crash the path holds the old or the new file.
// Returns "" on success, else one sentence naming the file; the input file is then
// byte-identical and no temporary is left. Never throws for a bad file. Blocks for the
// whole rewrite: never call it on the audio thread. Two calls on one path at once are
// not supported (they would share the temporary).
std::string embed(const std::filesystem::path& path, Container container, const FileTags& tags,
                  std::span<const Picture> pictures);

} // namespace quorl::tags
