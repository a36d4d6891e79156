#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/adapters/ProjectFile.h"
#include "core/adapters/ProjectTrackLine.h"
#include "core/adapters/ProjectTextFields.h"

namespace quorl::adapters {

namespace {

using namespace quorl::domain;
using detail::appendDouble;
using detail::appendField;
using detail::appendUnsigned;

// One record line: the kind word, then each field after a tab, then the line feed.
class Line {
public:
    Line(std::string& out, std::string_view kind) : out_(out), unwinding_(std::uncaught_exceptions()) {
        out_.append(kind);
    }
    // Ends the line, unless the line is being abandoned by an exception (the text is then
    // discarded, and growing it could throw again).
    ~Line() {
        if (std::uncaught_exceptions() == unwinding_) out_.push_back('\n');
    }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    Line& text(std::string_view value) {
        out_.push_back('\t');
        appendField(out_, value);
        return *this;
    }
    Line& id(const EntityId& value) { return text(value.value()); }
    Line& number(std::uint64_t value) {
        out_.push_back('\t');
        appendUnsigned(out_, value);
        return *this;
    }
    Line& real(double value) {
        out_.push_back('\t');
        appendDouble(out_, value);
        return *this;
    }
    Line& flag(bool value) {
        out_.push_back('\t');
        out_.push_back(value ? '1' : '0');
        return *this;
    }
    // A field written verbatim (a list field or a fixed word).
    Line& raw(std::string_view value) {
        out_.push_back('\t');
        out_.append(value);
        return *this;
    }
    std::string& out() { return out_; }
    // Starts a field whose content the caller appends to out().
    Line& beginField() {
        out_.push_back('\t');
        return *this;
    }

private:
    std::string& out_;
    int unwinding_;
};

// Items separated by ",", parts by ":".
template <typename Items, typename WriteItem>
void appendList(std::string& out, const Items& items, WriteItem writeItem) {
    bool first = true;
    for (const auto& item : items) {
        if (!first) out.push_back(',');
        first = false;
        writeItem(item);
    }
}

void appendCurve(std::string& out, double curve) {
    if (curve != 0.0) {
        out.push_back(':');
        appendDouble(out, curve);
    }
}

bool hasDefaultSound(const AudioRegion& r) {
    return r.gainDB == 0.0 && r.fadeIn == 0 && r.fadeOut == 0 && !r.reversed && r.transpose == 0.0 &&
           r.stretchMode == 0 && !r.keepFormants;
}

void writeRegion(std::string& out, const AudioRegion& r) {
    {
        Line line(out, "region");
        line.id(r.id).id(r.trackId).id(r.assetId).number(r.start).number(r.sourceOffset).number(r.length).flag(r.looped);
        const bool defaultSound = hasDefaultSound(r);
        const bool hasMarkers = !r.warpMarkers.empty();
        if (r.takeLane != 0 || hasMarkers || !defaultSound) line.number(r.takeLane);
        if (hasMarkers || !defaultSound) {
            line.beginField();
            if (hasMarkers) {
                appendList(out, r.warpMarkers, [&](const WarpMarker& m) {
                    appendUnsigned(out, m.sourceFrame);
                    out.push_back(':');
                    appendDouble(out, m.tick);
                });
            } else {
                out.push_back('-');
            }
        }
        if (!defaultSound) {
            line.beginField();
            appendDouble(out, r.gainDB);
            out.push_back(':');
            appendUnsigned(out, r.fadeIn);
            out.push_back(':');
            appendUnsigned(out, r.fadeOut);
            out.push_back(':');
            out.push_back(r.reversed ? '1' : '0');
            out.push_back(':');
            appendDouble(out, r.transpose);
            out.push_back(':');
            appendUnsigned(out, r.stretchMode);
            out.push_back(':');
            out.push_back(r.keepFormants ? '1' : '0');
        }
    }
    if (!r.pitchEdits.empty()) {
        Line line(out, "region-pitch");
        line.id(r.id).beginField();
        appendList(out, r.pitchEdits, [&](const PitchEdit& e) {
            appendUnsigned(out, e.start);
            out.push_back(':');
            appendUnsigned(out, e.end);
            out.push_back(':');
            appendDouble(out, e.centre);
            out.push_back(':');
            appendDouble(out, e.shift);
            out.push_back(':');
            appendDouble(out, e.straighten);
            out.push_back(':');
            appendDouble(out, e.vibrato);
            out.push_back(':');
            appendUnsigned(out, e.transition);
        });
    }
}

// Whether appendField writes `text` as it stands.
bool writtenAsIs(std::string_view text) {
    for (const char c : text)
        if (c == '\\' || c == '\t' || c == '\n' || c == '\r') return false;
    return true;
}

// A note line without bend points, as Line writes it field by field, put together in one
// buffer and appended at once: a big project's text is mostly such lines, and one append
// a line costs far less than a dozen, each checking the room left. `source` is the source's id, which
// the caller has found written as it stands. False, writing nothing, when the note's id is
// escaped or the ids are too long for the buffer: the caller writes the line through Line.
bool appendPlainNoteLine(std::string& out, std::string_view source, const MidiNote& note) {
    constexpr std::string_view kind = "midi-note\t";
    // The kind, the ids with their tabs, and five numbers of at most 20 digits with theirs.
    constexpr std::size_t kIdRoom = 128;
    const std::string_view id = note.id.value();
    if (source.size() + id.size() > kIdRoom || !writtenAsIs(id)) return false;
    char buffer[kind.size() + kIdRoom + 2 + 5 * 21 + 1];
    char* at = std::copy(kind.begin(), kind.end(), buffer);
    at = std::copy(source.begin(), source.end(), at);
    *at++ = '\t';
    at = std::copy(id.begin(), id.end(), at);
    char* const end = buffer + sizeof buffer;
    for (const std::uint64_t value : {std::uint64_t{note.channel}, std::uint64_t{note.pitch},
                                      std::uint64_t{note.velocity}, note.start, note.length}) {
        *at++ = '\t';
        at = std::to_chars(at, end, value).ptr;
    }
    *at++ = '\n';
    out.append(buffer, static_cast<std::size_t>(at - buffer));
    return true;
}

// One "midi-note" line; `sourceAsIs` when the source's id is written as it stands.
void writeNoteLine(std::string& out, const MidiSource& source, const MidiNote& note, bool sourceAsIs) {
    if (sourceAsIs && note.bend.empty() && appendPlainNoteLine(out, source.id.value(), note)) return;
    Line line(out, "midi-note");
    line.id(source.id).id(note.id).number(note.channel).number(note.pitch).number(note.velocity);
    line.number(note.start).number(note.length);
    if (!note.bend.empty()) {
        line.beginField();
        appendList(out, note.bend, [&](const PitchPoint& p) {
            appendUnsigned(out, p.tick);
            out.push_back(':');
            appendDouble(out, p.semitones);
            appendCurve(out, p.curve);
        });
    }
}

void writeRampLine(std::string& out, const MidiSource& source, const ControllerLane& lane) {
    Line line(out, "midi-ramp");
    line.id(source.id).number(lane.controller).beginField();
    appendList(out, lane.points, [&](const ControllerPoint& p) {
        appendUnsigned(out, p.tick);
        out.push_back(':');
        appendUnsigned(out, p.value);
        appendCurve(out, p.curve);
    });
}

void writeSourceLine(std::string& out, const MidiSource& source) {
    Line(out, "midi-source").id(source.id).number(source.lengthTicks);
}

void writeMidiSourceGroup(std::string& out, const MidiSource& source) {
    writeSourceLine(out, source);
    const bool sourceAsIs = writtenAsIs(source.id.value());
    for (const MidiNote& note : source.notes.notes()) writeNoteLine(out, source, note, sourceAsIs);
    for (const ControllerLane& lane : source.controllers) writeRampLine(out, source, lane);
}

void appendAutomationPoints(std::string& out, const std::vector<AutomationPoint>& points) {
    appendList(out, points, [&](const AutomationPoint& p) {
        appendUnsigned(out, p.tick);
        out.push_back(':');
        appendDouble(out, p.value);
        appendCurve(out, p.curve);
    });
}

bool isTrackLane(const AutomationLane& lane) {
    return lane.kind == kLaneTrackGain || lane.kind == kLaneTrackPan;
}

void writeProcessor(std::string& out, const ProcessorInstance& p) {
    if (p.kind == kProcessorKindPlugin) {
        Line(out, "plugin").id(p.id).id(p.trackId).text(p.name).flag(p.bypassed).text(p.plugin).text(p.state);
    } else if (p.kind == kProcessorKindSampler) {
        Line(out, "sampler").id(p.id).id(p.trackId).text(p.name).flag(p.bypassed).text(p.state);
    } else {
        // A trim holds exactly one parameter in every accepted state; an empty list is
        // written with empty parameter fields rather than reading past the end.
        static const ProcessorParameter none;
        const ProcessorParameter& parameter = p.parameters.empty() ? none : p.parameters.front();
        Line(out, "processor")
            .id(p.id)
            .id(p.trackId)
            .number(p.kind)
            .text(p.name)
            .flag(p.bypassed)
            .id(parameter.id)
            .text(parameter.key)
            .real(parameter.value);
    }
}

// The automation lane's line: "automation" for a track lane, else "automation-of".
void writeLane(std::string& out, const AutomationLane& lane) {
    if (isTrackLane(lane)) {
        Line line(out, "automation");
        line.id(lane.id).id(lane.trackId).number(lane.kind).beginField();
        appendAutomationPoints(out, lane.points);
        return;
    }
    // The reference the reader takes for this kind comes first: the commands keep
    // the unused references of a lane as given, and one of those written here would
    // be read back as the lane's target.
    const EntityId* target = lane.kind == kLaneSendLevel && lane.sendId   ? &*lane.sendId
                             : lane.kind == kLaneMacroValue && lane.macroId ? &*lane.macroId
                             : lane.processorId                             ? &*lane.processorId
                             : lane.sendId                                  ? &*lane.sendId
                             : lane.macroId                                 ? &*lane.macroId
                                                                            : &lane.trackId;
    Line line(out, "automation-of");
    line.id(lane.id).id(lane.trackId).number(lane.kind).id(*target);
    if (lane.key.empty()) {
        line.raw("-");
    } else {
        line.text(lane.key);
    }
    line.beginField();
    appendAutomationPoints(out, lane.points);
}

// A field of the track line, by its member's type; a type without its own form is refused.
void putField(Line& line, const EntityId& value) { line.id(value); }
void putField(Line& line, const std::string& value) { line.text(value); }
void putField(Line& line, double value) { line.real(value); }
void putField(Line& line, bool value) { line.flag(value); }
void putField(Line& line, std::uint8_t value) { line.number(value); }
template <typename Value>
void putField(Line&, const Value&) = delete;

void writeTrackLine(std::string& out, const Track& t) {
    Line line(out, "track");
#define QUORL_TRACK_LINE_WRITE(member, since, how) putField(line, t.member);
    QUORL_TRACK_LINE(QUORL_TRACK_LINE_WRITE)
#undef QUORL_TRACK_LINE_WRITE
}
void writeOutputLine(std::string& out, const Track& t) {
    if (t.output) Line(out, "output").id(t.id).id(*t.output);
}
void writeBusSourceLine(std::string& out, const Track& t) {
    if (t.source) Line(out, "bus-source").id(t.id).id(t.source->processorId).number(t.source->pair);
}
void writeInputLine(std::string& out, const Track& t) {
    if (t.kind != kTrackKindBus) Line(out, "input").id(t.id).number(t.audioInput).flag(t.notesInput);
}
void writeFreezeLine(std::string& out, const Track& t) {
    if (t.frozen) Line(out, "freeze").id(t.id).id(t.frozen->assetId).number(t.frozen->offset);
}

void writeSend(std::string& out, const Send& send) {
    Line(out, "send").id(send.id).id(send.trackId).id(send.busId).real(send.gainDB).flag(send.preFader);
}

void writeAsset(std::string& out, const AudioAsset& a) {
    Line(out, "asset").id(a.id).text(a.path).number(a.sampleRate).number(a.channels).number(a.frameCount);
}

void writeMidiClip(std::string& out, const MidiClip& c) {
    Line line(out, "midi-clip");
    line.id(c.id).id(c.trackId).id(c.sourceId).number(c.startTicks).number(c.offsetTicks).number(c.lengthTicks);
    line.flag(c.looped);
    if (c.takeLane != 0) line.number(c.takeLane);
}

void writeMutedClip(std::string& out, const EntityId& id, bool muted) {
    if (muted) Line(out, "muted-clip").id(id);
}

void writeMutedNotes(std::string& out, const MidiSource& source) {
    for (const MidiNote& note : source.notes.notes()) {
        if (note.muted) Line(out, "muted-note").id(source.id).id(note.id);
    }
}

void writeSidechains(std::string& out, const ProcessorInstance& p) {
    for (const SidechainSource& source : p.sidechains) {
        Line line(out, "sidechain");
        line.id(p.id).id(source.trackId);
        if (source.input != 0) line.number(source.input);
    }
}

void writeMacro(std::string& out, const Macro& macro) {
    Line(out, "macro").id(macro.id).text(macro.name).real(macro.value);
    for (const MacroTarget& target : macro.targets) {
        Line(out, "macro-target").id(macro.id).id(target.processorId).text(target.key).real(target.minimum).real(target.maximum);
    }
}

void writeClock(std::string& out, const ProjectState& s) {
    Line(out, "clock").real(s.clock.tempo).number(s.clock.numerator).number(s.clock.denominator);
    for (const TempoChange& change : s.clock.tempoChanges) {
        Line line(out, "tempo-change");
        line.number(change.tick).real(change.tempo);
        if (change.ramp) line.raw("ramp");
    }
    if (s.masterGainDB != 0.0) Line(out, "master").real(s.masterGainDB);
}

void writeMetadata(std::string& out, const ProjectState& s) {
    for (const auto& [key, values] : s.metadata.fields) {
        Line line(out, "metadata");
        line.text(key);
        for (const std::string& value : values) line.text(value);
    }
    for (const MetadataPicture& picture : s.metadata.pictures) {
        Line(out, "metadata-picture").number(picture.type).text(picture.path).text(picture.mime).text(picture.description);
    }
}

// The whole body, formatted from the state, with `written()` called after each entity's
// lines (the caller may take what `out` holds then and empty it). The memo writer below
// must give the same bytes; the incremental encode tests hold the two together.
template <typename Written>
void writeBodyInParts(std::string& out, const ProjectState& s, Written&& written) {
    writeClock(out, s);
    written();
    for (const Track& t : s.tracks) {
        writeTrackLine(out, t);
        written();
    }
    for (const Track& t : s.tracks) {
        writeOutputLine(out, t);
        written();
    }
    for (const Send& send : s.sends) {
        writeSend(out, send);
        written();
    }
    for (const AudioAsset& a : s.assets) {
        writeAsset(out, a);
        written();
    }
    for (const AudioRegion& r : s.regions) {
        writeRegion(out, r);
        written();
    }
    for (const MidiSource& source : s.midiSources) {
        writeMidiSourceGroup(out, source);
        written();
    }
    for (const MidiClip& c : s.midiClips) {
        writeMidiClip(out, c);
        written();
    }
    for (const AudioRegion& r : s.regions) {
        writeMutedClip(out, r.id, r.muted);
        written();
    }
    for (const MidiClip& c : s.midiClips) {
        writeMutedClip(out, c.id, c.muted);
        written();
    }
    for (const MidiSource& source : s.midiSources) {
        writeMutedNotes(out, source);
        written();
    }
    for (const AutomationLane& lane : s.automation) {
        if (isTrackLane(lane)) {
            writeLane(out, lane);
            written();
        }
    }
    for (const ProcessorInstance& p : s.processors) {
        writeProcessor(out, p);
        written();
    }
    for (const Macro& macro : s.macros) {
        writeMacro(out, macro);
        written();
    }
    for (const AutomationLane& lane : s.automation) {
        if (!isTrackLane(lane)) {
            writeLane(out, lane);
            written();
        }
    }
    for (const Track& t : s.tracks) {
        writeBusSourceLine(out, t);
        written();
    }
    for (const ProcessorInstance& p : s.processors) {
        writeSidechains(out, p);
        written();
    }
    for (const Track& t : s.tracks) {
        writeInputLine(out, t);
        written();
    }
    writeMetadata(out, s);
    written();
    for (const Track& t : s.tracks) {
        writeFreezeLine(out, t);
        written();
    }
}

void writeWholeBody(std::string& out, const ProjectState& s) {
    writeBodyInParts(out, s, [] {});
}

// --- the memo writer

// Same bits, not merely equal: 0 and -0 are equal numbers but different texts.
bool sameBits(double a, double b) noexcept {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Whether an entity equal to its memo copy (`==`) is also written the same: the only
// numbers `==` calls equal that are written differently are zeros of opposite sign, so
// each check below walks the floating-point fields of its kind of entity.
bool sameNumbers(const Track& a, const Track& b) { return sameBits(a.gainDB, b.gainDB) && sameBits(a.pan, b.pan); }
bool sameNumbers(const Send& a, const Send& b) { return sameBits(a.gainDB, b.gainDB); }
bool sameNumbers(const AudioAsset&, const AudioAsset&) { return true; }
bool sameNumbers(const MidiClip&, const MidiClip&) { return true; }
bool sameNumbers(const AudioRegion& a, const AudioRegion& b) {
    if (!sameBits(a.gainDB, b.gainDB) || !sameBits(a.transpose, b.transpose)) return false;
    for (std::size_t i = 0; i < a.warpMarkers.size(); ++i)
        if (!sameBits(a.warpMarkers[i].tick, b.warpMarkers[i].tick)) return false;
    for (std::size_t i = 0; i < a.pitchEdits.size(); ++i) {
        const PitchEdit& x = a.pitchEdits[i];
        const PitchEdit& y = b.pitchEdits[i];
        if (!sameBits(x.centre, y.centre) || !sameBits(x.shift, y.shift) || !sameBits(x.straighten, y.straighten) ||
            !sameBits(x.vibrato, y.vibrato))
            return false;
    }
    return true;
}
bool sameNumbers(const AutomationLane& a, const AutomationLane& b) {
    for (std::size_t i = 0; i < a.points.size(); ++i)
        if (!sameBits(a.points[i].value, b.points[i].value) || !sameBits(a.points[i].curve, b.points[i].curve))
            return false;
    return true;
}
bool sameNumbers(const ProcessorInstance& a, const ProcessorInstance& b) {
    for (std::size_t i = 0; i < a.parameters.size(); ++i)
        if (!sameBits(a.parameters[i].value, b.parameters[i].value)) return false;
    return true;
}
bool sameNumbers(const Macro& a, const Macro& b) {
    if (!sameBits(a.value, b.value)) return false;
    for (std::size_t i = 0; i < a.targets.size(); ++i)
        if (!sameBits(a.targets[i].minimum, b.targets[i].minimum) || !sameBits(a.targets[i].maximum, b.targets[i].maximum))
            return false;
    return true;
}
bool sameNumbers(const MidiSource& a, const MidiSource& b) {
    for (std::size_t i = 0; i < a.controllers.size(); ++i) {
        const auto& x = a.controllers[i].points;
        const auto& y = b.controllers[i].points;
        for (std::size_t j = 0; j < x.size(); ++j)
            if (!sameBits(x[j].curve, y[j].curve)) return false;
    }
    // One note list shared by both is the same list: the common case after an unrelated
    // commit, and the reason the memo pays off for large sources.
    if (a.notes.sharesStorageWith(b.notes)) return true;
    const auto& x = a.notes.notes();
    const auto& y = b.notes.notes();
    for (std::size_t i = 0; i < x.size(); ++i) {
        const auto& p = x[i].bend;
        const auto& q = y[i].bend;
        for (std::size_t j = 0; j < p.size(); ++j)
            if (!sameBits(p[j].semitones, q[j].semitones) || !sameBits(p[j].curve, q[j].curve)) return false;
    }
    return true;
}

// Written the same as the memo copy: equal, and every number the same bits.
template <typename Entity>
bool writtenSame(const Entity& cached, const Entity& now) {
    return cached == now && sameNumbers(cached, now);
}

// Line feeds found with memchr: a byte-by-byte count was a fifth of filling a memo.
std::uint32_t lineCount(const std::string& text) {
    std::uint32_t count = 0;
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at != end) {
        const void* feed = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
        if (feed == nullptr) break;
        ++count;
        at = static_cast<const char*>(feed) + 1;
    }
    return count;
}

// Names the freshly formatted text: the generation of the text it replaces when the bytes
// are the same, else a new one. `counted` when its lines are counted already (a memo
// primed from a written body counts them as it takes them).
void name(EncodeCache& cache, EncodeCache::Text& fresh, const EncodeCache::Text* old, bool counted = false) {
    if (!counted) fresh.lines = lineCount(fresh.text);
    fresh.generation = old && old->generation != 0 && old->text == fresh.text ? old->generation : ++cache.generation;
}
void name(EncodeCache& cache, EncodeCache::TrackTexts& t, const EncodeCache::TrackTexts* old, bool counted = false) {
    name(cache, t.track, old ? &old->track : nullptr, counted);
    name(cache, t.output, old ? &old->output : nullptr, counted);
    name(cache, t.busSource, old ? &old->busSource : nullptr, counted);
    name(cache, t.input, old ? &old->input : nullptr, counted);
    name(cache, t.freeze, old ? &old->freeze : nullptr, counted);
}
void name(EncodeCache& cache, EncodeCache::LineText& t, const EncodeCache::LineText* old, bool counted = false) {
    name(cache, t.text, old ? &old->text : nullptr, counted);
}
void name(EncodeCache& cache, EncodeCache::ClipTexts& t, const EncodeCache::ClipTexts* old, bool counted = false) {
    name(cache, t.clip, old ? &old->clip : nullptr, counted);
    name(cache, t.muted, old ? &old->muted : nullptr, counted);
}
void name(EncodeCache& cache, EncodeCache::ProcessorTexts& t, const EncodeCache::ProcessorTexts* old,
          bool counted = false) {
    name(cache, t.processor, old ? &old->processor : nullptr, counted);
    name(cache, t.sidechains, old ? &old->sidechains : nullptr, counted);
}

// Where a list differs from the sealed version it was changed from (see
// EntityList::changedSince); `since` 0 when that is not known.
struct ListChanges {
    std::uint64_t since = 0;
    std::span<const std::uint32_t> at;
};
template <typename T>
ListChanges changesOf(const foundation::EntityList<T>& list) noexcept {
    return {list.changedSince(), list.changedAt()};
}

// The texts of every item of a list in list order, from the memo where the item is
// written the same as its entry, else formatted and stored in the memo. A second item of
// an id already written by this encode, but different, is formatted into `scratch` so the
// entry the first one points at stays as it is.
template <typename Entity, typename Texts, typename Items, typename Format>
const std::vector<const Texts*>& textsOf(EncodeCache& cache, EncodeCache::Memo<Entity, Texts>& memo,
                                         const Items& items, std::uint64_t version,
                                         std::deque<Texts>& scratch, Format format, ListChanges changes = {}) {
    if (version != 0 && version == memo.listVersion) {
        // The very texts written last time, all in place.
        memo.inPlace = true;
        memo.refilled.clear();
        return memo.written;
    }
    using Entry = typename EncodeCache::Memo<Entity, Texts>::Entry;
    // The entry given the item's texts, named against its old ones when it had some.
    const auto refill = [&](Entry& entry, const Entity& item, bool known) {
        Texts fresh;
        format(item, fresh);
        name(cache, fresh, known ? &entry.texts : nullptr);
        entry.entity = item;
        entry.texts = std::move(fresh);
        entry.pass = cache.pass;
    };
    // The list differs from the one written last only at a few known places, and every
    // item of that one had an entry of its own (as many entries as items): only those
    // places are compared, and every other keeps its entry and texts. The places are the
    // list's own changes since the version written last; or, for a list at the version
    // that one was reached from (an undo), the places of that step, with the list's own
    // changes since then added.
    const auto atItsEntry = [&](std::size_t i) {
        return i < items.size() && memo.order[i] != nullptr && memo.order[i]->entity.id == items[i].id;
    };
    std::optional<std::vector<std::uint32_t>> places;
    if (version != 0 && memo.listVersion != 0) {
        if (changes.since != 0 && changes.since == memo.listVersion) {
            places.emplace(changes.at.begin(), changes.at.end());
        } else if (memo.stepFrom != 0 && (version == memo.stepFrom || changes.since == memo.stepFrom)) {
            places.emplace(memo.stepAt);
            if (version != memo.stepFrom) {
                places->insert(places->end(), changes.at.begin(), changes.at.end());
                std::sort(places->begin(), places->end());
                places->erase(std::unique(places->begin(), places->end()), places->end());
            }
        }
    }
    if (places && items.size() == memo.order.size() && memo.entries.size() == memo.order.size() &&
        std::all_of(places->begin(), places->end(), atItsEntry)) {
        const std::uint64_t from = memo.listVersion;
        memo.listVersion = 0;
        memo.inPlace = false;
        std::vector<std::size_t> refilled;
        for (const std::size_t i : *places) {
            Entry& entry = *memo.order[i];
            if (writtenSame(entry.entity, items[i])) continue;
            refill(entry, items[i], true);
            refilled.push_back(i);
        }
        memo.listVersion = version;
        memo.inPlace = true;
        memo.refilled = std::move(refilled);
        memo.stepFrom = from;
        memo.stepAt = std::move(*places);
        return memo.written;
    }
    memo.stepFrom = 0;
    memo.stepAt.clear();
    // Nothing is taken from `written` again until this pass has finished writing it.
    memo.listVersion = 0;
    memo.inPlace = false;
    const std::uint64_t pass = cache.pass;
    std::vector<const Texts*> out;
    out.reserve(items.size());
    std::vector<Entry*> order;
    order.reserve(items.size());
    std::size_t touched = 0;
    const auto fill = [&](Entry& entry, const Entity& item, bool known) {
        refill(entry, item, known);
        ++touched;
        out.push_back(&entry.texts);
        order.push_back(&entry);
    };
    // Every item at its old place (so at the entry of the text written there before),
    // and the places whose texts were formatted again.
    bool inPlace = items.size() == memo.order.size();
    std::vector<std::size_t> refilled;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Entity& item = items[i];
        // The entry the id maps to: at the item's old place when it did not move.
        Entry* known = i < memo.order.size() && memo.order[i] && memo.order[i]->entity.id == item.id ? memo.order[i] : nullptr;
        if (!known) {
            inPlace = false;
            // One look-up that adds the entry when missing: the id is hashed once.
            auto [found, added] = memo.entries.try_emplace(item.id);
            if (added) {
                fill(found->second, item, false);
                continue;
            }
            known = &found->second;
        }
        Entry& entry = *known;
        if (writtenSame(entry.entity, item)) {
            if (entry.pass != pass) ++touched;
            entry.pass = pass;
            out.push_back(&entry.texts);
            order.push_back(&entry);
            continue;
        }
        if (entry.pass != pass) {
            fill(entry, item, true);
            refilled.push_back(i);
            continue;
        }
        inPlace = false;
        Texts& texts = scratch.emplace_back();
        format(item, texts);
        name(cache, texts, nullptr);
        out.push_back(&texts);
        order.push_back(nullptr);
    }
    if (memo.entries.size() != touched) {
        std::erase_if(memo.entries, [&](const auto& entry) { return entry.second.pass != pass; });
    }
    const bool scratched = std::find(order.begin(), order.end(), nullptr) != order.end();
    memo.order = std::move(order);
    memo.listVersion = scratched ? 0 : version;
    memo.written = std::move(out);
    memo.inPlace = inPlace && !scratched;
    memo.refilled = std::move(refilled);
    return memo.written;
}

EncodeCache::Piece pieceOf(const EncodeCache::Text& text) noexcept {
    return {&text.text, text.lines, text.generation, nullptr};
}

// The pieces of one segment, in writing order. Empty texts (a track without an output
// line) are pieces too, so a segment of a list holds one piece per item, at the item's
// place.
class PieceLayout {
public:
    explicit PieceLayout(std::vector<EncodeCache::Piece>& out) : out_(out) { out_.clear(); }

