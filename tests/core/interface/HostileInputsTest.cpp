// Projects received from someone else, made to hurt: each fixture is generated here, and
// each case checks the one sentence the caller gets and that nothing it had is changed.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/adapters/ProjectFile.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/include/quorl/quorl.h"
#include "core/media/DecodeAudioFile.h"
#include "tests/core/adapters/TempFolder.h"
#include "tests/core/interface/InterfaceFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace quorl;
using quorl::testing::readFile;
using quorl::testing::TempFolder;
using quorl::testing::writeFile;

using quorl::testing::DestroyProject;
using Handle = std::unique_ptr<quorl_project, DestroyProject>;

void le(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A mono 16-bit PCM WAV whose header states `rate`, holding `frames` frames of a tone.
std::string wav(std::uint32_t rate, std::uint32_t frames) {
    std::string out = "RIFF";
    le(out, 36 + frames * 2, 4);
    out += "WAVEfmt ";
    le(out, 16, 4);
    le(out, 1, 2);  // PCM
    le(out, 1, 2);  // mono
    le(out, rate, 4);
    le(out, rate * 2, 4);
    le(out, 2, 2);
    le(out, 16, 2);
    out += "data";
    le(out, frames * 2, 4);
    for (std::uint32_t i = 0; i < frames; ++i)
        le(out, static_cast<std::uint32_t>(static_cast<std::int16_t>(8000.0 * std::sin(i * 0.05))) & 0xFFFF, 2);
    return out;
}

// A plain project text naming the files as audio assets.
std::string projectNaming(const std::vector<fs::path>& files) {
    domain::ProjectState state;
    int n = 0;
    for (const fs::path& file : files)
        state.assets.push_back(
            {domain::EntityId("audio-asset-" + std::to_string(++n)), file.string(), 48000, 1, 48000});
    return adapters::ProjectFile::encode(application::ProjectSnapshot{0, state}, nullptr);
}

Handle load(const fs::path& path, quorl_result& result, quorl_status expected = QUORL_STATUS_OK) {
    const quorl_create_options options{8, 1};
    quorl_project* out = nullptr;
    EXPECT_EQ(quorl_project_load(&options, path.c_str(), &out, &result), expected) << result.message;
    return Handle(out);
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct RateCase {
    std::uint32_t rate;
    bool decodes;
};

class LyingRate : public ::testing::TestWithParam<RateCase> {};

// A 20 KB file that says 1 Hz would resample to 240 million frames.
TEST_P(LyingRate, IsRefusedBeforeAnythingIsAllocated) {
    TempFolder folder;
    const fs::path file = folder / "take.wav";
    writeFile(file, wav(GetParam().rate, 10000));
    const media::WavDecodeResult result = media::decodeAudioFile(file, 48000.0, 256);
    EXPECT_EQ(result.ok, GetParam().decodes) << result.message;
    if (!GetParam().decodes) {
        EXPECT_EQ(result.message, "Unable to convert this audio file");
        EXPECT_TRUE(result.wav.left.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, LyingRate,
                         ::testing::Values(RateCase{1, false}, RateCase{7999, false}, RateCase{8000, true},
                                           RateCase{768000, true}, RateCase{768001, false},
                                           RateCase{2000000, false}));

// Names where a recording should be that are no regular file. Each is made in `folder`
// (the device is the system's own); a socket stays bound while `keep` is open.
struct HostileKind {
    const char* name;
    std::function<fs::path(const fs::path& folder, int& keep)> make;
};

const std::vector<HostileKind>& hostileKinds() {
    static const std::vector<HostileKind> kinds{
        {"fifo", [](const fs::path& f, int&) { ::mkfifo((f / "pipe.wav").c_str(), 0600); return f / "pipe.wav"; }},
        {"folder", [](const fs::path& f, int&) { fs::create_directory(f / "folder.wav"); return f / "folder.wav"; }},
        {"device", [](const fs::path&, int&) { return fs::path("/dev/zero"); }},
        {"socket",
         [](const fs::path& f, int& keep) {
             keep = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string path = (f / "sock.wav").string();
             std::memcpy(address.sun_path, path.c_str(), std::min(path.size() + 1, sizeof address.sun_path));
             (void)::bind(keep, reinterpret_cast<const sockaddr*>(&address), sizeof address);
             return f / "sock.wav";
         }},
        {"link loop",
         [](const fs::path& f, int&) {
             fs::create_symlink(f / "b.wav", f / "a.wav");
             fs::create_symlink(f / "a.wav", f / "b.wav");
             return f / "a.wav";
         }},
        {"unreadable",
         [](const fs::path& f, int&) {
             writeFile(f / "locked.wav", wav(48000, 4800));
             fs::permissions(f / "locked.wav", fs::perms::none);
             return f / "locked.wav";
         }},
    };
    return kinds;
}

class HostileMediaKind : public ::testing::TestWithParam<HostileKind> {
protected:
    void SetUp() override {
        if (std::string(GetParam().name) == "unreadable" && ::geteuid() == 0)
            GTEST_SKIP() << "running as root, every file can be read";
        file = GetParam().make(folder.path(), keep);
        std::error_code ec;
        ASSERT_TRUE(fs::is_symlink(file, ec) || fs::exists(file, ec)) << "the fixture was not made";
    }
    void TearDown() override {
        if (keep >= 0) ::close(keep);
    }
    TempFolder folder;
    fs::path file;
    int keep = -1;
};

// A pipe with no writer made every reader wait for ever; a device would feed it for ever.
// Each kind is refused at once, through every way a file reaches the decoder.
TEST_P(HostileMediaKind, IsRefusedAtOnceByEveryReader) {
    const media::WavDecodeResult decoded = media::decodeAudioFile(file, 48000.0, 256);
    EXPECT_FALSE(decoded.ok);
    EXPECT_EQ(decoded.message, "This file isn't an audio format Quorl can read");
    EXPECT_FALSE(quorl_audio_predecode(file.c_str()));

    quorl_result result{};
    const fs::path song = folder / "song.txt";
    writeFile(song, projectNaming({file, folder / "good.wav"}));
    writeFile(folder / "good.wav", wav(48000, 4800));
    Handle project = load(song, result);
    ASSERT_TRUE(project);
    EXPECT_STREQ(result.message, "1 media file is missing; those clips will be silent");

    const quorl_status imported = quorl_project_import_source(project.get(), result.revision, file.c_str(),
                                                              "import-hostile", nullptr, 0, &result);
    EXPECT_NE(imported, QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "This file isn't an audio format Quorl can read");
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileMediaKind, ::testing::ValuesIn(hostileKinds()),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST(HostileProject, ALyingMediaFileCountsAsMissingAndTheProjectStillLoads) {
    TempFolder folder;
    writeFile(folder / "lying.wav", wav(1, 10000));
    writeFile(folder / "good.wav", wav(8000, 4000));
    const fs::path song = folder / "song.txt";
    const std::string text = projectNaming({folder / "lying.wav", folder / "good.wav"});
    writeFile(song, text);

    quorl_result result{};
    Handle project = load(song, result);
    ASSERT_TRUE(project);
    EXPECT_STREQ(result.message, "1 media file is missing; those clips will be silent");
    EXPECT_EQ(readFile(song), text);
}

// An asset that names a private file: missing on load, and a resave must not copy it into
// the package that will be passed on.
TEST(HostileProject, ASaveCollectsOnlyFilesThatDecodedAsAudio) {
    TempFolder folder;
    writeFile(folder / "secret.txt", "the password is swordfish\n");
    writeFile(folder / "good.wav", wav(8000, 4000));
    const fs::path song = folder / "song.txt";
    const std::string text = projectNaming({folder / "secret.txt", folder / "good.wav"});
    writeFile(song, text);

    quorl_result result{};
    Handle project = load(song, result);
    ASSERT_TRUE(project);
    EXPECT_STREQ(result.message, "1 media file is missing; those clips will be silent");

    const fs::path package = folder / "Shared.quorl";
    ASSERT_EQ(quorl_project_save(project.get(), package.c_str(), &result), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Project saved; 1 missing media file(s) could not be collected");
    EXPECT_EQ(namesIn(package / "media"), (std::vector<std::string>{"good.wav"}));
    EXPECT_EQ(readFile(song), text);
    EXPECT_EQ(readFile(folder / "secret.txt"), "the password is swordfish\n");

    quorl_save_job* job = nullptr;
    const fs::path second = folder / "Background.quorl";
    ASSERT_EQ(quorl_project_save_begin(project.get(), second.c_str(), &job, &result), QUORL_STATUS_OK);
    ASSERT_EQ(quorl_save_job_finish(job, &result), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Project saved; 1 missing media file(s) could not be collected");
    EXPECT_EQ(namesIn(second / "media"), (std::vector<std::string>{"good.wav"}));
}

// The rule is for files from outside: the media in the package a project came from are
// its own. A source removed in its history is still carried by a save elsewhere, so the
// copy's history can bring it back, although this handle never decoded it.
TEST(HostileProject, ASaveElsewhereCarriesTheMediaOfThePackagesOwnHistory) {
    TempFolder folder;
    writeFile(folder / "take.wav", wav(8000, 4000));
    const fs::path first = folder / "First.quorl";
    std::string removedAt;
    {
        quorl_create_options options{8, 1};
        quorl_project* made = nullptr;
        quorl_result result{};
        ASSERT_EQ(quorl_project_create(&options, &made, &result), QUORL_STATUS_OK);
        Handle project(made);
        char source[64] = {};
        ASSERT_EQ(quorl_project_import_source(project.get(), 0, (folder / "take.wav").c_str(), "import", source,
                                              sizeof source, &result),
                  QUORL_STATUS_OK)
            << result.message;
        const quorl_string_view imported = quorl_project_history_head(project.get());
        removedAt.assign(imported.data, imported.length);
        const char* sources[] = {source};
        ASSERT_EQ(quorl_project_remove_sources(project.get(), result.revision, sources, 1, "remove", &result),
                  QUORL_STATUS_OK)
            << result.message;
        ASSERT_EQ(quorl_project_save(project.get(), first.c_str(), &result), QUORL_STATUS_OK);
        EXPECT_STREQ(result.message, "Project saved");
    }
    fs::remove(folder / "take.wav");
    ASSERT_EQ(namesIn(first / "media").size(), 1u);

    quorl_result result{};
    Handle reopened = load(first, result);
    ASSERT_TRUE(reopened);
    const fs::path second = folder / "Second.quorl";
    ASSERT_EQ(quorl_project_save(reopened.get(), second.c_str(), &result), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Project saved");
    EXPECT_EQ(namesIn(second / "media"), namesIn(first / "media"));

    fs::remove_all(first);
    Handle copy = load(second, result);
    ASSERT_TRUE(copy);
    ASSERT_EQ(quorl_project_history_checkout(copy.get(), removedAt.c_str(), &result), QUORL_STATUS_OK)
        << result.message;
    EXPECT_EQ(copy->engine.importedRuntimes.size(), 1u) << "the source's audio came back from the copy's own media";
}

// A package's own media are only the files directly in its "media" folder: one named
// below a link in there is not carried to a save elsewhere.
TEST(HostileProject, ALinkInsideTheMediaFolderCarriesNothingOut) {
    TempFolder folder;
    fs::create_directories(folder / "private");
    writeFile(folder / "private" / "secret.txt", "the password is swordfish\n");
    const fs::path shared = folder / "Shared.quorl";
    fs::create_directories(shared / "media");
    writeFile(shared / "media" / "good.wav", wav(8000, 4000));
    fs::create_directory_symlink(folder / "private", shared / "media" / "sub");
    domain::ProjectState state;
    state.assets.push_back({domain::EntityId("audio-asset-1"), "media/sub/secret.txt", 48000, 1, 48000});
    state.assets.push_back({domain::EntityId("audio-asset-2"), "media/good.wav", 48000, 1, 48000});
    const std::string text =
        "QUORL_PACKAGE\t1\n[state]\n" + adapters::ProjectFile::encode(application::ProjectSnapshot{0, state}, nullptr);
    writeFile(shared / "project.state", text);

    quorl_result result{};
    Handle project = load(shared, result);
    ASSERT_TRUE(project);
    EXPECT_STREQ(result.message, "1 media file is missing; those clips will be silent");
    const fs::path second = folder / "Second.quorl";
    ASSERT_EQ(quorl_project_save(project.get(), second.c_str(), &result), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Project saved; 1 missing media file(s) could not be collected");
    EXPECT_EQ(namesIn(second / "media"), (std::vector<std::string>{"good.wav"}));
    EXPECT_EQ(readFile(shared / "project.state"), text);
    EXPECT_EQ(readFile(folder / "private" / "secret.txt"), "the password is swordfish\n");
}

// Song pictures follow the same rule: a picture line naming a private file is not
// collected by a resave, while a real picture beside it is.
TEST(HostileProject, ASaveCollectsOnlyPicturesThatAreThePicturesTheySayTheyAre) {
    TempFolder folder;
    writeFile(folder / "secret.txt", "the password is swordfish\n");
    writeFile(folder / "private.png", "\xFF\xD8\xFF a jpeg under a png's name");
    writeFile(folder / "cover.png", std::string("\x89PNG\r\n\x1A\n", 8) + "pixels");
    domain::ProjectState state;
    for (const char* name : {"secret.txt", "private.png", "cover.png"})
        state.metadata.pictures.push_back({(folder / name).string(), "image/png", 3, ""});
    const fs::path song = folder / "song.txt";
    const std::string text = adapters::ProjectFile::encode(application::ProjectSnapshot{0, state}, nullptr);
    writeFile(song, text);

    quorl_result result{};
    Handle project = load(song, result);
    ASSERT_TRUE(project);
    const fs::path package = folder / "Shared.quorl";
    ASSERT_EQ(quorl_project_save(project.get(), package.c_str(), &result), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Project saved; 2 missing media file(s) could not be collected");
    EXPECT_EQ(namesIn(package / "media"), (std::vector<std::string>{"cover.png"}));
    EXPECT_EQ(readFile(folder / "secret.txt"), "the password is swordfish\n");
}

// The id of a process that has ended (and been reaped).
long deadProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return static_cast<long>(child);
}

// A kill during a save leaves "project.state.<pid>-<n>.tmp" and media partial copies
// behind; the next load or save removes those whose writer no longer runs, and only those.
TEST(HostileProject, TemporaryFilesOfDeadWritersGoOnTheNextLoadAndSave) {
    TempFolder folder;
    const fs::path package = folder / "Song.quorl";
    {
        quorl_create_options options{8, 1};
        quorl_project* made = nullptr;
        quorl_result result{};
        ASSERT_EQ(quorl_project_create(&options, &made, &result), QUORL_STATUS_OK);
        Handle fresh(made);
        ASSERT_EQ(quorl_project_save(fresh.get(), package.c_str(), &result), QUORL_STATUS_OK);
    }
    const std::string saved = readFile(package / "project.state");
    const std::string dead = "project.state." + std::to_string(deadProcess()) + "-3.tmp";
    const std::string running = "project.state." + std::to_string(static_cast<long>(::getppid())) + "-4.tmp";
    const std::string ours = "project.state." + std::to_string(static_cast<long>(::getpid())) + "-99.tmp";
    const std::string unrelated = "project.state.backup.tmp";
    for (const std::string& name : {dead, running, ours, unrelated}) writeFile(package / name, "half");
    // The media copies a save makes are "<name>.<pid>-<n>.partial" until renamed.
    const std::string deadCopy = "take.wav." + std::to_string(deadProcess()) + "-0.partial";
    const std::string runningCopy = "take.wav." + std::to_string(static_cast<long>(::getppid())) + "-1.partial";
    const std::string ourCopy = "take.wav." + std::to_string(static_cast<long>(::getpid())) + "-98.partial";
    const std::string userFile = "notes.partial";
    for (const std::string& name : {deadCopy, runningCopy, ourCopy, userFile}) writeFile(package / "media" / name, "half");

    quorl_result result{};
    Handle project = load(package, result);
    ASSERT_TRUE(project);
    EXPECT_STREQ(result.message, "Project loaded");
    EXPECT_EQ(readFile(package / "project.state"), saved);
    std::vector<std::string> expected{"media", "project.state", ours, running, unrelated};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(package), expected) << "a load leaves this process's own files to its saves";
    std::vector<std::string> media{ourCopy, runningCopy, userFile};
    std::sort(media.begin(), media.end());
    EXPECT_EQ(namesIn(package / "media"), media);

    ASSERT_EQ(quorl_project_save(project.get(), package.c_str(), &result), QUORL_STATUS_OK);
    expected = {"media", "project.state", running, unrelated};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(package), expected);
    media = {runningCopy, userFile};
    std::sort(media.begin(), media.end());
    EXPECT_EQ(namesIn(package / "media"), media);
}

} // namespace

// A walk through history meets the same broken file in every state it reaches: the file
// is read once, and again only after it changed on disk (another size or write time).
TEST(HostileProject, AFileThatFailedIsReadAgainOnlyOnceItChanged) {
    TempFolder folder;
    const fs::path file = folder / "take.wav";
    const std::string good = wav(8000, 4000);
    writeFile(file, std::string(good.size(), 'x'));
    const auto written = fs::last_write_time(file);
    const fs::path song = folder / "song.txt";
    writeFile(song, projectNaming({file}));

    quorl_result result{};
    Handle project = load(song, result);
    ASSERT_TRUE(project);
    EXPECT_STREQ(result.message, "1 media file is missing; those clips will be silent");
    ASSERT_EQ(quorl_project_set_master_gain(project.get(), result.revision, -3.0, "gain-1", &result), QUORL_STATUS_OK);

    const auto decoded = [&] {
        const domain::EntityId asset("audio-asset-1");
        return std::any_of(project->engine.importedRuntimes.begin(), project->engine.importedRuntimes.end(),
                           [&](const auto& imported) { return imported.sourceId == asset; });
    };
    // Audio of the same size under the same write time: the file as it failed, so the walk
    // counts it without a read, and the asset stays silent.
    writeFile(file, good);
    fs::last_write_time(file, written);
    ASSERT_EQ(quorl_project_undo(project.get(), &result), QUORL_STATUS_OK) << result.message;
    EXPECT_FALSE(decoded());
    // Written since: read again on the next step, and decoded.
    fs::last_write_time(file, written + std::chrono::seconds(5));
    ASSERT_EQ(quorl_project_redo(project.get(), &result), QUORL_STATUS_OK) << result.message;
    EXPECT_TRUE(decoded());
}

// Files missing with their folder cost a history step one look at the folder and none at
// the files, and are found at the first step after the folder and the files appear.
TEST(HostileProject, FilesInAMissingFolderAreLookedForThroughTheFolderUntilItAppears) {
    TempFolder folder;
    const fs::path takes = folder / "takes";
    const fs::path song = folder / "song.txt";
    writeFile(song, projectNaming({takes / "one.wav", takes / "two.wav"}));

    quorl_result result{};
    Handle project = load(song, result);
    ASSERT_TRUE(project);
    EXPECT_STREQ(result.message, "2 media files are missing; those clips will be silent");
    ASSERT_EQ(quorl_project_set_master_gain(project.get(), result.revision, -3.0, "gain-1", &result), QUORL_STATUS_OK);

    const std::uint64_t looks = project->engine.mediaFileLooks;
    ASSERT_EQ(quorl_project_undo(project.get(), &result), QUORL_STATUS_OK) << result.message;
    ASSERT_EQ(quorl_project_redo(project.get(), &result), QUORL_STATUS_OK) << result.message;
    EXPECT_EQ(project->engine.mediaFileLooks, looks);
    EXPECT_TRUE(project->engine.importedRuntimes.empty());

    fs::create_directory(takes);
    writeFile(takes / "one.wav", wav(48000, 2400));
    writeFile(takes / "two.wav", wav(48000, 1200));
    ASSERT_EQ(quorl_project_undo(project.get(), &result), QUORL_STATUS_OK) << result.message;
    EXPECT_EQ(project->engine.mediaFileLooks, looks + 2);
    EXPECT_EQ(project->engine.importedRuntimes.size(), 2u);
}

// Each history step looks again at every file that is not playing yet, and at nothing else:
// a missing file that appears and a broken file that is mended are found at the next step,
// each under its own asset, and what decoded before is never decoded again.
TEST(HostileProject, FilesThatFailedAreFoundOnceTheyArePutRight) {
    TempFolder folder;
    const fs::path good = folder / "good.wav";
    const fs::path missing = folder / "gone.wav";
    const fs::path broken = folder / "take.wav";
    writeFile(good, wav(48000, 4800));
    writeFile(broken, std::string(64, 'x'));
    const fs::path song = folder / "song.txt";
    writeFile(song, projectNaming({missing, good, broken}));

    quorl_result result{};
    Handle project = load(song, result);
    ASSERT_TRUE(project);
    EXPECT_STREQ(result.message, "2 media files are missing; those clips will be silent");
    ASSERT_EQ(quorl_project_set_master_gain(project.get(), result.revision, -3.0, "gain-1", &result), QUORL_STATUS_OK);

    const auto decoded = [&] {
        std::vector<std::string> ids;
        for (const auto& imported : project->engine.importedRuntimes) ids.emplace_back(imported.sourceId.value());
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    using Ids = std::vector<std::string>;
    ASSERT_EQ(quorl_project_undo(project.get(), &result), QUORL_STATUS_OK) << result.message;
    EXPECT_EQ(decoded(), (Ids{"audio-asset-2"}));

    writeFile(missing, wav(48000, 2400));
    ASSERT_EQ(quorl_project_redo(project.get(), &result), QUORL_STATUS_OK) << result.message;
    EXPECT_EQ(decoded(), (Ids{"audio-asset-1", "audio-asset-2"}));

    writeFile(broken, wav(48000, 1200));
    ASSERT_EQ(quorl_project_undo(project.get(), &result), QUORL_STATUS_OK) << result.message;
    EXPECT_EQ(decoded(), (Ids{"audio-asset-1", "audio-asset-2", "audio-asset-3"}));
    ASSERT_EQ(quorl_project_redo(project.get(), &result), QUORL_STATUS_OK) << result.message;
    EXPECT_EQ(decoded(), (Ids{"audio-asset-1", "audio-asset-2", "audio-asset-3"}));
}
