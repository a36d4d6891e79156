#include "studio/model/project/Selection.h"

#include <algorithm>
#include <array>

#include "studio/model/text/Localized.h"
#include "studio/model/project/ProjectState.h"

namespace quorl::studio {

namespace {

std::optional<std::string> anySelected(const std::set<std::string>& ids) {
    if (ids.empty()) return std::nullopt;
    return *ids.begin();
}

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
        primaryTrackID = trackIDs.contains(trackID) ? std::optional(trackID) : anySelected(trackIDs);
        return;
    }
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

void Selection::reconcile(const ProjectState& state) {
    std::erase_if(trackIDs, [&](const std::string& id) { return state.track(id) == nullptr; });
    if (primaryTrackID && state.track(*primaryTrackID) == nullptr) primaryTrackID = anySelected(trackIDs);
    if (!clipIDs.empty()) {
        std::set<std::string> kept;
        for (const Clip& clip : state.clipsAmong(clipIDs)) kept.insert(clip.id());
        clipIDs = std::move(kept);
    }
    if (!noteIDs.empty()) {
        std::set<std::string> found;
        for (const auto& [key, source] : state.midiSources.notes()) {
            for (const MidiNote& note : source.notes.notes())
                if (noteIDs.contains(note.id)) found.insert(note.id);
            if (found.size() == noteIDs.size()) return;
        }
        noteIDs = std::move(found);
    }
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
