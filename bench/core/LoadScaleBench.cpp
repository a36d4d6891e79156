// Model-only load of the project text (decode into the state) on three project sizes and on
// a doubling of the clip count, printed side by side: milliseconds (median of 7), megabytes
// of text per second, and the growth per doubling. Targets: at least 20 MB/s at every size and
// at most 2.2 times per doubling (linear in the text).
//
// Then the whole open of a saved package through quorl_project_load, timed beside
// ProjectFile::decode alone of the very state text the package holds, in the same run
// (medians of 11, the two taking turns).
// Targets: the open at least half the decode's speed and at least 40 MB/s.
//
// Then a process's first, cold load: of the package and of the same project as a plain text
// file, each timed in a fresh child process of this program (one a sample, its first
// quorl_project_load, the file's pages already in memory), beside its baselines each in a
// fresh process as well (the first ProjectFile::decode of the state section the load decodes,
// and a plain read of the file), in turns with the warm load of the same file in this
// process, for five rounds: medians and ranges. Targets: at least 40 MB/s of the file, and at
// most twice the first decode.
//
// The open and first-load rows take the three sizes and the notes-heavy reference: the
// reference project with four times its notes (64 tracks, 512 clips, 51 200 notes), where
// the note lines are most of the text.

#include "bench/BenchFigures.h"
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <stdio.h>
#include <time.h>
#include <utility>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include "bench/ScaledProjects.h"
#include "core/adapters/ProjectFile.h"
#include "core/application/ProjectSnapshot.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/include/quorl/quorl.h"

using namespace quorl;

