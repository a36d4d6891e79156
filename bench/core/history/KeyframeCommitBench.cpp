// The commits right after a project is opened, when the history's every 50th entry is a
// keyframe that holds (and hashes) the whole body: a saved project is opened and given 350
// fader moves, several times over, at 64 tracks and at 64 tracks with four times the content.
// Keyframe commits are printed beside the ordinary commits of the same runs, and beside one
// plain hash of the same body, what a keyframe id costs without the hash tables over the
// opened body (about twenty passes of work, which the open has the table workers do while it
// reads and waits for at its end; with them keyframes cost about what ordinary commits do).
// Target: no keyframe commit right after an open above 1.5 x one plain hash of its body.

#include "bench/BenchFigures.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "bench/GainCommits.h"
#include "bench/ScaledProjects.h"
#include "core/adapters/ledger/LedgerLines.h"
#include "core/adapters/ledger/ProjectLedger.h"
#include "core/interface/CommitPath.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/include/quorl/quorl.h"

using namespace quorl;

namespace {

using quorl::bench::cpuMs;
using quorl::bench::percentile;

constexpr int kCommitsAfterOpen = 350;
constexpr int kOpens = 6;

using quorl::bench::commitGain;

struct Row {
    std::string name;
    std::vector<double> ordinary, keyframe, ordinaryCpu, keyframeCpu, plainHash;
};

// FNV-1a over every line of the body and its separator, as a keyframe id hashes it when no
// chunk has a table.
double plainHashMs(const adapters::LedgerLines& body) {
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t value = adapters::kLedgerFnvOffsetBasis;
    for (const std::string& line : body) {
        value = adapters::ledgerFnv1a(value, line);
        value = adapters::ledgerFnv1a(value, std::string_view("\xFF", 1));
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(value);
    return ms;
}

Row measure(const bench::ProjectScale& scale) {
    Row row{scale.name, {}, {}, {}, {}, {}};
    std::string folder = (std::filesystem::temp_directory_path() / "quorl-keyframe-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) return row;
    const std::string path = folder + "/Song.quorl";
    quorl_result result;
    {
        auto project = std::make_unique<quorl_project>(application::ProjectSnapshot{0, bench::scaledProject(scale)});
        project->ledger.emplace(project->currentBody(), "Loaded", "system", 0);
        if (quorl_project_save(project.get(), path.c_str(), &result) != QUORL_STATUS_OK) {
            std::fprintf(stderr, "%s: save failed: %s\n", scale.name, result.message);
            return row;
        }
    }
    for (int open = 0; open < kOpens; ++open) {
        quorl_create_options options{8, 1};
        quorl_project* opened = nullptr;
        if (quorl_project_load(&options, path.c_str(), &opened, &result) != QUORL_STATUS_OK) {
            std::fprintf(stderr, "%s: load failed: %s\n", scale.name, result.message);
            break;
        }
        // The media is not on disk; a session decodes each file once, so it counts as decoded.
        opened->service.read(opened->principal, [&](const domain::ProjectState& loaded, std::uint64_t) {
            for (const domain::AudioAsset& asset : loaded.assets)
                opened->engine.importedRuntimes.push_back({asset.id, opened->engine.nextAssetNumber++, {}});
        });
        for (int n = 1; n <= kCommitsAfterOpen; ++n) {
            const double cpuStart = cpuMs();
            const auto start = std::chrono::steady_clock::now();
            if (!commitGain(*opened, static_cast<std::uint64_t>(n + open * kCommitsAfterOpen), result)) {
                std::fprintf(stderr, "%s: commit failed: %s\n", scale.name, result.message);
                break;
            }
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            const double cpu = cpuMs() - cpuStart;
            const adapters::LedgerCommit* head = opened->ledger->find(opened->ledger->head);
            const bool keyframe = head != nullptr && head->keyframe;
            (keyframe ? row.keyframe : row.ordinary).push_back(ms);
            (keyframe ? row.keyframeCpu : row.ordinaryCpu).push_back(cpu);
        }
        // After the commits, so the pass takes no time from the tables they might find filled.
        row.plainHash.push_back(plainHashMs(opened->ledger->headBody));
        quorl_project_destroy(opened);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return row;
}

double largest(const std::vector<double>& values) { return percentile(values, 1.0); }

} // namespace

int main() {
    std::printf("The first %d commits after an open (%d opens), in ms; keyframes beside ordinary commits and beside\n"
                "one plain hash of the body\n",
                kCommitsAfterOpen, kOpens);
    std::printf("%-14s %9s %9s %9s %9s %9s %9s %11s %11s %11s %11s %11s\n", "size", "ord p50", "ord p99", "key n",
                "key p50", "key p99", "key max", "plain hash", "max/hash", "max/ord99", "cpu k max", "cpu o p99");
    for (const bench::ProjectScale& scale : {bench::kScales[1], bench::kScales[2]}) {
        const Row r = measure(scale);
        const double ordinary99 = percentile(r.ordinary, 0.99);
        const double hash = percentile(r.plainHash, 0.5);
        std::printf("%-14s %9.3f %9.3f %9zu %9.3f %9.3f %9.3f %11.3f %10.2fx %10.2fx %11.3f %11.3f\n", r.name.c_str(),
                    percentile(r.ordinary, 0.5), ordinary99, r.keyframe.size(), percentile(r.keyframe, 0.5),
                    percentile(r.keyframe, 0.99), largest(r.keyframe), hash,
                    hash > 0 ? largest(r.keyframe) / hash : 0.0, ordinary99 > 0 ? largest(r.keyframe) / ordinary99 : 0.0,
                    largest(r.keyframeCpu), percentile(r.ordinaryCpu, 0.99));
        char baseline[64];
        std::snprintf(baseline, sizeof baseline, "one plain hash %.3f ms", hash);
        bench::printFigure("KeyframeCommit/" + r.name, {"slowest keyframe commit after an open", largest(r.keyframe), "ms",
                                                        baseline, hash > 0 ? largest(r.keyframe) / hash : 0, 1.5});
    }
    // On a shared machine a commit may lose its core mid-way: the calling thread's processor
    // time beside the wall time shows which of a slow sample was work.
    std::printf("target: every keyframe commit right after an open within 1.5 x one plain hash of its body "
                "(max/hash <= 1.5)\n");
    return 0;
}
