#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::studio {

struct ProjectState;
struct NoteHomes;

// How a click on a track header changes the track selection.
enum class TrackSelectExtend { no, yes };  // shift: select the range from the primary track
enum class TrackSelectToggle { no, yes };  // command: add or remove the one track (wins over extending)

// What the user has selected: tracks with one primary track, clips and notes.
struct Selection {
    std::set<std::string> trackIDs;
    std::optional<std::string> primaryTrackID;
    std::set<std::string> clipIDs;
    std::set<std::string> noteIDs;

    // `order` is every track id in display order. Leaves clips and notes alone.
    void selectTrack(const std::string& trackID, TrackSelectExtend extending, TrackSelectToggle toggling,
                     const std::vector<std::string>& order);
    // Drops every id the state no longer holds (placed clips only, not takes).
    void reconcile(const ProjectState& state);
    // The same, looking for each selected note first where `homes` says it was found last,
    // so that a song's other notes are walked only for a note that left its source; `homes`
    // then tells where the notes kept are.
    void reconcile(const ProjectState& state, NoteHomes& homes);

    friend bool operator==(const Selection&, const Selection&) = default;
};

enum class EditingFocus { arrangement, pianoRoll, mixer };

enum class ArrangementTool { pointer, split, mute };
inline constexpr ArrangementTool allArrangementTools[] = {ArrangementTool::pointer, ArrangementTool::split,
                                                          ArrangementTool::mute};
std::string_view rawValue(ArrangementTool tool) noexcept;
std::optional<ArrangementTool> arrangementToolFromRaw(std::string_view text) noexcept;
std::string help(ArrangementTool tool);

enum class PianoTool { pointer, pencil, slide, mute, shape };
inline constexpr PianoTool allPianoTools[] = {PianoTool::pointer, PianoTool::pencil, PianoTool::slide,
                                              PianoTool::mute, PianoTool::shape};
std::string_view rawValue(PianoTool tool) noexcept;
std::optional<PianoTool> pianoToolFromRaw(std::string_view text) noexcept;

enum class LowerPanel { mixer, editor, instrument };
inline constexpr LowerPanel allLowerPanels[] = {LowerPanel::mixer, LowerPanel::editor, LowerPanel::instrument};
std::string_view rawValue(LowerPanel panel) noexcept;
std::optional<LowerPanel> lowerPanelFromRaw(std::string_view text) noexcept;
std::string title(LowerPanel panel);

} // namespace quorl::studio
