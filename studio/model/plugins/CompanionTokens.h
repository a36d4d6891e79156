#pragma once

#include <array>
#include <map>
#include <string>

namespace quorl::studio {

// Proof that a companion plug-in in the plug-in host is the device it names: a token per
// device, an HMAC of its id under a key made fresh in every launch and never stored or
// shown. The token reaches the host only through its environment. Main thread.
class Companions {
public:
    using Key = std::array<unsigned char, 32>;

    // 64 lower-case hexadecimal digits.
    static std::string token(const std::string& deviceID);
    // Whether `token` is the device's token of this launch; constant time over its bytes.
    static bool verify(const std::string& token, const std::string& deviceID);
    // QUORL_API_SOCKET, QUORL_DEVICE_ID and QUORL_API_TOKEN for the host process.
    static std::map<std::string, std::string> environment(const std::string& deviceID);

    // The token the same id has under another key (another launch's, in tests).
    static std::string token(const Key& key, const std::string& deviceID);
};

} // namespace quorl::studio
