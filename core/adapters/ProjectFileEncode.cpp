#include <exception>
#include <string>
#include <unordered_set>

#include "core/adapters/ProjectFile.h"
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

void writeMidiSourceGroup(std::string& out, const MidiSource& source) {
    Line(out, "midi-source").id(source.id).number(source.lengthTicks);
    for (const MidiNote& note : source.notes.notes()) {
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
    for (const ControllerLane& lane : source.controllers) {
        Line line(out, "midi-ramp");
        line.id(source.id).number(lane.controller).beginField();
        appendList(out, lane.points, [&](const ControllerPoint& p) {
            appendUnsigned(out, p.tick);
            out.push_back(':');
            appendUnsigned(out, p.value);
            appendCurve(out, p.curve);
        });
    }
}

void writeMidiSources(std::string& out, const std::vector<MidiSource>& sources, EncodeCache* cache) {
    if (!cache) {
        for (const MidiSource& source : sources) writeMidiSourceGroup(out, source);
        return;
    }
    std::unordered_set<std::string_view> seen;
    seen.reserve(sources.size());
    for (const MidiSource& source : sources) {
        const std::string& key = source.id.value();
        seen.insert(key);
        auto found = cache->entries.find(key);
        // Comparing the source first skips the notes when the note list is still shared
        // with the cached copy, which is the common case after an unrelated commit.
        if (found != cache->entries.end() && found->second.source == source) {
            out.append(found->second.text);
            continue;
        }
        std::string text;
        writeMidiSourceGroup(text, source);
        out.append(text);
        if (found == cache->entries.end()) {
            cache->entries.emplace(key, EncodeCache::Entry{source, std::move(text)});
        } else {
            found->second.source = source;
            found->second.text = std::move(text);
        }
    }
    if (cache->entries.size() != seen.size()) {
        for (auto it = cache->entries.begin(); it != cache->entries.end();) {
            if (seen.count(it->first) == 0) {
                it = cache->entries.erase(it);
            } else {
                ++it;
            }
        }
    }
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

} // namespace

std::string ProjectFile::encode(const application::ProjectSnapshot& snapshot, EncodeCache* cache) {
    const ProjectState& s = snapshot.state;
    std::string out;
    out.append("QUORL_PROJECT\t");
    appendUnsigned(out, kCurrentVersion);
    out.append("\nrevision\t");
    appendUnsigned(out, snapshot.revision);
    out.push_back('\n');

    Line(out, "clock").real(s.clock.tempo).number(s.clock.numerator).number(s.clock.denominator);
    for (const TempoChange& change : s.clock.tempoChanges) {
        Line line(out, "tempo-change");
        line.number(change.tick).real(change.tempo);
        if (change.ramp) line.raw("ramp");
    }
    if (s.masterGainDB != 0.0) Line(out, "master").real(s.masterGainDB);
    for (const Track& t : s.tracks) {
        Line(out, "track").id(t.id).text(t.name).real(t.gainDB).flag(t.muted).number(t.kind).real(t.pan).flag(t.soloed);
    }
    for (const Track& t : s.tracks) {
        if (t.output) Line(out, "output").id(t.id).id(*t.output);
    }
    for (const Send& send : s.sends) {
        Line(out, "send").id(send.id).id(send.trackId).id(send.busId).real(send.gainDB).flag(send.preFader);
    }
    for (const AudioAsset& a : s.assets) {
        Line(out, "asset").id(a.id).text(a.path).number(a.sampleRate).number(a.channels).number(a.frameCount);
    }
    for (const AudioRegion& r : s.regions) writeRegion(out, r);
    writeMidiSources(out, s.midiSources, cache);
    for (const MidiClip& c : s.midiClips) {
        Line line(out, "midi-clip");
        line.id(c.id).id(c.trackId).id(c.sourceId).number(c.startTicks).number(c.offsetTicks).number(c.lengthTicks);
        line.flag(c.looped);
        if (c.takeLane != 0) line.number(c.takeLane);
    }
    for (const AudioRegion& r : s.regions) {
        if (r.muted) Line(out, "muted-clip").id(r.id);
    }
    for (const MidiClip& c : s.midiClips) {
        if (c.muted) Line(out, "muted-clip").id(c.id);
    }
    for (const MidiSource& source : s.midiSources) {
        for (const MidiNote& note : source.notes.notes()) {
            if (note.muted) Line(out, "muted-note").id(source.id).id(note.id);
        }
    }
    for (const AutomationLane& lane : s.automation) {
        if (!isTrackLane(lane)) continue;
        Line line(out, "automation");
        line.id(lane.id).id(lane.trackId).number(lane.kind).beginField();
        appendAutomationPoints(out, lane.points);
    }
    for (const ProcessorInstance& p : s.processors) writeProcessor(out, p);
    for (const Macro& macro : s.macros) {
        Line(out, "macro").id(macro.id).text(macro.name).real(macro.value);
        for (const MacroTarget& target : macro.targets) {
            Line(out, "macro-target").id(macro.id).id(target.processorId).text(target.key).real(target.minimum).real(target.maximum);
        }
    }
    for (const AutomationLane& lane : s.automation) {
        if (isTrackLane(lane)) continue;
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
    for (const Track& t : s.tracks) {
        if (t.source) Line(out, "bus-source").id(t.id).id(t.source->processorId).number(t.source->pair);
    }
    for (const ProcessorInstance& p : s.processors) {
        for (const SidechainSource& source : p.sidechains) {
            Line line(out, "sidechain");
            line.id(p.id).id(source.trackId);
            if (source.input != 0) line.number(source.input);
        }
    }
    for (const Track& t : s.tracks) {
        if (t.kind != kTrackKindBus) Line(out, "input").id(t.id).number(t.audioInput).flag(t.notesInput);
    }
    for (const auto& [key, values] : s.metadata.fields) {
        Line line(out, "metadata");
        line.text(key);
        for (const std::string& value : values) line.text(value);
    }
    for (const MetadataPicture& picture : s.metadata.pictures) {
        Line(out, "metadata-picture").number(picture.type).text(picture.path).text(picture.mime).text(picture.description);
    }
    for (const Track& t : s.tracks) {
        if (t.frozen) Line(out, "freeze").id(t.id).id(t.frozen->assetId).number(t.frozen->offset);
    }
    return out;
}

} // namespace quorl::adapters
