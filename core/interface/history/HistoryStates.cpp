#include "core/interface/history/HistoryStates.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <utility>

namespace quorl::interface {

namespace {

// What one element of each kind is taken to cost, the heap it owns beside itself
// included; every estimate below counts with the same figures.
constexpr std::uint64_t kTrackBytes = sizeof(domain::Track) + 32;
constexpr std::uint64_t kAssetBytes = sizeof(domain::AudioAsset) + 64;
constexpr std::uint64_t kNoteBytes = sizeof(domain::MidiNote) + 24;

// The sum of `bytesOf` over the list's elements.
template <class T, class Count> std::uint64_t sum(const foundation::EntityList<T>& list, Count&& bytesOf) noexcept {
    std::uint64_t bytes = 0;
    for (const T& element : list) bytes += bytesOf(element);
    return bytes;
}

} // namespace

std::optional<domain::ProjectState> HistoryStates::take(std::string_view id) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    const auto node = it->second;
    entries_.erase(it);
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
    if (bytes > budget_) return;
    order_.push_front(Entry{id, std::move(state), bytes});
    // The key views the entry's own id, which a list node never moves.
    entries_.emplace(order_.front().id, order_.begin());
    bytes_ += bytes;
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
    held_.clear();
    heldSpacing_ = 0;
    heldBytes_ = 0;
    batchStart_.reset();
}

void HistoryStates::hold(const std::string& id, std::size_t position, const domain::ProjectState& state) {
    if (held(id) != nullptr) return;
    const auto at = std::lower_bound(held_.begin(), held_.end(), position,
                                     [](const Held& entry, std::size_t p) { return entry.position < p; });
    if (at != held_.begin() && position - std::prev(at)->position < heldSpacing_) return;
    if (at != held_.end() && at->position - position < heldSpacing_) return;
    // Every walk from a held state re-reads a copy of it, which shares its indexes: built
    // once here, not on each copy (a state no command touched, the root's, has none).
    const auto entry = held_.insert(at, Held{id, position, state});
    entry->state.ensureIndexes();
    thinHeld();
}

void HistoryStates::thinHeld() {
    const auto count = [this] {
        heldBytes_ = 0;
        for (std::size_t i = 0; i + 1 < held_.size(); ++i) heldBytes_ += ownBytes(held_[i].state, held_[i + 1].state);
    };
    count();
    while (held_.size() > kMostHeld || (held_.size() > 1 && heldBytes_ > heldBudget_)) {
        if (heldSpacing_ == 0) {
            // The first thinning starts from the closest two, so it always removes some.
            std::size_t closest = SIZE_MAX;
            for (std::size_t i = 1; i < held_.size(); ++i)
                closest = std::min(closest, held_[i].position - held_[i - 1].position);
            heldSpacing_ = std::max<std::size_t>(closest, 1);
        }
        heldSpacing_ *= 2;
        std::size_t kept = 1;
        for (std::size_t i = 1; i < held_.size(); ++i) {
            if (held_[i].position - held_[kept - 1].position < heldSpacing_) continue;
            if (kept != i) held_[kept] = std::move(held_[i]);
            ++kept;
        }
        held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(kept), held_.end());
        count();
    }
}

std::uint64_t HistoryStates::ownBytes(const domain::ProjectState& state, const domain::ProjectState& next) noexcept {
    // Lists share elements one by one: an element counts unless the next state holds the
    // very same one at its place.
    const auto own = [&](const auto& list, const auto& nextList, auto&& bytesOf) -> std::uint64_t {
        std::uint64_t bytes = 0;
        list.forEachPlaceNotSharedWith(nextList, [&](std::size_t i) {
            bytes += bytesOf(list[i]);
            return true;
        });
        return bytes;
    };
    const auto each = [](std::uint64_t bytes) { return [bytes](const auto&) { return bytes; }; };
    std::uint64_t bytes = own(state.tracks, next.tracks, each(kTrackBytes)) +
                          own(state.assets, next.assets, each(kAssetBytes)) +
                          own(state.midiClips, next.midiClips, each(sizeof(domain::MidiClip))) +
                          own(state.processors, next.processors, each(sizeof(domain::ProcessorInstance))) +
                          own(state.automation, next.automation, each(sizeof(domain::AutomationLane)));
    bytes += own(state.regions, next.regions, [](const domain::AudioRegion& region) { return regionBytes(region); });
    // A source of its own may still share its notes with the next state's source in the
    // same place: only a note list that one does not hold counts.
    const auto& sources = state.midiSources;
    const auto& nextSources = next.midiSources;
    sources.forEachPlaceNotSharedWith(nextSources, [&](std::size_t i) {
        bytes += sizeof(domain::MidiSource);
        if (i < nextSources.size() && sources[i].notes.sharesStorageWith(nextSources[i].notes)) return true;
        bytes += sources[i].notes.notes().size() * kNoteBytes;
        return true;
    });
    return bytes;
}

const domain::ProjectState* HistoryStates::held(std::string_view id) const {
    for (const Held& entry : held_)
        if (entry.id == id) return &entry.state;
    return nullptr;
}

