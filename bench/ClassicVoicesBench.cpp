// "Mavil Classic" voices on one core at 48 kHz in 128-frame blocks. A patch of two oscillators
// with four unison copies each, the 24 dB low-pass and its three envelopes plays 16 held notes
// for 10 s; beside it, in interleaved rounds, csound (a child process, no audio output) renders
// the same 16 notes for the same 10 s with eight vco2 oscillators, a moogladder and madsr
// envelopes per note, its start-up and idle cost taken off by a run of the same score without
// notes. Both are counted in processor time, so a busy machine moves both alike. Also: the
// share of a block that 16 such voices take, a held Pluck tail's 30th second against its first,
// and the wavetables built by the inverse FFT against the direct harmonic sum.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "core/instrument/MidiEvent.h"
#include "core/platform/DenormalFlush.h"
#include "core/stock/mavil/Mavil.h"
#include "core/stock/mavil/Tables.h"

extern char** environ;

namespace {

using namespace quorl;
using instrument::MidiEvent;
using stock::Mavil;

constexpr std::uint32_t kBlock = 128;
constexpr int kSeconds = 10;
constexpr int kVoices = 16;
constexpr int kBlocksPerSecond = 375;  // 48000 / 128
constexpr std::uint8_t kFirstNote = 41;

void set(stock::Device& device, const char* key, double plain) {
    if (const auto* row = device.parameter(key)) device.setPlain(row->index, plain);
}

std::uint8_t noteOf(int voice) { return static_cast<std::uint8_t>(kFirstNote + 3 * voice); }

// The measured patch: A and B on (B 7 cents up, as the default), four copies each with the
// default 18-cent detune, "Low Pass 24", the default envelopes, no halo and no drift.
std::unique_ptr<Mavil> patch(double engine) {
    auto device = std::make_unique<Mavil>(Mavil::Edition::Classic);
    set(*device, "a.engine", engine);
    set(*device, "b.on", engine == 0.0 ? 1.0 : 0.0);
    set(*device, "a.unison", engine == 0.0 ? 4.0 : 1.0);
    set(*device, "b.unison", 4);
    set(*device, "filter", 1);
    set(*device, "fx.halo", 0);
    set(*device, "drift", 0);
    return device;
}

struct Buffers {
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
};

std::vector<MidiEvent> chord() {
    std::vector<MidiEvent> events;
    for (int v = 0; v < kVoices; ++v) events.push_back({0, MidiEvent::kNoteOn, 0, noteOf(v), 100, 0.0f});
    return events;
}

// Processor milliseconds of 10 s of 16 held notes, and each block's wall time in microseconds.
double renderOurs(std::vector<double>& blockMicros) {
    auto device = patch(0.0);
    Buffers b;
    const std::vector<MidiEvent> notes = chord();
    const double start = bench::cpuMs();
    for (int block = 0; block < kSeconds * kBlocksPerSecond; ++block) {
        const auto t0 = std::chrono::steady_clock::now();
        device->process(block == 0 ? std::span<const MidiEvent>(notes) : std::span<const MidiEvent>{}, b.left.data(),
                        b.right.data(), kBlock);
        blockMicros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        asm volatile("" : : "r"(b.left.data()) : "memory");
    }
    return bench::cpuMs() - start;
}

std::string csoundScore(bool withNotes) {
    std::string csd = R"(<CsoundSynthesizer>
<CsOptions>
-n -d -m0
</CsOptions>
<CsInstruments>
sr = 48000
ksmps = 16
nchnls = 2
0dbfs = 1
instr 1
  ifreq = cpsmidinn(p4)
  aenv madsr 0.004, 0.3, 0.8, 0.35
  kfenv madsr 0.002, 0.45, 0.25, 0.4
  kmenv madsr 0.001, 0.25, 0, 0.25
  a1 vco2 0.2, ifreq*cent(-18)
  a2 vco2 0.2, ifreq*cent(-6)
  a3 vco2 0.2, ifreq*cent(6)
  a4 vco2 0.2, ifreq*cent(18)
  a5 vco2 0.2, ifreq*cent(-11)
  a6 vco2 0.2, ifreq*cent(1)
  a7 vco2 0.2, ifreq*cent(13)
  a8 vco2 0.2, ifreq*cent(25)
  kcut limit 6500 * 2^(kfenv*1.4 + kmenv*0), 20, 20000
  afl moogladder a1+a2+a3+a4+a5+a6+a7+a8, kcut, 0.18
  outs afl*aenv*0.25, afl*aenv*0.25
endin
</CsInstruments>
<CsScore>
)";
    if (withNotes)
        for (int v = 0; v < kVoices; ++v) csd += "i1 0 " + std::to_string(kSeconds) + " " + std::to_string(noteOf(v)) + "\n";
    csd += "f0 " + std::to_string(kSeconds) + "\n</CsScore>\n</CsoundSynthesizer>\n";
    return csd;
}

