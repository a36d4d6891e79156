// quorl_make_demo_songs: writes the three shipped demo songs ("Vigil", "Daybreak", "Night Bus")
// as project packages, made headless through the session's own commands with built-in
// instruments, our own generated notes and a drum loop rendered by the demo builder.
//
// Usage: quorl_make_demo_songs <folder> (the source tree's assets/Demos when rebuilding them).
#include "studio/model/engine/Engine.h"
#include "studio/model/seams/BackgroundExecutor.h"
#include "studio/model/session/documents/DemoSession.h"
#include "studio/model/seams/FakeTimerService.h"
#include "studio/model/seams/Preferences.h"
#include "studio/model/seams/Prompter.h"
#include "studio/model/session/Session.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quorl::studio;

// Describes each song as plain data first and then replays that data into a fresh session. The
// three song functions fill parts with notes counted in ticks, and build turns them into tracks,
// devices, clips and notes, while drum audio and the loop range are placed in samples. main
// creates one session per song, saves it as a package and stops at the first failure. The services
// handed to the sessions are shared by all three and outlive each of them.
struct Part {
    std::string name;
    std::string instrument; // a built-in device's identity
    double gainDB = 0.0;
    double pan = 0.0;
    std::vector<NoteWrite> notes;
    std::string effect; // optional built-in effect behind the instrument
};

struct Song {
    std::string name;
    double tempo = 120.0;
    // Sets the MIDI clip length and the loop range. The song functions write exactly eight bars
    // and the drums are placed as two times four, so another value means changing those as well.
    int bars = 8;
    double drumsDB = -4.0;
    std::vector<Part> parts;
};

// Ticks, four beats to the bar. 960 divides evenly by the fractions used below: beat / 2 is 480
// and 3 * beat / 2 is 1440.
constexpr std::int64_t beat = 960, bar = 3840;

// Adds notes of `pitches` at `start` for `length` ticks, ids made from the part's own counter.
void chord(std::vector<NoteWrite>& notes, const std::string& part, std::vector<int> pitches, std::int64_t start,
           std::int64_t length, int velocity) {
    // The id uses the list's size before the note is added, giving "organ-0", "organ-1" and so on.
    // Ids stay unique as long as a list only grows and keeps one prefix.
    for (int pitch : pitches)
        notes.push_back({part + "-" + std::to_string(notes.size()), pitch, velocity, start, length, std::nullopt});
}

Song vigil() {
    Song song{"Vigil", 66.0, 8, -6.0, {}};
    const std::vector<std::vector<int>> hymn = {{48, 55, 64, 67}, {53, 57, 65, 69}, {55, 59, 62, 67}, {48, 55, 64, 72},
                                                {57, 60, 64, 69}, {53, 60, 65, 69}, {55, 62, 65, 71}, {48, 55, 64, 67}};
    Part organ{"Organ", "stock:instrument:mavil", -8.0, -0.2, {}, "stock:effect:reverb"};
    Part choir{"Choir", "stock:instrument:tovin", -12.0, 0.2, {}, "stock:effect:reverb"};
    Part flute{"Flute", "stock:instrument:mavil-classic", -10.0, 0.1, {}, ""};
    Part cello{"Cello", "stock:instrument:fenra", -9.0, -0.1, {}, ""};
    Part bass{"808", "stock:instrument:tovin", -7.0, 0.0, {}, ""};
    // Two melody notes per bar: bar i uses entries 2 * i and 2 * i + 1, so the 16 values last
    // exactly eight bars.
    const int melody[] = {67, 69, 71, 72, 71, 69, 67, 64, 65, 67, 69, 67, 65, 64, 62, 60};
    for (int i = 0; i < 8; ++i) {
        const auto& c = hymn[std::size_t(i)];
        chord(organ.notes, "organ", c, bar * i, bar, 70);
        // The choir doubles the two upper notes an octave higher (76 and 79 in bar 0). It enters
        // one beat late and holds for three, ending with the bar.
        chord(choir.notes, "choir", {c[2] + 12, c[3] + 12}, bar * i + beat, 3 * beat, 60);
        chord(flute.notes, "flute", {melody[2 * i] + 12}, bar * i, 2 * beat, 80);
        chord(flute.notes, "flute", {melody[2 * i + 1] + 12}, bar * i + 2 * beat, 2 * beat, 76);
        // The cello splits the bar between the two lowest notes, an octave down: 36 and then 43 in
        // bar 0.
        chord(cello.notes, "cello", {c[0] - 12}, bar * i, 2 * beat, 84);
        chord(cello.notes, "cello", {c[1] - 12}, bar * i + 2 * beat, 2 * beat, 78);
        chord(bass.notes, "808", {c[0] - 24}, bar * i, beat + beat / 2, 100);
    }
    // Copies the parts, so it has to come after the loop that fills their notes.
    song.parts = {organ, choir, flute, cello, bass};
    return song;
}

