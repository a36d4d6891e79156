#include "remotelink/usb/USBListener.h"

#include "remotelink/transport/SerialQueue.h"
#include "remotelink/wire/RemoteWire.h"

#include <unistd.h>

#include <algorithm>

namespace quorl::remotelink {

namespace usb_listener {

// The bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8Replacing(const Bytes& bytes, std::size_t size) {
    std::string out;
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t lead = bytes[at];
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
        bool valid = length > 0 && at + length <= size;
        for (std::size_t i = 1; valid && i < length; ++i) valid = (bytes[at + i] & 0xc0) == 0x80;
        if (valid && length > 1) {
            std::uint32_t code = lead & (0x7f >> length);
            for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (bytes[at + i] & 0x3f);
            const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            valid = code >= least[length] && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
        }
        if (valid) {
            out.append(reinterpret_cast<const char*>(bytes.data() + at), length);
            at += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++at;
        }
    }
    return out;
}

} // namespace usb_listener

std::shared_ptr<USBListener> USBListener::make(std::uint16_t port, Arrived arrived, std::shared_ptr<IQueue> queue) {
    // One queue for every listener of the process, kept to the end: tunnels and tasks hold it
    // too, and the last of them may go on the queue's own thread, which cannot join itself.
    static const auto* shared = new std::shared_ptr<SerialQueue>(std::make_shared<SerialQueue>("quorl.remote.usb"));
    if (!queue) queue = *shared;
    return std::make_shared<USBListener>(port, std::move(arrived), std::move(queue));
}

USBListener::USBListener(std::uint16_t port, Arrived arrived, std::shared_ptr<IQueue> queue)
    : port_(port), arrived_(std::move(arrived)), queue_(std::move(queue)) {}

void USBListener::start() {
    queue_->post([self = shared_from_this()] {
        self->stopped_ = false;
        self->listen();
    });
}

void USBListener::stop() {
    queue_->post([self = shared_from_this()] {
        self->stopped_ = true;
        if (self->restart_ != 0) self->queue_->cancel(self->restart_);
        self->restart_ = 0;
        if (self->listener_) self->listener_->close();
        self->listener_.reset();
        for (const auto& waiting : self->waiting_)
            if (const auto connection = waiting.lock()) connection->close();
        self->waiting_.clear();
        self->bound_.store(0, std::memory_order_release);
    });
}

void USBListener::listen() {
    if (listener_ || stopped_) return;
    const int fd = listenLoopback(port_);
    if (fd < 0) {
        // The port is taken (or the socket could not be made): tried again a second later.
        if (restart_ == 0)
            restart_ = queue_->postAfter(std::chrono::seconds(1), [weak = weak_from_this()] {
                if (const auto self = weak.lock()) {
                    self->restart_ = 0;
                    self->listen();
                }
            });
        return;
    }
    listener_ = SocketStream::adopt(fd, queue_);
    bound_.store(listener_->localPort(), std::memory_order_release);
    listener_->watch([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self || !self->listener_) return;
        for (int client = self->listener_->accept(); client >= 0; client = self->listener_->accept()) {
            auto connection = SocketStream::adopt(client, self->queue_);
            std::erase_if(self->waiting_, [](const std::weak_ptr<SocketStream>& w) { return w.expired(); });
            self->waiting_.push_back(connection);
            readPreface(connection, [weak, connection](Preface preface) {
                const auto listener = weak.lock();
                if (listener)
                    std::erase_if(listener->waiting_,
                                  [&](const std::weak_ptr<SocketStream>& w) { return w.lock() == connection; });
                if (!listener || !preface.macID) {
                    connection->close();
                    return;
                }
                listener->arrived_(USBTunnel::make(std::move(*preface.macID), connection,
                                                   std::move(preface.leftover), listener->queue_));
            });
        }
    });
}

void USBListener::readPreface(const std::shared_ptr<SocketStream>& connection, std::function<void(Preface)> done) {
    auto buffer = std::make_shared<Bytes>();
    auto finished = std::make_shared<bool>(false);
    connection->watch([weak = std::weak_ptr(connection), buffer, finished, done = std::move(done)] {
        const auto stream = weak.lock();
        if (!stream || *finished) return;
        const auto finish = [&](Preface preface) {
            *finished = true;
            stream->watch(nullptr); // the next owner installs its own
            done(std::move(preface));
        };
        while (true) {
            std::uint8_t chunk[prefaceRead];
            const auto got = stream->read(chunk, sizeof chunk);
            if (got.kind == SocketStream::Read::wouldBlock) return;
            if (got.kind == SocketStream::Read::data) buffer->insert(buffer->end(), chunk, chunk + got.size);
            const auto newline = std::find(buffer->begin(), buffer->end(), std::uint8_t('\n'));
            if (newline != buffer->end()) {
                const std::size_t length = std::size_t(newline - buffer->begin());
                const std::string line = usb_listener::utf8Replacing(*buffer, length);
                Bytes rest(newline + 1, buffer->end());
                const auto prefix = RemoteWire::usbPrefix;
                if (line.compare(0, prefix.size(), prefix) == 0 && line.size() >= prefix.size())
                    finish({line.substr(prefix.size()), std::move(rest)});
                else
                    finish({std::nullopt, std::move(rest)});
                return;
            }
            if (got.kind == SocketStream::Read::ended || buffer->size() > prefaceLimit) {
                finish({std::nullopt, {}});
                return;
            }
        }
    });
}

} // namespace quorl::remotelink
