/*
 * Fills the C result record behind the interface calls and passes the given status straight
 * through, so a call can report and return in one statement.
 */
#include "core/interface/ResultRecord.h"

#include <algorithm>
#include <cstring>

namespace quorl::interface {

static_assert(sizeof(quorl_result) == QUORL_RESULT_SIZE);

quorl_status fillResult(quorl_result* result, quorl_status status, std::uint64_t revision, std::string_view message,
                        bool replayed) noexcept {
    if (result == nullptr) return status;
    std::memset(result, 0, sizeof *result);
    result->size = QUORL_RESULT_SIZE;
    result->status = status;
    result->revision = revision;
    result->replayed = replayed ? 1 : 0;
    // Keeps the last byte free, which the memset already made the closing NUL.
    const std::size_t length = std::min<std::size_t>(message.size(), QUORL_MESSAGE_CAPACITY - 1);
    if (length > 0) std::memcpy(result->message, message.data(), length);
    return status;
}

} // namespace quorl::interface
