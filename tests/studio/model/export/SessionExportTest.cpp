/*
 * Runs exports through a whole session and checks the files, the notices and the state they leave.
 * A test puts tracks into the session, takes settings from quick(), starts with runExport and
 * waits in exportEnds() until the session no longer counts the export as running. A refused start
 * returns false, and its reason is read from the notice. Audio is compared through an outside
 * decoder, so the written files are judged and not the engine's own view of them. Two tests put a
 * script in place of readExportState and move the timers by hand, which fixes the order of states
 * whatever the real job does.
 */
#include "tests/studio/model/session/documents/RecoveryFixture.h"

#include "tests/core/tags/TagFixtures.h"

#include "studio/model/values/ExportSettings.h"
#include "studio/model/catalog/PluginCatalogStore.h"
#include "tests/core/media/ExportTool.h"

#include <QMetaMethod>
#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using quorl::studio::Engine;
using quorl::studio::ExportSettings;
using quorl::studio::FrameRange;
using quorl::studio::NewTrack;

// A session with a temporary data, home and music folder, every notice and reveal recorded.
class Exporting : public RecoveryFixture {
protected:
    // The environment is switched before make(), so that whatever the session reads from it while
    // being built already points into the test's folder. The reveal hook is replaced afterwards,
    // because it belongs to the session that make() creates.
    void SetUp() override {
        // An unset variable is kept as nullopt and not as an empty text, so that TearDown can
        // remove it again instead of setting it to nothing.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* value = std::getenv(name);
            kept_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
        fs::create_directories(path("home/Music"));
        fs::create_directories(path("home/.config"));
        ::setenv("HOME", path("home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", path("home/.config").c_str(), 1);
        make();
        recordNotices();
        // Returning true reports that the folder is being shown. The second argument, meant for a
        // failure that turns up later, is not used here.
        session->revealInFileManager = [this](const std::string& file, std::function<void()>) {
            revealed.push_back(file);
            return true;
        };
    }
    // The session goes first, while the variables still point into the temporary folder, so
    // nothing it does on closing can reach the real home folder.
    void TearDown() override {
        session.reset();
        for (const auto& [name, value] : kept_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

    // A one-second clip on a new track of this id and name.
    void trackWithClip(const std::string& id, const std::string& name) {
        const std::string file = tone();
        ASSERT_TRUE(session->demoCommit("Import", [&](const Engine& engine, std::uint64_t base) {
            return engine.importAudio(file, id, name, 0, base);
        }));
    }
    // The file is written on first use and shared afterwards: 48000 frames at 48 kHz, one second.
    // Tests that need the original bytes again can call this without changing them.
    std::string tone() {
        if (tone_.empty()) tone_ = writeWav("tone.wav", 1, 48000, 48000);
        return tone_;
    }
    // The real job on the engine's thread has ended.
    bool engineIdle() {
        // This asks the engine itself. exportRunning() follows what readExportState returns, so
        // under a script the session can be done while the real job is still rendering.
        return runUntil([&] { return !std::holds_alternative<Engine::ExportRunning>(session->engine().exportState()); });
    }
    bool exportEnds() {
        return runUntil([&] { return !session->exportRunning(); });
    }
    // Without a tail the export is exactly as long as its range: the one-second clip gives 48000
    // frames at 48 kHz.
    static ExportSettings quick() {
        ExportSettings s;
        s.untilSilent = false;
        s.tailSeconds = 0;
        return s;
    }
    std::vector<std::string> revealed;
    fs::path music() const { return path("home/Music"); }

private:
    std::string tone_;
    std::vector<std::pair<std::string, std::optional<std::string>>> kept_;
};

// Binary mode keeps each byte as it is. A file that cannot be opened gives an empty text and no
// error.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The order of the stems is kept, so that a comparison also checks how they are sorted.
std::vector<std::string> names(const std::vector<Engine::ExportStem>& stems) {
    std::vector<std::string> out;
    for (const auto& stem : stems) out.push_back(stem.url.filename().string());
    return out;
}

// A file's samples as an outside decoder reads them: interleaved stereo floats.
std::vector<float> decoded(const fs::path& file) {
    // Forcing two channels and 48 kHz gives every result one layout: frame k has its left sample
    // at 2k and its right one at 2k + 1. A mono file would come out with both sides filled.
    const auto run = quorl::testing::runCapturing(
        {"ffmpeg", "-v", "quiet", "-i", file.string(), "-f", "f32le", "-ac", "2", "-ar", "48000", "-"});
    EXPECT_TRUE(run.exited && run.status == 0) << file;
    // The output is raw bytes, so the floats are copied out and not read in place, where they
    // might be misaligned. The division drops an incomplete float at the end, and the copy is
    // limited to the same whole number.
    std::vector<float> samples(run.out.size() / sizeof(float));
    std::memcpy(samples.data(), run.out.data(), samples.size() * sizeof(float));
    return samples;
}

TEST_F(Exporting, StemsReadBackSampleForSampleAsEachTrackSoloedInEveryPcmFormat) {
    trackWithClip("t", "Drums");
    // This clip lasts 24000 frames, half as long as the other, so its stem must go on in silence.
    // The slash in the track's name cannot stay in a file name and turns up below as a dash.
    const std::string shorter = writeWav("short.wav", 1, 48000, 24000);
    ASSERT_TRUE(session->demoCommit("Import", [&](const Engine& engine, std::uint64_t base) {
        return engine.importAudio(shorter, "u", "Bass/Low", 0, base);
    }));
    struct Format {
        const char* name;
        ExportSettings::FileType type;
        std::int64_t bits;
        const char* extension;
    } formats[] = {
        {"wav24", ExportSettings::FileType::wav, 24, ".wav"},
        {"wav32", ExportSettings::FileType::wav, 32, ".wav"},
        {"aiff24", ExportSettings::FileType::aiff, 24, ".aif"},
        {"aiff32", ExportSettings::FileType::aiff, 32, ".aif"},
    };
    std::map<std::string, std::vector<std::vector<float>>> stemsOf; // by format: track 1, track 2
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        ExportSettings s = quick();
        s.contents = ExportSettings::Contents::both;
        s.fileType = f.type;
        s.bitDepth = f.bits;
        // Each format has a folder of its own. The solo mixdowns go beside "Stems" and not into
        // it, so the count of two below holds only the stems.
        const fs::path folder = path(f.name);
        ASSERT_TRUE(session->runExport(s, folder / "Song", folder / "Stems", std::nullopt, false)) << noticeText();
        ASSERT_TRUE(exportEnds());
        ASSERT_TRUE(std::holds_alternative<Engine::ExportFinished>(session->exportState)) << noticeText();
        const std::vector<fs::path> stems{folder / "Stems" / (std::string("1 Drums") + f.extension),
                                          folder / "Stems" / (std::string("2 Bass-Low") + f.extension)};
        EXPECT_EQ(std::distance(fs::directory_iterator(folder / "Stems"), fs::directory_iterator{}), 2)
            << "one file per track";
        for (std::size_t i = 0; i < stems.size(); ++i) {
            ASSERT_TRUE(fs::exists(stems[i])) << stems[i];
            stemsOf[f.name].push_back(decoded(stems[i]));
            // Both stems span the whole song, 48000 frames of two samples, although the second
            // clip ends halfway.
            EXPECT_EQ(stemsOf[f.name].back().size(), 2u * 48000u);
            // The same track alone in a mixdown gives the very same samples.
            const std::string track = i == 0 ? "t" : "u";
            // The solo is taken back once the export has ended. If it stayed on, the next mixdown
            // would hold both tracks and could not match a single stem.
            session->tracks().toggleSolo(track);
            ExportSettings alone = s;
            alone.contents = ExportSettings::Contents::mix;
            // The path is given without an extension and the export adds it, which is why the
            // decoder is handed the name with the extension appended.
            const fs::path soloed = folder / ("solo " + track);
            ASSERT_TRUE(session->runExport(alone, soloed, std::nullopt, std::nullopt, false)) << noticeText();
            ASSERT_TRUE(exportEnds());
            session->tracks().toggleSolo(track);
            EXPECT_EQ(decoded(soloed.string() + f.extension), stemsOf[f.name].back()) << "stem " << i + 1;
        }
        const auto& second = stemsOf[f.name][1];
        // Frame 12000 lies within the clip's 24000 frames and frame 30000 after them; the factor
        // two picks the left sample. The exact zero is asked of the 24-bit files too, so dither
        // may not leave noise in the silence.
        EXPECT_NE(second[2 * 12000], 0.0f) << "the shorter clip sounds";
        EXPECT_EQ(second[2 * 30000], 0.0f) << "and ends";
    }
    // The two containers hold the same samples; 24 bits keep the float render to within the
    // dither's step and a half.
    EXPECT_EQ(stemsOf["wav24"], stemsOf["aiff24"]);
    EXPECT_EQ(stemsOf["wav32"], stemsOf["aiff32"]);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& fixed = stemsOf["wav24"][i];
        const auto& floating = stemsOf["wav32"][i];
        ASSERT_EQ(fixed.size(), floating.size());
        float worst = 0.0f;
        // The largest difference counts, not the average, so a single wrong sample is enough to
        // fail.
        for (std::size_t k = 0; k < fixed.size(); ++k) worst = std::max(worst, std::fabs(fixed[k] - floating[k]));
        // 8388608 is 2^23, so one 24-bit step is 1/8388608 of full scale and the limit is about
        // 0.00000018.
        EXPECT_LE(worst, 1.5f / 8388608.0f) << "stem " << i + 1;
        // Two silent files would agree perfectly, so the render must also be heard.
        EXPECT_GT(*std::max_element(floating.begin(), floating.end()), 0.05f);
    }
}

// With "until silent", a reverb's tail is cut at the most seconds asked for; a dry song ends
// once 100 ms of silence follow the range.
TEST_F(Exporting, TheTailStopsAtItsLimitOrWhenTheSongFallsSilent) {
    // Both cases allow a tail of half a second, 24000 frames. The dry song needs only 100 ms of
    // silence, 4800 frames, and ends at 52800; the reverb is still sounding and is cut at 72000.
    trackWithClip("t", "Drums");
    struct Case {
        const char* name;
        bool reverb;
        std::size_t frames;
    } cases[] = {
        {"dry", false, 48000 + 4800},
        {"reverb", true, 48000 + 24000},
    };
    // The dry case has to come first, because the reverb stays on the track once it has been
    // added.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reverb) {
            const auto& all = quorl::studio::PluginCatalogStore::shared().components();
            const auto reverb = std::find_if(all.begin(), all.end(),
                                             [](const auto& each) { return each.identifier == "stock:effect:reverb"; });
            ASSERT_NE(reverb, all.end());
            ASSERT_TRUE(session->devices().addPlugin(*reverb, "t", false)) << noticeText();
        }
        ExportSettings s = quick();
        s.bitDepth = 32;
        s.untilSilent = true;
        s.tailSeconds = 0.5;
        const fs::path mix = path(std::string(c.name) + ".wav");
        ASSERT_TRUE(session->runExport(s, mix, std::nullopt, std::nullopt, false)) << noticeText();
        ASSERT_TRUE(exportEnds());
        const auto samples = decoded(mix);
        EXPECT_EQ(samples.size() / 2, c.frames);
        if (c.reverb) {
            // The last but one sample is the left side of the final frame.
            EXPECT_GT(std::fabs(samples[samples.size() - 2]), 1e-6f) << "still sounding when cut";
        }
    }
}

