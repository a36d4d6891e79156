// The project pane and the history list as the user meets them on a big project, each figure
// printed beside a baseline doing the plain form of the same work in the same run, in
// interleaved rounds, as a ratio of medians (thread processor time):
// - per keystroke: the tracks section's rows for a search over 64 tracks of 8 devices each
//   (matching tracks, devices and the master over the groups the pane makes once per state,
//   timed once on their own), beside a plain case-blind substring scan of the same 576 names
//   (target: at most 4×);
// - per redraw: the audio section's list of a pool of 5,000 sources played by 20,000 clips,
//   with 64 samplers, in each sort order, with the use counts its rows show, beside counting
//   the clips per source in one pass (target: at most 3×); the unused list comes from the
//   session's cache, made once per revision, and the name order is kept while the pool is
//   unchanged: both are timed once on their own;
// - per history change: the history list's rows over 10,000 entries whose current branch is
//   5,000 deep, beside one pass building the id map (target: at most 3×).
#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/BenchFigures.h"
#include "studio/model/project/History.h"
#include "studio/model/project/ProjectState.h"
#include "studio/model/session/Session.h"
#include "studio/ui/history/HistoryList.h"
#include "studio/ui/library/ProjectPane.h"

using namespace quorl;
using namespace quorl::studio;

