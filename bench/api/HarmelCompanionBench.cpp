// What one commit costs the Harmel companions: on a project of 64 tracks and 50,000 notes with
// four Harmel devices, the state event that follows a commit and the four coalesced reads it
// posts (each projects the whole project, collects and formats the notes the device follows and
// hands them to the real device), beside one plain "state.get" projection of the same project
// in the same run. Target ratio <= 5: four projections plus the note texts and the analysis.

#include "bench/StudioBenchFixture.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/BenchFigures.h"
#include "studio/model/api/APIServer.h"
#include "studio/model/api/DeviceCompanions.h"
#include "studio/model/catalog/PluginCatalogStore.h"

using namespace quorl::studio;
using nlohmann::json;
namespace domain = quorl::domain;

namespace {

constexpr int trackCount = 64;
constexpr int clipCount = 500;
constexpr int notesPerClip = 100; // 50,000 notes
constexpr int harmelCount = 4;
constexpr double targetRatio = 5.0;

domain::ProjectState largeProject() {
    using domain::EntityId;
    domain::ProjectState song;
    song.clock.tempoChanges = {{3840 * 16, 132.0, true}, {3840 * 32, 120.0, false}};
    for (int t = 0; t < trackCount; ++t) {
        domain::Track track;
        track.id = EntityId{"track-" + std::to_string(t)};
        track.name = "Track " + std::to_string(t);
        track.notesInput = true;
        song.tracks.push_back(std::move(track));
    }
    for (int s = 0; s < clipCount; ++s) {
        domain::MidiSource source;
        source.id = EntityId{"source-" + std::to_string(s)};
        source.lengthTicks = 3840 * 8;
        auto& notes = source.notes.edit().notes;
        for (int n = 0; n < notesPerClip; ++n) {
            domain::MidiNote note;
            note.id = EntityId{"note-" + std::to_string(s) + "-" + std::to_string(n)};
            note.pitch = static_cast<std::uint8_t>(48 + (n * 7 + s) % 36);
            note.velocity = static_cast<std::uint8_t>(64 + n % 63);
            note.start = static_cast<std::uint64_t>(n) * 300;
            note.length = 240;
            notes.push_back(std::move(note));
        }
        song.midiSources.push_back(std::move(source));
        domain::MidiClip clip;
        clip.id = EntityId{"midi-" + std::to_string(s)};
        clip.trackId = song.tracks[s % trackCount].id;
        clip.sourceId = song.midiSources.back().id;
        clip.startTicks = 3840ull * 8 * (s / trackCount);
        clip.lengthTicks = 3840 * 8;
        song.midiClips.push_back(std::move(clip));
    }
    return song;
}

struct CompanionRig : quorl::bench::StudioSession {
    CompanionRig() : StudioSession(largeProject()) {
        ::setenv("QUORL_API_SOCKET", (folder.path().toStdString() + "/api.sock").c_str(), 1);
        server = std::make_unique<APIServer>(*session);
        plain = std::make_shared<APIClient>(-1, *server);
        plain->name = "bench";
        plain->access = APIClient::Access::read;
        server->connect(plain);
        for (const auto& component : PluginCatalogStore::shared().components())
            if (component.identifier == DeviceCompanions::harmelIdentifier)
                for (int h = 0; h < harmelCount; ++h)
                    (void)session->devices().addPlugin(component, "track-" + std::to_string(h * 16), false);
        timers.runPending();
    }
    ~CompanionRig() override {
        plain.reset();
        server.reset();
    }
    std::unique_ptr<APIServer> server;
    std::shared_ptr<APIClient> plain;
};

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QUORL_RUNNING_TESTS", "1", 1);
    QCoreApplication application(argc, argv);
    CompanionRig rig;
    const std::size_t companions = rig.session->deviceCompanions->harmels().size();
    if (companions != harmelCount) {
        std::printf("expected %d Harmel companions, found %zu\n", harmelCount, companions);
        return 1;
    }
    constexpr int rounds = 15;
    std::vector<double> reads, projections;
    std::size_t sentNotes = 0, projected = 0;
    for (int round = 0; round < rounds; ++round) {
        // The commit itself is the session's and is not timed.
        rig.session->tracks().renameTrack("track-1", "Track 1 " + std::to_string(round));
        auto start = std::chrono::steady_clock::now();
        rig.server->publishEvents();
        rig.timers.runPending();
        reads.push_back(msSince(start));

        // Timed to the end of its result's life, as a read's projection is.
        start = std::chrono::steady_clock::now();
        {
            const auto outcome = rig.server->methods().call("state.get", json::object(), *rig.plain);
            if (const json* state = std::get_if<json>(&outcome)) projected += state->at("tracks").size();
        }
        projections.push_back(msSince(start));
    }
    for (const auto& [id, companion] : rig.session->deviceCompanions->harmels())
        if (companion->summary.rfind("key ", 0) == 0) ++sentNotes;
    const double a = quorl::bench::percentile(reads, 0.5);
    const double b = quorl::bench::percentile(projections, 0.5);
    std::printf("one commit's reads by %zu Harmel companions, 64 tracks and 50,000 notes: %.1f ms; one state.get "
                "%.1f ms; ratio %.2f (target <= %.0f); companions that heard the song: %zu; tracks projected: %zu\n",
                companions, a, b, a / b, targetRatio, sentNotes, projected / rounds);
    return 0;
}