// The project's own test CLAP instrument writes a constant on each output: its main pair,
// a stereo extra pair and a mono extra output. Each extra output's mixer channel carries that
// output alone, and exports as a stem of its own.
TEST_F(Exporting, EachExtraOutputsChannelPlaysThatOutput) {
    // The setting is made before the plug-in is added, since the test expects a loaded instance as
    // soon as addPlugin returns.
    preferences->set("pref.pluginsOutOfProcess", false);
    auto& store = quorl::studio::PluginCatalogStore::shared();
    // This is a copy and not a reference, because the store's list is about to be replaced and the
    // old one must survive.
    const std::vector<quorl::studio::PluginComponent> saved = store.components();
    const quorl::studio::PluginComponent fixture{
        "clap:instrument:org.quorl.fixture.instrument", "Fixture Instrument", "Quorl Tests",
        quorl::studio::PluginFormat::clap, quorl::studio::PluginRole::instrument, std::string(QUORL_CLAP_FIXTURE),
        std::string("org.quorl.fixture.instrument"), ""};
    std::vector<quorl::studio::PluginComponent> list = saved;
    list.push_back(fixture);
    store.setComponents(std::move(list));
    // The catalogue is shared by the whole process. Restoring it in a destructor also works when
    // an ASSERT leaves the test early, so later tests find the list they expect.
    struct Restore {
        std::vector<quorl::studio::PluginComponent> list;
        ~Restore() { quorl::studio::PluginCatalogStore::shared().setComponents(list); }
    } restore{saved};

    const auto keys = session->tracks().addTrack(NewTrack::instrument, std::string("Keys"));
    ASSERT_TRUE(keys);
    const auto id = session->devices().addPlugin(fixture, *keys, false);
    ASSERT_TRUE(id) << noticeText();
    ASSERT_TRUE(session->plugins().instances.contains(*id));
    const auto& devices = session->state().devicesOn(*keys);
    ASSERT_EQ(devices.size(), 1u);
    // The main pair plays on the instrument's own track, so only the two extra outputs get a
    // channel. Together that makes the three stems below.
    ASSERT_EQ(session->tracks().createOutputChannels(devices.front()).size(), 2u) << noticeText();

    ExportSettings s = quick();
    s.contents = ExportSettings::Contents::stems;
    s.bitDepth = 32;
    // No clip gives the song a length here, so the range is stated: 4800 frames, a tenth of a
    // second.
    ASSERT_TRUE(session->runExport(s, std::nullopt, path("Stems"), FrameRange{0, 4800}, false)) << noticeText();
    ASSERT_TRUE(exportEnds());
    ASSERT_TRUE(std::holds_alternative<Engine::ExportFinished>(session->exportState)) << noticeText();
    // The levels are powers of two, which a float holds exactly, so in a 32-bit file they can be
    // compared for equality. All differ between outputs, which shows up a channel that carries the
    // wrong one or a mixture.
    struct Stem {
        const char* file;
        float left, right;
    } stems[] = {
        {"1 Keys.wav", 0.25f, 0.5f},
        {"2 Fixture Instrument 3-4.wav", 0.125f, 0.0625f},
        {"3 Fixture Instrument 5-6.wav", 1.0f, 1.0f}, // a mono output on both sides
    };
    for (const Stem& stem : stems) {
        SCOPED_TRACE(stem.file);
        const auto samples = decoded(fs::path(path("Stems")) / stem.file);
        ASSERT_EQ(samples.size(), 2u * 4800u);
        // After the start's fade-in, the output's constant, alone.
        EXPECT_EQ(samples[2 * 1000], stem.left);
        EXPECT_EQ(samples[2 * 1000 + 1], stem.right);
        // The last frame still has the full level, so the end of the range is not faded.
        EXPECT_EQ(samples[2 * 4799], stem.left);
    }
}

