#pragma once

// The studio window's arithmetic and texts, free of widgets so they are tested as tables.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "studio/model/project/History.h"
#include "studio/model/project/ProjectState.h"
#include "studio/model/project/Selection.h"

namespace quorl::studio {

// ---------------------------------------------------------------- pane widths
struct PaneInputs {
    bool showsLibrary = true;
    bool showsInspector = true;
    double storedLibrary = 228;
    double storedInspector = 264;
    std::optional<double> liveLibrary;   // the width while the library's edge is dragged
    std::optional<double> liveInspector; // the same for the inspector
};
struct PanelWidths {
    double library = 0;
    double inspector = 0;
    friend bool operator==(const PanelWidths&, const PanelWidths&) = default;
};
// The widest the side panes may be in `total` points: the centre keeps 554 points while the
// library gives way down to 180, then the inspector down to 230. A hidden pane gets 0; a pane
// already below its floor is never cut.
PanelWidths panelWidths(double total, const PaneInputs& in);
inline constexpr double centreKeeps = 554, libraryFloor = 180, inspectorFloor = 230;

// ---------------------------------------------------------------- lower dock
inline constexpr double dockFloor = 160;
// The tallest the dock may be in a column `available` points high: at least 160, else leaving
// the arrangement 240 points and 40 % of the column.
double dockLimit(double available);
// The dock's height for a requested height.
double dockHeight(double requested, double available);
// A split-handle drag: the base height less the downward distance, clamped as the dock is.
double draggedDockHeight(double base, double distance, double available);

// ---------------------------------------------------------------- status bar
enum class StatusDetail { full, compact, minimal };
inline constexpr StatusDetail allStatusDetails[] = {StatusDetail::full, StatusDetail::compact, StatusDetail::minimal};
// The first level whose width fits; the last level when none does.
StatusDetail chooseDetail(const std::vector<double>& widthsInOrder, double available);

std::string selectionSummary(EditingFocus focus, const Selection& selection, const std::optional<Track>& primary,
                             std::size_t trackCount);

struct Hint {
    std::string keys, action;
    friend bool operator==(const Hint&, const Hint&) = default;
};
std::vector<Hint> statusHints(EditingFocus focus, bool draggingNotes);
// A hint's keys as this system shows them: Command is Ctrl, Option Alt, Control Meta.
std::string keyLabel(const std::string& keys);

std::string audioText(bool available, StatusDetail detail); // empty at minimal
std::string audioExplanation(bool available);
std::string inputExplanation(const std::string& inputName, bool recording);

// ---------------------------------------------------------------- DSP readout
enum class DSPLevel { normal, warning, overload };
// `secondsSinceOverload`: none when no dropout was seen since the readout appeared.
DSPLevel dspLevel(double average, double peak, std::optional<double> secondsSinceOverload);
// f × 100 to the nearest whole number, halves away from zero.
long long percent(double fraction);
std::string dspText(double average);
// Empty when there is no delay compensation.
std::string pdcText(std::int64_t latencyFrames);
double dspBarWidth(double average);
std::string dspExplanation(double average, double peak, std::uint64_t overloads);

struct TrackLoad {
    Track track;
    double load = 0;
};
// The measured tracks by load, largest first, ties in project order, at most `limit`.
std::vector<TrackLoad> trackLoadRows(std::vector<TrackLoad> measured, std::size_t limit = 12);
double trackLoadBarWidth(double load);
bool trackLoadHigh(double load); // drawn in the warning colour
std::string trackLoadText(double load);
std::string renderThreadsText(std::uint32_t threads);

// ---------------------------------------------------------------- connections
std::string connectionsLabel(bool running, std::size_t clients);
enum class ClientAccess { none, read, control };
std::string accessText(ClientAccess access);
std::string clientDetail(ClientAccess access, std::int64_t requests);

// ---------------------------------------------------------------- notices
inline constexpr double noticeLineWidth = 520;
// Whether Undo shows on a notice.
bool noticeOffersUndo(const Notice& notice, std::uint64_t revision, bool canUndo);
// The folder the file manager opens to reveal a file: the file's own folder.
std::string revealFolder(const std::string& file);

// ---------------------------------------------------------------- window chrome
// The window title with Qt's "[*]" placeholder for the edited mark.
std::string windowTitle(const std::string& displayName);

} // namespace quorl::studio
