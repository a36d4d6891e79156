#pragma once

// A handle on the scripted device with one audio track "t", a temporary folder, audio files
// written there by sox, and imports through the interface's own import routine.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/interface/CommitPath.h"
#include "core/interface/CurrentState.h"
#include "core/interface/edits/ImportAudio.h"
#include "tests/core/adapters/TempFolder.h"
#include "tests/core/interface/EngineHandle.h"
#include "tests/core/media/MediaTool.h"

class MediaFixture : public EngineHandle {
protected:
    void SetUp() override {
        if (!quorl::testing::haveTool("sox")) GTEST_SKIP() << "sox is not installed";
        addTrack("t");
    }

    // A sine tone written by sox: 440 Hz at half scale on every channel, 24-bit WAV.
    std::filesystem::path tone(const std::string& name, int rateHz, int channels, double seconds) {
        const std::filesystem::path file = dir / name;
        EXPECT_TRUE(quorl::testing::runTool({"sox", "-n", "-r", std::to_string(rateHz), "-c", std::to_string(channels),
                                             "-b", "24", file.string(), "synth", std::to_string(seconds), "sine",
                                             "440", "vol", "0.5"}))
            << "sox could not write " << file;
        return file;
    }

    // importAudio as the four import calls make it: a null text selects the mode.
    quorl_status import(const std::filesystem::path& file, const char* track = nullptr, const char* name = nullptr,
                        std::uint64_t position = 0, const char* freeze = nullptr, std::uint64_t offset = 0,
                        std::string* sourceId = nullptr) {
        const std::string path = file.string();
        const std::string key = "import-" + std::to_string(++imports);
        return quorl::interface::importAudio(*project, revision(), track, name, path.c_str(), position, key.c_str(),
                                             &result, sourceId, freeze, offset);
    }

    void commit(quorl::domain::Command command) {
        quorl_result applied{};
        ASSERT_EQ(quorl::interface::commit(*project,
                                           quorl::interface::transaction(*project, revision(),
                                                                         "fixture-" + std::to_string(++imports),
                                                                         std::move(command)),
                                           &applied),
                  QUORL_STATUS_OK)
            << applied.message;
    }

    quorl::domain::ProjectState state() const { return quorl::interface::currentState(*project); }

    quorl::testing::TempFolder dir;
    int imports = 0;
};
