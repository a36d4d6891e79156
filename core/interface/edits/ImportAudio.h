#pragma once

// Adding a decoded audio file to a project: its samples go to the asset store the audio
// thread plays from, the handle keeps its record of the new source, and one history step
// imports the source and, by mode, adds a track, places a clip or freezes a track.

#include <cstdint>
#include <string>

#include <optional>

#include "core/media/WavDecodeResult.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/include/quorl/quorl.h"

namespace quorl::interface {

// [control-thread] Imports the file at `path`. The arguments choose the mode:
//
// | trackId | newTrackName | freezeTrackId | commands                                  | origin                       |
// | null    | null         | null          | ImportAudioAsset                          | "native-ui.import"           |
// | given   | null         | null          | ImportAudioAsset, AddAudioRegion          | "native-ui.import"           |
// | given   | given        | null          | AddTrack, ImportAudioAsset, AddAudioRegion| "native-ui.import-new-track" |
// | null    | null         | given         | ImportAudioAsset, FreezeTrack             | "native-ui.import"           |
//
// The new source is "audio-asset-N" and the clip "audio-region-N" (both chosen in every
// mode) for the first N from the identifier counter that neither the state nor the handle's
// decoded sources use; the counter moves past N. The asset store number comes from the
// asset number counter. Numbers taken are never given back, whatever happens after.
//
// Statuses: 1 with the decoder's message (counters untouched) and the base revision; 8
// "Runtime target registration failed" or "The session's media store is full" with the
// base revision; a refused transaction's mapped status, revision and message (the records
// made for it are undone: the handle's source record, a target registered by this call,
// the stored samples); 5 "Imported, but the audio engine could not be updated" with the
// new revision when the commit stands but republishing failed or threw; else 0 with the
// new revision. `sourceId` (may be null) receives the new source id once it is chosen.
// Throws what decoding, the service or the ledger throw (a caller turns it into status 8);
// a throw leaves the handle's records matching what the state holds.
quorl_status importAudio(quorl_project& project, std::uint64_t baseRevision, const char* trackId,
                         const char* newTrackName, const char* path, std::uint64_t position, const char* key,
                         quorl_result* result, std::string* sourceId, const char* freezeTrackId,
                         std::uint64_t freezeOffset);

// [control-thread] The next source id "audio-asset-N" from the identifier counter that the
// state does not hold, whose clip id "audio-region-N" the state does not hold either,
// and that no decoded source of the handle carries (its
// audio would be played for the new source). Moves the counter past N.
std::uint64_t takeIdentifierNumber(quorl_project& project, const domain::ProjectState& state);

// [control-thread] Moves decoded audio at 48000 Hz into the asset store under the next
// number of the asset number counter (taken even when the store refuses) and returns the
// handle's record of it for `sourceId`, with the content fingerprint and the overview;
// none when the store refuses (it holds 2048 assets).
std::optional<quorl::engine::ProjectEngine::ImportedRuntime> storeDecoded(quorl_project& project, media::DecodedWav&& decoded,
                                                           const foundation::EntityId& sourceId);

} // namespace quorl::interface