namespace {

volatile std::size_t sink = 0;

ProjectState tracksProject() {
    ProjectState state;
    static const char* const kinds[] = {"Compressor", "Reverb", "Delay", "Eq", "Chorus", "Limiter", "Phaser", "Gate"};
    auto& tracks = state.tracks.edit().notes;
    auto& devices = state.processors.edit().notes;
    for (int t = 0; t < 64; ++t) {
        Track track;
        track.id = "track-" + std::to_string(t);
        track.name = (t % 2 == 0 ? "Vocal Take " : "Synth Layer ") + std::to_string(t + 1);
        tracks.push_back(track);
        for (int d = 0; d < 8; ++d) {
            Processor device;
            device.id = track.id + "-device-" + std::to_string(d);
            device.trackID = track.id;
            device.name = std::string(kinds[d]) + " " + std::to_string(t * 8 + d);
            devices.push_back(device);
        }
    }
    return state;
}

ProjectState poolProject() {
    ProjectState state;
    auto& sources = state.sources.edit().notes;
    for (int i = 0; i < 5000; ++i)
        sources.push_back(AudioSource{"source-" + std::to_string(i),
                                      "/home/user/Music/Project/Audio/Take " + std::to_string((i * 7919) % 5000) + ".wav",
                                      2, std::int64_t(48000 + (i * 104729) % 960000)});
    auto& clips = state.audioClips.edit().notes;
    for (int c = 0; c < 20000; ++c) {
        AudioClip clip;
        clip.id = "clip-" + std::to_string(c);
        clip.sourceID = "source-" + std::to_string((c * 31) % 4000); // the last 1,000 are unused
        clips.push_back(clip);
    }
    auto& devices = state.processors.edit().notes;
    for (int s = 0; s < 64; ++s) {
        Processor sampler;
        sampler.id = "sampler-" + std::to_string(s);
        sampler.trackID = "track-" + std::to_string(s);
        sampler.name = "Sampler";
        std::string patch = "v=1";
        for (int z = 0; z < 8; ++z) patch += ";zone=src:source-" + std::to_string(4000 + s * 8 + z) + "|root=60";
        sampler.samplerPatch = patch;
        devices.push_back(sampler);
    }
    return state;
}

// 5,000 steps on the current branch, each early step also with a side branch of one step.
std::vector<HistoryEntry> bigHistory() {
    std::vector<HistoryEntry> history;
    history.reserve(10000);
    for (int i = 0; i < 5000; ++i) {
        HistoryEntry entry;
        entry.id = "commit-" + std::to_string(i);
        entry.parentID = i == 0 ? "" : "commit-" + std::to_string(i - 1);
        entry.label = "Edit " + std::to_string(i);
        history.push_back(entry);
        HistoryEntry side;
        side.id = "side-" + std::to_string(i);
        side.parentID = entry.id;
        side.label = "Side " + std::to_string(i);
        history.push_back(side);
    }
    for (auto& entry : history) entry.childCount = entry.id.starts_with("side-") ? 0 : 2;
    history[2 * 4999].childCount = 1;
    history[2 * 4999].isHead = true;
    return history;
}

double median(std::vector<double> values) { return bench::percentile(std::move(values), 0.5); }

// Runs `work` and `baseline` alternately, `rounds` times each, `repeat` calls per sample.
void compare(const char* name, int rounds, int repeat, double target, const std::function<void()>& work,
             const std::function<void()>& baseline) {
    std::vector<double> ours, base;
    for (int r = 0; r < rounds; ++r) {
        double start = bench::cpuMs();
        for (int i = 0; i < repeat; ++i) work();
        ours.push_back((bench::cpuMs() - start) / repeat);
        start = bench::cpuMs();
        for (int i = 0; i < repeat; ++i) baseline();
        base.push_back((bench::cpuMs() - start) / repeat);
    }
    const double a = median(ours), b = median(base);
    std::printf("%-44s %9.3f ms  baseline %9.3f ms  ratio %5.2f  (target <= %.0f)\n", name, a, b, a / b, target);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    Session::setRunningTests(true);

    // ---------------------------------------------------------------- per keystroke
    const ProjectState tracks = tracksProject();
    std::vector<std::string> names;
    for (const auto& track : tracks.tracks.notes()) names.push_back(track.name);
    for (const auto& device : tracks.processors.notes()) names.push_back(device.name);
    double grouped = bench::cpuMs();
    const auto groups = ProjectPane::trackGroups(tracks);
    std::printf("%-44s %9.3f ms  (once per state)\n", "track groups, 64 × 8", bench::cpuMs() - grouped);
    for (const QString& search : {QStringLiteral("v"), QStringLiteral("Reverb 3"), QStringLiteral("Mas")}) {
        const std::string label = "keystroke \"" + search.toStdString() + "\", 64 × 8";
        compare(
            label.c_str(), 41, 20, 4,
            [&] { sink = sink + ProjectPane::matchingTracks(groups, search).size(); },
            [&] {
                std::size_t hits = 0;
                for (const auto& name : names)
                    hits += QString::fromUtf8(name.data(), qsizetype(name.size())).contains(search, Qt::CaseInsensitive);
                sink = sink + hits;
            });
    }

    // ---------------------------------------------------------------- per redraw
    const ProjectState pool = poolProject();
    double start = bench::cpuMs();
    const std::vector<AudioSource> unused = Clips::unusedSourcesOf(pool);
    std::printf("%-44s %9.3f ms  (once per revision; %zu unused)\n", "unused sources, 5,000 / 20,000 / 64",
                bench::cpuMs() - start, unused.size());
    start = bench::cpuMs();
    sink = sink + ProjectPane::sortedSources(pool, unused, QString(), "name", false).size();
    std::printf("%-44s %9.3f ms  (once per change of the pool)\n", "name order, 5,000 sources", bench::cpuMs() - start);
    for (const char* sort : {"added", "name", "length", "use"}) {
        const std::string label = std::string("audio list, sort \"") + sort + "\"";
        compare(
            label.c_str(), 21, 3, 3,
            [&] {
                // The list and the use counts its rows show, as the section works them out.
                sink = sink + ProjectPane::sortedSources(pool, unused, QString(), sort, false).size() +
                       ProjectPane::useCounts(pool).size();
            },
            [&] {
                std::unordered_map<std::string_view, int> counts;
                counts.reserve(pool.sources.notes().size());
                for (const auto& clip : pool.audioClips.notes()) ++counts[clip.sourceID];
                sink = sink + counts.size();
            });
    }
    compare(
        "audio list, search \"take 1\"", 21, 3, 3,
        [&] {
            sink = sink + ProjectPane::sortedSources(pool, unused, QStringLiteral("take 1"), "added", false).size() +
                   ProjectPane::useCounts(pool).size();
        },
        [&] {
            std::unordered_map<std::string_view, int> counts;
            counts.reserve(pool.sources.notes().size());
            for (const auto& clip : pool.audioClips.notes()) ++counts[clip.sourceID];
            sink = sink + counts.size();
        });

    // ---------------------------------------------------------------- per history change
    const std::vector<HistoryEntry> history = bigHistory();
    const std::string head = "commit-4999";
    compare(
        "history rows, 10,000 entries 5,000 deep", 21, 5, 3,
        [&] {
            const HistoryList::Lookup lookup(history);
            const auto rows = HistoryList::rows(lookup, head, std::nullopt);
            sink = sink + rows.path.size() + rows.branches.size();
        },
        [&] {
            std::unordered_map<std::string_view, std::size_t> byID;
            byID.reserve(history.size());
            for (std::size_t i = 0; i < history.size(); ++i) byID.emplace(history[i].id, i);
            sink = sink + byID.size();
        });
    return 0;
}
