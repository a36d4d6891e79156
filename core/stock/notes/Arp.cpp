/*
 * Turns held keys into timed notes on a beat grid, in place of the incoming note events.
 * processNotes runs a block: it works out the clock and the grid, then for each event plays the
 * steps due before it and only then changes the held keys. Key changes mark the sequence stale,
 * and playStep brings it up to date just before reading it. Step and note-off times are kept in
 * beats and become frames when an event is written, so both carry over block borders. out_,
 * written_ and startFrame_ describe the current call, so the methods that write events rely on
 * processNotes having set them.
 */
#include "core/stock/notes/Arp.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/stock/ParameterRow.h"
#include "core/stock/StockSupport.h"
#include "core/stock/notes/EventOrder.h"

namespace quorl::stock {
namespace {

using Scale = Parameter::Scale;
using instrument::MidiEvent;

namespace arp {

// Positions in the list arpParameters returns, since value() is asked by index; a row moved or
// inserted there needs the same change here.
enum Index : std::uint32_t { kMode, kRate, kOctaves, kGate, kSwing, kLatch, kVelocity };
// In the order of the mode row's labels. Presets store the same numbers, such as 6 for a chord
// pattern, so a new mode belongs at the end.
enum ModeValue : int { kUp, kDown, kUpDown, kDownUp, kAsPlayed, kRandom, kChord };

} // namespace arp

// Quarter notes per step by rate choice.
constexpr double kStepLengths[8] = {1.0, 0.75, 0.5, 1.0 / 3.0, 0.375, 0.25, 1.0 / 6.0, 0.125};

// Choice n carries the label for n: 0 keeps the played velocity and 1 to 127 name themselves,
// which gives the 128 labels the row's range 0 to 127 needs.
std::vector<std::string> velocityChoices() {
    std::vector<std::string> choices{"As Played"};
    for (int v = 1; v <= 127; ++v) choices.push_back(std::to_string(v));
    return choices;
}

std::vector<Parameter> arpParameters() {
    return {
        parameterRow("mode", "Mode", "", "Pattern", 0, 6, 0, Scale::Steps,
                     {"Up", "Down", "Up-Down", "Down-Up", "As Played", "Random", "Chord"}),
        parameterRow("rate", "Rate", "", "Pattern", 0, 7, 5, Scale::Steps,
                     {"1/4", "1/8.", "1/8", "1/8T", "1/16.", "1/16", "1/16T", "1/32"}),
        parameterRow("octaves", "Octaves", "", "Pattern", 1, 4, 1, Scale::Steps, {"1", "2", "3", "4"}),
        parameterRow("gate", "Gate", "%", "Feel", 5, 200, 60),
        parameterRow("swing", "Swing", "%", "Feel", 0, 75, 0),
        parameterRow("latch", "Latch", "", "Keys", 0, 1, 0, Scale::Steps, {"Off", "On"}),
        parameterRow("velocity", "Velocity", "", "Keys", 0, 127, 0, Scale::Steps, velocityChoices()),
    };
}

} // namespace

Arp::Arp() : Device(arpParameters()) {}

void Arp::process(std::span<const MidiEvent>, float*, float*, std::uint32_t) noexcept {}

const std::vector<Preset>& Arp::presets() const {
    static const std::vector<Preset> list{
        {"Classic Up", "Basics", {{"mode", 0}, {"rate", 5}, {"gate", 60}}, ""},
        {"Bounce", "Basics", {{"mode", 2}, {"rate", 5}, {"octaves", 2}, {"gate", 55}}, ""},
        {"Falling Eighths", "Basics", {{"mode", 1}, {"rate", 2}, {"gate", 80}}, ""},
        {"Swung Sixteenths", "Feel", {{"mode", 0}, {"rate", 5}, {"swing", 45}, {"gate", 50}}, ""},
        {"Triplet Climb", "Feel", {{"mode", 0}, {"rate", 6}, {"octaves", 3}, {"gate", 40}}, ""},
        {"Legato Glide", "Feel", {{"mode", 2}, {"rate", 2}, {"gate", 120}}, ""},
        {"Chord Stabs", "Rhythm", {{"mode", 6}, {"rate", 2}, {"gate", 25}}, ""},
        {"Random Sparkle", "Rhythm", {{"mode", 5}, {"rate", 5}, {"octaves", 2}, {"gate", 35}, {"velocity", 90}}, ""},
        {"Held Pattern", "Keys", {{"mode", 4}, {"rate", 5}, {"latch", 1}}, ""},
    };
    return list;
}

// Leaves sounding_ alone, so notes already started still get their note-offs. The stale mark can
// go because an empty sequence already matches an empty set of held keys.
void Arp::forgetHeld() noexcept {
    heldCount_ = 0;
    sequenceLength_ = 0;
    sequenceStale_ = false;
}

void Arp::refreshSequence() noexcept {
    if (!sequenceStale_) return;
    sequenceStale_ = false;
    buildSequence();
}

void Arp::reset() {
    forgetHeld();
    down_.fill(0);
    downCount_ = 0;
    latchRelease_ = false;
    soundingCount_ = 0;
    stepIndex_ = -1;
    noteOffTime_ = -1.0;
    // A negative time means no grid yet; the next processNotes then looks for its first step from
    // the current position.
    nextStepTime_ = -1.0;
    lastPlaying_ = false;
    startFrame_ = -1;
}

double Arp::gridTime(std::int64_t step, const Block& block) const noexcept {
    // Odd steps come late by the swing. With 1/16 steps and 45 % swing the delay is 0.25 * 0.45 *
    // 0.5 = 0.05625, so step 1 falls at 0.30625 and step 2 at 0.5. Testing for != 0 also catches
    // negative odd steps, whose remainder is -1.
    return static_cast<double>(step) * block.step + (step % 2 != 0 ? block.swing : 0.0);
}

// Finds the first step whose grid time is not before `threshold`, which callers set a hair below
// `time` so that rounding can't lose a step lying exactly there. With time 1.0 and step 0.25 the
// search starts at 3 (0.75, too early) and ends at 4.
std::int64_t Arp::firstStepFrom(double time, double threshold, const Block& block) const noexcept {
    // Clamped so that no song position, however far, makes the conversion undefined.
    constexpr double kFarthest = 9.0e15;
    auto step = static_cast<std::int64_t>(std::clamp(std::floor(time / block.step), -kFarthest, kFarthest)) - 1;
    // Within three steps of floor(time / step) - 1 a grid time passes any threshold up to time.
    for (int tries = 0; tries < 4 && gridTime(step, block) < threshold; ++tries) ++step;
    return step;
}

std::uint32_t Arp::frameOf(double time, const Block& block) const noexcept {
    if (block.frames == 0) return 0;
    const double frame = std::round((time - block.position) / block.beatsPerFrame);
    // Written as a negation so that a NaN ends at frame 0 as well, before the conversion to an
    // integer.
    if (!(frame > 0.0)) return 0;
    return static_cast<std::uint32_t>(std::min(frame, static_cast<double>(block.frames - 1)));
}

void Arp::emit(std::uint32_t frame, std::uint8_t kind, const Key& key) noexcept {
    if (written_ >= out_.size()) return;
    MidiEvent event;
    event.frame = frame;
    event.kind = kind;
    event.channel = key.channel;
    event.data1 = key.key;
    event.data2 = kind == MidiEvent::kNoteOn ? key.velocity : 0;
    event.value = 0.0f;
    out_[written_++] = event;
}

// Ends the notes recorded at their start, not the keys held now, so a chord changed in between
// leaves nothing sounding.
void Arp::stopSounding(std::uint32_t frame) noexcept {
    for (std::size_t i = 0; i < soundingCount_; ++i) emit(frame, MidiEvent::kNoteOff, sounding_[i]);
    soundingCount_ = 0;
    noteOffTime_ = -1.0;
}

void Arp::buildSequence() noexcept {
    const int mode = detail::steps(value(arp::kMode), 0, 6);
    const int octaves = detail::steps(value(arp::kOctaves), 1, 4);
    std::array<Key, kMaxHeld> keys{};
    // Sorts a copy, because held_ has to stay in the order the keys were pressed for As Played and
    // Chord.
    std::copy_n(held_.begin(), heldCount_, keys.begin());
    if (mode != arp::kAsPlayed && mode != arp::kChord)
        std::sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(heldCount_),
                  [](const Key& a, const Key& b) { return a.key < b.key; });
    std::size_t length = 0;
    for (int octave = 0; octave < octaves; ++octave) {
        // 32 held keys over 4 octaves make at most 128 entries, and mirroring adds at most 126, so
        // the result stays within kMaxSequence.
        for (std::size_t i = 0; i < heldCount_ && length < 128; ++i) {
            // Each octave repeats the whole chord, so the order rises within an octave but not
            // always across them: 48 and 67 over two octaves give 48, 67, 60, 79.
            const int raised = keys[i].key + 12 * octave;
            if (raised > 127) continue;
            sequence_[length++] = {static_cast<std::uint8_t>(raised), keys[i].velocity, keys[i].channel};
        }
    }
    if (mode == arp::kDown || mode == arp::kDownUp) std::reverse(sequence_.begin(), sequence_.begin() + static_cast<std::ptrdiff_t>(length));
    // Appends the way back without repeating either end: 60 64 67 becomes 60 64 67 64, and the
    // wrap to 60 closes the loop. One or two notes already swing back and forth by wrapping alone.
    if ((mode == arp::kUpDown || mode == arp::kDownUp) && length >= 3 && length <= 255) {
        const std::size_t base = length;
        for (std::size_t i = base - 1; i-- > 1;) sequence_[length++] = sequence_[i];
    }
    sequenceLength_ = length;
}

