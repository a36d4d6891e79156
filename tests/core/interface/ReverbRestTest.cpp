// The Reverb's rest length in a real insert chain: a chain rests once its input and output
// have been silent for the sum of its devices' rest lengths, so a reverb that reports too
// short a rest is switched off before a pre-delayed hit comes out of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "core/platform/plugins/stock/StockPlugin.h"
#include "tests/core/interface/EngineHandle.h"

namespace {

// One full-scale sample in its fifth block, after the chain's fade-in; silence before and after,
// and no rest of its own.
class OneHit final : public quorl::instrument::PluginProcessor {
public:
    Role role() const noexcept override { return Role::AudioEffect; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    std::uint32_t restFrames() const noexcept override { return 0; }
    void process(std::span<const quorl::instrument::MidiEvent>, float* left, float* right,
                 std::uint32_t frames) noexcept override {
        if (++calls == 5 && frames > 0) left[0] = right[0] = 1.0f;
    }
    int calls = 0;
};

class ReverbRest : public EngineHandle {
protected:
    void ok(quorl_status status) { ASSERT_EQ(status, QUORL_STATUS_OK) << result.message; }
    void add(const char* processor, const char* identity) {
        ok(quorl_project_add_audio_unit(project.get(), revision(), "a", processor, identity, processor,
                                        ("add-" + std::string(processor)).c_str(), &result));
    }
};

TEST_F(ReverbRest, ALongPreDelayedHitIsHeardBeforeTheChainRests) {
    addTrack("a");
    add("hit", "aufx:tick:qurl");
    add("reverb", "stock:effect:reverb");
    auto hit = std::make_unique<OneHit>();
    OneHit* source = hit.get();
    project->engine.livePlugins["hit"] = std::move(hit);
    ok(quorl_project_attach_stock(project.get(), "reverb", "stock:effect:reverb", &result));
    auto& reverb = dynamic_cast<quorl::platform::StockPlugin&>(*project->engine.livePlugins.at("reverb")).device();
    reverb.setPlain(reverb.parameter("predelay")->index, 250.0);
    reverb.setPlain(reverb.parameter("mix")->index, 100.0);
    startEngine();

    // Stopped, so the chain may rest. 256-frame blocks: the hit lands on frame 1024.
    for (int block = 0; block < 160; ++block) ASSERT_EQ(device->pump(256), 0);
    ASSERT_GE(source->calls, 5);
    const std::vector<float> out = device->recordedLeft();
    ASSERT_GT(out.size(), 1024u + 20000u);
    // Nothing but the dry residue until the pre-delay (12000 frames) and the first reflection
    // (340.8 frames at the default early size) have passed.
    const auto loudest = [&](std::size_t from, std::size_t to) {
        float p = 0.0f;
        for (std::size_t i = from; i < to; ++i) p = std::max(p, std::abs(out[i]));
        return p;
    };
    EXPECT_LT(loudest(1100, 1024 + 12000), 1e-6f);
    EXPECT_GT(loudest(1024 + 12000, out.size()), 1e-3f) << "the chain rested before the reverb was heard";
}

} // namespace
