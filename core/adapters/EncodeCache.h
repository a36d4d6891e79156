#pragma once

#include <string>
#include <unordered_map>

#include "core/domain/ProjectState.h"

namespace quorl::adapters {

// The MIDI source memo of the project text writer: for every source written through it,
// a copy of the source as last written and the text of its group of lines, so an
// unchanged source (usually most of a project's text) is not formatted again.
//
// Not locked: whoever shares one cache serialises the encodes that use it. After each
// encode it holds exactly the sources of the state just written.
struct EncodeCache {
    struct Entry {
        domain::MidiSource source;
        std::string text;  // the "midi-source", "midi-note" and "midi-ramp" lines, line feeds included
    };

    // Keyed by the text of the source's id.
    std::unordered_map<std::string, Entry> entries;
};

} // namespace quorl::adapters
