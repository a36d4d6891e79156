#pragma once

#include "tests/studio/model/session/SessionFixture.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// A session with packages, audio files and recent projects in its temporary folder.
class DocumentFixture : public SessionFixture {
protected:
    std::string path(const std::string& name) const { return folder.filePath(QString::fromStdString(name)).toStdString(); }

    // A package holding one track of this id, written by an engine of its own.
    std::string savedPackage(const std::string& name, const std::string& trackID) {
        const std::string package = path(name);
        auto made = quorl::studio::Engine::init(timers);
        EXPECT_TRUE(made.ok());
        auto& engine = made.value();
        const auto added =
            engine.addTrack(trackID, "Track " + trackID, quorl::studio::NewTrack::audio, engine.snapshot().revision);
        EXPECT_TRUE(added.ok()) << added.error().message;
        const auto saved = engine.save(package);
        EXPECT_TRUE(saved.ok()) << saved.error().message;
        return package;
    }

    // The engine's save thread finishes on its own time; virtual time moves until it has.
    void waitForSave() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (session->isSaving() && std::chrono::steady_clock::now() < deadline) {
            timers.advance(std::chrono::milliseconds(10));
            std::this_thread::yield();
        }
        ASSERT_FALSE(session->isSaving()) << "the save job never ended";
    }

    // Runs a background open to its end on the main thread.
    void finishBackgroundWork() {
        background.runAll();
        timers.runPending();
    }

    // A 16-bit PCM WAV of a quiet sine.
    std::string writeWav(const std::string& name, int channels, int rate, std::int64_t frames) {
        const std::string file = path(name);
        std::ofstream out(file, std::ios::binary);
        const auto word = [&](std::uint32_t value, int bytes) {
            for (int i = 0; i < bytes; ++i) out.put(char((value >> (8 * i)) & 0xff));
        };
        const std::uint32_t dataBytes = std::uint32_t(frames * channels * 2);
        out.write("RIFF", 4);
        word(36 + dataBytes, 4);
        out.write("WAVEfmt ", 8);
        word(16, 4);
        word(1, 2);
        word(std::uint32_t(channels), 2);
        word(std::uint32_t(rate), 4);
        word(std::uint32_t(rate * channels * 2), 4);
        word(std::uint32_t(channels * 2), 2);
        word(16, 2);
        out.write("data", 4);
        word(dataBytes, 4);
        for (std::int64_t i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                word(std::uint32_t(std::int16_t(3000.0 * std::sin(0.03 * double(i)))) & 0xffff, 2);
        return file;
    }
};
