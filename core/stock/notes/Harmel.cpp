/*
 * Fits played notes to the harmony of the song and can add a part of its own from the same chords.
 * The control methods analyse notes into a chord map, work out roots, pads and arpeggio in
 * advance, and hand the whole reading over through exchange_; processNotes takes a reading once
 * per block and uses it throughout. latest_ and sources_ are guarded by mutex_, which the render
 * methods here do not lock. Played keys and the generated part both go through voiceOn and
 * voiceOff, whose shared counts per pitch decide which note events are written. These gather in
 * events_ and are sorted by frame before they are copied out.
 */
#include "core/stock/notes/Harmel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include "core/stock/ParameterRow.h"
#include "core/stock/StockSupport.h"
#include "core/stock/notes/EventOrder.h"

// Message protocol, one verb and its argument (what follows the first blank or "|"):
//   "notes <bar length>|<note text>"  analyse and publish; "key C major; chords 3"
//   "chords"                           "<counter>;<tonic> <1 minor|0 major>;<start end root quality>…"
//   "conform <note text>"              the notes conformed to the latest map, as note text
//   "sources [text]"                   sets (when given) and returns the sources text, "all" if empty
//   "generate <part> <from> <to>"      the part's note text over [from, to), or "error"
// Any other verb gets an empty reply.

namespace quorl::stock {
namespace {

using Scale = Parameter::Scale;
using instrument::MidiEvent;
namespace hm = harmony;

namespace harmel {

// Follows the order of the rows in harmelParameters, as value() is asked by index.
enum Index : std::uint32_t { kMode, kStrum, kVoices, kOctave, kFollow, kPart };

} // namespace harmel

// The mode choice is cast straight to hm::Mode, so its labels have to stay in the order of that
// enum.
std::vector<Parameter> harmelParameters() {
    return {
        parameterRow("mode", "Mode", "", "Conform", 0, 3, 1, Scale::Steps, {"Scale", "Chord", "Root", "Strum"}),
        parameterRow("strum", "Spread", "ms", "Strum", 0, 80, 18),
        parameterRow("voices", "Voices", "", "Strum", 3, 6, 4, Scale::Steps, {"3", "4", "5", "6"}),
        parameterRow("octave", "Octave", "", "Conform", -2, 2, 0, Scale::Steps, {"-2", "-1", "0", "+1", "+2"}),
        parameterRow("follow", "Chords", "", "Harmony", 0, 2, 0, Scale::Steps,
                     {"Each Beat", "Each Half Bar", "Each Bar"}),
        parameterRow("part", "Part", "", "Play", 0, 3, 0, Scale::Steps, {"Off", "Roots", "Pads", "Arpeggio"}),
    };
}

// The result is a view into `text` and lives no longer than it; a text of blanks alone gives an
// empty view.
std::string_view trimmed(std::string_view text) noexcept {
    auto trims = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && trims(text.front())) text.remove_prefix(1);
    while (!text.empty() && trims(text.back())) text.remove_suffix(1);
    return text;
}

// A decimal number at the start of `text` after blanks ("%lf" without the process locale).
bool readNumber(std::string_view& text, double& value) noexcept {
    std::size_t at = 0;
    while (at < text.size() && detail::isBlank(text[at])) ++at;
    // from_chars takes no leading plus, so one is stepped over. A second sign behind it is left to
    // fail: "+3" reads as 3, "+-3" is refused.
    if (at + 1 < text.size() && text[at] == '+' && text[at + 1] != '-' && text[at + 1] != '+') ++at;
    const char* from = text.data() + at;
    const auto [stop, error] = std::from_chars(from, text.data() + text.size(), value);
    // `text` moves on only after a success. The parser also accepts "inf" and "nan", so callers
    // test for a finite value themselves.
    if (error != std::errc{} || stop == from) return false;
    text.remove_prefix(static_cast<std::size_t>(stop - text.data()));
    return true;
}

// A word of at most `limit` characters after blanks ("%15s").
bool readWord(std::string_view& text, std::size_t limit, std::string_view& word) noexcept {
    std::size_t at = 0;
    while (at < text.size() && detail::isBlank(text[at])) ++at;
    // A longer word is cut at the limit and its rest stays in `text`, where the next read meets
    // it.
    std::size_t end = at;
    while (end < text.size() && end - at < limit && !detail::isBlank(text[end])) ++end;
    if (end == at) return false;
    word = text.substr(at, end - at);
    text.remove_prefix(end);
    return true;
}

void sortByStart(std::vector<hm::Note>& notes) {
    // playPart finds its place in a part by binary search on the start, so the parts must be in
    // this order. Notes with equal starts keep the order they were generated in.
    std::stable_sort(notes.begin(), notes.end(), [](const hm::Note& a, const hm::Note& b) { return a.start < b.start; });
}

// Beats to a frame inside the block: times before `begin` give 0 and late ones the last frame. At
// 1/24000 beats per frame, 0.01 beats after `begin` is frame 240.
std::uint32_t frameAt(double beat, double begin, double beatsPerFrame, std::uint32_t frames) noexcept {
    if (frames == 0) return 0;
    const double frame = std::round((beat - begin) / beatsPerFrame);
    if (!(frame > 0.0)) return 0;
    return static_cast<std::uint32_t>(std::min(frame, static_cast<double>(frames - 1)));
}

} // namespace

