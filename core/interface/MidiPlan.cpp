/*
 * Turns a project snapshot into two parts of the render plan: notes, tunings and controller events
 * placed in frames, and the prepared sampler patches. Both address a track by its slot in the
 * project's slotOfTrack map, which publishMidi brings up to date and publishSamplers only reads. A
 * track added since the last publishMidi therefore gets no sampler patch until publishMidi has run
 * again. Each step builds its part completely, then gives it up as a shared pointer to const
 * through placeRenderPart.
 */
#include "core/interface/MidiPlan.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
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
#include "core/interface/Republish.h"

namespace quorl::interface {

namespace {

constexpr double kRate = 48000.0;
constexpr std::uint64_t kStepTicks = 10;
constexpr std::size_t kSlots = instrument::MidiPlaybackPlan::kSlots;

// Saturating sum: with a three below the maximum and b = 5 the result is the maximum, where a
// plain addition would wrap round to 1 and put an end before its start.
std::uint64_t plus(std::uint64_t a, std::uint64_t b) noexcept {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

bool isFrozen(const quorl_project& project, const foundation::EntityId& trackId) {
    const auto& frozen = project.publicationCaches.frozenTracks;
    return std::find(frozen.begin(), frozen.end(), trackId) != frozen.end();
}

// The pointer refers to the value inside the map, so it must not be kept across a change to the
// map. Null means the track has no slot.
const std::uint16_t* slotOf(const quorl_project& project, const foundation::EntityId& trackId) {
    const auto& slots = project.instrumentPublication.slotOfTrack;
    const auto found = slots.find(std::string(trackId.value()));
    return found == slots.end() ? nullptr : &found->second;
}

// Without a precision, to_chars writes the shortest text that reads back as the same double,
// whatever the locale, so two different tempos never give the same text.
std::string decimal(double value) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

// Entries of deleted tracks and buses go first, so their slots can be given out again in the same
// pass. With A, B and C on 0, 1 and 2, deleting B and adding D puts D on 1 while C stays on 2.
void assignSlots(quorl_project& project, const domain::ProjectState& state, instrument::MidiPlaybackPlan& plan) {
    auto& slots = project.instrumentPublication.slotOfTrack;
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
            // Without a map entry the track's clips and samplers are skipped too. The next
            // publishMidi tries again, in case a slot has come free.
            if (free >= kSlots) continue;  // no slot: the track plays no MIDI
            used[free] = true;
            found = slots.emplace(std::move(id), static_cast<std::uint16_t>(free)).first;
        }
        const std::uint16_t slot = found->second;
        plan.slotKeys[slot] = project.bridge->targetFor(track.id).value_or(0);
        // One past the highest slot in use, not the number of tracks: slots 0 and 2 give 3.
        plan.slotCount = std::max<std::uint32_t>(plan.slotCount, slot + 1u);
    }
}

// Moves the source window [o, o + l) to the timeline range [c, c + l). With c = 960, o = 240 and l
// = 480, a note at 300 of length 600 starts at 1020 and is cut from 1620 to the clip end at 1440.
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
        // A note of no length, or one whose two ticks fall on the same frame, still lasts one
        // frame.
        const std::uint64_t endFrame = std::max(tempo.sampleAt(e), plus(startFrame, 1));
        plan.notes.push_back({startFrame, endFrame, slot, note.channel, note.pitch, note.velocity});
        // Bend ticks count from the note's start, and the length passed is the one left after the
        // cut at the clip end.
        for (const domain::PitchPoint& bend : domain::bendEvents(note.bend, e - t, kStepTicks)) {
            const std::uint64_t frame = std::max(tempo.sampleAt(plus(t, bend.tick)), startFrame);
            plan.tunings.push_back({frame, slot, note.channel, note.pitch, static_cast<float>(bend.semitones)});
        }
    }
    for (const domain::ControllerLane& lane : source.controllers) {
        // Events come back in source ticks. The shift below needs them at or after o, since the
        // unsigned subtraction would wrap.
        for (const domain::ControllerEvent& event : domain::controllerEvents(lane, o, sourceEnd, kStepTicks)) {
            const std::uint64_t tick = c + (event.tick - o);
            plan.controllers.push_back({tempo.sampleAt(tick), slot, lane.controller, event.value});
        }
    }
}

} // namespace

