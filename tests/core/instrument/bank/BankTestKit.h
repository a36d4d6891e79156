#pragma once

// A bank driven block by block on the test thread, with its tracks' buffers, hand-built plans,
// and small processors behind the processor interface.

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/audio/PlanHandoff.h"
#include "core/audio/RenderPlan.h"
#include "core/instrument/PluginProcessor.h"
#include "core/instrument/bank/InstrumentBank.h"

namespace quorl::instrument::test {

// Track keys of the slots the kit's plans use: slot j plays key kKeyBase + j.
inline constexpr std::uint32_t kKeyBase = 7;

inline ScheduledNote note(std::uint64_t start, std::uint64_t end, std::uint8_t pitch = 60, std::uint16_t slot = 0,
                          std::uint8_t velocity = 100) {
    return {start, end, slot, 0, pitch, velocity};
}

struct PlanContent {
    PlanContent(std::vector<ScheduledNote> n = {}, std::vector<ScheduledController> c = {},
             std::vector<ScheduledTuning> t = {}, std::uint32_t s = 1)
        : notes(std::move(n)), controllers(std::move(c)), tunings(std::move(t)), slots(s) {}

    std::vector<ScheduledNote> notes;
    std::vector<ScheduledController> controllers;
    std::vector<ScheduledTuning> tunings;
    std::uint32_t slots = 1;
};

inline std::unique_ptr<MidiPlaybackPlan> makePlan(const PlanContent& content) {
    auto plan = std::make_unique<MidiPlaybackPlan>();
    plan->slotCount = content.slots;
    for (std::uint32_t j = 0; j < content.slots; ++j) plan->slotKeys[j] = kKeyBase + j;
    plan->notes = content.notes;
    plan->controllers = content.controllers;
    plan->tunings = content.tunings;
    plan->finish();
    return plan;
}

// One event as the tables write it: "on 60 v100 @12", "off 60 @88", "all @0", "cc 7=100 @0",
// "bend 8192 @0", "chan 5 @0", "poly 5=9 @0", "tune 60 +2.00 @0".
inline std::string describe(const MidiEvent& e) {
    char text[64];
    const unsigned f = e.frame;
    switch (e.kind) {
    case MidiEvent::kNoteOn: std::snprintf(text, sizeof text, "on %u v%u @%u", e.data1, e.data2, f); break;
    case MidiEvent::kNoteOff: std::snprintf(text, sizeof text, "off %u @%u", e.data1, f); break;
    case MidiEvent::kAllNotesOff: std::snprintf(text, sizeof text, "all @%u", f); break;
    case MidiEvent::kControlChange: std::snprintf(text, sizeof text, "cc %u=%u @%u", e.data1, e.data2, f); break;
    case MidiEvent::kPitchBend:
        std::snprintf(text, sizeof text, "bend %u @%u", static_cast<unsigned>(e.data1 | (e.data2 << 7)), f);
        break;
    case MidiEvent::kChannelPressure: std::snprintf(text, sizeof text, "chan %u @%u", e.data2, f); break;
    case MidiEvent::kNoteTuning: std::snprintf(text, sizeof text, "tune %u %+.2f @%u", e.data1, e.value, f); break;
    case MidiEvent::kPolyPressure: std::snprintf(text, sizeof text, "poly %u=%u @%u", e.data1, e.data2, f); break;
    default: std::snprintf(text, sizeof text, "kind %u @%u", e.kind, f); break;
    }
    std::string out = text;
    if (e.channel != 0) out += " ch" + std::to_string(e.channel);
    return out;
}

// An instrument that adds a constant into its buffers (so left-over scratch would show) and
// keeps the events of its last block.
class AddingInstrument : public PluginProcessor {
public:
    explicit AddingInstrument(float level = 0.25f, std::uint32_t rest = kUnboundedRest) : level_(level), rest_(rest) {}
    Role role() const noexcept override { return Role::Instrument; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    std::uint32_t restFrames() const noexcept override { return rest_; }
    void process(std::span<const MidiEvent> events, float* left, float* right, std::uint32_t frames) noexcept override {
        count = std::min(events.size(), seen.size());
        std::copy_n(events.begin(), count, seen.begin());
        for (std::uint32_t k = 0; k < frames; ++k) {
            left[k] += level_;
            right[k] += level_;
        }
        ++calls;
    }
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        for (std::size_t k = 0; k < count; ++k) out.push_back(describe(seen[k]));
        return out;
    }