    void add(const EncodeCache::Text& text) { out_.push_back(pieceOf(text)); }
    void add(const EncodeCache::Piece& piece) { out_.push_back(piece); }
    template <typename Texts>
    void addAll(const std::vector<const Texts*>& texts, EncodeCache::Text Texts::*member) {
        out_.reserve(out_.size() + texts.size());
        for (const Texts* t : texts) add(t->*member);
    }

private:
    std::vector<EncodeCache::Piece>& out_;
};

// A note written the same as another: equal, and every number of its bend the same bits.
bool noteWrittenSame(const MidiNote& a, const MidiNote& b) {
    if (!(a == b)) return false;
    for (std::size_t k = 0; k < a.bend.size(); ++k)
        if (!sameBits(a.bend[k].semitones, b.bend[k].semitones) || !sameBits(a.bend[k].curve, b.bend[k].curve))
            return false;
    return true;
}

// Written the same as the memo copy, as writtenSame says. Notes that came from the copy's by
// a known splice, or that the copy's came from (a step back), are compared inside the splice
// alone: outside it they are the copy's own.
bool sourceWrittenSame(const MidiSource& cached, const MidiSource& now) {
    if (cached.notes.sharesStorageWith(now.notes)) return writtenSame(cached, now);
    const auto splice = NoteVector::spliceBetween(cached.notes, now.notes);
    if (!splice) return writtenSame(cached, now);
    const auto& was = cached.notes.notes();
    const auto& notes = now.notes.notes();
    if (splice->removed != splice->inserted) return false;
    // Everything but the notes, compared with the notes shared.
    MidiSource rest = now;
    rest.notes = cached.notes;
    if (!writtenSame(cached, rest)) return false;
    for (std::size_t k = splice->first; k < splice->first + splice->inserted; ++k)
        if (!noteWrittenSame(was[k], notes[k])) return false;
    return true;
}

// The group of `source` as writeMidiSourceGroup writes it, with its line marks. Where `old`
// (the source's entry as last written) has marks, its notes are walked beside the new ones
// in order: a note written the same keeps its old line and that line's generation, so an
// edit of a few notes formats those alone, and a line formatted again that reads as the old
// one at its place (a note muted) keeps its generation too. When the notes came from the
// entry's by a known splice (or the entry's from them), the walk is in step with the old
// notes before the splice and again wherever it is back in step after it, so those runs of
// old lines are taken whole without comparing their notes: the result is the walk's own.
std::string formatSourceGroup(EncodeCache& cache, const MidiSource& source, const EncodeCache::Entry* old,
                              std::shared_ptr<const EncodeCache::LineMarks>& marksOut) {
    const auto& notes = source.notes.notes();
    const EncodeCache::LineMarks* was = old ? old->marks.get() : nullptr;
    const auto& oldNotes = old ? old->source.notes.notes() : notes;
    // Marks that do not fit the entry's text and source (a text set by hand) are not used.
    if (was && (was->generations.size() != 1 + oldNotes.size() + old->source.controllers.size() ||
                was->starts.size() != was->generations.size() + 1 || was->starts.back() != old->text.size()))
        was = nullptr;
    const std::size_t oldLines = was ? was->generations.size() : 0;
    const auto oldLine = [&](std::size_t line) {
        return std::string_view(old->text).substr(was->starts[line], was->starts[line + 1] - was->starts[line]);
    };
    std::optional<NoteVector::Splice> splice;
    if (was) splice = NoteVector::spliceBetween(old->source.notes, source.notes);
    auto marks = std::make_shared<EncodeCache::LineMarks>();
    const std::size_t lines = 1 + notes.size() + source.controllers.size();
    marks->starts.reserve(lines + 1);
    marks->generations.reserve(lines);
    std::string text;
    text.reserve(old ? old->text.size() + 64 : 0);
    // Names the line formatted from `from` on: as old line `line` when it reads the same.
    const auto named = [&](std::size_t from, std::size_t line) {
        marks->starts.push_back(static_cast<std::uint32_t>(from));
        const bool same = line < oldLines && oldLine(line) == std::string_view(text).substr(from);
        marks->generations.push_back(same ? was->generations[line] : ++cache.generation);
        return same;
    };
    // The lines of old notes [begin, end) as they stand, with their generations.
    const auto takeOld = [&](std::size_t begin, std::size_t end) {
        const std::uint32_t base = was->starts[1 + begin];
        const std::size_t at = text.size();
        text.append(std::string_view(old->text).substr(base, was->starts[1 + end] - base));
        for (std::size_t line = 1 + begin; line < 1 + end; ++line) {
            marks->starts.push_back(static_cast<std::uint32_t>(at + (was->starts[line] - base)));
            marks->generations.push_back(was->generations[line]);
        }
    };
    writeSourceLine(text, source);
    named(0, 0);
    const bool sourceAsIs = writtenAsIs(source.id.value());
    std::size_t i = 0; // the next old note not yet matched or passed
    std::size_t j = 0; // the next note
    const std::size_t oldCount = was ? oldNotes.size() : 0;
    if (splice) {
        takeOld(0, splice->first);
        i = j = splice->first;
    }
    for (; j < notes.size(); ++j) {
        if (splice && j >= splice->first + splice->inserted && i + splice->inserted == j + splice->removed) {
            takeOld(i, oldCount);
            i = oldCount;
            break;
        }
        const MidiNote& note = notes[j];
        // An old note gone from here: the one after it is this one.
        if (i + 1 < oldCount && !noteWrittenSame(oldNotes[i], note) && noteWrittenSame(oldNotes[i + 1], note)) ++i;
        const std::size_t from = text.size();
        if (i < oldCount && noteWrittenSame(oldNotes[i], note)) {
            text.append(oldLine(1 + i));
            marks->starts.push_back(static_cast<std::uint32_t>(from));
            marks->generations.push_back(was->generations[1 + i]);
            ++i;
            continue;
        }
        writeNoteLine(text, source, note, sourceAsIs);
        if (named(from, i < oldCount ? 1 + i : oldLines)) ++i;
    }
    for (std::size_t k = 0; k < source.controllers.size(); ++k) {
        const std::size_t from = text.size();
        writeRampLine(text, source, source.controllers[k]);
        named(from, was ? 1 + oldNotes.size() + k : oldLines);
    }
    marks->starts.push_back(static_cast<std::uint32_t>(text.size()));
    marksOut = std::move(marks);
    return text;
}

// The source groups in list order, as pieces, and each source's "muted-note" lines.
struct SourcePieces {
    std::vector<EncodeCache::Piece> groups;
    std::vector<EncodeCache::Piece> muted;
};

// Leaves the pieces of the sources in cache.sourceGroups and cache.sourceMuted, and
// cache.sourcesVersion the version they were written from (0 when some went to scratch).
void midiSourcePieces(EncodeCache& cache, const foundation::EntityList<MidiSource>& sources, std::uint64_t version,
                      std::deque<std::string>& scratch) {
    if (version != 0 && version == cache.sourcesVersion) {
        cache.sourcesInPlace = true;
        cache.sourcesRefilled.clear();
        return;
    }
    const std::uint64_t written = cache.sourcesVersion;
    cache.sourcesVersion = 0;
    cache.sourcesInPlace = false;
    cache.sourcesRefilled.clear();
    const auto piece = [](const std::string& text, std::uint32_t lines, std::uint64_t generation) {
        return EncodeCache::Piece{&text, lines, generation, nullptr};
    };
    const auto groupPiece = [](const EncodeCache::Entry& entry) {
        return EncodeCache::Piece{&entry.text, entry.textLines, entry.generation, entry.marks};
    };
    // Formats the source into its entry, from the lines it holds where it was `known`; a
    // text that comes out the same keeps its name and marks (muting a note leaves the group).
    const auto refill = [&](EncodeCache::Entry& entry, const MidiSource& source, bool known) {
        std::shared_ptr<const EncodeCache::LineMarks> marks;
        std::string text = formatSourceGroup(cache, source, known ? &entry : nullptr, marks);
        std::string mutedText;
        writeMutedNotes(mutedText, source);
        if (!known || entry.generation == 0 || entry.text != text) {
            entry.generation = ++cache.generation;
            entry.text = std::move(text);
            entry.marks = std::move(marks);
            entry.textLines = static_cast<std::uint32_t>(entry.marks->generations.size());
        }
        if (!known || entry.mutedGeneration == 0 || entry.muted != mutedText) entry.mutedGeneration = ++cache.generation;
        entry.source = source;
        entry.muted = std::move(mutedText);
        entry.mutedLines = lineCount(entry.muted);
    };

    // Every source where one of its id was written last time (so the ids are distinct and
    // the memo holds exactly their entries): only the changed ones are looked at further.
    // When the list changed at known places from the version written last, with the same ids
    // at the same places, the sources elsewhere are the very ones written and only those
    // places are looked at; else every source is.
    const auto atItsEntry = [&](std::size_t i) {
        return cache.sourceOrder[i] != nullptr && cache.sourceOrder[i]->source.id == sources[i].id;
    };
    std::vector<std::size_t> places;
    bool inPlace = sources.size() == cache.sourceOrder.size() && sources.size() == cache.sourceGroups.size();
    bool known = false;
    if (inPlace && version != 0 && written != 0) {
        // The list's own changes since the version written last; or, for a list back at the
        // version that one was reached from (an undo), the places of that step, with the
        // list's own changes since then added.
        const std::uint64_t stepFrom = cache.sourcesStepFrom;
        if (sources.changedSince() == written) {
            places.assign(sources.changedAt().begin(), sources.changedAt().end());
            known = true;
        } else if (stepFrom != 0 && (version == stepFrom || sources.changedSince() == stepFrom)) {
            places.assign(cache.sourcesStepAt.begin(), cache.sourcesStepAt.end());
            if (version != stepFrom) places.insert(places.end(), sources.changedAt().begin(), sources.changedAt().end());
            known = true;
        }
        std::sort(places.begin(), places.end());
        places.erase(std::unique(places.begin(), places.end()), places.end());
        known = known && std::all_of(places.begin(), places.end(),
                                     [&](std::size_t i) { return i < sources.size() && atItsEntry(i); });
    }
    if (inPlace && !known) {
        for (std::size_t i = 0; inPlace && i < sources.size(); ++i) inPlace = atItsEntry(i);
        places.resize(sources.size());
        for (std::size_t i = 0; i < sources.size(); ++i) places[i] = i;
    }
    if (inPlace) {
        for (const std::size_t i : places) {
            EncodeCache::Entry& entry = *cache.sourceOrder[i];
            if (sourceWrittenSame(entry.source, sources[i])) continue;
            refill(entry, sources[i], true);
            cache.sourceGroups[i] = groupPiece(entry);
            cache.sourceMuted[i] = piece(entry.muted, entry.mutedLines, entry.mutedGeneration);
            cache.sourcesRefilled.push_back(i);
        }
        // Every entry matched the version written last, and only the refilled ones changed.
        cache.sourcesStepFrom = version != 0 && written != 0 ? written : 0;
        cache.sourcesStepAt.assign(cache.sourcesRefilled.begin(), cache.sourcesRefilled.end());
        cache.sourcesVersion = version;
        cache.sourcesInPlace = true;
        return;
    }
    cache.sourcesStepFrom = 0;
    cache.sourcesStepAt.clear();

    SourcePieces out;
    out.groups.reserve(sources.size());
    out.muted.reserve(sources.size());
    std::vector<EncodeCache::Entry*> order;
    order.reserve(sources.size());
    std::unordered_set<std::string_view> seen;
    seen.reserve(sources.size());
    bool scratched = false;
    for (const MidiSource& source : sources) {
        const std::string& key = source.id.value();
        const bool first = seen.insert(key).second;
        // Added empty when missing, so the key is hashed once here; an added entry is
        // filled below, as are the second sources of a key, which are never added.
        auto [found, added] = cache.entries.try_emplace(key);
        if (!added && sourceWrittenSame(found->second.source, source)) {
            EncodeCache::Entry& entry = found->second;
            out.groups.push_back(groupPiece(entry));
            out.muted.push_back(piece(entry.muted, entry.mutedLines, entry.mutedGeneration));
            order.push_back(first ? &entry : nullptr);
            continue;
        }
        if (!first) {
            std::string text;
            writeMidiSourceGroup(text, source);
            std::string mutedText;
            writeMutedNotes(mutedText, source);
            scratched = true;
            // A second source of an id already written: the entry stays the first one's.
            const std::string& group = scratch.emplace_back(std::move(text));
            const std::string& muted = scratch.emplace_back(std::move(mutedText));
            out.groups.push_back(piece(group, lineCount(group), ++cache.generation));
            out.muted.push_back(piece(muted, lineCount(muted), ++cache.generation));
            order.push_back(nullptr);
            continue;
        }
        EncodeCache::Entry& entry = found->second;
        refill(entry, source, !added);
        out.groups.push_back(groupPiece(entry));
        out.muted.push_back(piece(entry.muted, entry.mutedLines, entry.mutedGeneration));
        order.push_back(&entry);
    }
    if (cache.entries.size() != seen.size()) {
        for (auto it = cache.entries.begin(); it != cache.entries.end();) {
            if (seen.count(it->first) == 0) {
                it = cache.entries.erase(it);
            } else {
                ++it;
            }
        }
    }
    cache.sourcesVersion = scratched ? 0 : version;
    cache.sourceGroups = std::move(out.groups);
    cache.sourceMuted = std::move(out.muted);
    cache.sourceOrder = std::move(order);
}

// A text written straight from the state keeps its generation while it stays the same.
void keepOrRenew(EncodeCache& cache, EncodeCache::Text& stored, std::string text) {
    if (stored.generation != 0 && stored.text == text) return;
    stored.text = std::move(text);
    stored.lines = lineCount(stored.text);
    stored.generation = ++cache.generation;
}

// The texts of one encode, each list in its items' order, with the version each was
// written from (0: none, or some text in scratch). The vectors are the memos' own.
struct BodyTexts {
    template <typename Texts>
    struct Of {
        const std::vector<const Texts*>* texts = nullptr;
        std::uint64_t version = 0;
        // The items are where the encode before wrote them, and only these were formatted
        // again (see Memo::inPlace).
        bool inPlace = false;
        const std::vector<std::size_t>* refilled = nullptr;
        const std::vector<const Texts*>& operator*() const noexcept { return *texts; }
    };
    template <typename Entity, typename Texts>
    static Of<Texts> of(const EncodeCache::Memo<Entity, Texts>& memo) {
        return {&memo.written, memo.listVersion, memo.inPlace, &memo.refilled};
    }
    Of<EncodeCache::TrackTexts> tracks;
    Of<EncodeCache::LineText> sends;
    Of<EncodeCache::LineText> assets;
    Of<EncodeCache::ClipTexts> regions;
    Of<EncodeCache::ClipTexts> clips;
    Of<EncodeCache::LineText> lanes;
    Of<EncodeCache::ProcessorTexts> processors;
    Of<EncodeCache::LineText> macros;
};

// The segments of the body, in writing order.
enum BodySegment : std::size_t {
    kClockSegment,
    kTrackLines,
    kOutputLines,
    kSendLines,
    kAssetLines,
    kRegionLines,
    kSourceGroups,
    kMidiClipLines,
    kMutedRegionLines,
    kMutedMidiClipLines,
    kMutedNoteLines,
    kTrackLaneLines,
    kDeviceLines,
    kMacroLines,
    kOtherLaneLines,
    kBusSourceLines,
    kSidechainLines,
    kInputLines,
    kMetadataSegment,
    kFreezeLines,
    kBodySegments
};

// The same pieces at the same texts: a chunk laid out again that compares so is the one
// kept, and its texts are still where it points.
bool samePieces(std::span<const EncodeCache::Piece> a, const std::vector<EncodeCache::Piece>& b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].generation != b[i].generation || a[i].text != b[i].text || a[i].lines != b[i].lines) return false;
    return true;
}

