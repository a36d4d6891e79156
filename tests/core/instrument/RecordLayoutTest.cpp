/*
 * Pins the memory layout of MidiEvent and PluginTransport by size and field offset, and for
 * MidiEvent also by the bytes a filled record turns into.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "core/instrument/MidiEvent.h"
#include "core/instrument/PluginTransport.h"

namespace quorl::instrument {
namespace {

// The plug-in host protocol copies both records byte for byte between two programs, so a change
// of size or offset would silently garble every event and transport block.
TEST(RecordLayout, MidiEventIsTwelveBytesInFieldOrder) {
    EXPECT_EQ(sizeof(MidiEvent), 12u);
    EXPECT_EQ(offsetof(MidiEvent, frame), 0u);
    EXPECT_EQ(offsetof(MidiEvent, kind), 4u);
    EXPECT_EQ(offsetof(MidiEvent, channel), 5u);
    EXPECT_EQ(offsetof(MidiEvent, data1), 6u);
    EXPECT_EQ(offsetof(MidiEvent, data2), 7u);
    EXPECT_EQ(offsetof(MidiEvent, value), 8u);
}

// The size is checked beside the offsets because a field added after sampleRate would move none of
// them yet still lengthen the record.
TEST(RecordLayout, PluginTransportFieldOffsets) {
    EXPECT_EQ(sizeof(PluginTransport), 72u);
    EXPECT_EQ(offsetof(PluginTransport, playing), 0u);
    EXPECT_EQ(offsetof(PluginTransport, looping), 1u);
    EXPECT_EQ(offsetof(PluginTransport, tempo), 8u);
    EXPECT_EQ(offsetof(PluginTransport, position), 16u);
    EXPECT_EQ(offsetof(PluginTransport, barStart), 24u);
    EXPECT_EQ(offsetof(PluginTransport, samplePosition), 32u);
    EXPECT_EQ(offsetof(PluginTransport, numerator), 40u);
    EXPECT_EQ(offsetof(PluginTransport, denominator), 44u);
    EXPECT_EQ(offsetof(PluginTransport, loopStart), 48u);
    EXPECT_EQ(offsetof(PluginTransport, loopEnd), 56u);
    EXPECT_EQ(offsetof(PluginTransport, sampleRate), 64u);
}

TEST(RecordLayout, MidiEventBytesAreLittleEndianFieldsInOrder) {
    // The four bytes of frame all differ, so their order shows: the lowest, 0x04, must come first
    // and 0x01 last.
    const MidiEvent event{.frame = 0x01020304u, .kind = MidiEvent::kNoteTuning, .channel = 9,
                          .data1 = 60, .data2 = 100, .value = -0.5f};
    unsigned char bytes[12];
    std::memcpy(bytes, &event, sizeof bytes);
    EXPECT_EQ(bytes[0], 0x04);
    EXPECT_EQ(bytes[3], 0x01);
    EXPECT_EQ(bytes[4], MidiEvent::kNoteTuning);
    EXPECT_EQ(bytes[5], 9);
    EXPECT_EQ(bytes[6], 60);
    EXPECT_EQ(bytes[7], 100);
    float value = 0;
    // Copying the bytes out avoids reading a float through a char array, which need not be aligned
    // for it. -0.5 is exact in binary, so plain equality is enough.
    std::memcpy(&value, bytes + 8, sizeof value);
    EXPECT_EQ(value, -0.5f);
}

} // namespace
} // namespace quorl::instrument
