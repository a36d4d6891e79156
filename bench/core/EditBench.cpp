/*
 * Times four audio edits on ten seconds of synthetic stereo, then the load of a stored render from
 * disk beside a plain read of the same file. Each edit case builds its buffer before the timed
 * loop and edits that one buffer again and again, so an iteration starts from what the last one
 * left. The two file cases share a single stored render, written before their timing starts and
 * deleted when the process exits.
 */
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "core/adapters/RenderCache.h"
#include "core/edit/AudioEdits.h"
#include "core/edit/NoiseReduction.h"

using namespace quorl;
namespace fs = std::filesystem;

namespace {

// The frame count, the noise span and the ten seconds in the realtime counter are written out for
// this rate, so a change here has to be carried to them.
constexpr double kRate = 48000.0;

// The fixed seed gives every case the same samples on each run. Both channels carry one tone but
// take separate draws of noise, and the peak stays near 0.3 + 0.05 = 0.35, well inside full scale.
edit::Buffer noisyStereo(std::size_t frames) {
    std::mt19937 random(1);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    edit::Buffer b;
    b.left.resize(frames);
    b.right.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const float tone = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / kRate));
        b.left[i] = tone + noise(random);
        b.right[i] = tone + noise(random);
    }
    return b;
}

// Ten seconds of stereo: 3.84 MB per channel, past the caches, so the edits show the
// memory speed they run at.
const std::size_t kFrames = 10 * 48000;

void BM_Gain(benchmark::State& state) {
    edit::Buffer b = noisyStereo(kFrames);
    for (auto _ : state) {
        edit::gain(b, 0, kFrames, 0.01, kRate);
        // Nothing reads the buffer afterwards, so this barrier makes the compiler treat the
        // written samples as used.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFrames * 2)); // samples per second
}
BENCHMARK(BM_Gain)->Unit(benchmark::kMillisecond);

void BM_Reverse(benchmark::State& state) {
    edit::Buffer b = noisyStereo(kFrames);
    for (auto _ : state) {
        edit::reverse(b, 0, kFrames, kRate);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFrames * 2));
}
BENCHMARK(BM_Reverse)->Unit(benchmark::kMillisecond);

// Only the first iteration meets the offset of the generated signal; later ones work on its
// output.
void BM_RemoveDC(benchmark::State& state) {
    edit::Buffer b = noisyStereo(kFrames);
    for (auto _ : state) {
        edit::removeDC(b, kRate);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFrames * 2));
}
BENCHMARK(BM_RemoveDC)->Unit(benchmark::kMillisecond);

// "realtime" is seconds of stereo audio reduced per second on one core (target >= 100).
void BM_ReduceNoise(benchmark::State& state) {
    edit::Buffer b = noisyStereo(kFrames);
    // Learned once, outside the timing, from the first half second (24000 / 48000), which holds
    // the tone as well as the noise.
    const edit::NoiseProfile profile = edit::learnNoise(b, 0, 24000);
    for (auto _ : state) {
        edit::reduceNoise(b, 0, kFrames, profile, 12.0, kRate);
        benchmark::ClobberMemory();
    }
    // The rate flag divides by the elapsed time: at 50 ms an iteration, 10 / 0.05 gives 200.
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * 10.0,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReduceNoise)->Unit(benchmark::kMillisecond);

// One stored render of ten seconds of stereo in a private temporary folder.
struct CacheFile {
    fs::path folder;
    fs::path file;
    std::uint64_t bytes = 0;
    const std::string key = "audio-asset-1|0|480000|0|r1|t0|l0|m0|@120";
    const std::uint64_t fingerprint = 42;

    CacheFile() {
        // mkdtemp overwrites the X's in place, so the string must be writable and holds the real
        // folder name afterwards.
        std::string pattern = (fs::temp_directory_path() / "quorl-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        const edit::Buffer b = noisyStereo(kFrames);
        timeline::AudioAsset render;
        render.sampleRate = kRate;
        render.left = b.left;
        render.right = b.right;
        adapters::storeCached(folder, key, fingerprint, render, adapters::kRenderCacheBudgetBytes);
        file = adapters::cachePath(folder, adapters::renderDiskKey(key, fingerprint));
        // This overload throws when the file does not exist, so a store that left nothing at that
        // path stops here.
        bytes = fs::file_size(file);
    }
    ~CacheFile() { fs::remove_all(folder); }
};

// Built on the first call, so callers fetch it before their loop to keep the store out of the
// timing. Hold it by reference: a copy's destructor would delete the folder.
CacheFile& cacheFile() {
    static CacheFile file;
    return file;
}

void BM_CacheLoad(benchmark::State& state) {
    CacheFile& c = cacheFile();
    for (auto _ : state) {
        auto render = adapters::loadCached(c.folder, c.key, c.fingerprint, kRate);
        if (!render) state.SkipWithError("the render was not found");
        benchmark::DoNotOptimize(render);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes));
}
BENCHMARK(BM_CacheLoad)->Unit(benchmark::kMillisecond);

// The floor for a load: one sequential read of the same file into memory already there.
void BM_RawSequentialRead(benchmark::State& state) {
    CacheFile& c = cacheFile();
    // Sized and zeroed up front, so the loop pays for no allocation.
    std::vector<char> into(c.bytes);
    for (auto _ : state) {
        const int fd = ::open(c.file.c_str(), O_RDONLY | O_CLOEXEC);
        std::size_t got = 0;
        // A read may return fewer bytes than asked, so it repeats until the buffer is full or the
        // file ends.
        while (got < into.size()) {
            const ssize_t n = ::read(fd, into.data() + got, into.size() - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        ::close(fd);
        benchmark::DoNotOptimize(into.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes));
}
BENCHMARK(BM_RawSequentialRead)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
