/*
 * Builds the command lists for recording, comping and flattening takes without changing the state
 * it is given. An edit to lane 0 is worked out as the whole clip list the track should have
 * (playingWith), and diff then turns the gap between that and the current lane into removals,
 * additions and updates. Recording first looks at what the new clip lands on, picks take lanes
 * common to audio and MIDI, and adds the take copies before the lane-0 changes. Comping cuts a
 * piece out of each take in turn and applies every step to a working copy, so the commands must be
 * applied in the order returned.
 */
#include "core/domain/Takes.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>

#include "core/domain/ApplyCommands.h"

namespace quorl::domain {

namespace {

constexpr std::uint32_t kHighestLane = 64;

// The two clip kinds seen through one set of names.
struct Audio {
    using Clip = AudioRegion;
    static const foundation::EntityList<Clip>& all(const ProjectState& s) { return s.regions; }
    static std::uint64_t start(const Clip& c) { return c.start; }
    static std::uint64_t offset(const Clip& c) { return c.sourceOffset; }
    static std::uint64_t length(const Clip& c) { return c.length; }
    static const EntityId& material(const Clip& c) { return c.assetId; }
    // Start and offset are set together because they must move by the same amount when a clip's
    // front is cut; otherwise the material left would play at a different position.
    static void place(Clip& c, std::uint64_t start, std::uint64_t offset, std::uint64_t length) {
        c.start = start;
        c.sourceOffset = offset;
        c.length = length;
    }
    static void setLength(Clip& c, std::uint64_t length) { c.length = length; }
    static Command add(const Clip& c) { return AddAudioRegion{c}; }
    static Command update(const Clip& c) { return UpdateAudioRegion{c}; }
    static Command remove(const EntityId& id) { return RemoveAudioRegion{id}; }
};

struct Midi {
    using Clip = MidiClip;
    static const foundation::EntityList<Clip>& all(const ProjectState& s) { return s.midiClips; }
    static std::uint64_t start(const Clip& c) { return c.startTicks; }
    static std::uint64_t offset(const Clip& c) { return c.offsetTicks; }
    static std::uint64_t length(const Clip& c) { return c.lengthTicks; }
    static const EntityId& material(const Clip& c) { return c.sourceId; }
    static void place(Clip& c, std::uint64_t start, std::uint64_t offset, std::uint64_t length) {
        c.startTicks = start;
        c.offsetTicks = offset;
        c.lengthTicks = length;
    }
    static void setLength(Clip& c, std::uint64_t length) { c.lengthTicks = length; }
    static Command add(const Clip& c) { return AddMidiClip{c}; }
    static Command update(const Clip& c) { return UpdateMidiClip{c}; }
    static Command remove(const EntityId& id) { return RemoveMidiClip{id}; }
};

// The end of a clip; a span running past the largest position ends there.
template <typename K>
std::uint64_t endOf(const typename K::Clip& c) {
    // The length is compared with the room left above start, so the sum is only formed when it
    // can't wrap.
    const std::uint64_t start = K::start(c);
    const std::uint64_t length = K::length(c);
    return length > std::numeric_limits<std::uint64_t>::max() - start ? std::numeric_limits<std::uint64_t>::max()
                                                                      : start + length;
}

// Half-open spans overlap when each starts before the other ends.
bool overlaps(std::uint64_t aStart, std::uint64_t aEnd, std::uint64_t bStart, std::uint64_t bEnd) {
    // Touching spans don't overlap: for [0, 10) and [10, 20) the second test is 10 < 10, which is
    // false.
    return aStart < bEnd && bStart < aEnd;
}

// Makes clip ids new within the state and within one result.
class Ids {
public:
    // Collects the ids of both kinds on every track and lane, since one pass can name audio and
    // MIDI clips from the same counter.
    Ids(const ProjectState& state, std::string_view prefix) : prefix_(prefix) {
        for (const AudioRegion& r : state.regions) used_.insert(r.id.value());
        for (const MidiClip& c : state.midiClips) used_.insert(c.id.value());
    }

