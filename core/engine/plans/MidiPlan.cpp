/*
 * Turns the project's MIDI clips and samplers into the parts of the render plan that play them.
 * publishMidi first settles which slot a track plays on, then builds or reuses one sorted part per
 * clip, merges the parts into a single plan and keeps them for the next call. publishSamplers
 * prepares the patches of the slotted samplers and does nothing while its inputs are unchanged. It
 * reads the slots that publishMidi assigned, so after a track is added publishMidi has to run
 * first. Both skip tracks listed as frozen in the engine's caches.
 */
#include "core/engine/plans/MidiPlan.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/domain/NoteEvents.h"
#include "core/domain/TempoMap.h"
#include "core/instrument/PatchText.h"
#include "core/instrument/QuorlKeys.h"
#include "core/audio/RenderPlan.h"
#include "core/engine/ProjectEngine.h"

namespace quorl::engine {

namespace {

constexpr double kRate = 48000.0;
// Tick step handed to the domain helpers that turn bends and controller lanes into events. Kept
// parts hold events made with it.
constexpr std::uint64_t kStepTicks = 10;
constexpr std::size_t kSlots = instrument::MidiPlaybackPlan::kSlots;

// Adds without wrapping: a sum past the largest value stays at that value, so a huge length reads
// as "to the end" instead of landing before its start.
std::uint64_t plus(std::uint64_t a, std::uint64_t b) noexcept {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

bool isFrozen(const ProjectEngine& engine, const foundation::EntityId& trackId) {
    const auto& frozen = engine.publicationCaches.frozenTracks;
    return std::find(frozen.begin(), frozen.end(), trackId) != frozen.end();
}

// The pointer leads into the engine's slot table, so it must not be used after its entry is
// erased. Null means the track has no slot.
const std::uint16_t* slotOf(const ProjectEngine& engine, const foundation::EntityId& trackId) {
    const auto& slots = engine.instrumentPublication.slotOfTrack;
    const auto found = slots.find(std::string(trackId.value()));
    return found == slots.end() ? nullptr : &found->second;
}

// std::to_chars without a precision writes the shortest text that reads back as the same double,
// so two different tempos never share a text. That form fits well within 64 characters.
std::string decimal(double value) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

// Keeps the slot of every surviving track and gives new tracks the lowest free one. Stable numbers
// matter because kept clip parts carry their slot. With tracks on 0, 1 and 2, deleting the one on
// 1 and adding another puts the new track on 1.
void assignSlots(ProjectEngine& engine, const domain::ProjectState& state, instrument::MidiPlaybackPlan& plan) {
    auto& slots = engine.instrumentPublication.slotOfTrack;
    // Entries of deleted tracks and buses go first, so their slots are free again for tracks added
    // in the same state.
    for (auto it = slots.begin(); it != slots.end();) {
        const domain::Track* track = state.tracks.find(domain::EntityId(it->first));
        if (track == nullptr || track->kind == domain::kTrackKindBus) {
            it = slots.erase(it);
        } else {
            ++it;
        }
    }
    std::array<bool, kSlots> used{};
    for (const auto& [id, slot] : slots)
        if (slot < kSlots) used[slot] = true;
    for (const domain::Track& track : state.tracks) {
        if (track.kind == domain::kTrackKindBus) continue;
        std::string id(track.id.value());
        auto found = slots.find(id);
        if (found == slots.end()) {
            std::size_t free = 0;
            while (free < kSlots && used[free]) ++free;
            if (free >= kSlots) continue;  // no slot: the track plays no MIDI
            used[free] = true;
            found = slots.emplace(std::move(id), static_cast<std::uint16_t>(free)).first;
        }
        const std::uint16_t slot = found->second;
        plan.slotKeys[slot] = engine.bridge->targetFor(track.id).value_or(0);
        // One past the highest slot in use, not the number of tracks: tracks on slots 0 and 3 give
        // 4.
        plan.slotCount = std::max<std::uint32_t>(plan.slotCount, slot + 1u);
    }
}

// Maps the source window from offset to offset plus length onto the timeline at the clip's start.
// With start 3840, offset 960 and length 1920, a note at source tick 1200 lasting 3000 begins at
// 4080 and is cut at the clip's end, 5760.
void addClip(const domain::MidiClip& clip, const domain::MidiSource& source, std::uint16_t slot,
             const domain::TempoMap& tempo, instrument::MidiPlaybackPlan& plan) {
    const std::uint64_t c = clip.startTicks;
    const std::uint64_t o = clip.offsetTicks;
    const std::uint64_t l = clip.lengthTicks;
    const std::uint64_t clipEnd = plus(c, l);
    const std::uint64_t sourceEnd = plus(o, l);
    for (const domain::MidiNote& note : source.notes.notes()) {
        // Notes that start before the clip's offset are not played, not even their part
        // inside the clip.
        if (note.muted || note.start < o || note.start >= sourceEnd) continue;
        const std::uint64_t t = c + (note.start - o);
        const std::uint64_t e = std::min(clipEnd, plus(t, note.length));
        const std::uint64_t startFrame = tempo.sampleAt(t);
        // A note lasts at least one frame, even when its start and end ticks round to the same
        // sample.
        const std::uint64_t endFrame = std::max(tempo.sampleAt(e), plus(startFrame, 1));
        plan.notes.push_back({startFrame, endFrame, slot, note.channel, note.pitch, note.velocity});
        // Bend ticks count from the note's start and are requested for the part of the note that
        // is left after the cut at the clip's end.
        for (const domain::PitchPoint& bend : domain::bendEvents(note.bend, e - t, kStepTicks)) {
            // No tuning may come before the start frame of its own note.
            const std::uint64_t frame = std::max(tempo.sampleAt(plus(t, bend.tick)), startFrame);
            plan.tunings.push_back({frame, slot, note.channel, note.pitch, static_cast<float>(bend.semitones)});
        }
    }
    for (const domain::ControllerLane& lane : source.controllers) {
        // Lane events are requested in source ticks for the clip's window, then shifted to the
        // timeline like the notes.
        for (const domain::ControllerEvent& event : domain::controllerEvents(lane, o, sourceEnd, kStepTicks)) {
            const std::uint64_t tick = c + (event.tick - o);
            plan.controllers.push_back({tempo.sampleAt(tick), slot, lane.controller, event.value});
        }
    }
}

// Whether `part` was built from the clip, source and slot as they are now (at the same tempo).
bool names(const MidiClipPart& part, const domain::MidiClip& clip, const domain::MidiSource& source,
           std::uint16_t slot) {
    // Notes are compared by version number, which avoids walking them, and lanes by value. Start,
    // offset, length and slot count because the stored events hold absolute frames and the slot
    // itself. The tempo is not checked here; the caller has to do that before it asks.
    return part.notesVersion == source.notes.version() && part.startTicks == clip.startTicks &&
           part.offsetTicks == clip.offsetTicks && part.lengthTicks == clip.lengthTicks && part.slot == slot &&
           part.lanes == source.controllers;
}

// One clip's events, each list sorted as `MidiPlaybackPlan::finish` sorts the whole plan's.
std::shared_ptr<const MidiClipPart> buildPart(const domain::MidiClip& clip, const domain::MidiSource& source,
                                              std::uint16_t slot, const domain::TempoMap& tempo) {
    // A scratch plan lets addClip write its usual lists, which are then moved into the part.
    instrument::MidiPlaybackPlan events;
    addClip(clip, source, slot, tempo, events);
    auto part = std::make_shared<MidiClipPart>();
    part->notesVersion = source.notes.version();
    part->lanes = source.controllers;
    part->startTicks = clip.startTicks;
    part->offsetTicks = clip.offsetTicks;
    part->lengthTicks = clip.lengthTicks;
    part->slot = slot;
    part->notes = std::move(events.notes);
    std::stable_sort(part->notes.begin(), part->notes.end(),
                     [](const auto& a, const auto& b) { return a.startFrame < b.startFrame; });
    part->ends.reserve(part->notes.size());
    for (const instrument::ScheduledNote& note : part->notes) {
        // The start frame travels with the end so that mergeParts can break ties between clips.
        part->ends.push_back({note.startFrame, {note.endFrame, note.slot, note.channel, note.pitch}});
        // Start and end can be equal when the one-frame minimum saturates at the largest frame
        // number; such a note does not count.
        if (note.endFrame > note.startFrame)
            part->longestNoteFrames = std::max(part->longestNoteFrames, note.endFrame - note.startFrame);
    }
    // The ends were made from notes already sorted by start, so a stable sort by end frame leaves
    // equal ends in start order. That is the order mergeParts compares by, and merging needs its
    // runs sorted that way.
    std::stable_sort(part->ends.begin(), part->ends.end(),
                     [](const auto& a, const auto& b) { return a.end.frame < b.end.frame; });
    part->controllers = std::move(events.controllers);
    std::stable_sort(part->controllers.begin(), part->controllers.end(),
                     [](const auto& a, const auto& b) { return a.frame < b.frame; });
    part->tunings = std::move(events.tunings);
    std::stable_sort(part->tunings.begin(), part->tunings.end(),
                     [](const auto& a, const auto& b) { return a.frame < b.frame; });
    return part;
}

// Merges the sorted runs of `items` (run i from starts[i] to starts[i + 1]; the last entry is
// the end) pairwise, neighbour with neighbour, each merge keeping the earlier run's items
// first among equals: the result is the stable sort of the runs laid end to end.
template <typename T, typename Less>
void mergeRuns(std::vector<T>& items, std::vector<std::size_t> starts, Less less) {
    // With starts 0, 3, 5, 9 the first round merges the runs at 0 and 3 and leaves 0, 5, 9; the
    // second merges the rest and leaves 0, 9, which ends the loop. Without parts there is just the
    // end entry and nothing runs.
    while (starts.size() > 2) {
        std::vector<std::size_t> next;
        next.reserve(starts.size() / 2 + 2);
        std::size_t i = 0;
        for (; i + 2 < starts.size(); i += 2) {
            const auto first = items.begin() + static_cast<std::ptrdiff_t>(starts[i]);
            const auto middle = items.begin() + static_cast<std::ptrdiff_t>(starts[i + 1]);
            const auto last = items.begin() + static_cast<std::ptrdiff_t>(starts[i + 2]);
            // Runs that already follow on from each other need no merge, which is the cheap case
            // for clips laid out in time order. The checks for empty runs come first because the
            // comparison reads an item on both sides of the border.
            if (first != middle && middle != last && less(*middle, *(middle - 1)))
                std::inplace_merge(first, middle, last, less);
            next.push_back(starts[i]);
        }
        // Carries over a last run without a neighbour, and in either case the end entry.
        for (; i < starts.size(); ++i) next.push_back(starts[i]);
        starts = std::move(next);
    }
}

// Lays the parts' lists end to end in clip order and merges them: clip order breaks ties as
// the insertion order does when the whole plan is sorted at once, so the plan is the same.
template <typename T, typename Less>
void mergeList(const std::vector<const MidiClipPart*>& order, std::vector<T> MidiClipPart::*list, std::vector<T>& into,
               Less less) {
    std::size_t total = 0;
    for (const MidiClipPart* part : order) total += (part->*list).size();
    into.clear();
    into.reserve(total);
    std::vector<std::size_t> starts;
    starts.reserve(order.size() + 1);
    for (const MidiClipPart* part : order) {
        // A part with an empty list still gets a start, equal to the next one; mergeRuns treats it
        // as an empty run.
        starts.push_back(into.size());
        into.insert(into.end(), (part->*list).begin(), (part->*list).end());
    }
    starts.push_back(into.size());
    mergeRuns(into, std::move(starts), less);
}

void mergeParts(const std::vector<const MidiClipPart*>& order, instrument::MidiPlaybackPlan& plan) {
    mergeList(order, &MidiClipPart::notes, plan.notes,
              [](const auto& a, const auto& b) { return a.startFrame < b.startFrame; });
    // Equal end frames keep the order of their notes in the merged note list.
    std::vector<MidiClipPart::End> ends;
    // The start frame decides before clip order: if a note from 200 to 500 is in the first clip
    // and one from 100 to 500 in the second, the second clip's end comes first, as its note does
    // in the merged notes.
    mergeList(order, &MidiClipPart::ends, ends, [](const auto& a, const auto& b) {
        return a.end.frame != b.end.frame ? a.end.frame < b.end.frame : a.startFrame < b.startFrame;
    });
    plan.ends.clear();
    plan.ends.reserve(ends.size());
    // The start frame has served its purpose once the order is settled, so the plan gets the bare
    // ends.
    for (const MidiClipPart::End& end : ends) plan.ends.push_back(end.end);
    mergeList(order, &MidiClipPart::controllers, plan.controllers,
              [](const auto& a, const auto& b) { return a.frame < b.frame; });
    mergeList(order, &MidiClipPart::tunings, plan.tunings, [](const auto& a, const auto& b) { return a.frame < b.frame; });
    plan.longestNoteFrames = 0;
    for (const MidiClipPart* part : order) plan.longestNoteFrames = std::max(plan.longestNoteFrames, part->longestNoteFrames);
}

} // namespace

// With keepClips false every clip is built anew, yet the parts are still stored, so the next call
// can reuse them.
void publishMidi(ProjectEngine& engine, const application::ProjectSnapshot& snapshot, bool keepClips) {
    const domain::ProjectState& state = snapshot.state;
    auto& publication = engine.instrumentPublication;
    auto plan = std::make_unique<instrument::MidiPlaybackPlan>();
    plan->revision = snapshot.revision;
    // Has to come before the clip loop, which looks up slots and compares them with those in the
    // kept parts.
    assignSlots(engine, state, *plan);

    // Another tempo moves every event: no part is kept.
    const bool sameTempo = keepClips && publication.midiClipClock && *publication.midiClipClock == state.clock;
    const domain::TempoMap tempo(state.clock, kRate);
    std::map<std::string, std::shared_ptr<const MidiClipPart>> parts;
    std::vector<const MidiClipPart*> order;
    for (const domain::MidiClip& clip : state.midiClips) {
        // A clip skipped here is also left out of the new parts, so it is built again once it
        // plays.
        if (clip.takeLane != 0 || clip.muted || isFrozen(engine, clip.trackId)) continue;
        const std::uint16_t* slot = slotOf(engine, clip.trackId);
        const domain::MidiSource* source = state.midiSources.find(clip.sourceId);
        if (slot == nullptr || source == nullptr) continue;
        std::string id(clip.id.value());
        std::shared_ptr<const MidiClipPart> part;
        if (sameTempo) {
            const auto found = publication.midiClipParts.find(id);
            if (found != publication.midiClipParts.end() && names(*found->second, clip, *source, *slot))
                part = found->second;
        }
        if (!part) part = buildPart(clip, *source, *slot, tempo);
        // The order list holds plain pointers; the shared pointers in the parts map keep the
        // objects alive until the merge is done.
        order.push_back(part.get());
        parts.insert_or_assign(std::move(id), std::move(part));
    }
    mergeParts(order, *plan);
    // Runs after the merge, when the plan's lists are complete and sorted.
    plan->buildChaseTables();
    std::shared_ptr<const instrument::MidiPlaybackPlan> built(std::move(plan));
    engine.placeRenderPart([&built](audio::RenderPlan& rendered) { rendered.midi = std::move(built); });
    // Replacing the whole map drops the parts of clips that are gone. The clock is stored with it
    // because the parts' frames hold for that tempo map alone.
    publication.midiClipParts = std::move(parts);
    publication.midiClipClock = state.clock;
}

void publishSamplers(ProjectEngine& engine, const application::ProjectSnapshot& snapshot) {
    const domain::ProjectState& state = snapshot.state;
    auto& publication = engine.instrumentPublication;
    // The tempo used to prepare patches is held between 20 and 400, so 500 becomes 400, and a
    // value that is not finite becomes 120. The key below takes the tempo as it stands in the
    // state.
    const double tempo = std::isfinite(state.clock.tempo) ? std::clamp(state.clock.tempo, 20.0, 400.0) : 120.0;

    // Every input of the set in one text: the decoded asset count, the tempo, then each
    // slotted sampler's slot and patch text, the text length-prefixed so no patch text can
    // run into the next entry.
    std::string key = std::to_string(engine.importedRuntimes.size());
    key += ' ';
    key += decimal(state.clock.tempo);
    std::vector<std::pair<std::uint16_t, const std::string*>> entries;
    for (const domain::ProcessorInstance& processor : state.processors) {
        if (processor.kind != domain::kProcessorKindSampler || processor.bypassed) continue;
        if (isFrozen(engine, processor.trackId)) continue;
        const std::uint16_t* slot = slotOf(engine, processor.trackId);
        if (slot == nullptr) continue;
        const bool previewed =
            !publication.previewProcessor.empty() && processor.id.value() == publication.previewProcessor;
        // A patch under preview stands in for the saved state of that one processor, so starting,
        // changing or ending a preview changes the key.
        const std::string& text = previewed ? publication.previewPatch : processor.state;
        // Points at the text in the snapshot or the publication instead of copying it; neither
        // text may change before the loop that parses them.
        entries.emplace_back(*slot, &text);
        key += '\t';
        key += std::to_string(*slot);
        key += '\t';
        key += std::to_string(text.size());
        key += '\t';
        key += text;
    }
    // Nothing is parsed or published for an unchanged key. A newly decoded source raises the count
    // in it, so zones left out for lack of that source get another try.
    if (key == publication.patchSetKey) return;

    auto set = std::make_unique<instrument::SamplerPatchSet>();
    const std::span<const float> keys = engine.instrumentBank().keysSample();
    const instrument::SampleLookup lookup = [&](std::string_view source) -> instrument::SampleView {
        // The built-in keys sample is mono, hence the null right channel.
        if (source == instrument::kQuorlKeysSource) return {keys.data(), nullptr, keys.size()};
        for (const ProjectEngine::ImportedRuntime& imported : engine.importedRuntimes) {
            if (imported.sourceId.value() != source) continue;
            const timeline::AudioAsset* asset = engine.assetStore.find(imported.assetNumber);
            // An asset that is not in the store or has no frames yields an empty view, the same
            // answer as an unknown source.
            if (asset == nullptr || asset->frames() == 0) return {};
            // A sampler reads its zones anywhere on the audio thread: streamed media stays whole.
            if (asset->streamed) engine.mediaStreamer.holdWhole(asset->streamed);
            const float* right = asset->stereo() ? asset->rightSamples() : nullptr;
            return {asset->leftSamples(), right, asset->frames()};
        }
        return {};  // unknown or undecoded source: the zone is left out
    };
    for (const auto& [slot, text] : entries) {
        if (slot >= kSlots) continue;
        const instrument::PatchDescription description = instrument::parsePatch(*text);
        if (!description.valid) continue;  // the track plays the built-in keys
        // When several samplers share a slot, the last one with a valid patch wins; an invalid one
        // leaves the earlier patch in place.
        set->patches[slot] = instrument::preparePatch(description, tempo, lookup);
        set->present[slot] = 1;
    }
    std::shared_ptr<const instrument::SamplerPatchSet> part(std::move(set));
    engine.placeRenderPart([&part](audio::RenderPlan& rendered) { rendered.samplers = std::move(part); });
    // Stored after the hand-over, so if preparing a patch throws, the old key remains and the next
    // call tries again.
    publication.patchSetKey = std::move(key);
}

} // namespace quorl::engine
