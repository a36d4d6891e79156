/*
 * Turns a stored pad count and a sampler patch into the pads to show. Candidate notes are gathered
 * in order, single-key zones before slices, and fill the grid from the front, wrapping round when
 * there are too few. The built-in drums serve only when there is no patch or it yields no
 * candidate.
 */
#include "studio/model/input/TrackpadPads.h"

#include "studio/model/text/Localized.h"
#include "studio/model/devices/sampler/SamplerPatch.h"

#include <algorithm>

namespace quorl::studio {

int TrackpadPads::count(std::optional<std::int64_t> stored) { return stored == 6 ? 6 : 4; }

std::vector<TrackpadPads::Pad> TrackpadPads::pads(int count, const SamplerPatch* patch,
                                                  const std::function<std::string(const std::string&)>& sourceName) {
    std::vector<Pad> pads;
    if (count <= 0) return pads;
    if (patch != nullptr) {
        // A root outside the MIDI notes plays nothing a pad could strike.
        const auto playable = [](const SamplerPatch::Zone& zone) { return zone.root >= 0 && zone.root <= 127; };
        std::vector<const SamplerPatch::Zone*> single;
        for (const auto& zone : patch->zones)
            if (playable(zone) && zone.slices.empty() && zone.low == zone.high) single.push_back(&zone);
        // Stable, so zones that share a root keep the patch's order.
        std::stable_sort(single.begin(), single.end(),
                         [](const SamplerPatch::Zone* a, const SamplerPatch::Zone* b) { return a->root < b->root; });
        std::vector<std::pair<int, std::string>> entries;
        for (const auto* zone : single)
            entries.emplace_back(zone->root, zone->source == "@keys" ? localized("Keys") : sourceName(zone->source));
        // Slices only top up a short list; candidates past `count` get no pad.
        if (int(entries.size()) < count && !patch->zones.empty()) {
            const auto sliced = std::find_if(patch->zones.begin(), patch->zones.end(), [&](const auto& zone) {
                return playable(zone) && !zone.slices.empty();
            });
            if (sliced != patch->zones.end())
                for (std::size_t k = 0; k < sliced->slices.size() && sliced->root + int(k) <= 127; ++k)
                    entries.emplace_back(sliced->root + int(k), "Slice " + std::to_string(k + 1));
        }
        if (!entries.empty()) {
            for (int i = 0; i < count; ++i) {
                // Three entries on four pads give entries 0, 1, 2 and 0, so two pads may play one
                // pitch.
                const auto& entry = entries[std::size_t(i) % entries.size()];
                pads.push_back(Pad{i, entry.first, entry.second});
            }
            return pads;
        }
    }
    static const std::pair<int, const char*> drums[] = {{36, "Kick"},       {38, "Snare"}, {42, "Closed Hat"},
                                                        {46, "Open Hat"},   {39, "Clap"},  {49, "Crash"}};
    // The table has six drums, so a larger count still gives six pads; four pads take the first
    // four rows.
    for (int i = 0; i < std::min(count, 6); ++i) pads.push_back(Pad{i, drums[i].first, localized(drums[i].second)});
    return pads;
}

} // namespace quorl::studio
