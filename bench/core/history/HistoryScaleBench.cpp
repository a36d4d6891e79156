// Undo, redo and checkout of a fader move on three project sizes, printed side by side
// with the ratio of the largest to the smallest. Targets: undo, redo and near checkout at
// most 1 ms p50 at every size and within 1.5x from the smallest to the largest. Then
// commits on 16 and 64 tracks in turns, whose p50 and p99 stay within 1.5x of each other.

#include "bench/BenchFigures.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <malloc.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "bench/GainCommits.h"
#include "bench/ScaledProjects.h"
#include "core/adapters/ProjectFile.h"
#include "core/adapters/ledger/ProjectLedger.h"
#include "core/interface/CommitPath.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/include/quorl/quorl.h"

using namespace quorl;

namespace {

using quorl::bench::percentile;
using quorl::bench::cpuMs;

// Fader moves on top of the root entry: more than the 500 a far checkout jumps across.
constexpr int kCommits = 520;
// Steps back a near checkout goes (and forward again).
constexpr int kNearSteps = 5;

struct Samples {
    std::vector<double> ms;
    std::vector<double> cpu;
    double p(double fraction) const { return percentile(ms, fraction); }
    double cpuP(double fraction) const { return percentile(cpu, fraction); }
};
std::map<std::string, std::map<int, Samples>> results; // work -> scale index -> samples

using quorl::bench::commitGain;

// A clip moved (even steps) or a note's velocity changed (odd steps): the edits of a
// session arranging and playing in, each a record changed in place.
bool commitClipOrNote(quorl_project& project, std::uint64_t n, quorl_result& result) {
    std::optional<domain::Command> command;
    project.service.read(project.principal, [&](const domain::ProjectState& state, std::uint64_t) {
        if (state.midiClips.empty()) return;
        if (n % 2 == 0) {
            domain::MidiClip clip = state.midiClips[(n * 7) % state.midiClips.size()];
            clip.startTicks = 960 * ((clip.startTicks / 960 + 1 + n % 5) % 64);
            command = domain::UpdateMidiClip{clip};
        } else {
            const domain::MidiSource& source = state.midiSources[(n * 5) % state.midiSources.size()];
            domain::MidiNote note = source.notes.notes()[(n * 3) % source.notes.notes().size()];
            note.velocity = static_cast<std::uint8_t>(1 + n % 127);
            command = domain::UpdateMidiNote{source.id, note};
        }
    });
    if (!command) return false;
    return interface::commit(project,
                             interface::transaction(project, project.service.revision(), "bench-" + std::to_string(n),
                                                    std::move(*command)),
                             &result) == QUORL_STATUS_OK;
}

std::unique_ptr<quorl_project> projectWithHistory(int scale) {
    domain::ProjectState state = bench::scaledProject(bench::kScales[scale]);
    auto project = std::make_unique<quorl_project>(application::ProjectSnapshot{0, state});
    project->ledger.emplace(project->currentBody(), "Loaded", "system", 0);
    // The media is not on disk; a session decodes each file once, so it counts as decoded.
    for (const domain::AudioAsset& asset : state.assets)
        project->engine.importedRuntimes.push_back({asset.id, project->engine.nextAssetNumber++, {}});
    quorl_result result;
    for (int n = 1; n <= kCommits; ++n)
        if (!commitGain(*project, static_cast<std::uint64_t>(n), result)) return nullptr;
    return project;
}

std::string commitId(quorl_project& project, std::uint64_t index) {
    quorl_history_entry entry{};
    quorl_project_history_at(&project, index, &entry);
    return std::string(entry.id.data, entry.id.length);
}

using Clock = std::chrono::steady_clock;
struct Start {
    Clock::time_point wall = Clock::now();
    double cpu = cpuMs();
};
void record(Samples& samples, const Start& start) {
    const double cpu = cpuMs();
    samples.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start.wall).count());
    samples.cpu.push_back(cpu - start.cpu);
}

void finish(benchmark::State& s, const std::string& work, int scale) {
    Samples& samples = results[work][scale];
    s.counters["p50_ms"] = samples.p(0.5);
    s.counters["p99_ms"] = samples.p(0.99);
}

