#include "core/adapters/CityHash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

using quorl::adapters::cityHash64;

namespace {

std::string counting(std::size_t n, unsigned step = 1, unsigned offset = 0) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * step + offset) & 0xff);
    return s;
}

struct HashCase {
    std::string name;
    std::string input;
    std::uint64_t hash;
    friend void PrintTo(const HashCase& c, std::ostream* os) { *os << c.name; }
};

} // namespace

class CityHash64 : public ::testing::TestWithParam<HashCase> {};

// The empty input gives the published constant k2. The other values come from a
// separate transcription of the version 1.0 algorithm, one input for each length
// class (0, 1-3, 4-8, 9-16, 17-32, 33-64 and the 64-byte chunk loop, one chunk and
// several), so a slip in any branch shows.
TEST_P(CityHash64, MatchesVersionOne) {
    EXPECT_EQ(cityHash64(GetParam().input), GetParam().hash);
}

INSTANTIATE_TEST_SUITE_P(
    KnownValues, CityHash64,
    ::testing::Values(HashCase{"Empty", "", 0x9ae16a3b2f90404fULL},
                      HashCase{"OneByte", "a", 0x2420662cd003acfaULL},
                      HashCase{"ThreeBytes", "abc", 0x3a912f483a4ece31ULL},
                      HashCase{"FourBytes", "abcd", 0xf75a3b8a1499428dULL},
                      HashCase{"EightBytes", "12345678", 0x639bf6ef3ee1ee2fULL},
                      HashCase{"NineBytes", "123456789", 0xabf315f952d60ef5ULL},
                      HashCase{"SixteenBytes", "hello, world!!!!", 0xdcdfff2d553715f7ULL},
                      HashCase{"SeventeenBytes", "0123456789abcdefg", 0x0affc467e579303aULL},
                      HashCase{"FortyThreeBytes", "The quick brown fox jumps over the lazy dog", 0xe7ba87d247c31277ULL},
                      HashCase{"SixtyFourBytes", counting(64), 0xf7a2aca4d0a3fde1ULL},
                      HashCase{"SixtyFiveBytes", counting(65), 0x510f4ef776c6476dULL},
                      HashCase{"TwoHundredBytes", counting(200), 0xe49ce9a6d9f41656ULL},
                      HashCase{"ThousandBytes", counting(1000, 7, 3), 0xdd628b110bd69128ULL}),
    [](const auto& info) { return info.param.name; });
