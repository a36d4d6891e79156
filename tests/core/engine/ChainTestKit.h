#pragma once

// Small processors for the insert chain tests, and a plan builder.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/engine/InsertPlan.h"
#include "core/instrument/PluginProcessor.h"

namespace quorl::test {

class TestEffect : public instrument::PluginProcessor {
public:
    Role role() const noexcept override { return Role::AudioEffect; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    std::uint32_t restFrames() const noexcept override { return 0; }
};

// Multiplies by a constant and counts its calls; remembers whether its last input was silent.
class GainEffect : public TestEffect {
public:
    explicit GainEffect(float gain = 1.0f) : gain(gain) {}
    void process(std::span<const instrument::MidiEvent>, float* l, float* r, std::uint32_t n) noexcept override {
        inputSilent = std::all_of(l, l + n, [](float v) { return v == 0.0f; }) &&
                      std::all_of(r, r + n, [](float v) { return v == 0.0f; });
        for (std::uint32_t k = 0; k < n; ++k) {
            l[k] *= gain;
            r[k] *= gain;
        }
        ++calls;
    }
    float gain;
    std::uint32_t calls = 0;
    bool inputSilent = false;
};

// Delays by N frames.
class DelayEffect : public TestEffect {
public:
    explicit DelayEffect(std::uint32_t frames) : left_(frames, 0.0f), right_(frames, 0.0f) {}
    void process(std::span<const instrument::MidiEvent>, float* l, float* r, std::uint32_t n) noexcept override {
        for (std::uint32_t k = 0; k < n; ++k) {
            std::swap(l[k], left_[at_]);
            std::swap(r[k], right_[at_]);
            at_ = (at_ + 1) % left_.size();
        }
    }

private:
    std::vector<float> left_, right_;
    std::size_t at_ = 0;
};

// Writes one sample that is not a number.
class NanEffect : public TestEffect {
public:
    void process(std::span<const instrument::MidiEvent>, float* l, float*, std::uint32_t n) noexcept override {
        if (n > 3) l[3] = std::nanf("");
    }
};

// Ducks by half the main sidechain input's level: out = in × (1 − |key| / 2).
class Ducker : public TestEffect {
public:
    bool acceptsSidechain() const noexcept override { return true; }
    void process(std::span<const instrument::MidiEvent>, float* l, float* r, std::uint32_t n) noexcept override {
        const float* key = sidechainBuffers[0][0];
        for (std::uint32_t k = 0; k < n; ++k) {
            const float g = key != nullptr ? 1.0f - std::fabs(key[k]) * 0.5f : 1.0f;
            l[k] *= g;
            r[k] *= g;
        }
    }
};

// Silent output, with a declared tail; counts its calls.
class TailEffect : public TestEffect {
public:
    explicit TailEffect(std::uint32_t tail) : tail_(tail) {}
    std::uint32_t restFrames() const noexcept override { return tail_; }
    void process(std::span<const instrument::MidiEvent>, float*, float*, std::uint32_t) noexcept override { ++calls; }
    std::uint32_t calls = 0;

private:
    std::uint32_t tail_;
};

// An instrument that adds `level` into each bound extra output pair p (p × level) and
// nothing into its main output.
class AuxInstrument : public instrument::PluginProcessor {
public:
    Role role() const noexcept override { return Role::Instrument; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    std::uint32_t auxiliaryOutputPairs() const noexcept override { return 2; }
    void process(std::span<const instrument::MidiEvent>, float*, float*, std::uint32_t n) noexcept override {
        for (std::uint64_t c = 0; c < auxiliaryOutputBufferCount; ++c) {
            float* out = auxiliaryOutputBuffers[c];
            if (out == nullptr) continue;
            const float v = level * static_cast<float>(c / 2 + 1);
            for (std::uint32_t k = 0; k < n; ++k) out[k] += v;
        }
    }
    float level = 0.25f;
};

// Records its automation calls into preallocated room (automate runs on the audio thread).
class AutomationRecorder : public TestEffect {
public:
    struct Call {
        std::uint32_t id = 0;
        double value = 0.0;
        std::uint32_t offset = 0;
    };
    void process(std::span<const instrument::MidiEvent>, float*, float*, std::uint32_t) noexcept override {}
    void automate(std::uint32_t id, double value, std::uint32_t offset) noexcept override {
        if (count < calls.size()) calls[count++] = {id, value, offset};
    }
    std::vector<Call> taken() {
        std::vector<Call> out(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(count));
        count = 0;
        return out;
    }
    std::array<Call, 1024> calls{};
    std::size_t count = 0;
};

inline engine::InsertPlan::Node node(std::uint32_t target, std::int32_t output = -1, std::int32_t tail = 0) {
    engine::InsertPlan::Node n;
    n.target = target;
    n.outputTarget = output;
    n.tail = tail;
    return n;
}

} // namespace quorl::test
