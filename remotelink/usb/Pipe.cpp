#include "remotelink/usb/Pipe.h"

#include "remotelink/client/RemoteClient.h"

#include <vector>

namespace quorl::remotelink {

void Pipe::join(const std::shared_ptr<SocketStream>& a, const std::shared_ptr<SocketStream>& b,
                std::function<void()> ended, std::size_t aToB, std::size_t bToA) {
    auto once = std::make_shared<client::Once>();
    // Weak: the streams hold these actions in their handlers, and closing clears the handlers.
    std::function<void()> end = [once, wa = std::weak_ptr(a), wb = std::weak_ptr(b), ended = std::move(ended)] {
        if (!once->pass()) return;
        if (const auto sa = wa.lock()) sa->close();
        if (const auto sb = wb.lock()) sb->close();
        if (ended) ended();
    };
    pump(a, b, end, aToB);
    pump(b, a, end, bToA);
}

void Pipe::pump(const std::shared_ptr<SocketStream>& from, const std::shared_ptr<SocketStream>& to,
                std::function<void()> end, std::size_t size) {
    auto buffer = std::make_shared<std::vector<std::uint8_t>>(size);
    from->watch([weakFrom = std::weak_ptr(from), weakTo = std::weak_ptr(to), end = std::move(end), buffer] {
        const auto source = weakFrom.lock();
        const auto target = weakTo.lock();
        if (!source || !target) {
            end();
            return;
        }
        while (true) {
            const auto got = source->read(buffer->data(), buffer->size());
            if (got.kind == SocketStream::Read::wouldBlock) return;
            if (got.kind == SocketStream::Read::ended || !target->writeAll(buffer->data(), got.size)) {
                end();
                return;
            }
        }
    });
}

} // namespace quorl::remotelink
