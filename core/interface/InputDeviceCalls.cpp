// The audio input device of a handle: opening and closing it, and what it reports.

#include <atomic>
#include <string>

#include "core/interface/InputCapture.h"
#include "core/interface/ResultRecord.h"
#include "core/interface/include/quorl/quorl.h"

using quorl::interface::fillResult;
using quorl::interface::protect;

extern "C" {

quorl_status quorl_project_input_open(quorl_project* project, quorl_result* result) {
    return protect(result, [&]() -> quorl_status {
        if (project == nullptr)
            return fillResult(result, QUORL_STATUS_INVALID_ARGUMENT, 0, "Valid project is required");
        const quorl::platform::DeviceStatus status = quorl::interface::inputCapture(*project).open();
        if (status != 0)
            return fillResult(result, QUORL_STATUS_UNAVAILABLE, 0,
                              "The input device could not open (status " + std::to_string(status) +
                                  "). Check microphone access in system settings.");
        return fillResult(result, QUORL_STATUS_OK, 0, "Input open");
    });
}

void quorl_project_input_close(const quorl_project* project) {
    if (project == nullptr || !project->inputCapture) return;
    // Stopping the device under a take would cut the recording short.
    if (project->inputCapture->takeWriter().recording()) return;
    project->inputCapture->close();
}

int quorl_project_input_info(const quorl_project* project, quorl_input_info* info) {
    if (project == nullptr || info == nullptr) return 1;
    // The caller reads the name after the call: each thread keeps its own copy until its next call.
    thread_local std::string name;
    const quorl::platform::RtAudioInput* input = project->inputCapture.get();
    name = input != nullptr ? input->deviceName() : std::string();
    info->size = sizeof(quorl_input_info);
    info->open = input != nullptr && input->isOpen() ? 1 : 0;
    info->sample_rate = input != nullptr ? input->sampleRate() : 0.0;
    info->channels = input != nullptr ? input->channels() : 0;
    info->latency_frames = input != nullptr ? input->latencyFrames() : 0;
    info->name = name.c_str();
    info->name_length = name.size();
    return 0;
}

float quorl_project_input_peak(const quorl_project* project) {
    if (project == nullptr || !project->inputCapture) return 0.0f;
    return project->inputCapture->takePeak();
}

} // extern "C"
