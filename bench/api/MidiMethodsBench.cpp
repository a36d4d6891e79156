// "midi.writeNotes" through the real method table on a project of 64 tracks and 51 200 notes,
// each figure beside a direct session commit of the same notes in the same run, in
// interleaved rounds (each path first in every other round):
// - 10 000 notes in one call, and reading and checking them alone (the same call refused at
//   its last note, so nothing commits): target <= 20 ms; every call makes exactly one step and
//   the refused one none;
// - one note in one call: what the handler adds per call as a share of the session's own
//   commit and refresh (target <= 5 %).

#include "bench/StudioBenchFixture.h"

#include "bench/ScaledProjects.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "studio/model/api/APIServer.h"

using namespace quorl::studio;
using nlohmann::json;

namespace {

struct Rig : quorl::bench::StudioSession {
    Rig() : StudioSession(quorl::bench::scaledProject({"4x64 tracks", 64, 4})) {
        ::setenv("QUORL_API_SOCKET", (folder.path().toStdString() + "/api.sock").c_str(), 1);
        server = std::make_unique<APIServer>(*session);
        client = std::make_shared<APIClient>(-1, *server);
        client->name = "bench";
        client->access = APIClient::Access::control;
        server->connect(client);
        clip = session->state().midiClips.notes().front();
    }
    ~Rig() override {
        client.reset();
        server.reset();
    }
    std::unique_ptr<APIServer> server;
    std::shared_ptr<APIClient> client;
    MidiClip clip;
};

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The notes of one round: fixed ids, so after the first round both paths rewrite the same
// notes; a pitch that moves every round, so every commit changes them.
struct Round {
    json params;
    std::vector<NoteWrite> writes;
};

Round makeRound(const std::string& clipID, int count, int round) {
    Round out;
    json notes = json::array();
    out.writes.reserve(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
        NoteWrite note;
        note.id = "bench-" + std::to_string(n);
        note.pitch = 24 + (n + round) % 80;
        note.velocity = 1 + (n * 3 + round) % 127;
        note.start = (static_cast<std::int64_t>(n) * 3) % 30000;
        note.length = 60 + n % 60;
        notes.push_back({{"id", note.id}, {"pitch", note.pitch}, {"velocity", note.velocity + 0.5},
                         {"start", note.start}, {"length", note.length}});
        out.writes.push_back(std::move(note));
    }
    out.params = {{"clipId", clipID}, {"notes", std::move(notes)}};
    return out;
}

struct Figures {
    std::vector<double> api, direct, reading, walk;
    bool oneStepEach = true;
    bool refusedUnchanged = true;
};

void measure(Rig& rig, int count, int rounds, Figures& figures) {
    APIMethods& methods = rig.server->methods();
    for (int round = 0; round < rounds; ++round) {
        // Built outside the timing: the client's JSON arrives parsed, the direct caller's
        // notes arrive built.
        const Round viaAPI = makeRound(rig.clip.id, count, round * 2);
        const Round plain = makeRound(rig.clip.id, count, round * 2 + 1);

        // Each path goes first in every other round, so neither pays for the other's leftovers.
        double api = 0.0, direct = 0.0;
        auto throughAPI = [&] {
            const auto steps = rig.session->history().size();
            const auto start = std::chrono::steady_clock::now();
            const auto outcome = methods.call("midi.writeNotes", viaAPI.params, *rig.client);
            api = msSince(start);
            if (!std::holds_alternative<json>(outcome)) {
                std::printf("midi.writeNotes failed: %s\n", std::get<APIError>(outcome).message.c_str());
                std::exit(1);
            }
            figures.oneStepEach = figures.oneStepEach && rig.session->history().size() == steps + 1;
        };
        auto throughSession = [&] {
            const auto steps = rig.session->history().size();
            const auto start = std::chrono::steady_clock::now();
            rig.session->commit("Edit Notes", "ui", [&](std::uint64_t base) {
                return rig.session->engine().writeNotes(rig.clip.sourceID, plain.writes, {}, base);
            });
            direct = msSince(start);
            figures.oneStepEach = figures.oneStepEach && rig.session->history().size() == steps + 1;
        };
        // The same notes with the last one out of range: read and checked in full, then
        // refused before anything commits.
        json refused = viaAPI.params;
        refused["notes"].back()["pitch"] = 200;
        {
            const auto steps = rig.session->history().size();
            const auto start = std::chrono::steady_clock::now();
            const auto outcome = methods.call("midi.writeNotes", refused, *rig.client);
            const double reading = msSince(start);
            figures.refusedUnchanged = figures.refusedUnchanged && std::holds_alternative<APIError>(outcome) &&
                                       rig.session->history().size() == steps;
            if (round > 0) figures.reading.push_back(reading);
        }
        {
            // The floor: every member of every note read once, the ids copied, no checks.
            const auto start = std::chrono::steady_clock::now();
            std::vector<std::string> ids;
            ids.reserve(refused["notes"].size());
            double sum = 0.0;
            for (const json& object : refused["notes"])
                for (const auto& [key, value] : object.items()) {
                    if (value.is_number()) sum += value.get<double>();
                    else if (value.is_string()) ids.push_back(value.get<std::string>());
                }
            const double walked = msSince(start);
            if (round > 0) figures.walk.push_back(walked + (sum < 0 ? 1.0 : 0.0));
        }
        if (round % 2 == 0) {
            throughAPI();
            throughSession();
        } else {
            throughSession();
            throughAPI();
        }
        if (round > 0) { // the first round adds the notes; later ones rewrite them
            figures.api.push_back(api);
            figures.direct.push_back(direct);
        }
    }
}

void report(const char* what, const Figures& figures) {
    const double a = quorl::bench::percentile(figures.api, 0.5);
    const double d = quorl::bench::percentile(figures.direct, 0.5);
    const double r = quorl::bench::percentile(figures.reading, 0.5);
    const double w = quorl::bench::percentile(figures.walk, 0.5);
    std::printf("%s: %.3f ms through midi.writeNotes, %.3f ms as a direct session commit (ratio %.3f); reading and "
                "checking alone (a call refused at its last note) %.3f ms (target <= 20 ms), %.1f %% of the session's "
                "commit and refresh (target <= 5 %%), %.2f times a bare walk of the same JSON (%.3f ms); one step per "
                "call: %s; refusals change nothing: %s\n",
                what, a, d, a / d, r, 100.0 * r / d, r / w, w, figures.oneStepEach ? "yes" : "NO",
                figures.refusedUnchanged ? "yes" : "NO");
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QUORL_RUNNING_TESTS", "1", 1);
    QCoreApplication application(argc, argv);
    Rig rig;
    std::size_t notes = 0;
    for (const auto& [id, source] : rig.session->state().midiSources.notes()) notes += source.notes.notes().size();
    std::printf("project: %zu tracks, %zu notes\n", rig.session->state().tracks.notes().size(), notes);

    Figures many;
    measure(rig, 10000, 21, many);
    report("10 000 notes", many);
    Figures one;
    measure(rig, 1, 61, one);
    report("1 note", one);
    return 0;
}
