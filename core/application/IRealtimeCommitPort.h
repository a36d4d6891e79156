#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/domain/ProjectState.h"

namespace quorl::application {

// The realtime side's answer to a proposed change of the project state.
struct PrepareResult {
    std::uint8_t status = 0;        // 0 prepared; any other value refused
    std::uint64_t preparedId = 0;   // meaningful only when prepared
    std::string message;
};

// How the realtime side takes part in a commit. The project service calls `prepare`
// with its own lock held and, when it is prepared, `commit` of the returned id before
// releasing that lock; it never calls `cancel`, which lets other users of a port drop
// a prepared change. An implementation may take its own lock but must never call back
// into the service (the service's lock is always taken first).
class IRealtimeCommitPort {
public:
    virtual ~IRealtimeCommitPort() = default;

    // [any-thread] Reserves the change from `current` to `next`, which will become
    // `revision`, or refuses it without side effects (status other than 0).
    virtual PrepareResult prepare(const domain::ProjectState& current, const domain::ProjectState& next,
                                  std::uint64_t revision) = 0;
    // [any-thread] Hands the change reserved under `preparedId` to the audio side.
    virtual void commit(std::uint64_t preparedId) = 0;
    // [any-thread] Drops the change reserved under `preparedId`; other ids do nothing.
    virtual void cancel(std::uint64_t preparedId) = 0;
};

// [any-thread] The process-wide stand-by port, made on first use and kept to the end of
// the process: prepares every change (status 0, id 0, "No realtime sink attached") and
// does nothing on commit or cancel.
std::shared_ptr<IRealtimeCommitPort> noRealtimeCommitPort();

} // namespace quorl::application