void Arp::playStep(std::uint32_t frame, double time, const Block& block) noexcept {
    // The last step's note-offs are written before the new note-ons, so a repeated key is released
    // before it is struck again at the same frame.
    stopSounding(frame);
    refreshSequence();
    if (sequenceLength_ == 0) return;
    // Counts from -1, so the first step after a restart reads entry 0. An empty sequence returns
    // above without counting.
    ++stepIndex_;
    const int fixedVelocity = detail::steps(value(arp::kVelocity), 0, 127);
    auto start = [&](Key key) {
        if (fixedVelocity > 0) key.velocity = static_cast<std::uint8_t>(fixedVelocity);
        if (soundingCount_ >= kMaxSounding) return;
        sounding_[soundingCount_++] = key;
        emit(frame, MidiEvent::kNoteOn, key);
    };
    const int mode = detail::steps(value(arp::kMode), 0, 6);
    if (mode == arp::kChord) {
        const int octaves = detail::steps(value(arp::kOctaves), 1, 4);
        // Chord mode reads held_ directly and moves the whole chord up one octave per step: with
        // two octaves the steps add 0, 12, 0, 12.
        const int raise = 12 * static_cast<int>(stepIndex_ % octaves);
        for (std::size_t i = 0; i < heldCount_; ++i) {
            const int key = held_[i].key + raise;
            if (key > 127) continue;
            start({static_cast<std::uint8_t>(key), held_[i].velocity, held_[i].channel});
        }
    } else if (mode == arp::kRandom) {
        // A xorshift generator, which stays nonzero as long as its seed is. The pattern therefore
        // repeats from one fresh instance to the next.
        random_ ^= random_ << 13;
        random_ ^= random_ >> 17;
        random_ ^= random_ << 5;
        start(sequence_[random_ % sequenceLength_]);
    } else {
        start(sequence_[static_cast<std::size_t>(stepIndex_ % static_cast<std::int64_t>(sequenceLength_))]);
    }
    // Counted from the step's exact beat, not its rounded frame, so no error builds up. A gate
    // over 100 % may reach past the next step, which then ends the notes itself.
    noteOffTime_ = time + block.gate;
}

