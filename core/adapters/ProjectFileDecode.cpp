#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/adapters/ProjectFile.h"
#include "core/adapters/ProjectTrackLine.h"
#include "core/adapters/ProjectTextFields.h"
#include "core/application/ProjectService.h"
#include "core/domain/ApplyCommands.h"
#include "core/domain/MidiChecks.h"

namespace quorl::adapters {

namespace {

using namespace quorl::domain;
using detail::decodeField;
using detail::parseFlag;
using detail::parseNumber;
using detail::splitTabs;

using Fields = std::vector<std::string_view>;

constexpr std::string_view kUnknownRecord = "Project contains an unknown or malformed record";
constexpr std::string_view kHeaderMessage = "Unsupported or malformed project header";

// Records are applied through the command handlers only; the whole-state rules (trim
// budget, routing loops, frozen edits) run once after the last record, as they do once
// after a whole command list. Checked after every record they would refuse files whose
// state the service accepted, such as a trim chain that passes through +168 dB on its
// way to +144 dB. The commands of one record sit in an initializer list on the stack:
// a list built on the heap for every record is a measurable share of a read.
std::string runHandlers(ProjectState& state, std::initializer_list<Command> commands) {
    for (const Command& command : commands) {
        std::string message = applyCommandHandler(state, command);
        if (!message.empty()) return message;
    }
    return {};
}

// The positions of one source's notes, hashed by note id with open addressing: one array
// per source rather than a node per note.
class NoteIds {
public:
    // The position of the note with that id, or notes.size() when there is none.
    std::size_t find(const NoteItems& notes, const EntityId& id, std::size_t hash) const {
        if (slots_.empty()) return notes.size();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const std::size_t stored = slots_[slot];
            if (stored == 0) return notes.size();
            if (notes[stored - 1].id == id) return stored - 1;
        }
    }
    // Records notes.back(), whose id is not yet recorded and hashes to `hash`: the hash
    // find was given, so a note's id is hashed once on the way in.
    void addLast(const NoteItems& notes, std::size_t hash) {
        if ((count_ + 1) * 2 > slots_.size()) grow(notes);
        place(notes.size() - 1, hash);
        ++count_;
    }

private:
    void place(std::size_t position, std::size_t hash) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t slot = hash & mask;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = position + 1;
    }
    void place(const NoteItems& notes, std::size_t position) {
        place(position, notes[position].id.hash());
    }
    void grow(const NoteItems& notes) {
        std::vector<std::size_t> old = std::move(slots_);
        slots_.assign(old.empty() ? 16 : old.size() * 2, 0);
        for (std::size_t stored : old)
            if (stored != 0) place(notes, stored - 1);
    }

    std::vector<std::size_t> slots_;  // note position + 1; 0 is an empty slot
    std::size_t count_ = 0;
};

// Picks a few notes out of a source's notes as one pass goes over them: the wanted ids sit
// in a small open-addressed table under a cheap hash of their text (its length and its
// first and last eight bytes), and each note met is looked up there, a hit on the hash
// confirmed by comparing the ids. Kept by the reader so its arrays are reused from source
// to source.
class WantedNotes {
public:
    struct Entry {
        std::size_t last;    // the last of the wanted notes with this id: the one that stands
        bool met = false;    // a note with this id was met
    };

    // Takes the wanted notes; two with one id share one entry.
    void prepare(const std::vector<MidiNote>& wanted) {
        wanted_ = &wanted;
        std::size_t size = 16;
        while (size < wanted.size() * 4) size *= 2;
        slots_.assign(size, Slot{});
        entries_.clear();
        lastBytes_.fill(0);
        const std::size_t mask = size - 1;
        for (std::size_t k = 0; k < wanted.size(); ++k) {
            const std::string& text = wanted[k].id.value();
            if (!text.empty()) {
                const auto last = static_cast<unsigned char>(text.back());
                lastBytes_[last >> 6] |= std::uint64_t{1} << (last & 63);
            }
            const std::uint64_t hash = quickHash(text);
            std::size_t slot = hash & mask;
            while (slots_[slot].entry != 0 &&
                   !(slots_[slot].hash == hash && wanted[entries_[slots_[slot].entry - 1].last].id == wanted[k].id))
                slot = (slot + 1) & mask;
            if (slots_[slot].entry == 0) {
                entries_.push_back(Entry{k, false});
                slots_[slot] = Slot{hash, entries_.size()};
            } else {
                entries_[slots_[slot].entry - 1].last = k;
            }
        }
        unmet_ = entries_.size();
    }

    // The entry of a note with that id met for the first time, else null.
    Entry* meet(const EntityId& id) {
        if (unmet_ == 0) return nullptr;
        // Most notes of a source are not wanted: an id whose last byte no wanted id ends
        // with is told apart without hashing it.
        const std::string& text = id.value();
        if (!text.empty()) {
            const auto last = static_cast<unsigned char>(text.back());
            if ((lastBytes_[last >> 6] >> (last & 63) & 1) == 0) return nullptr;
        }
        const std::size_t mask = slots_.size() - 1;
        const std::uint64_t hash = quickHash(text);
        for (std::size_t slot = hash & mask; slots_[slot].entry != 0; slot = (slot + 1) & mask) {
            if (slots_[slot].hash != hash) continue;
            Entry& entry = entries_[slots_[slot].entry - 1];
            if (!((*wanted_)[entry.last].id == id)) continue;
            if (entry.met) return nullptr;
            entry.met = true;
            --unmet_;
            return &entry;
        }
        return nullptr;
    }

    // Wanted ids no note met so far.
    std::size_t unmet() const { return unmet_; }

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::size_t entry = 0;  // entry + 1; 0 is an empty slot
    };
    static std::uint64_t quickHash(const std::string& text) {
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
        const std::size_t n = text.size();
        std::memcpy(&head, text.data(), std::min<std::size_t>(n, 8));
        if (n > 8) std::memcpy(&tail, text.data() + n - 8, 8);
        const std::uint64_t mixed = (head * 0x9E3779B97F4A7C15ULL) ^ ((tail + n) * 0xC2B2AE3D27D4EB4FULL);
        return mixed ^ (mixed >> 29);
    }

    const std::vector<MidiNote>* wanted_ = nullptr;
    std::array<std::uint64_t, 4> lastBytes_{};  // a bit for each last byte of a wanted id
    std::vector<Slot> slots_;
    std::vector<Entry> entries_;
    std::size_t unmet_ = 0;
};

