/*
 * Builds the parameter table and renders blocks for an instrument with two engines, classic voices
 * and an operator engine. process() takes the arpeggiator's events or the caller's, settles the
 * engine, then alternates dispatch and rendering so that events land on their frames. Both engines
 * share the mix buffers, on which the effects, the output stage and the rest counter then work.
 * Events go to the chosen engine, but the other is still rendered, so notes released by a switch
 * can ring out. publishFrame() comes last, since it needs the finished peaks and times the call.
 */
#include "core/stock/mavil/Mavil.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>

#include "core/stock/ParameterRow.h"
#include "core/stock/mavil/Choices.h"
#include "core/stock/mavil/Rows.h"
#include "core/stock/mavil/Tables.h"
#include "core/stock/mavil/VardelEngine.h"
#include "core/stock/mavil/VardelParameters.h"
#include "core/stock/mavil/presets/VardelPresets.h"

namespace quorl::stock::mavil {
namespace {

using Scale = Parameter::Scale;
using Texts = std::vector<std::string>;

// About -140 dB: a tail this quiet is no longer heard.
constexpr float kInaudible = 1e-7f;

float peakOf(const float* out, std::uint32_t n) noexcept {
    float largest = 0.0f;
    for (std::uint32_t i = 0; i < n; ++i) largest = std::max(largest, std::fabs(out[i]));
    return largest;
}

double monotonicSeconds() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The classic engine's 120 rows; the head of every edition's table.
std::vector<Parameter> mavilParameters() {
    // Row order matters: the constructor's limits of 119 and 120 rely on Span and Volume closing
    // this table. The count is 36 oscillator rows, 7 seed, 9 filter, 12 envelope, 11 LFO, 24
    // matrix, 5 voice, 7 arpeggiator, 8 effect and 1 volume, together 120.
    std::vector<Parameter> table;
    table.reserve(520);
    auto add = [&](std::string key, std::string name, std::string unit, std::string group, double minimum,
                   double maximum, double defaultValue, Scale scale = Scale::Linear, Texts choices = {}) {
        table.push_back(parameterRow(std::move(key), std::move(name), std::move(unit), std::move(group), minimum,
                                     maximum, defaultValue, scale, std::move(choices)));
    };
    // A stepped row with labels needs one label per whole value of its range, so a list and the
    // limits below change together: seven engines for 0 to 6, seven octaves for -3 to 3.
    const Texts offOn{"Off", "On"};
    const Texts engines{"Analog", "Spectral", "FM", "Pluck", "Modal", "Noise", "Bowed"};
    const Texts octaves{"-3", "-2", "-1", "0", "+1", "+2", "+3"};
    const Texts lfoShapes{"Sine", "Triangle", "Saw", "Square", "Sample & Hold", "Smooth Random"};
    const Texts lfoModes{"Per Note", "Free"};
    const Texts sources{"None",     "LFO 1",    "LFO 2",    "Mod Env",   "Filter Env", "Amp Env",
                        "Velocity", "Key",      "Mod Wheel", "Aftertouch", "Random"};
    const Texts destinations{"Pitch",       "Osc A Pitch", "Osc B Pitch", "Osc C Pitch", "Osc A Shape", "Osc B Shape",
                             "Osc C Shape", "Osc A Warp",  "Osc B Warp",  "Osc C Warp",  "Osc A Level", "Osc B Level",
                             "Osc C Level", "Orbit",       "Cutoff",      "Resonance",   "Heat",        "Pan",
                             "Amp",         "Vowel",       "LFO 1 Rate",  "LFO 2 Rate",  "Noise"};
    constexpr Scale steps = Scale::Steps;
    constexpr Scale log = Scale::Logarithmic;

    // The three passes add the same twelve rows and differ in two defaults: A alone starts
    // switched on, and B starts 7 cents sharp, so that it beats against A once it is turned on.
    for (char osc : {'a', 'b', 'c'}) {
        const std::string prefix = std::string(1, osc) + ".";
        const std::string group = std::string("Osc ") + static_cast<char>(osc - 'a' + 'A');
        add(prefix + "on", "On", "", group, 0, 1, osc == 'a' ? 1 : 0, steps, offOn);
        add(prefix + "engine", "Engine", "", group, 0, 6, 0, steps, engines);
        add(prefix + "level", "Level", "%", group, 0, 100, 80);
        add(prefix + "octave", "Octave", "", group, -3, 3, 0, steps, octaves);
        add(prefix + "semi", "Semitones", "st", group, -12, 12, 0, steps);
        add(prefix + "fine", "Fine", "ct", group, -100, 100, osc == 'b' ? 7 : 0);
        add(prefix + "shape", "Shape", "%", group, 0, 100, 50);
        add(prefix + "warp", "Warp", "%", group, 0, 100, 0);
        add(prefix + "unison", "Voices", "", group, 1, 8, 1, steps);
        add(prefix + "detune", "Detune", "ct", group, 0, 100, 18);
        add(prefix + "spread", "Spread", "%", group, 0, 100, 60);
        add(prefix + "pan", "Pan", "%", group, -100, 100, 0);
    }

    // The three escaped bytes are a UTF-8 arrow. The space after them is needed: a hex escape runs
    // on while hex digits follow, and would take in the B.
    add("orbit", "Orbit (A \xE2\x86\x92 B FM)", "%", "Seed", 0, 100, 0);
    add("sub", "Root (Sub)", "%", "Seed", 0, 100, 0);
    add("subshape", "Sub Shape", "", "Seed", 0, 1, 0, steps, {"Sine", "Square"});
    add("suboctave", "Sub Octave", "", "Seed", 0, 1, 0, steps, {"-1", "-2"});
    add("noise", "Grain (Noise)", "%", "Seed", 0, 100, 0);
    add("noisecolor", "Grain Colour", "%", "Seed", 0, 100, 50);
    add("drift", "Drift", "%", "Seed", 0, 100, 8);

    add("filter", "Type", "", "Shade", 0, 7, 1, steps,
        {"Off", "Low Pass 24", "Low Pass 12", "High Pass", "Band Pass", "Notch", "Formant", "Comb"});
    add("cutoff", "Cutoff", "Hz", "Shade", 20, 20000, 6500, log);
    add("resonance", "Edge (Resonance)", "%", "Shade", 0, 100, 18);
    add("heat", "Heat (Drive)", "%", "Shade", 0, 100, 0);
    add("keytrack", "Key Tracking", "%", "Shade", 0, 100, 40);
    add("fenvamount", "Envelope", "%", "Shade", -100, 100, 20);
    add("fvelocity", "Velocity", "%", "Shade", 0, 100, 20);
    add("vowel", "Vowel", "%", "Shade", 0, 100, 0);
    add("glow", "Glow (Air)", "%", "Shade", 0, 100, 0);

    struct EnvelopeRows {
        const char* prefix;
        const char* group;
        double attack, decay, sustain, release;
    };
    for (const EnvelopeRows& e : {EnvelopeRows{"amp.", "Amp Envelope", 4, 300, 80, 350},
                                  EnvelopeRows{"fenv.", "Filter Envelope", 2, 450, 25, 400},
                                  EnvelopeRows{"menv.", "Mod Envelope", 1, 250, 0, 250}}) {
        const std::string prefix = e.prefix;
        add(prefix + "attack", "Attack", "ms", e.group, 0.5, 10000, e.attack, log);
        add(prefix + "decay", "Decay", "ms", e.group, 1, 10000, e.decay, log);
        add(prefix + "sustain", "Sustain", "%", e.group, 0, 100, e.sustain);
        add(prefix + "release", "Release", "ms", e.group, 1, 20000, e.release, log);
    }

    add("lfo1.shape", "Shape", "", "LFO 1", 0, 5, 0, steps, lfoShapes);
    add("lfo1.rate", "Rate", "Hz", "LFO 1", 0.01, 40, 5.2, log);
    add("lfo1.sync", "Sync", "", "LFO 1", 0, 13, 0, steps, lfoSyncNames());
    add("lfo1.delay", "Delay", "ms", "LFO 1", 0, 5000, 350);
    add("lfo1.mode", "Mode", "", "LFO 1", 0, 1, 0, steps, lfoModes);
    add("vibrato", "Vibrato", "ct", "LFO 1", 0, 100, 0);
    add("lfo2.shape", "Shape", "", "LFO 2", 0, 5, 1, steps, lfoShapes);
    add("lfo2.rate", "Rate", "Hz", "LFO 2", 0.01, 40, 0.4, log);
    add("lfo2.sync", "Sync", "", "LFO 2", 0, 13, 0, steps, lfoSyncNames());
    add("lfo2.delay", "Delay", "ms", "LFO 2", 0, 5000, 0);
    add("lfo2.mode", "Mode", "", "LFO 2", 0, 1, 1, steps, lfoModes);

    for (int slot = 1; slot <= 8; ++slot) {
        const std::string prefix = "mod" + std::to_string(slot) + ".";
        const std::string group = "Mod " + std::to_string(slot);
        add(prefix + "source", "Source", "", group, 0, 10, 0, steps, sources);
        add(prefix + "dest", "Destination", "", group, 0, 22, 14, steps, destinations);
        add(prefix + "amount", "Amount", "%", group, -100, 100, 0);
    }

    add("voice.mode", "Mode", "", "Voice", 0, 2, 0, steps, {"Poly", "Mono", "Legato"});
    add("voice.poly", "Voices", "", "Voice", 1, 24, 16, steps);
    add("voice.glide", "Flow (Glide)", "ms", "Voice", 0, 2000, 0);
    add("voice.bend", "Bend Range", "st", "Voice", 0, 24, 2, steps);
    add("voice.velocity", "Velocity", "%", "Voice", 0, 100, 70);
    add("arp.on", "Arpeggiator", "", "Arp", 0, 1, 0, steps, offOn);
    add("arp.mode", "Mode", "", "Arp", 0, 6, 0, steps,
        {"Up", "Down", "Up-Down", "Down-Up", "Random", "As Played", "Chord"});
    add("arp.rate", "Rate", "", "Arp", 0, 8, 2, steps, arpRateNames());
    add("arp.octaves", "Octaves", "", "Arp", 1, 4, 1, steps);
    add("arp.gate", "Gate", "%", "Arp", 5, 100, 60);
    add("arp.swing", "Swing", "%", "Arp", 0, 75, 0);
    add("arp.latch", "Latch", "", "Arp", 0, 1, 0, steps, offOn);
    add("fx.ensemble", "Ensemble", "%", "Effects", 0, 100, 0);
    add("fx.trails", "Trails (Delay)", "%", "Effects", 0, 100, 0);
    // The lengths run from short to long, with triplets at two thirds and dotted notes at one and
    // a half times the plain length; the default 10 is 1/8D, three sixteenths.
    add("fx.trailsnote", "Trails Time", "", "Effects", 0, 17, 10, steps,
        {"1/64", "1/32T", "1/32", "1/16T", "1/32D", "1/16", "1/8T", "1/16D", "1/8", "1/4T", "1/8D", "1/4", "1/2T",
         "1/4D", "1/2", "1/2D", "1 bar", "2 bars"});
    add("fx.trailsfeedback", "Trails Feedback", "%", "Effects", 0, 95, 35);
    add("fx.halo", "Halo (Reverb)", "%", "Effects", 0, 100, 12);
    add("fx.halosize", "Halo Size", "%", "Effects", 0, 100, 60);
    add("fx.halodecay", "Halo Decay", "s", "Effects", 0.3, 15, 2.4, log);
    add("fx.span", "Span (Width)", "%", "Effects", 0, 200, 100);
    add("volume", "Volume", "dB", "Output", -36, 12, -4);
    return table;
}

// The classic rows come first in each edition, so their positions hold whether or not more rows
// follow. The edition is an argument because the base class is built from this table before
// edition_ is set.
std::vector<Parameter> editionTable(Mavil::Edition edition) {
    std::vector<Parameter> table = mavilParameters();
    if (edition != Mavil::Edition::Classic) {
        std::vector<Parameter> vardel = vardelParameters();
        std::move(vardel.begin(), vardel.end(), std::back_inserter(table));
    }
    return table;
}

} // namespace
} // namespace quorl::stock::mavil

