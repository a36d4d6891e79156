/*
 * Changes the track selection on a click, drops selected ids that the state no longer holds, and
 * turns tools and panels into raw texts and back. Reconciling handles tracks and clips by lookup,
 * then notes in three steps: those whose source still has the same list, those whose source's list
 * changed, and last those that must be sought in every source. The places found go back to the
 * caller, who passes them in again to make the next call cheap.
 */
#include "studio/model/project/Selection.h"

#include <algorithm>
#include <array>

#include "studio/model/text/Localized.h"
#include "studio/model/project/ProjectState.h"

namespace quorl::studio {

namespace {

// Gives the lowest id in the set's string order, which need not be the topmost track on screen.
std::optional<std::string> anySelected(const std::set<std::string>& ids) {
    if (ids.empty()) return std::nullopt;
    return *ids.begin();
}

// The position of a text is the enum value, so each table below must keep the order of its enum in
// the header: "mute" at index 2 becomes ArrangementTool::mute. The match is exact, and an unknown
// text gives none.
template <typename E, std::size_t N>
std::optional<E> fromRaw(const std::array<std::string_view, N>& texts, std::string_view text) noexcept {
    for (std::size_t i = 0; i < N; ++i)
        if (texts[i] == text) return static_cast<E>(i);
    return std::nullopt;
}

constexpr std::array<std::string_view, 3> arrangementTexts{"pointer", "split", "mute"};
constexpr std::array<std::string_view, 5> pianoTexts{"pointer", "pencil", "slide", "mute", "shape"};
constexpr std::array<std::string_view, 3> panelTexts{"mixer", "editor", "instrument"};

} // namespace

void Selection::selectTrack(const std::string& trackID, TrackSelectExtend extending, TrackSelectToggle toggling,
                            const std::vector<std::string>& order) {
    if (toggling == TrackSelectToggle::yes) {
        if (!trackIDs.erase(trackID)) trackIDs.insert(trackID);
        // Adding a track makes it primary. Removing one, even if it was not primary, hands the
        // role to the lowest id left, or to none when the selection is empty.
        primaryTrackID = trackIDs.contains(trackID) ? std::optional(trackID) : anySelected(trackIDs);
        return;
    }
    // The primary track stays put here, so further range clicks stretch from the same anchor. With
    // order A, B, C, D and primary C, a click on A selects A to C. If either id is not in `order`,
    // the click selects the one track instead.
    if (extending == TrackSelectExtend::yes && primaryTrackID) {
        const auto p = std::find(order.begin(), order.end(), *primaryTrackID);
        const auto q = std::find(order.begin(), order.end(), trackID);
        if (p != order.end() && q != order.end()) {
            trackIDs = std::set<std::string>(std::min(p, q), std::max(p, q) + 1);
            return;
        }
    }
    trackIDs = {trackID};
    primaryTrackID = trackID;
}

// Starts with no known homes, so each selected note is sought by walking the sources.
void Selection::reconcile(const ProjectState& state) {
    NoteHomes homes;
    reconcile(state, homes);
}

void Selection::reconcile(const ProjectState& state, NoteHomes& homes) {
    std::erase_if(trackIDs, [&](const std::string& id) { return state.track(id) == nullptr; });
    // Runs after the erase above, so the replacement is picked from tracks that still exist.
    if (primaryTrackID && state.track(*primaryTrackID) == nullptr) primaryTrackID = anySelected(trackIDs);
    // A lookup per selected id through the lists' id indexes, which copies of the state keep,
    // so the cost goes with the selection and not with the song's clips.
    std::erase_if(clipIDs, [&](const std::string& id) {
        return state.audioClip(id) == nullptr && state.midiClip(id) == nullptr;
    });
    if (noteIDs.empty()) {
        homes.of.clear();
        return;
    }
    // Built apart from `homes`, because `lookIn` holds views of the source ids stored there and
    // `elsewhere` views of the strings in `noteIDs`. Both must stay unchanged until the walks are
    // done.
    NoteHomes next;
    std::set<std::string> found;
    const auto keep = [&](const std::string& id, std::string_view source, const NoteList& notes) {
        found.insert(id);
        next.of.insert_or_assign(id, NoteHomes::Home{std::string(source), notes});
    };
    // Notes whose source holds the list they were found in are there still; those whose
    // source's notes changed are looked for there first.
    std::map<std::string_view, std::set<std::string_view>> lookIn;
    std::set<std::string_view> elsewhere;
    for (const std::string& id : noteIDs) {
        const auto home = homes.of.find(id);
        const MidiSource* source = home == homes.of.end() ? nullptr : state.midiSource(home->second.source);
        if (source == nullptr)
            elsewhere.insert(id);
        else if (source->notes.sharesStorageWith(home->second.notes))
            keep(id, home->second.source, home->second.notes);
        else
            lookIn[home->second.source].insert(id);
    }
    for (auto& [key, ids] : lookIn) {
        // Not null: an id enters `lookIn` only after its source was found in this same state.
        const MidiSource* source = state.midiSource(key);
        for (const MidiNote& note : source->notes.notes())
            if (ids.erase(note.id) > 0) keep(note.id, key, source->notes);
        // Ids still left were not in the source's changed list, so they join the search through
        // every source.
        elsewhere.insert(ids.begin(), ids.end());
    }
    // A note that left its source (or was never found) may be in any: every source is walked,
    // in order, until each such note is found.
    for (auto entry = state.midiSources.notes().begin(); !elsewhere.empty() && entry != state.midiSources.notes().end();
         ++entry)
        for (const MidiNote& note : entry->second.notes.notes())
            if (elsewhere.erase(note.id) > 0) keep(note.id, entry->first, entry->second.notes);
    homes = std::move(next);
    // `found` holds only ids taken from `noteIDs`, so equal sizes mean equal sets and there is
    // nothing to replace.
    if (found.size() != noteIDs.size()) noteIDs = std::move(found);
}

std::string_view rawValue(ArrangementTool tool) noexcept { return arrangementTexts[static_cast<std::size_t>(tool)]; }
std::optional<ArrangementTool> arrangementToolFromRaw(std::string_view text) noexcept {
    return fromRaw<ArrangementTool>(arrangementTexts, text);
}

std::string help(ArrangementTool tool) {
    switch (tool) {
    case ArrangementTool::pointer: return localized("Pointer: select, move, trim and repeat clips");
    case ArrangementTool::split: return localized("Split: click a clip to cut it there (on the grid unless ⌃)");
    case ArrangementTool::mute: return localized("Mute: click a clip, or drag across clips, to mute or unmute them");
    }
    return {};
}

std::string_view rawValue(PianoTool tool) noexcept { return pianoTexts[static_cast<std::size_t>(tool)]; }
std::optional<PianoTool> pianoToolFromRaw(std::string_view text) noexcept { return fromRaw<PianoTool>(pianoTexts, text); }

std::string_view rawValue(LowerPanel panel) noexcept { return panelTexts[static_cast<std::size_t>(panel)]; }
std::optional<LowerPanel> lowerPanelFromRaw(std::string_view text) noexcept {
    return fromRaw<LowerPanel>(panelTexts, text);
}

std::string title(LowerPanel panel) {
    switch (panel) {
    case LowerPanel::mixer: return localized("Mixer");
    case LowerPanel::editor: return localized("Editor");
    case LowerPanel::instrument: return localized("Instrument");
    }
    return {};
}

} // namespace quorl::studio
