/*
 * Checks the binary frames used for live playing: their exact bytes, how fields are narrowed, and
 * how a stream is cut into frames. `encode` appends to a buffer, while `decode` takes whole frames
 * off the front and leaves an unfinished one for the next read. The tests therefore compare both
 * the decoded frames and what stays in the buffer.
 */
#include "remotelink/messages/CanonicalText.h"
#include "remotelink/messages/PerformanceFrame.h"

#include <gtest/gtest.h>

using namespace quorl::remotelink;
using Frame = PerformanceFrame;

namespace {

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(PerformanceFrame, EncodesTheFixedLayouts) {
    struct Case {
        Frame frame;
        Bytes wire;
    };
    // A frame is a type byte, a payload length byte and the payload, with wider numbers sent low
    // byte first. Timing{true, 40} gives type 6, length 3, flag 1, then 40 as the bytes 40 and 0.
    const Case cases[] = {
        {{Frame::Heartbeat{}}, {5, 0}},
        {{Frame::Panic{}}, {7, 0}},
        {{Frame::Timing{true, 40}}, {6, 3, 1, 40, 0}},
        {{Frame::Status{PerformanceStatus::readOnly}}, {9, 1, 2}},
        {{Frame::Ping{0x0102030405060708}}, {4, 8, 8, 7, 6, 5, 4, 3, 2, 1}},
        {{Frame::Note{0x0102, 3, 60, 100, true}}, {1, 12, 2, 1, 0, 0, 0, 0, 0, 0, 3, 60, 100, 1}},
        {{Frame::Controller{1, 2, 64, Frame::pitchBend, 0x3FFF}}, {2, 14, 1, 0, 0, 0, 0, 0, 0, 0, 2, 64, 128, 0, 0xFF, 0x3F}},
        {{Frame::Target{"ab"}}, {3, 2, 'a', 'b'}},
        {{Frame::Target{""}}, {3, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.frame.encoded(), c.wire);
        // Decoding consumes its argument, so it works on a copy; an empty buffer afterwards proves
        // that the whole frame was used.
        Bytes buffer = c.wire;
        EXPECT_EQ(Frame::decode(buffer), std::vector<Frame>{c.frame});
        EXPECT_TRUE(buffer.empty());
    }
    // Two header bytes and 12 payload bytes, even when the fields have their defaults.
    EXPECT_EQ(Frame{Frame::Note{}}.encoded().size(), 14u);
}

TEST(PerformanceFrame, RoundTripsEveryCaseWithinRange) {
    const std::vector<Frame> frames = {
        {Frame::Note{~0ull, 15, 127, 127, false}},
        {Frame::Controller{123456789, 15, 127, 65535, 65535}},
        {Frame::Target{std::string(200, 'x')}},
        {Frame::Ping{42}},
        {Frame::Pong{1, ~0ull}},
        {Frame::Timing{false, 65535}},
        {Frame::Status{PerformanceStatus::otherTrack}},
        {Frame::Heartbeat{}},
        {Frame::Panic{}},
    };
    // The frames go into one buffer without separators, so one wrong length would also spoil the
    // frames after it.
    Bytes stream;
    for (const Frame& frame : frames) frame.encode(stream);
    EXPECT_EQ(Frame::decode(stream), frames);
    EXPECT_TRUE(stream.empty());
}

TEST(PerformanceFrame, NarrowsNoteAndControllerFields) {
    // The channel keeps its low four bits, 0x1F becoming 15, while the next two fields are
    // clamped: 200 becomes 127, where masking to seven bits would give 72. The last byte, 2, reads
    // as true.
    Bytes note = {1, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0x1F, 200, 255, 2};
    const auto decoded = Frame::decode(note);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0], (Frame{Frame::Note{0, 15, 127, 127, true}}));

    // 0xF3 becomes channel 3, which shows masking, as clamping would give 15. The two 16-bit
    // fields keep their full range.
    Bytes controller = {2, 14, 0, 0, 0, 0, 0, 0, 0, 0, 0xF3, 250, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Frame::decode(controller), (std::vector<Frame>{{Frame::Controller{0, 3, 127, 65535, 65535}}}));
}