    std::array<MidiEvent, 512> seen{};
    std::size_t count = 0;
    std::uint32_t calls = 0;

private:
    float level_;
    std::uint32_t rest_;
};

// A note effect that moves every note up an octave and drops every controller change.
class OctaveUp : public PluginProcessor {
public:
    Role role() const noexcept override { return Role::NoteEffect; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    void process(std::span<const MidiEvent>, float*, float*, std::uint32_t) noexcept override {}
    std::size_t processNotes(std::span<const MidiEvent> in, std::span<MidiEvent> out,
                             std::uint32_t) noexcept override {
        std::size_t n = 0;
        for (const MidiEvent& e : in) {
            if (e.kind == MidiEvent::kControlChange || n >= out.size()) continue;
            out[n] = e;
            if (e.kind == MidiEvent::kNoteOn || e.kind == MidiEvent::kNoteOff)
                out[n].data1 = static_cast<std::uint8_t>(std::min(127, e.data1 + 12));
            ++n;
        }
        return n;
    }
};

// The bank with four tracks' buffers (keys kKeyBase.. kKeyBase + 3).
struct BankRig {
    static constexpr std::uint32_t kTracks = 4;

    BankRig() : bank(std::make_unique<InstrumentBank>()) {
        for (std::uint32_t t = 0; t < kTracks; ++t) {
            left[t].assign(InstrumentBank::kMaxFrames, 0.0f);
            right[t].assign(InstrumentBank::kMaxFrames, 0.0f);
            outputs[t] = {kKeyBase + t, left[t].data(), right[t].data()};
        }
    }

    // The bank's parts reach it as the engine hands them over: each publish sends a whole
    // render plan with the other parts as they were, and beginBlock gives the bank the parts
    // of the newest plan at the block start. Publish on one control thread; beginBlock on the
    // audio thread.
    void publishPlan(std::unique_ptr<MidiPlaybackPlan> plan) {
        parts.midi = std::move(plan);
        handOver();
    }
    void publishPatchSet(std::unique_ptr<SamplerPatchSet> set) {
        parts.samplers = std::move(set);
        handOver();
    }
    void publishPlugins(std::unique_ptr<InstrumentPlugins> table) {
        parts.instruments = std::move(table);
        handOver();
    }
    void beginBlock() noexcept {
        const audio::RenderPlan* plan = plans.take();
        if (plan == nullptr) {
            bank->beginBlock(nullptr, nullptr, nullptr);
        } else {
            bank->beginBlock(plan->midi.get(), plan->samplers.get(), plan->instruments.get());
        }
    }

    // beginBlock, one schedule, then every slot rendered on `worker` into cleared buffers.
    // Returns nothing; read events() and the buffers afterwards.
    void block(std::uint64_t start, std::uint32_t frames, std::uint32_t worker = 0) {
        beginBlock();
        bank->schedule(start, frames, 0);
        render(frames, worker);
    }
    void render(std::uint32_t frames, std::uint32_t worker = 0) {
        for (std::uint32_t t = 0; t < kTracks; ++t) {
            std::fill(left[t].begin(), left[t].end(), 0.0f);
            std::fill(right[t].begin(), right[t].end(), 0.0f);
        }
        const std::uint32_t slots = bank->prepareRender(outputs, frames);
        for (std::uint32_t j = 0; j < slots; ++j) bank->renderSlot(j, worker);
    }
    // The processed events of slot `slot` in the last rendered block.
    std::vector<std::string> events(std::uint32_t slot = 0) const {
        std::vector<std::string> out;
        for (const MidiEvent& e : bank->blockEvents(kKeyBase + slot)) out.push_back(describe(e));
        return out;
    }
    float peak(std::uint32_t track, std::uint32_t frames) const {
        float p = 0.0f;
        for (std::uint32_t k = 0; k < frames; ++k) p = std::max({p, std::abs(left[track][k]), std::abs(right[track][k])});
        return p;
    }

    std::unique_ptr<InstrumentBank> bank;
    std::array<std::vector<float>, kTracks> left, right;
    std::array<InstrumentOutput, kTracks> outputs{};

private:
    void handOver() {
        auto plan = std::make_unique<audio::RenderPlan>(parts);
        plan->revision = ++parts.revision;
        plans.publish(std::move(plan));
    }

    audio::RenderPlan parts;  // control side: the parts of the next plan
    audio::PlanHandoff<audio::RenderPlan> plans;
};

} // namespace quorl::instrument::test