Harmel::Harmel() : Device(harmelParameters()) {}

void Harmel::process(std::span<const MidiEvent>, float*, float*, std::uint32_t) noexcept {}

const std::vector<Preset>& Harmel::presets() const {
    static const std::vector<Preset> list{
        {"Follow Chords", "Conform", {{"mode", 1}}, ""},
        {"Stay in Key", "Conform", {{"mode", 0}}, ""},
        {"Bar Chords", "Conform", {{"mode", 1}, {"follow", 2}}, ""},
        {"Root Bass", "Bass", {{"mode", 2}, {"octave", -1}}, ""},
        {"Sub Roots", "Bass", {{"mode", 2}, {"octave", -2}}, ""},
        {"Guitar Strum", "Strum", {{"mode", 3}, {"strum", 22}, {"voices", 4}}, ""},
        {"Harp Roll", "Strum", {{"mode", 3}, {"strum", 55}, {"voices", 6}}, ""},
        {"Block Chords", "Strum", {{"mode", 3}, {"strum", 0}, {"voices", 4}}, ""},
        {"Live Pads", "Play", {{"mode", 1}, {"part", 2}}, ""},
        {"Live Arpeggio", "Play", {{"mode", 1}, {"part", 3}}, ""},
        {"Live Roots", "Play", {{"mode", 2}, {"part", 1}}, ""},
    };
    return list;
}

// Writes no note-offs. runningFrames_ goes on counting, which is harmless because the waiting
// voices that refer to it are dropped here.
void Harmel::reset() {
    keys_.fill(KeyRecord{});
    pitchCounts_.fill(0);
    pendingCount_ = 0;
    generatedCount_ = 0;
    lastEndBeat_ = -1.0;
    lastKey_ = -1;
    lastPitch_ = -1;
}

// ---- control side

