#pragma once

// The inspector's arithmetic and texts as plain functions of values, so they are checked
// without widgets.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "studio/model/project/ProjectState.h"

namespace quorl::studio {

class PluginHost;
struct SamplerPatch;
struct PluginComponent;

// The bounds of a slider's linear mapping. Plug-in parameter lists can hand over a range whose
// upper bound is not above its lower one; such a range draws at 0 and takes no drag.
struct SliderRange {
    double lower = 0;
    double upper = 1;
    bool takesDrag() const noexcept;
    friend bool operator==(const SliderRange&, const SliderRange&) = default;
};

using PositionMapping = std::function<double(double)>;

// Rounds to hundredths, halves away from zero.
double roundedToHundredths(double value) noexcept;

// Where a value sits on the track from 0 to 1: through `toPosition` when given, else linearly
// over `range` after clamping into it; any result outside 0…1 is clamped and one that is not a
// number is 0.
double sliderPosition(double value, SliderRange range, const PositionMapping& toPosition);

// The position after a horizontal travel of `travel` points since the press, from the position
// `start` the drag began at, on a track area `width` points wide (a fifth of the speed with
// Shift); clamped to 0…1, not a number becoming 0.
double sliderDragPosition(double start, double travel, double width, bool shift) noexcept;
// The value at that position: `fromPosition` when given, else the linear value rounded to
// hundredths.
double sliderDragValue(double start, double travel, double width, bool shift, SliderRange range,
                       const PositionMapping& fromPosition);

// A device's status line and whether it warns (amber) rather than informs.
struct DeviceStatusLine {
    std::string text;
    bool warns = false;
    friend bool operator==(const DeviceStatusLine&, const DeviceStatusLine&) = default;
};
// "VST3", "CLAP", "Quorl" for a built-in device, else "Audio Unit", from the identifier's start.
std::string formatWord(std::string_view identifier);
// "Instrument · ", "Note effect · " or nothing, by the identifier's role in `catalog`.
std::string roleLabel(const Processor& device, const std::vector<PluginComponent>& catalog);
// Missing before stopped before loaded; anything else is still loading.
DeviceStatusLine statusLine(const Processor& device, const PluginHost& host, const std::vector<PluginComponent>& catalog);

// The title of a track's first inspector section, from its kind and input alone.
std::string sectionTitle(const Track& track);

// What feeds a bus through outputs, in project order: "From A, B", or the hint for none.
std::string busFeedText(const ProjectState& state, const Track& bus);

// The sum of the velocities over their number, truncated; 0 for no notes.
int averageVelocity(const std::vector<MidiNote>& notes);

// "N extra output(s) · M in the mixer".
std::string extraOutputsText(std::int64_t pairs, std::int64_t inMixer);
// How many tracks and buses take one of the device's output pairs as their source.
std::int64_t outputsInMixer(const ProjectState& state, const std::string& processorID);
// "N zone(s) · poly|mono|legato".
std::string samplerSummary(const SamplerPatch& patch);

// One tempo as written in the inspector: the whole number, else one decimal.
std::string tempoText(double bpm);

// A clip's start in ticks, taken through sample frames, and a MIDI clip's length in ticks from
// its two converted ends, counted from the start of the song.
std::int64_t clipStartTicks(const Clip& clip, const MusicalClock& clock);
std::int64_t midiClipLengthTicks(const MidiClip& clip, const MusicalClock& clock);
// "N note(s)" of a MIDI clip's source; 0 notes when the source is missing.
std::string midiClipHeader(const MidiClip& clip, const ProjectState& state);

} // namespace quorl::studio
