/*
 * Hashes a byte string to 64 bits, with separate code for each range of lengths: up to 16, 17 to
 * 32, 33 to 64, and a loop in cityHash64 for the rest. Words read from the front and from the back
 * may overlap, so every byte counts without a padded tail. Nothing is kept between calls, and the
 * arithmetic relies on unsigned wraparound.
 */
#include "core/adapters/CityHash.h"

#include <bit>
#include <cstring>
#include <utility>

namespace quorl::adapters {

namespace {

using u64 = std::uint64_t;
using u32 = std::uint32_t;

constexpr u64 k0 = 0xc3a5c85c97cb3127ULL;
constexpr u64 k1 = 0xb492b66fbe98f273ULL;
constexpr u64 k2 = 0x9ae16a3b2f90404fULL;
constexpr u64 k3 = 0xc949d7c7509e6557ULL;

// Loads are little-endian whatever the host, so file names agree across machines.
inline __attribute__((always_inline)) u64 fetch64(const unsigned char* p) {
    if constexpr (std::endian::native == std::endian::little) {
        u64 v;
        // Copied because p can be at any address, while a direct u64 load needs alignment.
        std::memcpy(&v, p, sizeof v);
        return v;
    } else {
        u64 v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
        return v;
    }
}

u32 fetch32(const unsigned char* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

// Shift 0 returns early because v << 64 is undefined; shift must stay within 0 to 63.
inline __attribute__((always_inline)) u64 rotate(u64 v, int shift) { return shift == 0 ? v : ((v >> shift) | (v << (64 - shift))); }

u64 shiftMix(u64 v) { return v ^ (v >> 47); }

// Not symmetric: high enters a second time on its own, so swapping the arguments changes the
// result.
u64 hash128to64(u64 low, u64 high) {
    constexpr u64 kMul = 0x9ddfea08eb382d69ULL;
    u64 a = (low ^ high) * kMul;
    a ^= (a >> 47);
    u64 b = (high ^ a) * kMul;
    b ^= (b >> 47);
    b *= kMul;
    return b;
}

u64 hashLen16(u64 u, u64 v) { return hash128to64(u, v); }

u64 hashLen0to16(const unsigned char* s, std::size_t len) {
    if (len > 8) {
        const u64 a = fetch64(s);
        const u64 b = fetch64(s + len - 8);
        // len is 9 to 16 here, so the rotation is never by 0.
        return hashLen16(a, rotate(b + len, static_cast<int>(len))) ^ b;
    }
    // Two 4-byte reads cover 4 to 8 bytes: for length 5 they take bytes 0 to 3 and 1 to 4.
    if (len >= 4) {
        const u64 a = fetch32(s);
        return hashLen16(len + (a << 3), fetch32(s + len - 4));
    }
    if (len > 0) {
        const unsigned char a = s[0];
        // Three picks cover every byte: length 1 takes byte 0 three times, length 2 takes 0, 1, 1
        // and length 3 takes 0, 1, 2.
        const unsigned char b = s[len >> 1];
        const unsigned char c = s[len - 1];
        const u32 y = static_cast<u32>(a) + (static_cast<u32>(b) << 8);
        const u32 z = static_cast<u32>(len) + (static_cast<u32>(c) << 2);
        return shiftMix(y * k2 ^ z * k3) * k2;
    }
    // Empty input reads nothing, so s may be null here.
    return k2;
}

// Needs at least 16 bytes, or s + len - 16 would start before the input. For length 17 the four
// reads start at bytes 0, 8, 9 and 1.
u64 hashLen17to32(const unsigned char* s, std::size_t len) {
    const u64 a = fetch64(s) * k1;
    const u64 b = fetch64(s + 8);
    const u64 c = fetch64(s + len - 8) * k2;
    const u64 d = fetch64(s + len - 16) * k0;
    return hashLen16(rotate(a - b, 43) + rotate(c, 30) + d, a + rotate(b ^ k3, 20) - c + len);
}

// Inlined: the long-input loop calls it twice for every 64 bytes, and a call each time costs
// fingerprints of decoded audio a good part of their time.
inline __attribute__((always_inline)) std::pair<u64, u64> weakHashLen32WithSeeds(u64 w, u64 x, u64 y, u64 z, u64 a,
                                                                                 u64 b) {
    a += w;
    b = rotate(b + a + z, 21);
    const u64 c = a;
    a += x;
    a += y;
    b += rotate(a, 44);
    return {a + z, b + c};
}

inline __attribute__((always_inline)) std::pair<u64, u64> weakHashLen32WithSeeds(const unsigned char* s, u64 a,
                                                                                 u64 b) {
    return weakHashLen32WithSeeds(fetch64(s), fetch64(s + 8), fetch64(s + 16), fetch64(s + 24), a, b);
}

u64 hashLen33to64(const unsigned char* s, std::size_t len) {
    u64 z = fetch64(s + 24);
    u64 a = fetch64(s) + (len + fetch64(s + len - 16)) * k0;
    u64 b = rotate(a + z, 52);
    u64 c = rotate(a, 37);
    a += fetch64(s + 8);
    c += rotate(a, 7);
    a += fetch64(s + 16);
    const u64 vf = a + z;
    const u64 vs = b + rotate(a, 31) + c;
    // The second round takes the last 32 bytes, which for length 33 start at byte 1 and overlap
    // the first round.
    a = fetch64(s + 16) + fetch64(s + len - 32);
    z = fetch64(s + len - 8);
    b = rotate(a + z, 52);
    c = rotate(a, 37);
    a += fetch64(s + len - 24);
    c += rotate(a, 7);
    a += fetch64(s + len - 16);
    const u64 wf = a + z;
    const u64 ws = b + rotate(a, 31) + c;
    const u64 r = shiftMix((vf + ws) * k2 + (wf + vs) * k0);
    return shiftMix(r * k0 + vs) * k2;
}

} // namespace

std::uint64_t cityHash64(std::string_view bytes) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t len = bytes.size();
    if (len <= 32) return len <= 16 ? hashLen0to16(s, len) : hashLen17to32(s, len);
    if (len <= 64) return hashLen33to64(s, len);

