/*
 * Computes the studio window's pane and dock sizes, picks how much the status bar shows and words
 * the texts drawn there. The functions keep no state between calls: a result depends on the
 * arguments alone. Sizes are clamped in steps whose order decides which pane gives way first.
 * Loads arrive as fractions and become percentages, warning levels and bar widths that are full at
 * 1.0.
 */
#include "studio/ui/shell/WindowRules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace quorl::studio {

// A live width, set during a drag, wins over the stored one. With the default widths and a total
// of 1000 the overflow is 228 + 264 + 554 - 1000 = 46, so the library alone shrinks, to 182. At
// 900 the overflow is 146: the library loses 48 and stops at 180, the inspector loses 34 and stops
// at 230, and the centre is left 490.
PanelWidths panelWidths(double total, const PaneInputs& in) {
    PanelWidths w;
    w.library = in.showsLibrary ? in.liveLibrary.value_or(in.storedLibrary) : 0;
    w.inspector = in.showsInspector ? in.liveInspector.value_or(in.storedInspector) : 0;
    double overflow = w.library + w.inspector + centreKeeps - total;
    if (overflow > 0 && in.showsLibrary) {
        const double cut = std::min(w.library - libraryFloor, overflow);
        // A pane already under its floor gives a negative cut, which would widen it.
        if (cut >= 0) {
            w.library -= cut;
            overflow -= cut;
        }
    }
    if (overflow > 0 && in.showsInspector) {
        const double cut = std::min(w.inspector - inspectorFloor, overflow);
        if (cut >= 0) w.inspector -= cut;
    }
    return w;
}

// The two bounds meet at 600 points: 500 gives 260 from the fixed 240, 1000 gives 600 from the 60
// %. Below 400 the floor of 160 wins.
double dockLimit(double available) { return std::max(dockFloor, std::min(available - 240, 0.6 * available)); }

double dockHeight(double requested, double available) {
    return std::min(dockLimit(available), std::max(requested, dockFloor));
}

double draggedDockHeight(double base, double distance, double available) {
    return std::min(dockLimit(available), std::max(base - distance, dockFloor));
}

StatusDetail chooseDetail(const std::vector<double>& widths, double available) {
    // The bound of 3 is the length of allStatusDetails, so extra widths are ignored. Widths of
    // 500, 300 and 100 in 320 points give compact.
    for (std::size_t i = 0; i < widths.size() && i < 3; ++i)
        if (widths[i] <= available) return allStatusDetails[i];
    return StatusDetail::minimal;
}

namespace {

std::string counted(std::size_t n, const char* one, const char* many) {
    if (n == 1) return one;
    return std::to_string(n) + many;
}

} // namespace

std::string selectionSummary(EditingFocus focus, const Selection& selection, const std::optional<Track>& primary,
                             std::size_t trackCount) {
    // Selected notes count only while the piano roll has the focus; elsewhere the summary falls
    // through to clips, then the primary track, then the track count.
    if (focus == EditingFocus::pianoRoll && !selection.noteIDs.empty())
        return counted(selection.noteIDs.size(), "1 note selected", " notes selected");
    if (!selection.clipIDs.empty()) return counted(selection.clipIDs.size(), "1 clip selected", " clips selected");
    if (primary) return primary->name;
    return std::to_string(trackCount) + " tracks";
}

std::vector<Hint> statusHints(EditingFocus focus, bool draggingNotes) {
    switch (focus) {
    case EditingFocus::arrangement:
        return {{"\u2325-drag", "copies"}, {"\u2318T", "splits"}, {"\u2318-scroll", "zooms"},
                {"Drag the ruler's top", "to loop"}};
    case EditingFocus::pianoRoll:
        if (draggingNotes)
            return {{"\u2303", "free in time"}, {"\u2318", "cents"}, {"\u21E7", "one direction"}, {"\u2325", "copies"}};
        return {{"Double-click", "adds a note"}, {"\u2325-drag", "copies"}, {"\u2191 \u2193", "transpose"},
                {"Q", "quantizes"}};
    case EditingFocus::mixer: return {{"Drag", "faders and knobs"}, {"Double-click", "resets"}};
    }
    return {};
}

std::string keyLabel(const std::string& keys) {
    // Whole glyph texts first, so "⌘T" becomes "Ctrl+T" and a lone "⌘" "Ctrl".
    static const std::pair<const char*, const char*> whole[] = {
        {"\u2318T", "Ctrl+T"}, {"\u2318", "Ctrl"}, {"\u2325", "Alt"}, {"\u2303", "Meta"}, {"\u21E7", "Shift"}};
    for (const auto& [from, to] : whole)
        if (keys == from) return to;
    static const std::pair<const char*, const char*> prefixes[] = {
        {"\u2318", "Ctrl"}, {"\u2325", "Alt"}, {"\u2303", "Meta"}, {"\u21E7", "Shift"}};
    for (const auto& [from, to] : prefixes) {
        const std::string f = from;
        // f.size() is the glyph's length in bytes, so the rest stays whole: "⌘-scroll" becomes
        // "Ctrl-scroll". Only the leading glyph is replaced, and "Q" matches nothing and passes
        // unchanged.
        if (keys.rfind(f, 0) == 0) return to + keys.substr(f.size());
    }
    return keys;
}

