#pragma once

#include "tests/studio/model/session/editing/EditingFixture.h"

#include <string>
#include <vector>

// The editing fixture with the look-ups of the device tests: a built-in device of the real
// catalogue, a device record, a track's chain and a sampler's patch as the session reads it.
class DevicesFixture : public EditingFixture {
protected:
    using PluginComponent = quorl::studio::PluginComponent;
    using Processor = quorl::studio::Processor;
    using SamplerPatch = quorl::studio::SamplerPatch;

    PluginComponent stock(const std::string& identifier) const {
        for (const auto& component : quorl::studio::PluginCatalogStore::shared().components())
            if (component.identifier == identifier) return component;
        ADD_FAILURE() << "no built-in device " << identifier;
        return {};
    }
    const Processor* device(const std::string& id) const {
        for (const auto& p : session->state().processors.notes())
            if (p.id == id) return &p;
        return nullptr;
    }
    std::vector<std::string> chain(const std::string& trackID) const {
        std::vector<std::string> ids;
        for (const auto& p : session->state().devicesOn(trackID)) ids.push_back(p.id);
        return ids;
    }
    SamplerPatch patchOf(const std::string& id) const {
        const Processor* p = device(id);
        EXPECT_NE(p, nullptr);
        return p != nullptr ? session->devices().samplerPatch(*p) : SamplerPatch{};
    }
};