Song daybreak() {
    Song song{"Daybreak", 124.0, 8, -3.0, {}};
    const std::vector<std::vector<int>> progression = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}};
    Part saw{"Supersaw", "stock:instrument:mavil", -9.0, 0.0, {}, "stock:effect:delay"};
    Part piano{"Piano", "stock:instrument:tovin", -8.0, 0.15, {}, "stock:effect:reverb"};
    Part bass{"Bass", "stock:instrument:mavil-classic", -6.0, 0.0, {}, ""};
    for (int i = 0; i < 8; ++i) {
        // Four chords for eight bars, so the progression runs twice.
        const auto& c = progression[std::size_t(i % 4)];
        // Off-beat stabs that the pump of the kick leaves room for.
        for (int b = 0; b < 4; ++b) chord(saw.notes, "saw", {c[0] + 12, c[1] + 12, c[2] + 12}, bar * i + b * beat + beat / 2, beat / 2, 88);
        chord(piano.notes, "piano", {c[0] + 24, c[2] + 24}, bar * i, beat, 84);
        chord(piano.notes, "piano", {c[1] + 24}, bar * i + 3 * beat / 2, beat / 2, 70);
        chord(piano.notes, "piano", {c[2] + 24}, bar * i + 3 * beat, beat, 76);
        // Eight eighths that alternate between the low root and its octave, 45 and 57 in bar 0.
        // Each lasts 420 of 480 ticks, leaving a small gap between notes.
        for (int b = 0; b < 8; ++b) chord(bass.notes, "bass", {c[0] - 12 + (b % 2) * 12}, bar * i + b * beat / 2, beat / 2 - 60, 96);
    }
    song.parts = {saw, piano, bass};
    return song;
}

Song nightBus() {
    Song song{"Night Bus", 84.0, 8, -4.0, {}};
    const std::vector<std::vector<int>> changes = {{50, 53, 57, 60}, {55, 58, 62, 65}, {48, 52, 55, 58}, {53, 57, 60, 64}};
    Part keys{"Electric Piano", "stock:instrument:fenra", -9.0, -0.2, {}, "stock:effect:tape"};
    Part bass{"808", "stock:instrument:tovin", -6.0, 0.0, {}, ""};
    Part trumpet{"Muted Trumpet", "stock:instrument:mavil-classic", -11.0, 0.25, {}, "stock:effect:delay"};
    const int line[] = {69, 72, 74, 72, 70, 69, 67, 65};
    for (int i = 0; i < 8; ++i) {
        const auto& c = changes[std::size_t(i % 4)];
        chord(keys.notes, "keys", c, bar * i, 2 * beat, 72);
        // A lighter answer with two of the four notes, from tick 2400 to 3360 of the bar. The full
        // chord ends at 1920, so the two don't overlap.
        chord(keys.notes, "keys", {c[1], c[3]}, bar * i + 5 * beat / 2, beat, 60);
        chord(bass.notes, "808", {c[0] - 24}, bar * i, 3 * beat / 2, 110);
        chord(bass.notes, "808", {c[0] - 24}, bar * i + 5 * beat / 2, beat / 2, 90);
        // The trumpet plays in odd bars and takes two entries each time: bar 1 uses 0 and 1, bar 7
        // uses 6 and 7. Every value of line is thus played once.
        if (i % 2 == 1) {
            chord(trumpet.notes, "trumpet", {line[i - 1]}, bar * i + beat, beat, 78);
            chord(trumpet.notes, "trumpet", {line[i]}, bar * i + 2 * beat, 2 * beat, 74);
        }
    }
    song.parts = {keys, bass, trumpet};
    return song;
}

