// The studio window's seams on the session: the demo songs and the welcome card's commands.

#include "studio/model/session/Session.h"

#include "studio/model/session/Prompter.h"

#include <algorithm>
#include <filesystem>

namespace quorl::studio {

const std::vector<Session::DemoSong>& Session::demoSongs() {
    static const std::vector<DemoSong> songs{
        {"Vigil", "A hymn: organ, choir, flute and cello over slow drums and an 808."},
        {"Daybreak", "Euphoric house: supersaw chords, piano and a pumping four-on-the-floor."},
        {"Night Bus", "Late-night trip-hop: dusty breakbeat, Rhodes, upright bass and a muted trumpet."},
    };
    return songs;
}

namespace {

std::string kindName(NewTrack kind) {
    switch (kind) {
    case NewTrack::audio: return "Audio";
    case NewTrack::instrument: return "Instrument";
    case NewTrack::bus: return "Bus";
    }
    return "Track";
}

} // namespace

std::optional<std::string> Session::addTrack(NewTrack kind, std::optional<std::string> name) {
    const auto& tracks = state().tracks.notes();
    auto taken = [&](const std::string& id) {
        return std::any_of(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == id; });
    };
    std::size_t n = tracks.size() + 1;
    while (taken("track-" + std::to_string(n))) ++n;
    const std::string id = "track-" + std::to_string(n);
    std::string shown = name.value_or("");
    if (shown.empty()) {
        const std::string base = kindName(kind);
        std::size_t k = 1;
        for (const Track& t : tracks)
            if (t.name.rfind(base + " ", 0) == 0) ++k;
        shown = base + " " + std::to_string(k);
    }
    const bool done = commit(kind == NewTrack::bus ? "New Bus" : "New Track", "ui", [&](std::uint64_t base) {
        return engine().addTrack(id, shown, kind, base);
    });
    if (!done) return std::nullopt;
    return id;
}

void Session::presentImportPanel(std::optional<std::string> /*trackID*/) {
    Prompter::FilePanel panel;
    panel.title = "Choose audio to add at the playhead";
    panel.extensions = {"wav", "wave", "aif", "aiff", "aifc", "caf", "m4a", "mp4", "aac", "mp3", "flac", "ogg", "opus"};
    panel.multiple = true;
    for (const std::string& file : services_.prompter.open(panel)) requestedFiles.push_back(file);
}

void Session::open(const std::string& url, bool /*confirmed*/, std::function<void()> /*then*/) {
    if (opening() == url) return;
    requestedFiles.push_back(url);
}

void Session::presentOpenPanel() {
    Prompter::FilePanel panel;
    panel.title = "Open";
    panel.extensions = {"quorl"};
    const auto chosen = services_.prompter.open(panel);
    if (!chosen.empty()) open(chosen.front(), true);
}

void Session::openDemoSong(const DemoSong& song) {
    // The demo projects ship with the demo song feature; until then no build has them.
    show("\u201C" + song.name + "\u201D is missing from this build", Notice::Tone::warning);
}

} // namespace quorl::studio