    // The counter only rises, and each id handed out is marked as used at once. With prefix "p"
    // and "p-1" already in the state, the first call gives "p-2" and the next "p-3".
    EntityId next() {
        std::string id;
        do {
            ++counter_;
            id = prefix_ + "-" + std::to_string(counter_);
        } while (used_.contains(id));
        used_.insert(id);
        return EntityId(std::move(id));
    }

private:
    std::string prefix_;
    std::unordered_set<std::string> used_;
    std::uint64_t counter_ = 0;
};

// Copies of the track's lane-0 clips in state order, which callers can cut without touching the
// state.
template <typename K>
std::vector<typename K::Clip> playing(const ProjectState& state, const EntityId& trackId) {
    std::vector<typename K::Clip> out;
    for (const auto& c : K::all(state)) {
        if (c.trackId == trackId && c.takeLane == 0) out.push_back(c);
    }
    return out;
}

// The lane-0 list the track should have once `added` is cut into it, or nothing (with
// `message` set) when that would split a looped clip or cut its start.
template <typename K>
std::optional<std::vector<typename K::Clip>> playingWith(const ProjectState& state, const typename K::Clip& added,
                                                         Ids& ids, std::string& message) {
    using Clip = typename K::Clip;
    // Worked example: an existing clip [0, 100) with offset 10 and an added clip [40, 60) leave a
    // head [0, 40) with offset 10 and a tail [60, 100) with offset 10 + 60 = 70, with the added
    // clip between them.
    const std::uint64_t s = K::start(added);
    const std::uint64_t e = endOf<K>(added);
    std::vector<Clip> list;
    for (const Clip& c : playing<K>(state, added.trackId)) {
        const std::uint64_t cs = K::start(c);
        const std::uint64_t ce = endOf<K>(c);
        if (s >= ce || cs >= e) {
            list.push_back(c);
            continue;
        }
        // The head keeps the original id, so diff later sees a changed clip and sends an update
        // instead of a removal and an addition.
        bool headKept = false;
        if (cs < s) {
            Clip head = c;
            K::setLength(head, s - cs);
            list.push_back(std::move(head));
            headKept = true;
            if (e >= ce) continue;
        } else if (e >= ce) {
            continue; // covered
        }
        // Reached only when something of the clip is left after the added one. A looped clip that
        // is wholly covered or loses just its end has been dealt with above; here a new start
        // would be needed, and the offset sum below holds only for material played straight
        // through.
        if (c.looped) {
            message = "A looped clip is in the way: unloop it first";
            return std::nullopt;
        }
        Clip tail = c;
        // The overlap test gives cs < e, and the branches above leave e < ce, so neither
        // subtraction can wrap and the tail is never empty.
        K::place(tail, e, K::offset(c) + (e - cs), ce - e);
        // A clip cut only at the front keeps its id. When a head already holds that id, the tail
        // needs a new one, as two clips can't share it.
        if (headKept) tail.id = ids.next();
        list.push_back(std::move(tail));
    }
    list.push_back(added);
    // Joining below compares only neighbours, so the list must be in time order first.
    std::stable_sort(list.begin(), list.end(), [](const Clip& a, const Clip& b) { return K::start(a) < K::start(b); });

    // Joins clips that continue each other both on the timeline and in the same material. If the
    // added clip plays just what a clip [0, 100) already played at [40, 60), head, piece and tail
    // join back into that clip with its old id and length, and diff then finds nothing to send.
    // All neighbours are tested, not only those beside the added clip.
    std::vector<Clip> merged;
    for (Clip& c : list) {
        if (!merged.empty()) {
            Clip& earlier = merged.back();
            if (K::material(earlier) == K::material(c) && !earlier.looped && !c.looped &&
                endOf<K>(earlier) == K::start(c) && K::offset(earlier) + K::length(earlier) == K::offset(c)) {
                // An existing clip's id survives a join with the new one.
                const bool earlierIsNew = earlier.id == added.id;
                // Only the length, and perhaps the id, changes here; the other fields of the
                // joined clip are those of the earlier one.
                K::setLength(earlier, K::length(earlier) + K::length(c));
                if (earlierIsNew) earlier.id = c.id;
                continue;
            }
        }
        merged.push_back(std::move(c));
    }
    return merged;
}

// Appends the commands that turn the track's lane 0 into `wanted`: removals first, in
// byte order of their ids, then additions and updates in the order of `wanted`.
template <typename K>
void diff(const ProjectState& state, const EntityId& trackId, const std::vector<typename K::Clip>& wanted,
          std::vector<Command>& out) {
    const auto current = playing<K>(state, trackId);
    const auto inWanted = [&](const EntityId& id) {
        return std::any_of(wanted.begin(), wanted.end(), [&](const auto& w) { return w.id == id; });
    };
    std::vector<EntityId> removed;
    for (const auto& c : current) {
        if (!inWanted(c.id)) removed.push_back(c.id);
    }
    // Sorting makes the order of the removals independent of the order in which the state holds
    // its clips.
    std::sort(removed.begin(), removed.end(), [](const EntityId& a, const EntityId& b) { return a.value() < b.value(); });
    for (const EntityId& id : removed) out.push_back(K::remove(id));
    for (const auto& w : wanted) {
        // Clips are matched by id. One that is equal in every compared field yields no command, so
        // an edit leaves the untouched part of the lane out of its result.
        const auto found = std::find_if(current.begin(), current.end(), [&](const auto& c) { return c.id == w.id; });
        if (found == current.end()) {
            out.push_back(K::add(w));
        } else if (!(*found == w)) {
            out.push_back(K::update(w));
        }
    }
}

// What lies under a new clip on lane 0 of its track.
template <typename K>
struct Landing {
    // Can be true while `displaced` is empty: the covered clips may all have their material on a
    // take lane already.
    bool overlaps = false;
    std::vector<typename K::Clip> displaced; // overlapped, and its material is on no take lane yet