std::string audioText(bool available, StatusDetail detail) {
    if (detail == StatusDetail::minimal) return {};
    if (!available) return "Audio unavailable";
    return detail == StatusDetail::full ? "Audio on \u00B7 48 kHz" : "48 kHz";
}

std::string audioExplanation(bool available) {
    return available ? "Audio is running. The project plays at 48 kHz; the output device's own rate is converted to."
                     : "No audio output: check the output device in Settings \u203A Audio.";
}

std::string inputExplanation(const std::string& inputName, bool recording) {
    return "Recording input: " + inputName + (recording ? " (recording)" : "");
}

DSPLevel dspLevel(double average, double peak, std::optional<double> sinceOverload) {
    // Overload is tested first, so a dropout 2 seconds ago holds this level even at a low load;
    // from 3 seconds on the load decides again. A peak of 0.8 with a low average is a warning.
    if (peak >= 0.9 || (sinceOverload && *sinceOverload < 3.0)) return DSPLevel::overload;
    if (average >= 0.6 || peak >= 0.75) return DSPLevel::warning;
    return DSPLevel::normal;
}

long long percent(double fraction) {
    const double v = fraction * 100;
    // Converting NaN or an infinity to an integer is undefined, so both read as 0.
    if (!std::isfinite(v)) return 0;
    return static_cast<long long>(std::round(v)); // std::round takes halves away from zero
}

std::string dspText(double average) { return "DSP " + std::to_string(percent(average)) + "%"; }

namespace {

// One decimal, never the process locale.
std::string oneDecimal(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    return std::string(buffer, result.ptr);
}

} // namespace

std::string pdcText(std::int64_t latencyFrames) {
    if (latencyFrames < 1) return {};
    // Frames are counted at 48 kHz: 64 frames last 1.33 ms and read "PDC 1.3 ms".
    return "PDC " + oneDecimal(static_cast<double>(latencyFrames) / 48000.0 * 1000.0) + " ms";
}

// The smallest width equals 0.04 × 34, so the bar does not jump at the threshold; from a load of
// 1.0 on it stays at 34.
double dspBarWidth(double average) { return average < 0.04 ? 1.36 : std::min(average, 1.0) * 34.0; }

std::string dspExplanation(double average, double peak, std::uint64_t overloads) {
    return "Audio load: " + std::to_string(percent(average)) + "% average, " + std::to_string(percent(peak)) +
           "% peak of each block's time. Dropouts since start: " + std::to_string(overloads) +
           ". PDC: plug-in delay compensation keeping every track and the click in time. Click for each track's "
           "share.";
}

std::vector<TrackLoad> trackLoadRows(std::vector<TrackLoad> measured, std::size_t limit) {
    // The vector is taken by value, so the caller's order is untouched. Ties keep the order they
    // came in, which must therefore be project order.
    std::stable_sort(measured.begin(), measured.end(),
                     [](const TrackLoad& a, const TrackLoad& b) { return a.load > b.load; });
    if (measured.size() > limit) measured.resize(limit);
    return measured;
}

double trackLoadBarWidth(double load) { return load < 0.02 ? 1.2 : std::min(load, 1.0) * 60.0; }

bool trackLoadHigh(double load) { return load >= 0.3; }

std::string trackLoadText(double load) { return oneDecimal(load * 100) + "%"; }

std::string renderThreadsText(std::uint32_t threads) {
    return "Rendering on " + std::to_string(threads) + " thread" + (threads == 1 ? "" : "s");
}

std::string connectionsLabel(bool running, std::size_t clients) {
    if (!running) return "API off";
    if (clients == 0) return "API";
    return "API \u00B7 " + std::to_string(clients);
}

std::string accessText(ClientAccess access) {
    switch (access) {
    case ClientAccess::none: return "Not identified";
    case ClientAccess::read: return "Read only";
    case ClientAccess::control: return "Can change the project";
    }
    return {};
}

std::string clientDetail(ClientAccess access, std::int64_t requests) {
    return accessText(access) + " \u00B7 " + std::to_string(requests) + " requests";
}

bool noticeOffersUndo(const Notice& notice, std::uint64_t revision, bool canUndo) {
    // A notice with undo revision 7 offers Undo only while the current revision is 7, so the offer
    // goes once the revision moves on.
    return notice.undoRevision && *notice.undoRevision == revision && canUndo;
}

std::string revealFolder(const std::string& file) {
    std::filesystem::path p(file);
    return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

// Qt shows the placeholder as a mark while windowModified is set and leaves it out otherwise, so
// the title text need not change with the edited state.
std::string windowTitle(const std::string& displayName) { return displayName + "[*]"; }

} // namespace quorl::studio
