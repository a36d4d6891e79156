// The dispatcher per call, as the server calls it (method, grant, parameter names, the track
// scope of a client confined to one track, then the handler): "clip.remove" of 1 000 ids on a
// project of 64 tracks and 10 000 clips, beside a plain std::unordered_map lookup loop over the
// same ids in the same run. Rounds interleave the paths.
// - The checks: everything before the session is asked, timed as the same call with its last
//   id unknown (the scope passes, the handler refuses at that id, nothing commits), beside the
//   loop that builds a map of the 10 000 clips and looks the 1 000 ids up in it: target <= 4.
// - The whole call, which deletes the clips in one step (taken back after each round), beside
//   the session's own commit of the same deletion.

#include "bench/api/ClipBenchRig.h"

#include <string_view>
#include <unordered_map>

using namespace quorl::studio;
using quorl::bench::msSince;
using nlohmann::json;

int main(int argc, char** argv) {
    ::setenv("QUORL_RUNNING_TESTS", "1", 1);
    QCoreApplication application(argc, argv);
    quorl::bench::ClipRig rig("bench");
    rig.client->scope = APIClient::Scope::track("track-1");
    APIMethods& methods = rig.server->methods();
    const std::vector<std::string> ids = rig.firstTrackClips(1000);
    std::printf("project: %zu tracks, %zu clips; %zu ids on the client's own track\n",
                rig.session->state().tracks.notes().size(), rig.clipCount(), ids.size());

    const json params = {{"ids", ids}};
    json refused = params;
    refused["ids"].back() = "clip-missing";

    std::vector<double> checks, loop, prebuilt, call, session;
    bool oneStepEach = true, refusedUnchanged = true, deleted = true;
    std::size_t found = 0;
    // A map kept across calls, for the lookups alone.
    std::unordered_map<std::string_view, const AudioClip*> kept;
    const ProjectState held = rig.session->state();
    for (const AudioClip& clip : held.audioClips.notes()) kept.try_emplace(clip.id, &clip);

    constexpr int rounds = 41;
    for (int round = 0; round < rounds; ++round) {
        auto timeChecks = [&] {
            const auto steps = rig.session->history().size();
            const auto start = std::chrono::steady_clock::now();
            const auto outcome = methods.call("clip.remove", refused, *rig.client);
            const double ms = msSince(start);
            refusedUnchanged = refusedUnchanged && std::holds_alternative<APIError>(outcome) &&
                               std::get<APIError>(outcome).kind == APIError::Kind::notFound &&
                               rig.session->history().size() == steps;
            if (round > 0) checks.push_back(ms);
        };
        auto timeLoop = [&] {
            // What any per-call check without a standing index does: one map of the placed
            // clips, then each id of the request looked up in it.
            const auto start = std::chrono::steady_clock::now();
            const ProjectState& state = rig.session->state();
            std::unordered_map<std::string_view, const AudioClip*> map;
            map.reserve(state.audioClips.notes().size());
            for (const AudioClip& clip : state.audioClips.notes()) map.try_emplace(clip.id, &clip);
            std::size_t hits = 0;
            for (const json& id : params.at("ids"))
                hits += map.contains(id.get_ref<const std::string&>()) ? 1 : 0;
            const double ms = msSince(start);
            found = hits;
            if (round > 0) loop.push_back(ms);
        };
        auto timePrebuilt = [&] {
            const auto start = std::chrono::steady_clock::now();
            std::size_t hits = 0;
            for (const json& id : params.at("ids")) hits += kept.contains(id.get_ref<const std::string&>()) ? 1 : 0;
            const double ms = msSince(start);
            found = std::min(found, hits);
            if (round > 0) prebuilt.push_back(ms);
        };
        auto timeCall = [&] {
            const auto steps = rig.session->history().size();
            const auto start = std::chrono::steady_clock::now();
            const auto outcome = methods.call("clip.remove", params, *rig.client);
            const double ms = msSince(start);
            if (!std::holds_alternative<json>(outcome)) {
                std::printf("clip.remove failed: %s\n", std::get<APIError>(outcome).message.c_str());
                std::exit(1);
            }
            oneStepEach = oneStepEach && rig.session->history().size() == steps + 1;
            deleted = deleted && rig.clipCount() == 9000;
            if (round > 0) call.push_back(ms);
            rig.undo();
        };
        auto timeSession = [&] {
            const auto start = std::chrono::steady_clock::now();
            rig.session->clips().removeClips(ids);
            const double ms = msSince(start);
            deleted = deleted && rig.clipCount() == 9000;
            if (round > 0) session.push_back(ms);
            rig.undo();
        };
        if (round % 2 == 0) {
            timeChecks();
            timeLoop();
            timePrebuilt();
            timeCall();
            timeSession();
        } else {
            timeSession();
            timeCall();
            timePrebuilt();
            timeLoop();
            timeChecks();
        }
    }
    const double c = quorl::bench::percentile(checks, 0.5);
    const double l = quorl::bench::percentile(loop, 0.5);
    const double p = quorl::bench::percentile(prebuilt, 0.5);
    const double a = quorl::bench::percentile(call, 0.5);
    const double s = quorl::bench::percentile(session, 0.5);
    std::printf("clip.remove of 1 000 ids, scoped client: the dispatcher's checks %.3f ms, a plain unordered_map "
                "loop (map of the clips built, ids looked up) %.3f ms: ratio %.2f (target <= 4); the lookups alone in "
                "a standing map %.3f ms (ratio %.1f)\n",
                c, l, c / l, p, c / p);
    std::printf("the whole call %.3f ms, the session's own commit of the same deletion %.3f ms (ratio %.3f); ids "
                "found by the loop: %zu; one step per call: %s; the refused call changed nothing: %s; 1 000 clips "
                "deleted each time: %s\n",
                a, s, a / s, found, oneStepEach ? "yes" : "NO", refusedUnchanged ? "yes" : "NO", deleted ? "yes" : "NO");
    return 0;
}
