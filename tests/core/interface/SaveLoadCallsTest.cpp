#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/adapters/ProjectFile.h"
#include "core/adapters/package/ProjectPackage.h"
#include "core/adapters/SaveFaultHook.h"
#include "core/interface/CommitPath.h"
#include "core/media/DecodeMedia.h"
#include "core/edit/WavWriter.h"
#include "tests/core/adapters/ProjectTextFixtures.h"
#include "tests/core/adapters/TempFolder.h"
#include "tests/core/interface/InterfaceFixture.h"

namespace {

using namespace quorl::domain;
using quorl::testing::textOf;

using quorl::testing::DestroyProject;
using Loaded = std::unique_ptr<quorl_project, DestroyProject>;

class SaveLoadCalls : public quorl::testing::InterfaceFixture {
protected:
    std::string packagePath(const std::string& name = "Song.quorl") const { return (folder / name).string(); }

    Loaded load(const std::string& path, quorl_status expected = QUORL_STATUS_OK) {
        const quorl_create_options options{8, 1};
        quorl_project* out = nullptr;
        EXPECT_EQ(quorl_project_load(&options, path.c_str(), &out, &result), expected) << result.message;
        return Loaded(out);
    }

    static std::vector<std::string> historyOf(quorl_project* handle) {
        std::vector<std::string> lines;
        for (std::uint64_t i = 0; i < quorl_project_history_count(handle); ++i) {
            quorl_history_entry e{};
            quorl_project_history_at(handle, i, &e);
            lines.push_back(textOf(e.id) + "|" + textOf(e.parent_id) + "|" + textOf(e.label) + "|" +
                            textOf(e.origin) + "|" + std::to_string(e.time) + "|" + std::to_string(e.child_count) +
                            "|" + std::to_string(e.is_head));
        }
        return lines;
    }

    quorl::testing::TempFolder folder;
};

// Past 1 GiB a project file is refused with status 7 before it is read; the file given
// here is sparse, so the test writes nothing but its length.
TEST_F(SaveLoadCalls, AFileLargerThanOneGibibyteIsRefusedWithStatusSeven) {
    const std::string path = packagePath("Huge.txt");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>((std::uint64_t{1} << 30) + 4096)), 0);
    ::close(fd);
    Loaded loaded = load(path, QUORL_STATUS_UNAVAILABLE);
    EXPECT_EQ(loaded, nullptr);
    EXPECT_STREQ(result.message, "The project file is too large");
    EXPECT_EQ(std::filesystem::file_size(path), (std::uint64_t{1} << 30) + 4096) << "the file is left as it was";
}

// A package whose media folder is a link out of it is refused by both calls with status 7,
// and the folder the link names gets nothing.
TEST_F(SaveLoadCalls, APackageWithALinkLeavingItIsRefusedWithStatusSeven) {
    ASSERT_EQ(quorl_project_save(&project, packagePath().c_str(), &result), QUORL_STATUS_OK);
    const std::filesystem::path outside = folder / "Elsewhere";
    std::filesystem::create_directory(outside);
    std::filesystem::remove_all(folder / "Song.quorl" / "media");
    std::filesystem::create_directory_symlink(outside, folder / "Song.quorl" / "media");

    Loaded loaded = load(packagePath(), QUORL_STATUS_UNAVAILABLE);
    EXPECT_EQ(loaded, nullptr);
    EXPECT_STREQ(result.message, "The project package contains a link that leaves it");
    EXPECT_EQ(quorl_project_save(&project, packagePath().c_str(), &result), QUORL_STATUS_UNAVAILABLE);
    EXPECT_STREQ(result.message, "The project package contains a link that leaves it");
    EXPECT_TRUE(std::filesystem::is_empty(outside));
}

