// Any bytes as what a plug-in host program sends the studio: a frame stream read as the proxy's
// reader reads it, and each payload read as the loaded plug-in's description and as a preset
// list. Another process's bytes may be anything; reading them never crashes.

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/platform/plugins/remote/RemoteDescription.h"
#include "core/platform/plugins/remote/RemoteProtocol.h"

namespace remote = quorl::platform::remote;

namespace {

void readPayload(std::span<const std::uint8_t> payload) {
    remote::Description description;
    (void)remote::readDescription(payload, description);
    remote::Reader reader(payload);
    std::vector<quorl::platform::ControllablePlugin::Preset> presets;
    (void)remote::readPresets(reader, presets);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    readPayload({data, size});
    // The same bytes as a stream of frames, through a socket as they arrive from a host.
    int pair[2];
    if (size > 60000 || socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
    if (write(pair[1], data, size) == static_cast<ssize_t>(size)) {
        shutdown(pair[1], SHUT_WR);
        remote::Message message{};
        std::uint32_t requestId = 0;
        std::vector<std::uint8_t> payload;
        while (remote::receiveFrame(pair[0], message, requestId, payload)) readPayload(payload);
    }
    close(pair[0]);
    close(pair[1]);
    return 0;
}
