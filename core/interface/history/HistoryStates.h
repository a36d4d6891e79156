#pragma once

// The decoded project states of recently visited history entries, so that undo, redo and
// a checkout near the head restore a state at once instead of decoding the project text.

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/domain/ProjectState.h"

namespace quorl::interface {

// [control-thread] Keyed by commit id, least recently used first out once the estimated
// bytes pass the budget. The ids are the ledger's own, which name content within this
// project's history; the cache belongs to one handle and goes with it (or is cleared when
// the handle's ledger is replaced).
//
// States move in and out, never copied: the current state lives in the project service,
// and the one it replaces on a commit or a walk comes back here under its commit's id.
// So the head's own state is usually not in the cache, and every state in it is one the
// service held for that commit. A walk from a cached state to a commit nearby reads the
// state where it lies and re-reads a copy (whose lists it shares), so a failed walk leaves
// the cache as it was.
//
// Beside the recently used ones, a few states are held along the history: those of
// keyframe commits, copied (sharing their lists) as a commit replaces them. They are never
// evicted nor taken, only thinned, so a checkout far from every recent visit still starts
// from a state at most about one spacing away instead of walking from the head.
class HistoryStates {
public:
    static constexpr std::uint64_t kDefaultBudgetBytes = 64ull << 20;

    // The held states may keep this share of the budget to themselves (see hold()).
    static constexpr std::uint64_t kHeldShare = 64;

    explicit HistoryStates(std::uint64_t budgetBytes = kDefaultBudgetBytes)
        : budget_(budgetBytes), heldBudget_(budgetBytes / kHeldShare) {}

    // The state recorded for the commit, moved out of the cache; nothing when none is.
    std::optional<domain::ProjectState> take(std::string_view id);
    // Records (or replaces) the commit's state as the most recently used. A state larger
    // than the whole budget is not kept.
    void put(const std::string& id, domain::ProjectState state);
    bool contains(std::string_view id) const { return entries_.contains(id); }
    // The state recorded for the commit, left in place and as recently used as it was;
    // null when none is. Valid until the cache next changes.
    const domain::ProjectState* find(std::string_view id) const;
    // The ids of at most `most` states, the most recently used first. Valid until the
    // cache next changes.
    std::vector<std::string_view> recent(std::size_t most) const;
    // Forgets every state, the held ones and the batch's start too.
    void clear();

    // The state an open batch started from: the head's, which its step goes back to once
    // the batch is recorded. Kept from the batch's first change on; a later one replaces it.
    void keepBatchStart(domain::ProjectState state) { batchStart_ = std::move(state); }
    // Moves it out; nothing when no batch change kept one.
    std::optional<domain::ProjectState> takeBatchStart() { return std::exchange(batchStart_, std::nullopt); }

    // What walks through history read of the project text: whole decodes, and the records
    // re-read over a state at hand. Tests and benches count them; nothing else reads them.
    struct Reads {
        std::uint64_t decodes = 0;
        std::uint64_t records = 0;
    };
    Reads reads;

    // At most this many states are held along the history.
    static constexpr std::size_t kMostHeld = 16;
    // Holds a copy of the commit's state, `position` being the commit's place in the order
    // the history was made, unless one is held for it already or it lies closer than the
    // current spacing to a held neighbour. One too many, or more bytes of their own than
    // their share of the budget, thins them: the spacing doubles and, from the earliest on
    // (the root's, when held), only states at least that far from the one kept before stay.
    // A held state's own bytes are those of the elements (and a source's notes) it does not
    // share with the next held one; the latest shares its lists with the states after it.
    void hold(const std::string& id, std::size_t position, const domain::ProjectState& state);
    // The state held for the commit, left in place; null when none is. Valid until the
    // held states next change.
    const domain::ProjectState* held(std::string_view id) const;
    // The ids of the held states, earliest position first. Valid until they next change.
    std::vector<std::string_view> heldIds() const;
    std::size_t heldCount() const noexcept { return held_.size(); }
    std::uint64_t heldBytes() const noexcept { return heldBytes_; }

    std::size_t size() const noexcept { return entries_.size(); }
    std::uint64_t bytes() const noexcept { return bytes_; }

    // An upper estimate of the memory one state holds; copies share MIDI notes and ids, so
    // a cached neighbour usually costs far less.
    static std::uint64_t estimateBytes(const domain::ProjectState& state) noexcept;

private:
    // The estimate of the list last counted, with each element's share and where that list
    // differs from the one it was changed from, so the next list a step away in either
    // direction is counted at the places the step changed. No copy of the list is kept:
    // copying and releasing one walks all its elements.
    template <class T> struct Remembered {
        std::uint64_t version = 0;
        std::uint64_t bytes = 0;
        std::uint64_t changedSince = 0;
        std::vector<std::uint32_t> changedAt;
        std::vector<std::uint64_t> each;
    };
    template <class T, class Count>
    static std::uint64_t remembered(Remembered<T>& slot, const foundation::EntityList<T>& list, Count&& count);
    std::uint64_t estimate(const domain::ProjectState& state) noexcept;
    static std::uint64_t regionBytes(const domain::AudioRegion& region) noexcept;
    static std::uint64_t sourceBytes(const domain::MidiSource& source) noexcept;
    static std::uint64_t processorBytes(const domain::ProcessorInstance& processor) noexcept;
    static std::uint64_t laneBytes(const domain::AutomationLane& lane) noexcept;
    static std::uint64_t otherBytes(const domain::ProjectState& state) noexcept;

    struct Entry {
        std::string id;
        domain::ProjectState state;
        std::uint64_t bytes = 0;
    };
    struct Held {
        std::string id;
        std::size_t position = 0;
        domain::ProjectState state;
    };
    void thinHeld();
    static std::uint64_t ownBytes(const domain::ProjectState& state, const domain::ProjectState& next) noexcept;

    std::list<Entry> order_; // most recently used first
    std::unordered_map<std::string_view, std::list<Entry>::iterator> entries_;
    std::uint64_t budget_;
    std::uint64_t bytes_ = 0;
    Remembered<domain::AudioRegion> regionsEstimate_;
    Remembered<domain::MidiSource> sourcesEstimate_;
    Remembered<domain::ProcessorInstance> processorsEstimate_;
    Remembered<domain::AutomationLane> lanesEstimate_;
    std::vector<Held> held_; // by position, ascending
    std::size_t heldSpacing_ = 0; // the least distance in positions between two held states
    std::uint64_t heldBudget_;
    std::uint64_t heldBytes_ = 0;
    std::optional<domain::ProjectState> batchStart_;
};

} // namespace quorl::interface