// Processor milliseconds (user and system) of one csound child; negative when it could not run.
double runCsound(const std::string& path) {
    const char* argv[] = {"csound", path.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "csound", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1.0;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Median block time (us) of 16 held Pluck notes in their first second and their 30th.
std::pair<double, double> pluckTail() {
    auto device = patch(3.0);
    Buffers b;
    const std::vector<MidiEvent> notes = chord();
    std::vector<double> first, last;
    for (int block = 0; block < 30 * kBlocksPerSecond; ++block) {
        const auto t0 = std::chrono::steady_clock::now();
        device->process(block == 0 ? std::span<const MidiEvent>(notes) : std::span<const MidiEvent>{}, b.left.data(),
                        b.right.data(), kBlock);
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        if (block < kBlocksPerSecond) first.push_back(us);
        if (block >= 29 * kBlocksPerSecond) last.push_back(us);
    }
    return {bench::percentile(first, 0.5), bench::percentile(last, 0.5)};
}

double buildMs(stock::mavil::TableBuild method) {
    const double start = bench::cpuMs();
    const stock::mavil::Tables t = stock::mavil::buildTables(method);
    asm volatile("" : : "r"(t.analog.data()) : "memory");
    return bench::cpuMs() - start;
}

} // namespace

int main(int argc, char** argv) {
    platform::DenormalFlush flush;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    (void)stock::mavil::tables();

    char folder[] = "/tmp/quorl-classic-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string full = std::string(folder) + "/notes.csd", empty = std::string(folder) + "/empty.csd";
    std::ofstream(full) << csoundScore(true);
    std::ofstream(empty) << csoundScore(false);

    std::vector<double> ours, theirs, blocks;
    for (int round = 0; round < rounds; ++round) {
        ours.push_back(renderOurs(blocks));
        const double withNotes = runCsound(full);
        const double idle = runCsound(empty);
        if (withNotes >= 0.0 && idle >= 0.0) theirs.push_back(withNotes - idle);
    }
    std::remove(full.c_str());
    std::remove(empty.c_str());
    rmdir(folder);

    const double voiceSeconds = static_cast<double>(kVoices * kSeconds);
    const double ourMs = bench::percentile(ours, 0.5);
    const double ourVoices = voiceSeconds / (ourMs / 1e3);
    std::printf("%-60s %12s %10s %10s\n", "case", "figure", "ratio", "target");
    std::printf("%-60s %12.1f %10s %10s\n", "Mavil Classic: voices per core (2 osc x 4 unison, LP24)", ourVoices, "", "");
    if (theirs.empty()) {
        std::printf("%-60s %12s\n", "csound: not run (install the csound package)", "-");
    } else {
        const double csoundVoices = voiceSeconds / (bench::percentile(theirs, 0.5) / 1e3);
        std::printf("%-60s %12.1f %10s %10s\n", "csound: voices per core (8 vco2, moogladder, madsr)", csoundVoices, "", "");
        std::printf("%-60s %12s %10.2f %10s\n", "voices per core, Mavil Classic over csound", "", ourVoices / csoundVoices, ">= 1.0");
    }
    const double blockUs = bench::percentile(blocks, 0.5);
    const double blockLength = kBlock / 48.0 * 1000.0;  // 2666.7 us
    std::printf("%-60s %12.1f %10.3f %10s\n", "16 voices: median us per 128-frame block, share of the block", blockUs,
                blockUs / blockLength, "<= 0.10");

    const auto [first, last] = pluckTail();
    std::printf("%-60s %12.1f %10s %10s\n", "16 held Pluck notes: median us per block, first second", first, "", "");
    std::printf("%-60s %12.1f %10.2f %10s\n", "16 held Pluck notes: 30th second, over the first", last, last / first, "<= 1.2");

    std::vector<double> transform, recurrence;
    for (int round = 0; round < rounds; ++round) {
        transform.push_back(buildMs(stock::mavil::TableBuild::Transform));
        recurrence.push_back(buildMs(stock::mavil::TableBuild::Recurrence));
    }
    const double fast = bench::percentile(transform, 0.5), slow = bench::percentile(recurrence, 0.5);
    std::printf("%-60s %12.1f %10s %10s\n", "wavetables by the direct harmonic sum: ms", slow, "", "");
    std::printf("%-60s %12.1f %10.3f %10s\n", "wavetables by the inverse FFT: ms, over the direct sum", fast, fast / slow, "<= 0.2");
    return 0;
}
