/*
 * Runs Engine::predecode over a list of files and looks at its two results: one completion posted
 * to the scheduler, and one entry for each file in the process-wide store. The scheduler holds the
 * posted completion until runPosted, so a test can see that nothing was reported earlier.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "core/media/PredecodedMediaStore.h"
#include "studio/model/engine/Engine.h"
#include "tests/studio/model/engine/EngineFixture.h"

namespace {

using quorl::studio::Engine;

class EnginePredecode : public EngineFixture {};

TEST_F(EnginePredecode, AnEmptyListIsDoneAtOnce) {
    int done = 0;
    Engine::predecode({}, scheduler, [&] { ++done; });
    EXPECT_EQ(done, 0) << "completion comes through the main thread";
    EXPECT_EQ(scheduler.runPosted(), 1u);
    EXPECT_EQ(done, 1);
}

TEST_F(EnginePredecode, DecodesEveryFileOffTheMainThreadAndReportsOnce) {
    std::vector<std::filesystem::path> files;
    for (int index = 0; index < 5; ++index)
        files.push_back(writeAudio("take " + std::to_string(index) + ".wav", 480));
    // A file that does not decode stops none of the others.
    std::ofstream(folder / "broken.wav") << "not audio at all";
    // Placed third of six, so files on both sides of the broken one must still be handled.
    files.insert(files.begin() + 2, folder / "broken.wav");

    int done = 0;
    Engine::predecode(files, scheduler, [&] { ++done; });
    scheduler.waitForPosted();
    EXPECT_EQ(scheduler.runPosted(), 1u);
    EXPECT_EQ(done, 1);

    // Every file, decoded or not, left an entry for its import.
    const auto keys = quorl::media::PredecodedMediaStore::shared().keys();
    auto& store = quorl::media::PredecodedMediaStore::shared();
    for (const auto& file : files) {
        // The keys are a copy, so taking entries inside the loop does not disturb this search.
        const auto key = std::find_if(keys.begin(), keys.end(),
                                      [&](const std::string& k) { return k.find(file.string()) != std::string::npos; });
        ASSERT_NE(key, keys.end()) << file;
        store.take(*key); // leave the process-wide store as it was
    }
}

} // namespace