// The number in a file name is the track's position in the session and not in the list of stems.
// With the bus left out, the fourth track therefore keeps its 4 and the 3 is missing.
TEST_F(Exporting, StemFilesAreNumberedByPositionWithSeparatorsReplaced) {
    for (const auto& [kind, name] : std::vector<std::pair<NewTrack, std::string>>{
             {NewTrack::audio, "Drums"}, {NewTrack::audio, "Bass"}, {NewTrack::bus, "Drum Bus"},
             {NewTrack::audio, "Keys/Pad"}})
        ASSERT_TRUE(session->tracks().addTrack(kind, name));
    const fs::path folder = path("stems");
    const auto stems = session->stemURLs(folder, ExportSettings::FileType::wav, false);
    EXPECT_EQ(names(stems), (std::vector<std::string>{"1 Drums.wav", "2 Bass.wav", "4 Keys-Pad.wav"}));
    ASSERT_EQ(stems.size(), 3u);
    EXPECT_EQ(stems[2].trackID, session->state().tracks.notes()[3].id);
    EXPECT_EQ(stems[0].url.parent_path(), folder);
    // With buses included the same index 2 is the bus itself, and its number is 3.
    EXPECT_EQ(session->stemURLs(folder, ExportSettings::FileType::mp3, true).at(2).url.filename(), "3 Drum Bus.mp3");

    // Both the slash and the colon become dashes. A slash left in the name would make the file
    // name a path into another folder.
    ASSERT_TRUE(renameTrack(session->state().tracks.notes()[2].id, "a/b:c"));
    EXPECT_EQ(session->stemURLs(folder, ExportSettings::FileType::aiff, true).at(2).url.filename(), "3 a-b-c.aif");

    // A long name is cut on a character boundary so the whole file name fits 255 bytes.
    std::string longName;
    // Each of these characters takes two bytes in UTF-8, so the name is 400 bytes long before it
    // is cut.
    for (int i = 0; i < 200; ++i) longName += "\u00e9";
    ASSERT_TRUE(renameTrack(session->state().tracks.notes()[0].id, longName));
    const std::string cut = session->stemURLs(folder, ExportSettings::FileType::m4a, true).at(0).url.filename();
    EXPECT_LE(cut.size(), 255u);
    // The lower bound keeps the cut from taking more than it must. "1 " and ".m4a" need six bytes,
    // which leaves room for 124 characters: 2 + 248 + 4 = 254.
    EXPECT_GE(cut.size(), 250u);
    EXPECT_EQ(cut.substr(cut.size() - 4), ".m4a");
    const std::string stem = cut.substr(0, cut.size() - 4);
    // Without the two bytes of "1 ", what remains must be whole pairs.
    EXPECT_EQ((stem.size() - 2) % 2, 0u) << "a two-byte character was split";
}

