#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "core/stock/mavil/Mavil.h"
#include "core/stock/mavil/presets/VardelPresets.h"

namespace quorl::stock {
namespace {

// First devices of the edition with both engines are made on several threads at once while
// others read the tag table: the lists are built once, every thread sees the same ones, and no
// thread reads the tag table while another writes it (ThreadSanitizer runs this too).
TEST(MavilPresetsThreads, FirstDevicesAndTagReadsAtOnce) {
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<const std::vector<Preset>*> lists(kThreads, nullptr);
    std::vector<std::vector<std::string>> tags(kThreads);
    const Preset tine{"Tine Electric Piano", "Keys", {}, ""};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            if (t % 2 == 0) {
                const Mavil device(Mavil::Edition::Both);
                lists[static_cast<std::size_t>(t)] = &device.presets();
                for (const Preset& p : device.presets()) tags[static_cast<std::size_t>(t)].push_back(mavil::presetTags(p));
            } else {
                for (int i = 0; i < 200; ++i) {
                    const std::string text = mavil::presetTags(tine);
                    EXPECT_TRUE(text.empty() || text == "keys, warm, soul, ref") << text;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 2; t < kThreads; t += 2) {
        EXPECT_EQ(lists[static_cast<std::size_t>(t)], lists[0]);
        EXPECT_EQ(tags[static_cast<std::size_t>(t)], tags[0]);
    }
    ASSERT_NE(lists[0], nullptr);
    EXPECT_EQ(tags[0].front(), "keys, warm, soul, ref");
    EXPECT_EQ(mavil::presetTags(tine), "keys, warm, soul, ref");
}

} // namespace
} // namespace quorl::stock
