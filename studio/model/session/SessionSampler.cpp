// The built-in sampler: putting one on a track, committing its patch, adding zones.

#include "studio/model/session/Session.h"

#include "studio/model/Localized.h"
#include "studio/model/session/DeviceLookup.h"
#include "studio/model/session/NewIdentifiers.h"

#include <algorithm>

namespace quorl::studio {

// Each call decodes the stored text afresh, so changes to the returned patch reach the project
// only once its text is committed.
SamplerPatch Session::samplerPatch(const Processor& device) const { return SamplerPatch::decoded(device.samplerPatch); }

// Pad 0 is key 36, so pad 4 looks for a zone whose root, low and high are all 40. A wider zone
// that merely covers key 40, or one with slices, does not count; with duplicates the first wins.
std::optional<std::size_t> Session::padZone(const SamplerPatch& patch, int pad) {
    if (!isPad(pad)) return std::nullopt; // a pad from outside would make a key past 127
    const int key = 36 + pad;
    for (std::size_t i = 0; i < patch.zones.size(); ++i) {
        const auto& zone = patch.zones[i];
        if (zone.root == key && zone.low == key && zone.high == key && zone.slices.empty()) return i;
    }
    return std::nullopt;
}

// A track that already has a sampler keeps it: its id is returned and the given patch is not
// applied. Any other instrument is replaced in one edit. The result is empty for an unknown track,
// a bus or a failed commit.
std::optional<std::string> Session::addSampler(const std::string& target, const SamplerPatch& patch, bool reveal) {
    const std::string trackID = target; // the caller's text may live in the state
    const auto revealTrack = [&] {
        if (!reveal) return;
        selectOnlyTrack(trackID);
        setLowerPanel(LowerPanel::instrument);
    };
    if (const auto existing = sampler(trackID)) {
        revealTrack();
        return existing->id;
    }
    const Track* track = state_.track(trackID);
    if (track == nullptr || track->kind != TrackKind::track) {
        show(localized("Buses take effects only"), Notice::Tone::info);
        return std::nullopt;
    }
    const std::string id = newIdentifier("sampler");
    const std::string name = localized("Sampler");
    const std::string text = patch.text();
    bool committed = false;
    if (const auto replaced = instrument(trackID)) {
        const std::string oldID = replaced->id;
        committed = commit(localized("Instrument: Sampler"), "ui", [&](std::uint64_t base) {
            return engine_->replaceWithSampler(oldID, trackID, id, name, text, base);
        });
    } else {
        committed = commit(localized("Add Sampler"), "ui", [&](std::uint64_t base) {
            return engine_->addSampler(trackID, id, name, text, base);
        });
    }
    // Revealing waits for the commit, so a failed edit leaves the selection and the lower panel as
    // they were.
    if (!committed) return std::nullopt;
    revealTrack();
    return id;
}

void Session::setSamplerPatch(const std::string& processorID, const SamplerPatch& edited, const std::string& label) {
    // Copied first, since the reference may point into the previews or the state that the steps
    // below change.
    const std::string id = processorID;
    // The preview ends before the lookup, so it is cleared even when the processor is gone.
    engine_->previewSampler(id, std::nullopt);
    samplerPreviews.erase(id);
    const Processor* found = findProcessor(state_, id);
    if (found == nullptr) return;
    const Processor device = *found;

    SamplerPatch patch = edited;
    std::optional<SamplerPatch> current;
    // A parameter with a running automation pass is put back to its stored value before its
    // release is reported; the other fields keep the edit. The stored patch is decoded once, and
    // only if some pass is running.
    for (const auto& key : AutomationParameter::samplerKeys()) {
        const auto parameter = AutomationParameter::device(id, std::string(key.key));
        if (automationPasses_.count(device.trackID + "|" + parameter.rawValue()) == 0) continue;
        if (!current) current = samplerPatch(device);
        // The pass owns this value: the stored one stays until the pass writes its lane.
        if (double* field = patch.automatable(key.key))
            if (const double* stored = current->automatable(key.key)) *field = *stored;
        (void)automationReleased(device.trackID, parameter);
    }
    const std::string text = patch.text();
    // Compared after the fields above are put back: if the only change was to a value a pass owns,
    // the text is equal and nothing is committed.
    if (device.samplerPatch == text) return;
    commit(label, "ui", [&](std::uint64_t base) { return engine_->setProcessorState(id, text, base); });
}

void Session::addSamplerZone(const std::string& processorID, const std::string& sourceID,
                             const std::optional<FrameRange>& range, const std::optional<std::pair<int, int>>& keys,
                             const std::optional<int>& root) {
    const Processor* found = findProcessor(state_, processorID);
    if (found == nullptr) return;
    SamplerPatch patch = samplerPatch(*found);
    if (patch.zones.size() >= SamplerPatch::maxZones) {
        show(localized("A sampler holds up to 16 zones"), Notice::Tone::warning);
        return;
    }
    SamplerPatch::Zone zone;
    zone.source = sourceID;
    if (range) {
        zone.start = range->start;
        zone.end = range->end;
    }
    // A lone zone spanning the whole keyboard would sound under every new one, so it shrinks to
    // its root first. With root 60 it becomes 60 to 60, and the new zone gets key 61.
    if (!keys && patch.zones.size() == 1 && patch.zones[0].low == 0 && patch.zones[0].high == 127) {
        patch.zones[0].low = patch.zones[0].root;
        patch.zones[0].high = patch.zones[0].root;
    }
    int top = 59;
    if (!patch.zones.empty()) {
        top = 0;
        // Both ends are compared, so a zone stored with low above high still counts by its highest
        // key.
        for (const auto& existing : patch.zones) top = std::max({top, existing.low, existing.high});
    }
    if (keys) {
        zone.low = keys->first;
        zone.high = keys->second;
    } else if (!patch.zones.empty()) {
        // With key 127 already taken the new zone shares it, as there is no higher MIDI key.
        zone.low = zone.high = std::min(top + 1, 127);
    } else {
        zone.low = 0;
        zone.high = 127;
    }
    // Worked out before the push, while an empty list still means this is the first zone.
    zone.root = root.value_or(patch.zones.empty() ? 60 : zone.low);
    patch.zones.push_back(std::move(zone));

    // The source is looked up only for the label; an unknown id still adds the zone.
    const AudioSource* source = state_.source(sourceID);
    const std::string name = source != nullptr ? fileStem(source->path) : localized("Sample");
    // Going through setSamplerPatch ends any preview and keeps values held by running automation
    // passes.
    setSamplerPatch(std::string(processorID), patch, localized("Add Zone “") + name + localized("”"));
}

} // namespace quorl::studio
