#pragma once

#include <string>

namespace quorl::remotelink {

// Why a connection or one of its operations failed. The domain keeps errno values, TLS reason
// codes (ERR_GET_REASON of OpenSSL's error) and name-resolution codes apart, since their numbers
// overlap.
struct RemoteError {
    enum class Domain { posix, tls, resolve };
    Domain domain = Domain::posix;
    int code = 0;

    static RemoteError posix(int code) { return {Domain::posix, code}; }
    static RemoteError tls(int reason) { return {Domain::tls, reason}; }
    static RemoteError resolve(int code) { return {Domain::resolve, code}; }
    bool operator==(const RemoteError&) const = default;
};

} // namespace quorl::remotelink