// Each refused call must return false, give its own reason and leave nothing behind. The steps go
// from an empty session to one with a clip, so that each check is reached in turn.
TEST_F(Exporting, RefusalsComeBeforeTheEngineIsAsked) {
    ExportSettings loop = quick();
    loop.range = ExportSettings::Range::loop;
    EXPECT_FALSE(session->runExport(quick(), path("Song.wav"), std::nullopt, std::nullopt, true));
    EXPECT_EQ(noticeText(), "There's nothing to export yet");
    EXPECT_FALSE(session->runExport(loop, path("Song.wav"), std::nullopt, std::nullopt, true));
    EXPECT_EQ(noticeText(), "Set a loop to export it");
    EXPECT_EQ(session->notice()->tone, Tone::warning);

    trackWithClip("t", "Drums");
    // The song runs from frame 0 to the end of the one-second clip. No loop is set, so that range
    // is empty of a value and not a range of length zero.
    EXPECT_EQ(session->exportRange(ExportSettings::Range::song), (FrameRange{0, 48000}));
    EXPECT_EQ(session->exportRange(ExportSettings::Range::loop), std::nullopt);
    ExportSettings stems = quick();
    stems.contents = ExportSettings::Contents::stems;
    // Stems ignore the mix path; without a folder nothing is left to write.
    EXPECT_FALSE(session->runExport(stems, path("Song.wav"), std::nullopt, std::nullopt, true));
    EXPECT_EQ(noticeText(), "Choose where to export");
    // A folder that cannot be made (its parent is a file, which holds even for root).
    { std::ofstream(path("plain")) << "x"; }
    // The notice names only the last part of the path, followed by the system's own reason.
    EXPECT_FALSE(session->runExport(stems, std::nullopt, path("plain/Stems"), std::nullopt, true));
    EXPECT_EQ(noticeText(), "Couldn't create Stems: Not a directory");
    // The engine's own refusal, and nothing is remembered.
    ExportSettings odd = quick();
    odd.bitDepth = 20;
    EXPECT_FALSE(session->runExport(odd, path("Song.wav"), std::nullopt, std::nullopt, true));
    EXPECT_EQ(noticeText(), "Bit depth must be 16, 24 or 32 and the rate 44.1, 48, 88.2 or 96 kHz");
    // Every call above asked to remember its settings, yet none is stored: only an export that has
    // started is remembered.
    EXPECT_FALSE(preferences->contains(ExportSettings::preferenceKey));
    // The engine's refusal must not leave the session in a running state or with a list of files
    // that were never written.
    EXPECT_EQ(session->exportState, Engine::ExportState{Engine::ExportIdle{}});
    EXPECT_TRUE(session->exportFiles().empty());
    EXPECT_FALSE(fs::exists(path("Song.wav")));
}

