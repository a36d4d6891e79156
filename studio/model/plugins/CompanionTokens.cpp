/*
 * Derives a token for a device from a key held in this process, and checks tokens against it. The
 * key is made on first use and shared by every later call that is not given one, so token, verify
 * and environment agree for as long as the process runs. Checking computes the token again from
 * the device id, so no list of issued tokens is kept.
 */
#include "studio/model/plugins/CompanionTokens.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <mutex>

#include "core/platform/ApiSocketPath.h"

namespace quorl::studio {

namespace companion_keys {

const Companions::Key& launchKey() {
    static Companions::Key key{};
    static std::once_flag made;
    std::call_once(made, [] {
        // Without random bytes there is no key to trust; a guessable one would let any local
        // process act as any plug-in.
        if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) std::abort();
    });
    return key;
}

} // namespace companion_keys

std::string Companions::token(const Key& key, const std::string& deviceID) {
    unsigned char code[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(deviceID.data()), deviceID.size(), code, &length);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte comes first, so 0x3A becomes "3a".
        out.push_back(digits[code[i] >> 4]);
        out.push_back(digits[code[i] & 0x0F]);
    }
    OPENSSL_cleanse(code, sizeof code);
    return out;
}

std::string Companions::token(const std::string& deviceID) { return token(companion_keys::launchKey(), deviceID); }

bool Companions::verify(const std::string& token, const std::string& deviceID) {
    std::string expected = Companions::token(deviceID);
    // The sizes are compared first because CRYPTO_memcmp reads expected.size() bytes from both
    // sides and would run past the end of a shorter token.
    const bool same = token.size() == expected.size() && CRYPTO_memcmp(token.data(), expected.data(), expected.size()) == 0;
    OPENSSL_cleanse(expected.data(), expected.size());
    return same;
}

std::map<std::string, std::string> Companions::environment(const std::string& deviceID) {
    return {{"QUORL_API_SOCKET", platform::apiSocketPath()},
            {"QUORL_DEVICE_ID", deviceID},
            {"QUORL_API_TOKEN", token(deviceID)}};
}

} // namespace quorl::studio
