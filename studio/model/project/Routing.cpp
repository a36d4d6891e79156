/*
 * Works out which tracks reach which through outputs and sends, and from that the allowed
 * destinations and what a solo silences. One walk goes downstream from a track, another upstream,
 * and each keeps a set of seen ids so that a loop in the routing ends. The last method compares a
 * take with the placed clips to find where it plays.
 */
#include <algorithm>
#include <map>

#include "studio/model/project/ProjectState.h"

namespace quorl::studio {

// A track counts as feeding itself, since the start id is tested before an output or send is
// followed.
bool ProjectState::feeds(std::string_view start, std::string_view target) const {
    std::vector<std::string> toVisit{std::string(start)};
    std::set<std::string, std::less<>> visited;
    while (!toVisit.empty()) {
        const std::string id = std::move(toVisit.back());
        toVisit.pop_back();
        if (id == target) return true;
        if (!visited.insert(id).second) continue;
        if (const Track* t = track(id); t && t->output) toVisit.push_back(*t->output);
        for (const Send& s : sends.notes())
            if (s.trackID == id) toVisit.push_back(s.busID);
    }
    return false;
}

// Connections are indexed by destination first, so the walk need not scan the tracks and sends
// again for each id. With A output to B and B sending to C, C gives {A, B}; `id` itself is in the
// result only when it lies on a loop.
std::set<std::string> ProjectState::tracksFeeding(std::string_view id) const {
    std::map<std::string, std::vector<std::string>, std::less<>> inbound;
    for (const Track& t : tracks.notes())
        if (t.output) inbound[*t.output].push_back(t.id);
    for (const Send& s : sends.notes()) inbound[s.busID].push_back(s.trackID);

    std::set<std::string> result;
    std::vector<std::string> toVisit{std::string(id)};
    while (!toVisit.empty()) {
        const std::string next = std::move(toVisit.back());
        toVisit.pop_back();
        auto it = inbound.find(next);
        if (it == inbound.end()) continue;
        for (const std::string& from : it->second)
            if (result.insert(from).second) toVisit.push_back(from);
    }
    return result;
}

// A bus that already feeds `id` is left out, as routing to it would close a loop. `id` needs its
// own test because tracksFeeding leaves it out unless it is on one.
std::vector<Track> ProjectState::destinations(std::string_view id) const {
    const std::set<std::string> feeding = tracksFeeding(id);
    std::vector<Track> result;
    for (const Track& t : tracks.notes())
        if (t.kind == TrackKind::bus && t.id != id && !feeding.contains(t.id)) result.push_back(t);
    return result;
}

std::vector<Track> ProjectState::trackDestinations(std::string_view id) const {
    const std::set<std::string> feeding = tracksFeeding(id);
    std::vector<Track> result;
    for (const Track& t : tracks.notes())
        if (t.kind != TrackKind::bus && t.id != id && !feeding.contains(t.id)) result.push_back(t);
    return result;
}

bool ProjectState::anySoloed() const noexcept {
    return std::any_of(tracks.notes().begin(), tracks.notes().end(), [](const Track& t) { return t.soloed; });
}

// Tracks upstream and downstream of a soloed one stay audible. With A and C both going to bus B,
// soloing A keeps A and B and mutes C.
bool ProjectState::isSoloMuted(std::string_view id) const {
    if (!anySoloed()) return false;
    for (const Track& s : tracks.notes()) {
        if (!s.soloed) continue;
        if (s.id == id || feeds(s.id, id) || feeds(id, s.id)) return false;
    }
    return true;
}

std::vector<FrameRange> ProjectState::playingParts(const Clip& clip) const {
    std::vector<FrameRange> parts;
    if (const AudioClip* take = clip.audio()) {
        // Offset minus start stays the same however a clip is trimmed. A take at 1000 with offset
        // 0 gives -1000, and so does a clip at 1200 with offset 200; with lengths 500 and 600 the
        // part is 1200 to 1500.
        const std::int64_t alignment = take->sourceOffset - take->start;
        for (const AudioClip& c : audioClips.notes()) {
            if (c.trackID != take->trackID || c.sourceID != take->sourceID || c.sourceOffset - c.start != alignment)
                continue;
            const std::int64_t from = std::max(c.start, take->start);
            const std::int64_t to = std::min(c.start + c.length, take->start + take->length);
            if (from < to) parts.push_back({from, to});
        }
    } else if (const MidiClip* take = clip.midi()) {
        const std::int64_t alignment = take->offsetTicks - take->startTicks;
        for (const MidiClip& c : midiClips.notes()) {
            if (c.trackID != take->trackID || c.sourceID != take->sourceID ||
                c.offsetTicks - c.startTicks != alignment)
                continue;
            const std::int64_t from = std::max(c.startTicks, take->startTicks);
            const std::int64_t to = std::min(c.startTicks + c.lengthTicks, take->startTicks + take->lengthTicks);
            if (from < to) parts.push_back({clock.samplesForTicks(from), clock.samplesForTicks(to)});
        }
    }
    return parts;
}

} // namespace quorl::studio
