#include "studio/model/document/Document.h"
#include "studio/model/clips/Clips.h"

namespace quorl::studio {

void Clips::selectClip(const std::string& clipID, bool extending) {
    std::string trackID;
    if (const AudioClip* audio = document_.state().audioClip(clipID))
        trackID = audio->trackID;
    else if (const MidiClip* midi = document_.state().midiClip(clipID))
        trackID = midi->trackID;
    else
        return;
    Selection next = document_.selection();
    if (extending) {
        if (!next.clipIDs.erase(clipID)) next.clipIDs.insert(clipID);
    } else {
        // A click inside a selection keeps it, so the whole selection can be dragged.
        if (!next.clipIDs.contains(clipID)) next.clipIDs = {clipID};
        next.trackIDs = {trackID};
    }
    next.primaryTrackID = trackID;
    // An open editor shows the clip a plain click chose, audio or MIDI, never the one before
    // above it; the notes selected belong to the clip it leaves.
    const bool follow = !extending && document_.editorClipID() && *document_.editorClipID() != clipID;
    if (follow) next.noteIDs.clear();
    document_.setSelection(std::move(next));
    if (follow) document_.showInEditor(clipID);
}

void Clips::clearClipSelection() {
    Selection next = document_.selection();
    next.clipIDs.clear();
    document_.setSelection(std::move(next));
}

} // namespace quorl::studio
