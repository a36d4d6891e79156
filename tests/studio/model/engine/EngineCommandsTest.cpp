/*
 * Checks the layer that turns the C interface of the engine into C++ values, first through static
 * helpers and then on live projects. The helpers map statuses to error kinds, read message fields
 * and copied texts as UTF-8, and make command IDs. The live tests send commands through run, which
 * supplies a key and a result to fill, and read the outcome from the snapshot and the history. The
 * last tests follow a project handle across threads: it is loaded on one thread, adopted on
 * another, and destroyed through the scheduler when released elsewhere.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "studio/model/engine/Engine.h"
#include "tests/studio/model/engine/EngineFixture.h"
#include "tests/studio/model/engine/ManualScheduler.h"

namespace {

using quorl::studio::Engine;
using quorl::studio::EngineError;
using Kind = quorl::studio::EngineError::Kind;

// Fills the message field as the engine would. The result starts zeroed, so a shorter message is
// followed by NULs, while one of 256 bytes fills the field and leaves none. Longer input is cut to
// the field's size.
quorl_result resultWith(std::string_view message) {
    quorl_result result{};
    std::memcpy(result.message, message.data(), std::min(message.size(), sizeof result.message));
    return result;
}

struct StatusCase {
    quorl_status status;
    Kind kind;
};

class StatusKinds : public ::testing::TestWithParam<StatusCase> {};

// The same status is tried with and without a message. The kind comes from the status alone, and
// the fallback sentence appears only when the message field is empty.
TEST_P(StatusKinds, MapStatusToKindAndKeepTheEnginesMessage) {
    const auto [status, kind] = GetParam();
    EXPECT_EQ(Engine::error(status, resultWith("Track does not exist")), (EngineError{kind, "Track does not exist"}));
    EXPECT_EQ(Engine::error(status, quorl_result{}), (EngineError{kind, "The engine rejected the change"}));
}

// Statuses 3 to 8 each have a kind of their own. The other numbers tried, including 9 and the
// largest 32-bit value, come out as invalid, so a status the mapping does not know still gives a
// usable error.
INSTANTIATE_TEST_SUITE_P(
    EveryStatus, StatusKinds,
    ::testing::Values(StatusCase{0, Kind::invalid}, StatusCase{1, Kind::invalid}, StatusCase{2, Kind::invalid},
                      StatusCase{3, Kind::conflict}, StatusCase{4, Kind::unauthorized}, StatusCase{5, Kind::realtime},
                      StatusCase{6, Kind::notFound}, StatusCase{7, Kind::unavailable},
                      StatusCase{8, Kind::internalError}, StatusCase{9, Kind::invalid},
                      StatusCase{0xFFFFFFFFu, Kind::invalid}));

struct MessageCase {
    // Also used as the test's name by the generator at the end of the suite, so it must be unique
    // there and hold only characters that GoogleTest accepts in names.
    std::string name;
    std::string field; // the bytes written into the result's message field
    std::string message;
};

class ResultMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ResultMessages, ReadUpToTheFirstNulAsUTF8WithReplacement) {
    const auto& [name, field, message] = GetParam();
    EXPECT_EQ(Engine::resultMessage(resultWith(field)), message);
}

// The replacement character U+FFFD written as its three UTF-8 bytes.
const std::string fffd = "\xEF\xBF\xBD";

// The number of replacements follows from how far a sequence could have been valid. E2 82 is a
// correct beginning that was cut off, so the two bytes give one replacement. C0, ED A0 and F4 90
// can never begin a character, so there each byte is replaced alone: two, three and four in these
// cases. The length 10 in stopsAtNul is needed because a plain literal would end at its own NUL.
INSTANTIATE_TEST_SUITE_P(
    Fields, ResultMessages,
    ::testing::Values(MessageCase{"empty", "", ""},
                      MessageCase{"stopsAtNul", std::string("Saved\0junk", 10), "Saved"},
                      MessageCase{"whole255", std::string(255, 'a'), std::string(255, 'a')},
                      // No NUL anywhere in the field: all 256 bytes are the message.
                      MessageCase{"noNul", std::string(256, 'b'), std::string(256, 'b')},
                      MessageCase{"keepsValidUTF8", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB9",
                                  "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB9"},
                      MessageCase{"strayByte", "a\xFFz", "a" + fffd + "z"},
                      MessageCase{"cutSequence", "A\xE2\x82", "A" + fffd},
                      MessageCase{"overlong", "\xC0\xAF!", fffd + fffd + "!"},
                      MessageCase{"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
                      MessageCase{"pastUnicode", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
                      // A character cut by the engine's 255-byte limit.
                      MessageCase{"cutAtTheEnd", std::string(254, 'c') + "\xC3", std::string(254, 'c') + fffd}),
    [](const auto& info) { return info.param.name; });

// Writes like the engine's copy functions: at most capacity - 1 bytes and a NUL, and
// reports the text's full length.
std::int64_t engineCopy(std::string_view text, char* buffer, std::size_t capacity) {
    // With no capacity there is no room even for the NUL, and capacity - 1 would wrap round to a
    // huge unsigned number.
    if (capacity > 0) {
        const std::size_t copied = std::min(text.size(), capacity - 1);
        std::memcpy(buffer, text.data(), copied);
        buffer[copied] = '\0';
    }
    // The length is reported uncut: 600 bytes offered to a buffer of 512 write 511 and a NUL but
    // still return 600. Engine::text must therefore not take the reported length as the number of
    // bytes in the buffer.
    return static_cast<std::int64_t>(text.size());
}

TEST(EngineTexts, CopyOutCutsAtCapacityLessOneAndReadsNothingForAnEmptyLength) {
    const std::string long600(600, 'p');
    EXPECT_EQ(Engine::text(512, [&](char* buffer, std::size_t capacity) { return engineCopy(long600, buffer, capacity); }),
              std::string(511, 'p'));
    EXPECT_EQ(Engine::text(512, [](char* buffer, std::size_t capacity) { return engineCopy("Cutoff", buffer, capacity); }),
              "Cutoff");
    // A reported length below 1 gives the empty text whatever the buffer holds.
    for (std::int64_t length : {0, -1}) {
        // The callback leaves bytes in the buffer on purpose. An empty result then shows that the
        // reported length was looked at before the buffer.
        EXPECT_EQ(Engine::text(16,
                               [&](char* buffer, std::size_t) {
                                   std::memcpy(buffer, "stale", 5);
                                   return length;
                               }),
                  "");
    }
    // A buffer filled to the end without a NUL is read whole.
    EXPECT_EQ(Engine::text(4,
                           [](char* buffer, std::size_t capacity) {
                               std::memset(buffer, 'q', capacity);
                               // The report of 9 is more than the 4 bytes there are. The result is
                               // four letters, so reading is bounded by the buffer and not by the
                               // report.
                               return std::int64_t{9};
                           }),
              "qqqq");
    // Copied texts get the same UTF-8 repair as result messages: the stray FF becomes one
    // replacement and the rest is kept.
    EXPECT_EQ(Engine::text(8, [](char* buffer, std::size_t capacity) { return engineCopy("\xFFok", buffer, capacity); }),
              fffd + "ok");
}

TEST(EngineTexts, CStringArraysAreTerminatedCopiesAndAnEmptyOneStillGivesAPointer) {
    // Counts the calls, because an empty list must still reach the callback, once, with a pointer
    // that is not null.
    int calls = 0;
    Engine::withCStrings({}, [&](const char* const* texts) {
        ++calls;
        EXPECT_NE(texts, nullptr);
        return 0;
    });
    EXPECT_EQ(calls, 1);

    const std::vector<std::string> ids{"track-1", "", "bus \xC3\xA9"};
    // The callback's own return value is passed back out. The texts are copied inside it because
    // the pointers are meant for use during the call.
    const std::vector<std::string> seen = Engine::withCStrings(ids, [&](const char* const* texts) {
        std::vector<std::string> copied;
        for (std::size_t index = 0; index < ids.size(); ++index) {
            // On two char pointers EXPECT_NE compares addresses and not the text, which is what is
            // wanted here. The text itself is compared at the end.
            EXPECT_NE(texts[index], ids[index].c_str()); // separate copies, not the caller's storage
            copied.emplace_back(texts[index]);
        }
        return copied;
    });
    EXPECT_EQ(seen, ids);
}

TEST(EngineCommandIDs, AreFreshUpperCaseUUIDsBehindUi) {
    std::set<std::string> seen;
    for (int round = 0; round < 200; ++round) {
        const std::string id = Engine::commandID();
        // Three characters of prefix and the 36 of a UUID make 39.
        ASSERT_EQ(id.size(), 39u) << id;
        ASSERT_EQ(id.substr(0, 3), "ui-");
        for (std::size_t at = 3; at < id.size(); ++at) {
            const std::size_t inUUID = at - 3;
            // A UUID is grouped 8-4-4-4-12, which puts the hyphens at 8, 13, 18 and 23 of its own
            // text, or at 11, 16, 21 and 26 of the whole ID.
            if (inUUID == 8 || inUUID == 13 || inUUID == 18 || inUUID == 23)
                ASSERT_EQ(id[at], '-') << id;
            else
                ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(id[at])) || (id[at] >= 'A' && id[at] <= 'F')) << id;
        }
        // insert reports false in second when the ID was already in the set, so a repeat among the
        // 200 is caught in the round it happens.
        EXPECT_TRUE(seen.insert(id).second) << "reused " << id;
    }
}

class EngineOnProject : public ::testing::Test {
protected:
    // A constructor cannot use the ASSERT macros, since they return from the function. A failed
    // init is reported with EXPECT and leaves engine empty.
    EngineOnProject() {
        auto made = Engine::init(scheduler);
        EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error().message);
        if (made.ok())
            engine.emplace(std::move(made).value());
    }

    std::uint64_t revision() { return engine->snapshot().revision; }

    // Adds an audio track with the ID doubling as its name. The base comes from the caller, so a
    // test can choose whether it is current.
    quorl::studio::EngineResult<std::uint64_t> addTrack(std::uint64_t base, const std::string& id) {
        return engine->run([&](const char* key, quorl_result* result) {
            return quorl_project_add_track_of_kind(engine->handle(), base, id.c_str(), id.c_str(),
                                                   QUORL_TRACK_KIND_AUDIO, key, result);
        });
    }

    // Declared before engine, so it is destroyed after it. The engine was made with this scheduler
    // and may still need it while it is torn down.
    ManualScheduler scheduler;
    std::optional<Engine> engine;
};

TEST_F(EngineOnProject, CommandsCommitWithAFreshIdAndReportRefusalsAsTheEnginesError) {
    ASSERT_TRUE(engine && engine->handle());
    // Kept for both commands: it is current for the first and out of date for the second, because
    // the first commit moves the revision on.
    const std::uint64_t base = revision();
    std::vector<std::string> keys;
    auto first = engine->run([&](const char* key, quorl_result* result) {
        keys.emplace_back(key);
        return quorl_project_add_track_of_kind(engine->handle(), base, "track-1", "Lead", QUORL_TRACK_KIND_AUDIO, key,
                                               result);
    });
    ASSERT_TRUE(first.ok()) << first.error().message;
    EXPECT_GT(first.value(), base);
    EXPECT_EQ(first.value(), revision());

    // The same base again is stale now: the engine's conflict, nothing retried.
    int calls = 0;
    // Counting the calls shows that a conflict is handed back after a single attempt. Choosing a
    // newer base and trying again is left to the caller.
    auto stale = engine->run([&](const char* key, quorl_result* result) {
        ++calls;
        keys.emplace_back(key);
        return quorl_project_add_track_of_kind(engine->handle(), base, "track-2", "Bass", QUORL_TRACK_KIND_AUDIO, key,
                                               result);
    });
    ASSERT_FALSE(stale.ok());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(stale.error().kind, Kind::conflict);
    EXPECT_FALSE(stale.error().message.empty());
    EXPECT_EQ(stale.error().message.find("rejected the change"), std::string::npos) << "the engine's own sentence";
    // Both attempts recorded a key, the refused one included, and the two differ. Each run
    // therefore gets a new key whatever becomes of it.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_NE(keys[0], keys[1]);

    // The revision is current this time, so the refusal can only be about the empty ID, and it is
    // invalid rather than a conflict.
    auto refused = addTrack(revision(), "");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, Kind::invalid);
}

TEST_F(EngineOnProject, NextCommitLabelsAndBatchesShapeTheHistory) {
    // The label and origin belong to the commit made inside the callback, and they are then found
    // on the newest history entry.
    ASSERT_TRUE(engine->commitAs("Add the lead", "ui", [&] { return addTrack(revision(), "track-1"); }).ok());
    auto history = engine->history();
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.back().label, "Add the lead");
    EXPECT_EQ(history.back().origin, "ui");

    const std::size_t before = history.size();
    // From here until the batch is ended, edits collect under one label. The two tracks below
    // would otherwise be two history entries.
    engine->beginBatch("Two tracks");
    engine->setBatchOwner("native-ui.c-api"); // the origin of plain edit calls
    ASSERT_TRUE(addTrack(revision(), "track-2").ok());
    ASSERT_TRUE(addTrack(revision(), "track-3").ok());
    quorl_result ended{};
    // The history is read only after the batch has been closed, here directly through the C
    // interface. One entry has been added for both tracks.
    ASSERT_EQ(quorl_project_end_batch(engine->handle(), &ended), QUORL_STATUS_OK) << ended.message;
    history = engine->history();
    ASSERT_EQ(history.size(), before + 1);
    EXPECT_EQ(history.back().label, "Two tracks");
    // One track from the labelled commit and two from the batch make 3, so joining the steps lost
    // none of the edits.
    EXPECT_EQ(engine->snapshot().tracks.notes().size(), 3u);
}

TEST_F(EngineOnProject, SettingsTellEmptyFromUnsetAndEraseOnNone) {
    EXPECT_EQ(engine->setting("view.zoom"), std::nullopt);
    engine->setSetting("view.zoom", "2.5");
    EXPECT_EQ(engine->setting("view.zoom"), "2.5");
    // An empty text is a stored value and reads back as such. Passing nullopt below is what erases
    // the key.
    engine->setSetting("view.zoom", "");
    EXPECT_EQ(engine->setting("view.zoom"), "");
    engine->setSetting("view.zoom", std::nullopt);
    EXPECT_EQ(engine->setting("view.zoom"), std::nullopt);
    engine->setSetting("", "ignored"); // the engine refuses an empty key; nothing to report
    EXPECT_EQ(engine->setting(""), std::nullopt);
}

TEST(EngineOpening, FailedLoadsGiveTheEnginesErrorAndAnEmptyLoadedCannotBeAdopted) {
    ManualScheduler scheduler;
    const auto missing = std::filesystem::temp_directory_path() / "quorl-engine-no-such-package.quorl";
    auto opened = Engine::load(missing, scheduler);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().kind, Kind::invalid);
    // This is the fallback used when the message field is empty. A different text shows that the
    // engine gave its own reason.
    EXPECT_NE(opened.error().message, "The engine rejected the change");

    // A background load has no result type to fail with, so it carries the error inside Loaded
    // next to an empty handle. Adopting it later passes that same error on.
    Engine::Loaded failed = Engine::loadInBackground(missing.string());
    EXPECT_FALSE(failed.handle);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(*failed.error, opened.error());
    EXPECT_EQ(failed.message, "");
    EXPECT_EQ(Engine::adopt(std::move(failed), scheduler).error(), opened.error());

    // Neither a handle nor an error is present here, so adopt has nothing to pass on and makes an
    // error of its own.
    auto empty = Engine::adopt(Engine::Loaded{}, scheduler);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), (EngineError{Kind::unavailable, "Couldn't load"}));
}

class EngineFolder : public ::testing::Test {
protected:
    // Whatever an interrupted run left behind is removed first, so the test starts with an empty
    // folder.
    EngineFolder() {
        folder = engineTestFolder();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    ~EngineFolder() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
    ManualScheduler scheduler;
};

TEST_F(EngineFolder, BackgroundLoadHandsItsHandleToTheMainThread) {
    const auto package = folder / "Song.quorl";
    {
        // This engine is gone at the end of the block. The value read later can then only have
        // come from the saved package.
        auto made = Engine::init(scheduler);
        ASSERT_TRUE(made.ok());
        made->setSetting("view.zoom", "3");
        ASSERT_TRUE(made->save(package).ok());
    }
    Engine::Loaded loaded;
    // The lambda writes to loaded by reference, so the join has to come before the first read of
    // it. It also ends the thread that made the handle before the handle is adopted.
    std::thread loader([&] { loaded = Engine::loadInBackground(package.string()); });
    loader.join();
    ASSERT_TRUE(loaded.handle);
    EXPECT_FALSE(loaded.error);
    EXPECT_EQ(loaded.message, "Project loaded");

    // Moves the handle out of loaded and ties it to this scheduler. From here on the opened engine
    // owns it.
    auto opened = Engine::adopt(std::move(loaded), scheduler);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened->message, "Project loaded");
    EXPECT_EQ(opened->engine.setting("view.zoom"), "3");

    // A load nobody adopts still owns its handle and frees it (the leak checker sees it).
    Engine::Loaded dropped = Engine::loadInBackground(package.string());
    EXPECT_TRUE(dropped.handle);
}

TEST_F(EngineFolder, ReleasedOffTheMainThreadTheHandleIsDestroyedOnIt) {
    auto made = Engine::init(scheduler);
    ASSERT_TRUE(made.ok());
    // The raw handle is noted before the engine is moved away, as it is the only way left to look
    // at the project afterwards. It must not be used once the posted work has run.
    quorl_project* handle = made->handle();
    // The engine moves into the lambda and from there into released, whose destructor runs on the
    // other thread. The lambda is mutable because moving out of a captured value changes it. Only
    // one task is posted, so the emptied engines left by these moves post nothing.
    std::thread elsewhere([engine = std::move(made).value()]() mutable { Engine released = std::move(engine); });
    elsewhere.join();
    ASSERT_EQ(scheduler.postedCount(), 1u);
    // Still alive until the main thread runs the destruction.
    EXPECT_GE(quorl_project_history_count(handle), 1u);
    // Runs the one waiting task, which destroys the project on this thread.
    EXPECT_EQ(scheduler.runPosted(), 1u);

    // Released on the main thread: destroyed at once, nothing posted.
    {
        auto local = Engine::init(scheduler);
        ASSERT_TRUE(local.ok());
    }
    EXPECT_EQ(scheduler.postedCount(), 0u);
}

} // namespace