void BM_Undo(benchmark::State& s) {
    const int scale = static_cast<int>(s.range(0));
    auto project = projectWithHistory(scale);
    if (!project) return s.SkipWithError("building the history failed");
    quorl_result result;
    Samples& samples = results["undo"][scale];
    for (auto _ : s) {
        const Start start;
        if (quorl_project_undo(project.get(), &result) != QUORL_STATUS_OK) return s.SkipWithError(result.message);
        record(samples, start);
        s.PauseTiming();
        quorl_project_redo(project.get(), &result);
        s.ResumeTiming();
    }
    finish(s, "undo", scale);
}

void BM_Redo(benchmark::State& s) {
    const int scale = static_cast<int>(s.range(0));
    auto project = projectWithHistory(scale);
    if (!project) return s.SkipWithError("building the history failed");
    quorl_result result;
    Samples& samples = results["redo"][scale];
    for (auto _ : s) {
        s.PauseTiming();
        quorl_project_undo(project.get(), &result);
        s.ResumeTiming();
        const Start start;
        if (quorl_project_redo(project.get(), &result) != QUORL_STATUS_OK) return s.SkipWithError(result.message);
        record(samples, start);
    }
    finish(s, "redo", scale);
}

// Back and forth between the head and the commit five fader moves before it.
void BM_CheckoutNear(benchmark::State& s) {
    const int scale = static_cast<int>(s.range(0));
    auto project = projectWithHistory(scale);
    if (!project) return s.SkipWithError("building the history failed");
    const std::string near = commitId(*project, kCommits - kNearSteps);
    const std::string last = commitId(*project, kCommits);
    quorl_result result;
    Samples& samples = results["checkout near"][scale];
    bool toNear = true;
    for (auto _ : s) {
        const std::string& target = toNear ? near : last;
        const Start start;
        if (quorl_project_history_checkout(project.get(), target.c_str(), &result) != QUORL_STATUS_OK)
            return s.SkipWithError(result.message);
        record(samples, start);
        toNear = !toNear;
    }
    finish(s, "checkout near", scale);
}

// A first visit of a commit 500 fader moves back: the one decode a far checkout may cost
// (the visited states are forgotten, untimed, before every jump).
void BM_CheckoutFar(benchmark::State& s) {
    const int scale = static_cast<int>(s.range(0));
    auto project = projectWithHistory(scale);
    if (!project) return s.SkipWithError("building the history failed");
    const std::string far = commitId(*project, kCommits - 500);
    const std::string last = commitId(*project, kCommits);
    quorl_result result;
    Samples& samples = results["checkout far (first visit)"][scale];
    bool toFar = true;
    for (auto _ : s) {
        s.PauseTiming();
        project->historyStates.clear();
        s.ResumeTiming();
        const std::string& target = toFar ? far : last;
        const Start start;
        if (quorl_project_history_checkout(project.get(), target.c_str(), &result) != QUORL_STATUS_OK)
            return s.SkipWithError(result.message);
        record(samples, start);
        toFar = !toFar;
    }
    finish(s, "checkout far (first visit)", scale);
}

// The commit itself, for comparison: a fader move recorded in the history.
void BM_Commit(benchmark::State& s) {
    const int scale = static_cast<int>(s.range(0));
    auto project = projectWithHistory(scale);
    if (!project) return s.SkipWithError("building the history failed");
    quorl_result result;
    Samples& samples = results["commit (reference)"][scale];
    std::uint64_t n = kCommits + 1;
    for (auto _ : s) {
        const Start start;
        if (!commitGain(*project, n++, result)) return s.SkipWithError(result.message);
        record(samples, start);
    }
    finish(s, "commit (reference)", scale);
}

