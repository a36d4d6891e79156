#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorl::adapters {

// [any-thread] Replaces the whole contents of `target` so that after a crash or power
// loss it holds either its complete old or its complete new contents. Writes a
// temporary file beside the target ("<target>.<pid>-<serial>.tmp", created
// exclusively), flushes it to the device, renames it over the target and flushes the
// folder. The replacement keeps the permission bits of the file it replaces (a new
// file gets 0644 less the umask), so a private file stays private.
//
// Blocks for the writes and flushes; never call it on the audio thread. Takes no lock:
// callers that need an order for one target serialise themselves. On failure returns
// false with `error` replaced by one line ("Unable to … the file: " and the system's
// text), the target untouched and no temporary file left; on success `error` is left
// as it was.
bool writeDurably(const std::filesystem::path& target, std::string_view contents,
                  std::string& error);

// [any-thread] Removes the temporary files `writeDurably` left beside `target` when their
// writer died before renaming them (a kill during a save): "<target>.<pid>-<serial>.tmp"
// whose process no longer runs. With `ownProcess` the caller vouches that no write of
// this process to `target` is under way (it holds the target's save lock), and this
// process's own leftovers go too. Anything else in the folder is left alone; never
// throws.
void removeStaleTemporaries(const std::filesystem::path& target, bool ownProcess) noexcept;

// [any-thread] The name a copy into `target` is written under before it is renamed into
// place: "<target>.<pid>-<serial>.partial", distinct for every call in this process, so a
// leftover of a killed save can be told from a copy another process is making.
std::string partialName(const std::filesystem::path& target);

// [any-thread] Removes the partial copies (see partialName) in `folder` whose writer no
// longer runs; with `ownProcess`, as for removeStaleTemporaries, this process's own too.
// Anything else is left alone; never throws.
void removeStalePartials(const std::filesystem::path& folder, bool ownProcess) noexcept;

} // namespace quorl::adapters
