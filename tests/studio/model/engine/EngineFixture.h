#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/adapters/ProjectFile.h"
#include "core/domain/ProjectState.h"
#include "core/edit/WavWriter.h"
#include "core/interface/CommitPath.h"
#include "studio/model/engine/Engine.h"
#include "tests/studio/model/engine/ManualScheduler.h"

// The running test's own temporary folder. A parameterised test's name holds a slash, which
// would make the folder a child of one its removal leaves behind.
inline std::filesystem::path engineTestFolder() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    return std::filesystem::temp_directory_path() / ("quorl-engine-" + std::to_string(::getpid()) + "-" + name);
}

// A temporary folder, the manual main thread, and an engine opened on a project text the
// test describes with the engine's own model, so every record kind reaches a real handle.
class EngineFixture : public ::testing::Test {
protected:
    EngineFixture() {
        folder = engineTestFolder();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    ~EngineFixture() override {
        engine.reset();
        std::filesystem::remove_all(folder);
    }

    // A short stereo file of silence at 48000 Hz.
    std::filesystem::path writeAudio(const std::string& name, std::size_t frames = 4800) {
        quorl::edit::Buffer buffer;
        buffer.left.assign(frames, 0.0f);
        buffer.right.assign(frames, 0.0f);
        std::string message;
        const auto path = folder / name;
        EXPECT_TRUE(quorl::edit::writeWav(path, buffer, 48000.0, message)) << message;
        return path;
    }

    // Opens `state` through a project text file, the way a saved song is read.
    void open(const quorl::domain::ProjectState& state) {
        const auto path = folder / "song.project";
        std::ofstream(path, std::ios::binary) << quorl::adapters::ProjectFile::encode({1, state}, nullptr);
        auto opened = quorl::studio::Engine::load(path, scheduler);
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        engine.emplace(std::move(opened->engine));
    }

    void openEmpty() {
        auto made = quorl::studio::Engine::init(scheduler);
        ASSERT_TRUE(made.ok()) << made.error().message;
        engine.emplace(std::move(made).value());
    }

    // Commits one domain command the way the engine's edit calls do; the new revision.
    std::uint64_t commit(std::uint64_t base, quorl::domain::Command command) {
        auto done = engine->run([&](const char* key, quorl_result* result) {
            return quorl::interface::commit(*engine->handle(),
                                            quorl::interface::transaction(*engine->handle(), base, key, std::move(command)),
                                            result);
        });
        EXPECT_TRUE(done.ok()) << done.error().message;
        return done.ok() ? done.value() : 0;
    }

    std::filesystem::path folder;
    ManualScheduler scheduler;
    std::optional<quorl::studio::Engine> engine;
};
