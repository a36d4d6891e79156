/*
 * Finds the tracks whose lanes differ between two project states. A difference that cannot be
 * pinned to single lanes gives `nullopt`, while an empty set means that no lane changed. Clips and
 * automation are grouped by track and compared group by group; changed MIDI sources are then
 * traced to the tracks whose clips use them.
 */
#include <map>

#include "studio/model/ProjectState.h"

namespace quorl::studio {

namespace {

template <typename T, typename Owner>
std::map<std::string_view, std::vector<const T*>> groupBy(const SharedList<T>& list, Owner owner) {
    // Keys and pointers both borrow from `list`, which must outlive the map. The owner must
    // therefore return a view of the entry's own text, not of a temporary.
    std::map<std::string_view, std::vector<const T*>> groups;
    for (const T& entry : list.notes()) groups[owner(entry)].push_back(&entry);
    return groups;
}

bool sameGroup(const auto& a, const auto& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(*a[i] == *b[i])) return false;
    return true;
}

// Adds every owner whose group differs between the two lists, in length, order or any field.
template <typename T, typename Owner>
void addChangedGroups(const SharedList<T>& older, const SharedList<T>& newer, Owner owner,
                      std::set<std::string>& changed) {
    if (older == newer) return;
    const auto before = groupBy(older, owner);
    const auto after = groupBy(newer, owner);
    for (const auto& [id, group] : after) {
        auto it = before.find(id);
        if (it == before.end() || !sameGroup(it->second, group)) changed.emplace(id);
    }
    // Catches tracks that lost their last entry, which the loop over `after` cannot see.
    for (const auto& [id, group] : before)
        if (!after.contains(id)) changed.emplace(id);
}

// Every source a placed MIDI clip uses, with whether more than one placed clip uses it.
std::map<std::string_view, bool> linkedSources(const SharedList<MidiClip>& clips) {
    std::map<std::string_view, bool> uses;
    for (const MidiClip& clip : clips.notes()) {
        // The first use stores `false` and a later one flips it: clips using s1, s1, s2 give s1
        // `true` and s2 `false`.
        auto [it, fresh] = uses.try_emplace(clip.sourceID, false);
        if (!fresh) it->second = true;
    }
    return uses;
}

} // namespace

std::optional<std::set<std::string>> ProjectState::changedLanes(const ProjectState& older) const {
    if (!(tracks == older.tracks) || !(clock == older.clock) || !(sources == older.sources) ||
        !(macros == older.macros) || !(takes == older.takes) || !(midiTakes == older.midiTakes))
        return std::nullopt;
    // Fails when a source gains its first clip, loses its last or starts or stops being shared. A
    // clip moved to another track leaves the maps equal and is caught by the grouping below.
    if (linkedSources(midiClips) != linkedSources(older.midiClips)) return std::nullopt;

    std::set<std::string> changed;
    // The explicit `string_view` return type is needed: without it the lambda would return a copy
    // of `trackID`, and the map keys would dangle.
    addChangedGroups(older.audioClips, audioClips, [](const AudioClip& c) -> std::string_view { return c.trackID; },
                     changed);
    addChangedGroups(older.midiClips, midiClips, [](const MidiClip& c) -> std::string_view { return c.trackID; },
                     changed);
    addChangedGroups(older.automation, automation,
                     [](const AutomationLane& l) -> std::string_view { return l.trackID; }, changed);

    if (!(midiSources == older.midiSources)) {
        // Both maps are sorted by key: walk them side by side.
        std::set<std::string_view> changedSources;
        const auto& a = older.midiSources.notes();
        const auto& b = midiSources.notes();
        std::size_t i = 0, j = 0;
        while (i < a.size() || j < b.size()) {
            // With older keys s1, s3 and newer keys s1, s2, the walk compares the two s1 entries,
            // adds s2 from the newer list, then s3 from the older one.
            if (j == b.size() || (i < a.size() && a[i].first < b[j].first)) {
                changedSources.insert(a[i++].first);
            } else if (i == a.size() || b[j].first < a[i].first) {
                changedSources.insert(b[j++].first);
            } else {
                if (!(a[i].second == b[j].second)) changedSources.insert(b[j].first);
                ++i;
                ++j;
            }
        }
        for (const MidiClip& clip : midiClips.notes())
            if (changedSources.contains(clip.sourceID)) changed.insert(clip.trackID);
    }

    // An id that is no track of this state, such as that of a clip whose track is unknown, has no
    // lane to name, so the whole answer becomes `nullopt`.
    for (const std::string& id : changed)
        if (track(id) == nullptr) return std::nullopt;
    return changed;
}

} // namespace quorl::studio
