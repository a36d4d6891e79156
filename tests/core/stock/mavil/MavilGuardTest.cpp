#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/instrument/PluginTransport.h"
#include "core/realtime/DenormalFlush.h"
#include "core/stock/Catalog.h"
#include "core/stock/mavil/Mavil.h"
#include "tests/core/audio/RealtimeGuard.h"

namespace quorl::stock {
namespace {

using instrument::MidiEvent;

// Both catalog editions and the edition with both engines, through dense blocks of notes and
// controllers, every effect stage, arpeggiator on and off, engine switches, reset and offline
// rendering: nothing on the render path allocates, frees or locks.
TEST(MavilGuard, TheRenderPathNeitherAllocatesNorLocks) {
    std::vector<std::unique_ptr<Mavil>> devices;
    devices.push_back(std::make_unique<Mavil>(Mavil::Edition::Modern));
    devices.push_back(std::make_unique<Mavil>(Mavil::Edition::Classic));
    devices.push_back(std::make_unique<Mavil>(Mavil::Edition::Both));
    std::vector<MidiEvent> dense(1024);
    for (std::uint32_t i = 0; i < dense.size(); ++i) {
        MidiEvent& e = dense[i];
        e.frame = i / 8;
        e.kind = static_cast<std::uint8_t>(i % 4 == 3 ? MidiEvent::kControlChange : i % 2);
        e.data1 = static_cast<std::uint8_t>(i % 128);
        e.data2 = 90;
    }
    dense.back().kind = MidiEvent::kAllNotesOff;
    std::vector<float> left(5000), right(5000), frame(Mavil::kVisualFrame);
    instrument::PluginTransport transport{};
    transport.tempo = 133.0;
    transport.playing = 1;

    realtime::DenormalFlush flush;
    test::RealtimeGuard guard;
    double sum = 0.0;
    for (const auto& device : devices) {
        device->transport = &transport;
        for (const char* key : {"fx.ensemble", "glow", "fx.trails", "fx.halo"})
            device->setPlain(device->parameter(key)->index, 40.0);
        for (int round = 0; round < 6; ++round) {
            device->setPlain(104, round % 3 == 1 ? 1.0 : 0.0);  // "arp.on"
            device->setPlain(120, round % 2);                    // "model", where there is one
            device->setOffline(round == 4);
            device->automate(51, round / 6.0, 0);                // "glow": new shelf coefficients
            for (std::uint32_t frames : {0u, 128u, 4096u, 5000u}) {
                device->process(dense, left.data(), right.data(), frames);
                device->process({}, left.data(), right.data(), frames);
            }
            if (round == 3) device->reset();
            sum += static_cast<double>(device->visualize(frame));
        }
    }
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.frees(), 0u);
    EXPECT_EQ(guard.locks(), 0u);
    EXPECT_GT(sum, 0.0);
}

} // namespace
} // namespace quorl::stock