// Follows one export from start to finish. What must hold while it runs is checked before
// exportEnds(), and the file itself only afterwards.
TEST_F(Exporting, AMixdownRendersIsReadBackAndClosesTheWindow) {
    trackWithClip("t", "Drums");
    ASSERT_TRUE(session->write(path("Song.quorl")));
    EXPECT_EQ(session->metadataTitleFallback(), "Song");
    session->setShowsExport(true);
    session->transportClock().setPlaying(true);
    // Depth and rate differ from the defaults, so the probe below shows that the settings reached
    // the file.
    ExportSettings s = quick();
    s.bitDepth = 16;
    s.sampleRate = 44100;

    // The written file always carries the type's extension.
    ASSERT_TRUE(session->runExport(s, path("Song.txt"), std::nullopt, std::nullopt, true)) << noticeText();
    EXPECT_FALSE(session->transportClock().isPlaying()) << "playback stops first";
    EXPECT_TRUE(session->exportRunning());
    // The extension is replaced and not appended: Song.txt becomes Song.wav, and the list of files
    // gives the final name.
    EXPECT_EQ(session->exportFiles(), std::vector<std::string>{path("Song.wav")});
    // The settings are stored at the start and do not wait for the export to succeed.
    EXPECT_EQ(ExportSettings::saved(*preferences), s);
    // While one export runs, another start is refused without a word, so the notices are counted
    // and not read.
    const auto before = notices.size();
    EXPECT_FALSE(session->runExport(s, path("Other.wav"), std::nullopt, std::nullopt, true));
    EXPECT_EQ(notices.size(), before) << "a second start says nothing";

    ASSERT_TRUE(exportEnds());
    ASSERT_TRUE(std::holds_alternative<Engine::ExportFinished>(session->exportState));
    // A search from the end limited to position 0 tests for a beginning. More text may follow the
    // name.
    EXPECT_EQ(noticeText().rfind("Exported Song.wav", 0), 0u) << noticeText();
    EXPECT_EQ(revealed, std::vector<std::string>{path("Song.wav")});
    EXPECT_FALSE(session->showsExport());
    EXPECT_FALSE(fs::exists(path("Song.txt")));

    const std::string probed = probe(path("Song.wav"), "sample_rate,bits_per_sample,duration");
    EXPECT_NE(probed.find("sample_rate=44100"), std::string::npos) << probed;
    EXPECT_NE(probed.find("bits_per_sample=16"), std::string::npos) << probed;
    const auto at = probed.find("duration=");
    ASSERT_NE(at, std::string::npos) << probed;
    // Nine is the length of "duration=". The clip's second must stay a second at the new rate:
    // 44100 frames instead of 48000.
    EXPECT_NEAR(std::stod(probed.substr(at + 9)), 1.0, 0.01);
    // The song has no title tag of its own: the document's name stands in.
    EXPECT_EQ(quorl::tags::testing::mutagenTags(path("Song.wav")).at("TIT2"), "Song");
}