hm::Map Harmel::publishReading(std::vector<hm::Note> notes, double barLength) {
    const double bar = std::isfinite(barLength) && barLength > 0.0 ? barLength : 4.0;
    // Read at analysis time, so a changed choice shows only with the next reading.
    const int follow = detail::steps(value(harmel::kFollow), 0, 2);
    // Never shorter than one beat: a bar of 3 gives half bars of 1.5, while a bar of 1.5 would
    // give 0.75 and uses 1 instead.
    const double segment = follow == 0 ? 1.0 : follow == 1 ? std::max(bar / 2.0, 1.0) : std::max(bar, 1.0);
    hm::Map map = hm::analyse(notes, segment);

    // The parts are generated and sorted here, so that the render thread only has to walk through
    // finished lists.
    auto reading = std::make_unique<Reading>();
    static_cast<hm::Map&>(*reading) = map;
    // front() and back() need at least one chord. Without chords the reading is still published,
    // with empty parts, and replaces the one before it.
    if (!map.chords.empty()) {
        const double from = map.chords.front().start;
        const double to = map.chords.back().end;
        reading->roots = hm::generate(map, hm::Part::Roots, from, to);
        reading->pads = hm::generate(map, hm::Part::Pads, from, to);
        reading->arpeggio = hm::generate(map, hm::Part::Arpeggio, from, to);
        sortByStart(reading->roots);
        sortByStart(reading->pads);
        sortByStart(reading->arpeggio);
    }
    // Ownership passes to the exchange, so latest_ gets its own copy of the map for the control
    // side's replies.
    exchange_.publish(std::move(reading));

    std::lock_guard lock(mutex_);
    latest_ = map;
    // Raised under the lock so that a "chords" reply pairs the counter with its own map.
    counter_.fetch_add(1, std::memory_order_acq_rel);
    return map;
}

void Harmel::read(std::vector<hm::Note> notes, double barLength) { publishReading(std::move(notes), barLength); }

// Returns a copy, so callers can work on it at length without holding the lock.
hm::Map Harmel::latestMap() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

std::string Harmel::message(std::string_view text) {
    // Without a separator the whole text is the verb and the argument is empty.
    const std::size_t separator = text.find_first_of(" |");
    const std::string_view verb = text.substr(0, separator);
    std::string_view argument = separator == std::string_view::npos ? std::string_view{} : text.substr(separator + 1);

    if (verb == "notes") {
        // With no "|" there are no notes, and the empty list is analysed and published like any
        // other.
        const std::size_t pipe = argument.find('|');
        std::string_view barText = argument.substr(0, pipe);
        double bar = 0.0;
        // An unreadable, infinite or non-positive bar length counts as 4.
        if (!readNumber(barText, bar) || !std::isfinite(bar) || !(bar > 0.0)) bar = 4.0;
        std::vector<hm::Note> notes;
        if (pipe != std::string_view::npos) notes = hm::parseNotes(argument.substr(pipe + 1));
        const hm::Map map = publishReading(std::move(notes), bar);
        std::string reply = "key ";
        reply += hm::pitchName(map.tonic);
        reply += map.minor ? " minor" : " major";
        reply += "; chords ";
        reply += std::to_string(map.chords.size());
        return reply;
    }
    if (verb == "chords") {
        hm::Map map;
        std::uint32_t counter = 0;
        {
            // Held just long enough to copy the map and its counter; the reply is put together
            // outside the lock.
            std::lock_guard lock(mutex_);
            map = latest_;
            counter = counter_.load(std::memory_order_acquire);
        }
        std::string reply = std::to_string(counter);
        reply += ';';
        reply += std::to_string(map.tonic);
        reply += map.minor ? " 1" : " 0";
        for (const hm::Chord& chord : map.chords) {
            reply += ';';
            detail::appendFixed(reply, chord.start, 6);
            reply += ' ';
            detail::appendFixed(reply, chord.end, 6);
            reply += ' ';
            reply += std::to_string(chord.root);
            reply += ' ';
            reply += std::to_string(chord.quality);
        }
        return reply;
    }
    if (verb == "conform") {
        const hm::Map map = latestMap();
        const std::vector<hm::Note> notes = hm::parseNotes(argument);
        // Nothing to conform to yet: the notes come back unchanged, though written out anew by
        // formatNotes.
        if (map.chords.empty()) return hm::formatNotes(notes);
        const auto mode = static_cast<hm::Mode>(detail::steps(value(harmel::kMode), 0, 3));
        const double spread = std::clamp(value(harmel::kStrum), 0.0, 80.0);
        return hm::formatNotes(hm::conform(map, notes, mode, detail::steps(value(harmel::kVoices), 3, 6),
                                           detail::steps(value(harmel::kOctave), -2, 2), spread));
    }
    if (verb == "sources") {
        std::lock_guard lock(mutex_);
        // "sources " with nothing after the space is a choice too: every other track.
        if (separator != std::string_view::npos) sources_ = std::string(trimmed(argument));
        // "all" exists only in the reply. The stored text stays empty, so extraState has nothing
        // to save for this choice.
        return sources_.empty() ? std::string("all") : sources_;
    }
    if (verb == "generate") {
        std::string_view word;
        double from = 0.0, to = 0.0;
        // The order of the reads matters, since each one moves `argument` past what it took: "pads
        // 0 16" yields the word, then 0, then 16.
        const bool fields = readWord(argument, 15, word) && readNumber(argument, from) && readNumber(argument, to);
        // The range comes from an outside client: finite and bounded, so that the reply is.
        if (!fields || !std::isfinite(from) || !std::isfinite(to) || from < 0.0 || !(from < to) || to > hm::kMaxBeat)
            return "error";
        // Any word other than "arpeggio" or "pads" selects the roots.
        const hm::Part part = word == "arpeggio" ? hm::Part::Arpeggio : word == "pads" ? hm::Part::Pads : hm::Part::Roots;
        // Asks for one note more than allowed, so a range that is too full can be told from one
        // that just fits. It is then refused as a whole, not cut short.
        const std::vector<hm::Note> notes = hm::generate(latestMap(), part, from, to, kMaxGenerateNotes + 1);
        if (notes.size() > kMaxGenerateNotes) return "error";
        return hm::formatNotes(notes);
    }
    return {};
}