enum class Kind {
    Clock,
    TempoChange,
    Master,
    Track,
    Output,
    Send,
    Input,
    BusSource,
    Asset,
    Region,
    RegionPitch,
    MidiSource,
    MidiNote,
    MidiRamp,
    MidiCc,
    MidiClip,
    MutedClip,
    MutedNote,
    Automation,
    AutomationOf,
    Plugin,
    Sampler,
    Processor,
    Sidechain,
    Macro,
    MacroTarget,
    Metadata,
    MetadataPicture,
    Freeze,
};

// A record is accepted only when its kind word, its number of fields (the kind word
// included) and the file's version match one row. A row that still holds runs to the
// version written now, so a newer format keeps every record it did not change.
struct KindRow {
    std::string_view word;
    std::size_t fields;
    bool orMore;  // `fields` is a minimum
    unsigned firstVersion;
    unsigned lastVersion;
    Kind kind;
};

constexpr unsigned kLatest = ProjectFile::kCurrentVersion;

constexpr std::array kKindTable{
    KindRow{"clock", 4, false, 4, kLatest, Kind::Clock},
    KindRow{"tempo-change", 3, false, 1, kLatest, Kind::TempoChange},
    KindRow{"tempo-change", 4, false, 1, kLatest, Kind::TempoChange},
    KindRow{"master", 2, false, 1, kLatest, Kind::Master},
    KindRow{"output", 3, false, 1, kLatest, Kind::Output},
    KindRow{"send", 6, false, 1, kLatest, Kind::Send},
    KindRow{"input", 4, false, 1, kLatest, Kind::Input},
    KindRow{"bus-source", 4, false, 1, kLatest, Kind::BusSource},
    KindRow{"asset", 6, false, 2, kLatest, Kind::Asset},
    KindRow{"region", 8, false, 2, kLatest, Kind::Region},
    KindRow{"region", 9, false, 2, kLatest, Kind::Region},
    KindRow{"region", 10, false, 2, kLatest, Kind::Region},
    KindRow{"region", 11, false, 2, kLatest, Kind::Region},
    KindRow{"region-pitch", 3, false, 8, kLatest, Kind::RegionPitch},
    KindRow{"midi-source", 3, false, 5, kLatest, Kind::MidiSource},
    KindRow{"midi-note", 8, false, 5, kLatest, Kind::MidiNote},
    KindRow{"midi-note", 9, false, 5, kLatest, Kind::MidiNote},
    KindRow{"midi-ramp", 4, false, 1, kLatest, Kind::MidiRamp},
    KindRow{"midi-cc", 4, false, 1, kLatest, Kind::MidiCc},
    KindRow{"midi-clip", 8, false, 5, kLatest, Kind::MidiClip},
    KindRow{"midi-clip", 9, false, 5, kLatest, Kind::MidiClip},
    KindRow{"muted-clip", 2, false, 1, kLatest, Kind::MutedClip},
    KindRow{"muted-note", 3, false, 1, kLatest, Kind::MutedNote},
    KindRow{"automation", 5, false, 1, kLatest, Kind::Automation},
    KindRow{"automation-of", 7, false, 1, kLatest, Kind::AutomationOf},
    KindRow{"plugin", 7, false, 1, kLatest, Kind::Plugin},
    KindRow{"sampler", 6, false, 1, kLatest, Kind::Sampler},
    KindRow{"processor", 9, false, 3, kLatest, Kind::Processor},
    KindRow{"sidechain", 3, false, 1, kLatest, Kind::Sidechain},
    KindRow{"sidechain", 4, false, 1, kLatest, Kind::Sidechain},
    KindRow{"macro", 4, false, 9, kLatest, Kind::Macro},
    KindRow{"macro-target", 6, false, 9, kLatest, Kind::MacroTarget},
    KindRow{"metadata", 3, true, 10, kLatest, Kind::Metadata},
    KindRow{"metadata-picture", 5, false, 10, kLatest, Kind::MetadataPicture},
    KindRow{"freeze", 4, false, 1, kLatest, Kind::Freeze},
};

// One row per layout of the track line, from its table.
constexpr auto kTrackKinds = [] {
    constexpr auto layouts = track_line::layouts();
    std::array<KindRow, layouts.size()> rows{};
    for (std::size_t i = 0; i < layouts.size(); ++i)
        rows[i] = KindRow{"track", layouts[i].fields, false, layouts[i].since, kLatest, Kind::Track};
    return rows;
}();

const KindRow* findKind(std::string_view word, std::size_t fieldCount, unsigned version) {
    const auto matches = [&](const KindRow& row) {
        if (row.word != word) return false;
        const bool countMatches = row.orMore ? fieldCount >= row.fields : fieldCount == row.fields;
        return countMatches && version >= row.firstVersion && version <= row.lastVersion;
    };
    for (const KindRow& row : kTrackKinds)
        if (matches(row)) return &row;
    for (const KindRow& row : kKindTable)
        if (matches(row)) return &row;
    return nullptr;
}

// Thrown by a field parser; carries the record kind's own message.
struct Malformed {
    std::string_view message;
};

// Parses the fields of one record, each failure giving the record's own message.
class FieldReader {
public:
    FieldReader(const Fields& fields, std::string_view malformed) : fields_(fields), malformed_(malformed) {}

    [[noreturn]] void fail() const { throw Malformed{malformed_}; }
    void require(bool ok) const {
        if (!ok) fail();
    }

    std::size_t size() const { return fields_.size(); }
    bool has(std::size_t index) const { return index < fields_.size(); }
    std::string_view raw(std::size_t index) const { return fields_[index]; }

    std::string text(std::size_t index) const {
        std::string out;
        require(decodeField(fields_[index], out));
        return out;
    }
    std::uint64_t u64(std::size_t index) const { return u64(fields_[index]); }
    std::uint32_t u32(std::size_t index, std::uint32_t maximum = UINT32_MAX) const {
        return u32(fields_[index], maximum);
    }
    std::uint16_t u16(std::size_t index) const {
        std::uint16_t value = 0;
        require(parseNumber(fields_[index], value));
        return value;
    }
    double real(std::size_t index) const { return real(fields_[index]); }
    bool flag(std::size_t index) const {
        bool value = false;
        require(parseFlag(fields_[index], value));
        return value;
    }

    std::uint64_t u64(std::string_view part) const {
        std::uint64_t value = 0;
        require(parseNumber(part, value));
        return value;
    }
    std::uint32_t u32(std::string_view part, std::uint32_t maximum) const {
        std::uint32_t value = 0;
        require(parseNumber(part, value) && value <= maximum);
        return value;
    }
    double real(std::string_view part) const {
        double value = 0.0;
        require(parseNumber(part, value));
        return value;
    }
    bool flag(std::string_view part) const {
        bool value = false;
        require(parseFlag(part, value));
        return value;
    }

private:
    const Fields& fields_;
    std::string_view malformed_;
};

