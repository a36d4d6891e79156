#pragma once

#include "core/interface/ProjectHandle.h"
#include "core/platform/plugins/remote/RemotePlugin.h"

namespace quorl::interface {

// [control-thread] The processor's plug-in when it runs in a host program, or null (also for
// a null handle or a null or empty id).
platform::RemotePlugin* remotePlugin(quorl_project* project, const char* processorId) noexcept;

} // namespace quorl::interface
