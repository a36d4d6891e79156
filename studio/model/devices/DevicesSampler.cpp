// The built-in sampler: putting one on a track, committing its patch, adding zones.

#include "studio/model/devices/Devices.h"

#include "studio/model/document/Document.h"
#include "studio/model/tracks/Tracks.h"
#include "studio/model/automation/Automation.h"

#include "core/instrument/PatchText.h"

#include "studio/model/text/Localized.h"
#include "studio/model/devices/sampler/SamplerPresets.h"
#include "studio/model/document/DeviceLookup.h"
#include "studio/model/document/NewIdentifiers.h"

#include <algorithm>
#include <map>

namespace quorl::studio {

SamplerPatch Devices::samplerPatch(const Processor& device) const { return SamplerPatch::decoded(device.samplerPatch); }

// Finds the zone that serves one pad: root, low and high must all equal 36 plus the pad number, so
// pad 4 matches only a zone confined to key 40. A zone spread over several keys, or one with
// slices, does not count. With duplicates the first wins.
std::optional<std::size_t> Devices::padZone(const SamplerPatch& patch, int pad) {
    if (!isPad(pad)) return std::nullopt; // a pad from outside would make a key past 127
    const int key = 36 + pad;
    for (std::size_t i = 0; i < patch.zones.size(); ++i) {
        const auto& zone = patch.zones[i];
        if (zone.root == key && zone.low == key && zone.high == key && zone.slices.empty()) return i;
    }
    return std::nullopt;
}

// Makes sure the track has a sampler and returns its id. A sampler already there is returned as it
// is, and the given patch is then not applied. The result is empty when the target is no ordinary
// track or the commit is refused.
std::optional<std::string> Devices::addSampler(const std::string& target, const SamplerPatch& patch, bool reveal) {
    const std::string trackID = target; // the caller's text may live in the state
    // Shared by both successful ways out. It runs only once a sampler is known to exist, so a
    // refused commit leaves the selection and the lower panel alone.
    const auto revealTrack = [&] {
        if (!reveal) return;
        document_.selectOnlyTrack(trackID);
        document_.setLowerPanel(LowerPanel::instrument);
    };
    if (const auto existing = tracks_.sampler(trackID)) {
        revealTrack();
        return existing->id;
    }
    const Track* track = document_.state().track(trackID);
    if (track == nullptr || track->kind != TrackKind::track) {
        document_.show(localized("Buses take effects only"), Notice::Tone::info);
        return std::nullopt;
    }
    const std::string id = newIdentifier("sampler");
    const std::string name = localized("Sampler");
    const std::string text = patch.text();
    bool committed = false;
    // An instrument already on the track is swapped out in a single commit, so one undo brings it
    // back. Adding beside it would need two steps.
    if (const auto replaced = instrument(trackID)) {
        const std::string oldID = replaced->id;
        committed = document_.commit(localized("Instrument: Sampler"), "ui", [&](std::uint64_t base) {
            return document_.engine().replaceWithSampler(oldID, trackID, id, name, text, base);
        });
    } else {
        committed = document_.commit(localized("Add Sampler"), "ui", [&](std::uint64_t base) {
            return document_.engine().addSampler(trackID, id, name, text, base);
        });
    }
    if (!committed) return std::nullopt;
    revealTrack();
    return id;
}

namespace {
// The patch's text when the engine would play it; none for a patch it refuses (a zone without a
// source or one whose source would split the line), which must not become a step.
std::optional<std::string> samplerText(const SamplerPatch& patch) {
    // Sources are checked before the text is built: a “;” or “|” inside one would be read as a
    // separator, and the parser might then accept a different patch from the one given.
    for (const auto& zone : patch.zones)
        if (!SamplerPatch::writableSource(zone.source)) return std::nullopt;
    std::string text = patch.text();
    if (!instrument::parsePatch(text).valid) return std::nullopt;
    return text;
}
} // namespace

// Commits an edited patch as one undoable step. Any preview ends first, even if the edit is then
// refused, so the engine returns to the stored patch and the next recorded preview starts its
// comparison afresh.
void Devices::setSamplerPatch(const std::string& processorID, const SamplerPatch& edited, const std::string& label) {
    const std::string id = processorID;
    document_.engine().previewSampler(id, std::nullopt);
    samplerPreviews.erase(id);
    const Processor* found = findProcessor(document_.state(), id);
    if (found == nullptr) return;
    const Processor device = *found;
    if (!samplerText(edited)) {
        document_.show(localized("Sampler patch is malformed"), Notice::Tone::warning);
        return;
    }

    SamplerPatch patch = edited;
    std::optional<SamplerPatch> current;
    // Looks for running automation passes on this device's parameters. With a pass on cutoff,
    // stored at 800 and now dragged to 2000, the commit keeps 800 while the pass holds the
    // movement; the other edited values go through.
    for (const auto& key : AutomationParameter::samplerKeys()) {
        const auto parameter = AutomationParameter::device(id, std::string(key.key));
        if (document_.automationPasses().count(device.trackID + "|" + parameter.rawValue()) == 0) continue;
        // The stored patch is decoded at most once, and only if some pass is running.
        if (!current) current = samplerPatch(device);
        // The pass owns this value: the stored one stays until the pass writes its lane.
        if (double* field = patch.automatable(key.key))
            if (const double* stored = current->automatable(key.key)) *field = *stored;
        (void)automation_.automationReleased(device.trackID, parameter);
    }
    const std::string text = patch.text();
    // An edit that comes out as the same text adds no undo step. This also covers one where all
    // that changed was a value owned by a pass.
    if (device.samplerPatch == text) return;
    document_.commit(label, "ui", [&](std::uint64_t base) { return document_.engine().setProcessorState(id, text, base); });
}

// Adds a zone for a pooled source and commits through setSamplerPatch, which checks the patch
// again. Without a range the zone keeps its default start and end; without keys it gets a place of
// its own.
void Devices::addSamplerZone(const std::string& processorID, const std::string& sourceID,
                             const std::optional<FrameRange>& range, const std::optional<std::pair<int, int>>& keys,
                             const std::optional<int>& root) {
    const Processor* found = findProcessor(document_.state(), processorID);
    if (found == nullptr) return;
    SamplerPatch patch = samplerPatch(*found);
    if (patch.zones.size() >= SamplerPatch::maxZones) {
        document_.show(localized("A sampler holds up to 16 zones"), Notice::Tone::warning);
        return;
    }
    SamplerPatch::Zone zone;
    zone.source = sourceID;
    if (range) {
        zone.start = range->start;
        zone.end = range->end;
    }
    // A lone zone across the whole keyboard would sound together with the new one. It shrinks to
    // its root: a zone on 0–127 with root 60 becomes 60–60, and the new zone then lands on 61.
    // This must happen before the highest key is looked up, or that would be 127.
    if (!keys && patch.zones.size() == 1 && patch.zones[0].low == 0 && patch.zones[0].high == 127) {
        patch.zones[0].low = patch.zones[0].root;
        patch.zones[0].high = patch.zones[0].root;
    }
    int top = 59;
    if (!patch.zones.empty()) {
        top = 0;
        // Both ends are compared, so a zone whose low and high are swapped still counts with its
        // upper key.
        for (const auto& existing : patch.zones) top = std::max({top, existing.low, existing.high});
    }
    if (keys) {
        zone.low = keys->first;
        zone.high = keys->second;
    } else if (!patch.zones.empty()) {
        // The new zone takes the key above the highest one in use. When that is already 127 it
        // shares key 127.
        zone.low = zone.high = std::min(top + 1, 127);
    } else {
        zone.low = 0;
        zone.high = 127;
    }
    // Without a given root, the first zone is rooted at 60 and a later one at its lowest key,
    // where it plays at its original pitch.
    zone.root = root.value_or(patch.zones.empty() ? 60 : zone.low);
    patch.zones.push_back(std::move(zone));

    // The source is looked up only to name the undo step; one that is not in the pool gets a
    // generic name.
    const AudioSource* source = document_.state().source(sourceID);
    const std::string name = source != nullptr ? fileStem(source->path) : localized("Sample");
    setSamplerPatch(std::string(processorID), patch, localized("Add Zone “") + name + localized("”"));
}

// Lets the engine play a patch during a drag without committing anything. While automation is
// being recorded, it also reports each automatable value that moved. setSamplerPatch ends the
// preview and stores the result.
void Devices::previewSamplerPatch(const std::string& processorID, const SamplerPatch& patch) {
    const std::string id = processorID;
    const auto text = samplerText(patch);
    if (!text) {
        document_.show(localized("Sampler patch is malformed"), Notice::Tone::warning);
        return;
    }
    document_.engine().previewSampler(id, *text);
    if (!automation_.isRecordingAutomation()) return;
    const Processor* found = findProcessor(document_.state(), id);
    if (found == nullptr) return;
    const std::string trackID = found->trackID;
    // The first preview of a recorded drag is compared with the stored patch, later ones with the
    // preview before. If cutoff goes from 800 to 900 to 900, only the first step is reported.
    const auto last = samplerPreviews.find(id);
    const auto previous = (last != samplerPreviews.end() ? last->second : samplerPatch(*found)).automatableValues();
    for (const auto& [key, value] : patch.automatableValues()) {
        const auto before = previous.find(key);
        if (before != previous.end() && before->second == value) continue;
        automation_.automationChanged(trackID, AutomationParameter::device(id, key), value);
    }
    // Stored after the comparison, as the base for the next one.
    samplerPreviews[id] = patch;
}

// Writes a MIDI clip that plays the slices of one zone in turn, one note per slice from the zone's
// root upward. An index out of range, a zone without slices or an unknown device ends it without a
// commit.
void Devices::sliceToNotes(const std::string& processorID, std::int64_t zoneIndex) {
    const Processor* found = findProcessor(document_.state(), processorID);
    if (found == nullptr) return;
    const std::string trackID = found->trackID;
    const SamplerPatch patch = samplerPatch(*found);
    if (zoneIndex < 0 || zoneIndex >= std::int64_t(patch.zones.size())) return;
    const SamplerPatch::Zone& zone = patch.zones[std::size_t(zoneIndex)];
    if (zone.slices.empty()) return;
    const AudioSource* source = document_.state().source(zone.source);
    const std::int64_t sourceFrames = source != nullptr ? source->frameCount : 0;

    const MusicalClock& clock = document_.state().clock;
    const std::int64_t bar = clock.barTicks();
    const std::int64_t shortest = clock.beatTicks() / 16;
    const std::int64_t playhead = clock.ticksForSamples(document_.transportClock().position());
    // The clip starts at the beginning of the playhead's bar: with bars of 3840 ticks, a playhead
    // at 5000 gives 3840. A playhead at or before zero gives 0.
    const std::int64_t clipStart = playhead > 0 ? playhead / bar * bar : 0;
    const std::int64_t startSample = clock.samplesForTicks(clipStart);

    // Each note runs from its slice to the next boundary, so the last slice needs a closing one:
    // the zone's end or, where that is 0, the end of the source.
    std::vector<std::int64_t> boundaries = zone.slices;
    boundaries.push_back(zone.end > 0 ? zone.end : sourceFrames);
    // Offsets count from the first slice, so the first note lands on the clip's start.
    const std::int64_t first = zone.slices.front();
    const auto ticksAt = [&](std::int64_t frame) { return clock.ticksForSamples(startSample + (frame - first)); };
    std::vector<NoteWrite> notes;
    std::int64_t latestEnd = 0;
    // Slice i sounds on key root + i, and keys stop at 127: with root 120 and ten slices, only the
    // first eight get notes.
    for (std::size_t i = 0; i + 1 < boundaries.size() && zone.root + std::int64_t(i) <= 127; ++i) {
        const std::int64_t on = ticksAt(boundaries[i]);
        const std::int64_t off = ticksAt(boundaries[i + 1]);
        NoteWrite note;
        note.id = newIdentifier("note");
        note.pitch = zone.root + int(i);
        note.velocity = 100;
        // A slice placed before the first one would start ahead of the clip, so its start is held
        // at 0.
        note.start = std::max<std::int64_t>(on - clipStart, 0);
        // A slice that is very short, or whose end does not come after its start, still gets a
        // sixteenth of a beat.
        note.length = std::max(off - on, shortest);
        latestEnd = std::max(latestEnd, note.start + note.length);
        notes.push_back(std::move(note));
    }
    // Rounds up to whole bars, with one bar as the least: with 3840-tick bars, a last note ending
    // at 3841 makes a clip of 7680.
    const std::int64_t length = std::max(bar, (latestEnd + bar - 1) / bar * bar);

    const std::string clipID = newIdentifier("clip");
    const std::string sourceID = newIdentifier("midi-source");
    if (!document_.commit(localized("Slice to Notes"), "ui", [&](std::uint64_t base) {
            return document_.engine().createMidiClip(trackID, clipID, sourceID, clipStart, length, notes, {}, base);
        }))
        return;
    // Only after the commit does the clip exist to be selected. The rest of the current selection
    // is carried over.
    Selection next = document_.selection();
    next.trackIDs = {trackID};
    next.primaryTrackID = trackID;
    next.clipIDs = {clipID};
    document_.setSelection(std::move(next));
}

void Devices::saveSamplerPreset(const std::string& processorID, const std::filesystem::path& file) {
    const Processor* found = findProcessor(document_.state(), processorID);
    if (found == nullptr) return;
    const SamplerPatch patch = samplerPatch(*found);
    const std::string name = file.stem().string();
    try {
        // The patch knows its samples only by pool id, so the callback turns each id into a path,
        // or nothing if the source has left the pool.
        SamplerPresets::save(patch, name, file, [this](const std::string& id) -> std::optional<std::string> {
            if (const AudioSource* source = document_.state().source(id)) return source->path;
            return std::nullopt;
        });
    } catch (const SamplerPresets::Error& error) {
        document_.show(localized("Couldn't save the preset: ") + error.what(), Notice::Tone::warning);
        return;
    }
    document_.show(localized("Saved preset “") + name + localized("”"), Notice::Tone::success);
}

// Reads the preset, imports its sample files into the pool, points the zones at the imported
// sources and commits the patch. The preset is read before the device is looked up, so a bad file
// is reported in either case.
void Devices::loadSamplerPreset(const std::filesystem::path& file, const std::string& processorID) {
    const std::string id = processorID; // the caller's text may live in the state
    SamplerPresets::Loaded preset;
    try {
        preset = SamplerPresets::load(file);
    } catch (const SamplerPresets::Error&) {
        document_.show(localized("That isn't a sampler preset Quorl can read"), Notice::Tone::warning);
        return;
    }
    // Importing adds to the pool: a device that is not there gets nothing.
    if (findProcessor(document_.state(), id) == nullptr) return;

    std::map<std::string, std::string> imported; // "#" + index → pooled source id
    std::vector<std::string> missing;
    for (std::size_t i = 0; i < preset.files.size(); ++i) {
        const auto& path = preset.files[i];
        std::error_code error;
        // With an error code, exists answers false on a file system error instead of throwing.
        // Such a file joins the missing ones, as does one that exists but cannot be imported.
        if (std::filesystem::exists(path, error))
            if (const auto sourceID = document_.importSource(path.string())) {
                imported["#" + std::to_string(i)] = *sourceID;
                continue;
            }
        missing.push_back(path.filename().string());
    }
    SamplerPatch patch = preset.patch;
    std::vector<SamplerPatch::Zone> zones;
    // A source written as “#2” means the third file of the preset and is replaced by that file's
    // pool id. A source without “#” is kept as it is. Zones whose file could not be imported are
    // dropped, so no zone is left pointing at a placeholder.
    for (auto& zone : patch.zones) {
        if (!zone.source.starts_with('#')) {
            zones.push_back(std::move(zone));
        } else if (const auto at = imported.find(zone.source); at != imported.end()) {
            zone.source = at->second;
            zones.push_back(std::move(zone));
        }
    }
    patch.zones = std::move(zones);
    // The device keeps the name with its patch, so its header shows it, also after a reopen.
    if (preset.name.empty()) patch.presetName.reset();
    else patch.presetName = preset.name;
    setSamplerPatch(id, patch, localized("Load Preset “") + preset.name + localized("”"));
    if (missing.empty()) return;

    std::string names;
    // At most three names are listed, while the count covers all of them: five missing files show
    // “5 missing files” and three names.
    for (std::size_t i = 0; i < std::min<std::size_t>(missing.size(), 3); ++i)
        names += (i == 0 ? "" : ", ") + missing[i];
    document_.show(localized("Loaded “") + preset.name + localized("” without ") + std::to_string(missing.size()) +
             localized(missing.size() == 1 ? " missing file" : " missing files") + ": " + names,
         Notice::Tone::warning);
}

// Touches the engine alone: it goes back to the committed patch, and samplerPreviews stays as it
// is.
void Devices::endSamplerPreview(const std::string& processorID) const {
    document_.engine().previewSampler(processorID, std::nullopt);
}

std::vector<Devices::SamplerPlayhead> Devices::samplerPlayheads(const std::string& trackID) const {
    return document_.engine().samplerPlayheads(trackID);
}

} // namespace quorl::studio
