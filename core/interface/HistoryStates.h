#pragma once

// The decoded project states of recently visited history entries, so that undo, redo and
// a checkout near the head restore a state at once instead of decoding the project text.

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
class HistoryStates {
public:
    static constexpr std::uint64_t kDefaultBudgetBytes = 64ull << 20;

    explicit HistoryStates(std::uint64_t budgetBytes = kDefaultBudgetBytes) : budget_(budgetBytes) {}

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
    void clear();

    std::size_t size() const noexcept { return entries_.size(); }
    std::uint64_t bytes() const noexcept { return bytes_; }

    // An upper estimate of the memory one state holds; copies share MIDI notes and ids, so
    // a cached neighbour usually costs far less.
    static std::uint64_t estimateBytes(const domain::ProjectState& state) noexcept;

private:
    struct Remembered {
        std::uint64_t version = 0;
        std::uint64_t bytes = 0;
    };
    std::uint64_t estimate(const domain::ProjectState& state) noexcept;
    static std::uint64_t regionBytes(const std::vector<domain::AudioRegion>& regions) noexcept;
    static std::uint64_t sourceBytes(const std::vector<domain::MidiSource>& sources) noexcept;
    static std::uint64_t otherBytes(const domain::ProjectState& state) noexcept;

    struct Entry {
        std::string id;
        domain::ProjectState state;
        std::uint64_t bytes = 0;
    };
    std::list<Entry> order_; // most recently used first
    std::unordered_map<std::string_view, std::list<Entry>::iterator> entries_;
    std::uint64_t budget_;
    std::uint64_t bytes_ = 0;
    Remembered regionsEstimate_;
    Remembered sourcesEstimate_;
};

} // namespace quorl::interface
