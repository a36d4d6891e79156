#include <gtest/gtest.h>

#include "core/application/IRealtimeCommitPort.h"

namespace quorl::application {
namespace {

TEST(NoRealtimeCommitPort, IsOneSharedInstanceThatPreparesEveryChange) {
    auto port = noRealtimeCommitPort();
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port.get(), noRealtimeCommitPort().get());
    domain::ProjectState current;
    domain::ProjectState next;
    next.masterGainDB = -3.0;
    PrepareResult result = port->prepare(current, next, 7);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.preparedId, 0u);
    EXPECT_EQ(result.message, "No realtime sink attached");
    // Both calls take the id 0 that prepare returned; an exception from either would fail the
    // test.
    port->commit(result.preparedId);
    port->cancel(result.preparedId);
}

} // namespace
} // namespace quorl::application
