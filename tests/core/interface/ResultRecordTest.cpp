/*
 * Checks how a result record is filled and how a guarded call turns exceptions into a status. The
 * fill tests start from a record full of junk bytes, so a field left unwritten shows up, and they
 * look at the text, its NUL and the bytes behind it. The guard tests run small lambdas through
 * protect, which reports a thrown exception as status 8 and hands a normal status back unchanged.
 * Both functions also accept a null record and then only return the status.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "core/interface/ResultRecord.h"

namespace {

using quorl::interface::fillResult;
using quorl::interface::protect;

// Every byte is 0xAB, so neither a zero nor a terminator can be there by luck: what a test later
// reads as 0 was written by the call.
quorl_result soiled() {
    quorl_result result;
    std::memset(&result, 0xAB, sizeof result);
    return result;
}

// Pass the text length as from: the check then includes the NUL itself, the unused message bytes
// and the reserved bytes.
bool tailIsZero(const quorl_result& result, std::size_t from) {
    for (std::size_t i = from; i < sizeof result.message; ++i)
        if (result.message[i] != 0) return false;
    for (unsigned char byte : result.reserved)
        if (byte != 0) return false;
    return true;
}

struct MessageCase {
    std::size_t length;  // bytes of the message given
    std::size_t kept;    // bytes the record holds before its NUL
};

class ResultMessage : public ::testing::TestWithParam<MessageCase> {};

// Kept is the smaller of length and 255. For 256 bytes, indexes 0 to 254 hold text and index 255
// the NUL, which is where the tail check starts.
TEST_P(ResultMessage, IsCutAt255BytesTerminatedAndTheRestCleared) {
    const auto [length, kept] = GetParam();
    const std::string message(length, 'm');
    quorl_result result = soiled();
    EXPECT_EQ(fillResult(&result, 3, 41, message, true), 3u);
    EXPECT_EQ(result.size, 280u);
    EXPECT_EQ(result.status, 3u);
    EXPECT_EQ(result.revision, 41u);
    EXPECT_EQ(result.replayed, 1);
    EXPECT_EQ(std::strlen(result.message), kept);
    EXPECT_EQ(std::string(result.message), message.substr(0, kept));
    EXPECT_TRUE(tailIsZero(result, kept));
}

INSTANTIATE_TEST_SUITE_P(Lengths, ResultMessage,
                         ::testing::Values(MessageCase{0, 0}, MessageCase{17, 17}, MessageCase{255, 255},
                                           MessageCase{256, 255}, MessageCase{300, 255}),
                         [](const ::testing::TestParamInfo<MessageCase>& info) {
                             return "Bytes" + std::to_string(info.param.length);
                         });

TEST(ResultRecord, LongTextIsCutInsideAMultiByteCharacter) {
    // 254 ASCII bytes, then a two-byte character: only its first byte fits.
    const std::string message = std::string(254, 'a') + "\xC3\xA9";
    quorl_result result = soiled();
    fillResult(&result, 0, 0, message);
    // The cut counts bytes, not characters: index 254 keeps 0xC3 and 0xA9 is dropped, so a cut
    // text can end in an incomplete UTF-8 sequence.
    EXPECT_EQ(std::strlen(result.message), 255u);
    EXPECT_EQ(static_cast<unsigned char>(result.message[254]), 0xC3);
}

TEST(ResultRecord, NullRecordOnlyReturnsTheStatus) {
    EXPECT_EQ(fillResult(nullptr, 6, 9, "History entry does not exist"), 6u);
}

TEST(ResultGuard, StandardExceptionBecomesStatus8WithItsTextAndRevision0) {
    quorl_result result = soiled();
    const quorl_status status = protect(&result, [&]() -> quorl_status {
        // A success with revision 12 is already in the record when the throw comes; the guard must
        // replace all of it, not just the status.
        fillResult(&result, 0, 12, "half done");
        throw std::runtime_error("Disk went away");
    });
    EXPECT_EQ(status, 8u);
    EXPECT_EQ(result.status, 8u);
    EXPECT_EQ(result.revision, 0u);
    EXPECT_STREQ(result.message, "Disk went away");
}

TEST(ResultGuard, AnythingElseBecomesUnknownInternalError) {
    quorl_result result = soiled();
    // An int carries no what() text, so the fixed message stands in for it.
    EXPECT_EQ(protect(&result, []() -> quorl_status { throw 42; }), 8u);
    EXPECT_STREQ(result.message, "Unknown internal error");
    EXPECT_EQ(result.size, 280u);
}

TEST(ResultGuard, Returns8WithoutARecordAndPassesAStatusThrough) {
    EXPECT_EQ(protect(nullptr, []() -> quorl_status { throw std::bad_alloc(); }), 8u);
    EXPECT_EQ(protect(nullptr, []() -> quorl_status { return 6; }), 6u);
}

} // namespace