void publishMidi(quorl_project& project, const application::ProjectSnapshot& snapshot) {
    const domain::ProjectState& state = snapshot.state;
    auto plan = std::make_unique<instrument::MidiPlaybackPlan>();
    plan->revision = snapshot.revision;
    // Must run before the clip loop, which looks up each clip's slot in the map this updates.
    assignSlots(project, state, *plan);

    const domain::TempoMap tempo(state.clock, kRate);
    for (const domain::MidiClip& clip : state.midiClips) {
        // Only take lane 0 feeds the plan. A frozen track keeps its slot but adds no events.
        if (clip.takeLane != 0 || clip.muted || isFrozen(project, clip.trackId)) continue;
        const std::uint16_t* slot = slotOf(project, clip.trackId);
        const domain::MidiSource* source = state.midiSources.find(clip.sourceId);
        if (slot == nullptr || source == nullptr) continue;
        addClip(clip, *source, *slot, tempo, *plan);
    }
    plan->finish();
    std::shared_ptr<const instrument::MidiPlaybackPlan> part(std::move(plan));
    // The callback moves the pointer out, so only its first call can deliver the plan.
    placeRenderPart(project, [&part](audio::RenderPlan& rendered) { rendered.midi = std::move(part); });
}

void publishSamplers(quorl_project& project, const application::ProjectSnapshot& snapshot) {
    const domain::ProjectState& state = snapshot.state;
    auto& publication = project.instrumentPublication;
    // clamp would let a NaN through, hence the finite test first. A tempo of 10 prepares patches
    // at 20, an infinite one at 120.
    const double tempo = std::isfinite(state.clock.tempo) ? std::clamp(state.clock.tempo, 20.0, 400.0) : 120.0;

    // Every input of the set in one text: the decoded asset count, the tempo, then each
    // slotted sampler's slot and patch text, the text length-prefixed so no patch text can
    // run into the next entry.
    std::string key = std::to_string(project.importedRuntimes.size());
    key += ' ';
    key += decimal(state.clock.tempo);
    // The texts are borrowed from the snapshot and the preview patch, so both must stay unchanged
    // until the last loop has parsed them.
    std::vector<std::pair<std::uint16_t, const std::string*>> entries;
    for (const domain::ProcessorInstance& processor : state.processors) {
        if (processor.kind != domain::kProcessorKindSampler || processor.bypassed) continue;
        if (isFrozen(project, processor.trackId)) continue;
        const std::uint16_t* slot = slotOf(project, processor.trackId);
        if (slot == nullptr) continue;
        // The previewed text replaces the stored one in the key as well, so each change to it
        // leads to a new set.
        const bool previewed =
            !publication.previewProcessor.empty() && processor.id.value() == publication.previewProcessor;
        const std::string& text = previewed ? publication.previewPatch : processor.state;
        entries.emplace_back(*slot, &text);
        key += '\t';
        key += std::to_string(*slot);
        key += '\t';
        key += std::to_string(text.size());
        key += '\t';
        key += text;
    }
    if (key == publication.patchSetKey) return;

    auto set = std::make_unique<instrument::SamplerPatchSet>();
    const std::span<const float> keys = project.instrumentBank().keysSample();
    // Gives views that own nothing. A null second pointer marks a source without a right channel,
    // and the first runtime with a matching id decides the answer.
    const instrument::SampleLookup lookup = [&](std::string_view source) -> instrument::SampleView {
        if (source == instrument::kQuorlKeysSource) return {keys.data(), nullptr, keys.size()};
        for (const quorl_project::ImportedRuntime& imported : project.importedRuntimes) {
            if (imported.sourceId.value() != source) continue;
            const timeline::AudioAsset* asset = project.assetStore.find(imported.assetNumber);
            if (asset == nullptr || asset->left.empty()) return {};
            const float* right = asset->right.empty() ? nullptr : asset->right.data();
            return {asset->left.data(), right, asset->left.size()};
        }
        return {};  // unknown or undecoded source: the zone is left out
    };
    // When two samplers share a slot, the later valid one overwrites the earlier; a later
    // malformed one leaves the earlier in place.
    for (const auto& [slot, text] : entries) {
        if (slot >= kSlots) continue;
        const instrument::PatchDescription description = instrument::parsePatch(*text);
        if (!description.valid) continue;  // the track plays the built-in keys
        set->patches[slot] = instrument::preparePatch(description, tempo, lookup);
        set->present[slot] = 1;
    }
    std::shared_ptr<const instrument::SamplerPatchSet> part(std::move(set));
    placeRenderPart(project, [&part](audio::RenderPlan& rendered) { rendered.samplers = std::move(part); });
    // Stored last: if preparing or placing the set throws, the old key remains and the next call
    // tries again.
    publication.patchSetKey = std::move(key);
}

} // namespace quorl::interface