TEST(PerformanceFrame, DeclaredLengthIsWhatAFrameCosts) {
    // A note one byte short is dropped; a long one is read from its first 12 bytes.
    Bytes shortNote = {1, 11, 0, 0, 0, 0, 0, 0, 0, 0, 1, 60, 90};
    // The length of 20 covers 12 known bytes and eight more, which are skipped.
    Bytes longNote = {1, 20, 0, 0, 0, 0, 0, 0, 0, 0, 1, 60, 90, 1, 9, 9, 9, 9, 9, 9, 9, 9};
    // Type 10 is unknown, but its length of 3 still tells where the heartbeat begins.
    Bytes unknownThenHeartbeat = {10, 3, 1, 2, 3, 5, 0};
    // Status 7 has no meaning, so that frame is dropped and reading goes on at the heartbeat.
    Bytes badStatus = {9, 1, 7, 5, 0};
    Bytes emptyStatus = {9, 0};
    Bytes padded = {5, 2, 9, 9, 7, 1, 9};

    EXPECT_TRUE(Frame::decode(shortNote).empty());
    EXPECT_EQ(Frame::decode(longNote), (std::vector<Frame>{{Frame::Note{0, 1, 60, 90, true}}}));
    EXPECT_EQ(Frame::decode(unknownThenHeartbeat), std::vector<Frame>{{Frame::Heartbeat{}}});
    EXPECT_EQ(Frame::decode(badStatus), std::vector<Frame>{{Frame::Heartbeat{}}});
    EXPECT_TRUE(Frame::decode(emptyStatus).empty());
    EXPECT_EQ(Frame::decode(padded), (std::vector<Frame>{{Frame::Heartbeat{}}, {Frame::Panic{}}}));
    // Dropped frames must be consumed too; one left at the front would hold up everything behind
    // it.
    for (const Bytes* buffer : {&shortNote, &longNote, &unknownThenHeartbeat, &badStatus, &emptyStatus, &padded})
        EXPECT_TRUE(buffer->empty());
}

TEST(PerformanceFrame, IncompleteFramesStayForTheNextRead) {
    const Bytes first = Frame{Frame::Ping{7}}.encoded();
    const Bytes second = Frame{Frame::Pong{7, 9}}.encoded();
    // The second frame is cut after its header and seven payload bytes.
    Bytes buffer = concat({first, Bytes(second.begin(), second.begin() + 9)});
    EXPECT_EQ(Frame::decode(buffer), std::vector<Frame>{{Frame::Ping{7}}});
    // The unfinished frame must stay whole, header included, so that appending the remaining bytes
    // makes it decodable.
    EXPECT_EQ(buffer, Bytes(second.begin(), second.begin() + 9));
    buffer.insert(buffer.end(), second.begin() + 9, second.end());
    EXPECT_EQ(Frame::decode(buffer), (std::vector<Frame>{{Frame::Pong{7, 9}}}));
    EXPECT_TRUE(buffer.empty());

    // One buffer lacks the length byte; the other declares 12 payload bytes and has two. Neither
    // may be changed.
    for (Bytes partial : {Bytes{5}, Bytes{1, 12, 0, 0}}) {
        const Bytes before = partial;
        EXPECT_TRUE(Frame::decode(partial).empty());
        EXPECT_EQ(partial, before);
    }
}

TEST(PerformanceFrame, TargetsAreCutAtTwoHundredBytesAndCompareCanonically) {
    // 300 characters are cut to 200, and the header adds two.
    EXPECT_EQ(Frame{Frame::Target{std::string(300, 'a')}}.encoded().size(), 202u);

    // 199 ASCII bytes, then "é" (two bytes): the cut splits it.
    Bytes buffer = Frame{Frame::Target{std::string(199, 'a') + "\xC3\xA9"}}.encoded();
    // The cut leaves the lone byte 0xC3 at the end. Decoding turns it into the replacement
    // character U+FFFD, three bytes in UTF-8, so the text read back is not the text that was sent.
    const auto decoded = Frame::decode(buffer);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(std::get<Frame::Target>(decoded[0].value).track, std::string(199, 'a') + "\xEF\xBF\xBD");

    const Frame precomposed{Frame::Target{"Caf\xC3\xA9"}};
    const Frame decomposed{Frame::Target{"Cafe\xCC\x81"}};
    // The first name holds "é" as one code point, the second as "e" with a combining accent. Their
    // bytes differ, yet the frames compare equal, so a track matches however its name was
    // composed.
    EXPECT_EQ(precomposed, decomposed);
    EXPECT_NE(precomposed, (Frame{Frame::Target{"Cafe"}}));
    EXPECT_TRUE(canonicallyEqual("\xC3\x85ngstr\xC3\xB6m", "A\xCC\x8Angstro\xCC\x88m"));
    EXPECT_FALSE(canonicallyEqual("a", "b"));
}

TEST(PerformanceFrame, StatusBytesAboveFourAreNone) {
    EXPECT_EQ(performanceStatus(0), PerformanceStatus::ok);
    EXPECT_EQ(performanceStatus(4), PerformanceStatus::otherTrack);
    // 5 is the first value past the last status, and 255 the highest a byte can hold.
    for (int byte : {5, 9, 255}) EXPECT_FALSE(performanceStatus(std::uint8_t(byte)));
    // These three follow directly on 127, the highest seven-bit value, and are fixed because they
    // travel in the frame.
    EXPECT_EQ(Frame::pitchBend, 128);
    EXPECT_EQ(Frame::channelPressure, 129);
    EXPECT_EQ(Frame::keyPressure, 130);
}

} // namespace
