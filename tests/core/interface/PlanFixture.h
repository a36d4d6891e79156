/*
 * Builds a project for plan tests in two halves that meet on a processor id. Track outputs, sends
 * and processor records are committed one command at a time through edit, each as its own
 * transaction at the current revision. Live processors go straight into the engine's plug-in map
 * through live, with no commit. With a role given, plugin does both, so the record and the
 * processor that plays it share one key. The snapshot and target helpers then read back the
 * committed state and the runtime side.
 */
#pragma once

// A handle on the scripted device whose committed state is built from domain commands, with
// test processors placed in its live plug-in map, for the plan builders.

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/application/ProjectSnapshot.h"
#include "core/interface/CommitPath.h"
#include "core/interface/Publish.h"
#include "tests/core/interface/EngineHandle.h"

namespace quorl::testing {

// A processor with fixed answers that records its automation calls.
class FixedProcessor : public instrument::PluginProcessor {
public:
    struct Call {
        std::uint32_t id;
        double value;
        std::uint32_t offset;
    };

    explicit FixedProcessor(Role role, std::uint32_t latency = 0) : role_(role), latency_(latency) {}
    Role role() const noexcept override { return role_; }
    std::uint32_t latencyFrames() const noexcept override { return latency_; }
    // nextLatency starts at 0 whatever the constructor was given. A processor made with latency
    // 128 therefore drops to 0 and returns true on its first refresh, unless the test sets
    // nextLatency to 128 beforehand.
    bool refreshLatency() override {
        ++refreshes;
        if (nextLatency == latency_) return false;
        latency_ = nextLatency;
        return true;
    }
    std::uint32_t restFrames() const noexcept override { return rest; }
    bool acceptsSidechain() const noexcept override { return keyInputs > 0; }
    std::uint32_t sidechainInputs() const noexcept override { return keyInputs; }
    std::uint32_t auxiliaryOutputPairs() const noexcept override { return auxPairs; }
    void process(std::span<const instrument::MidiEvent>, float*, float*, std::uint32_t) noexcept override {}
    void automate(std::uint32_t id, double value, std::uint32_t offset) noexcept override {
        // Calls past the 256th are dropped and callCount stays at 256, so a full log may be
        // incomplete.
        if (callCount < calls.size()) calls[callCount++] = {id, value, offset};
    }

    std::uint32_t rest = 0;
    std::uint32_t keyInputs = 0;
    std::uint32_t auxPairs = 0;
    std::uint32_t nextLatency = 0;
    int refreshes = 0;
    // Preallocated: automate runs on the audio thread.
    std::array<Call, 256> calls{};
    std::size_t callCount = 0;

private:
    Role role_;
    std::uint32_t latency_;
};

class PlanFixture : public EngineHandle {
protected:
    using Role = instrument::PluginProcessor::Role;

    // The ASSERT below returns from edit alone, not from its caller. After a refused command the
    // test is marked failed, but plugin, for one, still goes on to add the live processor.
    void edit(domain::Command command) {
        std::vector<domain::Command> commands;
        commands.push_back(std::move(command));
        quorl_result edited{};
        // The revision is read afresh for each command, since an earlier edit may have moved it,
        // and the counter gives each transaction its own key: key-1, key-2 and so on.
        const quorl_status status = interface::commit(
            *project, interface::transaction(*project, revision(), "key-" + std::to_string(++keys), std::move(commands),
                                             "native-ui.c-api"),
            &edited);
        ASSERT_EQ(status, QUORL_STATUS_OK) << edited.message;
    }

    void route(const std::string& track, const std::string& bus) {
        edit(domain::SetTrackOutput{domain::EntityId(track), domain::EntityId(bus)});
    }
    void send(const std::string& id, const std::string& track, const std::string& bus, double db = 0.0) {
        edit(domain::SetSend{domain::Send{domain::EntityId(id), domain::EntityId(track), domain::EntityId(bus), db, false}});
    }
    void trim(const std::string& id, const std::string& track, double db) {
        domain::ProcessorInstance p;
        p.id = domain::EntityId(id);
        p.trackId = domain::EntityId(track);
        p.kind = domain::kProcessorKindTrim;
        p.name = "Trim";
        p.parameters.push_back({domain::EntityId(id + "-gain"), "gain_db", db});
        edit(domain::AddProcessor{p});
    }
    // A plug-in record on `track`; with `role` given, a live test processor of that role and
    // latency plays it.
    FixedProcessor* plugin(const std::string& id, const std::string& track, const std::string& identifier,
                           std::optional<Role> role = std::nullopt, std::uint32_t latency = 0, bool bypassed = false) {
        domain::ProcessorInstance p;
        p.id = domain::EntityId(id);
        p.trackId = domain::EntityId(track);
        p.kind = domain::kProcessorKindPlugin;
        p.name = "Plug-in " + id;
        p.plugin = identifier;
        p.bypassed = bypassed;
        edit(domain::AddProcessor{p});
        // Without a role the record is committed but no processor joins the live map, and the
        // caller gets null.
        if (!role) return nullptr;
        return live(id, *role, latency);
    }
    FixedProcessor* effect(const std::string& id, const std::string& track, std::uint32_t latency = 0) {
        return plugin(id, track, "clap:effect:" + id, Role::AudioEffect, latency);
    }
    FixedProcessor* live(const std::string& id, Role role, std::uint32_t latency = 0) {
        auto processor = std::make_unique<FixedProcessor>(role, latency);
        FixedProcessor* raw = processor.get();
        // The map takes ownership and the returned pointer is borrowed. Calling live again with
        // the same id replaces the processor, so earlier pointers to it must no longer be used.
        project->engine.livePlugins[id] = std::move(processor);
        return raw;
    }

    application::ProjectSnapshot snapshot() {
        application::SnapshotAccessResult access = project->service.snapshot(project->principal);
        // EXPECT is used because a gtest ASSERT needs a function that returns void; a refused
        // access still hands back the snapshot that came with it.
        EXPECT_TRUE(access.allowed);
        return access.snapshot;
    }
    // The runtime target of a track (0: none).
    std::uint32_t target(const std::string& id) {
        return project->engine.bridge->targetFor(domain::EntityId(id)).value_or(0);
    }

    int keys = 0;
};

} // namespace quorl::testing