std::shared_ptr<EncodeCache::Chunk> makeChunk(EncodeCache& cache, std::span<const EncodeCache::Piece> pieces) {
    auto chunk = std::make_shared<EncodeCache::Chunk>();
    chunk->pieces.assign(pieces.begin(), pieces.end());
    for (const EncodeCache::Piece& piece : pieces) chunk->lines += piece.lines;
    chunk->generation = ++cache.generation;
    return chunk;
}

// Lays out one segment of cache.body. A segment laid out from a list version that comes
// again is kept without a look at the list: the memo wrote the very same texts, so only
// the lists that changed are walked. Any other is laid out, keeping every chunk that comes
// out as the kept one at its place (an append makes only the last chunk anew), and when
// all of it comes out the same the segment is kept, so the commit that compares bodies
// skips it as a whole.
template <typename Lay>
void laySegment(EncodeCache& cache, BodySegment slot, std::uint64_t version, Lay lay) {
    using C = EncodeCache;
    std::shared_ptr<const C::Segment>& kept = cache.body[slot];
    std::uint64_t& keptVersion = cache.segmentVersions[slot];
    if (kept && version != 0 && keptVersion == version) return;
    keptVersion = version;
    std::vector<C::Piece> pieces;
    PieceLayout out(pieces);
    lay(out);
    const std::size_t chunkCount = (pieces.size() + C::kChunkPieces - 1) / C::kChunkPieces;
    const auto run = [&](std::size_t c) {
        return std::span<const C::Piece>(pieces).subspan(c * C::kChunkPieces,
                                                         std::min(C::kChunkPieces, pieces.size() - c * C::kChunkPieces));
    };
    const std::vector<std::shared_ptr<const C::Chunk>>* was = kept ? &kept->pieces.chunks : nullptr;
    const auto keeps = [&](std::size_t c) { return was && c < was->size() && samePieces(run(c), (*was)[c]->pieces); };
    // Most segments laid out again come out the same: that is found before anything is made.
    if (kept && kept->pieces.size() == pieces.size()) {
        std::size_t c = 0;
        while (c < chunkCount && keeps(c)) ++c;
        if (c == chunkCount) return;
    }
    std::vector<std::shared_ptr<const C::Chunk>> chunks;
    chunks.reserve(chunkCount);
    std::uint32_t lines = 0;
    for (std::size_t c = 0; c < chunkCount; ++c) {
        chunks.push_back(keeps(c) ? (*was)[c] : makeChunk(cache, run(c)));
        lines += chunks.back()->lines;
    }
    auto segment = std::make_shared<C::Segment>();
    segment->pieces.chunks = std::move(chunks);
    segment->pieces.count = pieces.size();
    segment->lines = lines;
    segment->generation = ++cache.generation;
    kept = std::move(segment);
}