void Arp::advance(std::uint32_t frame, const Block& block) noexcept {
    // Stops half a frame early: a time that rounds to `frame` is left for the next call, after the
    // event at that frame has changed the keys. At the block's end such a time becomes frame 0 of
    // the next block.
    const double until = block.position + (static_cast<double>(frame) - 0.5) * block.beatsPerFrame;
    // Steps lie at least 1/32 apart, far more than a frame at any tempo a song has, so a block
    // never needs more rounds than this; the bound only keeps a broken clock from stalling
    // the render thread.
    const std::uint64_t rounds = 2ull * block.frames + 8;
    for (std::uint64_t round = 0; round < rounds; ++round) {
        // Takes whichever comes first, the note-off or the step, with the note-off winning a tie.
        // A note-off later than the next step is left out, since playStep stops the notes anyway.
        if (noteOffTime_ >= 0.0 && noteOffTime_ < until && noteOffTime_ <= nextStepTime_) {
            stopSounding(frameOf(noteOffTime_, block));
        } else if (nextStepTime_ < until) {
            playStep(frameOf(nextStepTime_, block), nextStepTime_, block);
            ++stepCounter_;
            nextStepTime_ = gridTime(stepCounter_, block);
        } else {
            break;
        }
    }
}

// The first step of a chord sounds where its first key came, not on the next grid step; a
// grid step close behind it would sound like a stutter, so it is skipped.
void Arp::startNow(const Block& block) noexcept {
    const std::int64_t frame = startFrame_;
    startFrame_ = -1;
    // Empty when the first key went down and up again at the same frame; the chord then makes no
    // sound.
    if (heldCount_ == 0) return;
    stepIndex_ = -1;
    const double time = block.position + static_cast<double>(frame) * block.beatsPerFrame;
    playStep(static_cast<std::uint32_t>(frame), time, block);
    // At 1/16 half a step is 0.125. A chord at 1.15 is 0.1 before the step at 1.25, so the next
    // one is 1.5; a chord at 1.10 still gets its step at 1.25.
    if (nextStepTime_ - time < block.step / 2.0) {
        ++stepCounter_;
        nextStepTime_ = gridTime(stepCounter_, block);
    }
}

