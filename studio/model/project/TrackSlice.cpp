/*
 * Gathers what is shown of each track into one slice: devices, sends, take lanes, names and flags.
 * The project's lists are each indexed by track id first, and then one pass over the tracks
 * assembles the slices from those indexes. The cache keeps the result along with the lists it was
 * made from, and builds it anew only when something the slices depend on differs. It tells this
 * mostly by shared storage, and compares contents just where storage differs.
 */
#include "studio/model/project/TrackSlice.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "studio/model/text/Localized.h"
#include "studio/model/text/UserCharacters.h"

namespace quorl::studio {

namespace {

constexpr std::size_t kShortNameLength = 10;

struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
// The keys are views of ids held in the state's lists, so such a map must not outlive the state it
// was filled from.
template <typename V>
using ById = std::unordered_map<std::string_view, V, Hash, std::equal_to<>>;

// Per track, in order, whether a clip lies on it: the walk over the clips ends once every
// track has one, so in a song of many clips it costs about one clip per track.
std::vector<bool> tracksWithClips(const ProjectState& state) {
    const auto& tracks = state.tracks.notes();
    // The tracks by id, found by a search; tracks that share an id hold a clip together.
    std::vector<std::pair<std::string_view, std::size_t>> byID;
    byID.reserve(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) byID.emplace_back(tracks[i].id, i);
    std::sort(byID.begin(), byID.end());
    // The search compares an entry with an id and an id with an entry, so both orders are needed.
    struct ByFirst {
        bool operator()(const std::pair<std::string_view, std::size_t>& a, std::string_view b) const { return a.first < b; }
        bool operator()(std::string_view a, const std::pair<std::string_view, std::size_t>& b) const { return a < b.first; }
    };
    std::vector<bool> holds(tracks.size(), false);
    // Counts tracks still without a clip. It drops only when a flag first turns true, so further
    // clips on a track do not end the walks early. A clip whose track is not in the list matches
    // nothing.
    std::size_t tracksWithout = tracks.size();
    auto noteClipOn = [&](std::string_view trackID) {
        const auto [from, to] = std::equal_range(byID.begin(), byID.end(), trackID, ByFirst{});
        for (auto it = from; it != to; ++it)
            if (!holds[it->second]) {
                holds[it->second] = true;
                --tracksWithout;
            }
    };
    for (auto c = state.audioClips.notes().begin(); tracksWithout > 0 && c != state.audioClips.notes().end(); ++c)
        noteClipOn(c->trackID);
    for (auto c = state.midiClips.notes().begin(); tracksWithout > 0 && c != state.midiClips.notes().end(); ++c)
        noteClipOn(c->trackID);
    return holds;
}

// True when each clip of `now` lies on the track its place in `before` did: a clip edited
// in place (a mute, a fade) leaves which tracks hold clips as it was.
template <typename T>
bool sameTracksAtEachPlace(const ClipList<T>& before, const ClipList<T>& now) {
    if (before.sharesStorageWith(now)) return true;
    const auto& a = before.notes();
    const auto& b = now.notes();
    if (a.size() != b.size()) return false;
    // The callback cannot stop the chunk walk, so after the first difference this flag makes the
    // remaining calls do nothing.
    bool same = true;
    a.forEachChunkApart(b, [&](std::size_t from, std::size_t to) {
        for (std::size_t at = from; same && at < to; ++at) same = a[at].trackID == b[at].trackID;
    });
    return same;
}

} // namespace

// Makes a slice for each track id. References to a missing track or processor are passed over, or
// in the case of a send's name replaced by a general one.
std::map<std::string, TrackSlice> ProjectState::trackSlices() const {
    const ProjectState& state = *this;
    const auto& tracks = state.tracks.notes();
    const auto& processors = state.processors.notes();

    ById<std::vector<std::pair<Processor::Stage, const Processor*>>> devices;
    for (const Processor& p : processors) devices[p.trackID].push_back({p.stage(), &p});

    ById<std::vector<const Send*>> sends;
    // Counts the inputs of each track: one per send, one per track output, and one for the track's
    // own source. A bus with two sends and one track output into it gets 3, and two sends from the
    // same track count twice.
    ById<int> routes;
    for (const Send& s : state.sends.notes()) {
        sends[s.trackID].push_back(&s);
        ++routes[s.busID];
    }
    for (const Track& t : tracks) {
        if (t.output) ++routes[*t.output];
        if (t.source) ++routes[t.id];
    }

    // A set across audio and MIDI takes, so a number used by both makes one lane: audio takes 1
    // and 2 with MIDI take 2 give two lanes.
    ById<std::set<int>> takeNumbers;
    for (const AudioClip& c : state.takes.notes()) takeNumbers[c.trackID].insert(c.take);
    for (const MidiClip& c : state.midiTakes.notes()) takeNumbers[c.trackID].insert(c.take);

    ById<std::pair<bool, bool>> automated;
    const AutomationParameter gain = AutomationParameter::gain();
    const AutomationParameter pan = AutomationParameter::pan();
    for (const AutomationLane& lane : state.automation.notes()) {
        // A lane without points does not mark its parameter as automated.
        if (lane.points.empty()) continue;
        if (lane.parameter == gain)
            automated[lane.trackID].first = true;
        else if (lane.parameter == pan)
            automated[lane.trackID].second = true;
    }

    ById<const std::string*> trackNames;
    // When ids repeat, the first track's name is kept.
    for (const Track& t : tracks) trackNames.try_emplace(t.id, &t.name);
    ById<const std::string*> processorNames;
    for (const Processor& p : processors) processorNames.try_emplace(p.id, &p.name);

    const std::vector<bool> withClips = tracksWithClips(state);

    // Tracks that hold a processor which some track uses as its source; these are blocked from
    // freezing below.
    std::set<std::string_view> instrumentHosts;
    for (const Track& t : tracks) {
        if (!t.source) continue;
        auto it = std::find_if(processors.begin(), processors.end(),
                               [&](const Processor& p) { return p.id == t.source->processorID; });
        if (it != processors.end()) instrumentHosts.insert(it->trackID);
    }

    // Names of 11 or more characters, counted by their first 10.
    std::vector<std::optional<std::string>> prefixes(tracks.size());
    std::map<std::string, int> prefixCounts;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        UserCharacters chars = userCharacters(tracks[i].name, kShortNameLength, kShortNameLength);
        if (chars.count > kShortNameLength) {
            // The count must come before the move on the next line, which empties the prefix.
            ++prefixCounts[chars.prefix];
            prefixes[i] = std::move(chars.prefix);
        }
    }