TEST_F(Exporting, StopEndsTheExportAsCancelledAndTheWindowStays) {
    trackWithClip("t", "Drums");
    ExportSettings s = quick();
    // With "until silent" off the tail is rendered in full, 61 seconds in all.
    s.tailSeconds = 60; // long enough to be stopped on the way
    session->setShowsExport(true);
    ASSERT_TRUE(session->runExport(s, path("Long.wav"), std::nullopt, std::nullopt, false));
    EXPECT_FALSE(preferences->contains(ExportSettings::preferenceKey)) << "not asked to remember";
    quorl_result result{};
    // The engine is told directly and not through the session, which must find out from its next
    // read that the job was cancelled.
    ASSERT_EQ(quorl_project_export_cancel(handle(), &result), QUORL_STATUS_OK) << result.message;
    ASSERT_TRUE(exportEnds());
    EXPECT_EQ(session->exportState, Engine::ExportState{Engine::ExportCancelled{}});
    EXPECT_EQ(noticeText(), "Export cancelled");
    EXPECT_EQ(session->notice()->tone, Tone::info);
    EXPECT_TRUE(session->showsExport());
    EXPECT_TRUE(revealed.empty());
}

// The engine's job really runs; the poll reads a scripted sequence of states instead.
TEST_F(Exporting, TheFinishNoticeFollowsTheFinalState) {
    trackWithClip("a", "One");
    trackWithClip("b", "Two");
    trackWithClip("c", "Three");
    ExportSettings stems = quick();
    stems.contents = ExportSettings::Contents::stems;
    const Engine::Loudness measured{-9.84, -0.31, -4.16};
    // Loudness holds the level, the peak and the gain applied, each shown with one decimal: -9.84,
    // -0.31 and -4.16 read as -9.8, -0.3 and -4.2. Minus infinity reads as "silent" and a raised
    // level gets a plus sign. A finished export with a remark turns the tone to a warning but
    // still closes the window; an idle state ends the poll without a notice.
    const struct Case {
        ExportSettings settings;
        Engine::ExportState last;
        std::string notice;
        Tone tone;
        bool closes;
    } cases[] = {
        {stems, Engine::ExportFinished{1, std::nullopt, std::nullopt}, "Exported 3 files", Tone::success, true},
        {quick(), Engine::ExportFinished{1, measured, std::nullopt},
         "Exported Song.wav \u00B7 was -9.8 LUFS, -0.3 dBTP; -4.2 dB", Tone::success, true},
        {quick(), Engine::ExportFinished{1, Engine::Loudness{-HUGE_VAL, -120, 2.0}, "Too quiet to normalise"},
         "Exported Song.wav \u00B7 was silent, -120.0 dBTP; +2.0 dB. Too quiet to normalise", Tone::warning, true},
        {quick(), Engine::ExportFailed{"The disk is full"}, "Export failed: The disk is full", Tone::warning, false},
        {quick(), Engine::ExportCancelled{}, "Export cancelled", Tone::info, false},
        {quick(), Engine::ExportIdle{}, "<none>", Tone::info, false},
    };
    for (const auto& c : cases) {
        // The script may have ended the previous case while its real job was still rendering, so
        // the next start waits for the engine.
        ASSERT_TRUE(engineIdle());
        session->setNotice(std::nullopt);
        revealed.clear();
        session->setShowsExport(true);
        std::vector<Engine::ExportState> script{Engine::ExportRunning{0.25}, Engine::ExportRunning{0.25},
                                                Engine::ExportRunning{0.5}, c.last};
        std::size_t next = 0;
        // Reads past the end repeat the last state, but the counter goes on. This lets the check
        // at the end tell whether anyone kept asking.
        session->readExportState = [&](const Engine&) { return script[std::min(next++, script.size() - 1)]; };
        ASSERT_TRUE(session->runExport(c.settings, path("Song.wav"), path("Stems"), std::nullopt, false))
            << noticeText();

        // While it polls, the state is the only thing that changes.
        const QMetaObject* meta = session->metaObject();
        // Signals are told apart by their index, so this one can be counted separately from the
        // rest.
        const int own = meta->indexOfSignal("exportStateChanged()");
        std::vector<std::pair<int, std::unique_ptr<QSignalSpy>>> spies;
        // Starting after QObject's own methods leaves out the signals that every object has. The
        // spies are attached after runExport, so what the start itself announces is not counted.
        for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i)
            if (meta->method(i).methodType() == QMetaMethod::Signal)
                spies.emplace_back(i, std::make_unique<QSignalSpy>(session.get(), meta->method(i)));
        // True adds up the state's own signal, false all the others.
        const auto count = [&](bool state) {
            int n = 0;
            for (const auto& [index, spy] : spies)
                if ((index == own) == state) n += int(spy->count());
            return n;
        };
        // Three reads fall into these 300 ms: 0.25, 0.25 and 0.5. The repeated value must not be
        // announced again, which leaves two signals. The next 100 ms bring the final state.
        timers.advance(std::chrono::milliseconds(300));
        EXPECT_EQ(count(true), 2) << "0.25 once, then 0.5";
        EXPECT_EQ(count(false), 0);
        EXPECT_TRUE(session->exportRunning());
        timers.advance(std::chrono::milliseconds(100));

        EXPECT_EQ(session->exportState, c.last) << c.notice;
        EXPECT_EQ(noticeText(), c.notice);
        if (session->notice()) {
            EXPECT_EQ(session->notice()->tone, c.tone) << c.notice;
        }
        EXPECT_EQ(session->showsExport(), !c.closes) << c.notice;
        // The folder of the first file: the mixdown's when there is one.
        const std::vector<std::string> expected =
            c.closes ? std::vector<std::string>{session->exportFiles().front()} : std::vector<std::string>{};
        // One reveal is expected for each finished export, even when it wrote three files, and
        // none after a failure or a cancellation.
        EXPECT_EQ(revealed, expected) << c.notice;
        // A poll still alive would read several more times in this span and push the counter past
        // the script's four entries.
        timers.advance(std::chrono::milliseconds(500));
        EXPECT_EQ(next, script.size()) << "the poll ended with the job";
    }
}

