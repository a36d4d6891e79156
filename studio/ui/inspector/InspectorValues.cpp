/*
 * Works out what the inspector shows: slider positions and drag values, device status lines, track
 * titles, and summaries of buses, samplers, tempo and clips. Nothing is stored here. The slider
 * functions form a round trip: sliderPosition places a value on the track, sliderDragPosition
 * moves that place by the pointer's travel, and sliderDragValue turns the result back into a
 * value. Longer texts are joined from smaller pieces, some of which bring their own separator.
 */
#include "studio/ui/inspector/InspectorValues.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "studio/model/catalog/PluginCatalog.h"
#include "studio/model/plugins/PluginHost.h"
#include "studio/model/devices/sampler/SamplerPatch.h"
#include "studio/model/text/Localized.h"

namespace quorl::studio {

namespace inspector_values {

double unitClamped(double position) noexcept {
    // Negated because comparisons with NaN are false: `position <= 0` would let one through.
    if (!(position > 0)) return 0; // below 0 or not a number
    return position > 1 ? 1 : position;
}

std::string plural(std::int64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

} // namespace inspector_values

// Also what keeps the division in sliderPosition away from zero and std::clamp within its rule
// that lower is not above upper.
bool SliderRange::takesDrag() const noexcept {
    return std::isfinite(lower) && std::isfinite(upper) && upper > lower;
}

double roundedToHundredths(double value) noexcept { return std::round(value * 100) / 100; }

// The range is tested first, so one that takes no drag gives 0 even with a custom mapping. Linear
// example: 6 in -12…12 is 18 / 24 = 0.75.
double sliderPosition(double value, SliderRange range, const PositionMapping& toPosition) {
    if (!range.takesDrag()) return 0;
    if (toPosition) return inspector_values::unitClamped(toPosition(value));
    const double clamped = std::clamp(value, range.lower, range.upper); // a NaN stays NaN, then 0
    return inspector_values::unitClamped((clamped - range.lower) / (range.upper - range.lower));
}

double sliderDragPosition(double start, double travel, double width, bool shift) noexcept {
    const double k = shift ? 0.2 : 1.0;
    // 11 is the thumb's side, so the divisor is the distance the thumb can travel. On a 111-point
    // track, 20 points from 0.5 lead to 0.7, or to 0.54 with Shift. The floor of 1 keeps the
    // divisor positive on very narrow tracks.
    return inspector_values::unitClamped(start + k * travel / std::max(width - 11, 1.0));
}

// Does not test the range; ParameterSlider::dragged does so before calling. A custom mapping's
// result is returned unrounded.
double sliderDragValue(double start, double travel, double width, bool shift, SliderRange range,
                       const PositionMapping& fromPosition) {
    const double position = sliderDragPosition(start, travel, width, shift);
    if (fromPosition) return fromPosition(position);
    return roundedToHundredths(range.lower + position * (range.upper - range.lower));
}

std::string formatWord(std::string_view identifier) {
    if (identifier.starts_with("vst3:")) return "VST3";
    if (identifier.starts_with("clap:")) return "CLAP";
    if (identifier.starts_with("stock:")) return PluginCatalog::brandName ? PluginCatalog::brandName() : "Quorl";
    return "Audio Unit";
}

// The label ends in its separator, so callers can put the format word straight after it; an effect
// adds nothing.
std::string roleLabel(const Processor& device, const std::vector<PluginComponent>& catalog) {
    switch (PluginCatalog::role(device.plugin.value_or(""), catalog)) {
    case PluginRole::instrument: return localized("Instrument · ");
    case PluginRole::noteEffect: return localized("Note effect · ");
    case PluginRole::effect: return {};
    }
    return {};
}

DeviceStatusLine statusLine(const Processor& device, const PluginHost& host, const std::vector<PluginComponent>& catalog) {
    if (host.missing.contains(device.id)) return {localized("Not installed · settings kept"), true};
    if (host.crashed.contains(device.id)) return {localized("Stopped working · the rest plays on"), true};
    if (host.instances.contains(device.id))
        return {roleLabel(device, catalog) + formatWord(device.plugin.value_or("")), false};
    return {localized("Loading…"), false};
}

// A bus is settled before its input is looked at. Notes without audio make an "Instrument track",
// notes with audio a plain "Track".
std::string sectionTitle(const Track& track) {
    if (track.kind == TrackKind::bus) return localized("Bus");
    if (!track.input.notes) return localized("Audio track");
    return localized(track.input.audio == AudioInput::none ? "Instrument track" : "Track");
}

std::string busFeedText(const ProjectState& state, const Track& bus) {
    // A send feeds the bus as surely as an output does: the text that suggests adding a send
    // never stands beside one.
    std::set<std::string> sending;
    for (const Send& send : state.sends.notes())
        if (send.busID == bus.id) sending.insert(send.trackID);
    std::string names;
    // Walking the tracks rather than the sends gives the names in project order.
    for (const Track& t : state.tracks.notes()) {
        if (t.output != bus.id && !sending.contains(t.id)) continue;
        if (!names.empty()) names += ", ";
        names += t.name;
    }
    if (names.empty()) return localized("Nothing goes to this bus yet: set a track's output to it, or add a send.");
    return localized("From ") + names;
}

int averageVelocity(const std::vector<MidiNote>& notes) {
    if (notes.empty()) return 0;
    std::int64_t sum = 0;
    for (const MidiNote& note : notes) sum += note.velocity;
    // Velocities 100 and 101 give 201 / 2 = 100.
    return static_cast<int>(sum / static_cast<std::int64_t>(notes.size()));
}

std::string extraOutputsText(std::int64_t pairs, std::int64_t inMixer) {
    return inspector_values::plural(pairs, localized("extra output"), localized("extra outputs")) + " · " +
           std::to_string(inMixer) + localized(" in the mixer");
}

std::int64_t outputsInMixer(const ProjectState& state, const std::string& processorID) {
    return std::count_if(state.tracks.notes().begin(), state.tracks.notes().end(), [&](const Track& t) {
        // Counts tracks, not distinct pairs: two tracks on the same pair count as two.
        return t.source && t.source->processorID == processorID;
    });
}

std::string samplerSummary(const SamplerPatch& patch) {
    const char* mode = "poly";
    if (patch.mode == SamplerPatch::PlayMode::mono) mode = "mono";
    if (patch.mode == SamplerPatch::PlayMode::legato) mode = "legato";
    return inspector_values::plural(static_cast<std::int64_t>(patch.zones.size()), localized("zone"),
                                    localized("zones")) +
           " · " + mode;
}

std::string tempoText(double bpm) {
    char buffer[64];
    // 120 is written "120" and 120.5 "120.5", but 119.96 is not whole and becomes "120.0".
    const bool whole = std::isfinite(bpm) && bpm == std::trunc(bpm);
    const auto result = whole ? std::to_chars(buffer, buffer + sizeof buffer, bpm, std::chars_format::fixed, 0)
                              : std::to_chars(buffer, buffer + sizeof buffer, bpm, std::chars_format::fixed, 1);
    // to_chars writes no terminating zero, so the end comes from result.ptr.
    return std::string(buffer, result.ptr);
}

std::int64_t clipStartTicks(const Clip& clip, const MusicalClock& clock) {
    if (const AudioClip* audio = clip.audio()) return clock.ticksForSamples(audio->start);
    // A clip that is not audio must hold MIDI.
    const MidiClip& midi = *clip.midi();
    // The trip through samples puts a MIDI start on the same sample grid as an audio start.
    return clock.ticksForSamples(clock.samplesForTicks(midi.startTicks));
}

std::int64_t midiClipLengthTicks(const MidiClip& clip, const MusicalClock& clock) {
    const std::int64_t s = clock.samplesForTicks(clip.startTicks);
    const std::int64_t e = clock.samplesForTicks(clip.startTicks + clip.lengthTicks);
    // The span in samples is converted as if it began at sample 0, so where ticks last differently
    // along the song the result can differ from lengthTicks.
    return clock.ticksForSamples(e - s);
}

std::string midiClipHeader(const MidiClip& clip, const ProjectState& state) {
    const MidiSource* source = state.midiSource(clip.sourceID);
    // Counts the whole source, whatever part of it the clip covers.
    const auto count = source != nullptr ? static_cast<std::int64_t>(source->notes.notes().size()) : 0;
    return inspector_values::plural(count, localized("note"), localized("notes"));
}

} // namespace quorl::studio