// As laySegment, for a list whose items are all where the encode before wrote them: the
// segment before (one piece per item, laid out from that encode) with the pieces of the
// items formatted again put in, so a commit that changes one item of a long list copies
// the segment's table of chunks and the one chunk that item is in, and looks at that item.
template <typename PieceAt>
void patchSegment(EncodeCache& cache, BodySegment slot, std::uint64_t version, const std::vector<std::size_t>& refilled,
                  PieceAt pieceAt) {
    using C = EncodeCache;
    std::shared_ptr<const C::Segment>& kept = cache.body[slot];
    cache.segmentVersions[slot] = version;
    std::shared_ptr<C::Segment> segment;
    // The chunk this patch copied last, and its place: the next change in that chunk
    // changes the copy (refilled places come mostly in order, so this is nearly always it).
    std::size_t ownedAt = 0;
    std::shared_ptr<C::Chunk> owned;
    for (const std::size_t i : refilled) {
        const C::Piece now = pieceAt(i);
        const C::Piece& was = (segment ? segment->pieces : kept->pieces)[i];
        if (now.generation == was.generation && now.text == was.text && now.lines == was.lines) continue;
        if (!segment) segment = std::make_shared<C::Segment>(*kept);
        const std::size_t c = i / C::kChunkPieces;
        if (!owned || ownedAt != c) {
            owned = std::make_shared<C::Chunk>(*segment->pieces.chunks[c]);
            owned->generation = ++cache.generation;
            ownedAt = c;
            segment->pieces.chunks[c] = owned;
        }
        C::Piece& piece = owned->pieces[i % C::kChunkPieces];
        owned->lines = owned->lines - piece.lines + now.lines;
        segment->lines = segment->lines - piece.lines + now.lines;
        piece = now;
    }
    if (!segment) return;
    segment->generation = ++cache.generation;
    kept = std::move(segment);
}

