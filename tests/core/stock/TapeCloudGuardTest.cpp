/*
 * Runs the tape and cloud effects under a guard that counts allocations, frees and locks, and
 * expects all three counts to be zero. Each case builds and configures its device and fills the
 * buffers before the guard exists, so that setup work stays out of the counts. The guarded part
 * then processes blocks, toggles the transport, resets the device and processes once more.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/instrument/PluginTransport.h"
#include "core/realtime/DenormalFlush.h"
#include "core/stock/Catalog.h"
#include "core/stock/Cloud.h"
#include "core/stock/Device.h"
#include "tests/core/audio/RealtimeGuard.h"

namespace quorl::stock::tapecloudguard {
namespace {

struct GuardCase {
    const char* name;
    const char* identifier;
    std::vector<std::pair<const char*, double>> values;
};

class TapeCloudGuard : public ::testing::TestWithParam<GuardCase> {};

// Seconds of sound in blocks of several sizes, an empty block, a reset and, for the cloud,
// starts into a full pool: none of it allocates, frees or locks.
TEST_P(TapeCloudGuard, ProcessResetAndSpawnNeitherAllocateNorLock) {
    const GuardCase& c = GetParam();
    auto device = makeDevice(c.identifier);
    ASSERT_NE(device, nullptr);
    for (const auto& [key, plain] : c.values) device->setPlain(device->parameter(key)->index, plain);
    instrument::PluginTransport transport;
    device->transport = &transport;
    std::vector<float> left(4096), right(4096);
    // A xorshift generator with a fixed seed gives the same noise on each run. The seed must not
    // be zero, since zero would map to itself for ever. Dividing by 2^32 and taking off 0.5 puts
    // samples between -0.5 and 0.5.
    std::uint32_t x = 0x9e3779b9u;
    for (std::size_t i = 0; i < left.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        left[i] = static_cast<float>(x) / 4294967296.0f - 0.5f;
        right[i] = -left[i];
    }
    auto* cloud = dynamic_cast<Cloud*>(device.get());

    realtime::DenormalFlush flush;
    quorl::test::RealtimeGuard guard;
    for (int round = 0; round < 40; ++round) {
        // The buffers serve as input and output, so each block works on what earlier ones left
        // there. They hold 4096 frames, the largest block used.
        for (std::uint32_t frames : {128u, 1u, 511u, 4096u, 0u}) device->process({}, left.data(), right.data(), frames);
        transport.playing = static_cast<std::uint8_t>(round & 1);
    }
    if (cloud)
        for (std::size_t k = 0; k < Cloud::kGrains + 4; ++k) cloud->spawn();
    device->reset();
    device->process({}, left.data(), right.data(), 128);
    EXPECT_EQ(guard.allocations(), 0u) << c.name;
    EXPECT_EQ(guard.frees(), 0u) << c.name;
    EXPECT_EQ(guard.locks(), 0u) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, TapeCloudGuard,
    ::testing::Values(GuardCase{"tape", "stock:effect:tape", {}},
                      GuardCase{"tape with hiss", "stock:effect:tape", {{"hiss", 60}, {"age", 80}, {"wow", 100}}},
                      GuardCase{"cloud", "stock:effect:cloud", {}},
                      GuardCase{"dense cloud", "stock:effect:cloud", {{"density", 80}, {"size", 500}, {"feedback", 95}}}),
    [](const ::testing::TestParamInfo<GuardCase>& info) {
        // GoogleTest allows only letters, digits and underscores here, so "tape with hiss" becomes
        // "tape_with_hiss".
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

} // namespace
} // namespace quorl::stock::tapecloudguard