namespace quorl::stock {

// The hooks do nothing here, and each caller below tests probe_ for null first. They run inside
// process(), so their cost counts in the published load, but not in renderSeconds, whose timing
// stops before rendered() is called.
void Mavil::Probe::rendered(std::uint32_t, float*, float*, std::uint32_t) noexcept {}
void Mavil::Probe::dispatched(int, const instrument::MidiEvent&) noexcept {}
void Mavil::Probe::switched(int, int) noexcept {}
void Mavil::Probe::governed(double, double, bool) noexcept {}

Mavil::Mavil(Edition edition)
    : Device(mavil::editionTable(edition)),
      edition_(edition),
      voices_(std::make_unique<Voices>()),
      clock_(mavil::monotonicSeconds) {
    resetEditorState();
    // The wavetables exist before the first block, so no render waits for them.
    (void)mavil::tables();
    // The operator engine comes after every other member: it reads them through its device.
    engine_ = std::make_unique<VardelEngine>(*this);
    for (dsp::DelayLine& line : ensembleLines_) line.allocate(2048);
    gain_ = {1.0, 1.0, dsp::kSmooth30ms};
    // Volume is row 120 and Span row 119, counted from one, hence the two limits. Decibels become
    // a linear factor, so the default of -4 gives about 0.63; a span of 100 percent becomes a
    // width of 1.0.
    if (valueCount() >= 120) gain_.target = std::pow(10.0, at(mavil::rows::kVolume) / 20.0);
    width_ = {0.0, valueCount() >= 119 ? at(mavil::rows::kSpan) / 100.0 : 0.0, dsp::kSmooth30ms};
    gain_.snap();
    width_.snap();
    delay_.setPlain(mavil::delayRows::kMode, 1.0);
    delay_.setPlain(mavil::delayRows::kLowCut, 160.0);
    delay_.setPlain(mavil::delayRows::kHighCut, 7000.0);
}

Mavil::~Mavil() = default;

const std::vector<Preset>& Mavil::presets() const { return mavil::editionPresets(static_cast<int>(edition_)); }

void Mavil::setOffline(bool offline) { offline_ = offline; }

// Empties what the effects remember, so that the rest of an old tail cannot return with the next
// sound. process() calls it once, on entering rest.
void Mavil::clearSection() noexcept {
    for (dsp::DelayLine& line : ensembleLines_) line.clear();
    for (dsp::Biquad& shelf : glowShelf_) shelf.clear();
    delay_.reset();
    reverb_.reset();
}

void Mavil::reset() {
    for (mavil::ClassicVoice& voice : *voices_) voice.active = 0;
    engine_->reset();
    arp_.heldCount = 0;
    arp_.soundingCount = 0;
    monoCount_ = 0;
    delay_.reset();
    reverb_.reset();
    for (dsp::DelayLine& line : ensembleLines_) line.clear();
}

// Returns 1 for the operator engine and 0 for the classic one. Two editions are fixed; the third
// reads the model row, cut to a whole number. dispatchesToVardel() must agree with this, or notes
// would go to the engine that switchEngine() has just released.
int Mavil::chooseEngine() const noexcept {
    if (edition_ == Edition::Modern) return 1;
    if (edition_ == Edition::Classic || !hasModel()) return 0;
    return static_cast<int>(at(mavil::rows::kModel));
}

bool Mavil::dispatchesToVardel() const noexcept {
    return edition_ == Edition::Modern ||
           (edition_ != Edition::Classic && hasModel() && static_cast<int>(at(mavil::rows::kModel)) == 1);
}

void Mavil::dispatch(const instrument::MidiEvent& event) noexcept {
    const bool vardel = dispatchesToVardel();
    if (vardel) engine_->handle(event);
    else handleClassic(event);
    if (probe_ != nullptr) probe_->dispatched(vardel ? 1 : 0, event);
}

void Mavil::renderSpan(std::uint32_t from, std::uint32_t to, double& renderSeconds) noexcept {
    if (to <= from) return;
    float* left = mixLeft_.data() + from;
    float* right = mixRight_.data() + from;
    const std::uint32_t frames = to - from;
    renderVoices(left, right, frames);
    // The classic voices above are rendered whichever engine is chosen; this engine is skipped
    // while nothing in it is active. Only its time is summed, because the sum goes to its own
    // governor.
    if (engine_->active() != 0) {
        const double start = clock_();
        engine_->render(left, right, frames, offline_);
        renderSeconds += clock_() - start;
    }
    if (probe_ != nullptr) probe_->rendered(from, left, right, frames);
}

void Mavil::releaseClassic() noexcept {
    releaseVoices();
    monoCount_ = 0;
}

void Mavil::switchEngine(int choice) noexcept {
    // A negative current engine means that none has been chosen yet, so the first call only
    // records the choice. Later a change releases the engine being left: going from 0 to 1
    // releases the classic voices, going from 1 to 0 the operator engine.
    if (choice != currentEngine_ && currentEngine_ >= 0) {
        if (choice == 1) releaseClassic();
        else engine_->releaseAll();
        if (probe_ != nullptr) probe_->switched(currentEngine_, choice);
    }
    currentEngine_ = choice;
}

void Mavil::clearArpNotes() noexcept {
    arp_.soundingCount = 0;
    arp_.heldCount = 0;
    arp_.running = 0;
}

void Mavil::process(std::span<const instrument::MidiEvent> events, float* left, float* right, std::uint32_t frames) noexcept {
    const double started = clock_();
    const std::uint32_t n = std::min(frames, kMaxFrames);
    std::fill_n(mixLeft_.data(), n, 0.0f);
    std::fill_n(mixRight_.data(), n, 0.0f);

    // The events of this block: the arpeggiator's list when it plays; else the input as it
    // came, after ending what the arpeggiator still sounds. The input is dispatched from its
    // own span, so no event of a dense block is lost to a list's size.
    std::span<const instrument::MidiEvent> list = events;
    const bool arpeggiated = at(mavil::rows::kArpOn) >= 0.5;
    if (arpeggiated) {
        arpeggiate(events, n);
        list = {eventList_.begin(), eventList_.size()};
    }

    // This comes before the first dispatch, so that the engine being left is released before the
    // new one gets any of this block's events.
    switchEngine(chooseEngine());

    std::uint32_t p = 0;
    double renderSeconds = 0.0;
    if (!arpeggiated) {
        // Notes the arpeggiator left sounding are ended before the input's events, so that an old
        // note-off cannot end a key struck in this block. The counts are cleared only afterwards,
        // because this loop runs on them.
        for (std::int32_t i = 0; i < arp_.soundingCount; ++i) {
            instrument::MidiEvent off;
            off.kind = instrument::MidiEvent::kNoteOff;
            off.data1 = arp_.soundingNotes[static_cast<std::size_t>(i)];
            off.data2 = 0;
            dispatch(off);
        }
        clearArpNotes();
    }
    for (const instrument::MidiEvent& event : list) {
        // With n = 256 and events at frames 0, 100, 100 and 300, the first is dispatched, 0 to 100
        // rendered, the next two dispatched together and 100 to 256 rendered; the last is held to
        // 256 and first heard in the next call. An event with a frame before p takes effect at p.
        const std::uint32_t t = std::min(event.frame, n);
        if (t > p) {
            renderSpan(p, t, renderSeconds);
            p = t;
        }
        dispatch(event);
    }
    if (p < n) renderSpan(p, n, renderSeconds);

    const double blockSeconds = static_cast<double>(n) / mavil::kRate;
    engine_->governor(renderSeconds, blockSeconds, offline_);
    if (probe_ != nullptr) probe_->governed(renderSeconds, blockSeconds, offline_);

    // At rest the effect section is not run: the engines have been silent and the section's
    // tail below hearing for the device's rest frames. It starts again, cleared, with sound.
    const bool silentInput = std::all_of(mixLeft_.data(), mixLeft_.data() + n, [](float v) { return v == 0.0f; }) &&
                             std::all_of(mixRight_.data(), mixRight_.data() + n, [](float v) { return v == 0.0f; });
    // Setting the count back before the test below lets the effects run in the very block that
    // brings new sound.
    if (!silentInput) quietFrames_ = 0;
    const bool resting = quietFrames_ >= restFrames();
    if (!resting) {
        runEnsemble(n);
        runGlow(n);
        runTrails(n);
        runHalo(n);
    }
    runOutput(left, right, n);
    // Past the rendered frames the caller's buffers get silence, never what they held before.
    if (frames > n) {
        std::fill(left + n, left + frames, 0.0f);
        std::fill(right + n, right + frames, 0.0f);
    }
    const float peakLeft = mavil::peakOf(left, n);
    const float peakRight = mavil::peakOf(right, n);
    // A block is quiet when the engines gave exact zeros and the output, tail included, stayed
    // under the threshold. If the rest length were 48000 frames, 100 such blocks of 480 would
    // bring rest, and one louder block would start the count again. Testing !resting limits the
    // clearing to the block that reaches rest.
    if (silentInput && std::max(peakLeft, peakRight) < mavil::kInaudible) {
        quietFrames_ = std::min<std::uint64_t>(quietFrames_ + n, restFrames());
        if (!resting && quietFrames_ >= restFrames()) clearSection();
    } else {
        quietFrames_ = 0;
    }
    publishFrame(peakLeft, peakRight, n, started);
}

void Mavil::publishFrame(float peakLeft, float peakRight, std::uint32_t n, double started) noexcept {
    float pitch = -1.0f;
    // The places in visual_ are fixed: the steadied trace from 0, the ring from 1024, the engine's
    // two snapshot runs from 3072 and 3078, then voices, load, two peaks, pitch and engine mode at
    // 3084 to 3089. The pitch goes out as -1 unless snapshot() sets it.
    engine_->snapshot(visual_.data() + 3072, visual_.data() + 3078, pitch);
    visual_[3086] = peakLeft;
    visual_[3087] = peakRight;

    const std::size_t w = scopeAt_;
    std::size_t start = w;
    // A ring of silence has no crossing to look for.
    for (std::size_t j = 0; j < 1023 && scopeZeros_ < kScopeFrames; ++j) {
        const float a = scopeRing_[(w + j) % kScopeFrames];
        const float b = scopeRing_[(w + j + 1) % kScopeFrames];
        if (a <= 0.0f && b > 0.0f) {
            // The trace starts on the first sample above zero, so that a steady wave stands still
            // from block to block. With w = 100, -0.2 at 103 and 0.1 at 104, j is 3 and start 104.
            // Without a crossing start stays at w; copyRing() wraps a start past the ring's end.
            start = w + j + 1;
            break;
        }
    }
    // Each run of the ring in at most two straight copies.
    const auto copyRing = [this](std::size_t from, std::size_t count, float* to) {
        from %= kScopeFrames;
        // For a count of 1024, a start 100 frames before the ring's end copies 100 frames, then
        // 924 from its beginning. A count up to kScopeFrames keeps both copies inside the ring.
        const std::size_t first = std::min(count, kScopeFrames - from);
        std::copy_n(scopeRing_.data() + from, first, to);
        std::copy_n(scopeRing_.data(), count - first, to + first);
    };
    copyRing(start, 1024, visual_.data());
    copyRing(w, kScopeFrames, visual_.data() + 1024);

    const double elapsed = clock_() - started;
    // The floor keeps a block of no frames from dividing by zero.
    const double blockSeconds = std::max(static_cast<double>(n) / mavil::kRate, 1e-9);
    // A tenth of each new reading is mixed in, so one slow block moves the figure little: from 0,
    // blocks that take half their own duration give 0.05, then 0.095, and approach 0.5.
    load_ = static_cast<float>(0.9 * static_cast<double>(load_) + 0.1 * elapsed / blockSeconds);

    // Voices of both engines are counted, since those of the engine just left may still be
    // sounding.
    std::uint32_t sounding = engine_->active();
    for (const mavil::ClassicVoice& voice : *voices_) sounding += voice.active != 0 ? 1 : 0;
    visual_[3084] = static_cast<float>(sounding);
    visual_[3085] = load_;
    visual_[3088] = pitch;
    float mode = 0.0f;
    if (edition_ == Edition::Modern) mode = 1.0f;
    else if (edition_ == Edition::Both && hasModel()) mode = static_cast<float>(static_cast<int>(at(mavil::rows::kModel)));
    visual_[3089] = mode;
    publishVisual(visual_);
}

} // namespace quorl::stock
