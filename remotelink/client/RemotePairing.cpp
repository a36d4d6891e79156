#include "remotelink/client/RemotePairing.h"

#include "remotelink/channel/LineChannel.h"
#include "remotelink/transport/SerialQueue.h"
#include "remotelink/transport/TlsConnection.h"
#include "remotelink/wire/Base64.h"
#include "remotelink/wire/RemoteWire.h"

#include <string_view>

namespace quorl::remotelink::client::RemotePairing {

namespace remote_pairing_detail {

// One queue for every pairing of the process, kept until exit: a client released while one of its
// callbacks runs then never takes the queue's thread down from inside that thread.
std::shared_ptr<IQueue> defaultQueue() {
    static const std::shared_ptr<IQueue> queue = std::make_shared<SerialQueue>();
    return queue;
}

// The texts travel to the phone, so they name the computer as this platform's own texts do.
std::string endText(const std::optional<std::string>& reason) {
    if (!reason) return "The computer closed the connection";
    if (*reason == "The keys didn't match") return "That code didn't match. Check the code on the computer and try again.";
    return *reason;
}

struct Attempt {
    std::shared_ptr<LineChannel> channel;
    Once once;
    std::function<void(Result)> done;

    void end(Result result) {
        // Letting go of the channel breaks the loop between it and its handlers; the channel
        // calling this handler holds itself meanwhile.
        const auto ending = std::move(channel);
        // Cancelled first, so nothing more arrives once the caller has the result.
        ending->close();
        auto finished = std::move(done);
        done = nullptr;
        if (finished) finished(std::move(result));
    }
};

} // namespace remote_pairing_detail

std::string identityOf(const Secret& secret) {
    return std::string(secret.kind == Secret::Kind::qr ? RemoteWire::pairingQRIdentity
                                                       : RemoteWire::pairingCodeIdentity);
}

void pair(const Endpoint& endpoint, const Secret& secret, const std::string& device, const std::string& name,
          const std::string& model, const std::string& system, std::function<void(Result)> done,
          std::shared_ptr<IQueue> queue) {
    using remote_pairing_detail::Attempt;
    if (!queue) queue = remote_pairing_detail::defaultQueue();
    const Bytes key = RemoteWire::pairingKey(secret.text);
    auto parameters = RemoteWire::parameters({{key, identityOf(secret)}}, true);
    auto attempt = std::make_shared<Attempt>();
    attempt->done = std::move(done);
    attempt->channel = LineChannel::make(TlsConnection::connect(endpoint.host, endpoint.port, std::move(parameters)), queue);
    PairRequest request{device, name, model, system, {}, RemoteWire::protocolVersion};
    attempt->channel->start(
        [attempt, key, request]() mutable {
            if (!attempt->channel) return;
            const auto session = attempt->channel->connection()->sessionSecret();
            if (!session) {
                if (attempt->once.pass()) attempt->end({std::nullopt, RemoteError{"link", "No session secret"}});
                return;
            }
            request.proof = base64::encode(RemoteWire::proof(key, *session));
            if (const auto line = PairMessages::requestLine(request)) attempt->channel->send(std::string_view(*line));
        },
        [attempt](Bytes line) {
            if (!attempt->channel) return;
            const auto reply = PairMessages::decodeReplyLine(std::string_view(reinterpret_cast<const char*>(line.data()), line.size()));
            if (!reply || !attempt->once.pass()) return;
            attempt->end({*reply, std::nullopt});
        },
        [attempt](std::optional<std::string> reason) {
            if (!attempt->channel || !attempt->once.pass()) return;
            attempt->end({std::nullopt, RemoteError{"link", remote_pairing_detail::endText(reason)}});
        });
}

} // namespace quorl::remotelink::client::RemotePairing
