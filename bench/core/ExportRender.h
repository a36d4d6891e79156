#pragma once

// The offline render an export runs on a project handle, with nothing written: the published
// project rendered from its start in the export's 1024-frame blocks into buffers of the whole
// length, so a benchmark can check the sound after the timing without copying inside it.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/interface/ProjectHandle.h"

namespace quorl::bench {

// The render's seconds; `problem` says why it failed (empty when it did not). `left` and
// `right` are resized to `frames`. `block` frames a block: the export's own by default.
inline double exportRender(quorl_project& project, std::uint64_t frames, std::vector<float>& left,
                           std::vector<float>& right, std::string& problem, std::uint32_t block = 1024) {
    const std::uint32_t kExportBlock = block;
    left.resize(frames);
    right.resize(frames);
    auto& engine = *project.engine.outputEngine;
    auto& transport = project.engine.transport;
    const auto began = std::chrono::steady_clock::now();
    engine.beginOffline();
    (void)transport.trySetLoop(0, 0);
    (void)transport.trySeek(0);
    (void)transport.tryPlay();
    double sampleTime = 0.0;
    for (std::uint64_t done = 0; done < frames; done += kExportBlock) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kExportBlock, frames - done));
        if (engine.renderOffline(n, left.data() + done, right.data() + done, sampleTime) != 0) {
            problem = "The project's engine failed to render.";
            break;
        }
        sampleTime += n;
    }
    (void)transport.tryStop();
    engine.endOffline();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

} // namespace quorl::bench