std::string Harmel::extraState() const {
    std::lock_guard lock(mutex_);
    return sources_.empty() ? std::string() : "sources=" + sources_;
}

// Restores what extraState wrote. Its empty text stands for no choice, so a text without the
// prefix clears the sources and still counts as accepted.
bool Harmel::setExtraState(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (text.size() > 7 && text.starts_with("sources="))
        sources_ = std::string(trimmed(text.substr(8)));
    else
        sources_.clear();
    return true;
}

// ---- render side

void Harmel::emit(std::uint32_t frame, std::uint8_t kind, std::uint8_t channel, std::uint8_t key,
                  std::uint8_t velocity) noexcept {
    // The buffer has a fixed size because the render thread must not allocate; events past it are
    // dropped.
    if (eventCount_ >= kMaxEvents) return;
    MidiEvent event;
    event.frame = frame;
    event.kind = kind;
    event.channel = channel;
    event.data1 = key;
    event.data2 = velocity;
    event.value = 0.0f;
    events_[eventCount_++] = event;
}

void Harmel::voiceOn(std::uint32_t frame, std::uint8_t pitch, std::uint8_t velocity, std::uint8_t channel) noexcept {
    // Several keys can land on one pitch. If two held keys both give 60, the first writes the
    // note-on and the second only raises the count to 2, so its velocity has no effect.
    if (pitchCounts_[pitch]++ == 0) emit(frame, MidiEvent::kNoteOn, channel, pitch, velocity);
}

void Harmel::voiceOff(std::uint32_t frame, std::uint8_t pitch, std::uint8_t channel) noexcept {
    // After a reset the counts are zero while an old note may still be ended; without this test
    // the count would go negative and swallow a later note-on.
    if (pitchCounts_[pitch] <= 0) return;
    // With two keys on 60, the first release lowers the count to 1 in silence and the second
    // writes the note-off.
    if (--pitchCounts_[pitch] == 0) emit(frame, MidiEvent::kNoteOff, channel, pitch, 0);
}

// Drops the key's voices still waiting in pending_, then ends those already started. Clearing the
// record at the end marks the key as free, since a count of 0 means not held.
void Harmel::release(std::uint8_t key, std::uint32_t frame) noexcept {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pendingCount_; ++i)
        if (pending_[i].key != key) pending_[kept++] = pending_[i];
    pendingCount_ = kept;
    KeyRecord& record = keys_[key];
    // Bit i stands for voice i. A strum of four let go after two voices has 0b0011, so only voices
    // 0 and 1 are ended; ending the others would lower counts that belong to other keys.
    for (std::size_t i = 0; i < record.count; ++i)
        if ((record.started >> i) & 1u) voiceOff(frame, record.pitches[i], record.channel);
    record = KeyRecord{};
}