    // Asked once here, so that without a solo the routing walks of isSoloMuted are skipped for
    // every track.
    const bool anySoloed = state.anySoloed();
    std::map<std::string, TrackSlice> slices;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const Track& t = tracks[i];
        TrackSlice slice;
        if (auto it = devices.find(t.id); it != devices.end()) {
            auto list = it->second;
            // Compares the stage alone and is stable, so devices within a stage keep their order
            // in the project's list.
            std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& entry : list) slice.devices.push_back(*entry.second);
        }
        if (auto it = sends.find(t.id); it != sends.end()) {
            for (const Send* s : it->second) {
                slice.sends.push_back(*s);
                auto name = trackNames.find(s->busID);
                slice.sendNames[s->id] = name != trackNames.end() ? *name->second : localized("Bus");
            }
        }
        // A track's own mute silences it even when it is soloed.
        slice.silenced = t.muted || (anySoloed && state.isSoloMuted(t.id));
        if (auto it = takeNumbers.find(t.id); it != takeNumbers.end()) slice.takeLanes = static_cast<int>(it->second.size());
        if (auto it = routes.find(t.id); it != routes.end()) slice.feeds = it->second;
        if (t.output)
            if (auto it = trackNames.find(*t.output); it != trackNames.end()) slice.outputName = *it->second;
        if (t.source)
            if (auto it = processorNames.find(t.source->processorID); it != processorNames.end())
                slice.sourceName = *it->second;
        if (auto it = automated.find(t.id); it != automated.end()) {
            slice.gainAutomated = it->second.first;
            slice.panAutomated = it->second.second;
        }
        slice.freezeBlocked = !withClips[i] || instrumentHosts.contains(t.id);
        // Long names that begin alike would look the same if cut at the end. "Lead Vocal Left" and
        // "Lead Vocal Right" share their first 10 characters, so the count is 2 and both are
        // marked; a track named just "Lead Vocal" has 10 and is not counted.
        slice.nameShortensInMiddle = prefixes[i] && prefixCounts[*prefixes[i]] >= 2;
        slices.emplace(t.id, std::move(slice));
    }
    return slices;
}

