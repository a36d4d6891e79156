#include "studio/model/session/Session.h"

namespace quorl::studio {

void Clips::selectClip(const std::string& clipID, bool extending) {
    std::string trackID;
    if (const AudioClip* audio = session_.state_.audioClip(clipID))
        trackID = audio->trackID;
    else if (const MidiClip* midi = session_.state_.midiClip(clipID))
        trackID = midi->trackID;
    else
        return;
    Selection next = session_.selection_;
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
    const bool follow = !extending && session_.editorClipID_ && *session_.editorClipID_ != clipID;
    if (follow) next.noteIDs.clear();
    session_.setSelection(std::move(next));
    if (follow) session_.showInEditor(clipID);
}

void Clips::clearClipSelection() {
    Selection next = session_.selection_;
    next.clipIDs.clear();
    session_.setSelection(std::move(next));
}

} // namespace quorl::studio
