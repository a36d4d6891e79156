#include "core/foundation/BesideThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include <sched.h>

using quorl::foundation::BesideThread;

namespace {

// The set of cores a thread may run on.
cpu_set_t coresOfThisThread() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    sched_getaffinity(0, sizeof cores, &cores);
    return cores;
}

} // namespace

// The work's result or what it threw comes back through get(), and the work runs with the
// whole set of cores its starter has: being started elsewhere must not pin it there.
TEST(BesideThread, HandsOnTheResultOrTheThrowAndRunsOnEveryCoreOfItsStarter) {
    const cpu_set_t starter = coresOfThisThread();
    BesideThread<bool> sameCores([&] {
        const cpu_set_t mine = coresOfThisThread();
        return CPU_EQUAL(&mine, &starter) != 0;
    });
    ASSERT_TRUE(sameCores.valid());
    EXPECT_TRUE(sameCores.get());
    EXPECT_FALSE(sameCores.valid());

    BesideThread<std::string> failing([]() -> std::string { throw std::runtime_error("no lines"); });
    try {
        failing.get();
        ADD_FAILURE() << "the work's throw was not handed on";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "no lines");
    }
}

// Leaving, or starting other work in its place, waits for the work already started.
TEST(BesideThread, WaitsForTheWorkBeforeItGoesOrIsReplaced) {
    std::atomic<int> done{0};
    {
        BesideThread<void> work([&] { done.fetch_add(1); });
        work = BesideThread<void>([&] { done.fetch_add(1); });
        EXPECT_GE(done.load(), 1) << "the replaced work had ended";
    }
    EXPECT_EQ(done.load(), 2);
}
