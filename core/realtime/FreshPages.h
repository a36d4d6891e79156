#pragma once

#include <cstddef>

namespace quorl::realtime {

// Memory mapped fresh from the system, for buffers the audio thread writes. Its pages read as
// zero and cost nothing until written, so an object that may never render pays nothing for
// its buffers when it is made; `populate` maps in the part a stream will write before the
// stream needs it, so the audio thread takes no page faults there.
class FreshPages {
public:
    // [control-thread] Throws std::bad_alloc when the system has no pages to map.
    explicit FreshPages(std::size_t bytes);
    ~FreshPages();
    FreshPages(const FreshPages&) = delete;
    FreshPages& operator=(const FreshPages&) = delete;

    void* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return bytes_; }

private:
    void* data_;
    std::size_t bytes_;
};

// [control-thread] Maps in, writable, the pages holding [from, from + bytes) without writing
// them, so a block rendering into them meanwhile loses nothing. False when the kernel cannot
// (the first writes then take the faults, as they would have).
bool populate(const void* from, std::size_t bytes) noexcept;

} // namespace quorl::realtime
