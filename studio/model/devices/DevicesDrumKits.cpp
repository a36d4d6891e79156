// Drum kits: a sampler whose patch is marked as a kit and whose zones are pads, pad p playing
// key 36 + p.

#include "studio/model/devices/Devices.h"

#include "studio/model/document/Document.h"
#include "studio/model/tracks/Tracks.h"

#include "studio/model/text/Localized.h"
#include "studio/model/placement/PadDrag.h"
#include "studio/model/document/DeviceLookup.h"

#include <algorithm>

namespace quorl::studio {

namespace {

// Pads 0 to 15 therefore play keys 36 to 51.
constexpr int firstPadKey = 36;
static_assert(Devices::padCount == PadDrag::padCount, "the kit and its drag text count the same pads");

// Pads 6, 8 and 10 are the hi-hats (keys 42, 44 and 46): each cuts the others off.
int chokeGroup(int pad) { return pad == 6 || pad == 8 || pad == 10 ? 1 : 0; }

// Builds the zone for a pad that has none yet. Pad 6, for example, gets key 42 and choke group 1.
// Without a range both frame bounds are 0.
SamplerPatch::Zone padZoneFor(int pad, const std::string& sourceID, const std::optional<FrameRange>& range) {
    SamplerPatch::Zone zone;
    zone.source = sourceID;
    // Low and high on the same key make this a single-key zone, the kind padZone looks for; a
    // wider zone would not be found as a pad again.
    zone.root = zone.low = zone.high = firstPadKey + pad;
    zone.velocityLow = 1;
    zone.velocityHigh = 127;
    zone.start = range ? range->start : 0;
    zone.end = range ? range->end : 0;
    zone.fixedPitch = true;
    zone.choke = chokeGroup(pad);
    zone.sound = SamplerPatch::OwnSound{{0.001, 0.25, 1.0, 0.15}, SamplerPatch::FilterType::off, 18000.0, 0.1, 0.8, true};
    return zone;
}

// Labels count from 1, so pad 0 reads "1" and pad 15 reads "16".
std::string padNumber(int pad) { return std::to_string(pad + 1); }

} // namespace

bool Devices::isPad(int pad) { return pad >= 0 && pad < padCount; }

SamplerPatch Devices::newKitPatch() {
    SamplerPatch patch;
    patch.amp = {0.001, 0.3, 1.0, 0.2};
    patch.kit = true;
    return patch;
}

// An empty sampler that is not a kit is converted in place and keeps its device id; one with zones
// is refused, since the new patch would replace its sounds. A track without a sampler, or with one
// that is already a kit, goes on to addSampler.
std::optional<std::string> Devices::addDrumKit(const std::string& target, bool reveal) {
    const std::string trackID = target;
    if (const auto existing = tracks_.sampler(trackID);
        existing && !samplerPatch(*existing).kit.value_or(false)) {
        if (!samplerPatch(*existing).zones.empty()) {
            document_.show(localized("This track's sampler has sounds: make a new track for the drums"), Notice::Tone::warning);
            return std::nullopt;
        }
        const std::string id = existing->id;
        const std::string text = newKitPatch().text();
        if (!document_.commit(localized("Drum Pads"), "ui",
                    [&](std::uint64_t base) { return document_.engine().setProcessorState(id, text, base); }))
            return std::nullopt;
        if (reveal) {
            document_.selectOnlyTrack(trackID);
            document_.setLowerPanel(LowerPanel::instrument);
        }
        return id;
    }
    return addSampler(trackID, newKitPatch(), reveal);
}

void Devices::loadPad(const std::string& processorID, int pad, const std::string& sourceID,
                      const std::optional<FrameRange>& range) {
    if (!isPad(pad)) return;
    const Processor* found = findProcessor(document_.state(), processorID);
    if (found == nullptr) return;
    const std::string id = found->id;
    // A working copy: nothing reaches the project until setSamplerPatch commits it, so the early
    // return below leaves the kit as it was.
    SamplerPatch patch = samplerPatch(*found);
    if (const auto at = padZone(patch, pad)) {
        auto& zone = patch.zones[*at];
        zone.source = sourceID;
        zone.start = range ? range->start : 0;
        zone.end = range ? range->end : 0;
        zone.slices.clear();
    } else {
        // The limit matters only when a zone must be added; a pad that is already loaded can take
        // a new sound even in a full kit.
        if (patch.zones.size() >= SamplerPatch::maxZones) {
            document_.show(localized("A kit holds up to ") + std::to_string(SamplerPatch::maxZones) + localized(" pads"),
                 Notice::Tone::warning);
            return;
        }
        patch.zones.push_back(padZoneFor(pad, sourceID, range));
    }
    const AudioSource* source = document_.state().source(sourceID);
    const std::string sound = source != nullptr ? fileStem(source->path) : localized("Sound");
    setSamplerPatch(id, patch, localized("Load “") + sound + localized("” on Pad ") + padNumber(pad));
}

void Devices::loadPads(const std::string& processorID, int first, const std::vector<std::string>& files) {
    // Checked before the imports, so a wrong pad or an unknown device adds no sources to the
    // project.
    if (!isPad(first) || findProcessor(document_.state(), processorID) == nullptr) return;
    const std::string id = processorID;
    std::vector<std::string> sources;
    // A file that fails to import is skipped and the later ones close up: if the second of three
    // files fails, the other two land on neighbouring pads.
    for (const auto& file : files)
        if (auto source = document_.importSource(file)) sources.push_back(*source);
    if (sources.empty()) return;
    const std::string label = sources.size() == 1 ? localized("Load Pad")
                                                  : localized("Load ") + std::to_string(sources.size()) + localized(" Pads");
    document_.batch(label, [&] {
        // Starting from pad 14 with four sources, only pads 14 and 15 are loaded. Each loadPad
        // call reads the device's patch afresh.
        for (std::size_t i = 0; i < sources.size() && first + int(i) < padCount; ++i)
            loadPad(id, first + int(i), sources[i], std::nullopt);
    });
}

void Devices::clearPad(const std::string& processorID, int pad) {
    if (!isPad(pad)) return;
    const Processor* found = findProcessor(document_.state(), processorID);
    if (found == nullptr) return;
    const std::string id = found->id;
    SamplerPatch patch = samplerPatch(*found);
    const auto at = padZone(patch, pad);
    // Clearing an empty pad makes no step.
    if (!at) return;
    patch.zones.erase(patch.zones.begin() + std::ptrdiff_t(*at));
    setSamplerPatch(id, patch, localized("Clear Pad ") + padNumber(pad));
}

void Devices::swapPads(const std::string& processorID, int a, int b) {
    if (a == b || !isPad(a) || !isPad(b)) return;
    const Processor* found = findProcessor(document_.state(), processorID);
    if (found == nullptr) return;
    const std::string id = found->id;
    SamplerPatch patch = samplerPatch(*found);
    // Both zones are found before either moves. Looking up b after a's zone had taken its key
    // could find the moved zone instead.
    const auto atA = padZone(patch, a);
    const auto atB = padZone(patch, b);
    if (!atA && !atB) return;
    const auto moveTo = [&](std::size_t zone, int pad) {
        // Only the keys change, so a sound takes its choke group, gain and frame range along.
        // Swapping pads 0 and 2 exchanges keys 36 and 38; if one pad is empty, the other's sound
        // simply moves there.
        patch.zones[zone].root = patch.zones[zone].low = patch.zones[zone].high = firstPadKey + pad;
    };
    if (atA) moveTo(*atA, b);
    if (atB) moveTo(*atB, a);
    setSamplerPatch(id, patch, localized("Move Pad ") + padNumber(a) + localized(" to Pad ") + padNumber(b));
}

} // namespace quorl::studio
