#include "core/domain/Routing.h"

#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace quorl::domain {

namespace {

// Track positions by id, the first track of an id winning, as a scan from the top of the
// list would find it, so the graph is the same but building it is linear in the number
// of links rather than links times tracks. The track list's own index answers when it has
// one (the commands' states do); otherwise a map of the id texts is built once per graph.
class TrackPositions {
public:
    explicit TrackPositions(const ProjectState& state) : tracks_(state.tracks) {
        if (tracks_.hasIndex()) return;
        positions_.reserve(tracks_.size());
        for (std::size_t i = 0; i < tracks_.size(); ++i) positions_.emplace(tracks_[i].id.value(), i);
    }
    std::optional<std::size_t> operator()(const EntityId& id) const {
        if (tracks_.hasIndex()) {
            const std::size_t at = tracks_.indexOf(id);
            if (at == tracks_.npos) return std::nullopt;
            return at;
        }
        const auto found = positions_.find(id.value());
        if (found == positions_.end()) return std::nullopt;
        return found->second;
    }

private:
    const foundation::EntityList<Track>& tracks_;
    std::unordered_map<std::string_view, std::size_t> positions_;
};

// Calls `edge(from, to)` for every feed of the graph, in the order routingEdges lists
// them: outputs, then sends, then bus sources, then (when asked) sidechains.
template <typename Edge>
void forEachRoutingEdge(const ProjectState& state, bool withSidechains, Edge edge) {
    const TrackPositions trackPosition(state);
    for (std::size_t i = 0; i < state.tracks.size(); ++i) {
        const Track& track = state.tracks[i];
        if (!track.output) continue;
        if (auto j = trackPosition(*track.output)) edge(i, *j);
    }
    for (const Send& send : state.sends) {
        auto s = trackPosition(send.trackId);
        auto d = trackPosition(send.busId);
        if (s && d) edge(*s, *d);
    }
    for (std::size_t i = 0; i < state.tracks.size(); ++i) {
        const Track& bus = state.tracks[i];
        if (!bus.source) continue;
        for (const ProcessorInstance& processor : state.processors) {
            if (!(processor.id == bus.source->processorId)) continue;
            if (auto p = trackPosition(processor.trackId)) edge(*p, i);
        }
    }
    if (withSidechains) {
        for (const ProcessorInstance& processor : state.processors) {
            auto c = trackPosition(processor.trackId);
            if (!c) continue;
            for (const SidechainSource& key : processor.sidechains) {
                if (auto k = trackPosition(key.trackId)) edge(*k, *c);
            }
        }
    }
}

// The same edges in one table: the targets of track i are targets[first[i], first[i + 1]).
// A handful of allocations whatever the number of tracks, where a list per track costs
// one each; the whole-state check of every commit reads the graph this way.
struct FlatEdges {
    std::vector<std::size_t> first;
    std::vector<std::size_t> targets;
};

FlatEdges flatRoutingEdges(const ProjectState& state, bool withSidechains) {
    const std::size_t count = state.tracks.size();
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    pairs.reserve(count + state.sends.size());
    forEachRoutingEdge(state, withSidechains, [&](std::size_t from, std::size_t to) { pairs.emplace_back(from, to); });
    FlatEdges flat;
    flat.first.assign(count + 1, 0);
    for (const auto& pair : pairs) ++flat.first[pair.first + 1];
    for (std::size_t i = 0; i < count; ++i) flat.first[i + 1] += flat.first[i];
    flat.targets.resize(pairs.size());
    std::vector<std::size_t> next(flat.first.begin(), flat.first.end() - 1);
    for (const auto& [from, to] : pairs) flat.targets[next[from]++] = to;
    return flat;
}

// Marks every position reachable from the already marked ones along `edges`.
void markReachable(const std::vector<std::vector<std::size_t>>& edges, std::vector<char>& marked) {
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < marked.size(); ++i) {
        if (marked[i]) pending.push_back(i);
    }
    while (!pending.empty()) {
        const std::size_t from = pending.back();
        pending.pop_back();
        for (std::size_t to : edges[from]) {
            if (!marked[to]) {
                marked[to] = 1;
                pending.push_back(to);
            }
        }
    }
}

} // namespace

namespace detail {

std::vector<std::vector<std::size_t>> routingEdges(const ProjectState& state, bool withSidechains) {
    std::vector<std::vector<std::size_t>> edges(state.tracks.size());
    forEachRoutingEdge(state, withSidechains, [&](std::size_t from, std::size_t to) { edges[from].push_back(to); });
    return edges;
}

} // namespace detail

std::vector<EntityId> renderOrder(const ProjectState& state) {
    const FlatEdges edges = flatRoutingEdges(state, true);
    const std::size_t count = state.tracks.size();
    std::vector<std::size_t> incoming(count, 0);
    for (std::size_t to : edges.targets) ++incoming[to];
    std::vector<char> emitted(count, 0);
    std::vector<EntityId> order;
    order.reserve(count);
    bool progressed = true;
    while (progressed) {
        progressed = false;
        for (std::size_t i = 0; i < count; ++i) {
            if (emitted[i] || incoming[i] != 0) continue;
            emitted[i] = 1;
            progressed = true;
            order.push_back(state.tracks[i].id);
            for (std::size_t e = edges.first[i]; e < edges.first[i + 1]; ++e) --incoming[edges.targets[e]];
        }
    }
    return order;
}

bool isSoloMuted(const ProjectState& state, const EntityId& trackId) {
    bool anySoloed = false;
    for (const Track& track : state.tracks) anySoloed = anySoloed || track.soloed;
    if (!anySoloed) return false;
    const auto position = TrackPositions(state)(trackId);
    if (!position) return false;

    const auto edges = detail::routingEdges(state, false);
    std::vector<std::vector<std::size_t>> reverse(edges.size());
    for (std::size_t from = 0; from < edges.size(); ++from) {
        for (std::size_t to : edges[from]) reverse[to].push_back(from);
    }
    // Two separate walks from the soloed tracks: downstream (what they feed) and upstream
    // (what feeds them). Walking both ways from every audible track would make a bus fed
    // only by a track that feeds the soloed bus audible too, which it must not be.
    std::vector<char> downstream(state.tracks.size(), 0);
    for (std::size_t i = 0; i < state.tracks.size(); ++i) downstream[i] = state.tracks[i].soloed ? 1 : 0;
    std::vector<char> upstream = downstream;
    markReachable(edges, downstream);
    markReachable(reverse, upstream);
    return !downstream[*position] && !upstream[*position];
}

} // namespace quorl::domain
