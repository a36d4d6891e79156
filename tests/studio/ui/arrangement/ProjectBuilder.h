/*
 * Builds a ProjectState for tests through chained calls that each append one item, or set the
 * clock, and return the builder. Nothing is checked on the way in, so identifiers must be unique
 * and track references must match by the caller's own care.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "studio/model/project/ProjectState.h"

namespace quorl::studio::testing {

// A small project on the real state: tracks, audio and MIDI clips, the clock.
struct ProjectBuilder {
    ProjectState state;

    ProjectBuilder& track(std::string id) {
        Track t;
        // The identifier is copied here because the next line moves the string into the name; in
        // the other order it could come out empty.
        t.id = id;
        t.name = std::move(id);
        state.tracks.edit().notes.push_back(std::move(t));
        return *this;
    }
    ProjectBuilder& audio(std::string id, std::string trackID, std::int64_t start, std::int64_t length) {
        AudioClip clip;
        clip.id = std::move(id);
        clip.trackID = std::move(trackID);
        clip.start = start;
        clip.length = length;
        state.audioClips.edit().notes.push_back(std::move(clip));
        return *this;
    }
    ProjectBuilder& midi(std::string id, std::string trackID, std::int64_t startTicks, std::int64_t lengthTicks) {
        MidiClip clip;
        clip.id = std::move(id);
        clip.trackID = std::move(trackID);
        clip.startTicks = startTicks;
        clip.lengthTicks = lengthTicks;
        state.midiClips.edit().notes.push_back(std::move(clip));
        return *this;
    }
    // Replaces the whole clock, so the last call wins and tempo changes from an earlier one are
    // gone.
    ProjectBuilder& clock(double tempo, int numerator, int denominator, std::vector<TempoChange> changes = {}) {
        state.clock = MusicalClock(tempo, numerator, denominator, std::move(changes));
        return *this;
    }
};

} // namespace quorl::studio::testing
