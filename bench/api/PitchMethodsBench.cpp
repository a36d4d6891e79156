// "clip.pitch.get" with "curve" on a one-hour analysis (hop 240: 720 000 frames, a note a
// second) through the real method table, encoded as the wire would send it, beside
// "state.get" of the same project (64 tracks, 10 000 clips) in the same run. Printed: the
// encode time and size of each and their ratios, and whether the pitch answer fits in one
// line the server accepts (its per-client buffer).

#include "bench/api/ClipBenchRig.h"

#include <cmath>

#include "studio/model/api/APIClient.h"

using namespace quorl::studio;
using quorl::bench::msSince;
using nlohmann::json;

namespace {

// The server's line limit over the state.get answer's size on the reference machine.
constexpr double targetSizeRatio = 4194304.0 / 2896429.0;

PitchAnalysis oneHour() {
    PitchAnalysis analysis;
    analysis.hop = 240;
    const std::size_t frames = 48000 * 3600 / 240;
    analysis.notes.reserve(frames);
    analysis.levels.assign(frames, 0.5f);
    for (std::size_t i = 0; i < frames; ++i) {
        // Sung for 0.8 s of every second, drifting around a note that changes each second.
        const std::size_t second = i / 200;
        const bool voiced = i % 200 < 160;
        analysis.notes.push_back(voiced ? float(55 + second % 12 + 0.05 * std::sin(double(i) * 0.17)) : -1.0f);
    }
    for (std::int64_t s = 0; s < 3600; ++s)
        analysis.found.push_back({s * 48000, s * 48000 + 38400, double(55 + s % 12), 4.0, 5.0, 5.5});
    return analysis;
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QUORL_RUNNING_TESTS", "1", 1);
    QCoreApplication application(argc, argv);
    quorl::bench::ClipRig rig("bench");
    APIMethods& methods = rig.server->methods();
    const AudioClip clip = rig.session->state().audioClips.notes().front();
    rig.session->notes().setPitchAnalyses({{clip.sourceID, oneHour()}});

    auto encoded = [&](const char* method, const json& params) {
        const auto outcome = methods.call(method, params, *rig.client);
        if (!std::holds_alternative<json>(outcome)) {
            std::printf("%s failed: %s\n", method, std::get<APIError>(outcome).message.c_str());
            std::exit(1);
        }
        return std::get<json>(outcome).dump();
    };
    const json pitchParams{{"id", clip.id}, {"curve", true}};
    std::vector<double> pitch, state;
    std::size_t pitchBytes = 0, stateBytes = 0;
    for (int round = 0; round < 11; ++round) {
        auto start = std::chrono::steady_clock::now();
        pitchBytes = encoded("clip.pitch.get", pitchParams).size();
        if (round > 0) pitch.push_back(msSince(start));
        start = std::chrono::steady_clock::now();
        stateBytes = encoded("state.get", json::object()).size();
        if (round > 0) state.push_back(msSince(start));
    }
    const double p = quorl::bench::percentile(pitch, 0.5);
    const double s = quorl::bench::percentile(state, 0.5);
    const double limit = double(APIClient::bufferCap);
    std::printf("clip.pitch.get with curve (one hour): %.2f ms, %zu bytes\n", p, pitchBytes);
    std::printf("state.get (%zu clips): %.2f ms, %zu bytes\n", rig.clipCount(), s, stateBytes);
    std::printf("time ratio %.3f; size ratio %.3f (target <= %.3f, the line limit of %.0f bytes over state.get's size "
                "on the reference machine)\n",
                p / s, double(pitchBytes) / double(stateBytes), targetSizeRatio, limit);
    std::printf("fits the server's line limit: %s\n", double(pitchBytes) < limit ? "yes" : "NO");
    return 0;
}