// Lays the texts out as cache.body, in the order of writeWholeBody.
void assemblePieces(const ProjectState& s, EncodeCache& cache, const BodyTexts& t) {
    using C = EncodeCache;
    const auto& [tracks, sends, assets, regions, clips, lanes, processors, macros] = t;
    cache.body.resize(kBodySegments);
    cache.segmentVersions.resize(kBodySegments, 0);
    const auto all = [&](BodySegment slot, const auto& texts, auto member) {
        const std::shared_ptr<const C::Segment>& kept = cache.body[slot];
        if (kept && texts.inPlace && kept->pieces.size() == (*texts).size() &&
            !(texts.version != 0 && cache.segmentVersions[slot] == texts.version)) {
            patchSegment(cache, slot, texts.version, *texts.refilled,
                         [&](std::size_t i) { return pieceOf((*texts)[i]->*member); });
            return;
        }
        laySegment(cache, slot, texts.version, [&](PieceLayout& out) { out.addAll(*texts, member); });
    };
    // A plain reference for the lambda: not every compiler lets one capture a structured binding.
    const auto& laneTexts = lanes;
    const auto lanesWhere = [&](BodySegment slot, bool trackLanes) {
        laySegment(cache, slot, laneTexts.version, [&](PieceLayout& out) {
            const std::vector<const C::LineText*>& texts = *laneTexts;
            for (std::size_t i = 0; i < texts.size(); ++i)
                if (isTrackLane(s.automation[i]) == trackLanes) out.add(texts[i]->text);
        });
    };
    const auto sourcePieces = [&](BodySegment slot, const std::vector<C::Piece>& pieces) {
        const std::shared_ptr<const C::Segment>& kept = cache.body[slot];
        if (kept && cache.sourcesInPlace && kept->pieces.size() == pieces.size() &&
            !(cache.sourcesVersion != 0 && cache.segmentVersions[slot] == cache.sourcesVersion)) {
            patchSegment(cache, slot, cache.sourcesVersion, cache.sourcesRefilled,
                         [&](std::size_t i) { return pieces[i]; });
            return;
        }
        laySegment(cache, slot, cache.sourcesVersion, [&](PieceLayout& out) {
            for (const C::Piece& piece : pieces) out.add(piece);
        });
    };
    laySegment(cache, kClockSegment, 0, [&](PieceLayout& out) { out.add(cache.clock); });
    all(kTrackLines, tracks, &C::TrackTexts::track);
    all(kOutputLines, tracks, &C::TrackTexts::output);
    all(kSendLines, sends, &C::LineText::text);
    all(kAssetLines, assets, &C::LineText::text);
    all(kRegionLines, regions, &C::ClipTexts::clip);
    sourcePieces(kSourceGroups, cache.sourceGroups);
    all(kMidiClipLines, clips, &C::ClipTexts::clip);
    all(kMutedRegionLines, regions, &C::ClipTexts::muted);
    all(kMutedMidiClipLines, clips, &C::ClipTexts::muted);
    sourcePieces(kMutedNoteLines, cache.sourceMuted);
    lanesWhere(kTrackLaneLines, true);
    all(kDeviceLines, processors, &C::ProcessorTexts::processor);
    all(kMacroLines, macros, &C::LineText::text);
    lanesWhere(kOtherLaneLines, false);
    all(kBusSourceLines, tracks, &C::TrackTexts::busSource);
    all(kSidechainLines, processors, &C::ProcessorTexts::sidechains);
    all(kInputLines, tracks, &C::TrackTexts::input);
    laySegment(cache, kMetadataSegment, 0, [&](PieceLayout& out) { out.add(cache.metadata); });
    all(kFreezeLines, tracks, &C::TrackTexts::freeze);
}

