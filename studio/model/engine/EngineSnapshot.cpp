#include <algorithm>
#include <array>
#include <iterator>
#include <cstddef>
#include <limits>
#include <memory>

#include "studio/model/engine/Engine.h"
#include "studio/model/engine/EngineFields.h"

namespace quorl::studio {

namespace {

// Positions past the signed range are held at its top (see the field tables' reading).
std::int64_t signedValue(std::uint64_t value) noexcept { return fields::fromNumber<std::int64_t>(value); }

template <typename T, typename List = SharedList<T>>
List shared(std::vector<T> items) {
    List list;
    if (!items.empty())
        list.assign(std::move(items));
    return list;
}

// What a state list keeps its elements in, and their type.
template <typename List>
using StorageOf = decltype(List::Items::notes);
template <typename List>
using ElementOf = typename StorageOf<List>::value_type;

// Puts a re-read entity at its place; a clip list keeps its id index when the id stays.
template <typename Items, typename T>
void putAt(Items& items, std::size_t at, T value) {
    if constexpr (requires { items.replace(at, std::move(value)); })
        items.replace(at, std::move(value));
    else
        items[at] = std::move(value);
}

// A list read with the contents of the previous read takes that read's storage, so the two
// states compare at once. Only lists that compare equal share, which keeps equality's answer
// as element by element (a list holding a NaN never equals its re-read and stays apart).
template <typename List>
void keepUnchanged(List& fresh, const List& previous) {
    if (!fresh.sharesStorageWith(previous) && fresh == previous)
        fresh = previous;
}

std::string readText(quorl_string_view view) { return Engine::decode(view); }

// The part of a source path that names its clip: after the last slash, without the extension
// (a name that is all extension, ".wav", keeps it). Slashes and dots never sit inside a UTF-8
// sequence, so the bytes cut here decode to the same text as the decoded path cut alike.
std::string_view clipNameIn(std::string_view path) noexcept {
    if (const std::size_t slash = path.rfind('/'); slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    if (const std::size_t dot = path.rfind('.'); dot != std::string_view::npos && dot > 0)
        path = path.substr(0, dot);
    return path;
}

// Owns the engine snapshot for one call of `snapshot()`.
struct SnapshotDeleter {
    void operator()(quorl_snapshot* snapshot) const noexcept { quorl_snapshot_destroy(snapshot); }
};

MusicalClock readClock(const quorl_snapshot* snapshot) {
    quorl_musical_clock_view view{};
    if (quorl_snapshot_musical_clock(snapshot, &view) != QUORL_STATUS_OK)
        return MusicalClock::standard();
    std::vector<TempoChange> changes;
    const std::uint64_t count = quorl_snapshot_tempo_change_count(snapshot);
    for (std::uint64_t index = 0; index < count; ++index) {
        quorl_tempo_change change{};
        if (quorl_snapshot_tempo_change_at(snapshot, index, &change) != QUORL_STATUS_OK)
            continue;
        changes.push_back(fields::readEntity<TempoChange>(change));
    }
    const auto values = fields::readEntity<fields::ClockValues>(view);
    return MusicalClock(values.tempo, values.numerator, values.denominator, std::move(changes));
}

Track readTrack(const quorl_track_view& view) {
    Track track;
    fields::read(view, track);
    if (std::string processor = readText(view.source_processor_id); !processor.empty())
        track.source = InstrumentOutput{std::move(processor), static_cast<int>(view.source_pair)};
    if (std::string frozen = readText(view.frozen_source); !frozen.empty())
        track.frozenSource = std::move(frozen);
    switch (view.input & 0xFF) {
    case 1: track.input.audio = AudioInput::interface; break;
    case 2: track.input.audio = AudioInput::routed; break;
    default: track.input.audio = AudioInput::none; break;
    }
    track.input.notes = (view.input >> 8) == 1;
    return track;
}

Macro readMacro(const quorl_snapshot* snapshot, std::uint64_t index, const quorl_macro_view& view) {
    Macro macro;
    fields::read(view, macro);
    for (std::uint64_t target = 0; target < view.target_count; ++target) {
        quorl_macro_target_view record{};
        if (quorl_snapshot_macro_target_at(snapshot, index, target, &record) != QUORL_STATUS_OK)
            continue;
        fields::read(record, macro.targets.emplace_back());
    }
    return macro;
}

SongMetadata readMetadata(const quorl_snapshot* snapshot) {
    SongMetadata metadata;
    const std::uint64_t count = quorl_snapshot_metadata_count(snapshot);
    for (std::uint64_t index = 0; index < count; ++index) {
        quorl_metadata_entry_view entry{};
        if (quorl_snapshot_metadata_at(snapshot, index, &entry) != QUORL_STATUS_OK)
            continue;
        std::vector<std::string> values;
        for (std::uint64_t value = 0; value < entry.value_count; ++value) {
            quorl_string_view view{};
            if (quorl_snapshot_metadata_value_at(snapshot, index, value, &view) == QUORL_STATUS_OK)
                values.push_back(readText(view));
        }
        metadata.fields[readText(entry.key)] = std::move(values);
    }
    const std::uint64_t pictures = quorl_snapshot_metadata_picture_count(snapshot);
    for (std::uint64_t index = 0; index < pictures; ++index) {
        quorl_metadata_picture_view view{};
        if (quorl_snapshot_metadata_picture_at(snapshot, index, &view) != QUORL_STATUS_OK)
            continue;
        fields::read(view, metadata.pictures.emplace_back());
    }
    return metadata;
}

AudioClip readRegion(quorl_project* project, std::uint64_t index, const quorl_region_view& view) {
    AudioClip clip;
    fields::read(view, clip);
    clip.sourceFrames = signedValue(view.source_frames);
    // Only the name is decoded: the whole path, long and the same for many clips, is not copied.
    if (view.source_path.data != nullptr)
        clip.name = Engine::decodeUTF8(
            clipNameIn(std::string_view(view.source_path.data, static_cast<std::size_t>(view.source_path.length))));
    // The fields past the take lane came later: a shorter record leaves them at rest.
    if (view.size < sizeof(quorl_region_view))
        return clip;
    for (std::uint64_t marker = 0; marker < view.warp_count; ++marker) {
        quorl_warp_marker record{};
        if (quorl_project_timeline_region_warp_at(project, index, marker, &record) != QUORL_STATUS_OK)
            continue;
        fields::read(record, clip.warp.emplace_back());
    }
    fields::readLater(view, clip);
    for (std::uint64_t edit = 0; edit < view.pitch_edit_count; ++edit) {
        quorl_pitch_edit record{};
        if (quorl_project_timeline_region_pitch_edit_at(project, index, edit, &record) != QUORL_STATUS_OK)
            continue;
        fields::read(record, clip.pitchEdits.emplace_back());
    }
    return clip;
}

std::map<int, std::vector<ControllerPoint>> readControllers(const quorl_snapshot* snapshot, std::uint64_t source) {
    std::map<int, std::vector<ControllerPoint>> controllers;
    const std::uint64_t lanes = quorl_snapshot_midi_controller_count(snapshot, source);
    for (std::uint64_t lane = 0; lane < lanes; ++lane) {
        std::uint64_t total = 0;
        std::uint16_t controller = 0;
        if (quorl_snapshot_midi_controller_at(snapshot, source, lane, &controller, nullptr, 0, &total) !=
            QUORL_STATUS_OK)
            continue;
        std::vector<quorl_controller_point> buffer(static_cast<std::size_t>(total));
        std::uint64_t copied = 0;
        if (quorl_snapshot_midi_controller_at(snapshot, source, lane, &controller, buffer.data(), total, &copied) !=
            QUORL_STATUS_OK)
            continue;
        std::vector<ControllerPoint> points;
        points.reserve(buffer.size());
        for (const auto& point : buffer)
            fields::read(point, points.emplace_back());
        controllers[controller] = std::move(points); // a later lane with the same number wins
    }
    return controllers;
}

MidiClip readMidiClip(const quorl_midi_clip_view& view) {
    MidiClip clip;
    fields::read(view, clip);
    // Records of 95 bytes or fewer predate the take lane.
    if (view.size <= 95)
        clip.take = 0;
    return clip;
}

AutomationLane readLane(const quorl_snapshot* snapshot, std::uint64_t index, const quorl_automation_lane_view& view) {
    AutomationLane lane;
    fields::read(view, lane);
    lane.parameter = Engine::automationParameter(view);
    for (std::uint64_t point = 0; point < view.point_count; ++point) {
        quorl_automation_point record{};
        if (quorl_snapshot_automation_point_at(snapshot, index, point, &record) != QUORL_STATUS_OK)
            continue;
        fields::read(record, lane.points.emplace_back());
    }
    return lane;
}

constexpr std::uint32_t pluginKind = 2;
constexpr std::uint32_t samplerKind = 3;

std::optional<Processor> readProcessor(const quorl_snapshot* snapshot, std::uint64_t index,
                                       const quorl_processor_view& view) {
    Processor processor;
    fields::read(view, processor);
    if (view.kind == pluginKind) {
        processor.plugin = readText(view.plugin);
        processor.pluginState = readText(view.state);
        for (std::uint64_t source = 0; source < view.sidechain_count; ++source) {
            quorl_string_view track{};
            if (quorl_snapshot_processor_sidechain_at(snapshot, index, source, &track) != QUORL_STATUS_OK)
                continue;
            processor.sidechains.push_back(
                {readText(track), static_cast<int>(quorl_snapshot_processor_sidechain_input_at(snapshot, index, source))});
        }
    } else if (view.kind == samplerKind) {
        std::string patch = readText(view.state);
        if (Engine::isKit(patch)) processor.name = "Quorl Drums";
        processor.samplerPatch = std::move(patch);
    } else {
        quorl_parameter_view parameter{};
        if (quorl_snapshot_parameter_at(snapshot, index, 0, &parameter) != QUORL_STATUS_OK)
            return std::nullopt;
        processor.parameterID = readText(parameter.id);
        processor.value = parameter.value;
    }
    return processor;
}

// Where the entity at one index of an engine list sits in the studio's lists: which of the
// (at most two) lists it was read into, -1 for none, and its position there.
struct Place {
    std::int32_t list = -1;
    std::uint32_t at = 0;
};

// The places of one engine list, shared by the reads that keep them: a read that changes
// entities in place keeps the places of the read it started from.
using Places = std::shared_ptr<const std::vector<Place>>;

const std::vector<Place>& placesOf(const Places& places) {
    static const std::vector<Place> none;
    return places ? *places : none;
}

// One read entity and the list it goes into (0, or 1 for takes), or none for an entity the
// studio leaves out.
template <typename T>
using Read = std::optional<std::pair<int, T>>;

// What the engine says of one list of a snapshot against the reads kept: a read holding the
// same version, or a read holding the version it changed from with the changed positions.
template <typename Generation>
struct ListChange {
    std::uint64_t version = 0;
    std::uint64_t count = 0;
    const Generation* same = nullptr;
    const Generation* base = nullptr;
    std::vector<std::uint64_t> positions;
};

// Engine lists in the order the reads keep their versions.
constexpr std::uint32_t versionedLists[] = {QUORL_SNAPSHOT_LIST_TRACKS,       QUORL_SNAPSHOT_LIST_SOURCES,
                                            QUORL_SNAPSHOT_LIST_REGIONS,      QUORL_SNAPSHOT_LIST_MIDI_SOURCES,
                                            QUORL_SNAPSHOT_LIST_MIDI_CLIPS,   QUORL_SNAPSHOT_LIST_PROCESSORS,
                                            QUORL_SNAPSHOT_LIST_AUTOMATION};
constexpr std::size_t versionedListCount = std::size(versionedLists);

} // namespace

struct Engine::ReadGeneration {
    // Per entry of versionedLists; 0 when not known.
    std::array<std::uint64_t, versionedListCount> versions{};
    ProjectState state;
    // Per engine list (as versionedLists), where each index was read into.
    std::array<Places, versionedListCount> places;
    // Per MIDI source of `state`, in its order, the version of the notes read for it.
    std::shared_ptr<const std::vector<std::uint64_t>> noteVersions;
};

namespace {

template <typename Generation>
ListChange<Generation> listChange(const quorl_snapshot* snapshot, std::size_t list,
                                  const std::vector<std::shared_ptr<const Generation>>& generations) {
    ListChange<Generation> change;
    quorl_list_version version{};
    if (quorl_snapshot_list_version(snapshot, versionedLists[list], &version) != QUORL_STATUS_OK ||
        version.version == 0)
        return change;
    change.version = version.version;
    change.count = version.count;
    for (auto kept = generations.rbegin(); kept != generations.rend(); ++kept) {
        if ((*kept)->versions[list] == version.version) {
            change.same = kept->get();
            return change;
        }
    }
    if (version.changed_since == 0) return change;
    for (auto kept = generations.rbegin(); kept != generations.rend() && change.base == nullptr; ++kept)
        if ((*kept)->versions[list] == version.changed_since) change.base = kept->get();
    if (change.base == nullptr) return change;
    change.positions.resize(static_cast<std::size_t>(version.changed_count));
    std::uint64_t total = 0;
    if (quorl_snapshot_list_changed_at(snapshot, versionedLists[list], change.positions.data(),
                                       change.positions.size(), &total) != QUORL_STATUS_OK ||
        total != change.positions.size())
        change.base = nullptr;
    return change;
}

// Every entity of an engine list of `count`, read into `lists` by where `read` puts them.
// Each entity goes straight into its list's own storage: a song's clips are moved once, not
// gathered in a vector first and moved again into the chunks.
template <typename List, std::size_t N, typename ReadAt>
void readWhole(std::uint64_t count, std::array<List*, N> lists, Places& placesRead, ReadAt&& read) {
    using T = ElementOf<List>;
    std::array<StorageOf<List>, N> items;
    // The first list holds nearly every entity (takes are few).
    items[0].reserve(static_cast<std::size_t>(count));
    std::vector<Place> places(static_cast<std::size_t>(count), Place{});
    for (std::uint64_t index = 0; index < count; ++index) {
        Read<T> entity = read(index);
        if (!entity) continue;
        auto& into = items[static_cast<std::size_t>(entity->first)];
        places[static_cast<std::size_t>(index)] = Place{entity->first, static_cast<std::uint32_t>(into.size())};
        into.push_back(std::move(entity->second));
    }
    for (std::size_t list = 0; list < N; ++list) {
        *lists[list] = List{};
        if (!items[list].empty()) lists[list]->assign(std::move(items[list]));
    }
    placesRead = std::make_shared<const std::vector<Place>>(std::move(places));
}

// The lists of `base` with the entities at `positions` read again; false, with `lists`
// unspecified, when an entity moved to another list or in or out of the studio's lists,
// which only a whole read places.
template <typename List, std::size_t N, typename ReadAt>
bool readChanged(const std::vector<std::uint64_t>& positions, const std::vector<Place>& places,
                 std::array<List*, N> lists, std::array<const List*, N> base, ReadAt&& read) {
    std::array<decltype(List::Items::notes)*, N> edited{};
    for (const std::uint64_t index : positions) {
        if (index >= places.size()) return false;
        const Place place = places[static_cast<std::size_t>(index)];
        Read<ElementOf<List>> entity = read(index);
        if (place.list < 0 || !entity || entity->first != place.list) return false;
        const auto list = static_cast<std::size_t>(place.list);
        if (edited[list] == nullptr) {
            *lists[list] = *base[list];
            edited[list] = &lists[list]->edit().notes;
        }
        if (place.at >= edited[list]->size()) return false;
        putAt(*edited[list], place.at, std::move(entity->second));
    }
    for (std::size_t list = 0; list < N; ++list)
        if (edited[list] == nullptr) *lists[list] = *base[list];
    return true;
}


// Reads one versioned engine list: taken whole from a kept read of its version, read at
// its changed places over a kept read of the version it changed from, or read whole
// (`countAll` entities). True for a whole read, which the caller compares with the last read.
template <typename Generation, typename List, std::size_t N, typename CountAll, typename ReadAt>
bool readList(const quorl_snapshot* snapshot, std::size_t list,
              const std::vector<std::shared_ptr<const Generation>>& generations,
              std::array<List*, N> lists, std::array<List ProjectState::*, N> members,
              Generation& next, CountAll&& countAll, ReadAt&& read) {
    const auto change = listChange(snapshot, list, generations);
    next.versions[list] = change.version;
    if (change.same != nullptr) {
        for (std::size_t i = 0; i < N; ++i) *lists[i] = change.same->state.*members[i];
        next.places[list] = change.same->places[list];
        return false;
    }
    if (change.base != nullptr && placesOf(change.base->places[list]).size() == change.count &&
        change.count == countAll()) {
        std::array<const List*, N> base{};
        for (std::size_t i = 0; i < N; ++i) base[i] = &(change.base->state.*members[i]);
        if (readChanged(change.positions, placesOf(change.base->places[list]), lists, base, read)) {
            next.places[list] = change.base->places[list];
            return false;
        }
    }
    readWhole(countAll(), lists, next.places[list], read);
    return true;
}

} // namespace


ProjectState Engine::snapshot() {
    ProjectState state;
    quorl_snapshot* raw = nullptr;
    quorl_result result{};
    const quorl_status status = quorl_project_snapshot_create(handle(), &raw, &result);
    std::unique_ptr<quorl_snapshot, SnapshotDeleter> owned(raw);
    if (status != QUORL_STATUS_OK || !owned)
        return state;
    const quorl_snapshot* snapshot = owned.get();

    state.revision = quorl_snapshot_revision(snapshot);
    state.masterGainDB = quorl_snapshot_master_gain(snapshot);
    state.clock = readClock(snapshot);

    auto next = std::make_shared<ReadGeneration>();
    readEntityLists(snapshot, state, *next);
    {
        std::vector<Send> sends;
        const std::uint64_t count = quorl_snapshot_send_count(snapshot);
        for (std::uint64_t index = 0; index < count; ++index) {
            quorl_send_view view{};
            if (quorl_snapshot_send_at(snapshot, index, &view) == QUORL_STATUS_OK)
                sends.push_back(fields::readEntity<Send>(view));
        }
        state.sends = shared(std::move(sends));
    }
    state.metadata = readMetadata(snapshot);
    {
        std::vector<Macro> macros;
        const std::uint64_t count = quorl_snapshot_macro_count(snapshot);
        for (std::uint64_t index = 0; index < count; ++index) {
            quorl_macro_view view{};
            if (quorl_snapshot_macro_at(snapshot, index, &view) == QUORL_STATUS_OK)
                macros.push_back(readMacro(snapshot, index, view));
        }
        state.macros = shared(std::move(macros));
    }
    if (lastRead_) {
        keepUnchanged(state.sends, lastRead_->sends);
        keepUnchanged(state.macros, lastRead_->macros);
        *lastRead_ = state;
    } else {
        lastRead_ = std::make_unique<ProjectState>(state);
    }
    next->state = state;
    constexpr std::size_t kept = 4;
    if (generations_.size() == kept) generations_.erase(generations_.begin());
    generations_.push_back(std::move(next));
    return state;
}

void Engine::readEntityLists(const quorl_snapshot* snapshot, ProjectState& state, ReadGeneration& next) {
    using P = ProjectState;
    // Whole reads compare with the last read and take its storage when equal.
    auto keep = [this](bool whole, auto& list, const auto& previous) {
        if (whole && lastRead_) keepUnchanged(list, (*lastRead_).*previous);
    };
    bool whole = readList<ReadGeneration, TrackList, 1>(
        snapshot, 0, generations_, {&state.tracks}, {&P::tracks}, next,
        [&] { return quorl_snapshot_track_count(snapshot); },
        [&](std::uint64_t index) -> Read<Track> {
            quorl_track_view view{};
            if (quorl_snapshot_track_at(snapshot, index, &view) != QUORL_STATUS_OK) return std::nullopt;
            ++entityReads_.tracks;
            return std::pair{0, readTrack(view)};
        });
    keep(whole, state.tracks, &P::tracks);
    whole = readList<ReadGeneration, SharedList<AudioSource>, 1>(
        snapshot, 1, generations_, {&state.sources}, {&P::sources}, next,
        [&] { return quorl_snapshot_source_count(snapshot); },
        [&](std::uint64_t index) -> Read<AudioSource> {
            quorl_source_view view{};
            if (quorl_snapshot_source_at(snapshot, index, &view) != QUORL_STATUS_OK) return std::nullopt;
            ++entityReads_.sources;
            return std::pair{0, fields::readEntity<AudioSource>(view)};
        });
    keep(whole, state.sources, &P::sources);
    // The clip rows come from the handle; on the main thread they describe the same revision
    // as the snapshot, in the order of its clip list.
    whole = readList<ReadGeneration, ClipList<AudioClip>, 2>(
        snapshot, 2, generations_, {&state.audioClips, &state.takes}, {&P::audioClips, &P::takes}, next,
        [&] { return quorl_project_timeline_region_count(handle()); },
        [&](std::uint64_t index) -> Read<AudioClip> {
            quorl_region_view view{};
            if (quorl_project_timeline_region_at(handle(), index, &view) != QUORL_STATUS_OK) return std::nullopt;
            ++entityReads_.clips;
            AudioClip clip = readRegion(handle(), index, view);
            const int list = clip.take == 0 ? 0 : 1;
            return std::pair{list, std::move(clip)};
        });
    keep(whole, state.audioClips, &P::audioClips);
    keep(whole, state.takes, &P::takes);
    readMidiSources(snapshot, state, next);
    whole = readList<ReadGeneration, ClipList<MidiClip>, 2>(
        snapshot, 4, generations_, {&state.midiClips, &state.midiTakes}, {&P::midiClips, &P::midiTakes}, next,
        [&] { return quorl_snapshot_midi_clip_count(snapshot); },
        [&](std::uint64_t index) -> Read<MidiClip> {
            quorl_midi_clip_view view{};
            if (quorl_snapshot_midi_clip_at(snapshot, index, &view) != QUORL_STATUS_OK) return std::nullopt;
            ++entityReads_.midiClips;
            MidiClip clip = readMidiClip(view);
            const int list = clip.take == 0 ? 0 : 1;
            return std::pair{list, std::move(clip)};
        });
    keep(whole, state.midiClips, &P::midiClips);
    keep(whole, state.midiTakes, &P::midiTakes);
    whole = readList<ReadGeneration, SharedList<Processor>, 1>(
        snapshot, 5, generations_, {&state.processors}, {&P::processors}, next,
        [&] { return quorl_snapshot_processor_count(snapshot); },
        [&](std::uint64_t index) -> Read<Processor> {
            quorl_processor_view view{};
            if (quorl_snapshot_processor_at(snapshot, index, &view) != QUORL_STATUS_OK) return std::nullopt;
            ++entityReads_.processors;
            auto processor = readProcessor(snapshot, index, view);
            if (!processor) return std::nullopt;
            return std::pair{0, std::move(*processor)};
        });
    keep(whole, state.processors, &P::processors);
    whole = readList<ReadGeneration, SharedList<AutomationLane>, 1>(
        snapshot, 6, generations_, {&state.automation}, {&P::automation}, next,
        [&] { return quorl_snapshot_automation_count(snapshot); },
        [&](std::uint64_t index) -> Read<AutomationLane> {
            quorl_automation_lane_view view{};
            if (quorl_snapshot_automation_at(snapshot, index, &view) != QUORL_STATUS_OK) return std::nullopt;
            ++entityReads_.lanes;
            return std::pair{0, readLane(snapshot, index, view)};
        });
    keep(whole, state.automation, &P::automation);
}


// The MIDI sources, kept sorted by id. A source whose notes keep their version keeps the
// notes read before (the notes cache), whichever way its list is read.
void Engine::readMidiSources(const quorl_snapshot* snapshot, ProjectState& state, ReadGeneration& next) {
    constexpr std::size_t list = 3;
    using Entry = std::pair<std::string, MidiSource>;
    const auto change = listChange(snapshot, list, generations_);
    next.versions[list] = change.version;
    if (change.same != nullptr) {
        state.midiSources = change.same->state.midiSources;
        next.places[list] = change.same->places[list];
        next.noteVersions = change.same->noteVersions;
        return;
    }
    // Per engine index read, the version of the notes it holds.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> readVersions;
    // A reader of the sources that asks `earlier` for the notes read before for a source.
    auto reader = [&](auto earlier) {
        return [&, earlier](std::uint64_t index) -> Read<Entry> {
            quorl_midi_source_view view{};
            if (quorl_snapshot_midi_source_at(snapshot, index, &view) != QUORL_STATUS_OK) return std::nullopt;
            ++entityReads_.midiSources;
            MidiSource source;
            fields::read(view, source);
            const std::uint64_t version = quorl_snapshot_midi_notes_version(snapshot, index);
            const std::optional<CachedNotes> cached = earlier(index, source.id);
            if (cached && cached->version == version && cached->notes.notes().size() == view.note_count) {
                source.notes = cached->notes;
            } else if (auto spliced = cached ? splicedNotes(snapshot, index, *cached, view.note_count) : std::nullopt) {
                source.notes = std::move(*spliced);
            } else if (cached) {
                // Changed notes: those still as they were are kept, and when all are, their storage.
                std::uint64_t made = 0;
                const auto& held = cached->notes.notes();
                std::vector<MidiNote> read =
                    notes(snapshot, index, 0, view.note_count, HeldNotes{&held, 0, held.size()}, &made);
                notesMade_ += made;
                if (made == 0 && read.size() == cached->notes.notes().size())
                    source.notes = cached->notes;
                else
                    source.notes = shared<MidiNote, NoteList>(std::move(read));
            } else {
                std::vector<MidiNote> read = notes(snapshot, index, 0, view.note_count);
                notesMade_ += read.size();
                source.notes = shared<MidiNote, NoteList>(std::move(read));
            }
            readVersions.emplace_back(index, version);
            source.controllers = readControllers(snapshot, index);
            std::string key = source.id;
            return std::pair{0, Entry{std::move(key), std::move(source)}};
        };
    };
    if (change.base != nullptr && placesOf(change.base->places[list]).size() == change.count) {
        const ReadGeneration& base = *change.base;
        const std::vector<Place>& places = placesOf(base.places[list]);
        const auto& entries = base.state.midiSources.notes();
        const std::size_t known = base.noteVersions ? base.noteVersions->size() : 0;
        // The base holds each source at its place, with its notes' version beside it.
        auto fromBase = [&places, &entries, &base, known](std::uint64_t index,
                                                          const std::string& id) -> std::optional<CachedNotes> {
            if (index >= places.size() || places[index].list != 0) return std::nullopt;
            const std::uint32_t at = places[index].at;
            if (at >= entries.size() || at >= known || entries[at].first != id) return std::nullopt;
            return CachedNotes{(*base.noteVersions)[at], entries[at].second.notes};
        };
        std::array<const MidiSourceList*, 1> lists{&base.state.midiSources};
        if (readChanged<MidiSourceList, 1>(change.positions, places, {&state.midiSources}, lists,
                                              reader(fromBase))) {
            auto versions = std::make_shared<std::vector<std::uint64_t>>(
                base.noteVersions ? *base.noteVersions : std::vector<std::uint64_t>());
            versions->resize(state.midiSources.notes().size());
            for (const auto& [index, version] : readVersions) (*versions)[places[index].at] = version;
            next.places[list] = base.places[list];
            next.noteVersions = std::move(versions);
            return;
        }
    }
    readVersions.clear();
    const std::map<std::string, CachedNotes> cache = builtNotes();
    auto fromCache = [&cache](std::uint64_t, const std::string& id) -> std::optional<CachedNotes> {
        const auto found = cache.find(id);
        if (found == cache.end()) return std::nullopt;
        return found->second;
    };
    auto read = reader(fromCache);
    const std::uint64_t count = quorl_snapshot_midi_source_count(snapshot);
    std::vector<std::pair<std::uint64_t, Entry>> sources;
    for (std::uint64_t index = 0; index < count; ++index)
        if (auto entry = read(index)) sources.emplace_back(index, std::move(entry->second));
    // The state keeps its sources sorted by id; engine ids are unique.
    std::stable_sort(sources.begin(), sources.end(),
                     [](const auto& a, const auto& b) { return a.second.first < b.second.first; });
    std::vector<std::uint64_t> versionAt(static_cast<std::size_t>(count), 0);
    for (const auto& [index, version] : readVersions) versionAt[static_cast<std::size_t>(index)] = version;
    std::vector<Place> places(static_cast<std::size_t>(count), Place{});
    auto versions = std::make_shared<std::vector<std::uint64_t>>();
    versions->reserve(sources.size());
    std::vector<Entry> sorted;
    sorted.reserve(sources.size());
    for (auto& [index, entry] : sources) {
        places[static_cast<std::size_t>(index)] = Place{0, static_cast<std::uint32_t>(sorted.size())};
        versions->push_back(versionAt[static_cast<std::size_t>(index)]);
        sorted.push_back(std::move(entry));
    }
    state.midiSources = shared<Entry, MidiSourceList>(std::move(sorted));
    if (lastRead_) keepUnchanged(state.midiSources, lastRead_->midiSources);
    next.places[list] = std::make_shared<const std::vector<Place>>(std::move(places));
    next.noteVersions = std::move(versions);
}

std::map<std::string, Engine::CachedNotes> Engine::builtNotes() const {
    std::map<std::string, CachedNotes> built;
    if (generations_.empty()) return built;
    const ReadGeneration& last = *generations_.back();
    const auto& sources = last.state.midiSources.notes();
    const std::size_t known = last.noteVersions ? last.noteVersions->size() : 0;
    for (std::size_t at = 0; at < sources.size() && at < known; ++at)
        built.emplace(sources[at].first, CachedNotes{(*last.noteVersions)[at], sources[at].second.notes});
    return built;
}

std::vector<MidiNote> Engine::notes(const quorl_snapshot* snapshot, std::uint64_t source, std::uint64_t first,
                                    std::uint64_t count, HeldNotes earlier, std::uint64_t* made) {
    std::vector<MidiNote> out;
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, 1u << 20)));
    const std::size_t known = earlier.size();
    std::size_t next = 0; // the first earlier note not yet taken or passed over
    // The records are read a run at a time, each run in one call.
    constexpr std::uint64_t kRun = 128;
    std::array<quorl_midi_note_view, kRun> views;
    for (std::uint64_t done = 0; done < count;) {
        std::uint64_t copied = 0;
        if (quorl_snapshot_midi_notes_at(snapshot, source, first + done, views.data(),
                                         std::min(kRun, count - done), &copied) != QUORL_STATUS_OK ||
            copied == 0)
            break;
        notesRead_ += copied;
        for (std::uint64_t k = 0; k < copied; ++k) {
            const quorl_midi_note_view& view = views[static_cast<std::size_t>(k)];
            const std::uint64_t index = first + done + k;
            // Records of older engines carry no bend.
            const bool bends = view.size >= sizeof(quorl_midi_note_view);
            const auto same = [&](const MidiNote& kept) {
                if (!fields::holds(view, kept)) return false;
                if (!bends) return kept.bend.empty();
                if (kept.bend.size() != view.bend_count) return false;
                for (std::uint64_t point = 0; point < view.bend_count; ++point) {
                    quorl_pitch_point record{};
                    if (quorl_snapshot_midi_note_bend_at(snapshot, source, index, point, &record) !=
                            QUORL_STATUS_OK ||
                        !fields::holds(record, kept.bend[static_cast<std::size_t>(point)]))
                        return false;
                }
                return true;
            };
            // The note where it was, or just past one removed before it.
            bool taken = false;
            for (std::size_t at = next; at < known && at <= next + 1 && !taken; ++at) {
                if (!same(earlier[at])) continue;
                out.push_back(earlier[at]);
                next = at + 1;
                taken = true;
            }
            if (taken) continue;
            if (made != nullptr) ++*made;
            MidiNote& note = out.emplace_back();
            fields::read(view, note);
            if (bends) {
                for (std::uint64_t point = 0; point < view.bend_count; ++point) {
                    quorl_pitch_point record{};
                    if (quorl_snapshot_midi_note_bend_at(snapshot, source, index, point, &record) !=
                        QUORL_STATUS_OK)
                        continue;
                    fields::read(record, note.bend.emplace_back());
                }
            }
        }
        done += copied;
    }
    return out;
}