// The parts of one list item, split at every ":".
std::vector<std::string_view> splitParts(std::string_view item) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = item.find(':', start);
        if (colon == std::string_view::npos) {
            parts.push_back(item.substr(start));
            return parts;
        }
        parts.push_back(item.substr(start, colon - start));
        start = colon + 1;
    }
}

// Calls `readItem` with the parts of every item of a list field. Items end at each
// ","; a "," at the very end adds no item; an item without ":" is refused by `bad`.
template <typename ReadItem>
void forEachItem(std::string_view field, const Malformed& bad, ReadItem readItem) {
    std::size_t start = 0;
    while (start < field.size()) {
        std::size_t comma = field.find(',', start);
        if (comma == std::string_view::npos) comma = field.size();
        const std::string_view item = field.substr(start, comma - start);
        if (item.find(':') == std::string_view::npos) throw bad;
        readItem(splitParts(item));
        start = comma + 1;
    }
}

EntityId makeId(std::string text) { return EntityId(std::move(text)); }

// The state of one read.
class Decoder {
public:
    explicit Decoder(unsigned version) : version_(version) { fields_.reserve(24); }
    // A reader that goes on from a state already decoded, for records that replace what
    // an earlier read of the same record made.
    Decoder(unsigned version, ProjectState state) : version_(version), state_(std::move(state)) {
        fields_.reserve(24);
        old_.reserve(24);
    }

    // Empty on success, else the message that ends the read.
    std::string record(std::string_view line) {
        splitTabs(line, fields_);
        const KindRow* row = findKind(fields_[0], fields_.size(), version_);
        if (!row) return std::string(kUnknownRecord);
        try {
            return dispatch(row->kind, fields_);
        } catch (const Malformed& malformed) {
            return std::string(malformed.message);
        } catch (const std::exception& error) {
            return error.what();
        }
    }

    // Runs after the last record: the whole-state rules once, then the song metadata.
    std::string finish() {
        try {
            if (frozenCopies_.empty()) {
                if (auto result = checkWholeState(state_, nullptr); !result.accepted) return result.message;
            }
            // One pass per freeze record, each against the state right after that record,
            // so an edit of a track after its freeze record is refused as the commands would.
            for (const ProjectState& frozenBefore : frozenCopies_) {
                if (auto result = checkWholeState(state_, &frozenBefore); !result.accepted) return result.message;
            }
            if (!metadata_.fields.empty() || !metadata_.pictures.empty()) {
                return apply({SetSongMetadata{std::move(metadata_)}});
            }
        } catch (const std::exception& error) {
            return error.what();
        }
        return {};
    }

    ProjectState takeState() { return std::move(state_); }

    // Re-reads one record of the state's text that now reads `after` instead of `before`
    // (the same record: kind, id and place). False when this cannot be done in place, so
    // the caller reads the whole text instead: only records whose command replaces what
    // the earlier reading of them set, given the same keys, are re-read here.
    bool reread(std::string_view before, std::string_view after) {
        if (before == after) return true;
        splitTabs(before, old_);
        splitTabs(after, fields_);
        if (old_.size() != fields_.size() || old_[0] != fields_[0]) return false;
        const KindRow* row = findKind(fields_[0], fields_.size(), version_);
        if (!row) return false;
        const auto sameFields = [&](std::initializer_list<std::size_t> keys) {
            for (std::size_t key : keys)
                if (key >= fields_.size() || old_[key] != fields_[key]) return false;
            return true;
        };
        try {
            switch (row->kind) {
            case Kind::Master:
            case Kind::Clock: return dispatch(row->kind, fields_).empty();
            case Kind::Output:
            case Kind::Input: return sameFields({1}) && dispatch(row->kind, fields_).empty();
            case Kind::Send: return sameFields({1, 2}) && dispatch(row->kind, fields_).empty();
            case Kind::Automation:
            case Kind::AutomationOf: return sameFields({1, 2}) && dispatch(row->kind, fields_).empty();
            case Kind::Track: return retrack();
            case Kind::Region: return sameFields({1, 2, 3}) && reregion();
            case Kind::MidiClip: return sameFields({1, 2, 3}) && reclip();
            case Kind::MidiNote: return sameFields({1, 2}) && renote();
            default: return false;
            }
        } catch (const Malformed&) {
            return false;
        } catch (const std::exception&) {
            return false;
        }
    }

    // Applies what reread() left waiting (the note records, source by source); false as
    // reread() answers false.
    bool finishRereads() {
        state_.ensureIndexes();
        for (auto& [sourceId, notes] : pendingNotes_)
            if (!rereadNotes(*sourceId, notes)) return false;
        pendingNotes_.clear();
        pendingSources_.clear();
        lastPending_ = SIZE_MAX;
        return true;
    }

private:
    std::string apply(std::initializer_list<Command> commands) { return runHandlers(state_, commands); }

    std::string dispatch(Kind kind, const Fields& f) {
        switch (kind) {
        case Kind::Clock: return clock(f);
        case Kind::TempoChange: return tempoChange(f);
        case Kind::Master: return master(f);
        case Kind::Track: return track(f);
        case Kind::Output: return output(f);
        case Kind::Send: return send(f);
        case Kind::Input: return input(f);
        case Kind::BusSource: return busSource(f);
        case Kind::Asset: return asset(f);
        case Kind::Region: return region(f);
        case Kind::RegionPitch: return regionPitch(f);
        case Kind::MidiSource: return midiSource(f);
        case Kind::MidiNote: return midiNote(f);
        case Kind::MidiRamp: return midiController(f, false);
        case Kind::MidiCc: return midiController(f, true);
        case Kind::MidiClip: return midiClip(f);
        case Kind::MutedClip: return mutedClip(f);
        case Kind::MutedNote: return mutedNote(f);
        case Kind::Automation: return automation(f, false);
        case Kind::AutomationOf: return automation(f, true);
        case Kind::Plugin: return plugin(f);
        case Kind::Sampler: return sampler(f);
        case Kind::Processor: return processor(f);
        case Kind::Sidechain: return sidechain(f);
        case Kind::Macro: return macro(f);
        case Kind::MacroTarget: return macroTarget(f);
        case Kind::Metadata: return metadata(f);
        case Kind::MetadataPicture: return metadataPicture(f);
        case Kind::Freeze: return freeze(f);
        }
        return std::string(kUnknownRecord);
    }

