#pragma once

#include <memory>

#include "core/interface/ProjectHandle.h"
#include "core/platform/RtAudioInput.h"

namespace quorl::interface {

// [control-thread] The handle's input capture, made closed on first use: through the handle's
// input device when one is set (tests), else through the system's sound. Kept for the handle's
// life.
inline platform::RtAudioInput& inputCapture(quorl_project& project) {
    if (!project.inputCapture)
        project.inputCapture = project.inputDevice != nullptr
                                   ? std::make_unique<platform::RtAudioInput>(*project.inputDevice)
                                   : std::make_unique<platform::RtAudioInput>();
    return *project.inputCapture;
}

} // namespace quorl::interface
