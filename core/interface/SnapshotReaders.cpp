// The readers of a snapshot: counts, indexed accessors that fill view records, and single
// values. They only read the immutable copy, never allocate and never throw.

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/interface/FieldViews.h"
#include "core/interface/SnapshotHandle.h"
#include "core/interface/ViewSupport.h"
#include "core/interface/include/quorl/quorl.h"

namespace {

using namespace quorl::domain;

using quorl::interface::detail::view;

// Overload beside the imported `view`, so an id and a plain text are turned into a string view by
// the same name. The bytes belong to the snapshot, so a caller must copy them before it lets the
// snapshot go.
quorl_string_view view(const EntityId& id) noexcept {
    return view(id.value());
}

// A record with every byte zero, padding included, and its size stamped.
template <typename Record>
Record stamped() noexcept {
    // Left uninitialised because the memset writes every byte; an aggregate initialiser would not
    // promise zero padding. The size is set after the memset, which would wipe it. A field that no
    // later step writes therefore reads as zero, and a text as null with length 0.
    Record record;
    std::memset(&record, 0, sizeof record);
    record.size = sizeof record;
    return record;
}

// The bounds check shared by the indexed readers. An index equal to the size already gives null,
// and a negative number passed from C arrives as a huge unsigned one and fails the same test. The
// pointer is into the list itself, not to a copy.
template <typename Items, typename Item = typename Items::value_type>
const Item* at(const Items& items, uint64_t index) noexcept {
    return index < items.size() ? &items[index] : nullptr;
}

// Null for a null snapshot, a source out of range or a note out of range, so callers need a single
// test for all three.
const MidiNote* noteAt(const quorl_snapshot* s, uint64_t source, uint64_t note) noexcept {
    if (s == nullptr) return nullptr;
    const MidiSource* midi = at(s->state.midiSources, source);
    return midi == nullptr ? nullptr : at(midi->notes.notes(), note);
}

// The map has no index, so `index` is a position in the map's own order and each call walks there
// from the beginning: entry 5 takes five steps. The bound is tested first because stepping past
// the end would be undefined.
const std::map<std::string, std::vector<std::string>>::value_type* metadataEntry(const quorl_snapshot* s,
                                                                                  uint64_t index) noexcept {
    if (s == nullptr || index >= s->state.metadata.fields.size()) return nullptr;
    return &*std::next(s->state.metadata.fields.begin(), static_cast<std::ptrdiff_t>(index));
}

// Takes the list as a pointer to member, so the null test is written once for all lists held
// directly in the state. The result is the same size that `at` checks against, so valid indexes
// run from 0 to the count minus one.
template <typename Items>
uint64_t countOf(const quorl_snapshot* s, Items ProjectState::*items) noexcept {
    return s == nullptr ? 0 : (s->state.*items).size();
}

} // namespace

