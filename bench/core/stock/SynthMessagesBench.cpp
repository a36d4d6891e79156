// The synthesiser editor's explore pad: one "explore x y" message (reading the text, blending
// four rolled corners and writing all 396 sound values) beside the 396 setPlain calls alone that
// write the same kind of sound on the same device in the same run, the floor of any command
// that changes the whole sound. Processor time, so a busy machine moves both sides alike.

#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "core/stock/mavil/Mavil.h"

namespace {

using namespace quorl;
using stock::Mavil;

constexpr int kCalls = 2000;
constexpr int kRounds = 15;

// Pad positions along a path that crosses every quarter, as a dragged pointer would.
std::vector<std::string> exploreMessages() {
    std::vector<std::string> messages;
    for (int i = 0; i < 64; ++i) {
        const double x = (i % 16) / 15.0;
        const double y = ((i * 7) % 16) / 15.0;
        messages.push_back("explore " + std::to_string(x) + " " + std::to_string(y));
    }
    return messages;
}

double exploreMs(Mavil& device, const std::vector<std::string>& messages) {
    const double started = bench::cpuMs();
    for (int i = 0; i < kCalls; ++i) {
        if (device.message(messages[static_cast<std::size_t>(i) % messages.size()]) != "ok") std::printf("-\n");
    }
    return bench::cpuMs() - started;
}

double setPlainMs(Mavil& device) {
    const double started = bench::cpuMs();
    for (int i = 0; i < kCalls; ++i) {
        const std::vector<double>& corner = device.corner(static_cast<std::size_t>(i) % 4);
        for (std::uint32_t v = 0; v < Mavil::kSoundValues; ++v) device.setPlain(Mavil::kFirstSoundValue + v, corner[v]);
    }
    return bench::cpuMs() - started;
}

} // namespace

int main() {
    Mavil device(Mavil::Edition::Modern);
    if (device.message("mutate 1") != "ok" || device.message("explore.roll") != "ok") return 1;
    const std::vector<std::string> messages = exploreMessages();
    exploreMs(device, messages);
    setPlainMs(device);

    std::vector<double> explore;
    std::vector<double> plain;
    for (int round = 0; round < kRounds; ++round) {
        explore.push_back(exploreMs(device, messages) * 1e3 / kCalls);
        plain.push_back(setPlainMs(device) * 1e3 / kCalls);
    }
    const double exploreUs = bench::percentile(explore, 0.5);
    const double plainUs = bench::percentile(plain, 0.5);
    std::printf("%-64s %12s %10s %10s\n", "case", "figure", "ratio", "target");
    std::printf("%-64s %12.3f %10s %10s\n", "396 setPlain calls: median us", plainUs, "", "");
    std::printf("%-64s %12.3f %10.2f %10s\n", "\"explore x y\": median us, over the setPlain calls", exploreUs,
                exploreUs / plainUs, "<= 2");
    return 0;
}