std::optional<NoteList> Engine::splicedNotes(const quorl_snapshot* snapshot, std::uint64_t source,
                                                         const CachedNotes& cached, std::uint64_t count) {
    std::uint64_t first = 0, removed = 0, inserted = 0;
    if (quorl_snapshot_midi_notes_splice(snapshot, source, cached.version, &first, &removed, &inserted) !=
        QUORL_STATUS_OK)
        return std::nullopt;
    const auto& kept = cached.notes.notes();
    if (first > kept.size() || removed > kept.size() - first || inserted > count ||
        kept.size() - removed != count - inserted)
        return std::nullopt;
    const auto at = static_cast<std::size_t>(first);
    const auto gone = static_cast<std::size_t>(removed);
    std::uint64_t made = 0;
    std::vector<MidiNote> inside = notes(snapshot, source, first, inserted, HeldNotes{&kept, at, gone}, &made);
    if (inside.size() != inserted) return std::nullopt;
    notesMade_ += made;
    // Every note inside read as one held there: the list is the one held.
    if (made == 0 && removed == inserted) return cached.notes;
    // The notes outside the splice stay in the chunks the held list shares; notes added at
    // the end copy none of them.
    NoteList list = cached.notes;
    auto& items = list.edit().notes;
    if (gone == inside.size()) {
        for (std::size_t i = 0; i < gone; ++i) items.replace(at + i, std::move(inside[i]));
    } else if (gone == 0 && at == items.size()) {
        for (MidiNote& note : inside) items.push_back(std::move(note));
    } else {
        const auto place = items.begin() + static_cast<std::ptrdiff_t>(at);
        items.erase(place, place + static_cast<std::ptrdiff_t>(gone));
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(inside.begin()),
                     std::make_move_iterator(inside.end()));
    }
    return list;
}

AutomationParameter Engine::automationParameter(const quorl_automation_lane_view& lane) {
    switch (lane.kind) {
    case 2: return AutomationParameter::pan();
    case 3: return AutomationParameter::device(decode(lane.processor_id), decode(lane.key));
    case 4: return AutomationParameter::send(decode(lane.send_id));
    case 5: return AutomationParameter::master();
    case 6: return AutomationParameter::macro(decode(lane.macro_id));
    default: return AutomationParameter::gain();
    }
}

bool Engine::isKit(std::string_view patch) {
    static constexpr std::string_view token = "kit=1";
    auto separator = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == ';'; };
    for (std::size_t at = patch.find(token); at != std::string_view::npos; at = patch.find(token, at + token.size())) {
        const bool startsToken = at == 0 || separator(patch[at - 1]);
        const std::size_t after = at + token.size();
        const bool endsToken = after == patch.size() || separator(patch[after]);
        if (startsToken && endsToken)
            return true;
    }
    return false;
}

std::string Engine::clipName(std::string_view sourcePath) {
    // As a path's file stem, without making a path per clip.
    return std::string(clipNameIn(sourcePath));
}

} // namespace quorl::studio