// Writes the body of `s` into cache.body, in the order of writeWholeBody.
void writeBody(const ProjectState& s, EncodeCache& cache) {
    ++cache.pass;
    EncodeCache::Scratch& scratch = cache.scratch;
    scratch = EncodeCache::Scratch{};
    using C = EncodeCache;
    textsOf(cache, cache.tracks, s.tracks, s.tracks.version(), scratch.tracks, [](const Track& t, C::TrackTexts& x) {
        writeTrackLine(x.track.text, t);
        writeOutputLine(x.output.text, t);
        writeBusSourceLine(x.busSource.text, t);
        writeInputLine(x.input.text, t);
        writeFreezeLine(x.freeze.text, t);
    }, changesOf(s.tracks));
    textsOf(cache, cache.sends, s.sends, 0, scratch.lines,
            [](const Send& send, C::LineText& t) { writeSend(t.text.text, send); });
    textsOf(cache, cache.assets, s.assets, s.assets.version(), scratch.lines,
            [](const AudioAsset& a, C::LineText& t) { writeAsset(t.text.text, a); }, changesOf(s.assets));
    textsOf(cache, cache.regions, s.regions, s.regions.version(), scratch.clips, [](const AudioRegion& r, C::ClipTexts& t) {
        writeRegion(t.clip.text, r);
        writeMutedClip(t.muted.text, r.id, r.muted);
    }, changesOf(s.regions));
    textsOf(cache, cache.midiClips, s.midiClips, s.midiClips.version(), scratch.clips, [](const MidiClip& c, C::ClipTexts& t) {
        writeMidiClip(t.clip.text, c);
        writeMutedClip(t.muted.text, c.id, c.muted);
    }, changesOf(s.midiClips));
    textsOf(cache, cache.automation, s.automation, s.automation.version(), scratch.lines,
            [](const AutomationLane& lane, C::LineText& t) { writeLane(t.text.text, lane); }, changesOf(s.automation));
    textsOf(cache, cache.processors, s.processors, s.processors.version(), scratch.processors,
            [](const ProcessorInstance& p, C::ProcessorTexts& t) {
                writeProcessor(t.processor.text, p);
                writeSidechains(t.sidechains.text, p);
            }, changesOf(s.processors));
    textsOf(cache, cache.macros, s.macros, 0, scratch.lines,
            [](const Macro& macro, C::LineText& t) { writeMacro(t.text.text, macro); });
    midiSourcePieces(cache, s.midiSources, s.midiSources.version(), scratch.sources);
    std::string clock;
    writeClock(clock, s);
    keepOrRenew(cache, cache.clock, std::move(clock));
    std::string metadata;
    writeMetadata(metadata, s);
    keepOrRenew(cache, cache.metadata, std::move(metadata));

    using T = BodyTexts;
    assemblePieces(s, cache,
                   {T::of(cache.tracks), T::of(cache.sends), T::of(cache.assets), T::of(cache.regions),
                    T::of(cache.midiClips), T::of(cache.automation), T::of(cache.processors), T::of(cache.macros)});
}

