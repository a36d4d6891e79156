// History ledger and package save costs: stored bytes per commit, the worst rebuild
// (a keyframe plus 49 hunks) and saving a project that carries a 1000-commit history.
#include <benchmark/benchmark.h>

#include "core/adapters/ProjectFile.h"
#include "core/adapters/ledger/ProjectLedger.h"
#include "core/adapters/package/ProjectPackage.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

using quorl::adapters::ProjectFile;
using quorl::adapters::ProjectLedger;
using quorl::adapters::ProjectPackage;
using Lines = std::vector<std::string>;

namespace {

std::string noteLine(std::uint32_t n) {
    return "midi-note\ts1\tnote-" + std::to_string(n) + "\t" + std::to_string(960 * n) + "\t480\t" +
           std::to_string(36 + n % 48) + "\t100\t0\t0";
}

Lines projectBody(std::size_t lines) {
    Lines body{"clock\t120\t4\t4", "track\tt1\tPiano\t0\t0\t1\t0\t0", "midi-source\ts1\t3840000"};
    for (std::uint32_t n = 0; body.size() < lines; ++n) body.push_back(noteLine(n));
    return body;
}

std::size_t lineBytes(const Lines& lines) {
    std::size_t bytes = 0;
    for (const std::string& line : lines) bytes += line.size() + 1;
    return bytes;
}

// 1000 edits of the kinds a session makes: move one note, add one, delete one, change a
// run of notes, and now and then an undo followed by a new branch. Counts the bytes of
// the lines each edit changed, the yardstick for what the ledger stores.
struct History {
    ProjectLedger ledger{projectBody(400), "New project", "system", 0};
    std::size_t changedBytes = 0;
};

History mixedHistory(int commits, std::uint32_t seed) {
    History history;
    std::mt19937 random(seed);
    Lines body = history.ledger.headBody.toVector();
    std::uint32_t fresh = 100000;
    for (int made = 0; made < commits;) {
        const std::size_t at = 3 + random() % (body.size() - 3);
        switch (random() % 6) {
        case 0: case 1:
            body[at] = noteLine(fresh++);
            history.changedBytes += body[at].size() + 1;
            break;
        case 2:
            body.insert(body.begin() + static_cast<std::ptrdiff_t>(at), noteLine(fresh++));
            history.changedBytes += body[at].size() + 1;
            break;
        case 3:
            body.erase(body.begin() + static_cast<std::ptrdiff_t>(at));
            break;
        case 4:
            for (std::size_t i = at; i < std::min(body.size(), at + 8); ++i) {
                body[i] = noteLine(fresh++);
                history.changedBytes += body[i].size() + 1;
            }
            break;
        default:
            if (auto parent = history.ledger.parentOfHead()) {
                body = *history.ledger.checkout(*parent);
                continue;
            }
            break;
        }
        if (history.ledger.commit(body, "Edit", "native-ui", made)) ++made;
    }
    return history;
}

void BM_LedgerBytesPerCommit(benchmark::State& state) {
    std::size_t stored = 0;
    History history;
    for (auto _ : state) {
        history = mixedHistory(1000, 7);
        std::size_t bytes = 0;
        for (const std::string& line : history.ledger.encode()) bytes += line.size() + 1;
        stored = bytes;
        benchmark::DoNotOptimize(stored);
    }
    const double bodyBytes = static_cast<double>(lineBytes(history.ledger.headBody.toVector()));
    state.counters["bytes_per_commit"] = static_cast<double>(stored) / 1000.0;
    // Target: the changed lines plus one whole body for every 50 commits.
    state.counters["target_per_commit"] =
        static_cast<double>(history.changedBytes) / 1000.0 + bodyBytes / 50.0;
    state.counters["commits_per_s"] =
        benchmark::Counter(1000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LedgerBytesPerCommit)->Unit(benchmark::kMillisecond);

// Reading the ledger text of 2 000 one-line edits of a 10 000-line body (40 keyframes),
// beside the baseline of copying the same records into a list of lines, as a read must at
// least. Target: the read within 3x of the copy.
struct LedgerText {
    Lines text;
    std::size_t bytes = 0;
};

const LedgerText& longLedgerText() {
    static const LedgerText made = [] {
        ProjectLedger ledger(projectBody(10000), "New project", "system", 0);
        for (std::uint32_t n = 0; n < 2000; ++n)
            ledger.commitChange(3 + (n * 7919) % 9990, 1, {noteLine(200000 + n)}, "Edit", "native-ui", n);
        LedgerText out;
        out.text = ledger.encode();
        out.bytes = lineBytes(out.text);
        return out;
    }();
    return made;
}

void BM_LedgerRead(benchmark::State& state) {
    const LedgerText& text = longLedgerText();
    for (auto _ : state) {
        std::string error;
        std::optional<ProjectLedger> read = ProjectLedger::decode(text.text, error);
        if (!read) return state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(read->head);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.bytes) * state.iterations());
}
BENCHMARK(BM_LedgerRead)->Unit(benchmark::kMillisecond);

void BM_LedgerReadBaselineCopy(benchmark::State& state) {
    const LedgerText& text = longLedgerText();
    for (auto _ : state) {
        Lines copy;
        for (const std::string& line : text.text) copy.emplace_back(line);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.bytes) * state.iterations());
}
BENCHMARK(BM_LedgerReadBaselineCopy)->Unit(benchmark::kMillisecond);

