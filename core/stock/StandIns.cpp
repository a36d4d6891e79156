#include "core/stock/StandIns.h"

#include <algorithm>
#include <initializer_list>
#include <string>

namespace quorl::stock {
namespace {

using Role = instrument::PluginProcessor::Role;

Parameter row(std::string key) {
    Parameter parameter;
    parameter.name = key;
    parameter.key = std::move(key);
    return parameter;
}

std::vector<Parameter> rows(std::initializer_list<std::string_view> keys) {
    std::vector<Parameter> table;
    table.reserve(keys.size());
    for (std::string_view key : keys) table.push_back(row(std::string(key)));
    return table;
}

} // namespace

StandInDevice::StandInDevice(Role role, std::vector<Parameter> table) : Device(std::move(table)), role_(role) {}

void StandInDevice::process(std::span<const instrument::MidiEvent>, float* left, float* right,
                            std::uint32_t frames) noexcept {
    if (role_ != Role::Instrument) return;
    if (left) std::fill(left, left + frames, 0.0f);
    if (right) std::fill(right, right + frames, 0.0f);
}

Resonator::Resonator()
    : StandInDevice(Role::AudioEffect, rows({"tuning", "key", "chord", "octave", "strings", "decay", "brightness",
                                             "inharmonic", "spread", "excite", "mix", "output"})) {}
Vocoder::Vocoder()
    : StandInDevice(Role::AudioEffect,
                    rows({"carrier", "modulator", "bands", "low", "high", "bandwidth", "attack", "release", "formant",
                          "sibilance", "noise", "emphasis", "wave", "unison", "glide", "octave", "mix", "output"})) {}

} // namespace quorl::stock
