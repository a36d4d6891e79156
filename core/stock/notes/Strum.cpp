/*
 * Turns incoming note-ons into strummed chords, working on a frame clock that runs on from block
 * to block. processNotes collects note-ons until the gather window closes, then strum sorts them,
 * asks downstroke for a direction and puts one delayed note-on per string into a pending list. The
 * same call then writes out whatever falls due in the block and sorts it by frame. A table per
 * channel and key links the two halves: strum records there how far a note moved, and the later
 * note-off reads it to move equally far.
 */
#include "core/stock/notes/Strum.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/stock/ParameterRow.h"
#include "core/stock/notes/EventOrder.h"

namespace quorl::stock {
namespace {

using Scale = Parameter::Scale;
using instrument::MidiEvent;

namespace strum {

// Keep this order in step with the rows of strumParameters, since these numbers select the values.
// Direction likewise follows the order of its row's labels.
enum Index : std::uint32_t { kDirection, kSpread, kUpStrings, kTaper, kUpstroke, kShape, kHumanize, kGather };
enum Direction : int { kDown, kUp, kDownUpEighths, kDownUpSixteenths, kAlternate, kRandom };

} // namespace strum

std::vector<Parameter> strumParameters() {
    return {
        parameterRow("direction", "Direction", "", "Stroke", 0, 5, 2, Scale::Steps,
                     {"Down", "Up", "Down-Up 1/8", "Down-Up 1/16", "Alternate", "Random"}),
        parameterRow("spread", "Spread", "ms", "Stroke", 0, 100, 12),
        parameterRow("upstrings", "Up Strings", "", "Stroke", 0, 8, 0, Scale::Steps,
                     {"All", "1", "2", "3", "4", "5", "6", "7", "8"}),
        parameterRow("taper", "Taper", "%", "Touch", 0, 25, 4),
        parameterRow("upstroke", "Upstroke", "%", "Touch", 40, 100, 80),
        parameterRow("shape", "Shape", "%", "Feel", -100, 100, 0),
        parameterRow("humanize", "Humanize", "ms", "Feel", 0, 20, 2),
        parameterRow("gather", "Gather", "ms", "Keys", 0, 60, 0),
    };
}

// A parameter value made safe to compute with: finite and within its row's range.
double bounded(double value, double lo, double hi) noexcept {
    // NaN would pass through std::clamp and then reach integer casts, so a value that is not
    // finite becomes the lower bound, not the default: a NaN spread gives 0 ms, a NaN upstroke 40
    // %.
    return std::isfinite(value) ? std::clamp(value, lo, hi) : lo;
}

} // namespace

Strum::Strum() : Device(strumParameters()) {
    for (auto& channel : noteTable_) channel.fill(-1);
}

void Strum::process(std::span<const MidiEvent>, float*, float*, std::uint32_t) noexcept {}

const std::vector<Preset>& Strum::presets() const {
    static const std::vector<Preset> list{
        {"Strummed Eighths", "Guitar", {{"direction", 2}, {"spread", 12}, {"upstrings", 3}, {"taper", 4}, {"upstroke", 75}}, ""},
        {"Busy Sixteenths", "Guitar", {{"direction", 3}, {"spread", 8}, {"upstrings", 3}, {"taper", 3}, {"upstroke", 70}}, ""},
        {"Slow Roll", "Guitar", {{"direction", 0}, {"spread", 38}, {"taper", 2}, {"humanize", 4}}, ""},
        {"Flick", "Guitar", {{"direction", 0}, {"spread", 16}, {"shape", 60}, {"taper", 6}}, ""},
        {"Harp Up", "Keys", {{"direction", 1}, {"spread", 60}, {"taper", 0}, {"upstroke", 100}, {"shape", -30}}, ""},
        {"Piano Roll", "Keys", {{"direction", 0}, {"spread", 25}, {"taper", 1}, {"humanize", 3}}, ""},
        {"Tight Chop", "Rhythm", {{"direction", 4}, {"spread", 4}, {"upstrings", 4}, {"taper", 2}, {"upstroke", 85}}, ""},
        {"Live Hands", "Keys", {{"direction", 2}, {"spread", 14}, {"upstrings", 4}, {"gather", 30}}, ""},
    };
    return list;
}

// Pending note-offs are discarded as well, so notes already sent out no longer get an end from
// here; on an all-notes-off, processNotes passes that event on right after this call.
void Strum::clearNotes() noexcept {
    gatheredCount_ = 0;
    pendingCount_ = 0;
    overflowCount_ = 0;
    for (auto& channel : noteTable_) channel.fill(-1);
}

void Strum::reset() {
    clearNotes();
    lastDown_ = false;
}

// A xorshift generator: a state of zero would stay zero for good, but a nonzero seed never reaches
// it.
std::uint32_t Strum::nextRandom() noexcept {
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    return random_;
}

// Storage is fixed so that nothing allocates. An event that finds the pending list full loses its
// time and goes to the overflow list, which processNotes sends at frame 0 of the block being
// built; with both full it is dropped.
void Strum::schedule(std::int64_t time, const MidiEvent& event) noexcept {
    if (pendingCount_ < kMaxPending) {
        pending_[pendingCount_++] = {time, event};
    } else if (overflowCount_ < kMaxOverflow) {
        overflow_[overflowCount_++] = event;
    }
}

bool Strum::downstroke(std::int64_t time) noexcept {
    int direction = static_cast<int>(bounded(value(strum::kDirection), 0.0, 5.0));
    // A stopped transport gives no song position to follow, so the grid directions alternate
    // instead.
    if (!playing_ && (direction == strum::kDownUpEighths || direction == strum::kDownUpSixteenths)) direction = strum::kAlternate;
    bool down = true;
    switch (direction) {
    case strum::kDown:
        down = true;
        break;
    case strum::kUp:
        down = false;
        break;
    case strum::kDownUpEighths:
    case strum::kDownUpSixteenths: {
        const double position = position_ + static_cast<double>(time - blockStart_) * beatsPerFrame_;
        const double x = position / (direction == strum::kDownUpEighths ? 0.5 : 0.25);
        const double nearest = std::round(x);
        // A downstroke needs an even grid step hit within a fifth of a step; everything else is an
        // upstroke. With eighths, position 1.05 gives x = 2.1, near the even 2, so down; 1.5 gives
        // 3, so up; 1.2 gives 2.4, too far from 2, so up.
        down = std::fabs(x - nearest) <= 0.2 && std::fmod(nearest, 2.0) == 0.0;
        break;
    }
    case strum::kAlternate:
        down = !lastDown_;
        break;
    default:
        down = (nextRandom() & 1u) == 0;
        break;
    }
    lastDown_ = down;
    return down;
}

void Strum::strum(std::int64_t time) noexcept {
    std::array<Gathered, kMaxGathered> notes{};
    const std::size_t count = gatheredCount_;
    std::copy_n(gathered_.begin(), count, notes.begin());
    // The list is emptied once copied, so the next note-on starts a new chord.
    gatheredCount_ = 0;
    if (count == 0) return;
    // Insertion sort by key, in place and without allocation. The strict comparison leaves equal
    // keys on different channels in arrival order.
    for (std::size_t i = 1; i < count; ++i) {
        const Gathered moving = notes[i];
        std::size_t at = i;
        while (at > 0 && moving.key < notes[at - 1].key) {
            notes[at] = notes[at - 1];
            --at;
        }
        notes[at] = moving;
    }
    // A single note is always a downstroke and does not call downstroke, so it leaves the
    // alternation and the random state as they were.
    const bool down = count == 1 ? true : downstroke(time);

    const auto upStrings = static_cast<std::size_t>(bounded(value(strum::kUpStrings), 0.0, 8.0));
    std::size_t skipped = 0;
    // An upstroke starts at the highest key, so the strings it misses are the lowest: 6 notes with
    // 3 up strings skip notes[0] to notes[2]. A skipped key still held is marked -2, because its
    // note-off will come for a note that never sounded; one already released needs no mark.
    if (!down && upStrings > 0 && upStrings < count) {
        skipped = count - upStrings;
        for (std::size_t i = 0; i < skipped; ++i) noteTable_[notes[i].channel][notes[i].key] = notes[i].offTime < 0 ? -2 : -1;
    }
    const std::size_t struck = count - skipped;
    const double spread = bounded(value(strum::kSpread), 0.0, 100.0);
    const double taper = bounded(value(strum::kTaper), 0.0, 25.0);
    const double scale = down ? 1.0 : bounded(value(strum::kUpstroke), 40.0, 100.0) / 100.0;
    // Shape 100 gives exponent 0.5, 0 gives 1 and -100 gives 2.
    const double exponent = std::exp2(-std::min(bounded(value(strum::kShape), -100.0, 100.0), 100.0) / 100.0);
    const double humanize = bounded(value(strum::kHumanize), 0.0, 20.0);

    visual_[0] = static_cast<float>(struck);
    visual_[1] = down ? 0.0f : 1.0f;
    for (std::size_t y = 0; y < struck; ++y) {
        const Gathered& note = notes[down ? skipped + y : count - 1 - y];
        double delay = 0.0;
        if (struck > 1 && y > 0) {
            const double span = static_cast<double>(struck - 1);
            // The curve moves only the inner strings; the last stays at spread times span. With 12
            // ms and 4 strings, the second string comes at 12 ms for shape 0, about 20.8 ms for
            // 100 and 4 ms for -100, and the last at 36 ms each time.
            delay = spread * span * std::pow(static_cast<double>(y) / span, exponent);
            if (humanize > 0.0)
                delay = std::max(delay + humanize * (static_cast<double>(nextRandom() % 2001u) / 1000.0 - 1.0), 0.0);
        }
        const double level = std::max(1.0 - taper / 100.0 * static_cast<double>(y), 0.0) * scale * note.velocity;
        // The floor of 1 matters because a note-on of velocity 0 means a note-off. Velocity 100 on
        // the third string of an upstroke, with taper 4 and upstroke 80, gives 0.92 * 0.8 * 100 =
        // 73.6, so 74.
        const auto velocity = static_cast<std::uint8_t>(std::clamp(std::round(level), 1.0, 127.0));
        const std::int64_t at = time + std::llround(sampleRate_ * delay / 1000.0);

        // A note still scheduled from an earlier stroke must not swallow this one: its note-off
        // comes no later than this note-on, an earlier note-on just before it.
        for (std::size_t i = 0; i < pendingCount_; ++i) {
            Scheduled& other = pending_[i];
            if (other.time <= at || other.event.data1 != note.key || other.event.channel != note.channel) continue;
            if (other.event.kind == MidiEvent::kNoteOff) other.time = at;
            else if (other.event.kind == MidiEvent::kNoteOn) other.time = std::max(at - 1, blockStart_);
        }
        MidiEvent on;
        on.kind = MidiEvent::kNoteOn;
        on.channel = note.channel;
        on.data1 = note.key;
        on.data2 = velocity;
        on.value = 0.0f;
        on.frame = 0;
        schedule(at, on);
        // The delay counts from the key's own arrival, so it includes the wait for the gather
        // window as well as the string's place in the stroke.
        const std::int64_t moved = std::max<std::int64_t>(at - note.onTime, 0);
        noteTable_[note.channel][note.key] =
            static_cast<std::int32_t>(std::min<std::int64_t>(moved, std::numeric_limits<std::int32_t>::max()));
        // The key was released while the chord was still gathering, so its note-off was held back
        // and is scheduled here, at least one frame after the note-on. The table entry returns to
        // -1 because that release is now dealt with.
        if (note.offTime >= 0) {
            MidiEvent off = on;
            off.kind = MidiEvent::kNoteOff;
            off.data2 = 0;
            schedule(std::max(note.offTime + (at - note.onTime), at + 1), off);
            noteTable_[note.channel][note.key] = -1;
        }
        if (y < kMaxGathered) {
            visual_[2 + 2 * y] = static_cast<float>(note.key);
            visual_[3 + 2 * y] = static_cast<float>(delay);
        }
    }
    publishVisual(std::span<const float>(visual_.data(), 2 + 2 * std::min(struck, kMaxGathered)));
}

std::size_t Strum::processNotes(std::span<const MidiEvent> in, std::span<MidiEvent> out, std::uint32_t frames) noexcept {
    playing_ = transport != nullptr && transport->playing != 0;
    double tempo = 120.0;
    sampleRate_ = 48000.0;
    position_ = 0.0;
    if (transport != nullptr) {
        if (std::isfinite(transport->tempo) && transport->tempo > 0.0) tempo = transport->tempo;
        if (std::isfinite(transport->sampleRate) && transport->sampleRate > 0.0) sampleRate_ = transport->sampleRate;
        if (playing_ && std::isfinite(transport->position)) position_ = transport->position;
    }
    beatsPerFrame_ = tempo / 60.0 / sampleRate_;
    // In frames: 30 ms at 48000 Hz is 1440.
    const std::int64_t window = std::llround(sampleRate_ * bounded(value(strum::kGather), 0.0, 60.0) / 1000.0);
    const std::int64_t blockEnd = blockStart_ + frames;

    std::size_t written = 0;
    auto pass = [&](const MidiEvent& event) {
        if (written < out.size()) out[written++] = event;
    };

    for (const MidiEvent& event : in) {
        const std::int64_t now = blockStart_ + event.frame;
        // An overdue chord is struck before this event is looked at, so a new note cannot join it,
        // and at its deadline rather than at the event's time. An event exactly on the deadline
        // still belongs to the chord, which is how a window of 0 gathers notes of the same frame.
        if (gatheredCount_ > 0 && gathered_[0].onTime + window < now) strum(gathered_[0].onTime + window);
        // The masks keep both indices within noteTable_.
        const auto key = static_cast<std::uint8_t>(event.data1 & 0x7F);
        const auto channel = static_cast<std::uint8_t>(event.channel & 0x0F);
        Gathered* same = nullptr;
        for (std::size_t i = 0; i < gatheredCount_; ++i)
            if (gathered_[i].key == key && gathered_[i].channel == channel) same = &gathered_[i];

        if (event.kind == MidiEvent::kNoteOn && event.data2 > 0) {
            // A key struck again while waiting keeps its place and first arrival time, takes the
            // new velocity and counts as held again.
            if (same != nullptr) {
                same->velocity = event.data2;
                same->offTime = -1;
            } else if (gatheredCount_ < kMaxGathered) {
                gathered_[gatheredCount_++] = {now, -1, key, event.data2, channel};
            } else {
                pass(event);
            }
        } else if (event.kind == MidiEvent::kNoteOff || event.kind == MidiEvent::kNoteOn) {
            if (same != nullptr) {
                same->offTime = now;
                continue;
            }
            std::int32_t& entry = noteTable_[channel][key];
            const std::int32_t delay = entry;
            // The entry serves one note-off only; it is cleared before use, so a repeated note-off
            // passes through unchanged.
            entry = -1;
            if (delay == -2) continue;
            if (delay <= 0) {
                pass(event);
            } else {
                MidiEvent moved = event;
                moved.frame = 0;
                schedule(now + delay, moved);
            }
        } else if (event.kind == MidiEvent::kAllNotesOff) {
            clearNotes();
            lastDown_ = false;
            pass(event);
        } else {
            pass(event);
        }
    }
    // No later event may come to trigger the stroke, so a deadline inside this block is handled
    // here. A later deadline leaves the chord gathered for a following block.
    if (gatheredCount_ > 0 && gathered_[0].onTime + window < blockEnd) strum(gathered_[0].onTime + window);

    for (std::size_t i = 0; i < overflowCount_; ++i) {
        MidiEvent event = overflow_[i];
        event.frame = 0;
        pass(event);
    }
    overflowCount_ = 0;
    // Subtracting 1 from an unsigned 0 would wrap to a huge frame number.
    const std::int64_t lastFrame = frames == 0 ? 0 : frames - 1;
    for (std::size_t i = 0; i < pendingCount_ && written < out.size();) {
        if (pending_[i].time >= blockEnd) {
            ++i;
            continue;
        }
        MidiEvent event = pending_[i].event;
        event.frame = static_cast<std::uint32_t>(std::clamp<std::int64_t>(pending_[i].time - blockStart_, 0, lastFrame));
        out[written++] = event;
        // The last entry fills the gap, so i stays put to examine it next. This leaves the list in
        // no time order, which is why the output is sorted afterwards.
        pending_[i] = pending_[--pendingCount_];
    }

    // At one frame, a note-on goes last, so a note-off of the same key cannot cut it.
    stableOrder(out.first(written), [](const MidiEvent& a, const MidiEvent& b) {
        if (a.frame != b.frame) return a.frame < b.frame;
        return a.kind != MidiEvent::kNoteOn && b.kind == MidiEvent::kNoteOn;
    });
    blockStart_ = blockEnd;
    return written;
}

} // namespace quorl::stock