// A block end at or past beat 0 counts too, so this is true while the song plays, even with no
// strum voice waiting and no part note sounding.
bool Harmel::holdsNotes() const noexcept { return pendingCount_ != 0 || generatedCount_ != 0 || lastEndBeat_ >= 0.0; }

void Harmel::releaseGenerated() noexcept {
    // Part notes are played on channel 0, so they are ended there too.
    for (std::size_t i = 0; i < generatedCount_; ++i) voiceOff(0, generated_[i].pitch, 0);
    generatedCount_ = 0;
}

void Harmel::playPart(const Reading* reading, bool playing, double begin, double beatsPerFrame,
                      std::uint32_t frames) noexcept {
    const int part = detail::steps(value(harmel::kPart), 0, 3);
    const double end = begin + static_cast<double>(frames) * beatsPerFrame;
    const bool plays = part > 0 && playing && reading != nullptr && !reading->chords.empty();
    // A block that does not begin where the last one ended means the song was moved or just
    // started. Then, as after a change of part, the old notes end at frame 0 and the ones due at
    // the new place are picked up.
    const bool restart = std::fabs(begin - lastEndBeat_) > 0.001 || part != lastPart_;
    if (restart || !plays) releaseGenerated();
    if (plays) {
        const std::vector<hm::Note>& notes = part == 1 ? reading->roots : part == 2 ? reading->pads : reading->arpeggio;
        auto start = [&](const hm::Note& note, std::uint32_t frame) {
            if (generatedCount_ >= kMaxGenerated) return;
            // The octave shift is applied here, as the stored parts are generated without it.
            const auto pitch = static_cast<std::uint8_t>(std::clamp(note.pitch + 12 * octave_, 0, 127));
            // Keeps its own copy of the end and the shifted pitch, so the note-off stays right
            // when a new reading arrives or the octave changes while the note sounds.
            generated_[generatedCount_++] = {note.end, pitch};
            voiceOn(frame, pitch, static_cast<std::uint8_t>(std::clamp(note.velocity, 1, 127)), 0);
        };
        const auto byStart = [](const hm::Note& note, double beat) { return note.start < beat; };
        const std::size_t first =
            static_cast<std::size_t>(std::lower_bound(notes.begin(), notes.end(), begin, byStart) - notes.begin());
        if (restart) {
            // Every part note lies inside its chord, and chords do not overlap: only notes of
            // the chord at `begin` can be sounding there, and an arpeggio note lasts under half
            // a beat. That bounds the look back however long the reading is.
            const auto chord = std::upper_bound(reading->chords.begin(), reading->chords.end(), begin,
                                                [](double beat, const hm::Chord& c) { return beat < c.start; });
            // `chord` is the first one starting after `begin`, so the one before it is the only
            // candidate. In a gap between chords nothing is picked up.
            if (chord != reading->chords.begin() && begin < (chord - 1)->end) {
                // With a chord from 4 to 8 and `begin` at 6, roots and pads are looked for back to
                // 4, the arpeggio only back to 5.5.
                double earliest = (chord - 1)->start;
                if (part == 3) earliest = std::max(earliest, begin - 0.5);
                std::size_t from = first;
                while (from > 0 && notes[from - 1].start >= earliest) --from;
                for (std::size_t i = from; i < first; ++i)
                    if (notes[i].start < begin && begin + 1e-9 < notes[i].end) start(notes[i], 0);
            }
        }
        // Includes a note at `begin` and leaves one at `end` to the next block.
        for (std::size_t i = first; i < notes.size() && notes[i].start < end; ++i)
            start(notes[i], frameAt(notes[i].start, begin, beatsPerFrame, frames));
        // Runs after the starts, so a note that begins and ends within this block is also ended in
        // it. The rest move up to close the gaps.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < generatedCount_; ++i) {
            if (generated_[i].end < end) voiceOff(frameAt(generated_[i].end, begin, beatsPerFrame, frames), generated_[i].pitch, 0);
            else generated_[kept++] = generated_[i];
        }
        generatedCount_ = kept;
    }
    // Kept up even with the part off; -1 marks a stopped song, so playback from beat 0 or later
    // counts as a restart.
    lastEndBeat_ = playing ? end : -1.0;
    lastPart_ = part;
}