std::size_t Arp::processNotes(std::span<const MidiEvent> in, std::span<MidiEvent> out, std::uint32_t frames) noexcept {
    out_ = out;
    written_ = 0;
    startFrame_ = -1;

    Block block;
    block.frames = frames;
    block.playing = transport != nullptr && transport->playing != 0;
    if (transport != nullptr) {
        const double tempo = transport->tempo;
        const double rate = transport->sampleRate;
        const double beatsPerSecond = std::isfinite(tempo) && tempo > 0.0 ? tempo / 60.0 : 2.0;
        block.beatsPerFrame = beatsPerSecond / (std::isfinite(rate) && rate > 0.0 ? rate : 48000.0);
    } else {
        block.beatsPerFrame = 1.0 / 24000.0;
    }
    // A playing block has a transport, so the pointer can be read here. Without a finite position
    // the own clock takes over.
    if (block.playing && !std::isfinite(transport->position)) block.playing = false;
    block.position = block.playing ? transport->position : ownClock_;
    block.step = kStepLengths[detail::steps(value(arp::kRate), 0, 7)];
    block.swing = block.step * std::clamp(value(arp::kSwing), 0.0, 75.0) / 100.0 * 0.5;
    // The floor of 0.01 beats matters for the shortest setting: 1/32 at 5 % would give 0.00625.
    block.gate = std::max(block.step * std::clamp(value(arp::kGate), 5.0, 200.0) / 100.0, 0.01);
    const bool latch = detail::steps(value(arp::kLatch), 0, 1) == 1;

    const double p = block.position;
    const double q = block.step;
    // The next step can lie almost two steps ahead when startNow has skipped one under full swing,
    // hence the wider margin on that side. Changing from long to much shorter steps can also count
    // as a jump, and the grid is then found afresh.
    const bool jumped = nextStepTime_ >= 0.0 && (p > nextStepTime_ + q || p < nextStepTime_ - 2.0 * q);
    // Starting or stopping swaps the song position for the own clock, so a step time from the
    // other one means nothing. A note still sounding ends at its old time or at the next step,
    // whichever the new clock reaches first.
    if (block.playing != lastPlaying_ || nextStepTime_ < 0.0 || jumped) {
        stepCounter_ = firstStepFrom(p, p - 1e-9, block);
        nextStepTime_ = gridTime(stepCounter_, block);
    } else {
        // The next step keeps its time; the counter follows a changed rate from there.
        stepCounter_ = firstStepFrom(nextStepTime_ - 1e-9, nextStepTime_ - 2e-9, block);
    }
    lastPlaying_ = block.playing;

    // With latch switched off and no key down, nothing would ever release the latched chord, so it
    // ends here.
    if (!latch && latchRelease_) {
        latchRelease_ = false;
        forgetHeld();
        stepIndex_ = -1;
        stopSounding(0);
    }

    for (const MidiEvent& event : in) {
        const std::uint32_t frame = frames == 0 ? 0 : std::min(event.frame, frames - 1);
        // Waits for an event at a later frame, so keys arriving together at one frame all belong
        // to the first step. It has to run before advance, which could otherwise play a grid step
        // ahead of the chord's own start.
        if (startFrame_ >= 0 && frame > static_cast<std::uint32_t>(startFrame_)) startNow(block);
        advance(frame, block);
        const auto key = static_cast<std::uint8_t>(event.data1 & 0x7F);
        const auto channel = static_cast<std::uint8_t>(event.channel & 0x0F);
        const bool noteOn = event.kind == MidiEvent::kNoteOn && event.data2 > 0;
        const bool noteOff = event.kind == MidiEvent::kNoteOff || (event.kind == MidiEvent::kNoteOn && event.data2 == 0);
        if (noteOn) {
            // The first key after a full release replaces the latched chord; keys added while
            // another is still down join it.
            if (latchRelease_) {
                latchRelease_ = false;
                forgetHeld();
            }
            // A new chord starts at once only in silence. If a latched step is still sounding, the
            // new keys wait for the next grid step and the pattern keeps its count.
            const bool idle = heldCount_ == 0 && soundingCount_ == 0;
            if (!down_[key]) {
                down_[key] = 1;
                ++downCount_;
            }
            const bool isHeld = std::any_of(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(heldCount_),
                                            [&](const Key& k) { return k.key == key; });
            // A key struck again keeps its place and first velocity, and a 33rd key is ignored.
            if (!isHeld && heldCount_ < kMaxHeld) held_[heldCount_++] = {key, event.data2, channel};
            heldChanged();
            if (idle) startFrame_ = frame;
        } else if (noteOff) {
            if (down_[key]) {
                down_[key] = 0;
                --downCount_;
            }
            if (latch) {
                if (downCount_ == 0) latchRelease_ = true;
            } else {
                const auto end = held_.begin() + static_cast<std::ptrdiff_t>(heldCount_);
                const auto found = std::find_if(held_.begin(), end, [&](const Key& k) { return k.key == key; });
                if (found != end) {
                    // Closes the gap by shifting, not by swapping in the last key, because the
                    // press order is the pattern in As Played.
                    std::copy(found + 1, end, found);
                    --heldCount_;
                }
                heldChanged();
                if (heldCount_ == 0) {
                    stopSounding(frame);
                    stepIndex_ = -1;
                }
            }
        } else if (event.kind == MidiEvent::kAllNotesOff) {
            // Writes no note-offs of its own, since the event itself is passed on. startFrame_ is
            // cleared too, or a chord begun earlier in the block could still start afterwards.
            forgetHeld();
            down_.fill(0);
            downCount_ = 0;
            latchRelease_ = false;
            soundingCount_ = 0;
            noteOffTime_ = -1.0;
            startFrame_ = -1;
            lastPlaying_ = block.playing;
            nextStepTime_ = gridTime(stepCounter_, block);
            if (written_ < out_.size()) out_[written_++] = event;
        } else if (written_ < out_.size()) {
            out_[written_++] = event;
        }
    }
    // A chord begun by the last events has had no later event to set it off.
    if (startFrame_ >= 0) startNow(block);
    advance(frames, block);
    if (!block.playing) ownClock_ += static_cast<double>(frames) * block.beatsPerFrame;

    // Stable, so note-offs written before note-ons at the same frame stay before them.
    stableOrderByFrame(out_.first(written_));
    // Keys may have changed after the last step, and the display should show the current ones.
    refreshSequence();

    const std::size_t length = sequenceLength_;
    visual_[0] = static_cast<float>(length);
    visual_[1] = soundingCount_ > 0 && length > 0 && stepIndex_ >= 0
                     ? static_cast<float>(stepIndex_ % static_cast<std::int64_t>(length))
                     : -1.0f;
    for (std::size_t i = 0; i < length; ++i) visual_[i + 2] = static_cast<float>(sequence_[i].key);
    publishVisual(std::span<const float>(visual_.data(), length + 2));

    const std::size_t count = written_;
    // The span belongs to the caller, so no view of it is kept past the call.
    out_ = {};
    return count;
}

} // namespace quorl::stock
