/*
 * Runs plug-in calls that another process leaves in a block. The loop waits for the request word
 * to change, serves the block in place, then stores the number it served in the done word. Input
 * counts are cut before use because the other process controls them. The done word is stored last,
 * so whoever sees the new number also finds the results.
 */
#include "pluginhost/RenderLoop.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "core/realtime/RealtimeThread.h"

namespace quorl::pluginhost {

namespace remote = platform::remote;
using instrument::MidiEvent;

void serveCall(remote::Block& b, instrument::PluginProcessor& plugin, instrument::PluginTransport& transport,
               AuxChannels& channels) noexcept {
    const std::uint32_t frames = std::min(b.frames, remote::kMaxFrames);
    // Set before the plug-in runs, so anything reading this object during the call sees the
    // block's own transport.
    transport = b.transport;
    const std::uint32_t points = std::min(b.pointCount, remote::kMaxPoints);
    for (std::uint32_t i = 0; i < points; ++i) {
        // The block comes from another process: a value that is not finite never reaches the plug-in.
        if (std::isfinite(b.points[i].value)) plugin.automate(b.points[i].id, b.points[i].value, b.points[i].frame);
    }
    const std::span<const MidiEvent> events(b.events, std::min(b.eventCount, remote::kMaxEvents));
    if (b.call == static_cast<std::uint32_t>(remote::Call::ProcessNotes)) {
        const std::size_t written =
            plugin.processNotes(events, std::span<MidiEvent>(b.outputEvents, remote::kMaxEvents), frames);
        // The plug-in's own count is cut too, so it never exceeds the event array. Note calls end
        // here and skip the audio set-up below.
        b.outputEventCount = static_cast<std::uint32_t>(std::min<std::size_t>(written, remote::kMaxEvents));
        return;
    }
    plugin.sidechainBuffers[0] = b.hasSidechain != 0
                                     ? instrument::PluginProcessor::SidechainPair{b.sidechainLeft, b.sidechainRight}
                                     : instrument::PluginProcessor::SidechainPair{nullptr, nullptr};
    // Pairs are flattened in order: 3 pairs give 6 channels, and k = 5 is aux[2][1].
    const std::uint32_t count = 2 * std::min(b.auxPairs, remote::kMaxAuxPairs);
    for (std::uint32_t k = 0; k < count; ++k) {
        channels[k] = b.aux[k / 2][k % 2];
        // Clearing keeps an output the plug-in doesn't write from repeating the previous block's
        // sound.
        if (b.frames != 0) std::fill_n(channels[k], frames, 0.0f);
    }
    plugin.auxiliaryOutputBuffers = channels.data();
    plugin.auxiliaryOutputBufferCount = count;
    plugin.process(events, b.left, b.right, frames);
}

void runRenderLoop(remote::Block& block, instrument::PluginProcessor& plugin, instrument::PluginTransport& transport,
                   const std::atomic<bool>& stop, std::uint32_t lastRequest) noexcept {
    realtime::requestRealtimePriority(kRenderPriority);
    realtime::nameThisThread(kRenderThreadName);
    AuxChannels channels{};
    const std::uint64_t period = remote::ticksForSeconds(kRenderWaitSeconds);
    while (!stop.load(std::memory_order_acquire)) {
        // A timeout serves nothing and goes back to the stop check.
        if (!remote::waitChange(block.request, lastRequest, remote::hostTicks() + period)) continue;
        // Two bumps before this thread woke are served once, under the newer number.
        lastRequest = remote::loadAcquire(block.request);
        serveCall(block, plugin, transport, channels);
        remote::storeRelease(block.done, lastRequest);
        // The store comes first, so a woken waiter finds the new number.
        remote::wake(block.done);
    }
}

} // namespace quorl::pluginhost
