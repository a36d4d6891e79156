#pragma once

// Tests of the plug-in identity text a device carries in `ProcessorInstance.plugin`:
// an Audio Unit's "type:subtype:manufacturer" codes, or "vst3:", "clap:" or "stock:"
// followed by a role ("effect:", "instrument:" or "note-effect:") and an id or name.

#include <string_view>

namespace quorl::domain {

// True when `identity` has one of the accepted forms: an Audio Unit text of exactly 14
// characters with ":" at positions 4 and 9; "stock:<role>:" and a name of 1 to 64 ASCII
// letters, digits or "-"; "clap:<role>:" and an id of 1 to 255 characters from "!" to
// "~"; "vst3:<role>:" and exactly 32 hexadecimal digits.
bool validPluginIdentity(std::string_view identity) noexcept;

// True when the identity plays notes: an Audio Unit instrument or MIDI processor
// ("aumu:", "aumi:") or any identity containing ":instrument:" or ":note-effect:".
bool playsNotes(std::string_view identity) noexcept;

} // namespace quorl::domain
