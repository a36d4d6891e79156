#pragma once

// Routines the clip and track edit calls share: finding a clip of either kind, copying a
// MIDI source under a new id, and the ids of the copies a track duplication makes. They
// decide identifiers that the application, the local API and saved projects all see.

#include <string_view>

#include "core/domain/ProjectState.h"
#include "core/foundation/EntityId.h"

namespace quorl::interface {

// The first audio clip and, searched separately, the first MIDI clip with that id; either
// is null when there is none. Both are set when an audio and a MIDI clip share the id: the
// caller decides which it uses. The pointers are valid while `state` is unchanged.
struct FoundClip {
    const domain::AudioRegion* audio = nullptr;
    const domain::MidiClip* midi = nullptr;
};

// [any-thread] Pure.
FoundClip findClip(const domain::ProjectState& state, const foundation::EntityId& id);

// [any-thread] A whole copy of the source under `newId`, with a note list of its own (a
// fresh version: the copied source and every snapshot sharing its notes stay untouched)
// whose notes are renamed in order "<newId>-note-1", "<newId>-note-2", ...
domain::MidiSource copySource(const domain::MidiSource& source, const foundation::EntityId& newId);

// [any-thread] The id of the copy of `copiedId` that a duplication of a track under the new
// id `newTrackId` makes: "<newTrackId>-<copiedId>".
foundation::EntityId trackDuplicationId(const foundation::EntityId& newTrackId, const foundation::EntityId& copiedId);

} // namespace quorl::interface