    // Longer inputs: the end is hashed first, then 64-byte chunks from the front with
    // 56 bytes of state.
    u64 x = fetch64(s);
    u64 y = fetch64(s + len - 16) ^ k1;
    u64 z = fetch64(s + len - 56) ^ k0;
    std::pair<u64, u64> v = weakHashLen32WithSeeds(s + len - 64, len, y);
    std::pair<u64, u64> w = weakHashLen32WithSeeds(s + len - 32, len * k1, k0);
    z += shiftMix(v.second) * k1;
    x = rotate(z + x, 39) * k1;
    y = rotate(y, 33) * k1;

    // Leaves out the last 1 to 64 bytes, which the reads from the end have covered: 65 and 128
    // both give 64 (one round), 129 gives 128 (two). It is never 0 here, as the do loop needs.
    len = (len - 1) & ~static_cast<std::size_t>(63);
    do {
        x = rotate(x + y + v.first + fetch64(s + 16), 37) * k1;
        y = rotate(y + v.second + fetch64(s + 48), 42) * k1;
        x ^= w.second;
        y ^= v.first;
        z = rotate(z ^ w.first, 33);
        // v is renewed before w because it takes the old w.first.
        v = weakHashLen32WithSeeds(s, v.second * k1, x + w.first);
        w = weakHashLen32WithSeeds(s + 32, z + w.second, y);
        std::swap(z, x);
        s += 64;
        len -= 64;
    } while (len != 0);
    return hashLen16(hashLen16(v.first, w.first) + shiftMix(y) * k1 + z, hashLen16(v.second, w.second) + x);
}

} // namespace quorl::adapters
