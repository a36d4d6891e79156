#pragma once

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

#include "core/interface/edits/ImportAudio.h"
#include "tests/studio/model/engine/EngineFixture.h"

// An engine on a real handle whose output runs on the machine's device (the null device
// where there is no sound), with tracks and audio added through the interface.
class LiveEngineFixture : public EngineFixture {
protected:
    void SetUp() override { openEmpty(); }

    std::uint64_t revision() { return engine->snapshot().revision; }

    void addTrack(const std::string& id, std::uint32_t kind = 1) {
        const auto added = engine->run([&](const char* key, quorl_result* result) {
            return quorl_project_add_track_of_kind(engine->handle(), revision(), id.c_str(), id.c_str(), kind, key,
                                                   result);
        });
        ASSERT_TRUE(added.ok()) << added.error().message;
    }

    // A stereo sine of `frames` frames at `amplitude`, or silence at 0.
    std::filesystem::path writeTone(const std::string& name, std::size_t frames, float amplitude,
                                    double hz = 440.0) {
        quorl::edit::Buffer buffer;
        buffer.left.resize(frames);
        for (std::size_t i = 0; i < frames; ++i)
            buffer.left[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * double(i) / 48000.0));
        buffer.right = buffer.left;
        std::string message;
        const auto path = folder / name;
        EXPECT_TRUE(quorl::edit::writeWav(path, buffer, 48000.0, message)) << message;
        return path;
    }

    // Imports a file onto a track (or only into the pool without one); the new source id.
    std::string import(const std::filesystem::path& file, const char* track) {
        std::string source;
        const std::string path = file.string();
        const auto done = engine->run([&](const char* key, quorl_result* result) {
            return quorl::interface::importAudio(*engine->handle(), revision(), track, nullptr, path.c_str(), 0, key,
                                                 result, &source, nullptr, 0);
        });
        EXPECT_TRUE(done.ok()) << done.error().message;
        return source;
    }

    void startAndPlay() {
        quorl_result result{};
        ASSERT_EQ(quorl_project_engine_start(engine->handle(), &result), QUORL_STATUS_OK) << result.message;
        ASSERT_EQ(quorl_project_transport_play(engine->handle(), &result), QUORL_STATUS_OK) << result.message;
    }

    // Polls until `done` holds, for at most ten seconds of the device's own pace.
    static bool waitUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};