std::vector<std::string_view> HistoryStates::heldIds() const {
    std::vector<std::string_view> ids;
    ids.reserve(held_.size());
    for (const Held& entry : held_) ids.emplace_back(entry.id);
    return ids;
}

std::uint64_t HistoryStates::estimateBytes(const domain::ProjectState& state) noexcept {
    std::uint64_t bytes = sizeof(domain::ProjectState);
    bytes += state.tracks.size() * kTrackBytes;
    bytes += state.assets.size() * kAssetBytes;
    bytes += sum(state.regions, regionBytes) + sum(state.midiSources, sourceBytes);
    bytes += sum(state.processors, processorBytes) + sum(state.automation, laneBytes);
    bytes += otherBytes(state);
    return bytes;
}

std::uint64_t HistoryStates::regionBytes(const domain::AudioRegion& region) noexcept {
    return sizeof(region) + region.warpMarkers.size() * sizeof(domain::WarpMarker) +
           region.pitchEdits.size() * sizeof(domain::PitchEdit);
}

std::uint64_t HistoryStates::sourceBytes(const domain::MidiSource& source) noexcept {
    std::uint64_t bytes = sizeof(source) + source.notes.notes().size() * kNoteBytes;
    for (const domain::ControllerLane& lane : source.controllers)
        bytes += sizeof(lane) + lane.points.size() * sizeof(domain::ControllerPoint);
    return bytes;
}

template <class T, class Count>
std::uint64_t HistoryStates::remembered(Remembered<T>& slot, const foundation::EntityList<T>& list, Count&& count) {
    const std::uint64_t version = list.version();
    // An unsealed list names no contents to remember, and leaves the slot as it was.
    if (version == 0) return sum(list, count);
    if (slot.version == version) return slot.bytes;
    // A step changes a list at a few places and says which, against the version it started
    // from: counted there alone, whichever of the two lists was counted last.
    std::span<const std::uint32_t> changed;
    bool stepAway = false;
    if (slot.version != 0 && list.size() == slot.each.size()) {
        if (list.changedSince() == slot.version) {
            changed = list.changedAt();
            stepAway = true;
        } else if (slot.changedSince == version) {
            changed = slot.changedAt;
            stepAway = true;
        }
    }
    std::uint64_t bytes = slot.bytes;
    if (stepAway) {
        // `changed` may view the slot's own places, replaced only below.
        for (const std::uint32_t at : changed) {
            const std::uint64_t now = count(list[at]);
            bytes = bytes + now - slot.each[at];
            slot.each[at] = now;
        }
    } else {
        slot.each.resize(list.size());
        bytes = 0;
        for (std::size_t at = 0; at < list.size(); ++at) bytes += slot.each[at] = count(list[at]);
    }
    const std::span<const std::uint32_t> places = list.changedAt();
    slot.version = version;
    slot.bytes = bytes;
    slot.changedSince = list.changedSince();
    slot.changedAt.assign(places.begin(), places.end());
    return bytes;
}

std::uint64_t HistoryStates::estimate(const domain::ProjectState& state) noexcept {
    // A history of small edits shares most lists from state to state: the estimates of the
    // ones that take a pass over their elements are kept by list version and carried from
    // one to the next a step away, so neither a commit nor a walk counts the whole project
    // again.
    std::uint64_t bytes = sizeof(domain::ProjectState);
    bytes += state.tracks.size() * kTrackBytes;
    bytes += state.assets.size() * kAssetBytes;
    bytes += remembered(regionsEstimate_, state.regions, regionBytes);
    bytes += remembered(sourcesEstimate_, state.midiSources, sourceBytes);
    bytes += remembered(processorsEstimate_, state.processors, processorBytes);
    bytes += remembered(lanesEstimate_, state.automation, laneBytes);
    bytes += otherBytes(state);
    return bytes;
}

std::uint64_t HistoryStates::processorBytes(const domain::ProcessorInstance& processor) noexcept {
    return sizeof(processor) + processor.parameters.size() * (sizeof(domain::ProcessorParameter) + 16) +
           processor.state.size() + processor.plugin.size();
}

std::uint64_t HistoryStates::laneBytes(const domain::AutomationLane& lane) noexcept {
    return sizeof(lane) + lane.points.size() * sizeof(domain::AutomationPoint);
}

std::uint64_t HistoryStates::otherBytes(const domain::ProjectState& state) noexcept {
    std::uint64_t bytes = state.midiClips.size() * sizeof(domain::MidiClip);
    bytes += state.sends.size() * sizeof(domain::Send);
    for (const domain::Macro& macro : state.macros)
        bytes += sizeof(macro) + macro.targets.size() * (sizeof(domain::MacroTarget) + 16);
    for (const auto& [key, values] : state.metadata.fields) {
        bytes += key.size() + 64;
        for (const std::string& value : values) bytes += value.size() + sizeof(std::string);
    }
    bytes += state.metadata.pictures.size() * sizeof(domain::MetadataPicture);
    return bytes;
}

} // namespace quorl::interface