// Fader moves on 16 and on 64 tracks in turns, a block of 100 commits on one and then on
// the other, every commit counted (keyframes too). A machine that changes speed part way
// through a run slows both sizes alike, so the ratio of the two is the project size's
// own; in blocks, rather than one commit each, so neither size pays for the other having
// just filled the caches. Each history has 520 commits first, as the reference row's do.
void runCommitsInTurns() {
    constexpr int kBlocks = 20;
    constexpr int kBlockCommits = 100;
    auto small = projectWithHistory(0);
    auto large = projectWithHistory(1);
    if (!small || !large) {
        std::fprintf(stderr, "commits in turns: building the histories failed\n");
        return;
    }
    Samples smallSamples;
    Samples largeSamples;
    quorl_result result;
    auto n = static_cast<std::uint64_t>(kCommits + 1);
    for (int block = 0; block < kBlocks; ++block, n += kBlockCommits) {
        for (auto* project : {small.get(), large.get()}) {
            for (int k = 0; k < kBlockCommits; ++k) {
                const Start start;
                if (!commitGain(*project, n + static_cast<std::uint64_t>(k), result)) {
                    std::fprintf(stderr, "commits in turns: %s\n", result.message);
                    return;
                }
                record(project == small.get() ? smallSamples : largeSamples, start);
            }
        }
    }
    const double p50 = smallSamples.p(0.5) > 0.0 ? largeSamples.p(0.5) / smallSamples.p(0.5) : 0.0;
    const double p99 = smallSamples.p(0.99) > 0.0 ? largeSamples.p(0.99) / smallSamples.p(0.99) : 0.0;
    std::printf("\ncommit, %d fader moves each on %s and %s in turns: p50 %.4f / %.4f ms = %.2fx, p99 %.4f / "
                "%.4f ms = %.2fx (target <= 1.5x)\n",
                kBlocks * kBlockCommits, bench::kScales[1].name, bench::kScales[0].name, largeSamples.p(0.5),
                smallSamples.p(0.5), p50, largeSamples.p(0.99), smallSamples.p(0.99), p99);
}

// --- the walks a user meets, away from the cached neighbours of the head

struct WalkRow {
    std::string name;
    Samples commit, undo, redo, checkout, coldUndo, load;
    double decodeMs = 0.0;  // a full decode of the head's text: the walk's old cost
    double textMb = 0.0;
    double historyMb = 0.0; // heap the history added
    double keyframeMb = 0.0; // of which the whole bodies the ledger's keyframes hold
    int steps = 0;
    double projectMb = 0.0; // heap of the project itself, before any history: the baseline
};

// Heap bytes in use: unlike the resident size, not lowered by what earlier rows freed.
double heapMb() { return double(::mallinfo2().uordblks) / (1024.0 * 1024.0); }

std::string headText(quorl_project& project) {
    return adapters::ProjectLedger::projectText(project.ledger->headBody);
}