// --- priming the memo from a body already written

// Takes whole lines off the front of a body, each checked for its record's kind word and,
// when given, its entity's id as the first field.
class PrimedLines {
public:
    explicit PrimedLines(std::string_view body) : rest_(body) {}

    // Appends the next `count` lines to `out` and adds them to `lines`; false when fewer
    // are left or one is not a `kind` record of `id`.
    bool take(std::size_t count, std::string_view kind, const EntityId* id, std::string& out, std::uint32_t& lines) {
        if (count == 0) return true;
        if (id) {
            field_.clear();
            appendField(field_, id->value());
        }
        std::size_t at = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view line = rest_.substr(at);
            if (!line.starts_with(kind) || line.size() <= kind.size() || line[kind.size()] != '\t') return false;
            if (id) {
                const std::string_view first = line.substr(kind.size() + 1);
                if (!first.starts_with(field_) || first.size() <= field_.size() ||
                    (first[field_.size()] != '\t' && first[field_.size()] != '\n'))
                    return false;
            }
            const std::size_t feed = line.find('\n');
            if (feed == std::string_view::npos) return false;
            at += feed + 1;
        }
        out.append(rest_.data(), at);
        rest_.remove_prefix(at);
        lines += static_cast<std::uint32_t>(count);
        return true;
    }
    bool take(std::size_t count, std::string_view kind, const EntityId* id, EncodeCache::Text& text) {
        return take(count, kind, id, text.text, text.lines);
    }
    bool done() const noexcept { return rest_.empty(); }

private:
    std::string_view rest_;
    std::string field_; // the id as written, reused from take to take
};

// Makes the memo's entry of every item, in list order, with its texts still empty. False
// for a repeated id: the encoder writes the second to scratch, so only it may fill that memo.
template <typename Entity, typename Texts, typename Items>
bool primeEntries(EncodeCache& cache, EncodeCache::Memo<Entity, Texts>& memo, const Items& items,
                  std::vector<Texts*>& texts) {
    memo.entries.reserve(items.size());
    memo.order.reserve(items.size());
    texts.reserve(items.size());
    for (const Entity& item : items) {
        auto [at, added] = memo.entries.try_emplace(item.id);
        if (!added) return false;
        at->second.entity = item;
        at->second.pass = cache.pass;
        memo.order.push_back(&at->second);
        texts.push_back(&at->second.texts);
    }
    return true;
}

// Names the texts taken for a memo's items and records them as its latest encode.
template <typename Entity, typename Texts>
void finishMemo(EncodeCache& cache, EncodeCache::Memo<Entity, Texts>& memo, const std::vector<Texts*>& texts,
                std::uint64_t version) {
    for (Texts* t : texts) name(cache, *t, nullptr, true);
    memo.listVersion = version;
    memo.written.assign(texts.begin(), texts.end());
    memo.stepFrom = 0;
    memo.stepAt.clear();
}