// Without a program that shows folders the finished export still says where its files are.
TEST_F(Exporting, WithNoProgramToShowTheFolderTheNoticeGivesItsPath) {
    trackWithClip("t", "Drums");
    // Returning false says at once that nothing can show the folder.
    session->revealInFileManager = [this](const std::string& file, std::function<void()>) {
        revealed.push_back(file);
        return false;
    };
    std::vector<Engine::ExportState> script{Engine::ExportRunning{0.5}, Engine::ExportFinished{1, std::nullopt, std::nullopt}};
    std::size_t next = 0;
    session->readExportState = [&](const Engine&) { return script[std::min(next++, script.size() - 1)]; };
    ASSERT_TRUE(session->runExport(quick(), path("Song.wav"), std::nullopt, std::nullopt, false)) << noticeText();
    timers.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(revealed, std::vector<std::string>{path("Song.wav")});
    EXPECT_EQ(noticeText(), "Exported Song.wav. No program could open its folder: " + fs::path(path("Song.wav")).parent_path().string());
    ASSERT_TRUE(session->notice().has_value());
    // The export itself succeeded, so the window closes although the tone is a warning.
    EXPECT_EQ(session->notice()->tone, Tone::warning);
    EXPECT_FALSE(session->showsExport());

    // The desktop was asked, and found no program only afterwards: the notice then says so.
    std::function<void()> later;
    // This hook reports success and keeps the callback, so the test can decide when the failure
    // arrives.
    session->revealInFileManager = [&](const std::string&, std::function<void()> unopened) {
        later = std::move(unopened);
        return true;
    };
    // The hook for the state holds the counter by reference, so setting it back replays the same
    // script for the second export.
    next = 0;
    ASSERT_TRUE(engineIdle());
    ASSERT_TRUE(session->runExport(quick(), path("Song.wav"), std::nullopt, std::nullopt, false)) << noticeText();
    timers.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(noticeText(), "Exported Song.wav");
    // Calling an empty function object would throw, so its presence is checked first.
    ASSERT_TRUE(later);
    later();
    EXPECT_EQ(noticeText(), "Exported Song.wav. No program could open its folder: " + fs::path(path("Song.wav")).parent_path().string());
}