// Takes the track fields that the slices are built from. If trackSlices comes to read another one,
// it must be added here and to the comparison in sameKeys, or the cache will keep stale slices.
std::vector<TrackSliceCache::TrackKey> TrackSliceCache::keysOf(const ProjectState& state) {
    std::vector<TrackKey> keys;
    keys.reserve(state.tracks.notes().size());
    for (const Track& t : state.tracks.notes()) keys.push_back({t.id, t.name, t.muted, t.soloed, t.output, t.source});
    return keys;
}

// `keys` and `before` must come from equal lists of tracks, place by place. The sizes are tested
// first because places in the state's list index the keys as well.
bool TrackSliceCache::sameKeys(const std::vector<TrackKey>& keys, const TrackList& before, const ProjectState& state) {
    const auto& tracks = state.tracks.notes();
    if (keys.size() != tracks.size() || before.notes().size() != tracks.size()) return false;
    const auto same = [](const TrackKey& k, const Track& t) {
        return k.id == t.id && k.name == t.name && k.muted == t.muted && k.soloed == t.soloed &&
               k.output == t.output && k.source == t.source;
    };
    // The tracks `before` shares with the state are the very ones the keys were taken from:
    // only those held apart are compared, so one track's fader edit compares one track.
    bool equal = true;
    tracks.forEachChunkApart(before.notes(), [&](std::size_t from, std::size_t to) {
        for (std::size_t at = from; equal && at < to; ++at) equal = same(keys[at], tracks[at]);
    });
    return equal;
}

// The clip lists get a second chance when clips changed places: moving a clip between two tracks
// that both hold others leaves the flags equal, and the slices are kept. Those flags go by track
// position, so they are compared only after the tracks have matched. The returned reference points
// into the cache, and a later call that rebuilds replaces what it refers to.
const std::map<std::string, TrackSlice>& TrackSliceCache::slices(const ProjectState& state) {
    // A list that shares the storage of the one the slices were made from is the same list;
    // one read anew is compared by what the slices take from it.
    const bool same =
        made_ && made_->processors.sharesStorageWith(state.processors) && made_->sends.sharesStorageWith(state.sends) &&
        made_->takes.sharesStorageWith(state.takes) && made_->midiTakes.sharesStorageWith(state.midiTakes) &&
        made_->automation.sharesStorageWith(state.automation) &&
        (made_->tracks.sharesStorageWith(state.tracks) || sameKeys(made_->keys, made_->tracks, state)) &&
        ((sameTracksAtEachPlace(made_->audioClips, state.audioClips) &&
          sameTracksAtEachPlace(made_->midiClips, state.midiClips)) ||
         made_->holdsClips == tracksWithClips(state));
    if (!same) {
        // The lists, keys, flags and slices are all taken from the same state, which the later
        // comparisons rely on.
        made_ = Made{state.tracks,     keysOf(state),   state.processors, state.sends,
                     state.audioClips, state.takes,     state.midiClips,  state.midiTakes,
                     state.automation, tracksWithClips(state), state.trackSlices()};
        return made_->slices;
    }
    // Kept: the lists it is checked against next time are these.
    made_->tracks = state.tracks;
    // Holding the newest lists keeps the next comparison short, as only chunks changed since this
    // call are held apart. The keys and clip flags need no update, having just proved equal.
    made_->audioClips = state.audioClips;
    made_->midiClips = state.midiClips;
    return made_->slices;
}

} // namespace quorl::studio
