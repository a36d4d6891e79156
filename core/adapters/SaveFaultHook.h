#pragma once

namespace quorl::adapters::detail {

// The moments of a save at which a crash must leave the previous package whole. Crash
// tests install a hook that ends the process at one of them; nothing else installs one.
enum class SavePoint {
    MediaCopied,  // a media copy is complete under its ".partial" name, not yet flushed
    MediaPlaced,  // the flushed media copy has been renamed into place
    MediaSynced,  // the media folder has been flushed; the state file is next
    TempCreated,  // the temporary state file exists and is empty
    TempWritten,  // the temporary state file holds every byte, not yet flushed
    TempFlushed,  // the temporary state file is on the device, not yet renamed
    Renamed,      // the temporary file has replaced the target; its folder is not yet flushed
};

using SavePointHook = void (*)(SavePoint point);

// [any-thread] Installs `hook` (null removes it); published with release order.
void setSavePointHook(SavePointHook hook) noexcept;
// [any-thread] Calls the installed hook, if any (loaded with acquire order).
void reachSavePoint(SavePoint point);

} // namespace quorl::adapters::detail