namespace {

using quorl::bench::cpuMs;

// The sizes the open and first-load rows measure.
const std::vector<bench::ProjectScale>& openScales() {
    static const std::vector<bench::ProjectScale> scales = [] {
        std::vector<bench::ProjectScale> all(std::begin(bench::kScales), std::end(bench::kScales));
        all.push_back({"notes-heavy ref", 64, 1, 800});
        return all;
    }();
    return scales;
}

struct Figure {
    std::string name;
    double megabytes = 0.0;
    double milliseconds = 0.0;
    double cpuMilliseconds = 0.0; // this thread's processor time, median of the same runs
};

Figure measure(const bench::ProjectScale& scale) {
    const std::string text = adapters::ProjectFile::encode({1, bench::scaledProject(scale)}, nullptr);
    std::vector<double> times;
    std::vector<double> cpu;
    for (int run = 0; run < 7; ++run) {
        const double cpuStart = cpuMs();
        const auto start = std::chrono::steady_clock::now();
        const auto loaded = adapters::ProjectFile::decode(text);
        const auto end = std::chrono::steady_clock::now();
        cpu.push_back(cpuMs() - cpuStart);
        if (!loaded.ok) std::fprintf(stderr, "%s did not decode: %s\n", scale.name, loaded.message.c_str());
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    return {scale.name, static_cast<double>(text.size()) / 1e6, times[times.size() / 2], cpu[cpu.size() / 2]};
}

void print(const char* title, const std::vector<Figure>& figures, bool doubling) {
    std::printf("%s\n%-22s %10s %10s %10s %10s %12s %12s\n", title, "size", "text MB", "ms", "cpu ms", "MB/s",
                doubling ? "x per step" : "", doubling ? "cpu x/step" : "");
    for (std::size_t i = 0; i < figures.size(); ++i) {
        const Figure& f = figures[i];
        std::printf("%-22s %10.2f %10.2f %10.2f %10.1f", f.name.c_str(), f.megabytes, f.milliseconds, f.cpuMilliseconds,
                    f.megabytes / (f.milliseconds / 1000.0));
        if (doubling && i > 0)
            std::printf(" %12.2f %12.2f", f.milliseconds / figures[i - 1].milliseconds,
                        f.cpuMilliseconds / figures[i - 1].cpuMilliseconds);
        std::printf("\n");
    }
    if (!doubling && figures.size() > 1)
        std::printf("largest / smallest: %.2f x the time for %.2f x the text\n",
                    figures.back().milliseconds / figures.front().milliseconds,
                    figures.back().megabytes / figures.front().megabytes);
    std::printf("targets: at least 20 MB/s; at most 2.2 x per doubling\n\n");
}

// The whole open of a saved project through the interface (package read, history read,
// state prepared and published), beside a decode of the same project text alone.
struct OpenFigure {
    std::string name;
    double megabytes = 0.0;
    double decodeMs = 0.0;
    double openMs = 0.0;
    double decodeCpuMs = 0.0; // the calling thread's processor time, medians of the same runs
    double openCpuMs = 0.0;
    double bestDecodeMs = 0.0; // the fastest of the same runs: what a quiet machine gives
    double bestOpenMs = 0.0;
};

constexpr int kOpenRuns = 11;

OpenFigure measureOpen(const bench::ProjectScale& scale) {
    OpenFigure figure{scale.name};
    const domain::ProjectState state = bench::scaledProject(scale);
    std::string folder = (std::filesystem::temp_directory_path() / "quorl-load-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) return figure;
    const std::string path = folder + "/Song.quorl";
    {
        auto project = std::make_unique<quorl_project>(application::ProjectSnapshot{0, state});
        project->ledger.emplace(project->currentBody(), "Opened project", "system", 0);
        quorl_result result;
        if (quorl_project_save(project.get(), path.c_str(), &result) != QUORL_STATUS_OK)
            std::fprintf(stderr, "%s did not save: %s\n", scale.name, result.message);
    }

    // The baseline decodes the state section of the saved package: the text the open decodes.
    std::string text;
    {
        std::ifstream in(path + "/project.state", std::ios::binary);
        const std::string package((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t from = package.find("[state]\n");
        const std::size_t to = package.find("\n[settings]\n");
        if (from != std::string::npos && to != std::string::npos) text = package.substr(from + 8, to + 1 - (from + 8));
    }
    figure.megabytes = static_cast<double>(text.size()) / 1e6;
    // The decode and the open take turns, so a busy spell on a shared machine falls on both
    // columns alike rather than on whichever ran through it.
    std::vector<double> decodes;
    std::vector<double> decodeCpu;
    std::vector<double> opens;
    std::vector<double> openCpu;
    for (int run = 0; run < kOpenRuns; ++run) {
        {
            const double cpuStart = cpuMs();
            const auto start = std::chrono::steady_clock::now();
            const auto loaded = adapters::ProjectFile::decode(text);
            decodes.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            decodeCpu.push_back(cpuMs() - cpuStart);
            if (!loaded.ok) std::fprintf(stderr, "%s did not decode: %s\n", scale.name, loaded.message.c_str());
        }
        quorl_create_options options{8, 1};
        quorl_project* opened = nullptr;
        quorl_result result;
        const double cpuStart = cpuMs();
        const auto start = std::chrono::steady_clock::now();
        const quorl_status status = quorl_project_load(&options, path.c_str(), &opened, &result);
        opens.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        openCpu.push_back(cpuMs() - cpuStart);
        if (status != QUORL_STATUS_OK) std::fprintf(stderr, "%s did not open: %s\n", scale.name, result.message);
        quorl_project_destroy(opened);
    }
    const auto median = [](std::vector<double>& values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    figure.decodeMs = median(decodes);
    figure.decodeCpuMs = median(decodeCpu);
    figure.openMs = median(opens);
    figure.openCpuMs = median(openCpu);
    figure.bestDecodeMs = decodes.front(); // sorted by median()
    figure.bestOpenMs = opens.front();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return figure;
}

// One load in this process of the file at `path`; its milliseconds, negative when it failed.
double loadOnce(const char* path) {
    quorl_create_options options{sizeof(quorl_create_options), QUORL_ABI_VERSION};
    quorl_project* opened = nullptr;
    quorl_result result{};
    const auto start = std::chrono::steady_clock::now();
    const quorl_status status = quorl_project_load(&options, path, &opened, &result);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const bool held = status == QUORL_STATUS_OK && opened != nullptr && !opened->service.snapshot(opened->principal)
                                                                             .snapshot.state.tracks.empty();
    quorl_project_destroy(opened);
    return held ? ms : -1.0;
}

// The project text a load of `path` decodes: a package's state section, else the whole file.
std::string stateSection(const std::string& file) {
    const std::size_t from = file.find("[state]\n");
    const std::size_t to = file.find("\n[settings]\n");
    if (from == std::string::npos || to == std::string::npos) return file;
    return file.substr(from + 8, to + 1 - (from + 8));
}

// The file a load of `path` reads: a package folder's state file, else the file itself.
std::string fileOf(const char* path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error) ? std::string(path) + "/project.state" : std::string(path);
}

// In one read into a buffer of the file's size, as the load reads it: a character-wise
// stream copy would make the plain-read baseline several times slower than any read.
std::string readWhole(const char* path) {
    std::ifstream in(fileOf(path), std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    if (size <= 0) return {};
    std::string file(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(file.data(), size)) return {};
    return file;
}

// The baselines of a first load, each in a process of its own as the load is: ProjectFile::decode
// of the text the load decodes (read beforehand, untimed), and a plain read of the file.
double decodeOnce(const char* path) {
    const std::string text = stateSection(readWhole(path));
    const auto start = std::chrono::steady_clock::now();
    const auto decoded = adapters::ProjectFile::decode(text);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return decoded.ok && !decoded.state.tracks.empty() ? ms : -1.0;
}

double readOnce(const char* path) {
    const auto start = std::chrono::steady_clock::now();
    const std::string file = readWhole(path);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return file.empty() ? -1.0 : ms;
}

// A fresh process of this program doing `mode` (--cold-load, --cold-decode, --cold-read) on
// `path` once: the milliseconds it printed, negative when it failed.
double coldLoad(const std::string& self, const std::string& path, const char* mode = "--cold-load") {
    const std::string command = "'" + self + "' " + mode + " '" + path + "'";
    std::FILE* child = ::popen(command.c_str(), "r");
    if (child == nullptr) return -1.0;
    double ms = -1.0;
    if (std::fscanf(child, "%lf", &ms) != 1) ms = -1.0;
    return ::pclose(child) == 0 ? ms : -1.0;
}

struct ColdFigure {
    double coldMs = 0.0, warmMs = 0.0, coldLow = 0.0, coldHigh = 0.0, warmLow = 0.0, warmHigh = 0.0;
    double decodeMs = 0.0, readMs = 0.0; // medians of the first-load baselines, fresh processes too
    double megabytes = 0.0;              // of the project text the load decodes, as the open rows count it
};

// Fresh processes on this kind of machine scatter by a quarter from one to the next; eleven
// rounds of each in turns keep a row's median from following one or two of them.
constexpr int kColdRounds = 11;

// The two files the first-load rows open for `scale`, a package and a plain project text,
// saved as a new project's first save makes them; false when either was not written.
bool writeColdFiles(const bench::ProjectScale& scale, const std::string& packagePath, const std::string& textPath) {
    const domain::ProjectState state = bench::scaledProject(scale);
    auto project = std::make_unique<quorl_project>(application::ProjectSnapshot{0, state});
    project->ledger.emplace(project->currentBody(), "Opened project", "system", 0);
    quorl_result result{};
    const bool saved = quorl_project_save(project.get(), packagePath.c_str(), &result) == QUORL_STATUS_OK;
    std::ofstream file(textPath, std::ios::binary | std::ios::trunc);
    file << adapters::ProjectFile::encode({1, state}, nullptr);
    return saved && static_cast<bool>(file);
}

// A name of the scale fit for a file: its letters and digits, the rest turned into '-'.
std::string fileStem(const char* name) {
    std::string stem(name);
    for (char& c : stem)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
    return stem;
}

// Cold and warm loads of the package and the text of `scale`; false when a load failed.
bool measureCold(const std::string& self, const bench::ProjectScale& scale, ColdFigure& package, ColdFigure& text) {
    std::string folder = (std::filesystem::temp_directory_path() / "quorl-cold-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) return false;
    const std::string packagePath = folder + "/Song.quorl";
    const std::string textPath = folder + "/Song.project";
    bool ok = writeColdFiles(scale, packagePath, textPath);
    for (auto [path, figure] : {std::pair{&packagePath, &package}, std::pair{&textPath, &text}}) {
        std::vector<double> colds, warms, decodes, reads;
        ok = ok && loadOnce(path->c_str()) >= 0;  // this process's own first load, left out
        for (int round = 0; ok && round < kColdRounds; ++round) {
            const double cold = coldLoad(self, *path);
            const double decode = coldLoad(self, *path, "--cold-decode");
            const double read = coldLoad(self, *path, "--cold-read");
            const double warm = loadOnce(path->c_str());
            ok = cold >= 0 && warm >= 0 && decode >= 0 && read >= 0;
            colds.push_back(cold);
            warms.push_back(warm);
            decodes.push_back(decode);
            reads.push_back(read);
        }
        if (!ok) break;
        std::sort(colds.begin(), colds.end());
        std::sort(warms.begin(), warms.end());
        std::sort(decodes.begin(), decodes.end());
        std::sort(reads.begin(), reads.end());
        const double textBytes = static_cast<double>(stateSection(readWhole(path->c_str())).size());
        *figure = {colds[colds.size() / 2], warms[warms.size() / 2], colds.front(), colds.back(), warms.front(),
                   warms.back(), decodes[decodes.size() / 2], reads[reads.size() / 2],
                   textBytes / 1e6};
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && (std::string(argv[1]) == "--cold-load" || std::string(argv[1]) == "--cold-decode" ||
                      std::string(argv[1]) == "--cold-read")) {
        const std::string mode = argv[1];
        const double ms = mode == "--cold-load" ? loadOnce(argv[2]) : mode == "--cold-decode" ? decodeOnce(argv[2]) : readOnce(argv[2]);
        std::printf("%.4f\n", ms);
        return ms >= 0 ? 0 : 1;
    }
    // The files the first-load rows open, kept in an existing folder for a profiler run of
    // --cold-load or --cold-decode on one of them.
    if (argc == 3 && std::string(argv[1]) == "--write-files") {
        int status = 0;
        for (const bench::ProjectScale& scale : openScales()) {
            const std::string stem = std::string(argv[2]) + "/" + fileStem(scale.name);
            const bool written = writeColdFiles(scale, stem + ".quorl", stem + ".project");
            std::printf("%s %s.quorl %s.project\n", written ? "wrote" : "FAILED", stem.c_str(), stem.c_str());
            if (!written) status = 1;
        }
        return status;
    }
    std::vector<Figure> sizes;
    for (const bench::ProjectScale& scale : bench::kScales) sizes.push_back(measure(scale));
    print("Project text load, three sizes", sizes, false);

    std::vector<Figure> doubling;
    std::vector<std::string> names;
    for (int factor : {1, 2, 4, 8}) names.push_back("64 tracks x" + std::to_string(8 * factor) + " clips");
    for (std::size_t i = 0; i < names.size(); ++i)
        doubling.push_back(measure({names[i].c_str(), 64, 1 << i}));
    print("Project text load, clips doubling", doubling, true);

    std::printf("Project open (quorl_project_load, the whole call) beside the decode of its text\n");
    std::printf("%-22s %10s %10s %10s %10s %10s %12s %12s %12s %12s\n", "size", "text MB", "decode ms", "open ms",
                "decode MB/s", "open MB/s", "open/decode", "open cpu ms", "cpu ratio", "best ratio");
    for (const bench::ProjectScale& scale : openScales()) {
        const OpenFigure f = measureOpen(scale);
        std::printf("%-22s %10.2f %10.2f %10.2f %10.1f %10.1f %11.2fx %12.2f %11.2fx %11.2fx\n", f.name.c_str(), f.megabytes,
                    f.decodeMs, f.openMs, f.megabytes / (f.decodeMs / 1000.0), f.megabytes / (f.openMs / 1000.0),
                    f.decodeMs > 0 ? f.openMs / f.decodeMs : 0.0, f.openCpuMs,
                    f.decodeCpuMs > 0 ? f.openCpuMs / f.decodeCpuMs : 0.0,
                    f.bestDecodeMs > 0 ? f.bestOpenMs / f.bestDecodeMs : 0.0);
        quorl::bench::printFigure(std::string("LoadScale/open/") + f.name,
                                  {"open", f.megabytes / (f.openMs / 1000.0), "MB/s", "decode of its text",
                                   f.decodeMs > 0 ? f.openMs / f.decodeMs : 0.0, 2.0});
    }
    std::printf("targets: open at least 0.5 x the decode's speed (open/decode <= 2) and at least 40 MB/s\n\n");

    std::printf("A process's first, cold load (a fresh process a sample) beside, each in a fresh process too, the "
                "decode of the state section it decodes and a plain read of the file, and the warm load of the same "
                "file; medians of %d rounds in turns (load ranges)\n", kColdRounds);
    std::printf("%-14s %-8s %8s %22s %10s %10s %12s %10s %16s %10s\n", "size", "file", "text MB", "cold load ms",
                "load MB/s", "decode ms", "load/decode", "read ms", "warm ms", "cold/warm");
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    int status = 0;
    for (const bench::ProjectScale& scale : openScales()) {
        ColdFigure package, text;
        if (!measureCold(self, scale, package, text)) {
            std::printf("%-14s a cold or warm load failed, or the project did not hold its tracks: no figure\n",
                        scale.name);
            status = 1;
            continue;
        }
        for (auto [kind, f] : {std::pair{"package", &package}, std::pair{"text", &text}}) {
            char cold[32], warm[32];
            std::snprintf(cold, sizeof cold, "%.2f (%.2f-%.2f)", f->coldMs, f->coldLow, f->coldHigh);
            std::snprintf(warm, sizeof warm, "%.2f", f->warmMs);
            std::printf("%-14s %-8s %8.2f %22s %10.1f %10.2f %11.2fx %10.2f %16s %9.2fx\n", scale.name, kind,
                        f->megabytes, cold, f->megabytes / (f->coldMs / 1000.0), f->decodeMs,
                        f->decodeMs > 0 ? f->coldMs / f->decodeMs : 0.0, f->readMs, warm, f->coldMs / f->warmMs);
            quorl::bench::printFigure(std::string("LoadScale/cold/") + scale.name + "/" + kind,
                                      {"first load in a fresh process", f->megabytes / (f->coldMs / 1000.0), "MB/s",
                                       "first decode of its state section",
                                       f->decodeMs > 0 ? f->coldMs / f->decodeMs : 0.0, 2.0});
            // The speed itself is held to its target too, not only shown beside the ratio.
            quorl::bench::printFigure(std::string("LoadScale/cold/") + scale.name + "/" + kind,
                                      {"first load in a fresh process", f->megabytes / (f->coldMs / 1000.0), "MB/s",
                                       "", 0, 40.0, false, false});
        }
    }
    std::printf("targets: a first load at least 40 MB/s of the project text, at most 2 x the first decode of its state section\n");
    return status;
}
