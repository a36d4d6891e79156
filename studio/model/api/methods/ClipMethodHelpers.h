#pragma once

// What the clip methods share. A call may name thousands of clips in a project of tens of
// thousands, so many ids are checked against one map of the placed clips built per call, not
// by a walk of the lists per id.

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "studio/model/api/APIError.h"
#include "studio/model/project/ProjectState.h"
#include "studio/model/session/Session.h"

namespace quorl::studio::api_clip_lookup {

// A placed clip of the state, audio or MIDI; pointers into the state the map was built from.
struct PlacedClip {
    const AudioClip* audio = nullptr;
    const MidiClip* midi = nullptr;
    const std::string& trackID() const { return audio != nullptr ? audio->trackID : midi->trackID; }
};

// Every placed clip by id; the first of an id wins, as the lists' own lookups do.
class PlacedClips {
public:
    explicit PlacedClips(const ProjectState& state) {
        byID_.reserve(state.audioClips.notes().size() + state.midiClips.notes().size());
        for (const AudioClip& clip : state.audioClips.notes()) byID_.try_emplace(clip.id, PlacedClip{&clip, nullptr});
        for (const MidiClip& clip : state.midiClips.notes()) byID_.try_emplace(clip.id, PlacedClip{nullptr, &clip});
    }
    const PlacedClip* find(std::string_view id) const {
        const auto found = byID_.find(id);
        return found == byID_.end() ? nullptr : &found->second;
    }
    // The clip with that id, else "Unknown clip <id>".
    const PlacedClip& at(const std::string& id) const {
        if (const PlacedClip* clip = find(id)) return *clip;
        throw APIError{APIError::Kind::notFound, "Unknown clip " + id, {}, {}};
    }

private:
    std::unordered_map<std::string_view, PlacedClip> byID_;
};

// Every id names a placed clip; the first that does not ends the check.
inline void checkClips(const ProjectState& state, const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    if (ids.size() == 1) {
        // One id: a walk of the lists costs less than the map.
        if (state.audioClip(ids.front()) == nullptr && state.midiClip(ids.front()) == nullptr)
            throw APIError{APIError::Kind::notFound, "Unknown clip " + ids.front(), {}, {}};
        return;
    }
    const PlacedClips placed(state);
    for (const std::string& id : ids) placed.at(id);
}

// The clips of a state noted before a change that makes copies, so the copies can be told
// apart afterwards. The lists are held (shared, not copied), which keeps the noted ids alive
// after the session has moved on to a new state.
class NotedClips {
public:
    explicit NotedClips(const ProjectState& state) : audio_(state.audioClips), midi_(state.midiClips) {
        ids_.reserve(audio_.notes().size() + midi_.notes().size());
        for (const AudioClip& clip : audio_.notes()) ids_.insert(clip.id);
        for (const MidiClip& clip : midi_.notes()) ids_.insert(clip.id);
    }
    // The clips of `now` that were not noted, audio clips then MIDI clips, in project order.
    std::vector<std::string> added(const ProjectState& now) const {
        std::vector<std::string> out;
        for (const AudioClip& clip : now.audioClips.notes())
            if (!ids_.contains(clip.id)) out.push_back(clip.id);
        for (const MidiClip& clip : now.midiClips.notes())
            if (!ids_.contains(clip.id)) out.push_back(clip.id);
        return out;
    }

private:
    ClipList<AudioClip> audio_;
    ClipList<MidiClip> midi_;
    std::unordered_set<std::string_view> ids_;
};

// Makes the given clips the studio's selected clips for the life of the scope, then puts back
// the clips that were selected before, on every way out: the session operations that work on
// the selection (and select what they made) must leave the person's selection as it was.
class SelectedClipsScope {
public:
    SelectedClipsScope(Session& session, std::set<std::string> clipIDs)
        : session_(session), saved_(session.selection().clipIDs) {
        Selection next = session_.selection();
        next.clipIDs = std::move(clipIDs);
        session_.setSelection(std::move(next));
    }
    ~SelectedClipsScope() {
        try {
            Selection back = session_.selection();
            back.clipIDs = std::move(saved_);
            session_.setSelection(std::move(back));
        } catch (...) {
            // Only a failed allocation lands here; the call's own outcome matters more.
        }
    }
    SelectedClipsScope(const SelectedClipsScope&) = delete;
    SelectedClipsScope& operator=(const SelectedClipsScope&) = delete;

private:
    Session& session_;
    std::set<std::string> saved_;
};

} // namespace quorl::studio::api_clip_lookup
