// The studio model on a 64-track project grown to 1000 clips, 20k notes and 256 automation
// lanes of 100 points: state equality, the musical clock, track rows, lane changes and
// waveform columns from warm pyramids. State equality is measured twice: against a copy with
// every list in storage of its own (the worst case), and between two snapshots the engine
// bridge reads of the 64-track reference project grown to that size (what the session meets).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "bench/ReferenceProject.h"
#include "bench/ScratchFolderMain.h"
#include "core/adapters/ProjectFile.h"
#include "studio/model/engine/Engine.h"
#include "studio/model/values/MusicalClock.h"
#include "studio/model/project/ProjectState.h"
#include "studio/model/project/TrackSlice.h"
#include "studio/model/project/Waveform.h"

namespace {

using namespace quorl::studio;

// Sizes are fixed by index arithmetic so that ids line up: tracks 0 to 55 play and 56 to 63 are
// buses, clips name tracks by number, and 500 MIDI sources of 40 notes make the 20,000 notes.
// Changing one count means checking the modulo that refers to it.
ProjectState bigProject() {
    ProjectState s;
    auto& tracks = s.tracks.edit().notes;
    for (int t = 0; t < 64; ++t) {
        Track track;
        track.id = "track-" + std::to_string(t);
        track.name = "Track " + std::to_string(t);
        track.kind = t >= 56 ? TrackKind::bus : TrackKind::track;
        // Spreads the 56 playing tracks evenly over the eight buses, seven to each: track 10 goes
        // to 56 + 10 % 8, which is track-58. Buses keep the default output.
        if (t < 56) track.output = "track-" + std::to_string(56 + t % 8);
        tracks.push_back(track);
    }
    auto& audio = s.audioClips.edit().notes;
    auto& midi = s.midiClips.edit().notes;
    for (int c = 0; c < 1000; ++c) {
        // Modulo 56 keeps clips off the buses. As 56 is even, c and c % 56 have the same parity,
        // so even tracks hold audio clips and odd ones hold MIDI clips.
        const std::string track = "track-" + std::to_string(c % 56);
        if (c % 2 == 0) {
            AudioClip clip;
            clip.id = "clip-" + std::to_string(c);
            clip.trackID = track;
            clip.sourceID = "audio-asset-" + std::to_string(c % 32);
            clip.start = c * 48000;
            clip.length = 96000;
            audio.push_back(clip);
        } else {
            MidiClip clip;
            clip.id = "clip-" + std::to_string(c);
            clip.trackID = track;
            clip.sourceID = "midi-source-" + std::to_string(c);
            clip.startTicks = c * 960;
            clip.lengthTicks = 3840;
            midi.push_back(clip);
            MidiSource source;
            source.id = clip.sourceID;
            source.lengthTicks = 3840;
            // Notes step by 96 ticks and last 90, so the final one ends at 39 * 96 + 90 = 3834,
            // still inside the source's 3840 ticks.
            for (int n = 0; n < 40; ++n)
                source.notes.edit().notes.push_back(
                    {"note-" + std::to_string(c) + "-" + std::to_string(n), 36 + n, 100, n * 96, 90, {}, false});
            s.putMidiSource(source);
        }
    }
    auto& lanes = s.automation.edit().notes;
    // Four lanes for each of the 64 tracks, buses included: lanes 5, 69, 133 and 197 all sit on
    // track-5. The plugin id differs per lane, so no two lanes drive the same parameter.
    for (int l = 0; l < 256; ++l) {
        AutomationLane lane{"lane-" + std::to_string(l), "track-" + std::to_string(l % 64),
                            AutomationParameter::device("plugin-" + std::to_string(l), "p"), {}};
        for (int p = 0; p < 100; ++p) lane.points.push_back({p * 480, p / 100.0, 0.0});
        lanes.push_back(lane);
    }
    return s;
}

// Built once, on the first call, then shared by the benchmarks. Callers ask for it before their
// timed loop, so the building is not measured, and they must copy it to change anything.
const ProjectState& project() {
    static const ProjectState s = bigProject();
    return s;
}

// A state as the bridge reads it again: every list in storage of its own, except the notes
// of each MIDI source, which the bridge reuses while the engine reports the same version.
ProjectState deepCopy(const ProjectState& s) {
    ProjectState d = s;
    // The returned references are dropped on purpose: edit() is called just to detach each list,
    // so that equality has to compare contents. These are the five lists bigProject fills; another
    // list filled there would need its own call here.
    d.tracks.edit();
    d.audioClips.edit();
    d.midiClips.edit();
    d.automation.edit();
    d.midiSources.edit();
    return d;
}

// Edits at both levels, the source list and then that source's notes, leaving the state passed in
// as it was. It needs at least one source, with 21 notes or more in the middle one; on bigProject
// the pitch goes from 36 + 20 = 56 to 57.
ProjectState withOneNoteChanged(const ProjectState& s) {
    ProjectState d = s;
    auto& sources = d.midiSources.edit().notes;
    sources[sources.size() / 2].second.notes.edit().notes[20].pitch += 1;
    return d;
}

void StateEqualityUnchanged(benchmark::State& st) {
    const ProjectState a = project();
    const ProjectState b = deepCopy(a);
    for (auto _ : st) benchmark::DoNotOptimize(a == b);
}
BENCHMARK(StateEqualityUnchanged)->Unit(benchmark::kMicrosecond);

// Here the deep copy is the unchanged side, so the lists still equal on both sides have separate
// storage as well, and the one differing pitch lies in the middle of the source list.
void StateEqualityOneNoteChanged(benchmark::State& st) {
    const ProjectState a = deepCopy(project());
    const ProjectState b = withOneNoteChanged(project());
    for (auto _ : st) benchmark::DoNotOptimize(a == b);
}
BENCHMARK(StateEqualityOneNoteChanged)->Unit(benchmark::kMicrosecond);

// The engine's reference project grown to the sizes above: 424 more audio clips (1000 clips
// with the 512 audio and 64 MIDI clips it has), its MIDI sources topped up to 20000 notes, its
// 128 lanes to 100 points each, and 128 lanes more on a sampler of every non-bus track.
quorl::domain::ProjectState grownReference() {
    namespace domain = quorl::domain;
    using domain::EntityId;
    domain::ProjectState state = quorl::bench::referenceProject();
    // Holds pointers into state.tracks, so no track may be added or removed below while they are
    // in use. The later steps grow other lists only.
    std::vector<const domain::Track*> playing;
    for (const domain::Track& track : state.tracks)
        if (track.kind != domain::kTrackKindBus) playing.push_back(&track);
    const std::size_t firstExtra = state.regions.size();
    // Starting r at the old count makes r % firstExtra begin at region 0 and gives every copy a
    // fresh id. With 512 regions and 64 MIDI clips, r runs from 512 to 935 and copies regions 0 to
    // 423. There must be at least one region to copy.
    for (std::size_t r = firstExtra; state.regions.size() + state.midiClips.size() < 1000; ++r) {
        // A copy, not a reference, because push_back may move the vector's elements. The shift of
        // 6,144,000 frames below sets it later than its original.
        domain::AudioRegion region = state.regions[r % firstExtra];
        region.id = EntityId("audio-region-extra-" + std::to_string(r));
        region.start += 48000ull * 8 * 16;
        state.regions.push_back(std::move(region));
    }
    std::size_t notes = 0;
    for (const auto& source : state.midiSources) notes += source.notes.notes().size();
    // Adds one note to each source per round, so the extra notes spread evenly. The inner check
    // stops at exactly 20,000 even in mid-round. It needs at least one source, or the count would
    // never rise.
    for (std::size_t round = 0; notes < 20000; ++round)
        for (auto& source : state.midiSources) {
            if (notes >= 20000) break;
            auto& list = source.notes.edit().notes;
            domain::MidiNote note;
            note.id = EntityId("note-extra-" + std::to_string(notes));
            note.pitch = static_cast<std::uint8_t>(36 + round % 48);
            // Wraps the start into the source: with a length of 3840 ticks, the note added to a
            // list of 330 starts at 3960 % 3840 = 120. The length must not be zero.
            note.start = list.size() * 12 % source.lengthTicks;
            note.length = 60;
            list.push_back(std::move(note));
            ++notes;
        }
    for (domain::AutomationLane& lane : state.automation) {
        // Copied before the list is cleared, and it needs one existing point. Reusing its value at
        // all 100 points keeps the lane within what its parameter already held.
        const domain::AutomationPoint point = lane.points.front();
        lane.points.clear();
        for (std::uint64_t p = 0; p < 100; ++p) lane.points.push_back({p * 960, point.value, 0.0});
    }
    constexpr const char* keys[] = {"cutoff", "resonance", "gain"};
    constexpr double values[] = {1000.0, 0.5, -6.0};
    for (std::size_t t = 0; t < playing.size(); ++t) {
        domain::ProcessorInstance sampler;
        sampler.id = EntityId("sampler-" + std::to_string(t + 1));
        sampler.trackId = playing[t]->id;
        sampler.kind = domain::kProcessorKindSampler;
        sampler.name = "Sampler";
        state.processors.push_back(std::move(sampler));
    }
    for (std::size_t l = 0; l < 128; ++l) {
        // The first pass over the tracks automates keys[0], the next keys[1], and so on. With 56
        // playing tracks, l = 60 gives t = 4 and k = 1: resonance on sampler-5, the id the loop
        // above gave that track's processor. At least 43 playing tracks are needed, or k would
        // pass the end of the three keys.
        const std::size_t t = l % playing.size();
        const std::size_t k = l / playing.size();
        domain::AutomationLane lane;
        lane.id = EntityId("sampler-lane-" + std::to_string(l + 1));
        lane.trackId = playing[t]->id;
        lane.kind = domain::kLaneDeviceParameter;
        lane.processorId = EntityId("sampler-" + std::to_string(t + 1));
        lane.key = keys[k];
        for (std::uint64_t p = 0; p < 100; ++p) lane.points.push_back({p * 960, values[k], 0.0});
        state.automation.push_back(std::move(lane));
    }
    return state;
}

// Nothing runs asynchronously while measuring; work posted here is simply run later.
class Inline final : public MainThreadScheduler {
public:
    // Work runs inside the call, on the caller's thread, and has finished when post returns; after
    // ignores its delay and does the same.
    void post(std::function<void()> work) override { work(); }
    void after(std::chrono::milliseconds, std::function<void()> work) override { work(); }
};

Inline scheduler;
// Set by the callback in main, which must have run before the snapshot benchmark loads from this
// path.
std::filesystem::path grownText;

void StateEqualityUnchangedBetweenSnapshots(benchmark::State& st) {
    auto opened = Engine::load(grownText, scheduler);
    if (!opened.ok()) {
        st.SkipWithError(opened.error().message.c_str());
        return;
    }
    Engine engine(std::move(opened->engine));
    // Two reads of the unchanged project, as two refreshes of the session make them.
    const ProjectState a = engine.snapshot();
    const ProjectState b = engine.snapshot();
    std::size_t points = 0;
    for (const AutomationLane& lane : b.automation.notes()) points += lane.points.size();
    std::size_t notes = 0;
    for (const auto& [id, source] : b.midiSources.notes()) notes += source.notes.notes().size();
    // The counters print the size the engine really read back, to be held against 1000 clips,
    // 20,000 notes, 256 lanes and 25,600 points. Takes count as clips, so a region read as a take
    // is not lost from the total.
    st.counters["clips"] = static_cast<double>(b.audioClips.notes().size() + b.takes.notes().size() +
                                               b.midiClips.notes().size() + b.midiTakes.notes().size());
    st.counters["notes"] = static_cast<double>(notes);
    st.counters["lanes"] = static_cast<double>(b.automation.notes().size());
    st.counters["points"] = static_cast<double>(points);
    // Checked before timing, since a comparison that finds a difference could stop early and give
    // a figure for other work.
    if (!(a == b)) {
        st.SkipWithError("two reads of an unchanged project differ");
        return;
    }
    for (auto _ : st) benchmark::DoNotOptimize(a == b);
}
BENCHMARK(StateEqualityUnchangedBetweenSnapshots)->Unit(benchmark::kMicrosecond);

// The fixed seed gives both clock benchmarks the same tempos. Changes come in ascending order from
// tick 3840, leaving the opening stretch to the clock's own 120.
std::vector<TempoChange> manyChanges() {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> tempo(60, 180);
    std::vector<TempoChange> changes;
    for (int i = 1; i <= 1024; ++i) changes.push_back({i * 3840, tempo(random), i % 2 == 0});
    return changes;
}

void ClockBuild1024Changes(benchmark::State& st) {
    const auto changes = manyChanges();
    for (auto _ : st) benchmark::DoNotOptimize(MusicalClock(120, 4, 4, changes));
}
BENCHMARK(ClockBuild1024Changes)->Unit(benchmark::kMicrosecond);

void ClockConversion(benchmark::State& st) {
    const MusicalClock clock(120, 4, 4, manyChanges());
    std::int64_t tick = 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(clock.samplesForTicks(tick));
        // Each step passes about two changes, so successive lookups land in different tempo
        // stretches. 7919 shares no factor with 3,932,160, so every tick in the range comes up
        // before one repeats.
        tick = (tick + 7919) % (1024 * 3840);
    }
}
BENCHMARK(ClockConversion);

