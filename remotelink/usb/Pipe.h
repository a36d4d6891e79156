#pragma once

#include "remotelink/usb/SocketStream.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace quorl::remotelink {

// Relays two plain streams into each other until either ends. Both streams run on the same
// queue; sends wait while the far side's buffer is full (at most the stream's write limit), so
// a slow side slows the other instead of growing a buffer without bound.
namespace Pipe {

inline constexpr std::size_t chunk = 262144;

// [owner-queue] Pumps both ways; the first end of either (its peer closing, an error, a failed
// send) closes both streams and then calls `ended`, once.
void join(const std::shared_ptr<SocketStream>& a, const std::shared_ptr<SocketStream>& b,
          std::function<void()> ended, std::size_t aToB = chunk, std::size_t bToA = chunk);
// [owner-queue] One direction: every byte read from `from` goes to `to`, at most `size` bytes a
// read; `end` runs on the end of `from` or a failed send.
void pump(const std::shared_ptr<SocketStream>& from, const std::shared_ptr<SocketStream>& to,
          std::function<void()> end, std::size_t size = chunk);

} // namespace Pipe

} // namespace quorl::remotelink
