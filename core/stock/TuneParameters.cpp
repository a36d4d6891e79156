// Tune's parameter table, factory presets, construction, latency report and reset.

#include <algorithm>
#include <string>

#include "core/stock/ParameterRow.h"
#include "core/stock/Tune.h"
#include "core/stock/dsp/PitchTracker.h"

namespace quorl::stock {
namespace tuneparameters {

using Scale = Parameter::Scale;

// The braces pick the vector's iterator-range constructor, which builds each string explicitly; a
// string_view does not convert to std::string on its own.
std::vector<std::string> names(std::span<const std::string_view> list) {
    return {list.begin(), list.end()};
}

// The twelve note rows must stay together and in ascending order, because the note choice reads
// them as kNote0 plus a pitch class. The ids are also what the presets name, so renaming one means
// changing the presets too.
std::vector<Parameter> table() {
    std::vector<Parameter> rows{
        parameterRow("key", "Key", "", "Scale", 0, 11, 0, Scale::Steps, names(TuneScales::keys)),
        parameterRow("scale", "Scale", "", "Scale", 0, 12, 0, Scale::Steps, names(TuneScales::scales)),
        parameterRow("target", "Target", "", "Scale", 0, 1, 0, Scale::Steps, {"Scale", "MIDI Notes"}),
        parameterRow("amount", "Correction", "%", "Correction", 0, 100, 100),
        parameterRow("speed", "Retune Speed", "ms", "Correction", 0, 400, 30),
        parameterRow("humanize", "Humanize", "%", "Correction", 0, 100, 30),
        parameterRow("flex", "Flex (Keep Vibrato)", "%", "Correction", 0, 100, 50),
        parameterRow("transpose", "Transpose", "st", "Pitch", -12, 12, 0, Scale::Steps),
        parameterRow("fine", "Fine", "ct", "Pitch", -100, 100, 0),
        parameterRow("formant", "Formant", "st", "Pitch", -12, 12, 0),
        parameterRow("vibratorate", "Vibrato Rate", "Hz", "Vibrato", 2, 9, 5.5),
        parameterRow("vibratodepth", "Vibrato Depth", "ct", "Vibrato", 0, 100, 0),
        parameterRow("vibratodelay", "Vibrato Delay", "ms", "Vibrato", 0, 2000, 300),
        parameterRow("lowest", "Lowest Note", "Hz", "Detection", 62.5, 400, 75, Scale::Logarithmic),
        parameterRow("highest", "Highest Note", "Hz", "Detection", 300, 1600, 1100, Scale::Logarithmic),
        parameterRow("mix", "Mix", "%", "Output", 0, 100, 100),
    };
    // A note switch can only take a note away from the scale, as targetFor() requires both. With
    // all twelve on, the scale alone decides; with none left, the pitch is its own target.
    for (std::size_t pitchClass = 0; pitchClass < 12; ++pitchClass)
        rows.push_back(parameterRow("note" + std::to_string(pitchClass), std::string(TuneScales::keys[pitchClass]), "",
                                    "Notes", 0, 1, 1, Scale::Steps, {"Off", "On"}));
    // Only the Natural correction reads this row. At 0 the narrowing is skipped; at 50 the window
    // is w = (50 − 21)/100 = 0.29 semitones, with full correction up to 0.174 and none beyond
    // 0.29.
    rows.push_back(parameterRow(Tune::kLeewayKey, "Leeway", "%", "Correction", 0, 100, 0));
    rows.push_back(parameterRow("latency", "Latency", "", "Detection", 0, 1, 0, Scale::Steps, {"Studio", "Live"}));
    rows.push_back(parameterRow("style", "Style", "", "Correction", 0, 1, 0, Scale::Steps, {"Natural", "Snap"}));
    return rows;
}

// The engine's tracker behind Tune's seam.
class EngineTracker final : public Tune::Tracker {
public:
    void setRange(double lowest, double highest) noexcept override { tracker_.setRange(lowest, highest); }
    // A true result makes process() run one correction step, which counts as 256/48000 s, about
    // 5.33 ms. Glides and time limits would run at the wrong speed if results came at another
    // interval.
    bool push(float sample) noexcept override { return tracker_.push(sample); }
    void reset() noexcept override { tracker_.reset(); }
    // The tracker's position becomes the reading's frame, which dates the shift entry made from
    // it.
    Tune::Reading reading() const noexcept override {
        return {tracker_.voiced, tracker_.period, tracker_.pitch, tracker_.position};
    }

private:
    dsp::PitchTracker tracker_;
};

} // namespace tuneparameters

Tune::Tune() : Tune(std::make_unique<tuneparameters::EngineTracker>()) {}

// Takes ownership of the tracker, which must not be null: process() and reset() call it without a
// test. The trailing parentheses zero the buffers, so the delayed dry signal starts as silence,
// and process() needs no allocation for them.
Tune::Tune(std::unique_ptr<Tracker> tracker)
    : Device(tuneparameters::table()),
      tracker_(std::move(tracker)),
      monoRing_(new float[kRing]()),
      leftRing_(new float[kRing]()),
      rightRing_(new float[kRing]()),
      lowRing_(new float[kRing]()),
      leftSum_(new float[kRing]()),
      rightSum_(new float[kRing]()),
      weightSum_(new float[kRing]()),
      searchScratch_(new double[kSearchScratch]()) {
    // 16 rows in the list, 12 notes and 3 appended rows make 31; a new row changes the table, the
    // constant and this number together.
    static_assert(kParameterCount == 31);
}

Tune::~Tune() = default;

// Follows the parameter at once, while process() keeps playing at activeLatency_ until its
// 240-frame fade out has ended.
std::uint32_t Tune::latencyFrames() const noexcept {
    return value(kLatency) >= 0.5 ? kLiveLatency : kStudioLatency;
}

// Both targetFor() and inAKey() ask here, so they agree on the scale's notes.
TuneScales::Mask Tune::scaleNotes(int key, int scale) noexcept { return TuneScales::notes(key, scale); }

// Old ring contents may stay in the small pitch arrays, since their zeroed counts keep them from
// being read.
void Tune::reset() {
    for (float* ring : {monoRing_.get(), leftRing_.get(), rightRing_.get(), lowRing_.get(), leftSum_.get(),
                        rightSum_.get(), weightSum_.get()})
        std::fill(ring, ring + kRing, 0.0f);
    low_ = 0.0f;
    // At zero, the next process() takes mix and latency directly, without a glide or a switch
    // fade.
    inputCount_ = 0;
    marksCount_ = 0;
    currentMark_ = 0;
    nextGrainTime_ = 0.0;
    // A kept entry could match the restarted counters and hold back the first grains.
    pending_.valid = false;
    outputGain_ = 1.0f;
    switchPending_ = false;
    tracker_->reset();

    voiced_ = false;
    recentCount_ = 0;
    centerPitch_ = noteTime_ = spread_ = departTime_ = 0.0;
    departing_ = false;
    // −1 means no target, so no earlier note is held on to.
    target_ = -1.0;
    correction_ = 0.0;
    // Entry frames must rise, so a kept entry at frame 96000 would push the next one to 96001
    // although input counts from 0 again.
    shiftCount_ = 0;
    snapActive_ = false;
    glide_ = glideFrom_ = glideTime_ = lastPitch_ = octaveTime_ = 0.0;
    median3Count_ = historyCount_ = 0;
    // This offset outlives single notes in Snap, so it has to be cleared apart from the note
    // state.
    keyOffset_ = 0.0;
    awayCount_ = outsideCount_ = 0;
    anchor_ = anchorTolerance_ = 0.0;
    previousTarget_ = -1.0;
}

const std::vector<Preset>& Tune::presets() const {
    // Built on the first call and kept, so the returned reference stays valid. A speed of 0
    // bypasses the smoothing in Natural and the glide in Snap; an amount of 0 leaves only
    // transpose, fine and vibrato in the shift.
    static const std::vector<Preset> list{
        {"Natural Correction", "Transparent", {{"speed", 60}, {"humanize", 45}, {"flex", 75}}, ""},
        {"Leeway Natural", "Transparent", {{"speed", 20}, {"humanize", 30}, {"flex", 60}, {"leeway", 55}}, ""},
        {"Gentle Pop", "Transparent", {{"speed", 25}, {"humanize", 30}, {"flex", 50}}, ""},
        {"Tight Pop", "Modern", {{"speed", 10}, {"humanize", 15}, {"flex", 25}}, ""},
        {"Hard Tune", "Modern", {{"speed", 0}, {"humanize", 0}, {"flex", 0}}, ""},
        {"Robot Voice", "Effect", {{"speed", 0}, {"humanize", 0}, {"flex", 0}, {"scale", 0}}, ""},
        {"Follow the Melody (MIDI)", "Modern", {{"target", 1}, {"speed", 8}, {"flex", 20}}, ""},
        {"Wide Vibrato", "Effect",
         {{"speed", 15}, {"flex", 0}, {"vibratodepth", 45}, {"vibratorate", 5.6}, {"vibratodelay", 250}}, ""},
        {"Octave Up", "Effect", {{"transpose", 12}, {"speed", 20}}, ""},
        {"Chipmunk", "Effect", {{"transpose", 7}, {"formant", 5}, {"speed", 20}}, ""},
        {"Deep Voice", "Effect", {{"transpose", -5}, {"formant", -4}, {"speed", 25}}, ""},
        {"Formant Only: Larger", "Formant", {{"formant", -3}, {"amount", 0}}, ""},
        {"Formant Only: Smaller", "Formant", {{"formant", 3}, {"amount", 0}}, ""},
        {"Harmony a Third Up", "Effect", {{"transpose", 4}, {"amount", 0}, {"mix", 50}}, ""},
        {"Snap", "Modern", {{"style", 1}, {"speed", 30}}, ""},
        {"Snap: Instant", "Modern", {{"style", 1}, {"speed", 0}}, ""},
        {"Snap: Slow Glide", "Modern", {{"style", 1}, {"speed", 90}}, ""},
    };
    return list;
}

} // namespace quorl::stock