extern "C" {

// These two records cross the C boundary, where a caller relies on their exact layout. A field
// added or resized so that the size changes stops the build here instead of shifting what callers
// read.
static_assert(sizeof(quorl_track_view) == 144);
static_assert(sizeof(quorl_processor_view) == 128);

uint64_t quorl_snapshot_revision(const quorl_snapshot* s) {
    return s == nullptr ? 0 : s->revision;
}

// A null snapshot answers 0.0, which is also an ordinary gain in decibels, so the value alone does
// not tell the two apart.
double quorl_snapshot_master_gain(const quorl_snapshot* s) {
    return s == nullptr ? 0.0 : s->state.masterGainDB;
}

// Shows the pattern of the record readers below: a null snapshot and a null output both answer not
// found, and a failed call leaves `out` untouched. The record is built in a local and assigned
// whole, so whatever the caller had in it, its size field included, is overwritten and never read.
quorl_status quorl_snapshot_musical_clock(const quorl_snapshot* s, quorl_musical_clock_view* out) {
    if (s == nullptr || out == nullptr) return QUORL_STATUS_NOT_FOUND;
    auto v = stamped<quorl_musical_clock_view>();
    quorl::interface::fields::fill(s->state.clock, v);
    *out = v;
    return QUORL_STATUS_OK;
}

uint64_t quorl_snapshot_track_count(const quorl_snapshot* s) {
    return countOf(s, &ProjectState::tracks);
}

// The index is the track's position in this snapshot only. Another revision may hold other tracks
// at the same positions, so match tracks across snapshots by id rather than by index.
quorl_status quorl_snapshot_track_at(const quorl_snapshot* s, uint64_t index, quorl_track_view* out) {
    const Track* track = s == nullptr ? nullptr : at(s->state.tracks, index);
    if (track == nullptr || out == nullptr) return QUORL_STATUS_NOT_FOUND;
    auto v = stamped<quorl_track_view>();
    quorl::interface::fields::fill(*track, v);
    // The source is optional, so it is tested before it is read; without one, neither field is
    // touched here.
    if (track->source) {
        v.source_processor_id = view(track->source->processorId);
        v.source_pair = track->source->pair;
    }
    if (track->frozen) {
        v.frozen_source = view(track->frozen->assetId);
        v.frozen_offset = track->frozen->offset;
    }
    // Packs two settings into one number: `audioInput` in the low byte and the notes flag in bit
    // 8. An `audioInput` of 3 with notes on gives 0x103, with notes off 0x003. This relies on
    // `audioInput` staying below 0x100, since a larger value would run into the flag. The cast
    // narrows the unsigned int that the OR produces.
    v.input = static_cast<uint16_t>(track->audioInput | (track->notesInput ? 0x100u : 0u));
    *out = v;
    return QUORL_STATUS_OK;
}

uint64_t quorl_snapshot_send_count(const quorl_snapshot* s) {
    return countOf(s, &ProjectState::sends);
}

quorl_status quorl_snapshot_send_at(const quorl_snapshot* s, uint64_t index, quorl_send_view* out) {
    const Send* send = s == nullptr ? nullptr : at(s->state.sends, index);
    if (send == nullptr || out == nullptr) return QUORL_STATUS_NOT_FOUND;
    auto v = stamped<quorl_send_view>();
    quorl::interface::fields::fill(*send, v);
    *out = v;
    return QUORL_STATUS_OK;
}

uint64_t quorl_snapshot_macro_count(const quorl_snapshot* s) {
    return countOf(s, &ProjectState::macros);
}

quorl_status quorl_snapshot_macro_at(const quorl_snapshot* s, uint64_t index, quorl_macro_view* out) {
    const Macro* macro = s == nullptr ? nullptr : at(s->state.macros, index);
    if (macro == nullptr || out == nullptr) return QUORL_STATUS_NOT_FOUND;
    auto v = stamped<quorl_macro_view>();
    quorl::interface::fields::fill(*macro, v);
    *out = v;
    return QUORL_STATUS_OK;
}

// Looks up in two steps, with a null from the first carried through to the single test at the end.
// `macro` is the same index that `quorl_snapshot_macro_at` takes, and `target` counts within that
// macro.
quorl_status quorl_snapshot_macro_target_at(const quorl_snapshot* s, uint64_t macro, uint64_t target,
                                            quorl_macro_target_view* out) {
    const Macro* owner = s == nullptr ? nullptr : at(s->state.macros, macro);
    const MacroTarget* item = owner == nullptr ? nullptr : at(owner->targets, target);
    if (item == nullptr || out == nullptr) return QUORL_STATUS_NOT_FOUND;
    auto v = stamped<quorl_macro_target_view>();
    quorl::interface::fields::fill(*item, v);
    *out = v;
    return QUORL_STATUS_OK;
}

// Sources here are the audio assets; MIDI sources are a separate list with a count and indexes of
// their own.
uint64_t quorl_snapshot_source_count(const quorl_snapshot* s) {
    return countOf(s, &ProjectState::assets);
}

quorl_status quorl_snapshot_source_at(const quorl_snapshot* s, uint64_t index, quorl_source_view* out) {
    const AudioAsset* asset = s == nullptr ? nullptr : at(s->state.assets, index);
    if (asset == nullptr || out == nullptr) return QUORL_STATUS_NOT_FOUND;
    auto v = stamped<quorl_source_view>();
    quorl::interface::fields::fill(*asset, v);
    *out = v;
    return QUORL_STATUS_OK;
}

uint64_t quorl_snapshot_processor_count(const quorl_snapshot* s) {
    return countOf(s, &ProjectState::processors);
}

quorl_status quorl_snapshot_processor_at(const quorl_snapshot* s, uint64_t index, quorl_processor_view* out) {
    const ProcessorInstance* p = s == nullptr ? nullptr : at(s->state.processors, index);
    if (p == nullptr || out == nullptr) return QUORL_STATUS_NOT_FOUND;
    auto v = stamped<quorl_processor_view>();
    quorl::interface::fields::fill(*p, v);
    // Plugin gives 2 and sampler 3; every other kind, including one not known here, falls through
    // to 1. It comes after `fill`, so this value is the one that stands.
    v.kind = p->kind == kProcessorKindPlugin ? 2u : p->kind == kProcessorKindSampler ? 3u : 1u;
    // Bounds the `parameter` index of `quorl_snapshot_parameter_at` for this processor.
    v.parameter_count = p->parameters.size();
    // Only plugins and samplers hand out their state from here; for other kinds this step leaves
    // the field alone.
    if (p->kind == kProcessorKindPlugin || p->kind == kProcessorKindSampler) v.state = view(p->state);
    // Carries just the first sidechain, the one `quorl_snapshot_processor_sidechain_at` gives for
    // source 0. Any further ones have to be read through that call. The empty test is needed
    // because `front` on an empty list is undefined.
    if (!p->sidechains.empty()) v.first_sidechain_track_id = view(p->sidechains.front().trackId);
    *out = v;
    return QUORL_STATUS_OK;
}

quorl_status quorl_snapshot_processor_sidechain_at(const quorl_snapshot* s, uint64_t processor, uint64_t source,
                                                   quorl_string_view* out) {
    const ProcessorInstance* p = s == nullptr ? nullptr : at(s->state.processors, processor);
    const SidechainSource* item = p == nullptr ? nullptr : at(p->sidechains, source);
    if (item == nullptr || out == nullptr) return QUORL_STATUS_NOT_FOUND;
    *out = view(item->trackId);
    return QUORL_STATUS_OK;
}

// Answers 0 both for a missing sidechain and for one whose input is 0. Call
// `quorl_snapshot_processor_sidechain_at` with the same two indexes to learn whether it exists.
uint8_t quorl_snapshot_processor_sidechain_input_at(const quorl_snapshot* s, uint64_t processor, uint64_t source) {
    const ProcessorInstance* p = s == nullptr ? nullptr : at(s->state.processors, processor);
    const SidechainSource* item = p == nullptr ? nullptr : at(p->sidechains, source);
    return item == nullptr ? 0 : item->input;
}

quorl_status quorl_snapshot_parameter_at(const quorl_snapshot* s, uint64_t processor, uint64_t parameter,
                                         quorl_parameter_view* out) {
    const ProcessorInstance* p = s == nullptr ? nullptr : at(s->state.processors, processor);
    const ProcessorParameter* item = p == nullptr ? nullptr : at(p->parameters, parameter);
    if (item == nullptr || out == nullptr) return QUORL_STATUS_NOT_FOUND;
    // Stored parameters belong to the built-in trim alone; its gain is the only kind.
    auto v = stamped<quorl_parameter_view>();
    // Only what `fill` copies comes from the stored parameter. The owner's id is added from the
    // processor, and the rest is fixed text and numbers, the same for each parameter.
    quorl::interface::fields::fill(*item, v);
    v.processor_id = view(p->id);
    // The title and units are string literals, so unlike the id they do not depend on the
    // snapshot's lifetime.
    v.title = view("Gain");
    v.units = view("dB");
    v.minimum = -24.0;
    v.maximum = 24.0;
    v.steps = 0;
    v.flags[0] = v.flags[1] = v.flags[2] = 1;
    *out = v;
    return QUORL_STATUS_OK;
}

uint64_t quorl_snapshot_midi_clip_count(const quorl_snapshot* s) {
    return countOf(s, &ProjectState::midiClips);
}

quorl_status quorl_snapshot_midi_clip_at(const quorl_snapshot* s, uint64_t index, quorl_midi_clip_view* out) {
    const MidiClip* clip = s == nullptr ? nullptr : at(s->state.midiClips, index);
    if (clip == nullptr || out == nullptr) return QUORL_STATUS_NOT_FOUND;
    auto v = stamped<quorl_midi_clip_view>();
    quorl::interface::fields::fill(*clip, v);
    *out = v;
    return QUORL_STATUS_OK;
}

uint64_t quorl_snapshot_midi_source_count(const quorl_snapshot* s) {
    return countOf(s, &ProjectState::midiSources);
}

quorl_status quorl_snapshot_midi_source_at(const quorl_snapshot* s, uint64_t index, quorl_midi_source_view* out) {
    const MidiSource* source = s == nullptr ? nullptr : at(s->state.midiSources, index);
    if (source == nullptr || out == nullptr) return QUORL_STATUS_NOT_FOUND;
    auto v = stamped<quorl_midi_source_view>();
    quorl::interface::fields::fill(*source, v);
    *out = v;
    return QUORL_STATUS_OK;
}

// The number to keep beside a copy of the notes and pass later, with a newer snapshot, as
// `since_version` to `quorl_snapshot_midi_notes_splice`. A missing source answers 0.
uint64_t quorl_snapshot_midi_notes_version(const quorl_snapshot* s, uint64_t source) {
    const MidiSource* midi = s == nullptr ? nullptr : at(s->state.midiSources, source);
    return midi == nullptr ? 0 : midi->notes.version();
}

quorl_status quorl_snapshot_midi_note_at(const quorl_snapshot* s, uint64_t source, uint64_t note,
                                         quorl_midi_note_view* out) {
    const MidiNote* n = noteAt(s, source, note);
    if (n == nullptr || out == nullptr) return QUORL_STATUS_NOT_FOUND;
    auto v = stamped<quorl_midi_note_view>();
    quorl::interface::fields::fill(*n, v);
    *out = v;
    return QUORL_STATUS_OK;
}

// Three levels deep: source, note, then point within that note's bend. The point is a plain value
// with no size to stamp, so it is assigned directly.
quorl_status quorl_snapshot_midi_note_bend_at(const quorl_snapshot* s, uint64_t source, uint64_t note,
                                              uint64_t point, quorl_pitch_point* out) {
    const MidiNote* n = noteAt(s, source, note);
    const PitchPoint* p = n == nullptr ? nullptr : at(n->bend, point);
    if (p == nullptr || out == nullptr) return QUORL_STATUS_NOT_FOUND;
    *out = quorl::interface::fields::view(*p);
    return QUORL_STATUS_OK;
}

// Lets a caller that holds an older copy of the notes update it without reading them all. With
// first 4, removed 2 and inserted 3, it drops its notes 4 and 5, then fetches three notes from 4
// on with `quorl_snapshot_midi_notes_at`. Each output may be null when it is not wanted.
quorl_status quorl_snapshot_midi_notes_splice(const quorl_snapshot* s, uint64_t source, uint64_t since_version,
                                              uint64_t* first_out, uint64_t* removed_out, uint64_t* inserted_out) {
    const MidiSource* midi = s == nullptr ? nullptr : at(s->state.midiSources, source);
    if (midi == nullptr) return QUORL_STATUS_NOT_FOUND;
    const auto splice = midi->notes.spliceSince(since_version);
    // No splice can be given from that version. The status is the same as for a missing source, so
    // a caller should fall back to reading the whole list, which tells the two cases apart.
    if (!splice) return QUORL_STATUS_NOT_FOUND;
    if (first_out != nullptr) *first_out = splice->first;
    if (removed_out != nullptr) *removed_out = splice->removed;
    if (inserted_out != nullptr) *inserted_out = splice->inserted;
    return QUORL_STATUS_OK;
}

// Reads a run of notes in one call. Fewer copied than `capacity` means the list ended; array
// entries beyond the copied ones are left as they were.
quorl_status quorl_snapshot_midi_notes_at(const quorl_snapshot* s, uint64_t source, uint64_t first,
                                          quorl_midi_note_view* out, uint64_t capacity, uint64_t* copied_out) {
    const MidiSource* midi = s == nullptr ? nullptr : at(s->state.midiSources, source);
    // `first` equal to the size is allowed and copies nothing, so an empty source read from 0, or
    // a paging loop that lands on the end, still gets OK. Anything larger must be refused here, or
    // the unsigned subtraction below would wrap to a huge count. A null array is accepted only
    // with capacity 0.
    if (midi == nullptr || first > midi->notes.notes().size() || (out == nullptr && capacity > 0))
        return QUORL_STATUS_NOT_FOUND;
    const auto& notes = midi->notes.notes();
    // With 10 notes, first 8 and capacity 4, this is the smaller of 4 and 2, so two notes are
    // copied.
    const uint64_t count = std::min<uint64_t>(capacity, notes.size() - first);
    for (uint64_t k = 0; k < count; ++k) {
        auto v = stamped<quorl_midi_note_view>();
        quorl::interface::fields::fill(notes[static_cast<std::size_t>(first + k)], v);
        out[k] = v;
    }
    if (copied_out != nullptr) *copied_out = count;
    return QUORL_STATUS_OK;
}

uint64_t quorl_snapshot_midi_controller_count(const quorl_snapshot* s, uint64_t source) {
    const MidiSource* midi = s == nullptr ? nullptr : at(s->state.midiSources, source);
    return midi == nullptr ? 0 : midi->controllers.size();
}

// Made to be called twice: once with a null `points_out` to learn the total, then with an array of
// that length. Copying starts at the first point each time, so a short array cannot be continued
// by another call.
quorl_status quorl_snapshot_midi_controller_at(const quorl_snapshot* s, uint64_t source, uint64_t lane,
                                               uint16_t* controller_out, quorl_controller_point* points_out,
                                               uint64_t capacity, uint64_t* total_out) {
    const MidiSource* midi = s == nullptr ? nullptr : at(s->state.midiSources, source);
    const ControllerLane* item = midi == nullptr ? nullptr : at(midi->controllers, lane);
    if (item == nullptr) return QUORL_STATUS_NOT_FOUND;
    if (controller_out != nullptr) *controller_out = item->controller;
    // The full length of the lane, not the number copied. A lane of 5 points with capacity 3
    // writes three points and reports 5, still with OK, so compare this with the capacity to
    // notice a cut.
    if (total_out != nullptr) *total_out = item->points.size();
    if (points_out != nullptr) {
        const uint64_t copied = capacity < item->points.size() ? capacity : item->points.size();
        for (uint64_t i = 0; i < copied; ++i) points_out[i] = quorl::interface::fields::view(item->points[i]);
    }
    return QUORL_STATUS_OK;
}

uint64_t quorl_snapshot_automation_count(const quorl_snapshot* s) {
    return countOf(s, &ProjectState::automation);
}

quorl_status quorl_snapshot_automation_at(const quorl_snapshot* s, uint64_t index, quorl_automation_lane_view* out) {
    const AutomationLane* lane = s == nullptr ? nullptr : at(s->state.automation, index);
    if (lane == nullptr || out == nullptr) return QUORL_STATUS_NOT_FOUND;
    auto v = stamped<quorl_automation_lane_view>();
    quorl::interface::fields::fill(*lane, v);
    *out = v;
    return QUORL_STATUS_OK;
}

// `lane` is the index used by `quorl_snapshot_automation_at`, and `point` the position within that
// lane.
quorl_status quorl_snapshot_automation_point_at(const quorl_snapshot* s, uint64_t lane, uint64_t point,
                                                quorl_automation_point* out) {
    const AutomationLane* owner = s == nullptr ? nullptr : at(s->state.automation, lane);
    const AutomationPoint* p = owner == nullptr ? nullptr : at(owner->points, point);
    if (p == nullptr || out == nullptr) return QUORL_STATUS_NOT_FOUND;
    *out = quorl::interface::fields::view(*p);
    return QUORL_STATUS_OK;
}

// Tempo changes sit inside the clock rather than directly in the state, so `countOf` cannot reach
// them and the null test is repeated here.
uint64_t quorl_snapshot_tempo_change_count(const quorl_snapshot* s) {
    return s == nullptr ? 0 : s->state.clock.tempoChanges.size();
}

quorl_status quorl_snapshot_tempo_change_at(const quorl_snapshot* s, uint64_t index, quorl_tempo_change* out) {
    const TempoChange* change = s == nullptr ? nullptr : at(s->state.clock.tempoChanges, index);
    if (change == nullptr || out == nullptr) return QUORL_STATUS_NOT_FOUND;
    *out = quorl::interface::fields::view(*change);
    return QUORL_STATUS_OK;
}

uint64_t quorl_snapshot_metadata_count(const quorl_snapshot* s) {
    return s == nullptr ? 0 : s->state.metadata.fields.size();
}

// The view gives the key and how many values it has; the values themselves are read one at a time
// through `quorl_snapshot_metadata_value_at` with the same entry index. A key with an empty list
// is still an entry, with a count of 0.
quorl_status quorl_snapshot_metadata_at(const quorl_snapshot* s, uint64_t index, quorl_metadata_entry_view* out) {
    const auto* entry = metadataEntry(s, index);
    if (entry == nullptr || out == nullptr) return QUORL_STATUS_NOT_FOUND;
    auto v = stamped<quorl_metadata_entry_view>();
    v.key = view(entry->first);
    v.value_count = entry->second.size();
    *out = v;
    return QUORL_STATUS_OK;
}

// Finds the entry by walking the map again on each call, so reading many values of a late entry
// repeats that walk.
quorl_status quorl_snapshot_metadata_value_at(const quorl_snapshot* s, uint64_t entry, uint64_t value,
                                              quorl_string_view* out) {
    const auto* item = metadataEntry(s, entry);
    const std::string* text = item == nullptr ? nullptr : at(item->second, value);
    if (text == nullptr || out == nullptr) return QUORL_STATUS_NOT_FOUND;
    *out = view(*text);
    return QUORL_STATUS_OK;
}

uint64_t quorl_snapshot_metadata_picture_count(const quorl_snapshot* s) {
    return s == nullptr ? 0 : s->state.metadata.pictures.size();
}

// Pictures are a list of their own beside the text fields, so this index is unrelated to the
// metadata entry index.
quorl_status quorl_snapshot_metadata_picture_at(const quorl_snapshot* s, uint64_t index,
                                                quorl_metadata_picture_view* out) {
    const MetadataPicture* picture = s == nullptr ? nullptr : at(s->state.metadata.pictures, index);
    if (picture == nullptr || out == nullptr) return QUORL_STATUS_NOT_FOUND;
    auto v = stamped<quorl_metadata_picture_view>();
    quorl::interface::fields::fill(*picture, v);
    *out = v;
    return QUORL_STATUS_OK;
}

} // extern "C"
