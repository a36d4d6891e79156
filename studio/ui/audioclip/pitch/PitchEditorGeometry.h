#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The pitch editor's canvas and panel as plain numbers and texts: the mapping between points,
// timeline samples and pitches, the fit, note bars, the quantised drag and the panel's derived
// texts. No widgets.
namespace quorl::studio::pitchcanvas {

inline constexpr double rulerHeight = 22.0;
inline constexpr double keyColumnWidth = 40.0;
inline constexpr double curveLeft = 36.0;

struct View {
    double pixelsPerSample = 0.01;
    double originSample = 0.0;
    double rowHeight = 14.0;
    double topNote = 72.0; // the pitch at y = 22

    double x(double sample) const noexcept { return (sample - originSample) * pixelsPerSample; }
    double sample(double x) const noexcept { return originSample + x / pixelsPerSample; }
    double y(double pitch) const noexcept { return rulerHeight + (topNote - pitch) * rowHeight; }
    // The top of the row of whole pitch i.
    double rowTop(int pitch) const noexcept { return rulerHeight + rowHeight * (topNote - (pitch + 0.5)); }
    friend bool operator==(const View&, const View&) = default;
};

// The zoom, scroll and rows that show the clip (at least 4800 samples) with 3 % margins right
// of the key column, and the shown pitches 4 semitones beyond the highest and lowest (51 ... 71
// without notes), rows 8 ... 26 points; none for a view up to 80 wide or 62 tall.
std::optional<View> fit(std::int64_t start, std::int64_t length, const std::vector<double>& pitches, double width,
                        double height) noexcept;

// The bar of a note from x0 to x1 (at least 3 points wide) at a pitch.
struct Bar {
    double x = 0, y = 0, width = 0, height = 0;
};
Bar bar(const View& view, double x0, double x1, double pitch) noexcept;
// Whether a point lies in a bar grown by 1 point left and right and 2 up and down.
bool hits(const Bar& bar, double x, double y) noexcept;
bool intersects(const Bar& bar, double x, double y, double width, double height) noexcept;

// The semitones a move drag gives: free with Alt, else so that the grabbed note lands on a whole
// semitone.
double dragShift(double basePitch, double rawRows, bool free) noexcept;

// The whole pitches visible between two y positions.
std::pair<int, int> visiblePitches(const View& view, double top, double bottom) noexcept;

// ---------------------------------------------------------------- the panel's texts
// "all notes", "the note" or "the selected notes", by the size of the selection itself.
std::string subject(std::size_t selected);
std::string correctHelp(std::size_t selected);
std::string straightenHelp(std::size_t selected);
std::string vibratoHelp(std::size_t selected);
std::string glideHelp(std::size_t selected);
std::string resetHelp(std::size_t selected);
std::string percentText(double value);      // "40%"
std::string millisecondsText(double value); // "35 ms"
// A transition in frames as the milliseconds the Glide field shows.
double glideMilliseconds(std::int64_t transition) noexcept;

} // namespace quorl::studio::pitchcanvas
