#pragma once

// A project handle whose output engine plays on the scripted device: nothing is clocked,
// so the test itself takes what the control side hands to the audio thread.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/interface/ProjectHandle.h"
#include "tests/support/ScriptedAudioDevice.h"

class EngineHandle : public ::testing::Test {
protected:
    EngineHandle() {
        auto scripted = std::make_unique<quorl::platform::ScriptedAudioDevice>();
        device = scripted.get();
        project = std::make_unique<quorl_project>(std::move(scripted));
    }

    std::uint64_t revision() const { return project->service.revision(); }

    // A track added through the interface, so it holds a runtime target.
    void addTrack(const std::string& id, std::uint32_t kind = 1) {
        quorl_result added{};
        ASSERT_EQ(quorl_project_add_track_of_kind(project.get(), revision(), id.c_str(), ("Track " + id).c_str(), kind,
                                                  ("add-" + id).c_str(), &added),
                  QUORL_STATUS_OK)
            << added.message;
    }

    void startEngine() {
        quorl_result started{};
        ASSERT_EQ(quorl_project_engine_start(project.get(), &started), QUORL_STATUS_OK) << started.message;
    }

    // Everything the graph ring holds now.
    std::vector<quorl::audio::AudioGraphSnapshot> drainGraphs() {
        std::vector<quorl::audio::AudioGraphSnapshot> graphs;
        auto graph = std::make_unique<quorl::audio::AudioGraphSnapshot>();
        while (project->graphExchange.pop(*graph)) graphs.push_back(*graph);
        return graphs;
    }

    // The newest plan published since the last take, if any.
    std::unique_ptr<quorl::timeline::PlaybackPlan> takePlan() {
        auto plan = std::make_unique<quorl::timeline::PlaybackPlan>();
        if (!project->planExchange.takeOne(*plan)) return nullptr;
        return plan;
    }

    quorl::platform::ScriptedAudioDevice* device = nullptr;
    std::unique_ptr<quorl_project> project;
    quorl_result result{};
};
