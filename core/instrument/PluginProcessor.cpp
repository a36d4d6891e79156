/*
 * Supplies the plain behaviour of a processor: notes pass through unchanged, calls such as reset
 * and automate do nothing, and the queries report no sidechain and no auxiliary outputs.
 */
#include "core/instrument/PluginProcessor.h"

#include <algorithm>

namespace quorl::instrument {

PluginProcessor::~PluginProcessor() = default;

bool PluginProcessor::refreshLatency() { return false; }

void PluginProcessor::setOffline(bool) {}

void PluginProcessor::reset() {}

std::uint32_t PluginProcessor::restFrames() const noexcept { return kUnboundedRest; }

bool PluginProcessor::holdsNotes() const noexcept { return true; }

bool PluginProcessor::acceptsSidechain() const noexcept { return false; }

// Follows acceptsSidechain, so the count is one when that returns true.
std::uint32_t PluginProcessor::sidechainInputs() const noexcept { return acceptsSidechain() ? 1u : 0u; }

const char* PluginProcessor::sidechainInputName(std::uint32_t) const noexcept { return "Sidechain"; }

std::size_t PluginProcessor::processNotes(std::span<const MidiEvent> in, std::span<MidiEvent> out,
                                          std::uint32_t) noexcept {
    // Events beyond the room in `out` are dropped: 10 in and room for 8 writes the first 8, still
    // in order, and returns 8.
    const std::size_t count = std::min(in.size(), out.size());
    std::copy_n(in.begin(), count, out.begin());
    return count;
}

void PluginProcessor::automate(std::uint32_t, double, std::uint32_t) noexcept {}

std::uint32_t PluginProcessor::auxiliaryOutputPairs() const noexcept { return 0; }

} // namespace quorl::instrument