    Landing(const ProjectState& state, const typename K::Clip& added) {
        // Gathered by material, not by position or length, so a pass that was kept as a take when
        // recorded isn't copied again when a later pass covers it.
        std::unordered_set<std::string> onTakes;
        for (const auto& c : K::all(state)) {
            if (c.trackId == added.trackId && c.takeLane != 0) onTakes.insert(K::material(c).value());
        }
        const std::uint64_t s = K::start(added);
        const std::uint64_t e = endOf<K>(added);
        for (const auto& c : playing<K>(state, added.trackId)) {
            // The qualified name is needed because the member `overlaps` hides the function.
            if (!quorl::domain::overlaps(K::start(c), endOf<K>(c), s, e)) continue;
            overlaps = true;
            if (!onTakes.contains(K::material(c).value())) displaced.push_back(c);
        }
    }
};

// Puts one new clip on its track. On a free stretch that is a single addition with the caller's
// id; otherwise the covered clips and the new pass go to take lanes and lane 0 is cut to fit. On a
// refusal `message` is set but `out` may already hold commands, so the caller must discard them.
template <typename K>
void placeOne(const ProjectState& state, const typename K::Clip& added, const Landing<K>& landing,
              std::uint32_t displacedLane, std::uint32_t takeLane, Ids& ids, std::vector<Command>& out,
              std::string& message) {
    if (!landing.overlaps) {
        out.push_back(K::add(added));
        return;
    }
    // The whole clip is copied, not just the covered part, so the material cut from lane 0 can be
    // comped back later.
    for (const auto& c : landing.displaced) {
        auto copy = c;
        copy.id = ids.next();
        copy.takeLane = displacedLane;
        out.push_back(K::add(copy));
    }
    // The pass ends up twice on the track: the take gets a new id, while the copy that plays on
    // lane 0 keeps the id the caller gave.
    auto take = added;
    take.id = ids.next();
    take.takeLane = takeLane;
    out.push_back(K::add(take));
    auto lane0 = added;
    lane0.takeLane = 0;
    // Uses the same `ids` as the takes above, because those aren't in `state` yet and a tail could
    // otherwise be given one of their ids.
    const auto wanted = playingWith<K>(state, lane0, ids, message);
    if (wanted) diff<K>(state, added.trackId, *wanted, out);
}

// Leaves the command list empty, as TakeEdit requires whenever `error` is set.
TakeEdit refusal(std::string message) { return TakeEdit{{}, std::move(message)}; }

// The common path of the recording functions. At least one of the clips must be given; a null one
// is skipped. Both landings are examined before a lane is chosen, so that audio and MIDI of one
// pass get the same lanes.
TakeEdit record(const ProjectState& state, const AudioRegion* audio, const MidiClip* midi, std::string_view prefix) {
    if (audio && midi && !(audio->trackId == midi->trackId)) return refusal("One pass records onto one track");
    std::optional<Landing<Audio>> audioLanding;
    std::optional<Landing<Midi>> midiLanding;
    if (audio) audioLanding.emplace(state, *audio);
    if (midi) midiLanding.emplace(state, *midi);

    const EntityId& trackId = audio ? audio->trackId : midi->trackId;
    // The highest lane is taken over both kinds, since they share the lanes; empty lanes below it
    // are not reused.
    std::uint32_t highest = 0;
    for (const AudioRegion& r : state.regions) {
        if (r.trackId == trackId) highest = std::max(highest, r.takeLane);
    }
    for (const MidiClip& c : state.midiClips) {
        if (c.trackId == trackId) highest = std::max(highest, c.takeLane);
    }
    const bool displacedAny = (audioLanding && !audioLanding->displaced.empty()) ||
                              (midiLanding && !midiLanding->displaced.empty());
    const bool overlapsAny = (audioLanding && audioLanding->overlaps) || (midiLanding && midiLanding->overlaps);
    // Counted in 64 bits so that no lane number can wrap.
    const std::uint64_t displacedLane = std::uint64_t{highest} + 1;
    // On a track without takes, a pass over an existing clip copies that clip to lane 1 and goes
    // to lane 2. The next pass over it finds the material on lane 2, displaces nothing and goes to
    // lane 3.
    const std::uint64_t takeLane = std::uint64_t{highest} + (displacedAny ? 2 : 1);
    // The limit counts only when a lane will be used. With 63 as the highest lane, a pass that
    // displaces nothing gets lane 64, while one that needs two lanes would reach 65 and is
    // refused.
    if (overlapsAny && takeLane > kHighestLane) return refusal("This track already has 64 take lanes: flatten some first");

    Ids ids(state, prefix);
    TakeEdit result;
    std::string message;
    // Past the check both lanes are at most 64 whenever they are used.
    const auto lowLane = static_cast<std::uint32_t>(displacedLane);
    const auto newLane = static_cast<std::uint32_t>(takeLane);
    if (audio) placeOne<Audio>(state, *audio, *audioLanding, lowLane, newLane, ids, result.commands, message);
    // A refusal for the audio clip skips the MIDI clip, and a refusal for either one drops the
    // commands of both.
    if (midi && message.empty()) {
        placeOne<Midi>(state, *midi, *midiLanding, lowLane, newLane, ids, result.commands, message);
    }
    if (!message.empty()) return refusal(std::move(message));
    return result;
}

// Plays the part of one take that lies in [from, to) on lane 0.
template <typename K>
TakeEdit comp(const ProjectState& state, const typename K::Clip& take, std::uint64_t from, std::uint64_t to,
              std::string_view prefix) {
    if (take.takeLane == 0) return refusal("That clip is not a take");
    if (take.looped) return refusal("A looped take can't be comped");
    // The range is cut to the take. For a take [100, 200) with offset 5 and a range from 150 to
    // all ones, the piece is [150, 200) with offset 5 + 50 = 55 and length 50.
    const std::uint64_t a = std::max(from, K::start(take));
    const std::uint64_t b = std::min(to, endOf<K>(take));
    if (a >= b) return refusal("The range is outside the take");
    Ids ids(state, prefix);
    // The take stays on its lane unchanged; only this copy with its own id goes to lane 0.
    auto piece = take;
    piece.id = ids.next();
    piece.takeLane = 0;
    K::place(piece, a, K::offset(take) + (a - K::start(take)), b - a);
    std::string message;
    const auto wanted = playingWith<K>(state, piece, ids, message);
    if (!wanted) return refusal(std::move(message));
    TakeEdit result;
    diff<K>(state, take.trackId, *wanted, result.commands);
    return result;
}

// compLane compares errors with this text to tell a kind without takes from a real refusal.
constexpr const char* kNoTake = "No take there";
constexpr const char* kNotApplied = "The comp could not be applied";

// Comps every take of one kind on `lane` that overlaps [from, to), one after the
// other on a working copy so each sees the ones before it.
template <typename K>
TakeEdit compKind(const ProjectState& state, const EntityId& trackId, std::uint32_t lane, std::uint64_t from,
                  std::uint64_t to, const std::string& prefix) {
    // Ids are kept instead of clips, because each step changes the working copy and the take is
    // looked up there again.
    std::vector<EntityId> takes;
    for (const auto& c : K::all(state)) {
        if (c.trackId == trackId && c.takeLane == lane && overlaps(K::start(c), endOf<K>(c), from, to)) {
            takes.push_back(c.id);
        }
    }
    if (takes.empty()) return refusal(kNoTake);
    ProjectState working = state;
    TakeEdit result;
    for (std::size_t n = 0; n < takes.size(); ++n) {
        const auto& clips = K::all(working);
        const auto found = std::find_if(clips.begin(), clips.end(), [&](const auto& c) { return c.id == takes[n]; });
        if (found == clips.end()) continue;
        const auto take = *found;
        // A prefix per step keeps ids apart even when a later step removes a clip that an earlier
        // one added. With the prefix "x-a" the first take's piece is normally "x-a-1-1" and the
        // second's "x-a-2-1".
        TakeEdit step = comp<K>(working, take, from, to, prefix + "-" + std::to_string(n + 1));
        if (!step.error.empty()) return step;
        // The next take must be cut into the lane as this step leaves it, so the commands are
        // applied before going on.
        if (!applyCommands(working, step.commands).accepted) return refusal(kNotApplied);
        result.commands.insert(result.commands.end(), step.commands.begin(), step.commands.end());
    }
    return result;
}

} // namespace

TakeEdit recordTake(const ProjectState& state, const AudioRegion& audioClip, std::string_view prefix) {
    return record(state, &audioClip, nullptr, prefix);
}

TakeEdit recordMidiTake(const ProjectState& state, const MidiClip& midiClip, std::string_view prefix) {
    return record(state, nullptr, &midiClip, prefix);
}

TakeEdit recordTakes(const ProjectState& state, const AudioRegion& audioClip, const MidiClip& midiClip,
                     std::string_view prefix) {
    return record(state, &audioClip, &midiClip, prefix);
}

TakeEdit compLane(const ProjectState& state, const EntityId& trackId, std::uint32_t lane, std::uint64_t startFrame,
                  std::uint64_t endFrame, std::uint64_t startTick, std::uint64_t endTick, std::string_view prefix) {
    if (lane == 0) return refusal("Lane 0 is what plays, not a take");
    const std::string base(prefix);
    // The suffixes "-a" and "-n" keep the new audio and MIDI ids apart.
    const TakeEdit audio = compKind<Audio>(state, trackId, lane, startFrame, endFrame, base + "-a");
    ProjectState afterAudio = state;
    if (audio.error.empty() && !applyCommands(afterAudio, audio.commands).accepted) return refusal(kNotApplied);
    const TakeEdit midi = compKind<Midi>(afterAudio, trackId, lane, startTick, endTick, base + "-n");
    // A lane may hold takes of just one kind in the ranges, so a missing take counts as an error
    // only when both kinds lack one. Any other refusal rejects the whole edit, audio first.
    if (audio.error == kNoTake && midi.error == kNoTake) return refusal(kNoTake);
    if (!audio.error.empty() && audio.error != kNoTake) return audio;
    if (!midi.error.empty() && midi.error != kNoTake) return midi;
    TakeEdit result;
    // The audio commands go first because the MIDI part was worked out on the state that follows
    // them. A kind without takes adds nothing here.
    result.commands = audio.commands;
    result.commands.insert(result.commands.end(), midi.commands.begin(), midi.commands.end());
    return result;
}

// Having nothing to remove is a refusal, so a result without an error holds at least one command.
TakeEdit flattenTakes(const ProjectState& state, const EntityId& trackId) {
    TakeEdit result;
    for (const AudioRegion& r : state.regions) {
        if (r.trackId == trackId && r.takeLane != 0) result.commands.push_back(RemoveAudioRegion{r.id});
    }
    for (const MidiClip& c : state.midiClips) {
        if (c.trackId == trackId && c.takeLane != 0) result.commands.push_back(RemoveMidiClip{c.id});
    }
    if (result.commands.empty()) return refusal("This track has no takes");
    return result;
}

} // namespace quorl::domain
