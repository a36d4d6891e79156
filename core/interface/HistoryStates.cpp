/*
 * Keeps a list of entries in order of use and a map whose keys are views into those entries' ids.
 * Storing puts an entry at the front and drops entries from the back until the estimated total
 * fits the budget; taking one out removes it from both containers and subtracts the size recorded
 * with it. Lookups leave the order alone. Since the map borrows its keys from the list, a map
 * entry has to go before the list node it points at.
 */
#include "core/interface/HistoryStates.h"

#include <algorithm>
#include <utility>

namespace quorl::interface {

std::optional<domain::ProjectState> HistoryStates::take(std::string_view id) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    const auto node = it->second;
    entries_.erase(it);
    // The state is moved out while its node still exists. The size recorded at storing is
    // subtracted rather than a new estimate, which a moved-from state could no longer give.
    std::optional<domain::ProjectState> out(std::move(node->state));
    bytes_ -= node->bytes;
    order_.erase(node);
    return out;
}

const domain::ProjectState* HistoryStates::find(std::string_view id) const {
    const auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second->state;
}

std::vector<std::string_view> HistoryStates::recent(std::size_t most) const {
    std::vector<std::string_view> ids;
    // A caller may pass a huge `most`, so the reservation is bounded by what the cache holds.
    ids.reserve(std::min(most, order_.size()));
    for (auto it = order_.begin(); it != order_.end() && ids.size() < most; ++it) ids.emplace_back(it->id);
    return ids;
}

void HistoryStates::put(const std::string& id, domain::ProjectState state) {
    const std::uint64_t bytes = estimate(state) + id.size() + sizeof(Entry);
    if (auto it = entries_.find(id); it != entries_.end()) {
        const auto node = it->second;
        entries_.erase(it);
        bytes_ -= node->bytes;
        order_.erase(node);
    }
    // The old entry is already gone here, so replacing a state with one too large leaves the id
    // without any entry.
    if (bytes > budget_) return;
    order_.push_front(Entry{id, std::move(state), bytes});
    // The key views the entry's own id, which a list node never moves.
    entries_.emplace(order_.front().id, order_.begin());
    bytes_ += bytes;
    // With a budget of 100, entries of 60 and 30 (the older) and a new one of 50 total 140: the 30
    // goes, then the 60, leaving 50. The new entry fits alone, so it is never evicted here.
    while (bytes_ > budget_ && !order_.empty()) {
        bytes_ -= order_.back().bytes;
        entries_.erase(order_.back().id);
        order_.pop_back();
    }
}

void HistoryStates::clear() {
    entries_.clear();
    order_.clear();
    bytes_ = 0;
}

// Computes the same sum as estimate() but counts the lists afresh, as it has no instance to
// remember in; a change to one sum belongs in the other too.
std::uint64_t HistoryStates::estimateBytes(const domain::ProjectState& state) noexcept {
    std::uint64_t bytes = sizeof(domain::ProjectState);
    bytes += state.tracks.size() * (sizeof(domain::Track) + 32);
    bytes += state.assets.size() * (sizeof(domain::AudioAsset) + 64);
    bytes += regionBytes(state.regions) + sourceBytes(state.midiSources);
    bytes += otherBytes(state);
    return bytes;
}

std::uint64_t HistoryStates::regionBytes(const std::vector<domain::AudioRegion>& regions) noexcept {
    std::uint64_t bytes = 0;
    for (const domain::AudioRegion& region : regions)
        bytes += sizeof(region) + region.warpMarkers.size() * sizeof(domain::WarpMarker) +
                 region.pitchEdits.size() * sizeof(domain::PitchEdit);
    return bytes;
}

std::uint64_t HistoryStates::sourceBytes(const std::vector<domain::MidiSource>& sources) noexcept {
    std::uint64_t bytes = 0;
    for (const domain::MidiSource& source : sources) {
        bytes += sizeof(source) + source.notes.notes().size() * (sizeof(domain::MidiNote) + 24);
        for (const domain::ControllerLane& lane : source.controllers)
            bytes += sizeof(lane) + lane.points.size() * sizeof(domain::ControllerPoint);
    }
    return bytes;
}

std::uint64_t HistoryStates::estimate(const domain::ProjectState& state) noexcept {
    // The clip and source lists are the large ones, and a history of small edits shares
    // them: their estimates are kept by list version.
    const auto remembered = [](Remembered& slot, std::uint64_t version, auto&& count) {
        // A list with version 0 is counted every time, and an unused slot, also at 0, never
        // matches. Each slot holds one version: going from version 5 to 6 and back to 5 counts
        // three times.
        if (version != 0 && slot.version == version) return slot.bytes;
        const std::uint64_t bytes = count();
        if (version != 0) slot = Remembered{version, bytes};
        return bytes;
    };
    std::uint64_t bytes = sizeof(domain::ProjectState);
    bytes += state.tracks.size() * (sizeof(domain::Track) + 32);
    bytes += state.assets.size() * (sizeof(domain::AudioAsset) + 64);
    bytes += remembered(regionsEstimate_, state.regions.version(), [&] { return regionBytes(state.regions); });
    bytes += remembered(sourcesEstimate_, state.midiSources.version(), [&] { return sourceBytes(state.midiSources); });
    bytes += otherBytes(state);
    return bytes;
}

std::uint64_t HistoryStates::otherBytes(const domain::ProjectState& state) noexcept {
    std::uint64_t bytes = state.midiClips.size() * sizeof(domain::MidiClip);
    for (const domain::ProcessorInstance& processor : state.processors)
        bytes += sizeof(processor) + processor.parameters.size() * (sizeof(domain::ProcessorParameter) + 16) +
                 processor.state.size() + processor.plugin.size();
    for (const domain::AutomationLane& lane : state.automation)
        bytes += sizeof(lane) + lane.points.size() * sizeof(domain::AutomationPoint);
    bytes += state.sends.size() * sizeof(domain::Send);
    for (const domain::Macro& macro : state.macros)
        bytes += sizeof(macro) + macro.targets.size() * (sizeof(domain::MacroTarget) + 16);
    for (const auto& [key, values] : state.metadata.fields) {
        // A key of 5 characters with one value of 4 adds 5 + 64 + 4 + sizeof(std::string).
        bytes += key.size() + 64;
        for (const std::string& value : values) bytes += value.size() + sizeof(std::string);
    }
    bytes += state.metadata.pictures.size() * sizeof(domain::MetadataPicture);
    return bytes;
}

} // namespace quorl::interface
