/*
 * Checks the JSON lines that carry a pairing request and its reply, in both directions. Encoded
 * lines are parsed again with nlohmann to inspect their shape, then decoded and compared with the
 * original record. Lists of malformed lines show where decoding must give nothing instead of a
 * half-filled record.
 */
#include "remotelink/messages/PairMessages.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace quorl::remotelink;
using nlohmann::json;

namespace {

// The values are positional, so they follow the member order of `PairRequest`. The proof holds
// both a slash and a plus, which must survive encoding.
PairRequest sampleRequest() {
    return {"dev-1", "Ana's iPad", "iPad13,1", "17.2", "ab/cd+ef==", 1};
}

TEST(PairMessages, RequestRoundTripsWithAllSixMembersAndKeepsSlashesAndPluses) {
    const auto line = PairMessages::requestLine(sampleRequest());
    ASSERT_TRUE(line);
    const json parsed = json::parse(*line);
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed["pair"].size(), 6u);
    EXPECT_TRUE(parsed["pair"]["protocolVersion"].is_number_integer());
    const auto decoded = PairMessages::decodeRequestLine(*line);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, sampleRequest());
    EXPECT_EQ(decoded->proof, "ab/cd+ef==");
}

TEST(PairMessages, RequestsThatDoNotDecode) {
    // Each object below departs from a valid request in one respect, so a line that decodes points
    // to the check that is lacking.
    const char* lines[] = {
        // "protocol" is not "protocolVersion".
        R"({"pair":{"device":"d","name":"n","model":"m","system":"s","proof":"p","protocol":1}})",
        // A version that is not an integer.
        R"({"pair":{"device":"d","name":"n","model":"m","system":"s","proof":"p","protocolVersion":1.5}})",
        R"({"pair":{"device":"d","name":"n","model":"m","system":"s","proof":"p","protocolVersion":"1"}})",
        // A text member of the wrong type.
        R"({"pair":{"device":5,"name":"n","model":"m","system":"s","proof":"p","protocolVersion":1}})",
        // Another member that is not a record fails the line as a whole.
        R"({"pair":{"device":"d","name":"n","model":"m","system":"s","proof":"p","protocolVersion":1},"x":1})",
        R"({"other":{"device":"d","name":"n","model":"m","system":"s","proof":"p","protocolVersion":1}})",
        "[1]",
        "not json",
    };
    // Streaming the line into the failure message tells which entry decoded.
    for (const char* line : lines) EXPECT_FALSE(PairMessages::decodeRequestLine(line)) << line;
    // Unknown members inside the record are ignored.
    EXPECT_TRUE(PairMessages::decodeRequestLine(
        R"({"pair":{"device":"d","name":"n","model":"m","system":"s","proof":"p","protocolVersion":2,"extra":[]}})"));
}

TEST(PairMessages, RefusedReplyLeavesOutItsAbsentMembers) {
    // `accepted` is left at its default, which the expected JSON shows to be false.
    PairReply refused;
    refused.reason = "The computer declined";
    const auto line = PairMessages::replyLine(refused);
    ASSERT_TRUE(line);
    // Comparing parsed values ignores member order but not extra members, so an absent optional
    // written as null would fail here.
    EXPECT_EQ(json::parse(*line), json::parse(R"({"paired":{"accepted":false,"reason":"The computer declined"}})"));
    EXPECT_EQ(PairMessages::decodeReplyLine(*line), refused);

    PairReply accepted{true, std::nullopt, "mac-1", "Studio", "a2V5/+==", "project"};
    EXPECT_EQ(PairMessages::decodeReplyLine(*PairMessages::replyLine(accepted)), accepted);
}

TEST(PairMessages, ReplyNullsDecodeAsAbsentAndWrongTypesFail) {
    // An explicit null gives the same record as leaving the member out, so a peer may write its
    // optional members either way.
    const auto nulls = PairMessages::decodeReplyLine(
        R"({"paired":{"accepted":true,"reason":null,"mac":"m","macName":null,"key":null,"access":null}})");
    ASSERT_TRUE(nulls);
    EXPECT_EQ(*nulls, (PairReply{true, std::nullopt, "m", std::nullopt, std::nullopt, std::nullopt}));

    // In order: a flag given as text, the required flag missing, a number for a text member, and
    // the request's outer key instead of the reply's.
    const char* bad[] = {
        R"({"paired":{"accepted":"true"}})",
        R"({"paired":{"reason":"no"}})",
        R"({"paired":{"accepted":false,"mac":7}})",
        R"({"pair":{"accepted":false}})",
    };
    for (const char* line : bad) EXPECT_FALSE(PairMessages::decodeReplyLine(line)) << line;
}

TEST(PairMessages, TextThatIsNotUtf8IsNotEncoded) {
    PairRequest request = sampleRequest();
    // The byte 0xFF cannot occur in UTF-8. The encoder reports this with an empty result, not an
    // exception.
    request.name = "\xff\xfe";
    EXPECT_FALSE(PairMessages::requestLine(request));
}

} // namespace
