#include <algorithm>
#include <map>

#include "studio/model/project/ProjectState.h"

namespace quorl::studio {

namespace {

template <typename Items, typename Owner>
auto groupBy(const Items& list, std::size_t from, std::size_t to, Owner owner) {
    using T = typename Items::value_type;
    std::map<std::string_view, std::vector<const T*>> groups;
    for (std::size_t i = from; i < to; ++i) groups[owner(list[i])].push_back(&list[i]);
    return groups;
}

bool sameGroup(const auto& a, const auto& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(*a[i] == *b[i])) return false;
    return true;
}

// Adds every owner whose group differs between the two lists, in length, order or any field.
// An edit touches a few entries of a long list: the entries both lists share at their start
// and end belong to the same groups in the same places, so a group differs exactly when its
// entries between those two runs do, and only those are grouped.
template <typename List, typename Owner>
void addChangedGroups(const List& older, const List& newer, Owner owner, std::set<std::string>& changed) {
    if (older.sharesStorageWith(newer)) return;
    const auto& a = older.notes();
    const auto& b = newer.notes();
    const std::size_t shorter = std::min(a.size(), b.size());
    // The very same element (a shared chunk of a clip list) is equal without a look inside.
    const auto same = [&](std::size_t i, std::size_t j) { return &a[i] == &b[j] || a[i] == b[j]; };
    std::size_t head = 0;
    while (head < shorter && same(head, head)) ++head;
    std::size_t tail = 0;
    while (tail < shorter - head && same(a.size() - 1 - tail, b.size() - 1 - tail)) ++tail;
    const auto before = groupBy(a, head, a.size() - tail, owner);
    const auto after = groupBy(b, head, b.size() - tail, owner);
    for (const auto& [id, group] : after) {
        auto it = before.find(id);
        if (it == before.end() || !sameGroup(it->second, group)) changed.emplace(id);
    }
    for (const auto& [id, group] : before)
        if (!after.contains(id)) changed.emplace(id);
}

// Every source a placed MIDI clip uses, with whether more than one placed clip uses it.
std::map<std::string_view, bool> linkedSources(const ClipList<MidiClip>& clips) {
    std::map<std::string_view, bool> uses;
    for (const MidiClip& clip : clips.notes()) {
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
    // Which sources are linked can change only with the placed MIDI clips.
    if (!(midiClips == older.midiClips) && linkedSources(midiClips) != linkedSources(older.midiClips))
        return std::nullopt;

    std::set<std::string> changed;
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

    for (const std::string& id : changed)
        if (track(id) == nullptr) return std::nullopt;
    return changed;
}

} // namespace quorl::studio
