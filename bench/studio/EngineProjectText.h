#pragma once

// The engine benches' project: written once as project text into the run's scratch folder,
// then opened by the engine bridge as often as a case needs, with nothing run asynchronously
// (work posted to the main thread runs at once).

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <utility>

#include "core/adapters/ProjectFile.h"
#include "core/domain/ProjectState.h"
#include "studio/model/engine/Engine.h"

namespace quorl::bench {

class EngineProjectText {
public:
    // Writes `state` as `reference.project` in `folder`; true, as runInScratchFolder's
    // preparation returns.
    bool write(const std::filesystem::path& folder, const domain::ProjectState& state) {
        path_ = folder / "reference.project";
        std::ofstream(path_, std::ios::binary) << adapters::ProjectFile::encode({1, state}, nullptr);
        return true;
    }

    // A new engine on the project; null, with the reason on stderr, when it does not open.
    std::unique_ptr<studio::Engine> open() {
        auto opened = studio::Engine::load(path_, scheduler_);
        if (!opened.ok()) {
            std::fprintf(stderr, "the reference project did not open: %s\n", opened.error().message.c_str());
            return nullptr;
        }
        return std::make_unique<studio::Engine>(std::move(opened->engine));
    }

private:
    class Inline final : public studio::MainThreadScheduler {
    public:
        void post(std::function<void()> work) override { work(); }
        void after(std::chrono::milliseconds, std::function<void()> work) override { work(); }
    };

    Inline scheduler_;
    std::filesystem::path path_;
};

} // namespace quorl::bench