// A keyframe's hash of a 10 000-line body whose chunks all have their tables, beside the
// plain byte-by-byte hash of the same lines, and filling the tables (the worker's share).
void BM_KeyframeHash(benchmark::State& state) {
    const Lines body = projectBody(10000);
    const quorl::adapters::LedgerLines lines(body);
    const bool tabled = state.range(0) != 0;
    if (tabled) lines.tableNow();
    std::uint64_t value = 1;
    for (auto _ : state) {
        if (tabled) {
            value = lines.hash(value);
        } else {
            for (const std::string& line : body) {
                value = quorl::adapters::ledgerFnv1a(value, line);
                value = quorl::adapters::ledgerFnv1a(value, std::string_view("\xFF", 1));
            }
        }
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(lineBytes(body)) * state.iterations());
}
BENCHMARK(BM_KeyframeHash)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_KeyframeTableFill(benchmark::State& state) {
    const Lines body = projectBody(10000);
    for (auto _ : state) {
        const quorl::adapters::LedgerLines lines(body);
        lines.tableNow();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(lineBytes(body)) * state.iterations());
}
BENCHMARK(BM_KeyframeTableFill)->Unit(benchmark::kMillisecond);

// The longest rebuild: the commit 49 steps after a keyframe, with the head elsewhere.
void BM_LedgerRebuildAt49Hunks(benchmark::State& state) {
    const auto lines = static_cast<std::size_t>(state.range(0));
    ProjectLedger ledger(projectBody(lines), "New project", "system", 0);
    Lines body = ledger.headBody.toVector();
    for (std::uint32_t n = 1; n <= 49; ++n) {
        body[3 + (n * 37) % (lines - 3)] = noteLine(200000 + n);
        ledger.commit(body, "Edit", "native-ui", n);
    }
    const std::string target = ledger.head;
    ledger.checkout(ledger.commits.front().id);
    if (ledger.find(target)->sinceKeyframe != 49) state.SkipWithError("not 49 hunks deep");
    for (auto _ : state) {
        auto rebuilt = ledger.bodyAt(target);
        benchmark::DoNotOptimize(rebuilt);
    }
}
BENCHMARK(BM_LedgerRebuildAt49Hunks)->Arg(400)->Arg(4000)->Unit(benchmark::kMicrosecond);

// Saving a project with 8 recordings and a 1000-commit history to a package that
// already holds its media (the usual repeated save).
void BM_PackageSaveWith1000CommitHistory(benchmark::State& state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorl-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const std::filesystem::path root(pattern);
    quorl::application::ProjectSnapshot snapshot;
    snapshot.revision = 1000;
    for (int i = 0; i < 8; ++i) {
        const auto file = root / ("Take-" + std::to_string(i) + ".wav");
        std::ofstream(file, std::ios::binary) << std::string(1 << 20, static_cast<char>('a' + i));
        snapshot.state.assets.push_back(quorl::domain::AudioAsset{
            quorl::foundation::EntityId("asset-" + std::to_string(i)), file.string(), 48000, 2, 480000});
    }
    // The history: the recordings' lines, then the notes of a session of 1000 edits.
    const Lines base = ProjectLedger::bodyOf(ProjectFile::encode(snapshot, nullptr));
    ProjectLedger ledger(base, "New project", "system", 0);
    History edits = mixedHistory(1000, 11);
    for (const auto& commit : edits.ledger.commits) {
        if (auto body = edits.ledger.bodyAt(commit.id)) {
            Lines lines = base;
            lines.insert(lines.end(), body->begin() + 3, body->end());
            ledger.commit(std::move(lines), commit.label, commit.origin, commit.time);
        }
    }
    const auto package = root / "Bench.quorl";
    ProjectPackage::save(package, snapshot, ledger, {{"grid", "1/16"}});
    for (auto _ : state) {
        auto result = ProjectPackage::save(package, snapshot, ledger, {{"grid", "1/16"}});
        if (!result.ok) state.SkipWithError(result.message.c_str());
    }
    state.counters["commits"] = static_cast<double>(ledger.commits.size());
    state.counters["state_bytes"] = static_cast<double>(std::filesystem::file_size(package / "project.state"));
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}
BENCHMARK(BM_PackageSaveWith1000CommitHistory)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
