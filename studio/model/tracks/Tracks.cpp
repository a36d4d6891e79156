/*
 * Creates, routes, reorders, groups, duplicates and deletes tracks, and finds a track's sampler
 * device. The edits share one path: read the document's state, turn away a request with nothing to
 * do, build a label, then commit a lambda that hands the commit's base to the engine. A commit
 * replaces the state, so whatever is needed from it afterwards has to be copied first. Selection,
 * arming, colours and lane heights are set on the document in separate calls once the commit has
 * succeeded.
 */
#include "studio/model/tracks/Tracks.h"

#include "studio/model/document/Document.h"
#include "studio/model/transport/Transport.h"

#include "studio/model/text/Localized.h"
#include "studio/model/document/NewIdentifiers.h"

#include <algorithm>

namespace quorl::studio {
namespace {

// Both views point at string literals, so they stay valid after the struct is gone. They are keys
// still to be localized, not finished text.
struct NewTrackKind {
    std::string_view word;
    std::string_view label;
};

NewTrackKind describe(NewTrack kind) {
    switch (kind) {
    case NewTrack::audio:
        return {"Audio", "New Audio Track"};
    case NewTrack::instrument:
        return {"Instrument", "New Instrument Track"};
    case NewTrack::bus:
        return {"Bus", "New Bus"};
    }
    // Reached only by a value outside the enumerators. Such a value is described as audio, yet
    // counts() matches no track for it, so its default name would end in 1.
    return {"Audio", "New Audio Track"};
}

// Whether an existing track counts towards the default name of a new one of `kind`. A track
// that takes notes is an instrument track whatever its audio input.
bool counts(const Track& track, NewTrack kind) {
    switch (kind) {
    case NewTrack::audio:
        return track.kind == TrackKind::track && !track.input.notes;
    case NewTrack::instrument:
        return track.input.notes;
    case NewTrack::bus:
        return track.kind == TrackKind::bus;
    }
    return false;
}

// Names a single change, and audio wins over notes: going from no audio without notes to the
// interface with notes reads "Audio Input On". With equal audio the label speaks of notes, so the
// caller has to rule out equal inputs first.
std::string inputLabel(const TrackInput& from, const TrackInput& to) {
    if (from.audio == to.audio) return localized(to.notes ? "Note Input On" : "Note Input Off");
    switch (to.audio) {
    case AudioInput::none:
        return localized("Audio Input Off");
    case AudioInput::routed:
        return localized("Record What's Routed In");
    case AudioInput::interface:
        return localized("Audio Input On");
    }
    return localized("Audio Input On");
}

} // namespace

std::optional<std::string> Tracks::addTrack(NewTrack kind, const std::optional<std::string>& name) {
    // The id is made before the commit, so the engine, the selection and the caller all get the
    // same one.
    const std::string id = newIdentifier("track");
    const NewTrackKind described = describe(kind);
    const auto& tracks = document_.state().tracks.notes();
    // Two audio tracks that take no notes give "Audio 3" as the default for a new audio track;
    // instrument tracks and buses do not raise that number.
    const auto existing = std::count_if(tracks.begin(), tracks.end(), [&](const Track& t) { return counts(t, kind); });
    // Plain digits: no locale's grouping reaches a name.
    const std::string trackName =
        withoutMarks(name ? *name : unmarkedLocalized(described.word) + " " + std::to_string(existing + 1));
    if (!document_.commit(localized(described.label), "ui",
                         [&](std::uint64_t base) { return document_.engine().addTrack(id, trackName, kind, base); }))
        return std::nullopt;
    // A new track starts empty: no clip or note of the track chosen before stays shown above it,
    // in the inspector or in the editor.
    document_.setSelection(Selection{{id}, id, {}, {}});
    if (document_.editorClipID()) document_.setEditorClipID(std::nullopt);
    return id;
}

void Tracks::setTrackInput(const std::string& id, const TrackInput& input) {
    // A copy: the refresh replaces the state that a caller's reference may point into.
    const std::string trackID = id;
    const Track* track = document_.state().track(trackID);
    // An unknown track and a bus are both dropped here without a notice, before the engine is
    // asked.
    if (track == nullptr || track->kind == TrackKind::bus) return;
    if (track->input == input) return;
    // Built while `track` still points into the present state; after the commit that pointer must
    // not be used.
    const std::string label = inputLabel(track->input, input);
    if (!document_.commit(label, "ui",
                         [&](std::uint64_t base) {
                             return document_.engine().setTrackInput(trackID, input, base);
                         })) return;

    // Audio and notes are judged together: a track with its audio off but notes on still has
    // something to record and stays armed.
    if (document_.armedTrackIDs().contains(trackID) && input.audio == AudioInput::none && !input.notes) {
        auto armed = document_.armedTrackIDs();
        armed.erase(trackID);
        document_.setArmedTrackIDs(std::move(armed));
    }
    if (input.audio == AudioInput::interface && document_.armedTrackIDs().contains(trackID) && !document_.inputName()) {
        // Arming again asks for the input the track now records.
        auto armed = document_.armedTrackIDs();
        // toggleArm is a toggle, so the id has to leave the armed set first; otherwise the call
        // would disarm the track instead of arming it.
        armed.erase(trackID);
        document_.setArmedTrackIDs(std::move(armed));
        transport_.toggleArm(trackID);
    }
    // Comes last so that it sees the arming left by both steps above. A running recording keeps
    // the input open even when no armed track uses the interface.
    if (!transport_.hasArmedInterface() && !transport_.isRecording()) transport_.closeInput();
}

void Tracks::moveTrack(const std::string& trackID, std::int64_t index) {
    const auto current = document_.state().trackIndex(trackID);
    if (!current || index < 0 || index == std::int64_t(*current)) return;
    // Valid places run from 0 to the size less one: with four entries, 3 is the last place and 4
    // is ignored.
    if (index >= std::int64_t(document_.state().tracks.notes().size())) return;
    document_.commit(localized("Reorder Tracks"), "ui",
                    [&](std::uint64_t base) { return document_.engine().moveTrack(trackID, index, base); });
}

void Tracks::setOutput(const std::string& trackID, const std::optional<std::string>& busID) {
    const Track* track = document_.state().track(trackID);
    // Two empty optionals compare equal, so sending a track to the master when it already plays
    // there makes no step.
    if (track == nullptr || track->output == busID) return;
    const Track* bus = busID ? document_.state().track(*busID) : nullptr;
    const std::string destination = bus != nullptr ? bus->name : localized("Master");
    // Whether the route is allowed (no loops) is the engine's rule.
    document_.commit(localized("Output to “") + destination + localized("”"), "ui",
                    [&](std::uint64_t base) { return document_.engine().setOutput(trackID, busID, base); });
}

std::optional<std::string> Tracks::groupIntoBus(const std::vector<std::string>& trackIDs,
                                                const std::optional<std::string>& name) {
    std::vector<std::string> members;
    // Walking the project rather than the request gives project order and drops repeated and
    // unknown ids: in a project of A, B, C, the request C, A, C, X yields A, C.
    for (const auto& track : document_.state().tracks.notes())
        if (std::find(trackIDs.begin(), trackIDs.end(), track.id) != trackIDs.end()) members.push_back(track.id);
    if (members.empty()) return std::nullopt;
    const std::string id = newIdentifier("track");
    // Every bus counts, whatever its name: with two buses present the default is "Group 3".
    const std::string busName =
        name ? *name : localized("Group ") + std::to_string(document_.state().buses().size() + 1);
    const std::string label = localized("Group ") + std::to_string(members.size()) +
                              localized(members.size() == 1 ? " Track" : " Tracks") + localized(" into “") + busName +
                              localized("”");
    if (!document_.commit(label, "ui",
                         [&](std::uint64_t base) { return document_.engine().createBus(id, busName, members, base); }))
        return std::nullopt;
    // During a client edit the selection stays as it was, and the caller still gets the new id.
    if (document_.clientEdit() == nullptr) document_.selectOnlyTrack(id);
    return id;
}

std::optional<std::string> Tracks::duplicateTrack(const std::string& sourceID) {
    const std::string trackID = sourceID; // outlives the refreshes below
    const Track* found = document_.state().track(trackID);
    if (found == nullptr) return std::nullopt;
    const Track source = *found; // the plug-in steps below replace the state
    // The ids are gathered first because commitPluginState_ may replace the very list this loop
    // walks.
    std::vector<std::string> plugins;
    for (const auto& device : document_.state().processors.notes())
        if (device.trackID == trackID && device.plugin) plugins.push_back(device.id);
    // The copy carries what each plug-in holds now, not what it held when last committed.
    for (const auto& id : plugins) commitPluginState_(id);

    const std::string id = newIdentifier("track");
    if (!document_.commit(localized("Duplicate Track “") + source.name + localized("”"), "ui", [&](std::uint64_t base) {
            return document_.engine().duplicateTrack(trackID, id, source.name + localized(" Copy"), base);
        }))
        return std::nullopt;

    // Colours and lane heights are kept by track id apart from the track, so they are carried over
    // here by hand. A source without an entry leaves the copy without one too.
    auto colors = document_.trackColors();
    if (auto colour = colors.find(trackID); colour != colors.end())
        colors[id] = colour->second;
    else
        colors.erase(id);
    document_.setTrackColors(std::move(colors));
    auto heights = document_.arrangementViewport().trackHeights();
    if (auto height = heights.find(trackID); height != heights.end())
        heights[id] = height->second;
    else
        heights.erase(id);
    document_.arrangementViewport().setTrackHeights(std::move(heights));

    if (document_.clientEdit() == nullptr) document_.selectOnlyTrack(id);
    return id;
}

bool Tracks::removeTracks(const std::vector<std::string>& trackIDs) {
    if (trackIDs.empty()) return true;
    // The label counts the ids as given, without looking them up: a list of three reads "Delete 3
    // Tracks".
    const std::string label = trackIDs.size() == 1
                                  ? localized("Delete Track")
                                  : localized("Delete ") + std::to_string(trackIDs.size()) + localized(" Tracks");
    return document_.commit(label, "ui",
                           [&](std::uint64_t base) { return document_.engine().removeTracks(trackIDs, base); });
}

// Returns a copy, which stays usable after a later commit replaces the state but does not follow
// that change.
std::optional<Processor> Tracks::sampler(const std::string& trackID) const {
    for (const auto& device : document_.state().processors.notes())
        if (device.trackID == trackID && device.samplerPatch) return device;
    return std::nullopt;
}

} // namespace quorl::studio