    std::string clock(const Fields& f) {
        const FieldReader r(f, "Musical clock record contains malformed data");
        const double tempo = r.real(1);
        const std::uint16_t numerator = r.u16(2);
        const std::uint16_t denominator = r.u16(3);
        return apply({SetTempo{tempo}, SetMeter{numerator, denominator}});
    }

    std::string tempoChange(const Fields& f) {
        const FieldReader r(f, "Tempo change record contains malformed data");
        TempoChange change;
        change.tick = r.u64(1);
        change.tempo = r.real(2);
        if (r.has(3)) {
            r.require(r.raw(3) == "ramp");
            change.ramp = true;
        }
        std::vector<TempoChange> changes = state_.clock.tempoChanges;
        changes.push_back(change);
        return apply({SetTempoChanges{std::move(changes)}});
    }

    std::string master(const Fields& f) {
        const FieldReader r(f, "Master record contains malformed data");
        return apply({SetMasterGain{r.real(1)}});
    }

    // A track record read again over the track it made: the same fields, set by the
    // commands the first reading ran after adding the track.
    bool retrack() {
        const FieldReader r(fields_, "Track record contains malformed data");
        // A change that no edit sets again (the id, the kind) is read with the whole text.
        const auto changed = [&](std::size_t index) { return r.has(index) && old_[index] != fields_[index]; };
#define QUORL_TRACK_LINE_FIXED(member, since, how) \
    if (!track_line::kSetByEdit<&Track::member> && changed(track_line::at::member)) return false;
        QUORL_TRACK_LINE(QUORL_TRACK_LINE_FIXED)
#undef QUORL_TRACK_LINE_FIXED
        const Track* existing = rereadTrack(r.text(track_line::at::id));
        if (existing == nullptr) return false;
        // Only the fields the record changed are set again: a walk re-reads every track a
        // far move touched, and each command looks its track up once more. A field that
        // reads as it did holds what the earlier reading set, so it is not parsed again;
        // one that changed is compared with the track's value, a number by its bits, so a
        // value that reads the same but is stored otherwise (0 and -0) is still set. Every
        // field is read before any edit runs: an edit may replace the track `existing` shows.
        std::array<std::optional<Command>, track_line::at::end> edits;
#define QUORL_TRACK_LINE_RESET(member, since, how) \
    resetField<&Track::member>(r, track_line::at::member, *existing, edits[track_line::at::member]);
        QUORL_TRACK_LINE(QUORL_TRACK_LINE_RESET)
#undef QUORL_TRACK_LINE_RESET
        for (std::optional<Command>& edit : edits)
            if (edit && !apply({std::move(*edit)}).empty()) return false;
        return true;
    }

    // The edit that sets the member again when the record changed its field and the value
    // read differs from the track's; nothing for a member no edit sets.
    template <auto Member>
    void resetField(const FieldReader& r, std::size_t index, const Track& existing, std::optional<Command>& edit) const {
        using Edit = typename track_line::EditOf<Member>::type;
        if constexpr (!std::is_void_v<Edit>) {
            if (!r.has(index) || old_[index] == fields_[index]) return; // as the earlier reading set it
            auto value = readField<std::remove_cvref_t<decltype(existing.*Member)>>(r, index);
            if (!sameValue(existing.*Member, value)) edit = Edit{existing.id, std::move(value)};
        }
    }

    // The edit that sets the member after the track is added: to its field, or as a fresh
    // track holds it when the line is of a format before the field.
    template <auto Member>
    static auto setField(const FieldReader& r, std::size_t index, const EntityId& trackId) {
        using Edit = typename track_line::EditOf<Member>::type;
        static_assert(!std::is_void_v<Edit>, "a field set after adding the track needs an edit naming its member");
        static const Track fresh{};
        using Value = std::remove_cvref_t<decltype(fresh.*Member)>;
        return Edit{trackId, r.has(index) ? readField<Value>(r, index) : fresh.*Member};
    }

    template <typename Value>
    static Value readField(const FieldReader& r, std::size_t index) {
        if constexpr (std::is_same_v<Value, double>)
            return r.real(index);
        else if constexpr (std::is_same_v<Value, bool>)
            return r.flag(index);
        else if constexpr (std::is_same_v<Value, std::string>)
            return r.text(index);
        else
            static_assert(sizeof(Value) == 0, "a track field of a type the reader has no form for");
    }