// The last argument marks a request from a remote client. Other tests leave it out and write to
// places that are refused here.
TEST_F(Exporting, RemoteClientsWriteOnlyExportsInTheMusicOrProjectFolder) {
    trackWithClip("t", "Drums");
    ExportSettings both = quick();
    both.contents = ExportSettings::Contents::both;
    fs::create_directories(path("home/.ssh"));
    // The link lies in the music folder but leads out of it, so comparing the beginnings of the
    // paths would not be enough.
    fs::create_directory_symlink(path("home/.ssh"), music() / "shortcut");
    // The second and third targets begin with the music folder and still end up outside, one by
    // stepping up and one through the link. The last one is relative and is refused although it
    // names the Music folder.
    const fs::path outside[] = {
        path("home/.ssh/authorized_keys"),
        music() / ".." / ".ssh" / "authorized_keys",
        music() / "shortcut" / "authorized_keys",
        "Music/relative.wav",
    };
    for (const auto& target : outside) {
        EXPECT_FALSE(session->runExport(both, target, std::nullopt, std::nullopt, false, {}, true)) << target;
        EXPECT_EQ(noticeText(), "Export to the music folder or the project's folder");
    }
    // A permitted mixdown does not excuse the stems: one target outside refuses the whole export,
    // before any folder is created.
    EXPECT_FALSE(session->runExport(both, music() / "Mix.wav", path("home/.ssh/stems"), std::nullopt, false, {}, true));
    EXPECT_EQ(noticeText(), "Export to the music folder or the project's folder");
    EXPECT_FALSE(fs::exists(path("home/.ssh/stems")));
    EXPECT_TRUE(fs::is_empty(path("home/.ssh")));

    // The saved project's own folder is allowed too.
    ASSERT_TRUE(session->write(path("Song.quorl")));
    // The saved project is a folder itself, so the mixdown can be placed inside it.
    ASSERT_TRUE(session->runExport(quick(), path("Song.quorl/Mix.wav"), std::nullopt, std::nullopt, false, {}, true))
        << noticeText();
    ASSERT_TRUE(exportEnds());
    EXPECT_TRUE(fs::exists(path("Song.quorl/Mix.wav")));

    // Inside the music folder it runs.
    ASSERT_TRUE(session->runExport(both, music() / "Mix.mp3", music() / "Stems", std::nullopt, false, {}, true))
        << noticeText();
    ASSERT_TRUE(exportEnds());
    // Asked for as Mix.mp3, the file is named after the chosen type, so the check looks for
    // Mix.wav.
    EXPECT_TRUE(fs::exists(music() / "Mix.wav"));
    EXPECT_TRUE(fs::exists(music() / "Stems" / "1 Drums.wav"));
}

// A target that exists is replaced only if it is a regular file holding audio. The name alone does
// not decide, as the text file called Song.wav shows.
TEST_F(Exporting, OnlyAnEarlierExportIsEverReplaced) {
    trackWithClip("t", "Drums");
    { std::ofstream(path("Song.wav")) << "my notes, not audio"; }
    fs::create_symlink(tone(), path("Linked.wav"));
    // "Song" becomes Song.wav and meets the same file, so the check has to use the final name.
    // Linked.wav leads to real audio but is refused because it is a link.
    for (const char* target : {"Song.wav", "Song", "Linked.wav"}) {
        EXPECT_FALSE(session->runExport(quick(), path(target), std::nullopt, std::nullopt, false)) << target;
        EXPECT_EQ(noticeText(), "That file isn't an export Quorl may replace");
    }
    EXPECT_EQ(contents(path("Song.wav")), "my notes, not audio");

    // A stem over a file that is no audio is refused as well.
    ExportSettings stems = quick();
    stems.contents = ExportSettings::Contents::stems;
    // The existing file bears the exact name that the first track's stem would get, so the check
    // covers names that the export makes up itself.
    fs::create_directories(path("Stems"));
    { std::ofstream(path("Stems/1 Drums.wav")) << "text"; }
    EXPECT_FALSE(session->runExport(stems, std::nullopt, path("Stems"), std::nullopt, false));
    EXPECT_EQ(noticeText(), "That file isn't an export Quorl may replace");

    // A real WAV file is replaced.
    fs::copy_file(tone(), path("Earlier.wav"));
    ASSERT_TRUE(session->runExport(quick(), path("Earlier.wav"), std::nullopt, std::nullopt, false)) << noticeText();
    ASSERT_TRUE(exportEnds());
    // Different bytes show that the copy was really written anew and not just accepted.
    EXPECT_NE(contents(path("Earlier.wav")), contents(tone()));
}

} // namespace
