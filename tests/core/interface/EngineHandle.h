#pragma once

// A project handle whose output engine plays on the scripted device: nothing is clocked,
// so the test itself takes what the control side hands to the audio thread.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/interface/ProjectHandle.h"
#include "core/timeline/PlaybackPlan.h"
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

    // The graph of the last render plan handed over, when it is new since the last look
    // (a new track list, or a publication with force).
    std::vector<quorl::audio::AudioGraphSnapshot> drainGraphs() {
        const auto& graph = project->engine.publicationCaches.renderPlan.graph;
        if (!graph || graph == seenGraph) return {};
        seenGraph = graph;
        return {*graph};
    }

    // The clips of the last render plan handed over, when they are new since the last take.
    std::unique_ptr<quorl::timeline::PlaybackPlan> takePlan() {
        const auto& clips = project->engine.publicationCaches.renderPlan.timeline;
        if (!clips || clips == seenClips) return nullptr;
        seenClips = clips;
        return std::make_unique<quorl::timeline::PlaybackPlan>(*clips);
    }

    // Stands for a block start of the audio thread on the parts of the last render plan
    // handed over: the instrument bank and the click take theirs. The parts stay held until
    // the next call, as the audio thread keeps the plan it plays.
    void beginPlannedBlock() {
        playing = project->engine.publicationCaches.renderPlan;
        const quorl::audio::RenderPlan& plan = playing;
        project->engine.instrumentBank().beginBlock(plan.midi.get(), plan.samplers.get(), plan.instruments.get());
        project->engine.metronome.beginBlock(project->engine.transport, plan.clickGrid.get());
        played = playing;
    }
    quorl::audio::RenderPlan playing;
    quorl::audio::RenderPlan played;

    // Held, so that a new part is never told from a freed one by its address.
    std::shared_ptr<const quorl::audio::AudioGraphSnapshot> seenGraph;
    std::shared_ptr<const quorl::timeline::PlaybackPlan> seenClips;
    quorl::platform::ScriptedAudioDevice* device = nullptr;
    std::unique_ptr<quorl_project> project;
    quorl_result result{};
};
