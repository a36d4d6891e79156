#pragma once

#include "remotelink/client/RemoteClient.h"
#include "remotelink/messages/PairMessages.h"

#include <functional>
#include <memory>
#include <string>

namespace quorl::remotelink::client {

// The companion's end of pairing: a TLS connection keyed by the code or QR secret, one request
// with its proof, and the studio's reply. The secret itself never travels.
namespace RemotePairing {

struct Secret {
    enum class Kind { code, qr };
    Kind kind = Kind::code;
    std::string text;
    static Secret code(std::string digits) { return {Kind::code, std::move(digits)}; }
    static Secret qr(std::string secret) { return {Kind::qr, std::move(secret)}; }
};

// The pre-shared-key identity the secret's kind offers.
std::string identityOf(const Secret& secret);

struct Result {
    std::optional<PairReply> reply;
    std::optional<RemoteError> error;
};

// Ends exactly once on `queue` (the process's pairing queue without one), with the studio's reply,
// accepted or refused, or an error; the connection is cancelled before `done` runs.
void pair(const Endpoint& endpoint, const Secret& secret, const std::string& device, const std::string& name,
          const std::string& model, const std::string& system, std::function<void(Result)> done,
          std::shared_ptr<IQueue> queue = nullptr);

} // namespace RemotePairing

} // namespace quorl::remotelink::client