void TrackSlices(benchmark::State& st) {
    const ProjectState& s = project();
    for (auto _ : st) benchmark::DoNotOptimize(s.trackSlices());
}
BENCHMARK(TrackSlices)->Unit(benchmark::kMicrosecond);

void ChangedLanesAfterOneNoteEdit(benchmark::State& st) {
    // Both sides are reduced to lane content before the loop, so only the comparison is timed.
    const ProjectState before = project().laneContent();
    const ProjectState after = withOneNoteChanged(project()).laneContent();
    for (auto _ : st) benchmark::DoNotOptimize(after.changedLanes(before));
}
BENCHMARK(ChangedLanesAfterOneNoteEdit)->Unit(benchmark::kMicrosecond);

// 32 clips × 1920 columns; the pyramids and their detail chunks are warmed first.
void WaveformStrip(benchmark::State& st) {
    const double framesPerPixel = static_cast<double>(st.range(0));
    std::vector<std::shared_ptr<WaveformPyramid>> pyramids;
    const std::int64_t sourceFrames = 60LL * 48000 * 10;
    for (int c = 0; c < 32; ++c) {
        std::vector<WavePeak> base(static_cast<std::size_t>(sourceFrames / 256), WavePeak{-0.5f, 0.5f});
        auto p = std::make_shared<WaveformPyramid>(std::move(base), 256);
        p->setDetail([](std::int64_t, int, int count) {
            return std::vector<WavePeak>(static_cast<std::size_t>(count), WavePeak{-0.25f, 0.25f});
        });
        pyramids.push_back(p);
    }
    const auto strip = [&] {
        float sum = 0;
        for (auto& p : pyramids)
            for (int x = 0; x < 1920; ++x) {
                // At 100,000 frames a pixel the strip is longer than the 28,800,000-frame source,
                // so positions wrap: column 288 starts at frame 0 again. At 10 and 300 the strip
                // ends well inside it.
                const auto from = static_cast<std::int64_t>(x * framesPerPixel);
                const auto to = static_cast<std::int64_t>((x + 1) * framesPerPixel);
                if (auto peak = p->peak(from % sourceFrames, to % sourceFrames + 1, framesPerPixel)) sum += peak->high;
            }
        return sum;
    };
    strip();
    for (auto _ : st) benchmark::DoNotOptimize(strip());
}
// Base peaks cover 256 frames each, so 10 asks for finer columns than the base holds, 300 for
// slightly coarser ones and 100,000 for far coarser ones.
BENCHMARK(WaveformStrip)->Arg(10)->Arg(300)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return quorl::bench::runInScratchFolder(argc, argv, [](const std::filesystem::path& folder) {
        grownText = folder / "grown.project";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the callback returns and a benchmark can load it.
        std::ofstream(grownText, std::ios::binary) << quorl::adapters::ProjectFile::encode({1, grownReference()}, nullptr);
        return true;
    });
}
