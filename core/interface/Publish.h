#pragma once

// Bringing the handle's engine up to date with the committed state: the state is read from
// the project service, and its region views are checked, before the engine builds a plan.

#include <cstdint>
#include <optional>

#include "core/interface/ProjectHandle.h"
#include "core/interface/include/quorl/quorl.h"

namespace quorl::interface {

// [control-thread] Snapshots the committed state, rebuilds the click grid and, while the
// output engine runs, publishes every realtime record (`force` rebuilds the graph even
// when the track list is unchanged). With the engine stopped nothing realtime is built and
// the answer is true: engine start republishes with force. False when the snapshot is
// refused or the publication failed; what was published before stays in force. Throws
// what building throws (allocation).
bool republish(quorl_project& project, bool force);

// [control-thread] Republishes after a commit that stands. When publication fails or throws,
// answers status 5 with the new revision and `message` and returns that status: the change is
// in the history, and an error with revision 0 would make the caller's next edit conflict.
// None when the engine was updated.
std::optional<quorl_status> publishAfterCommit(quorl_project& project, std::uint64_t revision, const char* message,
                                               quorl_result* result);

namespace detail {

// A hook called at the start of every publication after a snapshot was taken; tests
// install one that throws to stand for a failure while building. Nothing else installs one.
using PublishHook = void (*)();
// [control-thread] Installs `hook` (null removes it).
void setPublishHook(PublishHook hook) noexcept;

} // namespace detail

} // namespace quorl::interface