bool primeFromBody(const ProjectState& s, std::string_view body, EncodeCache& cache) {
    using C = EncodeCache;
    ++cache.pass;
    PrimedLines lines(body);

    std::vector<C::TrackTexts*> tracks;
    std::vector<C::LineText*> sends;
    std::vector<C::LineText*> assets;
    std::vector<C::ClipTexts*> regions;
    std::vector<C::ClipTexts*> clips;
    std::vector<C::LineText*> lanes;
    std::vector<C::ProcessorTexts*> processors;
    std::vector<C::LineText*> macros;
    if (!primeEntries(cache, cache.tracks, s.tracks, tracks) || !primeEntries(cache, cache.sends, s.sends, sends) ||
        !primeEntries(cache, cache.assets, s.assets, assets) ||
        !primeEntries(cache, cache.regions, s.regions, regions) ||
        !primeEntries(cache, cache.midiClips, s.midiClips, clips) ||
        !primeEntries(cache, cache.automation, s.automation, lanes) ||
        !primeEntries(cache, cache.processors, s.processors, processors) ||
        !primeEntries(cache, cache.macros, s.macros, macros))
        return false;
    const foundation::EntityList<MidiSource>& sourceItems = s.midiSources;
    std::vector<C::Entry*> sources;
    sources.reserve(sourceItems.size());
    cache.entries.reserve(sourceItems.size());
    for (const MidiSource& source : sourceItems) {
        auto [at, added] = cache.entries.try_emplace(source.id.value());
        if (!added) return false;
        at->second.source = source;
        sources.push_back(&at->second);
    }

    // In the order writeWholeBody writes them.
    if (!lines.take(1, "clock", nullptr, cache.clock) ||
        !lines.take(s.clock.tempoChanges.size(), "tempo-change", nullptr, cache.clock) ||
        !lines.take(s.masterGainDB != 0.0 ? 1 : 0, "master", nullptr, cache.clock))
        return false;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (!lines.take(1, "track", &s.tracks[i].id, tracks[i]->track)) return false;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (!lines.take(s.tracks[i].output ? 1 : 0, "output", &s.tracks[i].id, tracks[i]->output)) return false;
    for (std::size_t i = 0; i < sends.size(); ++i)
        if (!lines.take(1, "send", &s.sends[i].id, sends[i]->text)) return false;
    for (std::size_t i = 0; i < assets.size(); ++i)
        if (!lines.take(1, "asset", &s.assets[i].id, assets[i]->text)) return false;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const AudioRegion& r = s.regions[i];
        if (!lines.take(1, "region", &r.id, regions[i]->clip) ||
            !lines.take(r.pitchEdits.empty() ? 0 : 1, "region-pitch", &r.id, regions[i]->clip))
            return false;
    }
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const MidiSource& source = sourceItems[i];
        C::Entry& entry = *sources[i];
        if (!lines.take(1, "midi-source", &source.id, entry.text, entry.textLines) ||
            !lines.take(source.notes.notes().size(), "midi-note", &source.id, entry.text, entry.textLines) ||
            !lines.take(source.controllers.size(), "midi-ramp", &source.id, entry.text, entry.textLines))
            return false;
    }
    for (std::size_t i = 0; i < clips.size(); ++i)
        if (!lines.take(1, "midi-clip", &s.midiClips[i].id, clips[i]->clip)) return false;
    for (std::size_t i = 0; i < regions.size(); ++i)
        if (!lines.take(s.regions[i].muted ? 1 : 0, "muted-clip", &s.regions[i].id, regions[i]->muted)) return false;
    for (std::size_t i = 0; i < clips.size(); ++i)
        if (!lines.take(s.midiClips[i].muted ? 1 : 0, "muted-clip", &s.midiClips[i].id, clips[i]->muted))
            return false;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const auto& notes = sourceItems[i].notes.notes();
        const auto muted = static_cast<std::size_t>(
            std::count_if(notes.begin(), notes.end(), [](const MidiNote& note) { return note.muted; }));
        if (!lines.take(muted, "muted-note", &sourceItems[i].id, sources[i]->muted, sources[i]->mutedLines)) return false;
    }
    for (std::size_t i = 0; i < lanes.size(); ++i)
        if (isTrackLane(s.automation[i]) && !lines.take(1, "automation", &s.automation[i].id, lanes[i]->text))
            return false;
    for (std::size_t i = 0; i < processors.size(); ++i) {
        const ProcessorInstance& p = s.processors[i];
        const std::string_view word = p.kind == kProcessorKindPlugin    ? "plugin"
                                      : p.kind == kProcessorKindSampler ? "sampler"
                                                                        : "processor";
        if (!lines.take(1, word, &p.id, processors[i]->processor)) return false;
    }
    for (std::size_t i = 0; i < macros.size(); ++i) {
        const Macro& macro = s.macros[i];
        if (!lines.take(1, "macro", &macro.id, macros[i]->text) ||
            !lines.take(macro.targets.size(), "macro-target", &macro.id, macros[i]->text))
            return false;
    }
    for (std::size_t i = 0; i < lanes.size(); ++i)
        if (!isTrackLane(s.automation[i]) && !lines.take(1, "automation-of", &s.automation[i].id, lanes[i]->text))
            return false;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (!lines.take(s.tracks[i].source ? 1 : 0, "bus-source", &s.tracks[i].id, tracks[i]->busSource))
            return false;
    for (std::size_t i = 0; i < processors.size(); ++i)
        if (!lines.take(s.processors[i].sidechains.size(), "sidechain", &s.processors[i].id,
                        processors[i]->sidechains))
            return false;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (!lines.take(s.tracks[i].kind != kTrackKindBus ? 1 : 0, "input", &s.tracks[i].id, tracks[i]->input))
            return false;
    if (!lines.take(s.metadata.fields.size(), "metadata", nullptr, cache.metadata) ||
        !lines.take(s.metadata.pictures.size(), "metadata-picture", nullptr, cache.metadata))
        return false;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (!lines.take(s.tracks[i].frozen ? 1 : 0, "freeze", &s.tracks[i].id, tracks[i]->freeze)) return false;
    if (!lines.done()) return false;

    // Every line is accounted for: name the texts as an encode from an empty memo would.
    name(cache, cache.clock, nullptr, true);
    name(cache, cache.metadata, nullptr, true);
    finishMemo(cache, cache.tracks, tracks, s.tracks.version());
    finishMemo(cache, cache.sends, sends, 0);
    finishMemo(cache, cache.assets, assets, s.assets.version());
    finishMemo(cache, cache.regions, regions, s.regions.version());
    finishMemo(cache, cache.midiClips, clips, s.midiClips.version());
    finishMemo(cache, cache.automation, lanes, s.automation.version());
    finishMemo(cache, cache.processors, processors, s.processors.version());
    finishMemo(cache, cache.macros, macros, 0);
    cache.sourceGroups.clear();
    cache.sourceMuted.clear();
    cache.sourceGroups.reserve(sources.size());
    cache.sourceMuted.reserve(sources.size());
    for (C::Entry* entry : sources) {
        entry->generation = ++cache.generation;
        entry->mutedGeneration = ++cache.generation;
        cache.sourceGroups.push_back({&entry->text, entry->textLines, entry->generation, nullptr});
        cache.sourceMuted.push_back({&entry->muted, entry->mutedLines, entry->mutedGeneration, nullptr});
    }
    cache.sourcesVersion = s.midiSources.version();
    cache.sourceOrder = sources;
    cache.sourcesStepFrom = 0;
    cache.sourcesStepAt.clear();
    using T = BodyTexts;
    assemblePieces(s, cache,
                   {T::of(cache.tracks), T::of(cache.sends), T::of(cache.assets), T::of(cache.regions),
                    T::of(cache.midiClips), T::of(cache.automation), T::of(cache.processors), T::of(cache.macros)});
    return true;
}

void appendHeader(std::string& out, std::uint64_t revision) {
    out.append("QUORL_PROJECT\t");
    appendUnsigned(out, ProjectFile::kCurrentVersion);
    out.append("\nrevision\t");
    appendUnsigned(out, revision);
    out.push_back('\n');
}

} // namespace

std::string ProjectFile::encode(const application::ProjectSnapshot& snapshot, EncodeCache* cache) {
    std::string out;
    if (!cache) {
        appendHeader(out, snapshot.revision);
        writeWholeBody(out, snapshot.state);
        return out;
    }
    writeBody(snapshot.state, *cache);
    std::size_t size = 64;
    for (const auto& segment : cache->body)
        for (const EncodeCache::Piece& piece : segment->pieces) size += piece.text->size();
    out.reserve(size);
    appendHeader(out, snapshot.revision);
    for (const auto& segment : cache->body)
        for (const EncodeCache::Piece& piece : segment->pieces) out.append(*piece.text);
    return out;
}

bool ProjectFile::writesBody(const domain::ProjectState& state, std::string_view body) {
    // Compared a few pages at a time as written: the body of a large project is never held
    // whole, and its buffer is the same few pages all along rather than fresh ones.
    constexpr std::size_t kRun = std::size_t{16} << 10;
    std::string out;
    out.reserve(2 * kRun);
    bool same = true;
    const auto compare = [&] {
        same = same && body.starts_with(out);
        if (same) body.remove_prefix(out.size());
        out.clear();
    };
    writeBodyInParts(out, state, [&] {
        if (out.size() >= kRun) compare();
    });
    compare();
    return same && body.empty();
}

bool ProjectFile::primeBody(const domain::ProjectState& state, std::string_view body, EncodeCache& cache) {
    cache = EncodeCache{};
    if (primeFromBody(state, body, cache)) return true;
    cache = EncodeCache{};
    return false;
}

const EncodeCache::Body& ProjectFile::encodeBody(const domain::ProjectState& state, EncodeCache& cache) {
    writeBody(state, cache);
    return cache.body;
}

} // namespace quorl::adapters