TEST_F(SaveLoadCalls, NewProjectSavesItsSingleEntryAndLoadsBack) {
    ASSERT_EQ(quorl_project_save(&project, packagePath().c_str(), &result), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Project saved");
    EXPECT_EQ(result.revision, 0u);

    Loaded loaded = load(packagePath());
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(result.message, "Project loaded");
    EXPECT_EQ(result.revision, 0u);
    ASSERT_EQ(quorl_project_history_count(loaded.get()), 1u);
    EXPECT_EQ(historyOf(loaded.get()), historyOf(&project));
}

TEST_F(SaveLoadCalls, HistoryCheckpointsSettingsHeadAndStateSurviveSaveAndLoad) {
    addTrack("track-1");
    gain(-6.0);
    ASSERT_EQ(quorl_project_undo(&project, &result), QUORL_STATUS_OK);
    gain(-12.0);
    const std::string branch = textOf(entry(2).id);
    ASSERT_EQ(quorl_project_history_checkout(&project, branch.c_str(), &result), QUORL_STATUS_OK);
    ASSERT_EQ(quorl_project_set_checkpoint(&project, branch.c_str(), "First mix", &result), QUORL_STATUS_OK);
    ASSERT_EQ(quorl_project_set_setting(&project, "client:bot", "tab\there"), QUORL_STATUS_OK);
    ASSERT_EQ(quorl_project_set_setting(&project, "view:empty", ""), QUORL_STATUS_OK);

    ASSERT_EQ(quorl_project_save(&project, packagePath().c_str(), &result), QUORL_STATUS_OK);
    EXPECT_EQ(result.revision, project.service.revision());
    Loaded loaded = load(packagePath());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(result.revision, project.service.revision());

    EXPECT_EQ(historyOf(loaded.get()), historyOf(&project));
    EXPECT_EQ(textOf(quorl_project_history_head(loaded.get())), branch);
    EXPECT_EQ(loaded->currentBody(), project.currentBody());
    EXPECT_EQ(loaded->settings, project.settings);
    ASSERT_EQ(quorl_project_checkpoint_count(loaded.get()), 1u);
    quorl_checkpoint_view checkpoint{};
    ASSERT_EQ(quorl_project_checkpoint_at(loaded.get(), 0, &checkpoint), QUORL_STATUS_OK);
    EXPECT_EQ(textOf(checkpoint.name), "First mix");
    EXPECT_EQ(textOf(checkpoint.commit_id), branch);

    // The loaded history still walks: undo from the branch reaches the common parent.
    ASSERT_EQ(quorl_project_undo(loaded.get(), &result), QUORL_STATUS_OK);
    EXPECT_EQ(loaded->service.snapshot(loaded->principal).snapshot.state.tracks.at(0).gainDB, 0.0);
}

TEST_F(SaveLoadCalls, SavedStateThatIsNotTheHistoryHeadOpensAsARecoveredEntry) {
    addTrack("track-1");
    const std::string oldHead = head();
    // Changes held in an open batch are in the state but not yet in the history.
    quorl_project_begin_batch(&project, "Drag");
    gain(-6.0);
    ASSERT_EQ(quorl_project_save(&project, packagePath().c_str(), &result), QUORL_STATUS_OK);

    Loaded loaded = load(packagePath());
    ASSERT_NE(loaded, nullptr);
    const std::uint64_t count = quorl_project_history_count(loaded.get());
    ASSERT_EQ(count, entries() + 1);
    quorl_history_entry recovered{};
    ASSERT_EQ(quorl_project_history_at(loaded.get(), count - 1, &recovered), QUORL_STATUS_OK);
    EXPECT_EQ(textOf(recovered.label), "Recovered state");
    EXPECT_EQ(textOf(recovered.origin), "system");
    EXPECT_EQ(textOf(recovered.parent_id), oldHead);
    EXPECT_EQ(recovered.is_head, 1);
    EXPECT_EQ(loaded->ledger->headBody, loaded->currentBody());
    EXPECT_EQ(loaded->service.snapshot(loaded->principal).snapshot.state.tracks.at(0).gainDB, -6.0);
}

TEST_F(SaveLoadCalls, ProjectTextWithoutHistoryOpensWithOneOpenedEntry) {
    addTrack("track-1");
    const std::string text = quorl::adapters::ProjectFile::encode(project.service.snapshot(project.principal).snapshot,
                                                                   nullptr);
    quorl::testing::writeFile(folder / "song.txt", text);

    Loaded loaded = load(packagePath("song.txt"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(result.message, "Project loaded");
    EXPECT_EQ(result.revision, 1u);
    ASSERT_EQ(quorl_project_history_count(loaded.get()), 1u);
    quorl_history_entry root{};
    ASSERT_EQ(quorl_project_history_at(loaded.get(), 0, &root), QUORL_STATUS_OK);
    EXPECT_EQ(textOf(root.label), "Opened project");
    EXPECT_EQ(textOf(root.origin), "system");
    EXPECT_EQ(loaded->ledger->headBody, loaded->currentBody());
}

// The texts of a memo's body with their line counts, and their generations, for comparing.
std::vector<std::pair<std::string, std::uint32_t>> memoTexts(const quorl::adapters::EncodeCache::Body& body) {
    std::vector<std::pair<std::string, std::uint32_t>> texts;
    for (const auto& segment : body)
        for (const quorl::adapters::EncodeCache::Piece& piece : segment->pieces) texts.emplace_back(*piece.text, piece.lines);
    return texts;
}
std::vector<std::uint64_t> memoGenerations(const quorl::adapters::EncodeCache::Body& body) {
    std::vector<std::uint64_t> generations;
    for (const auto& segment : body)
        for (const quorl::adapters::EncodeCache::Piece& piece : segment->pieces) generations.push_back(piece.generation);
    return generations;
}

// One track and a MIDI source of `notes` notes: a text of any size, from a few lines up.
ProjectState keysWithNotes(std::uint64_t notes) {
    namespace fixtures = quorl::adapters::testing;
    ProjectState state;
    state.tracks.push_back(fixtures::makeTrack("t1", "Keys", kTrackKindTrack, -6.0));
    MidiSource source = fixtures::makeSource("m1", 1'000'000'000);
    auto& list = source.notes.edit().notes;
    for (std::uint64_t n = 0; n < notes; ++n)
        list.push_back(fixtures::makeNote(("n" + std::to_string(n)).c_str(), 0, 60, 100, n * 10, 10));
    state.midiSources.push_back(std::move(source));
    return state;
}

// A project text opens as one entry of the lines its state encodes to, whether the file is
// exactly the text this version writes (a big one has its hash taken from the file while
// the state is encoded) or was edited to other bytes of the same state: then the entry
// holds the encoder's lines, not the file's. The entry's id is the one a ledger made of
// those lines gives. The commit memo holds the texts an encode of the state gives, whether
// it was filled from the file or encoded (an edited file whose records still line up with
// the state must not leave the file's texts in it), and knows every entity, so encoding the
// same state again formats nothing anew; the first edit after the open commits the
// encoder's lines.
TEST_F(SaveLoadCalls, AProjectTextOpensAsTheEntryOfTheLinesItsStateEncodesTo) {
    using quorl::adapters::ProjectLedger;
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    struct Edit {
        const char* name;
        std::string from;  // empty: the text as written
        std::string to;
    };
    const Edit edits[] = {
        {"as written", "", ""},
        {"a carriage return", "clock\t120\t4\t4\n", "clock\t120\t4\t4\r\n"},
        {"a number written longer", "\tKeys\t-6\t", "\tKeys\t-6.0\t"},
    };
    // A few notes (hashed after the encode), and enough for a text of more than half a
    // megabyte (hashed from the file beside it).
    for (const std::uint64_t notes : {std::uint64_t{3}, std::uint64_t{16'000}}) {
        const ProjectState state = keysWithNotes(notes);
        const std::string written = quorl::adapters::ProjectFile::encode({1, state}, nullptr);
        for (const Edit& edit : edits) {
            const std::string label = std::string(edit.name) + ", " + std::to_string(notes) + " notes";
            const std::string text = edit.from.empty() ? written : replaced(written, edit.from, edit.to);
            quorl::testing::writeFile(folder / "song.txt", text);
            Loaded loaded = load(packagePath("song.txt"));
            ASSERT_NE(loaded, nullptr) << label;
            ASSERT_EQ(quorl_project_history_count(loaded.get()), 1u) << label;

            const std::vector<std::string> lines = ProjectLedger::bodyOf(written);
            EXPECT_EQ(loaded->ledger->headBody, lines) << label;
            if (!edit.from.empty()) {
                EXPECT_NE(ProjectLedger::bodyOf(text), lines) << label;
            }
            quorl_history_entry root{};
            ASSERT_EQ(quorl_project_history_at(loaded.get(), 0, &root), QUORL_STATUS_OK);
            EXPECT_EQ(textOf(root.id), ProjectLedger(lines, "Opened project", "system", root.time).head) << label;

            quorl::adapters::EncodeCache fresh;
            quorl::adapters::ProjectFile::encodeBody(state, fresh);
            EXPECT_EQ(memoTexts(loaded->encodeCache.body), memoTexts(fresh.body)) << label;
            const std::vector<std::uint64_t> generations = memoGenerations(loaded->encodeCache.body);
            EXPECT_EQ(loaded->currentBody(), lines) << label;
            EXPECT_EQ(memoGenerations(loaded->encodeCache.body), generations) << label;

            // An edit that leaves the first track's line alone: a memo holding the file's text
            // of it would commit that text.
            std::vector<Command> commands;
            commands.push_back(AddTrack{EntityId("t2"), "Bass"});
            ASSERT_EQ(quorl::interface::commit(*loaded,
                                               quorl::interface::transaction(*loaded, loaded->service.revision(), "add",
                                                                             std::move(commands), "native-ui.c-api"),
                                               &result),
                      QUORL_STATUS_OK)
                << label << ": " << result.message;
            const std::vector<std::string> after = ProjectLedger::bodyOf(quorl::adapters::ProjectFile::encode(
                loaded->service.snapshot(loaded->principal).snapshot, nullptr));
            EXPECT_EQ(loaded->ledger->headBody, after) << label;
            quorl_history_entry added{};
            ASSERT_EQ(quorl_project_history_at(loaded.get(), 1, &added), QUORL_STATUS_OK) << label;
            ProjectLedger plain(lines, "Opened project", "system", root.time);
            ASSERT_TRUE(plain.commit(after, textOf(added.label), textOf(added.origin), added.time)) << label;
            EXPECT_EQ(textOf(added.id), plain.head) << label;
        }
    }
}

// A project text that does not decode is refused with the decoder's sentence and no
// handle, small or large (a large one has its lines taken on a thread while it decodes).
TEST_F(SaveLoadCalls, AProjectTextThatDoesNotDecodeIsRefusedWithTheDecodersReason) {
    for (const std::uint64_t notes : {std::uint64_t{3}, std::uint64_t{16'000}}) {
        const ProjectState state = keysWithNotes(notes);
        const std::string text = quorl::adapters::ProjectFile::encode({1, state}, nullptr) + "midi-note\tm1\tbad\n";
        const quorl::adapters::ProjectLoadResult decoded = quorl::adapters::ProjectFile::decode(text);
        ASSERT_FALSE(decoded.ok) << notes;
        quorl::testing::writeFile(folder / "song.txt", text);
        Loaded loaded = load(packagePath("song.txt"), QUORL_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(loaded, nullptr) << notes;
        EXPECT_EQ(std::string(result.message), decoded.message) << notes;
    }
}

struct MissingMedia {
    int missing;
    const char* message;
};

class MissingMediaCount : public SaveLoadCalls, public ::testing::WithParamInterface<MissingMedia> {};

TEST_P(MissingMediaCount, FilesThatCannotBeDecodedAreCountedAndTheProjectStillOpens) {
    std::string error;
    const std::filesystem::path present = folder / "present.wav";
    ASSERT_TRUE(quorl::edit::writeWav(present, quorl::edit::Buffer{std::vector<float>(480, 0.25f), {}}, 48000, error))
        << error;
    edit(ImportAudioAsset{AudioAsset{EntityId("audio-asset-1"), present.string(), 48000, 1, 480}});
    for (int i = 0; i < GetParam().missing; ++i) {
        const std::string n = std::to_string(i + 2);
        edit(ImportAudioAsset{AudioAsset{EntityId("audio-asset-" + n), (folder / ("gone-" + n + ".wav")).string(),
                                         48000, 2, 480}});
    }
    ASSERT_EQ(quorl_project_save(&project, packagePath().c_str(), &result), QUORL_STATUS_OK) << result.message;

    Loaded loaded = load(packagePath());
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(result.message, GetParam().message);
    EXPECT_EQ(result.revision, project.service.revision());
    ASSERT_EQ(loaded->engine.importedRuntimes.size(), 1u);
    EXPECT_EQ(loaded->engine.importedRuntimes[0].sourceId, EntityId("audio-asset-1"));
}

// With a cache folder, opening converts a file's media into the media cache once: a second open
// of the same files converts nothing and streams the same samples from the cache.
TEST_F(SaveLoadCalls, ASecondOpenOfTheSameMediaConvertsNothing) {
    std::string error;
    const std::filesystem::path present = folder / "present.wav";
    std::vector<float> ramp(100000);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i % 977) / 977.0f - 0.5f;
    ASSERT_TRUE(quorl::edit::writeWav(present, quorl::edit::Buffer{ramp, ramp}, 48000, error)) << error;
    edit(ImportAudioAsset{AudioAsset{EntityId("audio-asset-1"), present.string(), 48000, 2, 100000}});
    ASSERT_EQ(quorl_project_save(&project, packagePath().c_str(), &result), QUORL_STATUS_OK) << result.message;

    const char* was = std::getenv("QUORL_RENDER_CACHE");
    const std::string saved = was == nullptr ? "" : was;
    ::setenv("QUORL_RENDER_CACHE", (folder / "cache").c_str(), 1);
    std::vector<float> heard[2];
    std::uint64_t converted[2] = {};
    for (int open = 0; open < 2; ++open) {
        const std::uint64_t before = quorl::media::mediaConversions();
        Loaded loaded = load(packagePath());
        ASSERT_NE(loaded, nullptr);
        converted[open] = quorl::media::mediaConversions() - before;
        ASSERT_EQ(loaded->engine.importedRuntimes.size(), 1u);
        const quorl::timeline::AudioAsset* asset = loaded->engine.assetStore.find(loaded->engine.importedRuntimes[0].assetNumber);
        ASSERT_NE(asset, nullptr);
        EXPECT_TRUE(asset->streamed);
        heard[open].assign(asset->rightSamples(), asset->rightSamples() + asset->frames());
    }
    ::setenv("QUORL_RENDER_CACHE", saved.c_str(), 1);
    EXPECT_EQ(converted[0], 1u);
    EXPECT_EQ(converted[1], 0u);
    EXPECT_EQ(heard[0].size(), 100000u);
    EXPECT_EQ(heard[1], heard[0]);
}

INSTANTIATE_TEST_SUITE_P(Counts, MissingMediaCount,
                         ::testing::Values(MissingMedia{1, "1 media file is missing; those clips will be silent"},
                                           MissingMedia{3, "3 media files are missing; those clips will be silent"}));

TEST_F(SaveLoadCalls, ArgumentsAndUnreadablePackagesAreRefusedWithoutAHandle) {
    const quorl_create_options v1{8, 1};
    const quorl_create_options v2{8, 2};
    const quorl_create_options tiny{0, 1};  // only the version is looked at
    quorl_project* out = &project;
    const char* required = "Valid options, path, and output are required";
    EXPECT_EQ(quorl_project_load(&v2, packagePath().c_str(), &out, &result), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, required);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(quorl_project_load(nullptr, packagePath().c_str(), &out, &result), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(quorl_project_load(&v1, "", &out, &result), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(quorl_project_load(&v1, nullptr, &out, &result), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(quorl_project_load(&v1, packagePath().c_str(), nullptr, &result), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, required);

    out = &project;
    EXPECT_EQ(quorl_project_load(&tiny, packagePath("absent.quorl").c_str(), &out, &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "Unable to open the project");
    EXPECT_EQ(result.revision, 0u);
    EXPECT_EQ(out, nullptr);

    EXPECT_EQ(quorl_project_save(nullptr, packagePath().c_str(), &result), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "Project and path are required");
    EXPECT_EQ(quorl_project_save(&project, "", &result), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(quorl_project_save(&project, nullptr, &result), QUORL_STATUS_INVALID_ARGUMENT);
}

TEST_F(SaveLoadCalls, PackageThatCannotBeWrittenIsUnavailableWithTheWritersReason) {
    addTrack("track-1");
    quorl::testing::writeFile(folder / "taken", "a plain file");
    ASSERT_EQ(quorl_project_save(&project, packagePath("taken").c_str(), &result), QUORL_STATUS_UNAVAILABLE);
    EXPECT_STREQ(result.message, "A file already exists where the project package would go");
    EXPECT_EQ(result.revision, 1u);

    quorl_save_job* job = nullptr;
    ASSERT_EQ(quorl_project_save_begin(&project, packagePath("taken").c_str(), &job, &result), QUORL_STATUS_OK);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(quorl_save_job_finish(job, &result), QUORL_STATUS_UNAVAILABLE);
    EXPECT_STREQ(result.message, "A file already exists where the project package would go");
    EXPECT_EQ(result.revision, 1u);
    EXPECT_EQ(quorl::testing::readFile(folder / "taken"), "a plain file");
}

std::filesystem::path blockedCopy;
void blockCopy(quorl::adapters::detail::SavePoint point) {
    if (point == quorl::adapters::detail::SavePoint::MediaCopied) std::filesystem::create_directories(blockedCopy / "in");
}

// Both saves say why a copy failed, and a package they were making is gone again.
TEST_F(SaveLoadCalls, AFailedFirstSaveNamesItsCauseAndLeavesNoPackage) {
    const std::string media = (folder / "Vigil Drums.wav").string();
    quorl::testing::writeFile(media, "drums");
    edit(ImportAudioAsset{AudioAsset{EntityId("asset-1"), media, 48000, 2, 1000}});
    project.engine.decodedMediaPaths.insert(media);
    blockedCopy = std::filesystem::path(packagePath()) / "media" / "Vigil Drums.wav";
    quorl::adapters::detail::setSavePointHook(blockCopy);
    const std::string expected = "Unable to copy Vigil Drums.wav into the project: That is a folder, not a file";
    EXPECT_EQ(quorl_project_save(&project, packagePath().c_str(), &result), QUORL_STATUS_UNAVAILABLE);
    EXPECT_EQ(std::string(result.message), expected);
    EXPECT_FALSE(std::filesystem::exists(packagePath()));

    quorl_save_job* job = nullptr;
    ASSERT_EQ(quorl_project_save_begin(&project, packagePath().c_str(), &job, &result), QUORL_STATUS_OK);
    EXPECT_EQ(quorl_save_job_finish(job, &result), QUORL_STATUS_UNAVAILABLE);
    quorl::adapters::detail::setSavePointHook(nullptr);
    EXPECT_EQ(std::string(result.message), expected);
    EXPECT_FALSE(std::filesystem::exists(packagePath()));
    EXPECT_EQ(quorl_project_save(&project, packagePath().c_str(), &result), QUORL_STATUS_OK) << result.message;
}

// A package cut short opens with what could be read, says how much, and the handle
// remembers it; a whole one does neither.
TEST_F(SaveLoadCalls, APackageCutShortOpensWithWhatCouldBeReadAndSaysSo) {
    addTrack("track-1");
    addTrack("track-2");
    addTrack("track-3");
    ASSERT_EQ(quorl_project_save(&project, packagePath().c_str(), &result), QUORL_STATUS_OK);
    Loaded whole = load(packagePath());
    ASSERT_NE(whole, nullptr);
    EXPECT_STREQ(result.message, "Project loaded");
    EXPECT_EQ(quorl_project_opened_incomplete(whole.get()), 0u);
    EXPECT_FALSE(whole->settings.contains("file.lines"));

    const std::filesystem::path state = std::filesystem::path(packagePath()) / "project.state";
    const std::string text = quorl::testing::readFile(state);
    const std::size_t second = text.find("\ntrack\ttrack-2\t");
    ASSERT_NE(second, std::string::npos) << text;
    quorl::testing::writeFile(state, text.substr(0, text.find('\n', second + 1) + 1));
    Loaded cut = load(packagePath());
    ASSERT_NE(cut, nullptr);
    EXPECT_STREQ(result.message, "The project file is incomplete: 2 tracks of its tracks and no history could be read");
    EXPECT_EQ(quorl_project_opened_incomplete(cut.get()), 1u);
    EXPECT_EQ(cut->service.snapshot(cut->principal).snapshot.state.tracks.size(), 2u);
    EXPECT_EQ(quorl_project_opened_incomplete(nullptr), 0u);
}

TEST_F(SaveLoadCalls, SaveJobArgumentsAndTheNullJob) {
    quorl_save_job* job = reinterpret_cast<quorl_save_job*>(&project);
    EXPECT_EQ(quorl_project_save_begin(&project, "", &job, &result), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "Project, path and output are required");
    EXPECT_EQ(job, nullptr);
    EXPECT_EQ(quorl_project_save_begin(nullptr, packagePath().c_str(), &job, &result), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(quorl_project_save_begin(&project, packagePath().c_str(), nullptr, &result),
              QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(quorl_save_job_done(nullptr), 1u);
    EXPECT_EQ(quorl_save_job_finish(nullptr, &result), QUORL_STATUS_INVALID_ARGUMENT);
    EXPECT_STREQ(result.message, "No save job");
    EXPECT_EQ(result.revision, 0u);
    EXPECT_FALSE(std::filesystem::exists(packagePath()));
}

// The job writes the copies taken when it began: later edits, and the end of the
// handle itself, do not reach the package.
TEST(SaveJob, WritesTheStateAtItsStartAndOutlivesTheHandle) {
    quorl::testing::TempFolder folder;
    const std::string path = (folder / "Song.quorl").string();
    auto project = std::make_unique<quorl_project>();
    quorl_result result{};
    ASSERT_EQ(quorl::interface::commit(*project,
                                       quorl::interface::transaction(*project, 0, "k1",
                                                                     AddTrack{EntityId("track-1"), "Lead"}),
                                       &result),
              QUORL_STATUS_OK);
    ASSERT_EQ(quorl_project_set_setting(project.get(), "view:zoom", "2"), QUORL_STATUS_OK);
    const std::vector<std::string> savedBody = project->currentBody();

    quorl_save_job* job = nullptr;
    ASSERT_EQ(quorl_project_save_begin(project.get(), path.c_str(), &job, &result), QUORL_STATUS_OK);
    EXPECT_STREQ(result.message, "Saving");
    EXPECT_EQ(result.revision, 1u);
    ASSERT_EQ(quorl::interface::commit(*project,
                                       quorl::interface::transaction(*project, 1, "k2",
                                                                     SetTrackGain{EntityId("track-1"), -9.0}),
                                       &result),
              QUORL_STATUS_OK);
    ASSERT_EQ(quorl_project_set_setting(project.get(), "view:zoom", "8"), QUORL_STATUS_OK);
    project.reset();

    ASSERT_EQ(quorl_save_job_finish(job, &result), QUORL_STATUS_OK) << result.message;
    EXPECT_STREQ(result.message, "Project saved");
    EXPECT_EQ(result.revision, 1u);

    const quorl_create_options options{8, 1};
    quorl_project* loaded = nullptr;
    ASSERT_EQ(quorl_project_load(&options, path.c_str(), &loaded, &result), QUORL_STATUS_OK) << result.message;
    EXPECT_EQ(result.revision, 1u);
    EXPECT_EQ(loaded->currentBody(), savedBody);
    EXPECT_EQ(quorl_project_history_count(loaded), 2u);
    EXPECT_EQ(textOf(quorl_project_get_setting(loaded, "view:zoom")), "2");
    quorl_project_destroy(loaded);
}

} // namespace

namespace {

using quorl::application::ProjectSnapshot;

using quorl::testing::readFile;
using quorl::testing::writeFile;

// A state with every kind of record, and a small one whose records read in every version.
ProjectState recordsProject() { return quorl::adapters::testing::everyRecordProject(); }
ProjectState tracksProject() {
    ProjectState s;
    s.tracks = {quorl::adapters::testing::makeTrack("t1", "Lead", kTrackKindTrack, -6.5, 0.25),
                quorl::adapters::testing::makeTrack("t2", "Pad", kTrackKindTrack, 0.0, -0.5)};
    return s;
}

// How the package's [state] section is changed after the save: kept, or one text
// replaced by another (the package then reads as a hand-edited or older file).
struct OpenCase {
    const char* name;
    ProjectState (*state)();
    std::string find;
    std::string replace;
    bool recovered; // today's open adds a "Recovered state" entry
};

void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }

class OpenOnce : public SaveLoadCalls, public ::testing::WithParamInterface<OpenCase> {
protected:
    // The reference: an open that encodes the decoded state again and sets that body on
    // top of a history whose head differs, as every open did before the decoded text was
    // kept. A recovered entry takes `time`, so both opens are compared at the same time.
    std::unique_ptr<quorl_project> openByEncoding(const std::string& path, std::int64_t time) {
        quorl::adapters::PackageLoadResult loaded = quorl::adapters::ProjectPackage::load(path);
        EXPECT_TRUE(loaded.ok) << loaded.message;
        auto& contents = loaded.contents;
        auto handle = std::make_unique<quorl_project>(ProjectSnapshot{contents.revision, std::move(contents.state)});
        handle->settings = std::move(contents.settings);
        handle->engine.decodedMediaPaths = std::move(contents.ownMedia);
        std::vector<std::string> body = handle->currentBody();
        handle->ledger = std::move(*contents.ledger);
        if (handle->ledger->headBody != body) handle->ledger->commit(std::move(body), "Recovered state", "system", time);
        return handle;
    }

    // Edits through the service, each recorded at a fixed time: one that changes a line,
    // then one that adds lines.
    void editAndRecord(quorl_project& handle) {
        const auto record = [&](Command command, const char* label) {
            std::vector<Command> commands;
            commands.push_back(std::move(command));
            const auto applied = handle.service.apply(quorl::interface::transaction(
                handle, handle.service.revision(), label, std::move(commands), "native-ui.c-api"));
            ASSERT_EQ(applied.status, 0u) << applied.message;
            ASSERT_TRUE(handle.recordCommit(label, "native-ui.c-api", 4242));
        };
        record(SetTrackGain{EntityId("t1"), -9.0}, "Track gain");
        record(AddTrack{EntityId("t9"), "Added"}, "Add track");
    }

    std::string savedState(quorl_project& handle, const std::string& name) {
        EXPECT_EQ(quorl_project_save(&handle, packagePath(name).c_str(), &result), QUORL_STATUS_OK) << result.message;
        return readFile(folder / name / "project.state");
    }
};

// An open, then a save, writes the bytes today's open-by-encoding writes, before and after
// the first commit, and that commit is the same entry: for a package as saved, for one
// whose state text reads the same but is written otherwise, one whose state was edited,
// and one from an older version.
TEST_P(OpenOnce, SavesTheBytesAnOpenByEncodingSaves) {
    const OpenCase& c = GetParam();
    {
        auto original = std::make_unique<quorl_project>(ProjectSnapshot{3, c.state()});
        original->ledger.emplace(original->currentBody(), "Opened project", "system", 100);
        ASSERT_EQ(quorl_project_save(original.get(), packagePath().c_str(), &result), QUORL_STATUS_OK) << result.message;
    }
    if (!c.find.empty()) {
        const std::filesystem::path file = folder / "Song.quorl" / "project.state";
        std::string text = readFile(file);
        const std::size_t stateEnd = text.find("[settings]");
        const std::size_t at = text.find(c.find);
        ASSERT_LT(at, stateEnd) << "the text to change is in the state section";
        writeFile(file, text.replace(at, c.find.size(), c.replace));
    }

    Loaded opened = load(packagePath());
    ASSERT_NE(opened, nullptr);
    const auto& commits = opened->ledger->commits;
    ASSERT_EQ(commits.back().label == "Recovered state", c.recovered);
    auto reference = openByEncoding(packagePath(), commits.back().time);

    EXPECT_EQ(historyOf(opened.get()), historyOf(reference.get()));
    EXPECT_EQ(savedState(*opened, "Opened.quorl"), savedState(*reference, "Reference.quorl"));
    editAndRecord(*opened);
    editAndRecord(*reference);
    EXPECT_EQ(historyOf(opened.get()), historyOf(reference.get()));
    EXPECT_EQ(opened->ledger->headBody, reference->ledger->headBody);
    EXPECT_EQ(savedState(*opened, "Opened.quorl"), savedState(*reference, "Reference.quorl"));
}

INSTANTIATE_TEST_SUITE_P(
    Packages, OpenOnce,
    ::testing::Values(OpenCase{"AsSaved", recordsProject, "", "", false},
                      OpenCase{"TracksAsSaved", tracksProject, "", "", false},
                      OpenCase{"NumberWrittenOtherwise", recordsProject, "\tKeys\t0\t", "\tKeys\t0.0\t", false},
                      OpenCase{"RecordRepeated", tracksProject, "track\tt2\t", "input\tt1\t0\t0\ntrack\tt2\t", false},
                      OpenCase{"StateEdited", recordsProject, "\tKeys\t", "\tKeys 2\t", true},
                      OpenCase{"OlderVersion", tracksProject, "QUORL_PROJECT\t10\n", "QUORL_PROJECT\t9\n", false}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

} // namespace