std::size_t Harmel::processNotes(std::span<const MidiEvent> in, std::span<MidiEvent> out, std::uint32_t frames) noexcept {
    // Taken once, so the whole block works from the same chords and parts. It can be null, which
    // the code below treats like a reading without chords.
    const Reading* reading = exchange_.take();

    double sampleRate = 48000.0, tempo = 120.0, position = 0.0;
    bool playing = false;
    if (transport != nullptr) {
        if (std::isfinite(transport->sampleRate) && transport->sampleRate > 0.0) sampleRate = transport->sampleRate;
        if (std::isfinite(transport->tempo) && transport->tempo > 0.0) tempo = transport->tempo;
        if (std::isfinite(transport->position)) position = transport->position;
        playing = transport->playing != 0;
    }
    const double beatsPerFrame = tempo / 60.0 / sampleRate;
    // Counts rendered frames and not song position, so waiting strum voices keep their timing when
    // the song stops or jumps.
    const std::uint64_t blockStart = runningFrames_;
    const std::uint64_t blockEnd = blockStart + frames;
    const std::uint32_t lastFrame = frames == 0 ? 0 : frames - 1;

    const auto mode = static_cast<hm::Mode>(detail::steps(value(harmel::kMode), 0, 3));
    const int voices = detail::steps(value(harmel::kVoices), 3, 6);
    // Stored in a member because playPart shifts its notes by the same octave.
    octave_ = detail::steps(value(harmel::kOctave), -2, 2);
    // Frames between two strum voices: 18 ms at 48000 Hz is 864. In the other modes it is 0, so
    // all voices start together.
    const double strumStep =
        mode == hm::Mode::Strum ? sampleRate * std::clamp(value(harmel::kStrum), 0.0, 80.0) / 1000.0 : 0.0;
    const bool conforms = reading != nullptr && !reading->chords.empty();
    eventCount_ = 0;

    std::size_t kept = 0;
    for (std::size_t i = 0; i < pendingCount_; ++i) {
        const PendingVoice& voice = pending_[i];
        // Due in a later block, so it stays in the list, closed up in place.
        if (voice.due >= blockEnd) {
            pending_[kept++] = voice;
            continue;
        }
        const std::uint64_t offset = voice.due > blockStart ? voice.due - blockStart : 0;
        voiceOn(static_cast<std::uint32_t>(std::min<std::uint64_t>(offset, lastFrame)), voice.pitch, voice.velocity,
                voice.channel);
        // From now on the voice sounds, and release has to end it along with the others of its
        // key.
        keys_[voice.key].started = static_cast<std::uint8_t>(keys_[voice.key].started | (1u << voice.voice));
    }
    pendingCount_ = kept;

    auto pass = [&](const MidiEvent& event) {
        if (eventCount_ < kMaxEvents) events_[eventCount_++] = event;
    };
    for (const MidiEvent& event : in) {
        const std::uint32_t frame = std::min(event.frame, lastFrame);
        const auto key = static_cast<std::uint8_t>(event.data1 & 0x7F);
        KeyRecord& record = keys_[key];
        if (event.kind == MidiEvent::kNoteOn && event.data2 > 0) {
            // A key struck again without a release first ends its old voices; overwriting the
            // record would lose them and leave their pitch counts raised.
            if (record.count > 0) release(key, frame);
            int pitches[kMaxVoices];
            std::size_t count = 1;
            // The fallback while there are no chords: the key plays as itself, but still gets a
            // record and goes through the pitch counts.
            pitches[0] = key;
            if (conforms) {
                // Uses the event's own frame, so a chord change inside the block is honoured. At
                // 120 beats per minute and 48000 Hz, a block at 3.99 with a note at frame 480 asks
                // for beat 4.01.
                const double beat = position + static_cast<double>(frame) * beatsPerFrame;
                count = hm::conform(*reading, beat, key, mode, voices, octave_, pitches, kMaxVoices);
            }
            lastKey_ = key;
            lastPitch_ = count > 0 ? pitches[0] : key;
            // No pitch fits, so the note-on is dropped and the record stays empty.
            if (count == 0) continue;
            record.count = static_cast<std::uint8_t>(count);
            record.started = 0;
            // Kept for the note-offs, which go out on the channel the notes started on.
            record.channel = static_cast<std::uint8_t>(event.channel & 0x0F);
            for (std::size_t i = 0; i < count; ++i) {
                const auto pitch = static_cast<std::uint8_t>(pitches[i]);
                record.pitches[i] = pitch;
                // With 864 frames between voices, a key at frame 100 gives 100, 964, 1828 and
                // 2692. In a block of 512 frames the first sounds now and the others wait.
                const std::uint64_t due = frame + static_cast<std::uint64_t>(std::llround(static_cast<double>(i) * strumStep));
                // When the waiting list is full, the voice sounds early, at the block's last frame
                // at the latest, instead of being lost.
                if (due < frames || pendingCount_ >= kMaxPending) {
                    voiceOn(static_cast<std::uint32_t>(std::min<std::uint64_t>(due, lastFrame)), pitch, event.data2,
                            record.channel);
                    record.started = static_cast<std::uint8_t>(record.started | (1u << i));
                } else {
                    // Stored against the running frame count, because `due` is relative to this
                    // block and means nothing in the next.
                    pending_[pendingCount_++] = {blockStart + due, key, static_cast<std::uint8_t>(i), pitch, event.data2,
                                                 record.channel};
                }
            }
        } else if (event.kind == MidiEvent::kNoteOff || event.kind == MidiEvent::kNoteOn) {
            // Ends the pitches recorded at the start and does not conform again, since the chord
            // may have changed since then. A note-on reaching this branch has velocity 0 and
            // counts as a release. Without a record the event goes through as it came.
            if (record.count > 0) release(key, frame);
            else pass(event);
        } else if (event.kind == MidiEvent::kNoteTuning) {
            MidiEvent tuned = event;
            // The key's first voice may sound at another pitch, so the tuning is sent to that
            // pitch; the other voices get none.
            if (record.count > 0) tuned.data1 = record.pitches[0];
            pass(tuned);
        } else if (event.kind == MidiEvent::kAllNotesOff) {
            // Held keys get their own note-offs ahead of the passed event, which brings the pitch
            // counts back down for them.
            for (std::size_t k = 0; k < keys_.size(); ++k)
                if (keys_[k].count > 0) release(static_cast<std::uint8_t>(k), frame);
            pendingCount_ = 0;
            pass(event);
        } else {
            pass(event);
        }
    }

    playPart(reading, playing, position, beatsPerFrame, frames);

    // Strum voices and part notes are written out of frame order, so sorting is needed. It is
    // stable, so a struck-again key keeps its note-off ahead of the new note-on at the same frame.
    stableOrderByFrame(std::span<MidiEvent>(events_.data(), eventCount_));
    // The cut comes after sorting, so a short output loses the latest events of the block.
    const std::size_t written = std::min(eventCount_, out.size());
    std::copy_n(events_.begin(), written, out.begin());
    runningFrames_ = blockEnd;

    // Position, playing, reading counter, last key and the first pitch it gave. The counter tells
    // the display when there is a new map to ask for with "chords".
    const float visual[5] = {static_cast<float>(position), playing ? 1.0f : 0.0f,
                             static_cast<float>(counter_.load(std::memory_order_relaxed)), static_cast<float>(lastKey_),
                             static_cast<float>(lastPitch_)};
    publishVisual(visual);
    return written;
}

} // namespace quorl::stock
