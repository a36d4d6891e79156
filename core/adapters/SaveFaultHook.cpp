/*
 * Keeps one process-wide hook pointer in an atomic, so a save can announce its points from one
 * thread while another swaps the hook.
 */
#include "core/adapters/SaveFaultHook.h"

#include <atomic>

namespace quorl::adapters::detail {

namespace {
std::atomic<SavePointHook> installedHook{nullptr};
}

void setSavePointHook(SavePointHook hook) noexcept {
    installedHook.store(hook, std::memory_order_release);
}

void reachSavePoint(SavePoint point) {
    if (SavePointHook hook = installedHook.load(std::memory_order_acquire)) hook(point);
}

} // namespace quorl::adapters::detail
