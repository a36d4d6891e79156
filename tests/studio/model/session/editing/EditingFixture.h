/*
 * Drives a scripted session through the same commits and commands the editor uses, then lets a
 * test read back what happened. The building helpers hand out ids that later ones take, so a track
 * comes first, then its devices and clips, and a clip has to be opened before its notes can be
 * looked up. Edits that go straight to the engine are wrapped in a commit, which supplies the
 * revision they are based on and records the history label. Results are read from the history, the
 * project state and the queue of audition records.
 */
#pragma once

#include "tests/studio/model/session/ScriptedSession.h"

#include <cstdint>
#include <string>
#include <vector>

// A session on a scripted engine (time moves only when the test pumps blocks) with helpers
// for the editing commands: tracks, a clip open in the editor, the history's labels and the
// audition records the engine queued.
class EditingFixture : public ScriptedSession {
protected:
    using NewTrack = quorl::studio::NewTrack;
    using NoteWrite = quorl::studio::NoteWrite;
    using MidiNote = quorl::studio::MidiNote;

    void SetUp() override { makeScripted(); }

    // Starts at index 1, so the first history entry is left out: a history of three entries gives
    // two labels. An empty history gives an empty list.
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (std::size_t i = 1; i < session->history().size(); ++i) out.push_back(session->history()[i].label);
        return out;
    }
    // Counts the first entry too, which labels() skips, so compare two readings instead of
    // expecting an absolute number.
    std::size_t steps() const { return session->history().size(); }
    const quorl::studio::HistoryEntry& newest() const { return session->history().back(); }

    // A refused track fails the test with the notice text but does not stop it; the caller then
    // goes on with an empty id.
    std::string track(NewTrack kind = NewTrack::instrument) {
        const auto id = session->tracks().addTrack(kind);
        EXPECT_TRUE(id.has_value()) << noticeText();
        return id.value_or("");
    }
    // The caller picks the device id, so a test can name the device later, for example in an
    // automation parameter.
    bool addSampler(const std::string& trackID, const std::string& id) {
        return session->commit("Add Sampler", "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_add_sampler(handle(), revision, trackID.c_str(), id.c_str(), "Sampler",
                                                 "v=1;zone=src:@keys|root:60", key, result);
            });
        });
    }
    bool addPlugin(const std::string& trackID, const std::string& id, const std::string& identity,
                   const std::string& name) {
        return session->commit("Add Device", "ui", [&](std::uint64_t revision) {
            return session->engine().run([&](const char* key, quorl_result* result) {
                return quorl_project_add_audio_unit(handle(), revision, trackID.c_str(), id.c_str(), identity.c_str(),
                                                    name.c_str(), key, result);
            });
        });
    }

    // A clip on `trackID` opened in the editor, its source holding `notes` (ids kept).
    std::string openClip(const std::string& trackID, const std::vector<NoteWrite>& notes, std::int64_t start = 0) {
        // 7680 ticks are eight beats at 960 ticks a beat.
        const auto clip = session->notes().createMidiClip(trackID, start, 7680, false);
        EXPECT_TRUE(clip) << noticeText();
        if (!clip) return {};
        // Notes are written to the clip's source, not to the clip, so its id has to be looked up
        // first.
        const std::string source = session->state().midiClip(*clip)->sourceID;
        // An empty list skips the commit, so no "Notes" entry appears in the history.
        if (!notes.empty()) {
            EXPECT_TRUE(session->commit("Notes", "ui", [&](std::uint64_t base) {
                return session->engine().writeNotes(source, notes, {}, base);
            }));
        }
        session->notes().openEditor(*clip);
        return *clip;
    }
    // Replaces the selected note ids and leaves the selected clips and tracks as they were.
    void selectNotes(const std::set<std::string>& ids) {
        auto next = session->selection();
        next.noteIDs = ids;
        session->setSelection(next);
    }
    // Searches the notes of the open editor, so openClip() or openEditor() has to come first. An
    // unknown id fails the test and yields a default note.
    MidiNote note(const std::string& id) const {
        for (const auto& n : session->notes().editorNotes())
            if (n.id == id) return n;
        ADD_FAILURE() << "no note " << id;
        return {};
    }

    // The audition records the engine queued since the last call: pitch, velocity, on.
    struct Audition {
        int pitch, velocity;
        bool on;
        friend bool operator==(const Audition&, const Audition&) = default;
    };
    // Empties the queue: a second call with nothing played in between returns an empty list. Call
    // it once and drop the result to discard records from the setup.
    std::vector<Audition> auditions() {
        std::vector<Audition> out;
        quorl::instrument::LiveNote live;
        while (handle()->engine.instrumentBank().takeAudition(live)) out.push_back({live.pitch, live.velocity, live.on != 0});
        return out;
    }
};
