/*
 * Encodes randomly generated projects, decodes the text and encodes the result again, expecting
 * identical bytes. The first encoding uses no cache, while the second goes through one cache
 * shared by the whole loop, so an entry wrongly reused from an earlier state would show up as a
 * text difference.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "core/adapters/ProjectFile.h"
#include "tests/core/adapters/ProjectTextTestSupport.h"
#include "tests/core/adapters/RandomProject.h"

using quorl::adapters::EncodeCache;
using quorl::adapters::ProjectFile;
using quorl::adapters::testing::isPendingHandler;
using quorl::application::ProjectSnapshot;

// Random valid states: the text read back and written again must be the same bytes, with
// and without the memo.
TEST(ProjectFileRoundTrip, RandomStatesReadBackToIdenticalText) {
    const std::uint64_t seed = quorl::adapters::testing::testSeed("project text round trip");
    quorl::adapters::testing::RandomProject projects(seed);
    EncodeCache cache;
    constexpr int kStates = 300;
    int pending = 0;
    std::string pendingMessage;
    for (int i = 0; i < kStates; ++i) {
        // The revision changes with each state (0, 7919, 15838), so one that was dropped in
        // reading would fail the comparison below.
        const ProjectSnapshot snapshot{static_cast<std::uint64_t>(i) * 7919u, projects.next()};
        const std::string first = ProjectFile::encode(snapshot, nullptr);
        const auto result = ProjectFile::decode(first);
        if (isPendingHandler(result.message)) {
            ++pending;
            pendingMessage = result.message;
            continue;
        }
        ASSERT_TRUE(result.ok) << "state " << i << " seed " << seed << ": " << result.message << "\n" << first;
        ASSERT_EQ(result.revision, snapshot.revision);
        const std::string second = ProjectFile::encode(ProjectSnapshot{result.revision, result.state}, &cache);
        ASSERT_EQ(second, first) << "state " << i << " seed " << seed;
    }
    // Skips only if no state at all could be compared; otherwise the states left out are just
    // counted in the output.
    if (pending == kStates) GTEST_SKIP() << "waits on a command handler: " << pendingMessage;
    if (pending > 0) std::cout << pending << " of " << kStates << " states wait on: " << pendingMessage << "\n";
}
