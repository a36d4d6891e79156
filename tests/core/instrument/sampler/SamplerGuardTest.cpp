// The sampler's audio-thread entry points under the allocation and lock guard. A program of its
// own: it replaces the global operator new/delete and wraps pthread_mutex_lock.

#include <gtest/gtest.h>

#include <vector>

#include "core/instrument/QuorlKeys.h"
#include "core/instrument/Sampler.h"
#include "tests/core/audio/RealtimeGuard.h"
#include "tests/core/instrument/sampler/SamplerTestKit.h"

namespace quorl::instrument {
namespace {

using namespace quorl::instrument::test;

// Runs three prepared patches through the sampler under a RealtimeGuard and expects its counts of
// allocations, frees and locks to stay at zero. Each patch gets eight short blocks with the same
// crowded event list, then direct calls to the note, controller, choke and reset methods. Samples,
// patches, events and output buffers are built before the guard, because building them needs the
// heap. Playheads are added up on the way, since a sampler that never sounded would meet the zero
// counts without proving anything.
TEST(SamplerGuard, AudioThreadEntryPointsNeitherAllocateNorFreeNorLock) {
    Samples samples;
    samples.mono("@keys", synthesizeQuorlKeys());
    samples.stereo("st", ramp(20000, 1e-5f), constant(20000, 0.25f));
    // Every path at once: groups, random round robin, choke, slices, loops, own filter, both
    // LFOs synced, sample-and-hold, modulations of every target.
    const Patch busy = prepared(
        "v=1;mode=poly;voices=64;rr=random;filter=lp24,2000,0.6,0.5,2,1;lfo=sh,3,cutoff,0.5,0.1,4;lfo2=saw,1,0,2;"
        "mod=lfo2,pitch,0.1;mod=env,cutoff,0.3;mod=rand,start,0.2;mod=key,pan,0.3;mod=wheel,amp,0.5;mod=press,res,0.2;"
        "zone=src:st|loop:fwd|ls:1000|le:15000|xf:400|rr:1;zone=src:@keys|rr:1|choke:2;zone=src:st|root:36|slices:0.5000.10000|lo:36|hi:38;"
        "zone=src:st|rev:1|own:1|zfilter:bp,800,0.4|loop:pingpong|ls:100|le:9000",
        samples);
    const Patch mono = prepared("v=1;mode=legato;glide=0.2;zone=src:st|loop:fwd", samples);
    const Patch keys = preparePatch(quorlKeysPatch(), 120.0, samples.lookup());

    std::vector<MidiEvent> events;
    // Stamps run from 0 to 117 here and up to 120 further down, so the whole list fits in one
    // 128-frame block. Keys 30 to 69 include 36 to 38, the range of the sliced zone in the busy
    // patch.
    for (std::uint32_t i = 0; i < 40; ++i) {
        events.push_back(noteOnAt(i * 3, static_cast<std::uint8_t>(30 + i), static_cast<std::uint8_t>(40 + i)));
    }
    events.push_back(controlAt(50, 64, 127));
    events.push_back(controlAt(51, 1, 90));
    events.push_back(bendAt(60, 11000));
    events.push_back({61, MidiEvent::kChannelPressure, 0, 0, 70, 0.0f});
    events.push_back(tuningAt(62, 35, 0.5f));
    events.push_back({63, MidiEvent::kPolyPressure, 0, 35, 70, 0.0f});
    // Keys 30 to 49 are released at frames 70 to 89, between pedal down at 50 and pedal up at 100,
    // so these note offs meet a held pedal. Keys 50 to 69 get no note off of their own.
    for (std::uint32_t i = 0; i < 20; ++i) events.push_back(noteOffAt(70 + i, static_cast<std::uint8_t>(30 + i)));
    events.push_back(controlAt(100, 64, 0));
    events.push_back({110, MidiEvent::kAllNotesOff, 0, 0, 0, 0.0f});
    events.push_back(controlAt(120, 123, 0));

    std::vector<float> left(4096), right(4096);
    Sampler::Playhead heads[Sampler::kVoices];
    PluginTransport transport;
    transport.playing = 1;
    Sampler sampler;

    quorl::test::RealtimeGuard guard;
    std::size_t sounding = 0;
    for (const Patch* p : {&busy, &mono, &keys}) {
        sampler.setPatch(p);
        for (int block = 0; block < 8; ++block) {
            transport.position = block * 0.3;
            // Even blocks set NaN and render without a transport, odd blocks set 0.5 and render
            // with a playing one.
            sampler.automation().set(block % 6, block % 2 == 0 ? Sampler::Automation::nanValue() : 0.5);
            sampler.process(events.data(), events.size(), left.data(), right.data(), 128, block % 2 ? &transport : nullptr, 48000.0);
            sounding += sampler.playheads(heads, Sampler::kVoices);
        }
        sampler.noteOn(60, 100);
        sampler.noteOn(62, 100);
        sampler.controller(bendAt(0, 3000));
        sampler.noteOff(60);
        sampler.process(nullptr, 0, left.data(), right.data(), 4096, &transport, 48000.0);
        sampler.chokeAll();
        sampler.reset();
    }
    sampler.setPatch(nullptr);
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.frees(), 0u);
    EXPECT_EQ(guard.locks(), 0u);
    EXPECT_GT(sounding, 0u);
}

} // namespace
} // namespace quorl::instrument