bool build(Session& session, const Song& song, const fs::path& scratch) {
    // Must come before the clock is copied, because the drum loop, the second drum clip and the
    // loop range are all worked out from that copy.
    session.transport().setTempo(song.tempo);
    const MusicalClock clock = session.state().clock;
    // Our own drum loop at the song's tempo: four bars, placed twice.
    const auto loop = DemoSession::renderDrumLoop(clock);
    // The song's name keeps the files apart, as all songs share one scratch folder.
    const fs::path drums = scratch / (song.name + " Drums.wav");
    WaveWriter::write(loop.left, loop.right, 48000, drums);
    if (!session.demoCommit("Import Drums", [&](const Engine& e, std::uint64_t b) {
            return e.importAudio(drums, "track-drums", std::string("Drums"), 0, b);
        }))
        return false;
    // Audio clips are placed in samples, unlike the notes, so the length of four bars comes from
    // the clock and not from bar.
    const auto fourBars = std::int64_t(clock.samplesPerBar() * 4);
    session.demoCommit("Duplicate Clip", [&](const Engine& e, std::uint64_t b) {
        // Entry 0 is the drum clip just imported, which holds because the session is new and this
        // is its first audio.
        return e.duplicateClips({ClipPlacement{session.state().audioClips.notes().at(0).id, "track-drums", fourBars}},
                                {"clip-drums-2"}, false, b);
    });
    session.tracks().setGain("track-drums", song.drumsDB);

    for (const Part& part : song.parts) {
        const auto track = session.tracks().addTrack(NewTrack::instrument, part.name);
        if (!track) return false;
        // The instrument is added before the effect, which puts the effect behind it. A part
        // without an effect has an empty string here and skips that step.
        for (const std::string& identity : {part.instrument, part.effect}) {
            if (identity.empty()) continue;
            for (const auto& component : PluginCatalogStore::shared().components())
                if (component.identifier == identity) session.devices().addPlugin(component, *track, false);
        }
        // Length in ticks: 3840 * 8 = 30720.
        const auto clip = session.notes().createMidiClip(*track, 0, bar * song.bars, false);
        if (!clip) return false;
        // Notes are written to the clip's source, not to the clip, so its id is looked up first.
        const std::string source = session.state().midiClip(*clip)->sourceID;
        session.demoCommit("Add Notes", [&](const Engine& e, std::uint64_t b) {
            return e.writeNotes(source, part.notes, {}, b);
        });
        session.tracks().setGain(*track, part.gainDB);
        session.tracks().setPan(*track, part.pan);
    }
    // The range is in samples and covers the whole song, drums and notes alike.
    session.transport().setLoop(FrameRange{0, std::int64_t(clock.samplesPerBar() * song.bars)}, true);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "Usage: %s <folder for the packages>\n", argv[0]);
        return 2;
    }
    QCoreApplication application(argc, argv);
    const fs::path out = argv[1];
    std::error_code error;
    fs::create_directories(out, error);
    // Holds the drum files and the preferences file. The folder is deleted with this object, so it
    // has to outlive the sessions that use those files.
    QTemporaryDir scratch;
    FakeTimerService timers;
    ManualExecutor background;
    ScriptedPrompter prompter;
    Preferences preferences(scratch.filePath("prefs.ini").toStdString());
    preferences.registerDefaults();
    for (const Song& song : {vigil(), daybreak(), nightBus()}) {
        // A new session for each song keeps fixed ids such as "track-drums" from meeting those of
        // the song before.
        Session session(false, SessionServices{timers, timers, background, prompter, preferences, {}});
        if (!build(session, song, scratch.path().toStdString())) {
            std::fprintf(stderr, "Building %s failed: %s\n", song.name.c_str(),
                         session.notice() ? session.notice()->text.c_str() : "");
            return 1;
        }
        const fs::path package = out / (song.name + ".quorl");
        // Clears an earlier package of the same name so none of its files remain among the new
        // ones. A missing package is not an error here.
        fs::remove_all(package, error);
        if (!session.write(package.string())) {
            std::fprintf(stderr, "Saving %s failed\n", package.c_str());
            return 1;
        }
        // Runs while this song's session still exists, before the next pass of the loop replaces
        // it.
        timers.runPending();
        std::printf("%s\n", package.c_str());
    }
    return 0;
}
