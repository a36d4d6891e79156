// "clip.remove" of 1 000 ids and "clip.place" of 1 000 entries through the real method table
// on a project of 64 tracks and 10 000 clips, each beside the session's own commit of the same
// change in the same run (rounds interleave the two, and each change is taken back after it):
// what the handler adds, reading and checking the ids against one map of the clips per call,
// as a share of the session's commit and refresh (target <= 5 %). The commit varies by more
// than that from round to round, so the same calls refused at their last id (read and checked
// in full, nothing committed) give the handler's share on its own as well.

#include "bench/api/ClipBenchRig.h"

#include <tuple>

using namespace quorl::studio;
using quorl::bench::msSince;
using nlohmann::json;

namespace {

struct Figures {
    std::vector<double> api, direct;
    bool oneStepEach = true;
};

void report(const char* what, const Figures& figures) {
    const double a = quorl::bench::percentile(figures.api, 0.5);
    const double d = quorl::bench::percentile(figures.direct, 0.5);
    std::printf("%s: %.3f ms through the method table, %.3f ms as the session's own commit: ratio %.3f, the handler "
                "adds %.1f %% (target <= 5 %%); one step per call: %s\n",
                what, a, d, a / d, 100.0 * (a - d) / d, figures.oneStepEach ? "yes" : "NO");
}

// Times `viaAPI` and `direct`, each making one step that is then undone, `first` alternating.
template <class API, class Direct>
void measure(quorl::bench::ClipRig& rig, int rounds, API viaAPI, Direct direct, Figures& figures) {
    for (int round = 0; round < rounds; ++round) {
        auto one = [&](auto& body, std::vector<double>& into) {
            const auto steps = rig.session->history().size();
            const auto start = std::chrono::steady_clock::now();
            body();
            const double ms = msSince(start);
            figures.oneStepEach = figures.oneStepEach && rig.session->history().size() == steps + 1;
            if (round > 0) into.push_back(ms);
            rig.undo();
        };
        if (round % 2 == 0) {
            one(viaAPI, figures.api);
            one(direct, figures.direct);
        } else {
            one(direct, figures.direct);
            one(viaAPI, figures.api);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QUORL_RUNNING_TESTS", "1", 1);
    QCoreApplication application(argc, argv);
    quorl::bench::ClipRig rig("bench");
    APIMethods& methods = rig.server->methods();
    std::printf("project: %zu tracks, %zu clips\n", rig.session->state().tracks.notes().size(), rig.clipCount());

    auto mustSucceed = [&](const char* method, const json& params) {
        const auto outcome = methods.call(method, params, *rig.client);
        if (!std::holds_alternative<json>(outcome)) {
            std::printf("%s failed: %s\n", method, std::get<APIError>(outcome).message.c_str());
            std::exit(1);
        }
    };

    // 1 000 clips spread over the project: every tenth.
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < rig.session->state().audioClips.notes().size(); i += 10)
        ids.push_back(rig.session->state().audioClips.notes()[i].id);
    const json removal = {{"ids", ids}};
    Figures removed;
    measure(
        rig, 31, [&] { mustSucceed("clip.remove", removal); }, [&] { rig.session->clips().removeClips(ids); }, removed);
    report("clip.remove of 1 000 ids", removed);

    // The same 1 000 clips moved a second later, every other one onto the next track.
    json entries = json::array();
    std::vector<ClipPlacement> placements;
    const auto& tracks = rig.session->state().tracks.notes();
    for (std::size_t n = 0; n < ids.size(); ++n) {
        const AudioClip& clip = *rig.session->state().audioClip(ids[n]);
        const auto index = *rig.session->state().trackIndex(clip.trackID);
        const std::string& target = n % 2 == 0 ? tracks[(index + 1) % 56].id : clip.trackID;
        json entry = {{"id", clip.id}, {"start", clip.start + 48000}};
        if (n % 2 == 0) entry["trackId"] = target;
        entries.push_back(std::move(entry));
        placements.push_back(ClipPlacement{clip.id, target, clip.start + 48000});
    }
    const json placing = {{"placements", entries}};
    Figures placed;
    measure(
        rig, 31, [&] { mustSucceed("clip.place", placing); }, [&] { rig.session->clips().placeClips(placements); },
        placed);
    report("clip.place of 1 000 entries", placed);

    // The handler's own share without the commit's noise: each call read and checked in full,
    // then refused at its last entry or id, so nothing commits.
    json placingRefused = placing;
    placingRefused["placements"].back()["id"] = "clip-missing";
    json removalRefused = removal;
    removalRefused["ids"].back() = "clip-missing";
    for (const auto& [method, params, figures] :
         {std::tuple{"clip.remove", &removalRefused, &removed}, std::tuple{"clip.place", &placingRefused, &placed}}) {
        std::vector<double> checks;
        bool unchanged = true;
        for (int round = 0; round < 31; ++round) {
            const auto steps = rig.session->history().size();
            const auto start = std::chrono::steady_clock::now();
            const auto outcome = methods.call(method, *params, *rig.client);
            checks.push_back(msSince(start));
            unchanged = unchanged && std::holds_alternative<APIError>(outcome) && rig.session->history().size() == steps;
        }
        const double c = quorl::bench::percentile(checks, 0.5);
        const double d = quorl::bench::percentile(figures->direct, 0.5);
        std::printf("%s read and checked alone (refused at its last id): %.3f ms, %.1f %% of the session's commit "
                    "(target <= 5 %%); nothing committed: %s\n",
                    method, c, 100.0 * c / d, unchanged ? "yes" : "NO");
    }
    return 0;
}
