#pragma once

#include <cstdint>
#include <exception>
#include <string_view>

#include "core/interface/include/quorl/quorl.h"

namespace quorl::interface {

// [any-thread] Clears all 280 bytes of the record, then writes size 280, the status,
// revision, replayed flag and the message, copied byte for byte up to 255 bytes and
// NUL-terminated (a longer text is cut at byte 255 even inside a character). A null
// record is left alone. Returns the status.
quorl_status fillResult(quorl_result* result, quorl_status status, std::uint64_t revision,
                        std::string_view message, bool replayed = false) noexcept;

// [any-thread] Runs `body` (which returns a status and fills the result itself) and turns
// any exception into status 8 with revision 0: a standard exception's own text, anything
// else "Unknown internal error". Returns 8 whether or not a result record was given.
template <typename Body>
quorl_status protect(quorl_result* result, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& error) {
        return fillResult(result, QUORL_STATUS_INTERNAL, 0, error.what());
    } catch (...) {
        return fillResult(result, QUORL_STATUS_INTERNAL, 0, "Unknown internal error");
    }
}

} // namespace quorl::interface
