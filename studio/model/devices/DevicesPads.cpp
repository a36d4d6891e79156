// A sampler track from audio, and the pads the trackpad shows.

#include "studio/model/devices/Devices.h"

#include "studio/model/document/Document.h"
#include "studio/model/tracks/Tracks.h"
#include "studio/model/transport/Transport.h"
#include "studio/model/text/Localized.h"
#include "studio/model/document/DeviceLookup.h"
#include "studio/model/document/ObservedField.h"
#include "studio/model/seams/Preferences.h"

#include <algorithm>

namespace quorl::studio {

// The pad bank starts from the stored preference as it is, without a range check. currentPads
// limits it when it is used.
Devices::Devices(Document& document, Tracks& tracks, Automation& automation, Transport& transport)
    : document_(document), tracks_(tracks), automation_(automation), transport_(transport),
      kitPadBank_(document.services().preferences.integer("drums.bank")) {}

// The field is assigned through the observed helper, with kitPadBankChanged as its signal, and the
// raw value is then stored under the key the constructor reads.
void Devices::setKitPadBank(std::int64_t value) {
    assignObserved(*this, kitPadBank_, value, &Devices::kitPadBankChanged);
    document_.services().preferences.set("drums.bank", value);
}

// Builds a new instrument track with a sampler holding a single zone on the given source. Nothing
// is returned if the track cannot be added; otherwise the result is whatever addSampler gives.
std::optional<std::string> Devices::sendToSampler(const std::string& sourceID, const std::optional<FrameRange>& range,
                                                  const std::optional<std::string>& name) {
    // The track name comes from the caller first, then from the source's file name without its
    // extension, then from the generic word when the source is not in the project.
    std::string trackName;
    if (name) trackName = *name;
    else if (const AudioSource* source = document_.state().source(sourceID)) trackName = fileStem(source->path);
    else trackName = localized("Sampler");
    const auto trackID = tracks_.addTrack(NewTrack::instrument, trackName);
    if (!trackID) return std::nullopt;
    SamplerPatch patch;
    SamplerPatch::Zone zone;
    zone.source = sourceID;
    // Without a range the zone keeps its default start and end.
    if (range) {
        zone.start = range->start;
        zone.end = range->end;
    }
    patch.zones.push_back(std::move(zone));
    return addSampler(*trackID, patch, true);
}

// Pads follow the sampler on the live target. A kit is laid out here, bank by bank; another patch,
// or no sampler at all, is left to TrackpadPads, which gets a null patch in the second case.
std::vector<TrackpadPads::Pad> Devices::currentPads() const {
    const int count = TrackpadPads::count(document_.services().preferences.optionalInteger("pref.trackpadPadCount"));
    std::optional<SamplerPatch> patch;
    if (const auto target = transport_.liveTarget())
        if (const auto device = tracks_.sampler(target->id)) patch = samplerPatch(*device);
    const auto named = [this](const std::string& sourceID) -> std::string {
        const AudioSource* source = document_.state().source(sourceID);
        return source != nullptr ? fileStem(source->path) : localized("Sample");
    };
    // An unset kit flag counts as false, so such a patch takes the general layout below.
    if (patch && patch->kit.value_or(false)) {
        std::vector<TrackpadPads::Pad> pads;
        // A bank read from the preferences may be anything; only 16 slots exist.
        const std::int64_t bank = std::clamp<std::int64_t>(kitPadBank(), 0, 15);
        for (int i = 0; i < count; ++i) {
            // The product is formed in 64 bits and capped at the last slot. With 8 pads, bank 1
            // covers slots 8 to 15: pad 0 gives 1 * 8 + 0 = 8 and pad 7 gives 15.
            const int slot = int(std::min<std::int64_t>(bank * count + i, 15));
            std::string padName;
            if (const auto zone = padZone(*patch, slot))
                if (const AudioSource* source = document_.state().source(patch->zones[*zone].source))
                    padName = fileStem(source->path);
            // Reached when the slot has no zone, its source is not in the project or the file name
            // is empty. Slots count from 0 and labels from 1, so slot 8 reads "Pad 9".
            if (padName.empty()) padName = localized("Pad ") + std::to_string(slot + 1);
            pads.push_back(TrackpadPads::Pad{i, 36 + slot, std::move(padName)});
        }
        return pads;
    }
    return TrackpadPads::pads(count, patch ? &*patch : nullptr, named);
}

} // namespace quorl::studio