    static bool sameValue(double a, double b) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    }
    template <typename Value>
    static bool sameValue(const Value& a, const Value& b) {
        return a == b;
    }

    // The track with that id, for a re-read of its record. A walk re-reads track records in
    // the order of the text, which is the order of the list, so the track after the one
    // found last is tried before the id is looked up. Nothing is changed here: the
    // commands that set a field find the track themselves.
    const Track* rereadTrack(const std::string& id) {
        const auto& tracks = std::as_const(state_.tracks);
        const std::size_t at = nextTrack_ < tracks.size() && tracks[nextTrack_].id.value() == id
                                   ? nextTrack_
                                   : state_.tracks.indexOf(makeId(id));
        if (at >= tracks.size()) return nullptr;
        nextTrack_ = at + 1;
        return &tracks[at];
    }

    std::string track(const Fields& f) {
        // The service plays at most this many tracks and buses; a longer list is refused
        // at the first track past it, not after reading the rest.
        if (state_.tracks.size() >= application::ProjectService::kMaxTracks)
            return application::ProjectService::trackLimitMessage();
        const FieldReader r(f, "Track record contains malformed data");
        namespace at = track_line::at;
        std::string id = r.text(at::id);
        std::string name = r.text(at::name);
        // 1 a track, 3 a bus. Texts from before the input record read 1 as a track that
        // records the interface and 2 as one that takes notes; the input record sets both.
        std::uint32_t kind = 1;
        if (r.has(at::kind)) {
            kind = r.u32(at::kind, 3);
            r.require(kind >= 1);
        }
        const EntityId trackId = makeId(std::move(id));
        AddTrack add{trackId, std::move(name), kind == 3 ? kTrackKindBus : kTrackKindTrack,
                     static_cast<std::uint8_t>(kind == 1 ? 1 : 0), kind == 2};
#define QUORL_TRACK_LINE_SET_key(member)
#define QUORL_TRACK_LINE_SET_added(member)
#define QUORL_TRACK_LINE_SET_set(member) , setField<&Track::member>(r, at::member, trackId)
#define QUORL_TRACK_LINE_SET(member, since, how) QUORL_TRACK_LINE_SET_##how(member)
        return apply({std::move(add) QUORL_TRACK_LINE(QUORL_TRACK_LINE_SET)});
#undef QUORL_TRACK_LINE_SET
#undef QUORL_TRACK_LINE_SET_set
#undef QUORL_TRACK_LINE_SET_added
#undef QUORL_TRACK_LINE_SET_key
    }

    std::string output(const Fields& f) {
        const FieldReader r(f, "Output record contains malformed data");
        std::string id = r.text(1);
        std::string target = r.text(2);
        return apply({SetTrackOutput{makeId(std::move(id)), makeId(std::move(target))}});
    }

    std::string send(const Fields& f) {
        const FieldReader r(f, "Send record contains malformed data");
        std::string id = r.text(1);
        std::string trackId = r.text(2);
        std::string busId = r.text(3);
        const double gain = r.real(4);
        const bool preFader = r.flag(5);
        Send s{makeId(std::move(id)), makeId(std::move(trackId)), makeId(std::move(busId)), gain, preFader};
        return apply({SetSend{std::move(s)}});
    }

    std::string input(const Fields& f) {
        const FieldReader r(f, "Input record contains malformed data");
        std::string id = r.text(1);
        const auto audioInput = static_cast<std::uint8_t>(r.u32(2, 2));
        const bool notesInput = r.flag(3);
        return apply({SetTrackInput{makeId(std::move(id)), audioInput, notesInput}});
    }

    std::string busSource(const Fields& f) {
        const FieldReader r(f, "Bus source record contains malformed data");
        std::string busId = r.text(1);
        std::string processorId = r.text(2);
        const std::uint32_t pair = r.u32(3);
        return apply({SetBusSource{makeId(std::move(busId)), InstrumentOutput{makeId(std::move(processorId)), pair}}});
    }

    std::string asset(const Fields& f) {
        const FieldReader r(f, "Asset record contains malformed data");
        std::string id = r.text(1);
        AudioAsset a;
        a.path = r.text(2);
        a.sampleRate = r.u32(3);
        a.channels = r.u32(4);
        a.frameCount = r.u64(5);
        a.id = makeId(std::move(id));
        return apply({ImportAudioAsset{std::move(a)}});
    }

    std::string region(const Fields& f) { return apply({AddAudioRegion{readRegion(f)}}); }

    // A region record read again over the region it made: the fields its record sets, with
    // what later records set (its pitch edits, its mute) kept from the region in place.
    bool reregion() {
        AudioRegion region = readRegion(fields_);
        const AudioRegion* existing = state_.regions.peek(region.id);
        if (existing == nullptr) return false;
        region.pitchEdits = existing->pitchEdits;
        region.muted = existing->muted;
        return apply({UpdateAudioRegion{std::move(region)}}).empty();
    }

    AudioRegion readRegion(const Fields& f) {
        const FieldReader r(f, "Region record contains malformed data");
        const Malformed bad{"Region record contains malformed data"};
        std::string id = r.text(1);
        std::string trackId = r.text(2);
        std::string assetId = r.text(3);
        AudioRegion a;
        a.start = r.u64(4);
        a.sourceOffset = r.u64(5);
        a.length = r.u64(6);
        a.looped = r.flag(7);
        if (r.has(8)) {
            const std::uint64_t lane = r.u64(8);
            r.require(lane <= 64);
            a.takeLane = static_cast<std::uint32_t>(lane);
        }
        if (r.has(9) && r.raw(9) != "-") {
            forEachItem(r.raw(9), bad, [&](const std::vector<std::string_view>& parts) {
                r.require(parts.size() == 2);
                a.warpMarkers.push_back(WarpMarker{r.u64(parts[0]), r.real(parts[1])});
            });
        }
        if (r.has(10)) {
            const std::vector<std::string_view> parts = splitParts(r.raw(10));
            r.require(parts.size() == 5 || parts.size() == 7);
            a.gainDB = r.real(parts[0]);
            a.fadeIn = r.u64(parts[1]);
            a.fadeOut = r.u64(parts[2]);
            a.reversed = r.flag(parts[3]);
            a.transpose = r.real(parts[4]);
            if (parts.size() == 7) {
                a.stretchMode = static_cast<std::uint8_t>(r.u32(parts[5], 2));
                a.keepFormants = r.flag(parts[6]);
            }
        }
        a.id = makeId(std::move(id));
        a.trackId = makeId(std::move(trackId));
        a.assetId = makeId(std::move(assetId));
        return a;
    }

    std::string regionPitch(const Fields& f) {
        const FieldReader r(f, "Pitch edit record contains malformed data");
        const Malformed bad{"Pitch edit record contains malformed data"};
        std::string id = r.text(1);
        std::vector<PitchEdit> edits;
        forEachItem(r.raw(2), bad, [&](const std::vector<std::string_view>& parts) {
            r.require(parts.size() == 7);
            edits.push_back(PitchEdit{r.u64(parts[0]), r.u64(parts[1]), r.real(parts[2]), r.real(parts[3]),
                                      r.real(parts[4]), r.real(parts[5]), r.u64(parts[6])});
        });
        const EntityId regionId = makeId(std::move(id));
        const AudioRegion* existing = state_.regions.peek(regionId);
        if (existing == nullptr) return "Pitch edits for a clip that isn't there";
        AudioRegion copy = *existing;
        copy.pitchEdits = std::move(edits);
        return apply({UpdateAudioRegion{std::move(copy)}});
    }

    std::string midiSource(const Fields& f) {
        const FieldReader r(f, "MIDI source record contains malformed data");
        std::string id = r.text(1);
        MidiSource source;
        source.lengthTicks = r.u64(2);
        source.id = makeId(std::move(id));
        const EntityId key = source.id;
        std::string message = apply({AddMidiSource{std::move(source)}});
        if (message.empty()) sourceIndex_.try_emplace(key, SourceIndex{state_.midiSources.size() - 1, {}});
        return message;
    }

    // Adding notes one command at a time would scan the source's notes for a duplicate id
    // at every note, quadratic in the notes of a source. The reader keeps its own index
    // of note ids per source and runs the command's own checks in the command's order
    // (source, duplicate id, then the note's limits), so the outcome and message are
    // those of the command on the real source.
    std::string midiNote(const Fields& f) {
        const FieldReader r(f, "MIDI note record contains malformed data");
        std::string sourceId = r.text(1);
        MidiNote note = readMidiNote(f);

        // A source's notes come one after another: the source of the note before is found
        // again by its text, without making and hashing its id once more.
        SourceIndex* indexed = nullptr;
        if (lastSource_ != nullptr && lastSourceText_ == sourceId) {
            indexed = lastSource_;
        } else {
            const EntityId source = makeId(std::move(sourceId));
            auto found = sourceIndex_.find(source);
            if (found == sourceIndex_.end()) return apply({AddMidiNote{source, std::move(note)}});
            indexed = &found->second;
            lastSource_ = indexed;
            lastSourceText_ = source.value();
        }
        MidiSource& target = state_.midiSources[indexed->position];
        NoteIds& noteIndex = indexed->notes;
        const std::size_t hash = note.id.hash();
        if (noteIndex.find(target.notes.notes(), note.id, hash) != target.notes.notes().size())
            return "MIDI note ID already exists in source";
        if (std::string message = validateMidiNote(target, note); !message.empty()) return message;
        auto& notes = target.notes.edit().notes;
        notes.push_back(std::move(note));
        noteIndex.addLast(notes, hash);
        return {};
    }

    // As reregion, for one note of a source: its mute comes from a record of its own. The
    // note waits with the others of its source for finishRereads(), which applies them.
    // The notes of one source lie together in the text, so the source of the note before is
    // found again by its field, without making and hashing its id once more.
    bool renote() {
        if (lastPending_ < pendingNotes_.size() && fields_[1] == lastPendingField_) {
            pendingNotes_[lastPending_].second.push_back(readMidiNote(fields_));
            return true;
        }
        const FieldReader r(fields_, "MIDI note record contains malformed data");
        EntityId sourceId = makeId(r.text(1));
        MidiNote note = readMidiNote(fields_);
        const auto [at, added] = pendingSources_.try_emplace(std::move(sourceId), pendingNotes_.size());
        if (added) pendingNotes_.emplace_back(&at->first, std::vector<MidiNote>{});
        pendingNotes_[at->second].second.push_back(std::move(note));
        lastPending_ = at->second;
        lastPendingField_.assign(fields_[1]);
        return true;
    }

    // The note records re-read of one source, in the order read, as the UpdateMidiNote
    // handler would take them one at a time: a missing source or note or a note its source
    // refuses fails the whole; else each note replaces the one with its id, keeping that
    // one's mute, and the last of two records of one note stands. The new list is made in
    // one pass over the old one, picking out the notes replaced on the way, where a command
    // per note would search the list for each and copy it for the first.
    bool rereadNotes(const EntityId& sourceId, std::vector<MidiNote>& notes) {
        // Found once: the list made below goes in at the same place.
        const std::size_t at = std::as_const(state_.midiSources).indexOf(sourceId);
        if (at == foundation::EntityList<MidiSource>::npos) return false;
        const MidiSource* source = &std::as_const(state_.midiSources)[at];
        for (const MidiNote& note : notes)
            if (!validateMidiNote(*source, note).empty()) return false;
        wantedNotes_.prepare(notes);
        const NoteItems& stored = source->notes.notes();
        std::vector<MidiNote> list;
        list.reserve(stored.size());
        for (const MidiNote& note : stored) {
            WantedNotes::Entry* replaced = wantedNotes_.meet(note.id);
            if (replaced == nullptr) {
                list.push_back(note);
                continue;
            }
            MidiNote& update = notes[replaced->last];
            update.muted = note.muted;
            list.push_back(std::move(update));
        }
        if (wantedNotes_.unmet() > 0) return false;
        state_.midiSources[at].notes.assign(std::move(list));
        return true;
    }

    // The note a note record describes, without its source (field 1) and its mute.
    MidiNote readMidiNote(const Fields& f) {
        const FieldReader r(f, "MIDI note record contains malformed data");
        const Malformed bad{"MIDI note record contains malformed data"};
        std::string noteId = r.text(2);
        MidiNote note;
        note.channel = static_cast<std::uint8_t>(r.u32(3, 15));
        note.pitch = static_cast<std::uint8_t>(r.u32(4, 127));
        note.velocity = static_cast<std::uint8_t>(r.u32(5, 127));
        note.start = r.u64(6);
        note.length = r.u64(7);
        if (r.has(8)) {
            forEachItem(r.raw(8), bad, [&](const std::vector<std::string_view>& parts) {
                r.require(parts.size() == 2 || parts.size() == 3);
                note.bend.push_back(
                    PitchPoint{r.u64(parts[0]), r.real(parts[1]), parts.size() == 3 ? r.real(parts[2]) : 0.0});
            });
        }
        note.id = makeId(std::move(noteId));
        return note;
    }

    std::string midiController(const Fields& f, bool steps) {
        const FieldReader r(f, "MIDI controller record contains malformed data");
        const Malformed bad{"MIDI controller record contains malformed data"};
        std::string sourceId = r.text(1);
        ControllerLane lane;
        lane.controller = static_cast<std::uint16_t>(r.u32(2, 65535));
        forEachItem(r.raw(3), bad, [&](const std::vector<std::string_view>& parts) {
            r.require(parts.size() == 2 || parts.size() == 3);
            lane.points.push_back(ControllerPoint{r.u64(parts[0]), static_cast<std::uint16_t>(r.u32(parts[1], 65535)),
                                                  parts.size() == 3 ? r.real(parts[2]) : 0.0});
        });
        // Older writers stored controller values as steps: hold each value until the next
        // point so the lane sounds as it did. The sustain-style switches 64 to 69 never glide.
        if (steps && !(lane.controller >= 64 && lane.controller <= 69)) {
            std::vector<ControllerPoint> held;
            held.reserve(lane.points.size() * 2);
            for (const ControllerPoint& point : lane.points) {
                if (!held.empty() && held.back().value != point.value && held.back().tick < point.tick) {
                    held.push_back(ControllerPoint{point.tick, held.back().value, 0.0});
                }
                held.push_back(point);
            }
            lane.points = std::move(held);
        }
        return apply({SetMidiController{makeId(std::move(sourceId)), std::move(lane)}});
    }

    std::string midiClip(const Fields& f) { return apply({AddMidiClip{readMidiClip(f)}}); }

    // As reregion, for a MIDI clip: its mute comes from a record of its own.
    bool reclip() {
        MidiClip clip = readMidiClip(fields_);
        const MidiClip* existing = state_.midiClips.peek(clip.id);
        if (existing == nullptr) return false;
        clip.muted = existing->muted;
        return apply({UpdateMidiClip{std::move(clip)}}).empty();
    }

    MidiClip readMidiClip(const Fields& f) {
        const FieldReader r(f, "MIDI clip record contains malformed data");
        std::string id = r.text(1);
        std::string trackId = r.text(2);
        std::string sourceId = r.text(3);
        MidiClip clip;
        clip.startTicks = r.u64(4);
        clip.offsetTicks = r.u64(5);
        clip.lengthTicks = r.u64(6);
        clip.looped = r.flag(7);
        if (r.has(8)) {
            const std::uint64_t lane = r.u64(8);
            r.require(lane <= 64);
            clip.takeLane = static_cast<std::uint32_t>(lane);
        }
        clip.id = makeId(std::move(id));
        clip.trackId = makeId(std::move(trackId));
        clip.sourceId = makeId(std::move(sourceId));
        return clip;
    }

    std::string mutedClip(const Fields& f) {
        const FieldReader r(f, "Muted clip record contains malformed data");
        const EntityId id = makeId(r.text(1));
        if (AudioRegion* region = state_.regions.find(id)) {
            region->muted = true;
            return {};
        }
        if (MidiClip* clip = state_.midiClips.find(id)) {
            clip->muted = true;
            return {};
        }
        return "Muted clip record names no clip";
    }

    std::string mutedNote(const Fields& f) {
        const FieldReader r(f, "Muted note record contains malformed data");
        std::string sourceText = r.text(1);
        std::string noteText = r.text(2);
        const EntityId sourceId = makeId(std::move(sourceText));
        const EntityId noteId = makeId(std::move(noteText));
        auto indexed = sourceIndex_.find(sourceId);
        MidiSource* source = indexed != sourceIndex_.end() ? &state_.midiSources[indexed->second.position]
                                                           : state_.midiSources.find(sourceId);
        if (!source) return "Muted note record names no source";
        std::size_t position = source->notes.notes().size();
        if (indexed != sourceIndex_.end()) {
            position = indexed->second.notes.find(source->notes.notes(), noteId, noteId.hash());
        } else {
            const auto& notes = source->notes.notes();
            for (std::size_t i = 0; i < notes.size(); ++i) {
                if (notes[i].id == noteId) {
                    position = i;
                    break;
                }
            }
        }
        if (position == source->notes.notes().size()) return "Muted note record names no note";
        // edit() copies a list still shared with another state before it is changed.
        source->notes.edit().notes[position].muted = true;
        return {};
    }

    std::string automation(const Fields& f, bool withTarget) {
        const FieldReader r(f, "Automation record contains malformed data");
        const Malformed badPoint{"Automation point is malformed"};
        std::string id = r.text(1);
        std::string trackId = r.text(2);
        AutomationLane lane;
        const std::uint32_t kind = r.u32(3);
        std::string target;
        std::string key;
        std::size_t pointsField = 4;
        if (withTarget) {
            target = r.text(4);
            key = r.raw(5) == "-" ? std::string() : r.text(5);
            pointsField = 6;
        }
        const FieldReader points(f, badPoint.message);
        forEachItem(r.raw(pointsField), badPoint, [&](const std::vector<std::string_view>& parts) {
            points.require(parts.size() == 2 || parts.size() == 3);
            lane.points.push_back(AutomationPoint{points.u64(parts[0]), points.real(parts[1]),
                                                  parts.size() == 3 ? points.real(parts[2]) : 0.0});
        });
        // A kind outside the byte range cannot name a lane; the lane command refuses it
        // as it refuses kind 0, rather than the number wrapping onto a valid kind.
        lane.kind = kind > 255 ? 0 : static_cast<std::uint8_t>(kind);
        lane.id = makeId(std::move(id));
        lane.trackId = makeId(std::move(trackId));
        if (withTarget) {
            if (lane.kind == kLaneDeviceParameter) {
                lane.processorId = makeId(std::move(target));
                lane.key = std::move(key);
            } else if (lane.kind == kLaneSendLevel) {
                lane.sendId = makeId(std::move(target));
            } else if (lane.kind == kLaneMacroValue) {
                lane.macroId = makeId(std::move(target));
            }
        }
        return apply({SetAutomationLane{std::move(lane)}});
    }

    std::string plugin(const Fields& f) {
        const FieldReader r(f, "Plug-in record contains malformed data");
        std::string id = r.text(1);
        std::string trackId = r.text(2);
        ProcessorInstance p;
        p.kind = kProcessorKindPlugin;
        p.name = r.text(3);
        p.bypassed = r.flag(4);
        p.plugin = r.text(5);
        p.state = r.text(6);
        p.id = makeId(std::move(id));
        p.trackId = makeId(std::move(trackId));
        return apply({AddProcessor{std::move(p)}});
    }

    std::string sampler(const Fields& f) {
        const FieldReader r(f, "Sampler record contains malformed data");
        std::string id = r.text(1);
        std::string trackId = r.text(2);
        ProcessorInstance p;
        p.kind = kProcessorKindSampler;
        p.name = r.text(3);
        p.bypassed = r.flag(4);
        p.plugin = "sampler";
        p.state = r.text(5);
        p.id = makeId(std::move(id));
        p.trackId = makeId(std::move(trackId));
        return apply({AddProcessor{std::move(p)}});
    }

    std::string processor(const Fields& f) {
        const FieldReader r(f, "Processor record contains malformed data");
        std::string id = r.text(1);
        std::string trackId = r.text(2);
        r.require(r.u32(3) == kProcessorKindTrim);
        ProcessorInstance p;
        p.kind = kProcessorKindTrim;
        p.name = r.text(4);
        p.bypassed = r.flag(5);
        std::string parameterId = r.text(6);
        ProcessorParameter parameter;
        parameter.key = r.text(7);
        parameter.value = r.real(8);
        p.id = makeId(std::move(id));
        p.trackId = makeId(std::move(trackId));
        parameter.id = makeId(std::move(parameterId));
        p.parameters.push_back(std::move(parameter));
        return apply({AddProcessor{std::move(p)}});
    }

    std::string sidechain(const Fields& f) {
        const FieldReader r(f, "Sidechain record contains malformed data");
        std::string processorText = r.text(1);
        std::string trackText = r.text(2);
        const auto input = static_cast<std::uint8_t>(r.has(3) ? r.u32(3, 3) : 0);
        const EntityId processorId = makeId(std::move(processorText));
        SidechainSource source{makeId(std::move(trackText)), input};
        for (const ProcessorInstance& existing : std::as_const(state_.processors)) {
            if (existing.id == processorId) {
                std::vector<SidechainSource> sources = existing.sidechains;
                sources.push_back(std::move(source));
                return apply({SetProcessorSidechain{processorId, std::move(sources)}});
            }
        }
        return "Processor does not exist";
    }

    std::string macro(const Fields& f) {
        const FieldReader r(f, "Macro record contains malformed data");
        std::string id = r.text(1);
        Macro m;
        m.name = r.text(2);
        m.value = r.real(3);
        m.id = makeId(std::move(id));
        return apply({SetMacro{std::move(m)}});
    }

    std::string macroTarget(const Fields& f) {
        const FieldReader r(f, "Macro target record contains malformed data");
        std::string macroText = r.text(1);
        std::string processorText = r.text(2);
        MacroTarget target;
        target.key = r.text(3);
        target.minimum = r.real(4);
        target.maximum = r.real(5);
        const EntityId macroId = makeId(std::move(macroText));
        target.processorId = makeId(std::move(processorText));
        for (const Macro& existing : state_.macros) {
            if (existing.id == macroId) {
                Macro copy = existing;
                copy.targets.push_back(std::move(target));
                return apply({SetMacro{std::move(copy)}});
            }
        }
        return "Macro target record names no macro";
    }

    std::string metadata(const Fields& f) {
        const FieldReader r(f, "Metadata record contains malformed data");
        std::string key = r.text(1);
        std::vector<std::string> values;
        values.reserve(f.size() - 2);
        for (std::size_t i = 2; i < f.size(); ++i) values.push_back(r.text(i));
        metadata_.fields.insert_or_assign(std::move(key), std::move(values));
        return {};
    }

    std::string metadataPicture(const Fields& f) {
        const FieldReader r(f, "Metadata picture record contains malformed data");
        MetadataPicture picture;
        picture.type = static_cast<std::uint8_t>(r.u32(1, 255));
        picture.path = r.text(2);
        picture.mime = r.text(3);
        picture.description = r.text(4);
        metadata_.pictures.push_back(std::move(picture));
        return {};
    }

    std::string freeze(const Fields& f) {
        const FieldReader r(f, "Freeze record contains malformed data");
        std::string trackId = r.text(1);
        std::string assetId = r.text(2);
        const std::uint64_t offset = r.u64(3);
        std::string message = apply({FreezeTrack{makeId(std::move(trackId)), makeId(std::move(assetId)), offset}});
        if (message.empty()) frozenCopies_.push_back(state_);
        return message;
    }

    struct SourceIndex {
        std::size_t position;  // in state_.midiSources
        NoteIds notes;         // of the notes this reader added
    };

    unsigned version_;
    ProjectState state_;
    SongMetadata metadata_;
    // Sources are only appended while reading, so positions stay valid.
    std::unordered_map<EntityId, SourceIndex, foundation::EntityIdHash> sourceIndex_;
    // The entry of the source the last note went to (nodes of the map never move), and
    // that source's id text.
    SourceIndex* lastSource_ = nullptr;
    std::string lastSourceText_;
    std::vector<ProjectState> frozenCopies_;
    Fields fields_;  // the fields of the current record, one list reused for every line
    Fields old_;     // the fields of the record a reread replaces
    std::size_t nextTrack_ = 0; // the place after the track a reread last found
    // The note records reread() read, by source in the order first met, for finishRereads().
    std::unordered_map<EntityId, std::size_t, foundation::EntityIdHash> pendingSources_;
    std::vector<std::pair<const EntityId*, std::vector<MidiNote>>> pendingNotes_;
    // The entry of pendingNotes_ the last note went to (SIZE_MAX: none), and its source field.
    std::size_t lastPending_ = SIZE_MAX;
    std::string lastPendingField_;
    WantedNotes wantedNotes_;
};

