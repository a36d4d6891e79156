#pragma once

#include "core/foundation/EntityId.h"
#include "core/interface/ProjectHandle.h"
#include "core/interface/include/quorl/quorl.h"
#include "core/realtime/RuntimeCommitBatch.h"

namespace quorl::interface {

// [control-thread] Pushes one parameter change of one track to the audio thread without a
// commit, once the handle's principal may change the track's parameters and read the
// project: 0 "Preview published" (also while the engine is stopped and nothing is queued),
// 1 "Preview value is invalid", 4 the refusal, 5 "Realtime preview queue is full",
// 6 "Track has no runtime target". The revision is the current one (0 for a refusal).
quorl_status publishPreview(quorl_project& project, const foundation::EntityId& trackId,
                            realtime::RuntimeParameter parameter, double value, quorl_result* result);

} // namespace quorl::interface