// `mediaMissing`: the project's media files are not there, as in a song opened on another
// machine, so every state a walk reaches has assets that cannot be decoded.
// `clipsAndNotes`: the history is of clip moves and note edits instead of fader moves.
WalkRow walks(const std::string& name, const bench::ProjectScale& scale, int steps, bool mediaMissing = false,
              bool clipsAndNotes = false) {
    WalkRow row;
    row.name = name;
    row.steps = steps;
    const double empty = heapMb();
    domain::ProjectState state = bench::scaledProject(scale);
    auto project = std::make_unique<quorl_project>(application::ProjectSnapshot{0, state});
    project->ledger.emplace(project->currentBody(), "Loaded", "system", 0);
    if (!mediaMissing)
        for (const domain::AudioAsset& asset : state.assets)
            project->engine.importedRuntimes.push_back({asset.id, project->engine.nextAssetNumber++, {}});
    state = {};
    const double before = heapMb();
    row.projectMb = before - empty;
    quorl_result result;
    for (int n = 1; n <= steps; ++n) {
        const Start start;
        const bool made = clipsAndNotes ? commitClipOrNote(*project, static_cast<std::uint64_t>(n), result)
                                        : commitGain(*project, static_cast<std::uint64_t>(n), result);
        if (!made) {
            std::fprintf(stderr, "%s: commit failed: %s\n", name.c_str(), result.message);
            return row;
        }
        record(row.commit, start);
    }
    row.historyMb = heapMb() - before;
    // Keyframes share the chunks of lines no step changed: each chunk is counted once.
    // So are the groups of chunk pointers.
    std::unordered_set<const void*> chunks;
    for (const adapters::LedgerCommit& commit : project->ledger->commits)
        if (commit.keyframe && commit.parent.empty()) {
            commit.lines.forEachChunk([&](const void* chunk, std::size_t) { chunks.insert(chunk); });
            commit.lines.forEachGroup([&](const void* group, std::size_t) { chunks.insert(group); });
        }
    for (const adapters::LedgerCommit& commit : project->ledger->commits)
        if (commit.keyframe && commit.parent.size() > 0) {
            row.keyframeMb += double(commit.lines.spineBytes()) / (1024.0 * 1024.0);
            const auto count = [&](const void* piece, std::size_t bytes) {
                if (chunks.insert(piece).second) row.keyframeMb += double(bytes) / (1024.0 * 1024.0);
            };
            commit.lines.forEachChunk(count);
            commit.lines.forEachGroup(count);
        }

    const std::string text = headText(*project);
    row.textMb = double(text.size()) / 1e6;
    std::vector<double> decodes;
    for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        const auto decoded = adapters::ProjectFile::decode(text);
        decodes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!decoded.ok) std::fprintf(stderr, "%s: %s\n", name.c_str(), decoded.message.c_str());
    }
    row.decodeMs = percentile(decodes, 0.5);

    // 100 undos in a row, then the 100 redos back: past every state cached on the way in.
    for (int n = 0; n < 100; ++n) {
        const Start start;
        if (quorl_project_undo(project.get(), &result) != QUORL_STATUS_OK) break;
        record(row.undo, start);
    }
    for (int n = 0; n < 100; ++n) {
        const Start start;
        if (quorl_project_redo(project.get(), &result) != QUORL_STATUS_OK) break;
        record(row.redo, start);
    }

    // 40 commits spread over the whole history, visited far end to far end.
    const std::uint64_t count = quorl_project_history_count(project.get());
    std::vector<std::string> targets;
    for (std::uint64_t i = 0; i < 40; ++i) {
        const std::uint64_t at = (i % 2 == 0 ? i / 2 : 39 - i / 2) * (count - 1) / 39;
        targets.push_back(commitId(*project, at));
    }
    for (const std::string& target : targets) {
        const Start start;
        if (quorl_project_history_checkout(project.get(), target.c_str(), &result) != QUORL_STATUS_OK) {
            std::fprintf(stderr, "%s: checkout failed: %s\n", name.c_str(), result.message);
            break;
        }
        record(row.checkout, start);
    }
    quorl_project_history_checkout(project.get(), commitId(*project, count - 1).c_str(), &result);

    // Saved, opened again, and one undo at once: nothing of the walk is remembered yet.
    std::string folder = (std::filesystem::temp_directory_path() / "quorl-walk-XXXXXX").string();
    if (::mkdtemp(folder.data()) != nullptr) {
        const std::string path = folder + "/Song.quorl";
        if (quorl_project_save(project.get(), path.c_str(), &result) == QUORL_STATUS_OK) {
            project.reset();
            for (int run = 0; run < 5; ++run) {
                quorl_create_options options{8, 1};
                quorl_project* opened = nullptr;
                const Start loadStart;
                if (quorl_project_load(&options, path.c_str(), &opened, &result) != QUORL_STATUS_OK) {
                    std::fprintf(stderr, "%s: load failed: %s\n", name.c_str(), result.message);
                    break;
                }
                record(row.load, loadStart);
                // As above: the media is not on disk, and a session decodes each file once.
                if (!mediaMissing)
                    opened->service.read(opened->principal, [&](const domain::ProjectState& loaded, std::uint64_t) {
                        for (const domain::AudioAsset& asset : loaded.assets)
                            opened->engine.importedRuntimes.push_back({asset.id, opened->engine.nextAssetNumber++, {}});
                    });
                const Start start;
                if (quorl_project_undo(opened, &result) == QUORL_STATUS_OK) record(row.coldUndo, start);
                quorl_project_destroy(opened);
            }
        } else {
            std::fprintf(stderr, "%s: save failed: %s\n", name.c_str(), result.message);
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    return row;
}

void printWalks(const std::vector<WalkRow>& rows, std::size_t base, std::size_t last, const char* axis) {
    std::printf("\nWalks by %s: p50 / p99 in ms, and p50 as a share of a full decode of the head's text\n", axis);
    std::printf("%-24s %8s %16s %16s %16s %16s %16s %16s %9s %9s %9s %9s\n", "", "decode", "commit", "100 undos",
                "100 redos", "40 checkouts", "cold undo", "open (load)", "hist MB", "keyfr. MB", "KB/commit", "proj MB");
    for (std::size_t i = base; i <= last; ++i) {
        const WalkRow& r = rows[i];
        std::printf("%-24s %8.3f", r.name.c_str(), r.decodeMs);
        for (const Samples* samples : {&r.commit, &r.undo, &r.redo, &r.checkout, &r.coldUndo, &r.load})
            std::printf(" %7.3f / %6.3f", samples->p(0.5), samples->p(0.99));
        std::printf(" %9.1f %9.1f %9.2f %9.1f\n", r.historyMb, r.keyframeMb,
                    r.steps > 0 ? r.historyMb * 1024.0 / r.steps : 0.0, r.projectMb);
        std::printf("%-24s %8s", "  share of decode", "");
        for (const Samples* samples : {&r.commit, &r.undo, &r.redo, &r.checkout, &r.coldUndo, &r.load})
            std::printf(" %15.3fx", r.decodeMs > 0 ? samples->p(0.5) / r.decodeMs : 0.0);
        std::printf("\n");
    }
    const WalkRow& a = rows[base];
    const WalkRow& b = rows[last];
    std::printf("%-24s %8s", "  last / first", "");
    for (auto member : {&WalkRow::commit, &WalkRow::undo, &WalkRow::redo, &WalkRow::checkout, &WalkRow::coldUndo,
                        &WalkRow::load}) {
        const double p50 = (a.*member).p(0.5) > 0 ? (b.*member).p(0.5) / (a.*member).p(0.5) : 0.0;
        const double p99 = (a.*member).p(0.99) > 0 ? (b.*member).p(0.99) / (a.*member).p(0.99) : 0.0;
        std::printf("   %5.2fx / %5.2fx", p50, p99);
    }
    std::printf("\n");
}

void runWalks() {
    // QUORL_BENCH_WALK_STEPS=1000,8000,32000 sets the history lengths of the second table.
    std::vector<int> lengths = {1000, 8000, 32000};
    if (const char* given = std::getenv("QUORL_BENCH_WALK_STEPS")) {
        lengths.clear();
        for (std::string_view rest = given; !rest.empty();) {
            const std::size_t comma = rest.find(',');
            lengths.push_back(std::atoi(std::string(rest.substr(0, comma)).c_str()));
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    std::vector<WalkRow> rows;
    const bench::ProjectScale sizes[] = {{"16 tracks", 16, 1}, {"32 tracks", 32, 1}, {"64 tracks", 64, 1},
                                         {"64 tracks, 51 200 notes", 64, 4}};
    for (const bench::ProjectScale& size : sizes)
        rows.push_back(walks(std::string(size.name) + " x" + std::to_string(lengths.front()), size, lengths.front()));
    printWalks(rows, 0, rows.size() - 1, "project size");
    // The 64-track row's commits beside the 16-track row's. These are the first commits of
    // a new history, whose first keyframes come before the background tables over its body
    // are filled and so hash it plainly, a cost that grows with the body: the commit target
    // is the in-turns figure above, over histories past that.
    {
        const Samples& small = rows[0].commit;
        const Samples& large = rows[2].commit;
        std::printf("commit 64 / 16 tracks, the first commits of a new history: p50 %.3f / %.3f ms = %.2fx, p99 "
                    "%.3f / %.3f ms = %.2fx\n",
                    large.p(0.5), small.p(0.5), small.p(0.5) > 0 ? large.p(0.5) / small.p(0.5) : 0.0, large.p(0.99),
                    small.p(0.99), small.p(0.99) > 0 ? large.p(0.99) / small.p(0.99) : 0.0);
    }
    // The 64-track row again with its media files missing: beside the row above, what the
    // files that cannot be decoded add to every walk.
    rows.push_back(rows[2]);
    rows.push_back(walks("64 tracks, media missing x" + std::to_string(lengths.front()), sizes[2], lengths.front(), true));
    printWalks(rows, rows.size() - 2, rows.size() - 1, "media on disk or missing");
    // The 51 200-note row again with a history of clip moves and note edits.
    rows.push_back(rows[3]);
    rows.push_back(walks("51 200 notes, clip and note edits x" + std::to_string(lengths.front()), sizes[3],
                         lengths.front(), false, true));
    printWalks(rows, rows.size() - 2, rows.size() - 1, "kind of edit");
    const std::size_t first = rows.size();
    rows.push_back(rows[2]);
    for (std::size_t i = 1; i < lengths.size(); ++i)
        rows.push_back(walks("64 tracks x" + std::to_string(lengths[i]), sizes[2], lengths[i]));
    printWalks(rows, first, rows.size() - 1, "history length");
    // What each step added beyond the shortest history: the history's own cost per commit,
    // without the caches every length fills alike.
    const WalkRow& shortest = rows[first];
    for (std::size_t i = first + 1; i < rows.size(); ++i)
        if (rows[i].steps > shortest.steps)
            std::printf("%-24s heap per commit beyond the first %d: %.2f KB\n", rows[i].name.c_str(), shortest.steps,
                        (rows[i].historyMb - shortest.historyMb) * 1024.0 / (rows[i].steps - shortest.steps));
    std::printf("targets: walks p50 <= 0.3 ms, p99 <= 1 ms; commit 64 / 16 tracks in turns <= 1.5x; 32 000 / 1 000 steps "
                "<= 1.5x; history <= 64 MB after 32 000 one-field commits, at most 2 KB per commit\n");
}

// --- right after an open, beside the same work in the session that made the history

// The same three runs of work on a project in the session that made its history and on
// the project opened again from its save, each run on a project of its own, timed from the
// first operation after the open returns: a walk of 200 undos and 200 redos (across four
// keyframes each way), 40 checkouts spread over the history, and 350 commits.
// Opens beyond the three runs' that run the checkouts alone, for their figure.
constexpr int kMoreCheckoutOpens = 4;

struct AfterOpen {
    Samples walk, checkout, commit;
};

// The work of one run on `project`, appended to `into`; false when a step failed.
bool afterOpenRun(quorl_project& project, int run, Samples& into, std::uint64_t firstCommit) {
    quorl_result result;
    if (run == 0) {
        for (int n = 0; n < 200; ++n) {
            const Start start;
            if (quorl_project_undo(&project, &result) != QUORL_STATUS_OK) return false;
            record(into, start);
        }
        for (int n = 0; n < 200; ++n) {
            const Start start;
            if (quorl_project_redo(&project, &result) != QUORL_STATUS_OK) return false;
            record(into, start);
        }
    } else if (run == 1) {
        const std::uint64_t count = quorl_project_history_count(&project);
        std::vector<std::string> targets;
        for (std::uint64_t i = 0; i < 40; ++i)
            targets.push_back(commitId(project, (i % 2 == 0 ? i / 2 : 39 - i / 2) * (count - 1) / 39));
        for (const std::string& target : targets) {
            const Start start;
            if (quorl_project_history_checkout(&project, target.c_str(), &result) != QUORL_STATUS_OK) return false;
            record(into, start);
            // Outside the timing: the checkout moved the head where it was sent.
            const quorl_string_view head = quorl_project_history_head(&project);
            if (std::string_view(head.data, head.length) != target) return false;
        }
    } else {
        for (std::uint64_t n = 0; n < 350; ++n) {
            const Start start;
            if (!commitGain(project, firstCommit + n, result)) return false;
            record(into, start);
        }
    }
    return true;
}

void runAfterOpen(const std::vector<int>& lengths) {
    const bench::ProjectScale scale{"64 tracks, 51 200 notes", 64, 4};
    std::printf("\nRight after an open, %s: p50 / p99 / max in ms, in the session that made the history and from "
                "the first operation after the open returns\n",
                scale.name);
    std::printf("%-22s %-12s %24s %24s %24s\n", "", "", "walk (undo, redo)", "40 checkouts", "350 commits");
    for (int steps : lengths) {
        AfterOpen session, opened;
        std::string folder = (std::filesystem::temp_directory_path() / "quorl-after-open-XXXXXX").string();
        if (::mkdtemp(folder.data()) == nullptr) return;
        const std::string path = folder + "/Song.quorl";
        bool ok = true;
        for (int run = 0; run < 3 && ok; ++run) {
            // A history of its own for each run in the session, so each starts at its head.
            domain::ProjectState state = bench::scaledProject(scale);
            auto project = std::make_unique<quorl_project>(application::ProjectSnapshot{0, state});
            project->ledger.emplace(project->currentBody(), "Loaded", "system", 0);
            for (const domain::AudioAsset& asset : state.assets)
                project->engine.importedRuntimes.push_back({asset.id, project->engine.nextAssetNumber++, {}});
            quorl_result result;
            for (int n = 1; n <= steps && ok; ++n) ok = commitGain(*project, static_cast<std::uint64_t>(n), result);
            if (run == 0 && ok) ok = quorl_project_save(project.get(), path.c_str(), &result) == QUORL_STATUS_OK;
            Samples* into[] = {&session.walk, &session.checkout, &session.commit};
            if (ok) ok = afterOpenRun(*project, run, *into[run], static_cast<std::uint64_t>(steps) + 1);
            if (!ok) std::fprintf(stderr, "after an open: the session's run failed: %s\n", result.message);
        }
        // The checkouts run again after opens of their own, so their figure is the median of
        // each open's p99: one run's p99 is its slowest checkout, which on a busy machine is
        // as often a moment the thread was not running as the work.
        std::vector<double> checkoutP99s;
        for (int open = 0; open < 3 + kMoreCheckoutOpens && ok; ++open) {
            const int run = open < 3 ? open : 1;
            Samples again;
            quorl_create_options options{8, 1};
            quorl_project* project = nullptr;
            quorl_result result;
            if (quorl_project_load(&options, path.c_str(), &project, &result) != QUORL_STATUS_OK) {
                std::fprintf(stderr, "after an open: load failed: %s\n", result.message);
                ok = false;
                break;
            }
            // The media is not on disk; a session decodes each file once, so it counts as decoded.
            project->service.read(project->principal, [&](const domain::ProjectState& loaded, std::uint64_t) {
                for (const domain::AudioAsset& asset : loaded.assets)
                    project->engine.importedRuntimes.push_back({asset.id, project->engine.nextAssetNumber++, {}});
            });
            Samples* into[] = {&opened.walk, &opened.checkout, &opened.commit};
            Samples& samples = open < 3 ? *into[run] : again;
            ok = afterOpenRun(*project, run, samples, static_cast<std::uint64_t>(steps) + 1);
            if (!ok) std::fprintf(stderr, "after an open: a run failed\n");
            if (run == 1) checkoutP99s.push_back(samples.p(0.99));
            quorl_project_destroy(project);
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        const auto cells = [](const char* what, int length, const AfterOpen& row) {
            std::printf("%-22s %-12s", (std::to_string(length) + " commits").c_str(), what);
            for (const Samples* samples : {&row.walk, &row.checkout, &row.commit})
                std::printf("   %6.3f / %6.3f / %6.3f", samples->p(0.5), samples->p(0.99),
                            samples->ms.empty() ? 0.0 : *std::max_element(samples->ms.begin(), samples->ms.end()));
            std::printf("\n");
        };
        cells("in session", steps, session);
        cells("after open", steps, opened);
        // Processor time of the calling thread: on a shared machine, what was the work's own
        // and what was time the thread was not running.
        const auto cpuCells = [](const char* what, const AfterOpen& row) {
            std::printf("%-22s %-12s", "  processor time", what);
            for (const Samples* samples : {&row.walk, &row.checkout, &row.commit})
                std::printf("   %6.3f / %6.3f / %6.3f", samples->cpuP(0.5), samples->cpuP(0.99),
                            samples->cpu.empty() ? 0.0 : *std::max_element(samples->cpu.begin(), samples->cpu.end()));
            std::printf("\n");
        };
        cpuCells("in session", session);
        cpuCells("after open", opened);
        if (ok) {
            // The first checkouts after the open, far across the history, beside the same
            // checkouts in the session that made it.
            const double inSession = session.checkout.p(0.99);
            const double afterOpen = percentile(checkoutP99s, 0.5);
            char baseline[64];
            std::snprintf(baseline, sizeof baseline, "in session %.3f ms", inSession);
            std::printf("40 checkouts p99 after each of %zu opens:", checkoutP99s.size());
            for (const double p99 : checkoutP99s) std::printf(" %.3f", p99);
            std::printf(" ms\n");
            bench::printFigure("HistoryScale/after_open_" + std::to_string(steps),
                               {"40 checkouts p99, median of " + std::to_string(checkoutP99s.size()) + " opens",
                                afterOpen, "ms", baseline, inSession > 0 ? afterOpen / inSession : 0, 1.0, true, false});
        }
    }
    std::printf("targets after an open: p50 <= 0.3 ms, p99 <= 1 ms, max <= 5 ms\n");
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int i = 0; i < 3; ++i) b->Arg(i);
    b->Unit(benchmark::kMillisecond)->Iterations(200);
}

} // namespace

BENCHMARK(BM_Commit)->Apply(sizes);
BENCHMARK(BM_Undo)->Apply(sizes);
BENCHMARK(BM_Redo)->Apply(sizes);
BENCHMARK(BM_CheckoutNear)->Apply(sizes);
BENCHMARK(BM_CheckoutFar)->Apply(sizes)->Iterations(20);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // QUORL_BENCH_AFTER_OPEN_ONLY=1 runs the table of work right after an open alone.
    if (const char* only = std::getenv("QUORL_BENCH_AFTER_OPEN_ONLY"); only != nullptr && only[0] == '1') {
        runAfterOpen({1000, 8000});
        return 0;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The target of each row, printed beside its figures.
    const std::map<std::string, const char*> targets = {
        {"commit (reference)", "p50 <= 1 ms"},
        {"undo", "p50 <= 1 ms, ratio <= 1.5x"},
        {"redo", "p50 <= 1 ms, ratio <= 1.5x"},
        {"checkout near", "p50 <= 1 ms, ratio <= 1.5x"},
        {"checkout far (first visit)", "one decode"},
    };
    std::printf("\n%-28s %16s %16s %16s %10s  %s\n", "p50 / p99 in ms", bench::kScales[0].name,
                bench::kScales[1].name, bench::kScales[2].name, "ratio p50", "target");
    for (const char* work : {"commit (reference)", "undo", "redo", "checkout near", "checkout far (first visit)"}) {
        auto found = results.find(work);
        if (found == results.end()) continue;
        std::printf("%-28s", work);
        double smallest = 0.0;
        double largest = 0.0;
        for (int scale = 0; scale < 3; ++scale) {
            const Samples& samples = found->second[scale];
            std::printf(" %7.3f / %6.3f", samples.p(0.5), samples.p(0.99));
            if (scale == 0) smallest = samples.p(0.5);
            if (scale == 2) largest = samples.p(0.5);
        }
        std::printf(" %9.2fx  %s\n", smallest > 0.0 ? largest / smallest : 0.0, targets.at(work));
    }
    std::printf("\n%-28s %16s %16s %16s %10s\n", "processor time p50 / p99", bench::kScales[0].name,
                bench::kScales[1].name, bench::kScales[2].name, "ratio p50");
    for (const char* work : {"commit (reference)", "undo", "redo", "checkout near", "checkout far (first visit)"}) {
        auto found = results.find(work);
        if (found == results.end()) continue;
        std::printf("%-28s", work);
        for (int scale = 0; scale < 3; ++scale)
            std::printf(" %7.3f / %6.3f", found->second[scale].cpuP(0.5), found->second[scale].cpuP(0.99));
        const double smallest = found->second[0].cpuP(0.5);
        std::printf(" %9.2fx\n", smallest > 0.0 ? found->second[2].cpuP(0.5) / smallest : 0.0);
    }
    runCommitsInTurns();
    runWalks();
    runAfterOpen({1000, 8000});
    return 0;
}
