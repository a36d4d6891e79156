#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/realtime/DenormalFlush.h"
#include "core/stock/Catalog.h"
#include "core/stock/Device.h"
#include "tests/core/audio/RealtimeGuard.h"

namespace quorl::stock {
namespace {

// The Delay and the Reverb at their defaults, at their heaviest settings and through every
// preset render and reset without allocating, freeing or locking. The preset lists are built
// before the guard: they are made once, on first use, on the control side.
TEST(TimeEffectsGuard, DefaultsHeaviestSettingsAndPresetsNeitherAllocateNorLock) {
    struct Heavy {
        const char* id;
        std::vector<std::pair<const char*, double>> values;
    };
    const Heavy heavy[] = {
        {"stock:effect:delay",
         {{"mode", 1}, {"feedback", 110}, {"drive", 100}, {"wow", 100}, {"flutter", 100}, {"diffusion", 100},
          {"ducking", 100}, {"width", 150}, {"offset", 50}, {"note", 17}}},
        {"stock:effect:reverb",
         {{"size", 100}, {"decay", 20}, {"moddepth", 100}, {"modrate", 5}, {"ducking", 100}, {"predelay", 250},
          {"earlysize", 100}, {"width", 150}, {"freeze", 1}}},
    };
    std::vector<float> left(4096, 0.25f), right(4096, -0.5f);
    realtime::DenormalFlush flush;
    for (const Heavy& h : heavy) {
        auto device = makeDevice(h.id);
        ASSERT_NE(device, nullptr);
        const std::size_t presets = device->presets().size();
        ASSERT_GT(presets, 0u);
        std::vector<std::uint32_t> indices;
        for (const auto& [key, value] : h.values) indices.push_back(device->parameter(key)->index);

        quorl::test::RealtimeGuard guard;
        for (std::uint32_t frames : {0u, 1u, 37u, 128u, 4096u}) device->process({}, left.data(), right.data(), frames);
        for (std::size_t i = 0; i < indices.size(); ++i) device->setPlain(indices[i], h.values[i].second);
        for (std::uint32_t frames : {1u, 128u, 4096u}) device->process({}, left.data(), right.data(), frames);
        device->reset();
        for (std::size_t p = 0; p < presets; ++p) {
            device->loadPreset(p);
            device->process({}, left.data(), right.data(), 512);
        }
        EXPECT_EQ(guard.allocations(), 0u) << h.id;
        EXPECT_EQ(guard.frees(), 0u) << h.id;
        EXPECT_EQ(guard.locks(), 0u) << h.id;
    }
}

} // namespace
} // namespace quorl::stock