std::string_view stripCarriageReturn(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Yields the lines of a text, split at line feeds; a last line without one counts.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}
    bool next(std::string_view& line) {
        if (position_ >= text_.size()) return false;
        const std::size_t feed = text_.find('\n', position_);
        const std::size_t end = feed == std::string_view::npos ? text_.size() : feed;
        line = text_.substr(position_, end - position_);
        position_ = end + 1;
        return true;
    }

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

ProjectLoadResult loadFailure(std::string_view message) {
    ProjectLoadResult result;
    result.message = message;
    return result;
}

} // namespace

bool ProjectFile::rereadLines(domain::ProjectState& state,
                              const std::vector<std::pair<std::string_view, std::string_view>>& replaced) {
    try {
        state.ensureIndexes();
        Decoder decoder(kCurrentVersion, std::move(state));
        bool ok = true;
        for (const auto& [before, after] : replaced) {
            ok = decoder.reread(before, after);
            if (!ok) break;
        }
        ok = ok && decoder.finishRereads();
        state = decoder.takeState();
        return ok;
    } catch (const std::exception&) {
        return false;
    }
}

ProjectLoadResult ProjectFile::decode(std::string_view text) {
    Lines lines(text);
    std::string_view line;
    if (!lines.next(line)) return loadFailure(kHeaderMessage);

    constexpr std::string_view magic = "QUORL_PROJECT\t";
    const std::string_view header = stripCarriageReturn(line);
    unsigned version = 0;
    if (header.substr(0, magic.size()) != magic) return loadFailure(kHeaderMessage);
    const std::string_view versionText = header.substr(magic.size());
    std::uint64_t number = 0;
    if (!detail::parseNumber(versionText, number)) return loadFailure(kHeaderMessage);
    if (number > kCurrentVersion) return loadFailure(newerVersionMessage);
    // Exactly "1" to "10": "010" is not a version.
    if (number == 0 || versionText.front() == '0') return loadFailure(kHeaderMessage);
    version = static_cast<unsigned>(number);

    if (!lines.next(line)) return loadFailure("Project revision is missing");
    const Fields revisionFields = splitTabs(stripCarriageReturn(line));
    std::uint64_t revision = 0;
    if (revisionFields.size() != 2 || revisionFields[0] != "revision" ||
        !detail::parseNumber(revisionFields[1], revision)) {
        return loadFailure("Project revision is malformed");
    }

    try {
        Decoder decoder(version);
        while (lines.next(line)) {
            line = stripCarriageReturn(line);
            if (line.empty()) continue;
            if (std::string message = decoder.record(line); !message.empty()) return loadFailure(message);
        }
        if (std::string message = decoder.finish(); !message.empty()) return loadFailure(message);
        ProjectLoadResult result;
        result.ok = true;
        result.revision = revision;
        result.state = decoder.takeState();
        result.message = "Project decoded";
        return result;
    } catch (const std::exception& error) {
        return loadFailure(error.what());
    }
}

} // namespace quorl::adapters
