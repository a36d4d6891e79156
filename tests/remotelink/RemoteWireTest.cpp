/*
 * Checks the pairing cryptography, the six-digit codes, the pairing link and the strict Base64
 * form. Keys and proofs are compared with fixed values and with an independent calculation in
 * Python, because both sides of a link must derive identical bytes. The parsers are tested with
 * tables that pair a text with its expected result, mostly near misses that must be refused.
 */
#include "remotelink/wire/Base64.h"
#include "remotelink/wire/RemoteWire.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>

namespace quorl::remotelink {
namespace {

std::string hex(const Bytes& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The bytes 0 to 31 serve as a fixed session secret; the Python script builds the same ones with
// `bytes(range(32))`.
Bytes counting32() {
    Bytes out(32);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i);
    return out;
}

// The script is put between single quotes for the shell, so it must not contain one itself. The
// result is empty if the pipe cannot be opened or nothing is printed.
std::string runPython(const std::string& script) {
    const std::string command = "python3 -c '" + script + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

TEST(RemoteWire, PairingKeyAndProofMatchGoldenVectors) {
    const Bytes key = RemoteWire::pairingKey("004217");
    // Fixed values catch a change that alters encoding and checking alike, which a round trip
    // would not notice.
    EXPECT_EQ(hex(key), "d7ed07a18323eb3c1fa3b2c16e3afc30a8f0a53babfdf9590dce0bc48978f45b");
    EXPECT_EQ(base64::encode(RemoteWire::proof(key, counting32())), "gn5WOpDXMszZDcD2OHIHOJ33ubJHd2sSDu1zb7gujG0=");
    // One digit apart gives an unrelated key.
    EXPECT_NE(RemoteWire::pairingKey("004218"), key);
}

// HKDF (RFC 5869) and HMAC written out with Python's standard library, in a child process, so a
// mistake shared by our code and the golden table above would still show.
TEST(RemoteWire, PairingKeyAndProofAgreeWithPython) {
    // One expansion step is enough, since 32 bytes are exactly one SHA-256 output; the info is
    // empty, so the message is just the counter byte 1. The doubled backslash lets Python, not
    // C++, read the escape.
    const std::string script =
        "import hmac,hashlib,base64\n"
        "salt=b\"quorl-remote-pair-v1\"\n"
        "prk=hmac.new(salt,b\"QR-secret_0123456789abcd\",hashlib.sha256).digest()\n"
        "okm=hmac.new(prk,b\"\\x01\",hashlib.sha256).digest()\n"
        "p=hmac.new(okm,bytes(range(32)),hashlib.sha256).digest()\n"
        "print(okm.hex()+\" \"+base64.b64encode(p).decode())\n";
    const std::string output = runPython(script);
    // An empty output is taken to mean that Python is absent, so the test is skipped, not failed.
    if (output.empty()) GTEST_SKIP() << "python3 is not available";
    const Bytes key = RemoteWire::pairingKey("QR-secret_0123456789abcd");
    EXPECT_EQ(output, hex(key) + " " + base64::encode(RemoteWire::proof(key, counting32())));
}

TEST(RemoteWire, VerifyAcceptsOnlyTheProofOfThisSecretUnderThisKey) {
    const Bytes key = RemoteWire::newKey();
    const Bytes otherKey = RemoteWire::newKey();
    ASSERT_EQ(key.size(), 32u);
    EXPECT_NE(key, otherKey);
    const Bytes secret = counting32();
    Bytes otherSecret = secret;
    // Changes one bit of the last byte, so a proof that left out the end of the secret would be
    // noticed.
    otherSecret[31] ^= 1;
    const Bytes good = RemoteWire::proof(key, secret);
    EXPECT_TRUE(RemoteWire::verify(good, key, secret));
    EXPECT_FALSE(RemoteWire::verify(good, otherKey, secret));
    EXPECT_FALSE(RemoteWire::verify(good, key, otherSecret));
    Bytes flipped = good;
    flipped[0] ^= 0x80;
    EXPECT_FALSE(RemoteWire::verify(flipped, key, secret));
    // A proof that is one byte short, or empty, must fail; comparing just the bytes present would
    // accept both.
    EXPECT_FALSE(RemoteWire::verify(Bytes(good.begin(), good.end() - 1), key, secret));
    EXPECT_FALSE(RemoteWire::verify({}, key, secret));
}

// `draws` are the random numbers handed out in turn, and `used` is how many of them the code may
// take.
struct CodeCase {
    std::vector<std::uint32_t> draws;
    std::string code;
    std::size_t used;
};
class NewCode : public ::testing::TestWithParam<CodeCase> {};

TEST_P(NewCode, RejectsTheBiasedTopOfTheRangeAndPadsToSixDigits) {
    const auto& [draws, code, used] = GetParam();
    std::size_t taken = 0;
    // `at` throws if more numbers are drawn than the case lists, so an endless retry fails the
    // test instead of hanging it.
    EXPECT_EQ(RemoteWire::newCode([&] { return draws.at(taken++); }), code);
    EXPECT_EQ(taken, used);
}
// A 32-bit draw has 4294967296 values, and the largest multiple of a million within that is
// 4294000000. Draws from there up are thrown away, because they would make the codes up to 967295
// slightly more likely. So 4293999999 gives 999999, while 4294000000 is skipped and 42 becomes
// "000042".
INSTANTIATE_TEST_SUITE_P(Draws, NewCode,
                         ::testing::Values(CodeCase{{4293999999u}, "999999", 1},
                                           CodeCase{{4294000000u, 42u}, "000042", 2},
                                           CodeCase{{4294967295u, 4294000001u, 1000123u}, "000123", 3},
                                           CodeCase{{0u}, "000000", 1}));

TEST(RemoteWire, SecureCodesAreSixDigits) {
    for (int i = 0; i < 50; ++i) {
        const std::string code = RemoteWire::newCode();
        // The length check catches lost leading zeros, which about one code in ten has.
        ASSERT_EQ(code.size(), 6u);
        EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
    }
}

TEST(RemoteWire, ParametersKeepEveryKeyInOrder) {
    // The list mixes a device key with both kinds of pairing key; each must keep its own identity
    // and place.
    const auto params = RemoteWire::parameters(
        {{RemoteWire::newKey(), "device-1"},
         {RemoteWire::pairingKey("123456"), std::string(RemoteWire::pairingCodeIdentity)},
         {RemoteWire::pairingKey("secret"), std::string(RemoteWire::pairingQRIdentity)}},
        true);
    ASSERT_EQ(params.keys->size(), 3u);
    EXPECT_EQ((*params.keys)[0].identity, "device-1");
    EXPECT_EQ((*params.keys)[2].identity, "quorl-pair-qr");
    EXPECT_TRUE(params.peerToPeer);
}

TEST(RemoteWire, PairingURLRoundTripsAwkwardNames) {
    const std::string url = RemoteWire::pairingURL("mac-ID_1", "Studio #1 & B", "abc-_XYZ012345678901234");
    // A bare "#" would start the fragment and a bare "&" the next parameter, cutting the name
    // short, so both are percent-encoded, as is the space.
    EXPECT_EQ(url, "quorl-remote://pair?mac=mac-ID_1&name=Studio%20%231%20%26%20B&secret=abc-_XYZ012345678901234");
    const auto parsed = RemoteWire::parsePairingURL(url);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (PairingLink{"mac-ID_1", "Studio #1 & B", "abc-_XYZ012345678901234"}));
    // Separators inside the id, a non-ASCII letter and a literal percent sign must come back
    // unchanged; an unescaped percent would be read as the start of an escape.
    const auto unicode = RemoteWire::parsePairingURL(RemoteWire::pairingURL("m=&?", "Café 100%", "s"));
    ASSERT_TRUE(unicode);
    EXPECT_EQ(*unicode, (PairingLink{"m=&?", "Café 100%", "s"}));
}

// An empty `expected` means that the link must be refused.
struct URLCase {
    std::string text;
    std::optional<PairingLink> expected;
};
class ParsePairingURL : public ::testing::TestWithParam<URLCase> {};

TEST_P(ParsePairingURL, AcceptsOnlyCompleteLinks) {
    EXPECT_EQ(RemoteWire::parsePairingURL(GetParam().text), GetParam().expected) << GetParam().text;
}
// The id and the secret must be present and not empty. A missing name becomes "Mac", but an empty
// one stays empty. The first of two equal parameters counts, while their order and a fragment do
// not matter. Another scheme or host, missing slashes, a broken escape such as "%2" and a bare
// space are refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParsePairingURL,
    ::testing::Values(URLCase{"quorl-remote://pair?mac=M&secret=S", PairingLink{"M", "Mac", "S"}},
                      URLCase{"quorl-remote://pair?mac=M&name=&secret=S", PairingLink{"M", "", "S"}},
                      URLCase{"quorl-remote://pair?mac=M&name&secret=S", PairingLink{"M", "", "S"}},
                      URLCase{"quorl-remote://pair?mac=A&mac=B&secret=S", PairingLink{"A", "Mac", "S"}},
                      URLCase{"quorl-remote://pair?secret=S&name=N&mac=M#x", PairingLink{"M", "N", "S"}},
                      URLCase{"other://pair?mac=M&secret=S", std::nullopt},
                      URLCase{"quorl-remote://join?mac=M&secret=S", std::nullopt},
                      URLCase{"quorl-remote:pair?mac=M&secret=S", std::nullopt},
                      URLCase{"quorl-remote://pair?mac=&secret=S", std::nullopt},
                      URLCase{"quorl-remote://pair?mac=M", std::nullopt},
                      URLCase{"quorl-remote://pair?mac=M&secret=", std::nullopt},
                      URLCase{"quorl-remote://pair?mac=M%2&secret=S", std::nullopt},
                      URLCase{"quorl-remote://pair?mac=M M&secret=S", std::nullopt},
                      URLCase{"", std::nullopt}));

struct Base64Case {
    std::string text;
    bool accepted;
};
class StrictBase64 : public ::testing::TestWithParam<Base64Case> {};

TEST_P(StrictBase64, DecodesOnlyTheCanonicalForm) {
    EXPECT_EQ(base64::decode(GetParam().text).has_value(), GetParam().accepted) << '"' << GetParam().text << '"';
}
// A 32-byte proof in Base64: 44 characters, the last of them padding. The cases below damage it by
// adding, inserting or removing characters.
const std::string kProof44 = "gn5WOpDXMszZDcD2OHIHOJ33ubJHd2sSDu1zb7gujG0=";
// One byte sequence must have one accepted spelling. "QQ==" and "QR==" would both give the byte
// 0x41, but R leaves a set bit among the four that are discarded, so it is refused. Whitespace,
// missing or misplaced padding and the URL alphabet's "-" and "_" are refused as well, while the
// empty text is valid.
INSTANTIATE_TEST_SUITE_P(Texts, StrictBase64,
                         ::testing::Values(Base64Case{kProof44, true}, Base64Case{"", true},
                                           Base64Case{"QQ==", true}, Base64Case{"QUI=", true},
                                           Base64Case{kProof44 + " ", false}, Base64Case{" " + kProof44, false},
                                           Base64Case{kProof44.substr(0, 20) + "\n" + kProof44.substr(20), false},
                                           Base64Case{kProof44.substr(0, 43), false},
                                           Base64Case{kProof44 + "A", false},
                                           Base64Case{"QQ", false}, Base64Case{"QQ=A", false},
                                           Base64Case{"Q===", false}, Base64Case{"====", false},
                                           Base64Case{"QR==", false}, // stray low bits
                                           Base64Case{"QU-=", false}, Base64Case{"QU_=", false}));

TEST(StrictBase64, ProofRoundTripsToExactly32Bytes) {
    const Bytes proof = RemoteWire::proof(RemoteWire::newKey(), counting32());
    const std::string text = base64::encode(proof);
    // 32 bytes fill ten groups of three and part of an eleventh, and eleven groups of four
    // characters make 44.
    EXPECT_EQ(text.size(), 44u);
    EXPECT_EQ(base64::decode(text), proof);
    // Lengths 0 to 6 cover the empty input and each amount of padding: none for 3, two signs for
    // 4, one for 5.
    for (std::size_t n = 0; n < 7; ++n) {
        const Bytes part(proof.begin(), proof.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(base64::decode(base64::encode(part)), part);
    }
}

} // namespace
} // namespace quorl::remotelink
